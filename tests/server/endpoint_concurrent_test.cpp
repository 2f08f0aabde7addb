// One client's outgoing queue fed from many threads at once, over a real
// loopback connection: request tasks and tick forwarders send from wherever
// they run, the writer takes from its strand.
#include "server/endpoint.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <atomic>
#include <map>
#include <sstream>
#include <thread>

#include "support/ws_client.hpp"

namespace zv::server {
namespace {

const std::string kToken(64, 'd');
constexpr int kThreads = 6;
constexpr int kEach = 2000;

// On "go", every thread sends its own numbered texts and ticks of its own
// subscription; "done" follows once all of them have finished.
class Spray : public ClientHandler {
 public:
  explicit Spray(Outbox out) : out_(std::move(out)) {}
  ~Spray() override {
    for (auto& th : threads_) th.join();
  }
  // Returns at once, so the writer runs while the threads send.
  boost::asio::awaitable<void> on_text(std::string_view) override {
    for (int t = 0; t < kThreads; ++t) {
      threads_.emplace_back([this, t] {
        for (int i = 1; i <= kEach; ++i) {
          out_.send(Outgoing::text("text " + std::to_string(t) + " " + std::to_string(i)));
          out_.send(Outgoing::tick(static_cast<std::uint32_t>(t), "tick " + std::to_string(t) + " " + std::to_string(i)));
        }
        if (--running_ == 0) out_.send(Outgoing::text("done"));
      });
    }
    co_return;
  }
  boost::asio::awaitable<void> on_end() override { co_return; }

 private:
  Outbox out_;
  std::atomic<int> running_{kThreads};
  std::vector<std::thread> threads_;
};

TEST(EndpointConcurrent, SendersOnManyThreadsKeepTheirOrderAndEveryText) {
  boost::asio::io_context io;
  std::optional<boost::asio::ip::tcp::acceptor> acc;
  std::uint16_t port = 0;
  for (std::uint16_t p = 48100; p < 48300 && !acc; ++p) {
    acc = bind_loopback(io, p);
    port = p;
  }
  ASSERT_TRUE(acc);
  boost::asio::co_spawn(io, serve_local_endpoint(std::move(*acc), EndpointConfig{kToken},
                                                 [](Outbox o, boost::asio::any_io_executor) { return std::make_unique<Spray>(o); }),
                        boost::asio::detached);
  std::vector<std::thread> runners;
  for (int i = 0; i < 3; ++i) runners.emplace_back([&] { io.run(); });

  {
    test::WsClient c(port, "/?token=" + kToken);
    c.send_text("go");
    std::map<int, int> last_text, last_tick;
    int texts = 0;
    for (;;) {
      auto m = c.next_text(std::chrono::seconds(60));
      ASSERT_NE(m, "");
      if (m == "done") break;
      std::istringstream in(m);
      std::string kind;
      int t = 0, i = 0;
      in >> kind >> t >> i;
      auto& last = kind == "text" ? last_text[t] : last_tick[t];
      if (kind == "text") {
        ASSERT_EQ(i, last + 1) << "a text was lost or moved";
        ++texts;
      } else {
        ASSERT_GT(i, last) << "an older tick came after a newer one";
      }
      last = i;
    }
    EXPECT_EQ(texts, kThreads * kEach);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(last_tick[t], kEach) << "the newest tick always arrives";
  }
  io.stop();
  for (auto& r : runners) r.join();
}

}  // namespace
}  // namespace zv::server
