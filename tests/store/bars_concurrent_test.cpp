// Many handler tasks may merge into one bars file at the same moment. Whatever
// order their renames land in, a reader must always find one whole file, and
// the stored history must never be lost to a torn write.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "store/store.hpp"
#include "support/temp_folder.hpp"

namespace zv {
namespace {

using testing::TempFolder;
using testing::files_below;

std::vector<double> bars_at(double first, std::size_t count, double mark) {
  std::vector<double> v;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = first + 60.0 * static_cast<double>(i);
    v.insert(v.end(), {t, mark, mark + 1, mark - 1, mark, 1.0});
  }
  return v;
}

TEST(BarsConcurrent, ManyWritersNeverLeaveATornFileOrWipeTheHistory) {
  TempFolder dir;
  auto store = open_store(dir.path());
  constexpr std::size_t history = 3000;
  const auto base = bars_at(0, history, 0.5);
  store->merge_bars("Demo", "EURUSD", 16385, base, 0);
  const auto file = store->bars_path("Demo", "EURUSD", 16385);

  constexpr int writers = 8;
  constexpr int merges_each = 40;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, wiped{0}, reads{0};

  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < merges_each; ++i) {
        // Each batch overlaps the stored tail and reaches a different length, so
        // every writer produces a file of another size.
        const double start = 60.0 * static_cast<double>(history - 10);
        store->merge_bars("Demo", "EURUSD", 16385,
                          bars_at(start, 20 + static_cast<std::size_t>(w * 7 + i % 5), w + i), 0);
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!done.load()) {
        const auto values = read_bar_values(file);
        reads.fetch_add(1);
        if (values.empty()) {
          torn.fetch_add(1);
          continue;
        }
        // The first history bars are never touched by the merges.
        if (values.size() < (history - 10) * 6 ||
            !std::equal(base.begin(), base.begin() + (history - 10) * 6, values.begin())) {
          wiped.fetch_add(1);
        }
      }
    });
  }
  for (int w = 0; w < writers; ++w) threads[static_cast<std::size_t>(w)].join();
  done.store(true);
  for (std::size_t i = writers; i < threads.size(); ++i) threads[i].join();

  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(wiped.load(), 0);
  const auto final_values = read_bar_values(file);
  ASSERT_EQ(final_values.size() % 6, 0u);
  EXPECT_TRUE(std::equal(base.begin(), base.begin() + (history - 10) * 6, final_values.begin()));
  // No temporary file is left behind.
  EXPECT_EQ(files_below(dir.path()), std::vector<std::string>{"bars/Demo/EURUSD/16385.bars"});
}

TEST(BarsConcurrent, RememberServerFromManyThreadsKeepsOneWholeMap) {
  TempFolder dir;
  auto store = open_store(dir.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        store->remember_server("T" + std::to_string(t), "S" + std::to_string(i));
        (void)store->remembered_server("T" + std::to_string((t + 1) % 8));
      }
    });
  }
  for (auto& th : threads) th.join();
  auto reopened = open_store(dir.path());
  for (int t = 0; t < 8; ++t) EXPECT_EQ(reopened->remembered_server("T" + std::to_string(t)), "S49");
}

}  // namespace
}  // namespace zv
