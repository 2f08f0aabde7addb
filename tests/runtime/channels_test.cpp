#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace zv {
namespace {

using namespace std::chrono_literals;
using asio::awaitable;
using asio::use_awaitable;

// Runs one coroutine to its end on a fresh one-thread context.
template <class F>
void run_task(F f) {
  asio::io_context io;
  bool done = false;
  asio::co_spawn(io, [&]() -> awaitable<void> { co_await f(); done = true; },
                 [](std::exception_ptr e) { if (e) std::rethrow_exception(e); });
  io.run();
  ASSERT_TRUE(done) << "the task never finished";
}

TEST(Queue, DeliversInOrderThenEndsWhenEverySenderIsGone) {
  run_task([]() -> awaitable<void> {
    auto [tx, rx] = make_queue<std::string>();
    auto tx2 = tx;
    EXPECT_TRUE(tx.send("a"));
    EXPECT_TRUE(tx2.send("b"));
    tx.reset();
    EXPECT_EQ(*co_await rx.async_receive(), "a");
    tx2.send("c");
    tx2.reset();
    EXPECT_EQ(*co_await rx.async_receive(), "b");
    EXPECT_EQ(*co_await rx.async_receive(), "c");
    EXPECT_FALSE((co_await rx.async_receive()).has_value());
    EXPECT_TRUE(rx.finished());
  });
}

TEST(Queue, ParkedReceiveWakesOnSendAndOnLastSenderLeaving) {
  run_task([]() -> awaitable<void> {
    auto [tx, rx] = make_queue<int>();
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer t(ex, 1ms);
    asio::co_spawn(ex, [&t, tx = std::move(tx)]() mutable -> awaitable<void> {
      co_await t.async_wait(use_awaitable);
      tx.send(7);
      co_await t.async_wait(use_awaitable);
      tx.reset();
    }, asio::detached);
    EXPECT_EQ(co_await rx.async_receive(), std::optional<int>(7));
    EXPECT_EQ(co_await rx.async_receive(), std::nullopt);
  });
}

TEST(Queue, DroppingTheReceiverClosesItForSenders) {
  auto [tx, rx] = make_queue<int>();
  EXPECT_FALSE(tx.closed());
  EXPECT_TRUE(tx.send(1));
  rx.reset();
  EXPECT_TRUE(tx.closed());
  EXPECT_FALSE(tx.send(2));
}

TEST(Queue, TryReceiveTakesWithoutWaiting) {
  auto [tx, rx] = make_queue<int>();
  EXPECT_EQ(rx.try_receive(), std::nullopt);
  tx.send(3);
  EXPECT_EQ(rx.try_receive(), std::optional<int>(3));
}

TEST(Queue, TryReceiveAllTakesAWholeBurstInOrder) {
  auto [tx, rx] = make_queue<int>();
  std::deque<int> out{0};
  EXPECT_EQ(rx.try_receive_all(out), 0u);
  for (int i = 1; i <= 3; ++i) tx.send(i);
  EXPECT_EQ(rx.try_receive_all(out), 3u);
  EXPECT_EQ(out, (std::deque<int>{0, 1, 2, 3}));
  EXPECT_EQ(rx.try_receive(), std::nullopt);
}

TEST(Queue, BurstsTakenIntoAVectorKeepOrderAndTradeBuffers) {
  auto [tx, rx] = make_queue<int>();
  // Taken one at a time first, so the rest of the burst lies behind taken items.
  for (int i = 1; i <= 5; ++i) tx.send(i);
  EXPECT_EQ(rx.try_receive(), std::optional<int>(1));
  std::vector<int> out{0};
  EXPECT_EQ(rx.try_receive_all(out), 4u);
  EXPECT_EQ(out, (std::vector<int>{0, 2, 3, 4, 5}));
  EXPECT_EQ(rx.try_receive_all(out), 0u);

  // A whole burst into an empty vector: the receiver's room goes back to the
  // queue and carries the next burst, so steady bursts allocate nothing.
  std::vector<int> mine;
  mine.reserve(64);
  const int* my_room = mine.data();
  for (int i = 0; i < 10; ++i) tx.send(i);
  EXPECT_EQ(rx.try_receive_all(mine), 10u);
  EXPECT_NE(mine.data(), my_room);
  for (int i = 10; i < 20; ++i) tx.send(i);
  std::vector<int> next;
  EXPECT_EQ(rx.try_receive_all(next), 10u);
  EXPECT_EQ(next.data(), my_room) << "the queue did not reuse the room it was given";
  EXPECT_EQ(next.front(), 10);
  EXPECT_EQ(next.back(), 19);
}

// Counts the objects alive, moved-from shells included.
struct Counted {
  static inline int alive = 0;
  int v = 0;
  explicit Counted(int x) : v(x) { ++alive; }
  Counted(const Counted& o) : v(o.v) { ++alive; }
  Counted(Counted&& o) noexcept : v(o.v) { ++alive; }
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) noexcept = default;
  ~Counted() { --alive; }
};

TEST(Queue, AReceiverThatNeverCatchesUpHoldsOnlyWhatIsQueued) {
  // Items are taken one at a time while the queue is never empty: what was
  // taken must not pile up in the queue's memory behind what is still queued.
  Counted::alive = 0;
  {
    auto [tx, rx] = make_queue<Counted>();
    int next_in = 0, next_out = 0, most = 0;
    for (int i = 0; i < 8; ++i) tx.send(Counted(next_in++));
    for (int round = 0; round < 20'000; ++round) {
      tx.send(Counted(next_in++));
      auto v = rx.try_receive();
      ASSERT_TRUE(v.has_value());
      ASSERT_EQ(v->v, next_out++) << "out of order";
      v.reset();
      most = std::max(most, Counted::alive);
    }
    EXPECT_LE(most, 2 * 9 + 2) << "taken items are kept alongside the 9 queued";
    std::deque<Counted> rest;
    EXPECT_EQ(rx.try_receive_all(rest), 8u);
    EXPECT_EQ(rest.front().v, next_out);
    EXPECT_EQ(rest.back().v, next_in - 1);
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(Queue, ReceiveRacedAgainstATimerIsCancelledCleanly) {
  using namespace asio::experimental::awaitable_operators;
  run_task([]() -> awaitable<void> {
    auto [tx, rx] = make_queue<int>();
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer t(ex, 2ms);
    auto r = co_await (rx.async_receive() || t.async_wait(use_awaitable));
    EXPECT_EQ(r.index(), 1u) << "the timer should win on an empty queue";
    // The cancelled wait left nothing behind: the next item reaches the next receive.
    tx.send(9);
    asio::steady_timer t2(ex, 10s);
    auto r2 = co_await (rx.async_receive() || t2.async_wait(use_awaitable));
    EXPECT_EQ(r2.index(), 0u);
    if (r2.index() == 0) {
      EXPECT_EQ(std::get<0>(r2), std::optional<int>(9));
    }
  });
}

TEST(Queue, SendAllKeepsARunInOrderAmongSingleSends) {
  // A run reaching a parked receive hands it the first item and queues the
  // rest behind it; one reaching an idle queue lands behind what is there.
  for (bool parked : {false, true}) {
    SCOPED_TRACE(parked ? "receiver parked" : "receiver busy");
    run_task([parked]() -> awaitable<void> {
      auto [tx, rx] = make_queue<std::unique_ptr<int>>();
      auto ex = co_await asio::this_coro::executor;
      asio::post(ex, [parked, &tx]() {
        if (!parked) tx.send(std::make_unique<int>(0));
        std::vector<std::unique_ptr<int>> run;
        for (int i = 1; i <= 4; ++i) run.push_back(std::make_unique<int>(i));
        EXPECT_TRUE(tx.send_all(run));
        for (auto& v : run) EXPECT_EQ(v, nullptr) << "each item is moved out";
        std::vector<std::unique_ptr<int>> none;
        EXPECT_TRUE(tx.send_all(none));
        tx.send(std::make_unique<int>(5));
        tx.reset();
      });
      std::vector<int> got;
      while (auto v = co_await rx.async_receive()) got.push_back(**v);
      std::vector<int> want = {1, 2, 3, 4, 5};
      if (!parked) want.insert(want.begin(), 0);
      EXPECT_EQ(got, want);
    });
  }
}

TEST(Queue, SendAllToAGoneReceiverSendsNothingAndLeavesTheRun) {
  auto [tx, rx] = make_queue<std::unique_ptr<int>>();
  rx.reset();
  std::vector<std::unique_ptr<int>> run;
  run.push_back(std::make_unique<int>(1));
  run.push_back(std::make_unique<int>(2));
  EXPECT_FALSE(tx.send_all(run));
  ASSERT_NE(run[0], nullptr);
  EXPECT_EQ(*run[1], 2);
}

// The address of a local of a plain function called from the task: how deep
// the thread's stack is at that point.
[[gnu::noinline]] std::uintptr_t stack_mark() {
  volatile char here = 0;
  return reinterpret_cast<std::uintptr_t>(&here);
}

TEST(ContinuationScope, AChainOfWakeUpsRunsOneAfterAnotherNotInsideEachOther) {
  // Each task, woken, wakes the next from inside a scope. Were a woken task
  // run inside the step that woke it, the stack would grow with the chain.
  constexpr int kLinks = 20'000;
  asio::io_context io;
  std::vector<Sender<int>> txs;
  std::vector<Receiver<int>> rxs;
  for (int i = 0; i <= kLinks; ++i) {
    auto [tx, rx] = make_queue<int>();
    txs.push_back(std::move(tx));
    rxs.push_back(std::move(rx));
  }
  std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
  int last = -1;
  for (int i = 0; i < kLinks; ++i) {
    asio::co_spawn(io, [&, i]() -> awaitable<void> {
      auto v = co_await rxs[i].async_receive();
      if (!v) co_return;
      auto mark = stack_mark();
      lowest = std::min(lowest, mark);
      highest = std::max(highest, mark);
      last = *v;
      ContinuationScope scope;
      txs[i + 1].send(*v + 1);
    }, asio::detached);
  }
  asio::post(io, [&] {
    ContinuationScope scope;
    txs[0].send(0);
  });
  io.run();
  EXPECT_EQ(last, kLinks - 1);
  EXPECT_LT(highest - lowest, 64u * 1024) << "the stack grew along the chain";
  EXPECT_EQ(*rxs[kLinks].try_receive(), kLinks);
}

TEST(ContinuationScope, AWakeUpLeftWhenTheContextGoesIsFreedWithIt) {
  // The context stops inside the step that woke the task: whether the
  // completion still runs is the system's runtime's choice, but the value it
  // carried never outlives the context.
  auto value = std::make_shared<int>(7);
  bool resumed = false;
  {
    asio::io_context io;
    auto [tx, rx] = make_queue<std::shared_ptr<int>>();
    asio::co_spawn(io, [&resumed, rx = std::move(rx)]() mutable -> awaitable<void> {
      co_await rx.async_receive();
      resumed = true;
    }, asio::detached);
    asio::post(io, [&io, &value, tx = std::move(tx)]() mutable {
      ContinuationScope scope;
      std::vector<std::shared_ptr<int>> run{value, value};
      tx.send_all(run);
      io.stop();
    });
    io.run();
    // The wake-up is handed over when the scope ends, after the stop: it
    // waits behind the stop and never runs.
    EXPECT_GT(value.use_count(), 1);
    EXPECT_FALSE(resumed);
  }
  EXPECT_EQ(value.use_count(), 1) << "the pending completion or the queue kept the value";
}

TEST(OneShot, DeliversTheValue) {
  run_task([]() -> awaitable<void> {
    auto [tx, rx] = make_oneshot<std::string>();
    EXPECT_TRUE(tx.receiver_alive());
    EXPECT_TRUE(tx.send("reply"));
    EXPECT_EQ(co_await rx.async_receive(), std::optional<std::string>("reply"));
  });
}

TEST(OneShot, SenderDroppedWithoutValueClosesTheSlot) {
  run_task([]() -> awaitable<void> {
    auto [tx, rx] = make_oneshot<int>();
    auto ex = co_await asio::this_coro::executor;
    asio::post(ex, [tx = std::move(tx)]() mutable { tx.reset(); });
    EXPECT_EQ(co_await rx.async_receive(), std::nullopt);
  });
}

TEST(OneShot, SendToAGoneReceiverReportsIt) {
  auto [tx, rx] = make_oneshot<int>();
  rx.reset();
  EXPECT_FALSE(tx.receiver_alive());
  EXPECT_FALSE(tx.send(1));
}

// Work for a value can be handed to where the value will be taken: the
// sender learns the executor of the receive waiting now, and of none before
// the receive waits or once the value has gone.
TEST(OneShot, TheSenderLearnsWhereTheWaitingReceiveResumes) {
  asio::io_context sender_side, receiver_side;
  auto [tx, rx] = make_oneshot<int>();
  EXPECT_EQ(tx.waiting_executor(), std::nullopt) << "nobody waits yet";
  std::optional<std::optional<int>> got;
  asio::co_spawn(receiver_side, [&, rx = std::move(rx)]() mutable -> awaitable<void> {
    got = co_await rx.async_receive();
  }, asio::detached);
  receiver_side.poll();
  auto ex = tx.waiting_executor();
  ASSERT_TRUE(ex.has_value());
  EXPECT_EQ(&asio::query(*ex, asio::execution::context), &static_cast<asio::execution_context&>(receiver_side));
  EXPECT_NE(&asio::query(*ex, asio::execution::context), &static_cast<asio::execution_context&>(sender_side));
  // Work posted there runs on the receiver's context, and holds it open no
  // longer than the receive does.
  bool ran = false;
  asio::post(*ex, [&] { ran = true; });
  EXPECT_TRUE(tx.send(7));
  receiver_side.run();
  EXPECT_TRUE(ran);
  EXPECT_EQ(got, std::optional<std::optional<int>>(7));
  EXPECT_EQ(tx.waiting_executor(), std::nullopt) << "the value has gone";
}

// A receiver known to be about to wait is known before it does: the sender
// learns that executor until the receive waits (then the receive's own), and
// none once the receiver has gone or the value has.
TEST(OneShot, TheSenderLearnsWhereTheReceiverIsAboutToWait) {
  asio::io_context expected_side, receiver_side;
  const auto context_of = [](const std::optional<asio::any_io_executor>& ex) -> const asio::execution_context* {
    return ex ? &asio::query(*ex, asio::execution::context) : nullptr;
  };
  {
    auto [tx, rx] = make_oneshot<int>();
    tx.expect_receive_on(expected_side.get_executor());
    EXPECT_EQ(context_of(tx.waiting_executor()), &static_cast<asio::execution_context&>(expected_side));
    std::optional<std::optional<int>> got;
    asio::co_spawn(receiver_side, [&, rx = std::move(rx)]() mutable -> awaitable<void> {
      got = co_await rx.async_receive();
    }, asio::detached);
    receiver_side.poll();
    EXPECT_EQ(context_of(tx.waiting_executor()), &static_cast<asio::execution_context&>(receiver_side))
        << "the receive waiting now wins";
    EXPECT_TRUE(tx.send(7));
    EXPECT_EQ(tx.waiting_executor(), std::nullopt) << "the value has gone";
    receiver_side.run();
    EXPECT_EQ(got, std::optional<std::optional<int>>(7));
  }
  {
    auto [tx, rx] = make_oneshot<int>();
    tx.expect_receive_on(expected_side.get_executor());
    auto moved = std::move(tx);
    EXPECT_EQ(context_of(moved.waiting_executor()), &static_cast<asio::execution_context&>(expected_side))
        << "the expectation moves with the sender";
    // The sender holding it does not hold that context open.
    EXPECT_EQ(expected_side.run(), 0u);
    rx.reset();
    EXPECT_EQ(moved.waiting_executor(), std::nullopt) << "the receiver has gone";
  }
}

struct Notice {};

TEST(Broadcast, ListenerSeesOnlyValuesSentAfterSubscribing) {
  run_task([]() -> awaitable<void> {
    auto tx = make_broadcast<int>(16);
    EXPECT_EQ(tx.send(1), 0u) << "nobody listens yet";
    auto rx = tx.subscribe();
    EXPECT_EQ(tx.send(2), 1u);
    auto item = co_await rx.async_receive();
    EXPECT_TRUE(item.is_value());
    EXPECT_EQ(item.value.value_or(-1), 2);
  });
}

TEST(Broadcast, SeventeenNoticesToASleepingListenerOfSixteenReportALag) {
  run_task([]() -> awaitable<void> {
    auto tx = make_broadcast<int>(16);
    auto rx = tx.subscribe();
    for (int i = 1; i <= 17; ++i) tx.send(i);
    auto first = co_await rx.async_receive();
    EXPECT_TRUE(first.lagged());
    EXPECT_EQ(first.missed, 1u);
    for (int i = 2; i <= 17; ++i) {
      auto item = co_await rx.async_receive();
      EXPECT_TRUE(item.is_value());
      EXPECT_EQ(item.value.value_or(-1), i);
    }
  });
}

TEST(Broadcast, EveryListenerGetsEveryValueAndTheEndAfterTheLastSender) {
  run_task([]() -> awaitable<void> {
    auto tx = std::make_unique<BroadcastSender<Notice>>(make_broadcast<Notice>(16));
    auto a = tx->subscribe();
    auto b = tx->subscribe();
    tx->send(Notice{});
    EXPECT_TRUE((co_await a.async_receive()).is_value());
    EXPECT_TRUE((co_await b.async_receive()).is_value());
    auto ex = co_await asio::this_coro::executor;
    asio::post(ex, [&] { tx.reset(); });
    EXPECT_TRUE((co_await a.async_receive()).closed());
    EXPECT_TRUE((co_await b.async_receive()).closed());
  });
}

TEST(Broadcast, CancelledReceiveLeavesTheListenerUsable) {
  using namespace asio::experimental::awaitable_operators;
  run_task([]() -> awaitable<void> {
    auto tx = make_broadcast<int>(4);
    auto rx = tx.subscribe();
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer t(ex, 1ms);
    auto r = co_await (rx.async_receive() || t.async_wait(use_awaitable));
    EXPECT_EQ(r.index(), 1u);
    tx.send(5);
    auto item = co_await rx.async_receive();
    EXPECT_TRUE(item.is_value());
    EXPECT_EQ(item.value.value_or(-1), 5);
  });
}

TEST(BlockingPool, RunsWorkOffTheContextAndReturnsItsResult) {
  BlockingPool pool(4);
  run_task([&]() -> awaitable<void> {
    auto caller = std::this_thread::get_id();
    auto [value, where] = co_await run_blocking(pool, [] {
      return std::make_pair(42, std::this_thread::get_id());
    });
    EXPECT_EQ(value, 42);
    EXPECT_NE(where, caller);
    EXPECT_EQ(std::this_thread::get_id(), caller) << "the result comes back on the caller's executor";
    co_await run_blocking(pool, [] {});
    bool thrown = false;
    try {
      co_await run_blocking(pool, []() -> int { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      thrown = std::string(e.what()) == "boom";
    }
    EXPECT_TRUE(thrown);
  });
}

TEST(BlockingPool, NeverStartsMoreThreadsThanItsCapAndStillRunsEveryJob) {
  BlockingPool pool(3, 50ms);
  std::mutex mu;
  std::condition_variable cv;
  int done = 0;
  std::atomic<int> running{0}, peak{0};
  for (int i = 0; i < 20; ++i) {
    pool.submit([&] {
      int now = ++running;
      int p = peak.load();
      while (now > p && !peak.compare_exchange_weak(p, now)) {}
      std::this_thread::sleep_for(1ms);
      --running;
      std::lock_guard lock(mu);
      ++done;
      cv.notify_all();
    });
  }
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return done == 20; });
  EXPECT_LE(peak.load(), 3);
  EXPECT_LE(pool.threads(), 3u);
}

TEST(BlockingPool, IdleThreadsLeave) {
  BlockingPool pool(2, 1ms);
  std::atomic<bool> ran{false};
  pool.submit([&] { ran = true; });
  for (int i = 0; i < 2000 && (pool.threads() > 0 || !ran); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(ran);
  EXPECT_EQ(pool.threads(), 0u);
}

TEST(Runtime, RunsTasksOnItsWorkers) {
  Runtime rt(2, 4);
  EXPECT_EQ(rt.workers(), 2u);
  auto [tx, rx] = make_oneshot<int>();
  asio::co_spawn(rt.io(), [&rt, tx = std::move(tx)]() mutable -> awaitable<void> {
    int v = co_await run_blocking(rt.blocking(), [] { return 11; });
    tx.send(v);
  }, asio::detached);
  std::optional<int> got;
  for (int i = 0; i < 5000 && !got; ++i) {
    got = rx.try_receive();
    if (!got) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(got, std::optional<int>(11));
}

}  // namespace
}  // namespace zv
