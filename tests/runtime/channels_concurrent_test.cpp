// Many threads hammering the primitives at once; meant for ThreadSanitizer.
#include "runtime/runtime.hpp"
#include "runtime/asio_tsan_suppressions.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace zv {
namespace {

using namespace std::chrono_literals;
using asio::awaitable;
using asio::use_awaitable;

TEST(QueueConcurrent, EveryItemFromManyThreadsArrivesOnceThenTheEnd) {
  constexpr int kThreads = 8, kEach = 5000;
  asio::io_context io(4);
  auto [tx, rx] = make_queue<int>();
  long long sum = 0;
  int count = 0;
  bool ended = false;
  // The strand keeps the coroutine's steps one after another though four threads run the context,
  // so sum, count and ended can be plain variables. The test reads them only after joining the
  // runners.
  asio::co_spawn(asio::make_strand(io), [&, rx = std::move(rx)]() mutable -> awaitable<void> {
    for (;;) {
      auto v = co_await rx.async_receive();
      if (!v) break;
      sum += *v;
      ++count;
    }
    ended = true;
  }, asio::detached);
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([tx = tx] {
      for (int i = 1; i <= kEach; ++i) tx.send(i);
    });
  }
  // The test's own copy counts as a sender too: kept, it would leave the receiver waiting for an
  // end that does not come.
  tx.reset();
  std::vector<std::thread> runners;
  for (int i = 0; i < 4; ++i) runners.emplace_back([&] { io.run(); });
  for (auto& p : producers) p.join();
  for (auto& r : runners) r.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(count, kThreads * kEach);
  // Each of the eight threads sends 1 to 5000, so the sum is 8 * 5000 * 5001 / 2 = 100,020,000. It
  // catches one value standing in for another, which the count alone would let through.
  EXPECT_EQ(sum, static_cast<long long>(kThreads) * kEach * (kEach + 1) / 2);
}

TEST(QueueConcurrent, RunsFromManyThreadsArriveWholeInOrderThenTheEnd) {
  // Each producer sends its numbers in runs of varying length; the receiver
  // must see every producer's numbers in order, none lost or repeated, and
  // the end only after the last run.
  constexpr int kThreads = 6, kEach = 6000;
  asio::io_context io(4);
  auto [tx, rx] = make_queue<std::pair<int, int>>();
  std::vector<int> next(kThreads, 0);
  bool ordered = true, ended = false;
  asio::co_spawn(asio::make_strand(io), [&, rx = std::move(rx)]() mutable -> awaitable<void> {
    while (auto v = co_await rx.async_receive()) {
      auto [who, n] = *v;
      // A lost value makes n larger than expected, a repeated one smaller. Expecting 5 and getting
      // 7 clears the flag, and counting goes on from 8.
      if (n != next[who]) ordered = false;
      next[who] = n + 1;
    }
    ended = true;
  }, asio::detached);
  std::vector<std::thread> runners;
  for (int i = 0; i < 4; ++i) runners.emplace_back([&] { io.run(); });
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([tx = tx, t] {
      std::vector<std::pair<int, int>> run;
      for (int i = 0; i < kEach;) {
        // send_all moves the items out but leaves the vector its elements, so it is emptied before
        // the next run is built.
        run.clear();
        for (int k = 0; k < 1 + i % 37 && i < kEach; ++k, ++i) run.emplace_back(t, i);
        tx.send_all(run);
      }
    });
  }
  tx.reset();
  for (auto& p : producers) p.join();
  for (auto& r : runners) r.join();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(ordered) << "a value was lost, repeated or overtaken";
  // Catches a loss at the very end of a producer's numbers, where no later value arrives to show
  // the gap.
  EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

TEST(QueueConcurrent, ARunRacingACancelledReceiveIsNeverLost) {
  // Every receive is cancelled as soon as it parks, while another thread
  // sends runs: a run either wakes the receive (which then has the value
  // despite the cancellation) or is queued for the next one.
  constexpr int kValues = 40'000;
  asio::io_context io(4);
  auto strand = asio::make_strand(io);
  auto [tx, rx] = make_queue<int>();
  int expected = 0;
  bool ordered = true;
  asio::co_spawn(strand, [&, rx = std::move(rx)]() mutable -> awaitable<void> {
    for (;;) {
      asio::cancellation_signal stop;
      // post never runs the handler inside the call, and the coroutine holds the strand until it
      // suspends, so the signal fires only after the receive below has begun. The handler refers
      // to this pass's signal, which has to outlive it.
      asio::post(strand, [&stop] { stop.emit(asio::cancellation_type::terminal); });
      auto v = co_await rx.async_receive(asio::bind_cancellation_slot(stop.slot(), use_awaitable));
      if (!v) {
        // An empty result means either that the wait was cancelled or that the queue has ended;
        // finished() tells the two apart.
        if (rx.finished()) break;
        continue;
      }
      if (*v != expected) ordered = false;
      expected = *v + 1;
    }
  }, asio::detached);
  std::vector<std::thread> runners;
  for (int i = 0; i < 4; ++i) runners.emplace_back([&] { io.run(); });
  std::thread producer([tx = std::move(tx)]() mutable {
    std::vector<int> run;
    for (int i = 0; i < kValues;) {
      run.clear();
      // i moves on with k, so the bound moves too: from i = 0 the run takes 0 to 4 and stops at i
      // = 5, where 5 < 1 fails. Each run is five long.
      for (int k = 0; k < 1 + i % 5 && i < kValues; ++k) run.push_back(i++);
      tx.send_all(run);
    }
    tx.reset();
  });
  producer.join();
  for (auto& r : runners) r.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(expected, kValues);
}

TEST(QueueConcurrent, ARunRacingTheReceiverClosingIsTakenWholeOrRefusedWhole) {
  // The receiver leaves part-way through the stream. Runs sent before that
  // are accepted whole, every run after it is refused whole (nothing taken
  // from it), and what the receiver saw is an unbroken prefix.
  constexpr int kRun = 8, kLeaveAfter = 10'000;
  asio::io_context io(4);
  // Items that can only be moved show what was taken: a pointer still set in a refused run was
  // left alone.
  auto [tx, rx] = make_queue<std::unique_ptr<int>>();
  int seen = 0;
  bool ordered = true;
  asio::co_spawn(asio::make_strand(io), [&, rx = std::move(rx)]() mutable -> awaitable<void> {
    while (seen < kLeaveAfter) {
      auto v = co_await rx.async_receive();
      if (!v) break;
      if (**v != seen) ordered = false;
      ++seen;
    }
    rx.reset();
  }, asio::detached);
  std::vector<std::thread> runners;
  for (int i = 0; i < 4; ++i) runners.emplace_back([&] { io.run(); });
  int accepted = 0;
  bool refused_whole = true;
  std::thread producer([&, tx = std::move(tx)]() mutable {
    std::vector<std::unique_ptr<int>> run;
    // The loop has no bound of its own; it ends when send_all refuses, which takes the receiver's
    // reset().
    for (int r = 0;; ++r) {
      run.clear();
      for (int k = 0; k < kRun; ++k) run.push_back(std::make_unique<int>(r * kRun + k));
      if (!tx.send_all(run)) {
        for (auto& v : run) refused_whole = refused_whole && v != nullptr;
        break;
      }
      ++accepted;
    }
  });
  producer.join();
  for (auto& r : runners) r.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(seen, kLeaveAfter);
  // At least 10,000 / 8 = 1250 runs. More is normal, since runs queued before the receiver left
  // were accepted though nobody read them.
  EXPECT_GE(accepted * kRun, kLeaveAfter);
  EXPECT_TRUE(refused_whole) << "a refused run lost items";
}

TEST(OneShotConcurrent, ReplyRacingATimeOutReachesAtMostOneSide) {
  using namespace asio::experimental::awaitable_operators;
  asio::io_context io(4);
  std::atomic<int> replied{0}, timed_out{0}, delivered{0};
  constexpr int kRequests = 2000;
  for (int i = 0; i < kRequests; ++i) {
    auto strand = asio::make_strand(io);
    asio::co_spawn(strand, [&, i]() -> awaitable<void> {
      auto [tx, rx] = make_oneshot<int>();
      auto ex = co_await asio::this_coro::executor;
      // Posted to the context and not to the strand, so the send may run beside the coroutine on
      // another thread.
      asio::post(io, [&delivered, tx = std::move(tx), i]() mutable {
        if (tx.send(i)) ++delivered;
      });
      asio::steady_timer t(ex, std::chrono::microseconds(i % 50));
      // The first branch to finish cancels the other: index 0 is the receive, 1 the timer. Timer
      // waits of 0 to 49 microseconds give either side a chance to win.
      auto r = co_await (rx.async_receive() || t.async_wait(use_awaitable));
      if (r.index() == 0 && std::get<0>(r)) {
        EXPECT_EQ(*std::get<0>(r), i);
        ++replied;
      } else {
        ++timed_out;
      }
    }, asio::detached);
  }
  std::vector<std::thread> runners;
  for (int i = 0; i < 4; ++i) runners.emplace_back([&] { io.run(); });
  for (auto& r : runners) r.join();
  EXPECT_EQ(replied + timed_out, kRequests);
  // A send can succeed just as the timer wins; that value counts as delivered but not as replied.
  EXPECT_GE(delivered.load(), replied.load());
}

TEST(BroadcastConcurrent, ListenersOnManyThreadsSeeValuesOrLagsButNeverDuplicates) {
  asio::io_context io(4);
  auto tx = std::make_unique<BroadcastSender<int>>(make_broadcast<int>(16));
  constexpr int kListeners = 6, kValues = 3000;
  std::atomic<int> finished{0};
  std::atomic<bool> ordered{true};
  for (int l = 0; l < kListeners; ++l) {
    // subscribe() runs here, in the capture, before the sender thread exists, so each listener
    // accounts for the values from 1 on. Subscribing inside the coroutine could miss early ones
    // without a lag to show for it.
    asio::co_spawn(asio::make_strand(io), [&, rx = tx->subscribe()]() mutable -> awaitable<void> {
      int last = 0;
      std::uint64_t seen = 0;
      for (;;) {
        auto item = co_await rx.async_receive();
        if (item.closed()) break;
        if (item.lagged()) {
          // A lag stands for the values it skipped: one missed and 16 received make 17 seen.
          seen += item.missed;
          continue;
        }
        if (*item.value <= last) ordered = false;
        last = *item.value;
        ++seen;
      }
      if (seen != kValues) ordered = false;
      ++finished;
    }, asio::detached);
  }
  std::vector<std::thread> runners;
  for (int i = 0; i < 4; ++i) runners.emplace_back([&] { io.run(); });
  std::thread sender([&] {
    for (int v = 1; v <= kValues; ++v) tx->send(v);
    tx.reset();
  });
  sender.join();
  for (auto& r : runners) r.join();
  EXPECT_EQ(finished.load(), kListeners);
  EXPECT_TRUE(ordered.load()) << "values out of order, duplicated or unaccounted for";
}

TEST(BlockingPoolConcurrent, ManyCoroutinesOnManyThreadsShareThePool) {
  Runtime rt(4, 8);
  std::atomic<int> total{0};
  std::atomic<int> done{0};
  for (int i = 0; i < 200; ++i) {
    asio::co_spawn(rt.io(), [&, i]() -> awaitable<void> {
      total += co_await run_blocking(rt.blocking(), [i] { return i; });
      // Raised after the addition, so done at 200 means that total is complete.
      ++done;
    }, asio::detached);
  }
  // Nothing joins the detached coroutines, so the test polls, giving up after 10,000 sleeps of 1
  // ms.
  for (int i = 0; i < 10000 && done < 200; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(done.load(), 200);
  EXPECT_EQ(total.load(), 199 * 200 / 2);
}

}  // namespace
}  // namespace zv
