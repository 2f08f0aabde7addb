// Many requests from many threads on one connection while the terminal
// answers some and ignores others; meant for ThreadSanitizer.
#include "fake_terminal.hpp"
#include "runtime/asio_tsan_suppressions.hpp"
#include "peer_requests.hpp"

#include <boost/asio/strand.hpp>

#include <filesystem>
#include <future>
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

// A connection served on a one-thread context of its own, as the core serves
// its terminals, with a blocking peer on the other end.
struct OwnThreadConn {
  TempPipeDir dir;
  LogLines log;
  std::shared_ptr<BridgeHub> hub = new_bridge_hub();
  Runtime bridge{1, 1};
  std::unique_ptr<PipePeer> peer;
  std::shared_ptr<BridgeConn> conn;

  explicit OwnThreadConn(BridgeTimeouts limits = fast_limits()) {
    start_bridge_servers(bridge.executor(), hub, limits, log.sink());
    peer = std::make_unique<PipePeer>(pipe_path(kBridgePipes[0].name));
    if (!peer->connected() || !peer->send(encode_hello(hello_for(kDataPath)))) return;
    for (int i = 0; i < 5000 && !(conn = hub->find_connection(kTermId)); ++i) std::this_thread::sleep_for(1ms);
  }
  ~OwnThreadConn() {
    conn.reset();
    peer->hang_up();
    for (int i = 0; i < 5000 && hub->find_connection(kTermId); ++i) std::this_thread::sleep_for(1ms);
    bridge.stop();
  }
};

// A frame of `bytes` bytes that reads as a symbols request with this id.
FrameBytes padded_request(std::uint32_t id, std::size_t bytes) {
  FrameBuilder b(FrameKind::Symbols, bytes);
  b.u32(id).raw(std::vector<std::uint8_t>(bytes - 10, 0x5a));
  return std::move(b).finish();
}

// The pipes are sockets there: a request asked while the connection's writer
// is idle goes out from the asking thread. (A Windows pipe takes nothing
// without waiting; its requests always go through the connection's thread.)
#ifndef _WIN32
TEST(BridgeConcurrent, ARequestLeavesWhileTheConnectionsThreadIsBusy) {
  OwnThreadConn c;
  ASSERT_NE(c.conn, nullptr);
  Runtime rt(2, 2);

  // The connection's thread is held until the request has reached the
  // terminal, or for 10 s at most.
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> held{false};
  asio::post(c.bridge.executor(), [&held, released] {
    held = true;
    released.wait_for(10s);
  });
  for (int i = 0; i < 5000 && !held; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(held.load());

  std::atomic<bool> answered{false};
  asio::co_spawn(rt.executor(), [conn = c.conn, &answered]() -> awaitable<void> {
    answered = (co_await request_symbols(conn, BridgeTimeouts{})).ok();
  }, asio::detached);
  std::atomic<bool> arrived{false};
  std::optional<BridgeRequest> req;
  std::thread terminal([&] { arrived = read_request(*c.peer, req); });
  for (int i = 0; i < 5000 && !arrived; ++i) std::this_thread::sleep_for(1ms);
  const bool while_held = arrived.load();
  release.set_value();
  terminal.join();
  EXPECT_TRUE(while_held) << "the request waited for the connection's thread";
  ASSERT_TRUE(req.has_value());
  EXPECT_EQ(req->kind, FrameKind::Symbols);
  ASSERT_TRUE(c.peer->send(encode_symbols_reply(req->id, {})));
  for (int i = 0; i < 5000 && !answered; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(answered.load());
  rt.stop();
}
#endif

// Frames sent from several threads at once, most of them while the terminal
// reads nothing, so that the pipe fills in the middle of a frame: every frame
// arrives whole, each sender's in the order it sent them.
TEST(BridgeConcurrent, FramesFromManyThreadsArriveWholeAndInEachSendersOrder) {
  // The terminal says nothing until every frame is sent, which under a race
  // checker takes longer than the usual test silence allows.
  BridgeTimeouts limits = fast_limits();
  limits.silence = 60s;
  OwnThreadConn c(limits);
  ASSERT_NE(c.conn, nullptr);
  constexpr std::uint32_t kThreads = 6, kEach = 40;
  constexpr std::size_t kFrameBytes = 100 * 1024;  // several pieces each; the lot many times what the pipe holds
  std::vector<std::thread> senders;
  std::atomic<std::uint32_t> refused{0};
  for (std::uint32_t t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (std::uint32_t i = 0; i < kEach; ++i) {
        if (!c.conn->send_frame(padded_request(t * kEach + i, kFrameBytes + 7 * i))) ++refused;
      }
    });
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(refused.load(), 0u);

  std::vector<std::uint32_t> next(kThreads, 0);
  std::uint32_t read = 0;
  while (read < kThreads * kEach) {
    std::optional<BridgeRequest> req;
    ASSERT_TRUE(read_request(*c.peer, req)) << "the pipe ended after " << read << " frames";
    ASSERT_TRUE(req.has_value() && req->kind == FrameKind::Symbols) << "frame " << read << " is torn";
    const std::uint32_t t = req->id / kEach, i = req->id % kEach;
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(i, next[t]) << "sender " << t << " out of order";
    next[t] = i + 1;
    ++read;
  }
}

// Senders keep sending while the connection ends under them: each learns that
// it has ended, and none writes into a pipe already let go of.
TEST(BridgeConcurrent, SendsRacingTheConnectionsEndStopCleanly) {
  OwnThreadConn c;
  ASSERT_NE(c.conn, nullptr);
  std::atomic<std::uint32_t> sent{0};
  std::vector<std::thread> senders;
  for (std::uint32_t t = 0; t < 4; ++t) {
    senders.emplace_back([&, conn = c.conn] {
      while (conn->send_frame(build_symbols_request(1))) ++sent;
    });
  }
  std::thread terminal([&] {
    std::optional<BridgeRequest> req;
    for (int i = 0; i < 2000 && read_request(*c.peer, req); ++i) {
    }
    c.peer->hang_up();
  });
  terminal.join();
  for (auto& s : senders) s.join();
  EXPECT_GT(sent.load(), 2000u);
  for (int i = 0; i < 5000 && c.hub->find_connection(kTermId); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(c.hub->find_connection(kTermId), nullptr);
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
