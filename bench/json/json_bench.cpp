// Reading and writing a stored calendar of 40,000 events with the typed reader
// and writer, next to Boost.JSON parsing the same text into its document tree
// and serialising that tree, in the same run.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "protocol/records.hpp"

namespace {

// Builds one pseudo-random calendar and its JSON text, then measures parsing and writing it with
// the typed code and with Boost.JSON. The events and the text are created once, on first use, and
// shared read-only by the benchmarks, so both sides work from the same data. A custom reporter
// records each benchmark's time as it is printed, and main uses those records for the closing
// comparison.
constexpr int kEvents = 40000;

// The generator starts from a fixed seed, so each run gets the same events. Every field draws from
// one sequence; adding, removing or reordering a draw changes all values after it, and with them
// the text being measured.
std::vector<zv::CalendarEvent> make_calendar() {
  static const char* currencies[] = {"USD", "EUR", "GBP", "JPY", "CHF", "AUD", "CAD", "NZD", "CNY"};
  static const char* countries[] = {"United States", "European Union", "United Kingdom", "Japan", "Switzerland",
                                    "Australia", "Canada", "New Zealand", "China"};
  static const char* names[] = {"Nonfarm Payrolls", "CPI m/m", "Core CPI y/y", "Interest Rate Decision",
                                "Retail Sales m/m", "Unemployment Rate", "GDP q/q", "Trade Balance",
                                "Manufacturing PMI", "Consumer Confidence"};
  std::vector<zv::CalendarEvent> events;
  events.reserve(kEvents);
  // The state must not start at zero, since shifts and XORs would then return zero forever.
  uint64_t x = 0x9e3779b97f4a7c15ull;
  auto rnd = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int i = 0; i < kEvents; ++i) {
    zv::CalendarEvent e;
    // One index picks both currency and country, so the two tables must keep the same order and
    // length.
    int c = static_cast<int>(rnd() % 9);
    e.time = 1600000000 + int64_t(i) * 1800;
    e.currency = currencies[c];
    e.country = countries[c];
    e.importance = static_cast<uint8_t>(rnd() % 4);
    e.name = names[rnd() % 10];
    e.unit = static_cast<uint8_t>(rnd() % 3);
    e.multiplier = static_cast<uint8_t>(rnd() % 5);
    e.digits = static_cast<uint8_t>(rnd() % 4);
    // The cast to signed comes before the subtraction, which would otherwise wrap for small
    // remainders. Values run from -1000.00 to 999.99; a remainder of 25000 gives -750.00.
    auto value = [&] { return static_cast<double>(static_cast<int64_t>(rnd() % 200000) - 100000) / 100.0; };
    // About a quarter of the events get no actual value and a third no forecast, so absent fields
    // are exercised too.
    if (rnd() % 4) e.actual = value();
    if (rnd() % 3) e.forecast = value();
    e.previous = value();
    events.push_back(std::move(e));
  }
  return events;
}

const std::vector<zv::CalendarEvent>& calendar() {
  static const auto events = make_calendar();
  return events;
}
const std::string& calendar_text() {
  static const std::string text = zv::json::to_text(calendar());
  return text;
}

void BM_ReadTyped(benchmark::State& state) {
  const std::string& text = calendar_text();
  for (auto _ : state) {
    auto events = zv::parse_calendar_events(text);
    // The ok() test comes first, so the size is read only from a successful parse.
    if (!events.ok() || events->size() != kEvents) state.SkipWithError("calendar unreadable");
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadTyped)->Unit(benchmark::kMillisecond);

void BM_ReadBoostDom(benchmark::State& state) {
  const std::string& text = calendar_text();
  for (auto _ : state) {
    // The tree is declared inside the loop, so destroying it is timed along with parsing.
    boost::json::value v = boost::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadBoostDom)->Unit(benchmark::kMillisecond);

void BM_WriteTyped(benchmark::State& state) {
  const auto& events = calendar();
  for (auto _ : state) {
    // A new string each time makes the growth of its buffer part of the measured cost.
    std::string out;
    zv::json::Writer w(out);
    zv::json::write_fields(w, events);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(calendar_text().size()));
}
BENCHMARK(BM_WriteTyped)->Unit(benchmark::kMillisecond);

void BM_WriteBoostDom(benchmark::State& state) {
  // Parsed ahead of the loop, so only serialising is timed.
  const boost::json::value dom = boost::json::parse(calendar_text());
  for (auto _ : state) {
    std::string out = boost::json::serialize(dom);
    benchmark::DoNotOptimize(out);
  }
  // Uses the typed writer's text length, giving both writers the same byte count for their rates.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(calendar_text().size()));
}
BENCHMARK(BM_WriteBoostDom)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the side-by-side summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the median stands for the benchmark.
    for (const auto& r : runs) {
      if (r.iterations <= 0) continue;
      // The bare function name omits suffixes such as "/repeats:3", so main's lookups still match.
      std::string name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      ms[name] = r.GetAdjustedRealTime();  // in the run's unit (ms)
    }
    // Forwarding to the base class keeps the normal console table.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("stored calendar: %d events, %zu bytes\n", kEvents, calendar_text().size());
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Prints nothing if either benchmark is missing, for example after a filter. A typed time of 20
  // ms against 50 ms shows 2.50x, so above 1 the typed code is faster.
  auto line = [&](const char* what, const char* ours, const char* ref) {
    auto a = reporter.ms.find(ours), b = reporter.ms.find(ref);
    if (a == reporter.ms.end() || b == reporter.ms.end()) return;
    std::printf("%-6s typed %8.2f ms   Boost.JSON DOM %8.2f ms   DOM/typed %.2fx\n", what, a->second, b->second,
                b->second / a->second);
  };
  std::printf("\n");
  line("read", "BM_ReadTyped", "BM_ReadBoostDom");
  line("write", "BM_WriteTyped", "BM_WriteBoostDom");
  benchmark::Shutdown();
  return 0;
}
