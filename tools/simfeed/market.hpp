// The simulated feed's synthetic market: a dozen symbols whose bars, ticks,
// specifications, calendar and indicator values are computed on demand from a
// seed, the symbol and the time, so any range can be produced without storing
// anything. Pure functions of their inputs ("now" included); the simfeed
// program and its tests are the only users.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace zv::simfeed {

enum class AssetClass { Forex, Metal, Index, Crypto };

struct SymbolDef {
  std::string name;
  std::string desc;
  std::string path;
  std::uint8_t digits = 5;
  bool selected = true;
  AssetClass asset = AssetClass::Forex;
  double base_price = 1.0;     // centre of the long-run price path
  double volatility = 1.0;     // scales every price move (1 = a major forex pair)
  int spread_points = 10;      // typical spread in points
  int ticks_per_minute = 360;  // mean tick rate while the market is open
  double contract_size = 100000.0;
  double vol_max = 100.0;
  std::string profit_currency = "USD";
  bool quote_is_usd = true;  // tick value is contract size times point, in USD
  std::int64_t history_start = 0;  // first second with data (server clock)
};

// One bar, the fields of the terminal's rate record.
struct Bar {
  std::int64_t time = 0;  // seconds, server clock
  double open = 0, high = 0, low = 0, close = 0;
  std::int64_t tick_volume = 0;
  std::int32_t spread = 0;
  std::int64_t real_volume = 0;
};

struct Tick {
  std::int64_t time_ms = 0;  // milliseconds, server clock
  double bid = 0;
  double ask = 0;
};

struct TickPage {
  std::vector<Tick> ticks;
  bool more = false;  // further ticks exist in the asked range
};

struct Spec {
  std::uint8_t digits = 0;
  double point = 0, contract_size = 0, tick_size = 0, tick_value = 0;
  double vol_min = 0, vol_max = 0, vol_step = 0, margin_per_lot = 0;
  double swap_long = 0, swap_short = 0;
  std::uint32_t swap_mode = 0, swap3day = 0, stops_level = 0, spread = 0, leverage = 0;
  double bid = 0, ask = 0;
  std::string profit_currency, account_currency;
};

// One calendar event as the terminal reports it: a value with nothing published
// is not finite (NaN, infinity) or the terminal's "empty" marker, as real
// terminals send them.
struct CalendarItem {
  std::int64_t time = 0;  // seconds, server clock
  std::string currency, country;
  std::uint8_t importance = 0;
  std::string name;
  double actual = 0, forecast = 0, previous = 0;
  std::uint8_t unit = 0, multiplier = 0, digits = 0;
};

struct IndicatorSeries {
  std::vector<std::int64_t> times;          // bar times, oldest first
  std::vector<std::vector<double>> buffers;  // one block per buffer, aligned with times
};

// The terminal's "no value here" marker in indicator buffers.
inline constexpr double kEmptyValue = 1.7976931348623157e308;

inline constexpr const char* kMovingAverage = "Simulated\\Moving average";
inline constexpr const char* kMomentum = "Simulated\\Momentum";
inline constexpr int kIndicatorPeriod = 14;

// Timeframe codes of the terminal: minutes as themselves, hours as 0x4000 + hours,
// day 0x4018, week 0x8001, month 0xC001.
struct Timeframe {
  enum class Unit { Minute, Hour, Day, Week, Month } unit = Unit::Minute;
  int n = 1;
  std::uint32_t code = 1;
};
std::optional<Timeframe> timeframe_from_code(std::uint32_t code);
// All 21 codes, shortest first.
const std::vector<std::uint32_t>& timeframe_codes();
// Start of the bar of tf that contains t (seconds), and the start of the next one.
std::int64_t bar_start(const Timeframe& tf, std::int64_t t);
std::int64_t next_bar_start(const Timeframe& tf, std::int64_t start);

class Market {
 public:
  explicit Market(std::uint64_t seed = 0);

  const std::vector<SymbolDef>& symbols() const { return symbols_; }
  const SymbolDef* find(std::string_view name) const;

  // Whether the market of sym trades in the hour starting at hour_start (seconds).
  bool is_open(const SymbolDef& sym, std::int64_t hour_start) const;

  // Up to count bars whose start is at or before min(to, now) (to <= 0 means now),
  // oldest first; the newest may be a bar still forming at now_ms.
  Result<std::vector<Bar>> bars(std::string_view symbol, std::uint32_t tf_code, std::int64_t to,
                                std::uint32_t count, std::int64_t now_ms) const;
  // Ticks with from_ms <= time <= min(to_ms, now_ms), oldest first, at most max_ticks.
  Result<TickPage> ticks(std::string_view symbol, std::int64_t from_ms, std::int64_t to_ms,
                         std::uint32_t max_ticks, std::int64_t now_ms) const;
  // The last tick at or before now_ms, if the symbol ever traded by then.
  std::optional<Tick> last_tick(const SymbolDef& sym, std::int64_t now_ms) const;
  Result<Spec> spec(std::string_view symbol, std::int64_t now_ms) const;
  // Events with from <= time <= to (seconds); values published only for past events.
  std::vector<CalendarItem> calendar(std::int64_t from, std::int64_t to, std::int64_t now_ms) const;
  Result<IndicatorSeries> indicator(std::string_view symbol, std::uint32_t tf_code,
                                    std::string_view name, std::int64_t to, std::uint32_t count,
                                    std::int64_t now_ms) const;

  // The minute bar and its ticks, exposed for tests: the bar is the exact summary of the ticks.
  Bar minute_bar(const SymbolDef& sym, std::int64_t minute_start) const;
  std::vector<Tick> minute_ticks(const SymbolDef& sym, std::int64_t minute_start) const;
  Bar hour_bar(const SymbolDef& sym, std::int64_t hour_start) const;

  // Most events in one calendar reply.
  static constexpr std::size_t kMaxCalendarEvents = 40000;

 private:
  struct HourShape;
  HourShape hour_shape(const SymbolDef& sym, std::int64_t hour) const;
  double path_price(const SymbolDef& sym, std::int64_t hour) const;
  Bar minute_bar(const SymbolDef& sym, const HourShape& h, int minute) const;
  std::vector<Tick> minute_ticks(const SymbolDef& sym, const HourShape& h, int minute) const;
  struct Agg;
  void aggregate(const SymbolDef& sym, std::int64_t from, std::int64_t to, std::int64_t now_ms,
                 Agg& agg) const;
  std::uint64_t symbol_seed(const SymbolDef& sym) const;

  std::uint64_t seed_;
  std::vector<SymbolDef> symbols_;
};

}  // namespace zv::simfeed
