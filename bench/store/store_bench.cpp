// The store's heavy paths next to plain file reads and writes of the same bytes,
// measured in the same run: the latest 50,000 of 400,000 stored bars, a bars
// request with a `to` (whole file scanned), merging 50,000 new bars into a full
// file, and a 10-day tick request served from day files. Each runs warm for half
// a second first: a long-running process reuses its heap, while the first large
// buffers of a fresh process pay a page fault per page.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "store/store.hpp"

namespace {

// Filling the store to its own limit means that any merge of newer bars has to drop old ones.
constexpr std::size_t kBars = zv::max_stored_bars;
constexpr std::size_t kTail = 50'000;
// A day number: multiplied by zv::ms_per_day it gives the day's first millisecond.
constexpr std::int64_t kDay0 = 20'000;
constexpr int kDays = 10;
// At 800 ms apart the last tick falls 79,999,200 ms into the day, short of the 86,400,000 ms a day
// has, so no tick spills into the next day's file.
constexpr std::size_t kTicksPerDay = 100'000;

// One folder for the whole run, made on the first call and removed at the end of main. mkdtemp
// replaces the X's inside `pattern` itself, so the path is taken from it only afterwards.
std::filesystem::path data_folder() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zv-store-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  return dir;
}

// Makes `count` bars of six doubles (48 bytes each), 60 seconds apart, with the same prices
// throughout. Only the times matter to the store's merging and searching here.
std::vector<double> bars_from(double first_time, std::size_t count) {
  std::vector<double> v;
  v.reserve(count * 6);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = first_time + 60.0 * static_cast<double>(i);
    v.insert(v.end(), {t, 1.1, 1.2, 1.0, 1.15, 100.0});
  }
  return v;
}

// The store shared by the bar benchmarks, filled on the first call with bars from time 0 to
// 23,999,940. The merge benchmark moves this range forward, so others must ask for the current
// times and not assume them.
std::shared_ptr<zv::Store> store() {
  static const auto s = [] {
    auto st = zv::open_store(data_folder());
    st->merge_bars("Bench", "EURUSD", 1, bars_from(0, kBars), 0);
    return st;
  }();
  return s;
}

// Reads `bytes` bytes from `offset` into `out`, whose memory is reused from round to round. pread
// may return less than asked, so the loop carries on from where it stopped until all is read, the
// file ends or an error comes.
void plain_read(const std::filesystem::path& file, std::size_t offset, std::size_t bytes,
                std::vector<double>& out) {
  out.resize(bytes / sizeof(double));
  const int fd = ::open(file.c_str(), O_RDONLY);
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::pread(fd, reinterpret_cast<char*>(out.data()) + got, bytes - got,
                              static_cast<off_t>(offset + got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Overwrites the file in place with no temporary file and no sync, which makes it the bare cost of
// handing the bytes to the system.
void plain_write(const std::filesystem::path& file, const std::vector<double>& values) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto* p = reinterpret_cast<const char*>(values.data());
  std::size_t put = 0, bytes = values.size() * sizeof(double);
  while (put < bytes) {
    const ssize_t n = ::write(fd, p + put, bytes - put);
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void BM_ReadLatestBars(benchmark::State& state) {
  auto s = store();
  for (auto _ : state) {
    auto bars = s->read_bars("Bench", "EURUSD", 1, 0, kTail);
    // Six values per bar, so 300,000 are expected. A short answer would otherwise pass for a fast
    // one.
    if (bars.size() != kTail * 6) state.SkipWithError("wrong bar count");
    benchmark::DoNotOptimize(bars);
  }
  // 50,000 bars of 48 bytes are 2,400,000 bytes per round.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTail * 48));
}
BENCHMARK(BM_ReadLatestBars)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

void BM_ReadLatestBarsPlainRead(benchmark::State& state) {
  const auto file = store()->bars_path("Bench", "EURUSD", 1);
  std::vector<double> out;
  for (auto _ : state) {
    // The file is bare 48-byte records, oldest first, so the latest 50,000 bars start at 350,000 *
    // 48 = 16,800,000. This holds only while the file is full.
    plain_read(file, (kBars - kTail) * 48, kTail * 48, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTail * 48));
}
BENCHMARK(BM_ReadLatestBarsPlainRead)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

// With a `to`, the whole file is read and scanned for the first later bar.
void BM_ReadBarsBeforeTo(benchmark::State& state) {
  auto s = store();
  // Asks for the newest bar alone, whose first value is its time. One step of 60 before it leaves
  // out just that bar: with the newest at 23,999,940, `to` is 23,999,880, so the search runs
  // almost to the end of the file and 50,000 earlier bars are still there to return.
  const auto first = s->read_bars("Bench", "EURUSD", 1, 0, 1)[0];
  const auto to = static_cast<std::int64_t>(first) - 60;
  for (auto _ : state) {
    auto bars = s->read_bars("Bench", "EURUSD", 1, to, kTail);
    if (bars.size() != kTail * 6) state.SkipWithError("wrong bar count");
    benchmark::DoNotOptimize(bars);
  }
  // Counts the whole file and not the bars returned, to match the plain read beside it.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBars * 48));
}
BENCHMARK(BM_ReadBarsBeforeTo)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

void BM_ReadBarsBeforeToPlainRead(benchmark::State& state) {
  const auto file = store()->bars_path("Bench", "EURUSD", 1);
  std::vector<double> out;
  for (auto _ : state) {
    plain_read(file, 0, kBars * 48, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBars * 48));
}
BENCHMARK(BM_ReadBarsBeforeToPlainRead)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

// Each round brings 50,000 newer bars that overlap the stored tail by one bar,
// so the file is read whole, capped at 400,000 bars and written whole.
void BM_MergeIntoFullFile(benchmark::State& state) {
  auto s = store();
  double next = s->read_bars("Bench", "EURUSD", 1, 0, 1)[0];
  for (auto _ : state) {
    // Making the batch is not the store's work, so the clock stands still for it.
    state.PauseTiming();
    const auto batch = bars_from(next, kTail);
    // Moves on by 49,999 steps, to the time of this batch's last bar, so the next batch starts on
    // a bar already stored and adds 49,999 new ones.
    next += 60.0 * static_cast<double>(kTail - 1);
    state.ResumeTiming();
    s->merge_bars("Bench", "EURUSD", 1, batch, 0);
  }
  // The byte count below takes a full file for granted, so the run is marked as failed if the size
  // is not 400,000 * 48 = 19,200,000 bytes.
  if (std::filesystem::file_size(s->bars_path("Bench", "EURUSD", 1)) != kBars * 48) {
    state.SkipWithError("the file is not full");
  }
  // Doubled because each round both reads and writes the whole file.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBars * 48 * 2));
}
BENCHMARK(BM_MergeIntoFullFile)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

void BM_MergeIntoFullFilePlainReadWrite(benchmark::State& state) {
  const auto file = store()->bars_path("Bench", "EURUSD", 1);
  // A file of its own, so the store's bars are left alone. Being in the same folder, it meets the
  // same disk and is removed with the rest.
  const auto copy = data_folder() / "plain.bars";
  std::vector<double> values;
  for (auto _ : state) {
    plain_read(file, 0, kBars * 48, values);
    plain_write(copy, values);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBars * 48 * 2));
}
BENCHMARK(BM_MergeIntoFullFilePlainReadWrite)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

// Writes the ten day files once. They lie under the server name "Bench" while the request below
// names "T1", so the pair has to be remembered in the store first.
std::shared_ptr<zv::Store> tick_store() {
  static const auto s = [] {
    auto st = zv::open_store(data_folder());
    st->remember_server("T1", "Bench");
    auto cache = zv::new_tick_cache(data_folder());
    for (int d = 0; d < kDays; ++d) {
      std::vector<double> v;
      v.reserve(kTicksPerDay * 3);
      const std::int64_t start = (kDay0 + d) * zv::ms_per_day;
      for (std::size_t i = 0; i < kTicksPerDay; ++i) {
        // Three doubles, 24 bytes per tick: the time in milliseconds and two prices.
        v.insert(v.end(), {static_cast<double>(start + static_cast<std::int64_t>(i) * 800), 1.1, 1.1002});
      }
      // A day that could not be written would leave the reads below timing nothing.
      if (!zv::write_atomic(cache->tick_day_path("Bench", "EURUSD", kDay0 + d),
                            std::string_view(reinterpret_cast<const char*>(v.data()), v.size() * 8))) {
        std::abort();
      }
    }
    return st;
  }();
  return s;
}

void BM_TenDayTicksFromDayFiles(benchmark::State& state) {
  auto s = tick_store();
  for (auto _ : state) {
    // A fresh cache each round: every day comes from its file, none from memory.
    auto cache = zv::new_tick_cache(data_folder());
    // A new context for each round; run() returns once the coroutine has finished, so `values` is
    // set by the time it is checked.
    boost::asio::io_context io;
    std::size_t values = 0;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          auto r = co_await zv::handle_ticks("T1", "EURUSD", kDay0 * zv::ms_per_day,
                                             (kDay0 + kDays) * zv::ms_per_day, cache, s, {});
          // A failed request counts as zero values, so the check after the run catches it as well
          // as a short answer.
          values = r ? r->size() : 0;
        },
        boost::asio::detached);
    io.run();
    if (values != kDays * kTicksPerDay * 3) state.SkipWithError("wrong tick count");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDays * kTicksPerDay * 24));
}
BENCHMARK(BM_TenDayTicksFromDayFiles)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

void BM_TenDayTicksPlainRead(benchmark::State& state) {
  // Called only so that the day files exist, even when a filter runs this benchmark alone.
  tick_store();
  auto cache = zv::new_tick_cache(data_folder());
  std::vector<double> out, all;
  for (auto _ : state) {
    all.clear();
    for (int d = 0; d < kDays; ++d) {
      plain_read(cache->tick_day_path("Bench", "EURUSD", kDay0 + d), 0, kTicksPerDay * 24, out);
      // Joined into one array, as the tick request also answers with a single one. clear() keeps
      // the memory, so later rounds do not allocate it again.
      all.insert(all.end(), out.begin(), out.end());
    }
    benchmark::DoNotOptimize(all);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDays * kTicksPerDay * 24));
}
BENCHMARK(BM_TenDayTicksPlainRead)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

// Keeps each benchmark's time per iteration for the side-by-side summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.iterations == 0) continue;
      std::string name = r.benchmark_name();
      // The warm-up setting adds a part after a slash to the reported name. Cutting it off leaves
      // the bare function name that main looks up.
      name = name.substr(0, name.find('/'));
      ms[name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-34s %12s %12s %8s\n", "store operation", "store ms", "plain I/O ms", "ratio");
  // These must match the function names exactly, since a pair with a name not found is passed over
  // without a word.
  const std::pair<const char*, const char*> pairs[] = {
      {"BM_ReadLatestBars", "BM_ReadLatestBarsPlainRead"},
      {"BM_ReadBarsBeforeTo", "BM_ReadBarsBeforeToPlainRead"},
      {"BM_MergeIntoFullFile", "BM_MergeIntoFullFilePlainReadWrite"},
      {"BM_TenDayTicksFromDayFiles", "BM_TenDayTicksPlainRead"},
  };
  for (const auto& [op, ref] : pairs) {
    if (!reporter.ms.count(op) || !reporter.ms.count(ref)) continue;
    std::printf("%-34s %12.3f %12.3f %8.2f\n", op, reporter.ms[op], reporter.ms[ref],
                reporter.ms[op] / reporter.ms[ref]);
  }
  // With an error code, a folder that cannot be removed does not throw and the program still ends
  // normally.
  std::error_code ec;
  std::filesystem::remove_all(data_folder(), ec);
  benchmark::Shutdown();
  return 0;
}
