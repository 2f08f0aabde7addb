/*
 * Derives synthetic prices, ticks, specifications, calendar events and indicator values by hashing
 * the seed, the symbol and the time, so equal inputs give equal answers. path_price sets the price
 * at hour boundaries, hour_shape adds the hour's extremes and tick rate, and minute bars and then
 * ticks are cut from that shape. Larger bars go the other way: bars() has aggregate fold whole
 * hours, whole minutes or single ticks into each one. Time is in server-clock seconds unless a
 * name ends in ms, and "now" cuts off whatever has not happened yet. A Market changes no state
 * after construction, so its queries can come in any order.
 */
#include "market.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zv::simfeed {
namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kWeek = 7 * kDay;
constexpr std::int64_t kFirstSunday = 3 * kDay;  // 1970-01-04, weeks start on Sunday
// Both starts must fall on a whole day: is_open compares them with hour starts, and calendar
// divides this one by kDay to get its first day.
constexpr std::int64_t kHistoryFrom = 1262304000;  // 2010-01-01
constexpr std::int64_t kCryptoFrom = 1483228800;   // 2017-01-01

// Rounds towards minus infinity where C++ division truncates towards zero, so times before 1970
// land in the right bar: floor_div(-1, 60) is -1, not 0. The divisor must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The SplitMix64 step: an increment, then xor-shifts and multiplications that spread each input
// bit over the whole word. Unsigned overflow wraps by definition, so results are the same on every
// platform. Changing a constant changes all generated data.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Nests the mixing so that swapping a and b gives another result. Callers use a as a salt that
// names the purpose and b as an index; a left-out b equals 0, so a salt used without an index must
// not be reused with index 0 under the same seed.
std::uint64_t hash(std::uint64_t seed, std::uint64_t a, std::uint64_t b = 0) {
  return mix(seed ^ mix(a ^ mix(b + 0x632be59bd9b4e019ULL)));
}

// Keeps the top 53 bits, which a double holds exactly, and scales them to [0, 1); 1.0 itself is
// never returned.
double unit(std::uint64_t h) { return static_cast<double>(h >> 11) * 0x1.0p-53; }

// Days since 1970-01-01 to a civil date and back (proleptic Gregorian).
struct Civil {
  std::int64_t y;
  int m, d;
};
// Counts from 1 March of year 0, so the leap day ends its year and months follow one linear
// formula. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of the era, day 306 of
// that year, mp 10, hence 1 January; January and February add one to the year, giving 1970.
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}
// The inverse of civil_from_days, with m in 1..12. For 1970-03-01 the day of the March-based year
// is 0, and the result is 584388 + 135139 - 719468 = 59, the days of January and February.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Day 0 was a Thursday, hence the 4; the rest is a modulo 7 that stays non-negative before 1970.
// Day 3 gives 7 - 7 = 0, a Sunday.
int weekday(std::int64_t t) {  // 0 Sunday .. 6 Saturday
  return static_cast<int>(floor_div(t, kDay) + 4 - floor_div(floor_div(t, kDay) + 4, 7) * 7);
}

// Halves round away from zero. More than 8 digits are treated as 8; a negative count would index
// outside the table, so callers must not pass one.
double round_to(double x, int digits) {
  static constexpr std::array<double, 9> scale = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  const double s = scale[std::min(digits, 8)];
  return std::round(x * s) / s;
}

SymbolDef make(std::string name, std::string desc, std::string path, int digits, bool selected,
               AssetClass asset, double base, double vol, int spread, int tpm, double contract,
               double vol_max, std::string profit, bool quote_usd) {
  SymbolDef s;
  s.name = std::move(name);
  s.desc = std::move(desc);
  s.path = std::move(path);
  s.digits = static_cast<std::uint8_t>(digits);
  s.selected = selected;
  s.asset = asset;
  s.base_price = base;
  s.volatility = vol;
  s.spread_points = spread;
  s.ticks_per_minute = tpm;
  s.contract_size = contract;
  s.vol_max = vol_max;
  s.profit_currency = std::move(profit);
  s.quote_is_usd = quote_usd;
  // The start depends on the asset class alone; is_open reports every earlier hour as closed,
  // which keeps bars and ticks from appearing before it.
  s.history_start = asset == AssetClass::Crypto ? kCryptoFrom : kHistoryFrom;
  return s;
}

// Octaves of the long-run price path: period in hours and amplitude of the log price.
struct Octave {
  std::int64_t period;
  double amplitude;
};
// The amplitudes add up to 0.1798, which bounds the log price: at volatility 1 a symbol stays
// between about 0.84 and 1.20 times its base price, and a higher volatility widens that band
// exponentially.
constexpr std::array<Octave, 7> kOctaves = {{{1, 0.0006},
                                             {4, 0.0012},
                                             {24, 0.003},
                                             {120, 0.007},
                                             {720, 0.018},
                                             {4320, 0.05},
                                             {17520, 0.10}}};

struct EventTemplate {
  const char* name;
  const char* currency;
  const char* country;
  std::uint8_t importance;
  int minute_of_day;  // server clock
  int every;          // happens on about one weekday in this many
  // Figures are drawn evenly from typical - swing to typical + swing: 180 and 120 give values from
  // 60 to 300.
  double typical, swing;
  std::uint8_t unit, multiplier, digits;
};
// calendar() walks this table once per day and does not sort, so this order is what makes its
// output ascend in time. The index also enters the hash that picks the days, so inserting or
// moving a row changes when the rows after it occur.
constexpr std::array<EventTemplate, 12> kEvents = {{  // in the order of their time of day
    {"Bank Holiday", "EUR", "European Union", 0, 0, 45, 0.0, 0.0, 0, 0, 0},
    {"Retail Sales m/m", "AUD", "Australia", 2, 2 * 60 + 30, 6, 0.3, 0.6, 1, 0, 1},
    {"Trade Balance", "JPY", "Japan", 1, 3 * 60 + 50, 8, -450.0, 400.0, 2, 3, 1},
    {"BoJ Interest Rate Decision", "JPY", "Japan", 3, 5 * 60, 30, 0.1, 0.2, 1, 0, 2},
    {"GDP q/q", "GBP", "United Kingdom", 2, 9 * 60, 10, 0.2, 0.4, 1, 0, 1},
    {"SNB Interest Rate Decision", "CHF", "Switzerland", 3, 10 * 60 + 30, 40, 1.5, 0.5, 1, 0, 2},
    {"ifo Geschäftsklima", "EUR", "Germany", 2, 11 * 60, 7, 88.0, 4.0, 0, 0, 1},
    {"ECB Interest Rate Decision", "EUR", "European Union", 3, 15 * 60 + 15, 25, 4.0, 0.5, 1, 0, 2},
    {"Non-Farm Payrolls", "USD", "United States", 3, 15 * 60 + 30, 20, 180.0, 120.0, 4, 1, 0},
    {"Unemployment Rate", "USD", "United States", 2, 15 * 60 + 30, 9, 3.9, 0.4, 1, 0, 1},
    {"CPI m/m", "USD", "United States", 3, 15 * 60 + 30, 12, 0.2, 0.3, 1, 0, 1},
    {"Crude Oil Inventories", "USD", "United States", 1, 17 * 60 + 30, 5, -1.2, 4.0, 10, 2, 3},
}};

}  // namespace

std::optional<Timeframe> timeframe_from_code(std::uint32_t code) {
  using U = Timeframe::Unit;
  switch (code) {
    // Each minute count divides 60 and each hour count below divides 24, so bars nest in hours and
    // days. bars() relies on this when it skips closed hours; a code that breaks it cannot simply
    // be added here.
    case 1: case 2: case 3: case 4: case 5: case 6: case 10: case 12: case 15: case 20: case 30:
      return Timeframe{U::Minute, static_cast<int>(code), code};
    case 16385: case 16386: case 16387: case 16388: case 16390: case 16392: case 16396:
      return Timeframe{U::Hour, static_cast<int>(code - 16384), code};
    case 16408:
      return Timeframe{U::Day, 1, code};
    case 32769:
      return Timeframe{U::Week, 1, code};
    case 49153:
      return Timeframe{U::Month, 1, code};
    default:
      return std::nullopt;
  }
}

// Kept by hand in step with the switch in timeframe_from_code. The vector is built on the first
// call and lives until the program ends, so the reference stays valid.
const std::vector<std::uint32_t>& timeframe_codes() {
  static const std::vector<std::uint32_t> codes = {1,     2,     3,     4,     5,     6,    10,
                                                   12,    15,    20,    30,    16385, 16386, 16387,
                                                   16388, 16390, 16392, 16396, 16408, 32769, 49153};
  return codes;
}

std::int64_t bar_start(const Timeframe& tf, std::int64_t t) {
  using U = Timeframe::Unit;
  switch (tf.unit) {
    case U::Minute: return floor_div(t, tf.n * kMinute) * tf.n * kMinute;
    case U::Hour: return floor_div(t, tf.n * kHour) * tf.n * kHour;
    case U::Day: return floor_div(t, kDay) * kDay;
    // Counts weeks from a known Sunday, since day 0 is not one. For t = 0 the offset of -3 days
    // floors to week -1, giving day 3 - 7 = -4, Sunday 28 December 1969.
    case U::Week: return kFirstSunday + floor_div(t - kFirstSunday, kWeek) * kWeek;
    case U::Month: {
      const Civil c = civil_from_days(floor_div(t, kDay));
      return days_from_civil(c.y, c.m, 1) * kDay;
    }
  }
  return t;
}

// Start must already be a bar start: for fixed lengths the step is simply added, without aligning
// first.
std::int64_t next_bar_start(const Timeframe& tf, std::int64_t start) {
  using U = Timeframe::Unit;
  switch (tf.unit) {
    case U::Minute: return start + tf.n * kMinute;
    case U::Hour: return start + tf.n * kHour;
    case U::Day: return start + kDay;
    case U::Week: return start + kWeek;
    case U::Month: {
      const Civil c = civil_from_days(floor_div(start, kDay));
      // Months differ in length, so the next start comes from the calendar date; December rolls
      // over to January of the next year.
      return c.m == 12 ? days_from_civil(c.y + 1, 1, 1) * kDay : days_from_civil(c.y, c.m + 1, 1) * kDay;
    }
  }
  return start + 1;
}

// What an open hour looks like: prices at its two ends, the band its minutes move
// in, and where the hour's extremes fall. Every bar and tick of the hour is derived
// from this, which keeps the hour, its minutes and its ticks consistent.
struct Market::HourShape {
  std::int64_t hour = 0;  // hours since 1970
  std::uint64_t seed = 0;
  // One hour's p1 is the next hour's p0, as both come from path_price for the same hour number, so
  // prices join up without jumps between adjacent hours.
  double p0 = 0, p1 = 0;  // path price at the hour's start and end
  double noise = 0;       // amplitude of the minute-boundary wiggle
  double wick = 0;        // largest ordinary minute wick
  double high = 0, low = 0;
  int k_high = 0, k_low = 1;  // minutes that reach the hour's high and low
  // Must be at least 8: minute_bar takes a modulus by rate - 3, and the quietest minute then still
  // has the 4 ticks that minute_ticks needs.
  int rate = 8;               // mean ticks per minute in this hour
};

Market::Market(std::uint64_t seed) : seed_(seed) {
  using A = AssetClass;
  symbols_ = {
      make("EURUSD", "Euro vs US Dollar", "Forex\\Majors\\EURUSD", 5, true, A::Forex, 1.10, 1.0, 8, 420,
           100000, 100, "USD", true),
      make("GBPUSD", "Great Britain Pound vs US Dollar", "Forex\\Majors\\GBPUSD", 5, true, A::Forex, 1.27,
           1.2, 12, 360, 100000, 100, "USD", true),
      make("USDJPY", "US Dollar vs Japanese Yen", "Forex\\Majors\\USDJPY", 3, true, A::Forex, 140.0, 1.1,
           10, 380, 100000, 100, "JPY", false),
      make("AUDUSD", "Australian Dollar vs US Dollar", "Forex\\Majors\\AUDUSD", 5, true, A::Forex, 0.68,
           1.1, 10, 240, 100000, 100, "USD", true),
      make("EURGBP", "Euro vs Great Britain Pound", "Forex\\Crosses\\EURGBP", 5, false, A::Forex, 0.86,
           0.7, 14, 180, 100000, 100, "GBP", true),
      make("USDCHF.m", "US Dollar vs Swiss Franc (mini account)", "Forex\\Mini\\USDCHF.m", 5, true,
           A::Forex, 0.90, 1.0, 16, 200, 10000, 50, "CHF", false),
      make("XAUUSD", "Gold vs US Dollar", "Metals\\Spot\\XAUUSD", 2, true, A::Metal, 1900.0, 1.5, 25, 300,
           100, 50, "USD", true),
      make("XAGUSD", "Silver vs US Dollar", "Metals\\Spot\\XAGUSD", 3, false, A::Metal, 23.0, 2.0, 30,
           150, 5000, 50, "USD", true),
      make("US500", "US 500 Cash Index", "Indices\\US\\US500", 2, true, A::Index, 4500.0, 1.4, 50, 240,
           1, 500, "USD", true),
      make("DE40", "Deutscher Aktienindex – Börse Frankfurt", "Indices\\Europe\\DE40", 1, true, A::Index,
           16000.0, 1.4, 12, 200, 1, 500, "EUR", true),
      make("BTCUSD", "Bitcoin vs US Dollar", "Crypto\\BTCUSD", 2, true, A::Crypto, 30000.0, 4.0, 2500,
           300, 1, 10, "USD", true),
      make("ETHUSD", "Ethereum vs US Dollar", "Crypto\\ETHUSD", 2, false, A::Crypto, 2000.0, 4.5, 150,
           240, 1, 100, "USD", true),
  };
}

// The match is exact and case-sensitive. The pointer leads into symbols_, so it is valid only as
// long as this Market is.
const SymbolDef* Market::find(std::string_view name) const {
  for (const auto& s : symbols_)
    if (s.name == name) return &s;
  return nullptr;
}

// An FNV-1a hash of the name, mixed with the market's seed. Only the name counts, so adding or
// reordering symbols leaves the others' prices alone, while renaming one gives it a new history.
// The unsigned char keeps the bytes the same where plain char is signed.
std::uint64_t Market::symbol_seed(const SymbolDef& sym) const {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : sym.name) h = (h ^ c) * 0x100000001b3ULL;
  return mix(h ^ mix(seed_));
}

// Markets open and close on whole hours of the server clock: metals pause from 23:00 to 24:00 on
// weekdays, indices trade from 01:00 to 23:00. Generators below hour level do not ask this, so
// bars, ticks and last_tick have to.
bool Market::is_open(const SymbolDef& sym, std::int64_t hour_start) const {
  if (hour_start < sym.history_start) return false;
  const int wd = weekday(hour_start);
  const int hod = static_cast<int>(floor_div(hour_start, kHour) - floor_div(hour_start, kDay) * 24);
  switch (sym.asset) {
    case AssetClass::Forex: return wd >= 1 && wd <= 5;
    case AssetClass::Metal: return wd >= 1 && wd <= 5 && hod != 23;
    case AssetClass::Index: return wd >= 1 && wd <= 5 && hod >= 1 && hod <= 22;
    case AssetClass::Crypto: return true;
  }
  return false;
}

// Sums smooth noise at several time scales in the log price, so moves are proportional and the
// price stays positive. Any hour can be computed directly, without walking there from an earlier
// one.
double Market::path_price(const SymbolDef& sym, std::int64_t hour) const {
  const std::uint64_t s = symbol_seed(sym);
  double lp = 0;
  for (std::size_t k = 0; k < kOctaves.size(); ++k) {
    const auto& o = kOctaves[k];
    const std::int64_t i = floor_div(hour, o.period);
    const double f = static_cast<double>(hour - i * o.period) / static_cast<double>(o.period);
    // The two ends of the octave's period get random heights in [-1, 1). The end of one period
    // hashes the same index as the start of the next, which keeps the curve continuous. Salts from
    // 1000 up stay clear of 7, 60 and 61, used elsewhere with the same symbol seed.
    const double g0 = 2 * unit(hash(s, 1000 + k, static_cast<std::uint64_t>(i))) - 1;
    const double g1 = 2 * unit(hash(s, 1000 + k, static_cast<std::uint64_t>(i + 1))) - 1;
    // Smoothstep: the curve is flat at both ends, so periods join without a kink. Hour 30 in the
    // 24-hour octave has i = 1 and f = 0.25, so w = 0.0625 * 2.5 = 0.156.
    const double w = f * f * (3 - 2 * f);
    lp += o.amplitude * (g0 + (g1 - g0) * w);
  }
  return sym.base_price * std::exp(sym.volatility * lp);
}

Market::HourShape Market::hour_shape(const SymbolDef& sym, std::int64_t hour) const {
  HourShape h;
  h.hour = hour;
  h.seed = hash(symbol_seed(sym), 7, static_cast<std::uint64_t>(hour));
  h.p0 = path_price(sym, hour);
  h.p1 = path_price(sym, hour + 1);
  const double scale = std::max(h.p0, h.p1) * sym.volatility;
  h.noise = scale * 0.00025;
  h.wick = scale * 0.00015;
  // No minute can exceed this: a boundary lies at most noise above the higher end and an ordinary
  // wick adds at most wick. Lowering either term here without minute_bar would let a minute pass
  // the high that hour_bar reports. The low mirrors it.
  h.high = std::max(h.p0, h.p1) + h.noise + h.wick + scale * 0.0004 * unit(hash(h.seed, 1));
  h.low = std::min(h.p0, h.p1) - h.noise - h.wick - scale * 0.0004 * unit(hash(h.seed, 2));
  h.k_high = static_cast<int>(hash(h.seed, 3) % 60);
  // Draws from 59 values and steps over k_high, so the two minutes differ and the other 59 are
  // equally likely. With k_high 10, a draw of 9 stays 9, 10 becomes 11 and 58 becomes 59.
  h.k_low = static_cast<int>(hash(h.seed, 4) % 59);
  if (h.k_low >= h.k_high) ++h.k_low;
  // Busier in the middle of the trading day, quieter overnight.
  const int hod = static_cast<int>(hour - floor_div(hour, 24) * 24);
  const double session = sym.asset == AssetClass::Crypto ? 1.0 : hod < 7 ? 0.55 : hod < 19 ? 1.2 : 0.8;
  // With 420 ticks per minute and session 1.2 the random factor of 0.7 to 1.3 gives a rate from
  // 352 to 655.
  h.rate = std::max(8, static_cast<int>(sym.ticks_per_minute * session * (0.7 + 0.6 * unit(hash(h.seed, 5)))));
  return h;
}

// Builds the minute between two boundary prices, with m in 0..59. The close of minute m and the
// open of m + 1 are the same boundary, so minutes connect.
Bar Market::minute_bar(const SymbolDef& sym, const HourShape& h, int m) const {
  auto boundary = [&](int b) {
    // The hour's ends carry no noise, so the first open and last close equal those of hour_bar.
    if (b == 0) return h.p0;
    if (b == 60) return h.p1;
    return h.p0 + (h.p1 - h.p0) * b / 60.0 + h.noise * (2 * unit(hash(h.seed, 10, static_cast<std::uint64_t>(b))) - 1);
  };
  const double o = boundary(m), c = boundary(m + 1);
  double hi = std::max(o, c) + h.wick * unit(hash(h.seed, 20, static_cast<std::uint64_t>(m)));
  double lo = std::min(o, c) - h.wick * unit(hash(h.seed, 30, static_cast<std::uint64_t>(m)));
  // These two minutes replace their ordinary wick with the hour's extreme, so the highest minute
  // high and lowest minute low are exactly what hour_bar gives without building minutes.
  if (m == h.k_high) hi = h.high;
  if (m == h.k_low) lo = h.low;
  // Pairs of minutes share out twice the hour's rate, so an hour holds exactly 60 * rate ticks.
  const int d = static_cast<int>(hash(h.seed, 40, static_cast<std::uint64_t>(m / 2)) % static_cast<std::uint64_t>(h.rate - 3));
  Bar b;
  b.time = h.hour * kHour + m * kMinute;
  b.open = round_to(o, sym.digits);
  b.close = round_to(c, sym.digits);
  b.high = round_to(hi, sym.digits);
  b.low = round_to(lo, sym.digits);
  // Both minutes of a pair hash the same m / 2 and so share d: rate 100 and d 30 give 130 and 70.
  // As d is at most rate - 4, the odd minute keeps at least 4 ticks.
  b.tick_volume = m % 2 == 0 ? h.rate + d : h.rate - d;
  b.spread = sym.spread_points;
  return b;
}

std::vector<Tick> Market::minute_ticks(const SymbolDef& sym, const HourShape& h, int m) const {
  const Bar bar = minute_bar(sym, h, m);
  const int n = static_cast<int>(bar.tick_volume);  // at least 4
  const std::uint64_t ms = hash(h.seed, 50, static_cast<std::uint64_t>(m));
  // Tick 0 is reserved for the open and tick n - 1 for the close, so the high falls in 1..n-2. The
  // low takes one of the remaining inner places by the same step-over as k_low; with n = 4 the two
  // simply share ticks 1 and 2.
  const int i_high = 1 + static_cast<int>(hash(ms, 1) % static_cast<std::uint64_t>(n - 2));
  int i_low = 1 + static_cast<int>(hash(ms, 2) % static_cast<std::uint64_t>(n - 3));
  if (i_low >= i_high) ++i_low;
  const double point = std::pow(10.0, -sym.digits);
  const std::int64_t t0 = bar.time * 1000;
  std::vector<Tick> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Each tick owns a slot of the minute and falls somewhere inside it, so times rise strictly.
    const std::int64_t a = static_cast<std::int64_t>(i) * 60000 / n;
    // Multiplying before dividing spreads the remainder, and the last slot ends exactly at 60000.
    // For n = 7 the first slots are 0 to 8571 and 8571 to 17142. A slot must not be empty, as its
    // length is the modulus below, so n may not pass 60000.
    const std::int64_t b = static_cast<std::int64_t>(i + 1) * 60000 / n;
    const std::uint64_t th = hash(ms, 100, static_cast<std::uint64_t>(i));
    Tick t;
    t.time_ms = t0 + a + static_cast<std::int64_t>(th % static_cast<std::uint64_t>(b - a));
    if (i == 0) {
      t.bid = bar.open;
    } else if (i == n - 1) {
      t.bid = bar.close;
    } else if (i == i_high) {
      t.bid = bar.high;
    } else if (i == i_low) {
      t.bid = bar.low;
    } else {
      const double line = bar.open + (bar.close - bar.open) * i / (n - 1);
      const double wiggle = (bar.high - bar.low) * 0.35 * (2 * unit(hash(th, 1)) - 1);
      // The clamp keeps filler ticks inside the bar, so its high and low remain the true extremes
      // of the ticks.
      t.bid = round_to(std::clamp(line + wiggle, bar.low, bar.high), sym.digits);
    }
    // Ranges from the typical spread to one and a half times it: 8 points give 8 to 12.
    const int spread = sym.spread_points + static_cast<int>(hash(th, 2) % static_cast<std::uint64_t>(sym.spread_points / 2 + 1));
    t.ask = round_to(t.bid + spread * point, sym.digits);
    out.push_back(t);
  }
  return out;
}

// Any second within the minute selects it. The caller checks is_open, since a closed hour would
// produce prices just the same.
Bar Market::minute_bar(const SymbolDef& sym, std::int64_t minute_start) const {
  const std::int64_t hour = floor_div(minute_start, kHour);
  return minute_bar(sym, hour_shape(sym, hour), static_cast<int>(floor_div(minute_start - hour * kHour, kMinute)));
}

std::vector<Tick> Market::minute_ticks(const SymbolDef& sym, std::int64_t minute_start) const {
  const std::int64_t hour = floor_div(minute_start, kHour);
  return minute_ticks(sym, hour_shape(sym, hour), static_cast<int>(floor_div(minute_start - hour * kHour, kMinute)));
}

// Equals the fold of the hour's 60 minute bars, at the cost of one shape; aggregate depends on
// that equality.
Bar Market::hour_bar(const SymbolDef& sym, std::int64_t hour_start) const {
  const HourShape h = hour_shape(sym, floor_div(hour_start, kHour));
  Bar b;
  b.time = h.hour * kHour;
  b.open = round_to(h.p0, sym.digits);
  b.close = round_to(h.p1, sym.digits);
  b.high = round_to(h.high, sym.digits);
  b.low = round_to(h.low, sym.digits);
  b.tick_volume = 60LL * h.rate;
  b.spread = sym.spread_points;
  return b;
}

// Pieces must be added oldest first, because the open is taken from the first and the close from
// the last. The owner sets bar.time beforehand.
struct Market::Agg {
  bool any = false;
  Bar bar;
  void add(const Bar& b) {
    if (!any) {
      // The first piece supplies everything but the time, which stays the start of the large bar
      // even if trading began later in it.
      const std::int64_t t = bar.time;
      bar = b;
      bar.time = t;
      any = true;
      return;
    }
    bar.high = std::max(bar.high, b.high);
    bar.low = std::min(bar.low, b.low);
    bar.close = b.close;
    bar.tick_volume += b.tick_volume;
  }
  void add(const Tick& t, int spread) {
    Bar b;
    b.open = b.high = b.low = b.close = t.bid;
    b.tick_volume = 1;
    b.spread = spread;
    add(b);
  }
};

// Folds every tick in [from, to) seconds that has happened by now_ms into agg,
// using whole hours and whole minutes where they are complete.
void Market::aggregate(const SymbolDef& sym, std::int64_t from, std::int64_t to, std::int64_t now_ms,
                       Agg& agg) const {
  // From and to must lie on minute boundaries, because the inner loop steps whole minutes from
  // there.
  for (std::int64_t hs = floor_div(from, kHour) * kHour; hs < to; hs += kHour) {
    if (hs * 1000 > now_ms) return;
    if (!is_open(sym, hs)) continue;
    const std::int64_t lo = std::max(from, hs), hi = std::min(to, hs + kHour);
    // An hour is complete once its last millisecond has come: the one starting at 0 counts as
    // whole from now_ms 3599999.
    if (lo == hs && hi == hs + kHour && (hs + kHour) * 1000 - 1 <= now_ms) {
      agg.add(hour_bar(sym, hs));
      continue;
    }
    const HourShape shape = hour_shape(sym, hs / kHour);
    for (std::int64_t ms = lo; ms < hi; ms += kMinute) {
      const int m = static_cast<int>((ms - hs) / kMinute);
      if ((ms + kMinute) * 1000 - 1 <= now_ms) {
        agg.add(minute_bar(sym, shape, m));
      } else {
        for (const Tick& t : minute_ticks(sym, shape, m))
          if (t.time_ms <= now_ms) agg.add(t, sym.spread_points);
        // This minute is still running, so nothing after it has happened yet.
        return;
      }
    }
  }
}

Result<std::vector<Bar>> Market::bars(std::string_view symbol, std::uint32_t tf_code, std::int64_t to,
                                      std::uint32_t count, std::int64_t now_ms) const {
  const SymbolDef* sym = find(symbol);
  if (!sym) return fail("Unknown symbol " + std::string(symbol));
  const auto tf = timeframe_from_code(tf_code);
  if (!tf) return fail("Unknown timeframe " + std::to_string(tf_code));
  const std::int64_t now_s = floor_div(now_ms, 1000);
  // This picks the newest bar but does not cut it: a bar that contains a past "to" is still folded
  // up to its own end or now_ms.
  const std::int64_t end = to <= 0 ? now_s : std::min(to, now_s);
  std::vector<Bar> out;
  // A full reply is tens of thousands of bars: growing into it by doubling
  // costs more than making them (copies, and fresh pages on every step).
  out.reserve(std::min<std::uint32_t>(count, 1u << 17));
  std::int64_t s = bar_start(*tf, end);
  // A bar that straddles the start of history is kept. The week of Sunday 27 December 2009 ends
  // after 1 January 2010, so it appears with the days that have data.
  while (out.size() < count && next_bar_start(*tf, s) > sym->history_start) {
    if (tf->unit == Timeframe::Unit::Minute) {
      // Minute bars never straddle an hour: skip a closed hour in one step.
      const std::int64_t hs = floor_div(s, kHour) * kHour;
      if (!is_open(*sym, hs)) {
        // The last bar of the hour before: for 15 minutes and a closed 10:00 hour this is 09:45.
        // If that hour is closed too, the next pass steps back again.
        s = hs - tf->n * kMinute;
        continue;
      }
    }
    Agg agg;
    agg.bar.time = s;
    aggregate(*sym, s, next_bar_start(*tf, s), now_ms, agg);
    // Periods without a tick, such as a forex Saturday, give no bar and do not use up count.
    if (agg.any) out.push_back(agg.bar);
    // One second before this bar lies in the previous one, which works for months of unequal
    // length as well.
    s = bar_start(*tf, s - 1);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

Result<TickPage> Market::ticks(std::string_view symbol, std::int64_t from_ms, std::int64_t to_ms,
                               std::uint32_t max_ticks, std::int64_t now_ms) const {
  const SymbolDef* sym = find(symbol);
  if (!sym) return fail("Unknown symbol " + std::string(symbol));
  TickPage page;
  const std::int64_t last = std::min(to_ms, now_ms);
  const std::int64_t first = std::max(from_ms, sym->history_start * 1000);
  // An empty range or a limit of zero is a success with no ticks and more left false.
  if (first > last || max_ticks == 0) return page;
  page.ticks.reserve(std::min<std::uint32_t>(max_ticks, 1u << 20));
  for (std::int64_t hs = floor_div(first, kHour * 1000) * kHour; hs * 1000 <= last; hs += kHour) {
    if (!is_open(*sym, hs)) continue;
    const HourShape shape = hour_shape(*sym, hs / kHour);
    // Only the first hour can begin partway: 25 minutes 30 seconds in gives minute 25, and the
    // time check below drops that minute's earlier ticks.
    const int m0 = first > hs * 1000 ? static_cast<int>((first - hs * 1000) / 60000) : 0;
    for (int m = m0; m < 60 && (hs + m * kMinute) * 1000 <= last; ++m) {
      for (const Tick& t : minute_ticks(*sym, shape, m)) {
        if (t.time_ms < first) continue;
        if (t.time_ms > last) return page;
        // Checked only with another matching tick in hand, so a page filled exactly by the range's
        // last tick leaves more false.
        if (page.ticks.size() == max_ticks) {
          page.more = true;
          return page;
        }
        page.ticks.push_back(t);
      }
    }
  }
  return page;
}

// Searches backwards hour by hour, so on a closed weekend it finds Friday's last tick. Before the
// first tick of history the result is empty.
std::optional<Tick> Market::last_tick(const SymbolDef& sym, std::int64_t now_ms) const {
  const std::int64_t now_s = floor_div(now_ms, 1000);
  for (std::int64_t hs = floor_div(now_s, kHour) * kHour; hs + kHour > sym.history_start; hs -= kHour) {
    if (!is_open(sym, hs)) continue;
    const HourShape shape = hour_shape(sym, hs / kHour);
    // A finished hour is searched from its last minute, the running one from the current minute.
    // If that minute has no tick yet, the loop falls back to the one before.
    const int top = hs + kHour <= now_s ? 59 : static_cast<int>((now_s - hs) / kMinute);
    for (int m = top; m >= 0; --m) {
      const auto ticks = minute_ticks(sym, shape, m);
      for (auto it = ticks.rbegin(); it != ticks.rend(); ++it)
        if (it->time_ms <= now_ms) return *it;
    }
  }
  return std::nullopt;
}

Result<Spec> Market::spec(std::string_view symbol, std::int64_t now_ms) const {
  const SymbolDef* sym = find(symbol);
  if (!sym) return fail("Unknown symbol " + std::string(symbol));
  const std::uint64_t s = symbol_seed(*sym);
  Spec sp;
  sp.digits = sym->digits;
  sp.point = std::pow(10.0, -sym->digits);
  sp.contract_size = sym->contract_size;
  sp.tick_size = sp.point;
  sp.vol_min = 0.01;
  sp.vol_max = sym->vol_max;
  sp.vol_step = 0.01;
  sp.swap_mode = 1;
  sp.swap3day = 3;
  sp.stops_level = sym->asset == AssetClass::Forex ? 0 : 10;
  sp.spread = static_cast<std::uint32_t>(sym->spread_points);
  sp.leverage = sym->asset == AssetClass::Crypto ? 5 : sym->asset == AssetClass::Index ? 20 : 100;
  // Swaps hang on the symbol's seed alone, so they do not vary with time: long from -9 to -1,
  // short from -2.5 to 1.5.
  sp.swap_long = -round_to(1 + unit(hash(s, 60)) * 8, 2);
  sp.swap_short = round_to(unit(hash(s, 61)) * 4 - 2.5, 2);
  const auto tick = last_tick(*sym, now_ms);
  sp.bid = tick ? tick->bid : 0.0;
  sp.ask = tick ? tick->ask : 0.0;
  // Without a tick bid and ask are reported as 0, but the base price stands in here so that the
  // division below has a usable divisor.
  const double price = tick ? tick->bid : sym->base_price;
  // A symbol quoted in USD needs no conversion: 100000 * 0.00001 = 1 for EURUSD. Otherwise the
  // value is divided by the price: USDJPY at 140 gives 100 / 140, about 0.71.
  sp.tick_value = sym->quote_is_usd ? sym->contract_size * sp.tick_size
                                    : sym->contract_size * sp.tick_size / price;
  // EURUSD at 1.10 with leverage 100 needs 100000 * 1.10 / 100 = 1100; with USD as the base
  // currency the price drops out and USDJPY needs 1000.
  sp.margin_per_lot = round_to(sym->quote_is_usd ? sym->contract_size * price / sp.leverage
                                                 : sym->contract_size / sp.leverage,
                               2);
  sp.profit_currency = sym->profit_currency;
  sp.account_currency = "USD";
  return sp;
}

std::vector<CalendarItem> Market::calendar(std::int64_t from, std::int64_t to, std::int64_t now_ms) const {
  std::vector<CalendarItem> out;
  const std::int64_t now_s = floor_div(now_ms, 1000);
  const std::int64_t day0 = std::max(floor_div(from, kDay), kHistoryFrom / kDay);
  // Events are planned up to 366 days past today, however far the request reaches.
  const std::int64_t day1 = std::min(floor_div(to, kDay), floor_div(now_s, kDay) + 366);
  const std::uint64_t s = mix(seed_ ^ 0x63616c656e646172ULL);
  for (std::int64_t d = day0; d <= day1; ++d) {
    const int wd = weekday(d * kDay);
    if (wd == 0 || wd == 6) continue;
    for (std::size_t i = 0; i < kEvents.size(); ++i) {
      const auto& e = kEvents[i];
      const std::uint64_t h = hash(s, static_cast<std::uint64_t>(d), i);
      // Day and row alone decide whether an event happens, so it stays put whatever range or "now"
      // is asked for.
      if (h % static_cast<std::uint64_t>(e.every) != 0) continue;
      const std::int64_t t = d * kDay + e.minute_of_day * kMinute;
      if (t < from || t > to) continue;
      // The cap keeps the earliest events and drops the later ones without a sign to the caller.
      if (out.size() == kMaxCalendarEvents) return out;
      CalendarItem c;
      c.time = t;
      c.currency = e.currency;
      c.country = e.country;
      c.importance = e.importance;
      c.name = e.name;
      c.unit = e.unit;
      c.multiplier = e.multiplier;
      c.digits = e.digits;
      const double nan = std::numeric_limits<double>::quiet_NaN();
      // Each salt gives its own draw from the same event hash, so forecast and previous stay the
      // same when the actual figure is published. Previous is a draw too, not the last event's
      // actual.
      auto value = [&](std::uint64_t salt) {
        return round_to(e.typical + e.swing * (2 * unit(hash(h, salt)) - 1), e.digits);
      };
      if (e.importance == 0) {
        c.actual = c.forecast = c.previous = nan;  // a holiday carries no figures
      } else {
        c.actual = t <= now_s ? value(1) : nan;
        c.forecast = value(2);
        c.previous = value(3);
        // Terminals mark missing figures in several ways; send each now and then.
        if (hash(h, 4) % 9 == 0) c.forecast = nan;
        if (hash(h, 5) % 17 == 0) c.previous = std::numeric_limits<double>::infinity();
        // Comes after the NaN case for the same field, so the marker wins when both apply.
        if (hash(h, 6) % 23 == 0) c.forecast = kEmptyValue;
      }
      out.push_back(std::move(c));
    }
  }
  return out;
}

Result<IndicatorSeries> Market::indicator(std::string_view symbol, std::uint32_t tf_code, std::string_view name,
                                          std::int64_t to, std::uint32_t count, std::int64_t now_ms) const {
  const bool ma = name == kMovingAverage;
  if (!ma && name != kMomentum) return fail("Unknown indicator " + std::string(name));
  // Earlier bars needed for the first value: the average of 14 closes includes its own bar and
  // needs 13 more, while momentum looks back a full 14.
  const std::uint32_t lead = ma ? kIndicatorPeriod - 1 : kIndicatorPeriod;
  auto got = bars(symbol, tf_code, to, count + lead, now_ms);
  if (!got) return got.error();
  const auto& b = *got;
  IndicatorSeries out;
  // Drops the lead bars again. For 100 averages 113 bars are fetched and 13 skipped; if history is
  // too short to supply the lead, fewer are skipped and the first values become kEmptyValue.
  const std::size_t skip = b.size() > count ? b.size() - count : 0;
  out.buffers.emplace_back();
  auto& values = out.buffers.front();
  double window = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Runs before the skip check so that lead bars enter the sum. At i = 13 it holds closes 0 to
    // 13; at i = 14 close 0 leaves.
    window += b[i].close;
    if (i >= kIndicatorPeriod) window -= b[i - kIndicatorPeriod].close;
    if (i < skip) continue;
    out.times.push_back(b[i].time);
    if (ma)
      values.push_back(i + 1 >= kIndicatorPeriod ? window / kIndicatorPeriod : kEmptyValue);
    else
      values.push_back(i >= kIndicatorPeriod ? b[i].close / b[i - kIndicatorPeriod].close * 100.0 : kEmptyValue);
  }
  return out;
}

}  // namespace zv::simfeed
