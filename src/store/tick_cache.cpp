// The tick cache: six days in memory, past days in day files, the rest asked of
// the terminal; and the "ticks" request answered day by day from them.
#include <algorithm>
#include <bit>
#include <cstring>
#include <chrono>
#include <limits>

#include "store/file_io.hpp"
#include "store/store.hpp"

namespace zv {

namespace {

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t seconds_per_day = 86'400;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? i64_max : i64_min;
  return r;
}

std::int64_t system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t today_on(std::int64_t now_seconds, std::int64_t gmt_offset) {
  return floor_div(saturating_add(now_seconds, gmt_offset), seconds_per_day);
}

const std::string not_running = "This terminal is not running and nothing is saved for this request.";
const std::string not_saved = "These ticks were not saved while the terminal was connected.";
const std::string too_many_days = "Tick request spans too many days";

// A day file: consecutive little-endian f64, three per tick; trailing bytes that
// do not fill a value are ignored. None when unreadable or not whole ticks.
std::optional<std::vector<double>> read_day_file(const std::filesystem::path& file) {
  return read_f64_file(file, 3);
}

void write_day_file(const std::filesystem::path& file, const std::vector<double>& values) {
  (void)write_atomic(file, std::string_view(reinterpret_cast<const char*>(values.data()),
                                      values.size() * sizeof(double)));
}

// The values of the day's ticks whose time lies in [from, to), found by two
// binary searches.
std::span<const double> range_of(const std::vector<double>& day, std::int64_t from, std::int64_t to) {
  const std::size_t ticks = day.size() / 3;
  const auto first_not_below = [&](std::int64_t limit) {
    std::size_t lo = 0, hi = ticks;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (tick_time_to_i64(day[mid * 3]) < limit) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  const std::size_t begin = first_not_below(from);
  const std::size_t end = std::max(begin, first_not_below(to));
  return std::span<const double>(day).subspan(begin * 3, (end - begin) * 3);
}

std::int64_t after_last_tick(const std::vector<double>& values, std::int64_t day) {
  if (values.size() < 3) return tick_day_start(day);
  return saturating_add(tick_time_to_i64(values[values.size() - 3]), 1);
}

TickValues joined(const std::vector<double>& held, const std::vector<double>& more) {
  auto all = std::make_shared<std::vector<double>>();
  all->reserve(held.size() + more.size());
  all->insert(all->end(), held.begin(), held.end());
  all->insert(all->end(), more.begin(), more.end());
  return all;
}

}  // namespace

std::int64_t tick_day_of(std::int64_t time_ms) { return floor_div(time_ms, ms_per_day); }

std::int64_t tick_day_start(std::int64_t day) {
  std::int64_t r = 0;
  if (__builtin_mul_overflow(day, ms_per_day, &r)) return day < 0 ? i64_min : i64_max;
  return r;
}

std::int64_t tick_day_end(std::int64_t day) {
  // The next day's start: the first day's start is cut off at the range's
  // bottom, so adding a day's length to it would end the day too early.
  if (day == i64_max) return i64_max;
  return tick_day_start(day + 1);
}

std::int64_t tick_time_to_i64(double t) {
  if (t != t) return 0;
  if (t >= 9223372036854775808.0) return i64_max;
  if (t <= -9223372036854775808.0) return i64_min;
  return static_cast<std::int64_t>(t);
}

std::string tick_day_key(std::string_view server, std::string_view symbol, std::int64_t day) {
  std::string key;
  key.reserve(server.size() + symbol.size() + 24);
  key.append(server).append("|").append(symbol).append("|").append(std::to_string(day));
  return key;
}

TickCache::TickCache(std::filesystem::path data_dir, Clock clock)
    : dir_(std::move(data_dir) / "ticks"), clock_(clock ? std::move(clock) : Clock(system_seconds)) {}

std::shared_ptr<TickCache> new_tick_cache(const std::filesystem::path& data_dir,
                                          TickCache::Clock clock) {
  return std::make_shared<TickCache>(data_dir, std::move(clock));
}

std::filesystem::path TickCache::tick_day_path(std::string_view server, std::string_view symbol,
                                               std::int64_t day) const {
  const auto folder = dir_ / stored_component(dir_, server);
  return folder / stored_component(folder, symbol) / (std::to_string(day) + ".ticks");
}

void TickCache::remember_tick_day(std::string key, HeldTickDay day) {
  std::lock_guard lock(mutex_);
  std::erase_if(recent_, [&](const Entry& e) { return e.key == key; });
  recent_.push_back(Entry{std::move(key), std::move(day)});
  while (recent_.size() > remembered_tick_days) recent_.pop_front();
}

std::optional<HeldTickDay> TickCache::find_tick_day(const std::string& key) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : recent_) {
    if (e.key == key) return e.day;
  }
  return std::nullopt;
}

std::vector<std::string> TickCache::held_keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  for (const auto& e : recent_) keys.push_back(e.key);
  return keys;
}

namespace {

struct DayContext {
  TickCache& cache;
  const std::string& server;
  const std::string& symbol;
  const std::optional<TickTerminal>& terminal;
};

// One day's values: from memory, from its day file, or from the terminal.
boost::asio::awaitable<Result<TickValues>> day_values(DayContext ctx, std::int64_t day) {
  const std::string key = tick_day_key(ctx.server, ctx.symbol, day);
  const auto file = ctx.cache.tick_day_path(ctx.server, ctx.symbol, day);
  const bool connected = ctx.terminal.has_value();
  const std::int64_t now = ctx.cache.now_seconds();

  if (auto held = ctx.cache.find_tick_day(key)) {
    // Away from the terminal what is held is all there is; a day held short is
    // completed once the terminal is back.
    if (!connected) co_return held->values;
    const bool past = day < today_on(now, ctx.terminal->gmt_offset);
    if (past && held->complete) co_return held->values;
    // Today (or later) is topped up with what came since the last tick held;
    // a day held while it was today, or cut short at the page limit, is
    // completed the same way before it is served as a past day.
    auto more = co_await ctx.terminal->request_ticks(ctx.symbol, after_last_tick(*held->values, day),
                                                     tick_day_end(day));
    if (!more) co_return more.error();
    if (!past && more->values.empty()) co_return held->values;
    TickValues all = more->values.empty() ? held->values : joined(*held->values, more->values);
    const bool whole = past && !more->cut_short;
    if (whole) write_day_file(file, *all);
    ctx.cache.remember_tick_day(key, HeldTickDay{all, whole});
    co_return all;
  }

  if (auto stored = read_day_file(file)) {
    TickValues values = std::make_shared<const std::vector<double>>(std::move(*stored));
    ctx.cache.remember_tick_day(key, HeldTickDay{values, true});
    co_return values;
  }

  if (!connected) co_return fail(not_saved);

  // Whether the day is past is settled before the fetch: a day that ends while
  // it is being fetched came back short and must not be kept as whole.
  const bool past = day < today_on(now, ctx.terminal->gmt_offset);
  auto fetched = co_await ctx.terminal->request_ticks(ctx.symbol, tick_day_start(day), tick_day_end(day));
  if (!fetched) co_return fetched.error();
  // The pages gathered are served, but a day that stopped at the page limit is
  // not whole: neither written nor kept as complete.
  const bool whole = past && !fetched->cut_short;
  // A past day is written even when it held no ticks: a weekend or holiday can
  // then be answered later without the terminal.
  if (whole) write_day_file(file, fetched->values);
  TickValues values = std::make_shared<const std::vector<double>>(std::move(fetched->values));
  ctx.cache.remember_tick_day(key, HeldTickDay{values, whole});
  co_return values;
}

}  // namespace

boost::asio::awaitable<Result<std::vector<double>>> handle_ticks(
    std::string term, std::string symbol, std::int64_t from, std::int64_t to,
    std::shared_ptr<TickCache> cache, std::shared_ptr<Store> store,
    FindTickTerminal find_terminal) {
  std::optional<TickTerminal> terminal;
  if (find_terminal) terminal = find_terminal(term);
  std::string server;
  if (terminal) {
    server = terminal->server;
    // What this request stores is filed under the server; the terminal must be
    // able to find it again once it has gone.
    store->remember_server(term, server);
  } else {
    auto remembered = store->remembered_server(term);
    if (!remembered) co_return fail(not_running);
    server = std::move(*remembered);
  }

  std::vector<double> result;
  if (to <= from) co_return result;
  const std::int64_t first = tick_day_of(from);
  const std::int64_t last = tick_day_of(to - 1);
  if (last - first >= max_days_per_tick_request) co_return fail(too_many_days);

  // The days are held until all are there, so the answer is built in one buffer.
  const DayContext ctx{*cache, server, symbol, terminal};
  std::vector<TickValues> days;
  std::vector<std::span<const double>> ranges;
  std::size_t total = 0;
  for (std::int64_t day = first;; ++day) {
    auto values = co_await day_values(ctx, day);
    if (!values) co_return values.error();
    // A day's values stay within the day even when a terminal also sent a tick
    // at the next day's start: it would otherwise come twice, once per day.
    ranges.push_back(range_of(**values, std::max(from, tick_day_start(day)),
                              std::min(to, tick_day_end(day))));
    total += ranges.back().size();
    days.push_back(std::move(*values));
    if (day == last) break;
  }
  result.reserve(total);
  for (const auto& range : ranges) result.insert(result.end(), range.begin(), range.end());
  co_return result;
}

}  // namespace zv
