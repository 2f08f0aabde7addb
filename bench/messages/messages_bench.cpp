// Reading endpoint requests and writing series frames, each next to a plain
// memcpy of the same number of bytes in the same run: a typical "bars"
// request, a 16 MiB "kv_set" (a mirrored setting holding JSON text, so full of
// escaped quotes) and a 50,000-bar answer frame; and the "tick" push.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "protocol/messages.hpp"

namespace {

// Built on the first call and kept for the whole run, so the reference, and the data() pointer the
// copy benchmark takes from it, stay valid.
const std::string& bars_request() {
  static const std::string text =
      R"({"t":"bars","id":4711,"term":"0123456789ABCDEF0123456789ABCDEF","symbol":"EURUSD","tf":16385,)"
      R"("to":1700000000,"count":5000})";
  return text;
}

// Builds a request of exactly 16 MiB by repeating `piece` inside the JSON string value. The piece
// is pasted in as it stands, so it must already be escaped for JSON, and it must not be empty, or
// the loop would never reach its target.
std::string make_kv_set(const std::string& piece) {
    const std::string head = R"({"t":"kv_set","scope":"app","key":"zentavira.drawings","value":")";
    std::string s = head;
    // 16 << 20 is 16,777,216 bytes, counted over the whole request and not just the value.
    const std::size_t target = std::size_t{16} << 20;
    while (s.size() + piece.size() + 2 < target) s += piece;
    // The loop stops while there is still room for the two closing characters, so this subtraction
    // cannot wrap. Spaces fill what is left of the value, and the quote and brace then bring the
    // text to the exact target.
    s.append(target - 2 - s.size(), ' ');
    s += "\"}";
    return s;
}

// A setting that holds JSON text, so its value is full of escaped quotes.
const std::string& kv_set_request() {
  // In a raw string the backslashes stay in the text, so every quote of the inner JSON arrives as
  // two characters that the reader has to turn into one. One piece holds 14 of them.
  static const std::string text =
      make_kv_set(R"({\"id\":\"d123\",\"kind\":\"trendline\",\"points\":[{\"t\":1700000000,\"p\":1.08345}]},)");
  return text;
}
// The same size without a single escape.
const std::string& kv_set_plain_request() {
  static const std::string text =
      make_kv_set("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz,");
  return text;
}

// One flat array of six doubles per bar, 300,000 in all, which makes 2,400,000 bytes. It is built
// once, outside the timed loops.
const std::vector<double>& bar_values() {
  static const std::vector<double> values = [] {
    std::vector<double> v;
    v.reserve(6 * 50000);
    for (int i = 0; i < 50000; ++i) {
      double base = 1.08 + 0.0001 * (i % 97);
      // Times are 60 apart and the prices repeat every 97 bars. Bar 100, for example, gets time
      // 1600006000, base 1.0803 (100 % 97 is 3) and a last value of 120.
      v.insert(v.end(), {1600000000.0 + 60.0 * i, base, base + 0.0004, base - 0.0003, base + 0.0001, 120.0 + i % 50});
    }
    return v;
  }();
  return values;
}

// The target is allocated and zeroed before the loop, so its pages are already touched and only
// the copy is timed. `from` must point to at least `n` readable bytes.
void copy_bench(benchmark::State& state, std::size_t n, const void* from) {
  std::vector<char> to(n);
  for (auto _ : state) {
    std::memcpy(to.data(), from, n);
    // Nothing reads the copy, so without these two calls the compiler would be free to drop the
    // memcpy.
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// The same bytes copied into a buffer allocated afresh each time: the least a
// reader that hands over an owned copy of the text pays, page faults included.
void fresh_copy_bench(benchmark::State& state, std::size_t n, const void* from) {
  for (auto _ : state) {
    // The constructor fills the string with zeros before the copy, so each round writes the n
    // bytes twice, and allocating and freeing are timed too.
    std::string to(n, '\0');
    std::memcpy(to.data(), from, n);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_ParseBars(benchmark::State& state) {
  // Fetched before the loop so that building the text is not part of the first round.
  const std::string& text = bars_request();
  for (auto _ : state) {
    auto in = zv::parse_request(text);
    if (!in.ok()) state.SkipWithError("bars request unreadable");
    benchmark::DoNotOptimize(in);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseBars)->Unit(benchmark::kMicrosecond);

void BM_CopyBars(benchmark::State& state) { copy_bench(state, bars_request().size(), bars_request().data()); }
BENCHMARK(BM_CopyBars)->Unit(benchmark::kMicrosecond);

void BM_ParseKvSet16MiB(benchmark::State& state) {
  const std::string& text = kv_set_request();
  for (auto _ : state) {
    auto in = zv::parse_request(text);
    if (!in.ok()) state.SkipWithError("kv_set request unreadable");
    benchmark::DoNotOptimize(in);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseKvSet16MiB)->Unit(benchmark::kMicrosecond);

void BM_CopyKvSet16MiB(benchmark::State& state) {
  copy_bench(state, kv_set_request().size(), kv_set_request().data());
}
BENCHMARK(BM_CopyKvSet16MiB)->Unit(benchmark::kMicrosecond);

// A second reference for the same parse: main sets it beside the warm copy, which shows how much
// of the gap comes from the fresh buffer alone.
void BM_CopyFreshKvSet16MiB(benchmark::State& state) {
  fresh_copy_bench(state, kv_set_request().size(), kv_set_request().data());
}
BENCHMARK(BM_CopyFreshKvSet16MiB)->Unit(benchmark::kMicrosecond);

// Differs from the benchmark above only in the text, so the gap between the two is the cost of
// handling escapes.
void BM_ParseKvSetPlain16MiB(benchmark::State& state) {
  const std::string& text = kv_set_plain_request();
  for (auto _ : state) {
    auto in = zv::parse_request(text);
    if (!in.ok()) state.SkipWithError("kv_set request unreadable");
    benchmark::DoNotOptimize(in);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseKvSetPlain16MiB)->Unit(benchmark::kMicrosecond);

void BM_WriteBarFrame50k(benchmark::State& state) {
  const auto& values = bar_values();
  for (auto _ : state) {
    auto frame = zv::encode_series_frame(zv::SeriesFrame::kBars, 7, values);
    benchmark::DoNotOptimize(frame.data());
  }
  // A 16-byte header and 300,000 doubles make 2,400,016 bytes per frame.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(16 + 8 * values.size()));
}
BENCHMARK(BM_WriteBarFrame50k)->Unit(benchmark::kMicrosecond);

void BM_CopyBarFrame50k(benchmark::State& state) {
  // The frame's bytes: the values plus the 16-byte header, copied from one buffer.
  static const std::vector<char> bytes = [] {
    // The first 16 bytes stay zero, since a copy's time depends on the length and not on what the
    // header says.
    const auto& v = bar_values();
    std::vector<char> b(16 + 8 * v.size());
    std::memcpy(b.data() + 16, v.data(), 8 * v.size());
    return b;
  }();
  copy_bench(state, bytes.size(), bytes.data());
}
BENCHMARK(BM_CopyBarFrame50k)->Unit(benchmark::kMicrosecond);

// The per-tick push of a live subscription, written once per tick.
const zv::Out::Tick kTick{12, 1700000000123, 1.08345, 1.08352};

void BM_WriteTick(benchmark::State& state) {
  std::size_t n = 0;
  for (auto _ : state) {
    auto text = zv::message_text(kTick);
    // The length is kept for the byte count after the loop, where the text itself is gone. The
    // tick is constant, so each round gives the same length.
    n = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_WriteTick)->Unit(benchmark::kMicrosecond);

void BM_CopyTick(benchmark::State& state) {
  // Encoded once, so the copy moves exactly as many bytes as one written tick.
  static const std::string text = zv::message_text(kTick);
  copy_bench(state, text.size(), text.data());
}
BENCHMARK(BM_CopyTick)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the side-by-side summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Keyed by benchmark name. The values are microseconds only because each benchmark here is
  // registered with that unit; one registered with another would print wrongly in the summary.
  std::map<std::string, double> us;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.iterations > 0) us[r.benchmark_name()] = r.GetAdjustedRealTime();  // microseconds
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Asking for the sizes also builds these shared inputs before any benchmark starts.
  std::printf("bars request %zu bytes, kv_set request %zu bytes, 50,000-bar frame %zu bytes\n",
              bars_request().size(), kv_set_request().size(), 16 + 8 * bar_values().size());
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Prints one comparison, or nothing when either benchmark has no result, as when a filter on the
  // command line left it out.
  auto line = [&](const char* what, const char* ours, const char* ref) {
    auto a = reporter.us.find(ours), b = reporter.us.find(ref);
    if (a == reporter.us.end() || b == reporter.us.end()) return;
    std::printf("%-24s ours %12.3f us   memcpy %12.3f us   ours/memcpy %8.2fx\n", what, a->second, b->second,
                a->second / b->second);
  };
  std::printf("\n");
  line("parse bars request", "BM_ParseBars", "BM_CopyBars");
  line("parse 16 MiB kv_set", "BM_ParseKvSet16MiB", "BM_CopyKvSet16MiB");
  line("  fresh buffer", "BM_ParseKvSet16MiB", "BM_CopyFreshKvSet16MiB");
  // The text without escapes is set against the copy of the escaped one, which is fair because
  // both are exactly 16 MiB.
  line("parse 16 MiB, no escape", "BM_ParseKvSetPlain16MiB", "BM_CopyKvSet16MiB");
  line("  fresh buffer", "BM_ParseKvSetPlain16MiB", "BM_CopyFreshKvSet16MiB");
  line("write 50,000-bar frame", "BM_WriteBarFrame50k", "BM_CopyBarFrame50k");
  line("write a tick push", "BM_WriteTick", "BM_CopyTick");
  benchmark::Shutdown();
  return 0;
}
