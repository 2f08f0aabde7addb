/*
 * Puts the hand-over on real threads: the watchdog gets a one-millisecond sleep, and both reports
 * race two finish calls, which must still yield a single hand-over.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/boot.hpp"
#include "fake_windows.hpp"

using namespace zv::app;
using namespace zv::app::testing;
using namespace std::chrono_literals;

TEST(BootWatchdog, RealThreadWithAShortClock) {
  Fixture f;
  std::atomic<int> sleeps{0};
  start_boot_watchdog(f.boot, [&](std::chrono::milliseconds) {
    ++sleeps;
    std::this_thread::sleep_for(1ms);
  });
  // Gives up after 2000 tries, so a watchdog that never ends the boot fails the test rather than
  // hanging it.
  for (int i = 0; i < 2000 && !f.boot->finished(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(f.boot->finished());
  // With no backend note set, the first sleep already ends the boot.
  EXPECT_EQ(sleeps.load(), 1);
}

TEST(Boot, RacingEndsHandOverOnce) {
  for (int round = 0; round < 50; ++round) {
    Fixture f;
    std::vector<std::thread> threads;
    threads.emplace_back([&] { f.boot->ui_finished(); });
    threads.emplace_back([&] { f.boot->update_finished(); });
    threads.emplace_back([&] { f.boot->finish(); });
    threads.emplace_back([&] { f.boot->finish(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(f.windows->requests(), kHandOver);
    EXPECT_TRUE(f.boot->snapshot().ready) << "at least one reporter saw both flags";
  }
}

