// Many requests from many threads on one connection while the terminal
// answers some and ignores others; meant for ThreadSanitizer.
#include "fake_terminal.hpp"
#include "runtime/asio_tsan_suppressions.hpp"
#include "peer_requests.hpp"
#include "rates_frame.hpp"

#include <boost/asio/strand.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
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
  // Returns once the connection's thread has finished its current step. A
  // reply it answers is handed to the asking runtime at the end of the step,
  // after the request may already have resumed there: a test lets that
  // runtime go only after this, or the hand-over could still be touching it.
  void settle() {
    std::promise<void> settled;
    asio::post(bridge.executor(), [&settled] { settled.set_value(); });
    settled.get_future().wait();
  }
  ~OwnThreadConn() {
    conn.reset();
    peer->hang_up();
    for (int i = 0; i < 5000 && hub->find_connection(kTermId); ++i) std::this_thread::sleep_for(1ms);
    bridge.stop();
  }
};

// `n` bars whose prices climb from `from`, each bar its own.
std::vector<MqlRates> climbing_bars(std::size_t n, double from) {
  std::vector<MqlRates> bars(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = from + static_cast<double>(i) / 64;
    bars[i] = {static_cast<std::int64_t>(1'600'000'000 + 60 * i), p, p + 1, p - 1, p,
               static_cast<std::int64_t>(i), 2, 0};
  }
  return bars;
}

// Nothing of a request left on the connection: no reply slot, no thread kept
// ready for a reply.
void expect_nothing_waiting(BridgeConn& conn) {
  std::lock_guard lock(conn.pending_mu);
  EXPECT_TRUE(conn.pending.empty());
  EXPECT_EQ(conn.bars_standby, nullptr);
}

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
  c.settle();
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

// A bars reply larger than the read-ahead, asked for from another runtime (as
// the core asks from its shared runtime), is turned into values there while
// the connection's thread reads it. Whatever the pieces it comes in and the
// pauses between them, the request gets the values of the whole payload
// decoded at once, and a reply that ends early or comes too late fails its
// request as a reply read on the connection's thread would. Each reply comes
// both at once, while a thread of the runtime still looks out for it, and
// after that thread has given up looking.
TEST(BridgeConcurrent, LargeBarsRepliesConvertedWhereTheyAreAwaitedEndAsOnTheConnectionsThread) {
  enum class End { Whole, HangUpInRecords, HangUpInSurplus, TimeLimitMidway };
  struct Case {
    const char* name;
    std::size_t records;      // records sent
    std::uint32_t announced;  // the count field
    std::size_t surplus;      // bytes after the last whole record
    End end;
  };
  const Case cases[] = {
      {"whole, as many records as announced", 50'000, 50'000, 0, End::Whole},
      {"whole, more records than announced and a torn last one", 30'000, 20'000, 37, End::Whole},
      {"whole, fewer records than announced", 20'000, 50'000, 59, End::Whole},
      {"the terminal leaves in the records", 50'000, 50'000, 0, End::HangUpInRecords},
      {"the terminal leaves in the bytes after the records", 30'000, 30'000, 500, End::HangUpInSurplus},
      {"the request's time limit passes while the reply comes", 50'000, 50'000, 0, End::TimeLimitMidway},
  };
  for (const auto& c : cases) for (const bool prompt : {true, false}) {
    SCOPED_TRACE(std::string(c.name) + (prompt ? ", at once" : ", late"));
    BridgeTimeouts limits = fast_limits();
    limits.silence = 60s;
    limits.bars = c.end == End::TimeLimitMidway ? 300ms : 60s;
    // Long enough for a reply sent at once to find the thread still looking,
    // however slow the build; a late one comes after it has given up.
    limits.bars_standby = 100ms;
    OwnThreadConn conn(limits);
    ASSERT_NE(conn.conn, nullptr);
    Runtime rt(2, 2);

    std::vector<MqlRates> bars(c.records);
    for (std::size_t i = 0; i < bars.size(); ++i) {
      bars[i] = {static_cast<std::int64_t>(1'600'000'000 + 60 * i), 1.0 + static_cast<double>(i) / 8, -0.0,
                 std::nan(""), std::numeric_limits<double>::infinity(), static_cast<std::int64_t>(i) - 7, 3, 9};
    }
    auto frame = with_count_and_surplus(encode_bars_reply(0, bars), c.announced, c.surplus);
    const auto expected = rates_to_bars(std::span<const std::uint8_t>(frame).subspan(14), c.announced);
    std::promise<Result<SeriesValues>> answered;
    asio::co_spawn(rt.executor(), [&, conn = conn.conn]() -> awaitable<void> {
      answered.set_value(co_await request_bars(conn, "EURUSD", 1, 0, c.announced, limits));
    }, asio::detached);
    std::optional<BridgeRequest> req;
    ASSERT_TRUE(read_request(*conn.peer, req) && req.has_value());
    std::memcpy(frame.data() + 6, &req->id, 4);
    if (!prompt) std::this_thread::sleep_for(limits.bars_standby + 50ms);

    std::size_t stop_at = frame.size();
    if (c.end == End::HangUpInRecords || c.end == End::TimeLimitMidway) stop_at = frame.size() / 2;
    if (c.end == End::HangUpInSurplus) stop_at = frame.size() - c.surplus / 2;
    // Pieces of uneven sizes, cut across records, with pauses now and then
    // that let the converter catch up and give its thread back.
    auto send_pieces = [&](std::size_t from, std::size_t to) {
      std::size_t step = 1;
      for (int n = 0; from < to; ++n, step = step * 37 % 400'009 + 1) {
        const std::size_t piece = std::min(step, to - from);
        if (!conn.peer->send(frame.data() + from, piece)) return false;
        from += piece;
        if (n % 5 == 4) std::this_thread::sleep_for(2ms);
      }
      return true;
    };
    ASSERT_TRUE(send_pieces(0, stop_at));
    auto got = answered.get_future();
    if (c.end == End::TimeLimitMidway) {
      ASSERT_EQ(got.wait_for(30s), std::future_status::ready);
      ASSERT_TRUE(send_pieces(stop_at, frame.size()));
    } else if (c.end != End::Whole) {
      conn.peer->hang_up();
    }
    ASSERT_EQ(got.wait_for(30s), std::future_status::ready);
    auto values = got.get();
    switch (c.end) {
      case End::Whole:
        ASSERT_TRUE(values.ok()) << values.msg();
        ASSERT_EQ(values->size(), expected.size());
        EXPECT_EQ(std::memcmp(values->data(), expected.data(), expected.size() * sizeof(double)), 0)
            << "the same bits, NaN and -0 included";
        break;
      case End::HangUpInRecords:
      case End::HangUpInSurplus:
        ASSERT_FALSE(values.ok());
        EXPECT_EQ(values.msg(), kTerminalDisconnected);
        break;
      case End::TimeLimitMidway:
        ASSERT_FALSE(values.ok());
        EXPECT_EQ(values.msg(), kTookTooLong);
        break;
    }
    if (c.end == End::Whole || c.end == End::TimeLimitMidway) {
      // The stream is still in step: the next small reply is read as one.
      std::promise<Result<SeriesValues>> next;
      asio::co_spawn(rt.executor(), [&, conn = conn.conn]() -> awaitable<void> {
        next.set_value(co_await request_bars(conn, "EURUSD", 1, 0, 1, limits));
      }, asio::detached);
      ASSERT_TRUE(read_request(*conn.peer, req) && req.has_value());
      ASSERT_TRUE(conn.peer->send(encode_bars_reply(req->id, std::vector<MqlRates>(1, bars.front()))));
      auto small = next.get_future();
      ASSERT_EQ(small.wait_for(30s), std::future_status::ready);
      auto one = small.get();
      EXPECT_TRUE(one.ok() && one->size() == 6u);
    } else {
      // The connection's end is logged after it has left the hub.
      const auto ended = [&] { return conn.log.has("[bridge] connection ended: early eof"); };
      for (int i = 0; i < 5000 && !ended(); ++i) std::this_thread::sleep_for(1ms);
      EXPECT_TRUE(ended());
    }
    expect_nothing_waiting(*conn.conn);
    conn.settle();
    rt.stop();
  }
}

// Large bars requests asked at once from several threads of one runtime, each
// answered as soon as it comes: one request at a time has a thread kept
// looking for its reply, the others' are converted by threads woken for them,
// perhaps while the first is still being converted; each request gets its
// own reply's values.
TEST(BridgeConcurrent, LargeBarsRequestsAtOnceEachGetTheirOwnValues) {
  BridgeTimeouts limits = fast_limits();
  limits.silence = 60s;
  limits.bars = 60s;
  limits.bars_standby = 100ms;
  OwnThreadConn conn(limits);
  ASSERT_NE(conn.conn, nullptr);
  Runtime rt(4, 4);
  constexpr int kRequests = 3;
  constexpr std::uint32_t kBars = 20'000;
  std::vector<FrameBytes> frames;
  std::vector<SeriesValues> expected;
  for (int r = 0; r < kRequests; ++r) {
    frames.push_back(encode_bars_reply(0, climbing_bars(kBars, 1.0 + r)));
    expected.push_back(rates_to_bars(std::span<const std::uint8_t>(frames.back()).subspan(14), kBars));
  }
  std::promise<Result<SeriesValues>> answered[kRequests];
  for (int r = 0; r < kRequests; ++r) {
    // The reply to tell apart by the request's `to`.
    asio::co_spawn(rt.executor(), [&, r, conn = conn.conn]() -> awaitable<void> {
      answered[r].set_value(co_await request_bars(conn, "EURUSD", 1, r, kBars, limits));
    }, asio::detached);
  }
  for (int r = 0; r < kRequests; ++r) {
    std::optional<BridgeRequest> req;
    ASSERT_TRUE(read_request(*conn.peer, req) && req.has_value());
    ASSERT_TRUE(req->to >= 0 && req->to < kRequests);
    auto& reply = frames[static_cast<std::size_t>(req->to)];
    std::memcpy(reply.data() + 6, &req->id, 4);
    ASSERT_TRUE(conn.peer->send(reply.data(), reply.size()));
  }
  for (int r = 0; r < kRequests; ++r) {
    SCOPED_TRACE(r);
    auto got = answered[r].get_future();
    ASSERT_EQ(got.wait_for(30s), std::future_status::ready);
    auto values = got.get();
    ASSERT_TRUE(values.ok()) << values.msg();
    ASSERT_EQ(values->size(), expected[r].size());
    EXPECT_EQ(std::memcmp(values->data(), expected[r].data(), expected[r].size() * sizeof(double)), 0);
  }
  expect_nothing_waiting(*conn.conn);
  conn.settle();
  rt.stop();
}

// A large bars request on a runtime of one thread, whose thread then looks for
// the reply far longer than any case here waits: however the request ends,
// the looking stops in time for the thread to take the answer. A reply to be
// converted is handed to the looking thread; one that comes whole (an error,
// fewer bars than asked) or too large for it, the terminal leaving and the
// request's time limit passing send it away.
TEST(BridgeConcurrent, ALargeBarsRequestsLookingThreadLetsItsOnlyThreadGoHoweverTheReplyComes) {
  enum class Reply { AsAsked, Error, FewBars, TooLarge, Hangup, None };
  struct Case {
    const char* name;
    Reply reply;
  };
  const Case cases[] = {
      {"the bars asked for, converted where the request waits", Reply::AsAsked},
      {"an error", Reply::Error},
      {"fewer bars than asked, read whole", Reply::FewBars},
      {"more bars than converted elsewhere", Reply::TooLarge},
      {"the terminal leaves instead", Reply::Hangup},
      {"no reply within the request's time limit", Reply::None},
  };
  constexpr std::uint32_t kAsked = 50'000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeTimeouts limits = fast_limits();
    limits.silence = 60s;
    limits.bars = c.reply == Reply::None ? 300ms : 60s;
    limits.bars_standby = 60s;
    OwnThreadConn conn(limits);
    ASSERT_NE(conn.conn, nullptr);
    Runtime rt(1, 1);

    const std::size_t sent = c.reply == Reply::FewBars ? 100 : c.reply == Reply::TooLarge ? 80'000 : kAsked;
    const auto n = static_cast<std::uint32_t>(sent);
    auto frame = with_count_and_surplus(encode_bars_reply(0, climbing_bars(sent, 2.0)), n, 0);
    const auto expected = rates_to_bars(std::span<const std::uint8_t>(frame).subspan(14), n);

    std::promise<Result<SeriesValues>> answered;
    asio::co_spawn(rt.executor(), [&, conn = conn.conn]() -> awaitable<void> {
      answered.set_value(co_await request_bars(conn, "EURUSD", 1, 0, kAsked, limits));
    }, asio::detached);
    std::optional<BridgeRequest> req;
    ASSERT_TRUE(read_request(*conn.peer, req) && req.has_value());
    {
      std::lock_guard lock(conn.conn->pending_mu);
      EXPECT_NE(conn.conn->bars_standby, nullptr) << "a thread is kept ready for the reply";
    }
    switch (c.reply) {
      case Reply::Error:
        ASSERT_TRUE(conn.peer->send(encode_error_reply(req->id, "No history for EURUSD")));
        break;
      case Reply::Hangup:
        conn.peer->hang_up();
        break;
      case Reply::None:
        break;
      default:
        std::memcpy(frame.data() + 6, &req->id, 4);
        ASSERT_TRUE(conn.peer->send(frame.data(), frame.size()));
    }
    auto got = answered.get_future();
    ASSERT_EQ(got.wait_for(30s), std::future_status::ready);
    auto values = got.get();
    switch (c.reply) {
      case Reply::Error:
        ASSERT_FALSE(values.ok());
        EXPECT_EQ(values.msg(), "No history for EURUSD");
        break;
      case Reply::Hangup:
        ASSERT_FALSE(values.ok());
        EXPECT_EQ(values.msg(), kTerminalDisconnected);
        break;
      case Reply::None:
        ASSERT_FALSE(values.ok());
        EXPECT_EQ(values.msg(), kTookTooLong);
        break;
      default:
        ASSERT_TRUE(values.ok()) << values.msg();
        ASSERT_EQ(values->size(), expected.size());
        EXPECT_EQ(std::memcmp(values->data(), expected.data(), expected.size() * sizeof(double)), 0);
    }
    {
      std::lock_guard lock(conn.conn->pending_mu);
      EXPECT_EQ(conn.conn->bars_standby, nullptr);
    }
    conn.settle();
    rt.stop();
  }
  {
    SCOPED_TRACE("the connection has ended before the request is made");
    BridgeTimeouts limits = fast_limits();
    limits.silence = 60s;
    limits.bars_standby = 60s;
    OwnThreadConn conn(limits);
    ASSERT_NE(conn.conn, nullptr);
    Runtime rt(1, 1);
    conn.peer->hang_up();
    const auto ended = [&] { return conn.log.has("[bridge] connection ended: early eof"); };
    for (int i = 0; i < 5000 && !ended(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(ended());
    // The large request fails at once; the one after it still finds the
    // runtime's thread free to run it.
    for (const std::uint32_t count : {kAsked, 1u}) {
      std::promise<Result<SeriesValues>> answered;
      asio::co_spawn(rt.executor(), [&, conn = conn.conn]() -> awaitable<void> {
        answered.set_value(co_await request_bars(conn, "EURUSD", 1, 0, count, limits));
      }, asio::detached);
      auto got = answered.get_future();
      ASSERT_EQ(got.wait_for(30s), std::future_status::ready) << count << " bars";
      auto values = got.get();
      ASSERT_FALSE(values.ok());
      EXPECT_EQ(values.msg(), kTerminalDisconnected);
    }
    {
      std::lock_guard lock(conn.conn->pending_mu);
      EXPECT_EQ(conn.conn->bars_standby, nullptr);
    }
    conn.settle();
    rt.stop();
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
