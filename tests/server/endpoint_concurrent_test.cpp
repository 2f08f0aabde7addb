// One client's outgoing queue fed from many threads at once, over a real
// loopback connection: request tasks and tick forwarders send from wherever
// they run, the writer takes from its strand, and series frames, which the
// wire writes itself, take turns with the texts the WebSocket layer writes.
#include "server/endpoint.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <atomic>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include "support/ws_client.hpp"

namespace zv::server {
namespace {

const std::string kToken(64, 'd');
constexpr int kThreads = 6;
constexpr int kEach = 2000;
constexpr int kFrameEvery = 100;          // a bar-update frame after every 100th text
constexpr std::size_t kFrameValues = 6000;  // 48 KB each

// On "go", every thread sends its own numbered texts, ticks of its own
// subscription and now and then a frame of it; "done" follows once all of
// them have finished.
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
          if (i % kFrameEvery == 0) {
            std::vector<double> v(kFrameValues, static_cast<double>(i));
            out_.send(Outgoing::series(encode_series_frame(SeriesFrame::kBarUpdate, static_cast<std::uint32_t>(t), v)));
          }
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
    std::map<int, int> last_text, last_tick, last_frame;
    int texts = 0, frames = 0;
    for (;;) {
      auto got = c.next(std::chrono::seconds(60));
      ASSERT_TRUE(got);
      if (got->binary) {
        ASSERT_EQ(got->bytes.size(), 16 + 8 * kFrameValues) << "a frame arrived cut or joined";
        std::uint32_t head[4];
        std::memcpy(head, got->bytes.data(), 16);
        std::vector<double> v(kFrameValues);
        std::memcpy(v.data(), got->bytes.data() + 16, 8 * kFrameValues);
        const int t = static_cast<int>(head[1]);
        ASSERT_EQ(v.front(), v.back());
        ASSERT_EQ(static_cast<int>(v.front()), last_frame[t] + kFrameEvery) << "a frame was lost or moved";
        last_frame[t] = static_cast<int>(v.front());
        ++frames;
        continue;
      }
      const auto& m = got->bytes;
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
    EXPECT_EQ(frames, kThreads * (kEach / kFrameEvery));
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(last_tick[t], kEach) << "the newest tick always arrives";
  }
  io.stop();
  for (auto& r : runners) r.join();
}

}  // namespace
}  // namespace zv::server
