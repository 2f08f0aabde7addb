// Many requests from many threads on one connection while the terminal
// answers some and ignores others; meant for ThreadSanitizer.
#include "fake_terminal.hpp"
#include "runtime/asio_tsan_suppressions.hpp"
#include "peer_requests.hpp"

#include <boost/asio/strand.hpp>

#include <filesystem>
#include <thread>

namespace zv {
namespace {

using namespace zv::testing;

// A blocking terminal on its own thread: answers every request whose id is
// not a multiple of 7 with a one-bar reply.
void run_terminal(PipePeer& peer) {
  auto hello = encode_hello(hello_for(kDataPath));
  (void)peer.send(hello);
  for (;;) {
    std::optional<BridgeRequest> req;
    if (!read_request(peer, req)) return;
    if (!req || req->id % 7 == 0) continue;
    std::vector<MqlRates> bars(1, MqlRates{static_cast<std::int64_t>(req->id), 1, 1, 1, 1, 1, 0, 0});
    auto reply = encode_bars_reply(req->id, bars);
    if (!peer.send(reply)) return;
  }
}

TEST(BridgeConcurrent, RepliesAndTimeOutsFromManyThreadsEachReachExactlyOneRequest) {
  TempPipeDir dir;
  LogLines log;
  auto hub = new_bridge_hub();
  BridgeTimeouts limits = fast_limits();
  limits.bars = 300ms;
  Runtime rt(4, 4);
  start_bridge_servers(rt.executor(), hub, limits, log.sink());
  PipePeer peer(pipe_path(kBridgePipes[0].name));
  ASSERT_TRUE(peer.connected());
  std::thread terminal(run_terminal, std::ref(peer));
  std::shared_ptr<BridgeConn> conn;
  for (int i = 0; i < 5000 && !(conn = hub->find_connection(kTermId)); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_NE(conn, nullptr);

  constexpr int kTasks = 8, kEach = 60;
  std::atomic<int> ok{0}, slow{0}, other{0}, finished{0};
  for (int t = 0; t < kTasks; ++t) {
    asio::co_spawn(rt.executor(), [&, conn]() -> awaitable<void> {
      for (int i = 0; i < kEach; ++i) {
        auto r = co_await request_bars(conn, "EURUSD", 1, 0, 1, limits);
        if (r.ok() && r->size() == 6) {
          ++ok;
        } else if (!r.ok() && r.msg() == kTookTooLong) {
          ++slow;
        } else {
          ++other;
        }
      }
      ++finished;
    }, asio::detached);
  }
  for (int i = 0; i < 60000 && finished < kTasks; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(finished.load(), kTasks);
  EXPECT_EQ(ok + slow, kTasks * kEach);
  EXPECT_EQ(other.load(), 0);
  EXPECT_GT(slow.load(), 0) << "every seventh id goes unanswered";
  {
    std::lock_guard lock(conn->pending_mu);
    EXPECT_TRUE(conn->pending.empty());
  }
  peer.hang_up();
  terminal.join();
  for (int i = 0; i < 5000 && hub->find_connection(kTermId); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(hub->find_connection(kTermId), nullptr);
  rt.stop();
}

TEST(BridgeConcurrent, HubLookupsRaceRegistrations) {
  auto hub = new_bridge_hub();
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        auto c = std::make_shared<BridgeConn>();
        c->id = "T" + std::to_string(i % 5);
        c->legacy_bridge = (i + t) % 3 == 0;
        hub->register_connection(c);
        hub->notify_change();
        hub->unregister_connection(c);
      }
    });
  }
  std::thread reader([&] {
    while (!stop) {
      for (auto& c : hub->connected_terminals()) (void)c->live_status();
      (void)hub->find_connection("T1");
    }
  });
  for (auto& t : threads) t.join();
  stop = true;
  reader.join();
}

}  // namespace
}  // namespace zv
