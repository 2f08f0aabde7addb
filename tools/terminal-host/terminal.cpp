// The fake terminal: the MQL5 functions of mql5.hpp answered from the
// simulated feed's synthetic market, its clock and the platform's pipes.
#include "terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/detached.hpp>

#include "feed.hpp"
#include "market.hpp"
#include "platform/pipe.hpp"

#include "mql5.hpp"

namespace {

using zv::simfeed::Market;

// An indicator handle; it has calculated once its time to calculate has passed.
struct Indicator {
  std::string symbol;
  std::uint32_t tf = 0;
  std::string name;
  // Taken from the steady clock, not from the feed's clock, so an indicator becomes ready after
  // real time even if the simulated clock stands elsewhere.
  std::chrono::steady_clock::time_point ready;
  bool calculated() const { return std::chrono::steady_clock::now() >= ready; }
};
// For this long after iCustom, BarsCalculated answers -1 and CopyBuffer fails, so a caller has to
// poll a new handle before it reads values.
constexpr auto kCalculation = std::chrono::milliseconds(20);

// Everything the MQL5 functions share. No lock guards it. The market and clock are null until
// open_terminal runs, and the functions below use them without a check, so open_terminal must come
// first.
struct State {
  mql::host::Terminal t;
  std::unique_ptr<Market> market;
  std::unique_ptr<zv::simfeed::FeedClock> clock;
  std::set<std::string> selected;  // symbols put into Market Watch
  // The map owns these descriptors: FileOpen adds one and FileClose closes and removes it.
  std::map<int, int> pipes;        // handle to socket
  // Handles count up and are not reused, so a closed handle stays unknown. Pipe and indicator
  // handles are numbered apart and may coincide; each is looked up only in its own map.
  int next_handle = 1;
  std::map<int, Indicator> indicators;
  int next_indicator = 10;
  // This map and the one for countries are filled by CalendarValueHistory alone. An id can be
  // looked up only after a history call has returned it.
  std::map<ulong, MqlCalendarEvent> events;
  std::map<ulong, MqlCalendarCountry> countries;
};

State& st() {
  static State s;
  return s;
}

// Holds the latest failure until ResetLastError or set_last_error changes it. A successful call
// does not clear it, so a caller that tells results apart by the error must reset it beforehand.
int g_error = 0;
// Atomic so that a stop can be requested from a different thread than the one polling IsStopped.
// It is only ever set, so a stop lasts for the rest of the process.
std::atomic<bool> g_stopped{false};

void fail(int code) { g_error = code; }

// Milliseconds in server time: TimeGMT has to take the GMT offset off again to reach GMT.
std::int64_t now_ms() { return st().clock->now_ms(); }

// Rounds towards minus infinity, where plain division rounds towards zero. For -1500 and 1000 the
// quotient is -1 with remainder -500; the signs differ, so one is taken off and the result is -2.
// The divisor must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A tick time at the terminal's resolution.
std::int64_t tick_time(std::int64_t ms) {
  // A step of zero or below counts as 1 ms, which leaves times unchanged and keeps the division
  // valid. With a step of 1000, 1234567 becomes 1234000.
  const std::int64_t step = st().t.tick_time_step_ms > 1 ? st().t.tick_time_step_ms : 1;
  return floor_div(ms, step) * step;
}

const zv::simfeed::SymbolDef* symbol_def(const string& name) { return st().market->find(name.utf8()); }

bool is_selected(const zv::simfeed::SymbolDef& d) { return d.selected || st().selected.count(d.name) > 0; }

// The symbol's specification as of now. On an unknown name it records the error itself, so callers
// only need to return their own empty value.
std::optional<zv::simfeed::Spec> spec_of(const string& name) {
  auto s = st().market->spec(name.utf8(), now_ms());
  if (!s) {
    fail(ERR_MARKET_UNKNOWN_SYMBOL);
    return std::nullopt;
  }
  return *s;
}

// FNV-1a over text: stable ids for the calendar's events and countries.
ulong text_id(const std::string& a, const std::string& b = {}) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // The separator byte keeps the two parts distinct: "ab" with "c" hashes differently from "a"
  // with "bc". It is hashed even when the second part is empty.
  for (unsigned char c : a + '\x1f' + b) h = (h ^ c) * 0x100000001b3ULL;
  return h >> 1;  // fits a long, as country ids are passed
}

// Calendar figures are whole millionths, so 1.25 becomes 1250000. LONG_MIN marks a missing figure.
// The bound of 9e12 keeps the scaled value at or below 9e18, inside the range of a 64-bit long,
// where llround is defined.
long calendar_figure(double v) {
  if (!std::isfinite(v) || v == zv::simfeed::kEmptyValue || std::fabs(v) >= 9e12) return LONG_MIN;
  return std::llround(v * 1e6);
}

// UTF-8 to UTF-16; every invalid sequence becomes one U+FFFD (maximal subpart).
std::u16string utf8_to_utf16(const unsigned char* p, std::size_t n) {
  std::u16string out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const unsigned c = p[i];
    if (c < 0x80) {
      out.push_back(static_cast<char16_t>(c));
      ++i;
      continue;
    }
    int len = 0;
    // The bounds lo and hi apply to the second byte only; later bytes may take the full range 0x80
    // to 0xBF.
    unsigned cp = 0, lo = 0x80, hi = 0xBF;
    // Bytes 0x80 to 0xC1 and above 0xF4 cannot start a sequence and leave len at 0. The narrowed
    // second byte rejects overlong forms after 0xE0 and 0xF0, surrogates after 0xED, and code
    // points above U+10FFFF after 0xF4.
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (len == 0) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    int k = 1;
    for (; k < len && i + k < n; ++k) {
      const unsigned cc = p[i + k];
      if (cc < (k == 1 ? lo : 0x80) || cc > (k == 1 ? hi : 0xBF)) break;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Only the k bytes that fitted are skipped, so the byte that broke the sequence is examined
    // again as a possible start. E2 82 41 stops at k = 2 and gives one U+FFFD followed by "A".
    if (k < len) {
      out.push_back(u'\uFFFD');
      i += k;
      continue;
    }
    if (cp >= 0x10000) {
      // Code points beyond 16 bits need a surrogate pair. U+1F600 leaves 0xF600; its upper bits
      // 0x3D give D83D and its lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned cp = s[i];
    // A high surrogate counts only with a low one right after it; the pair D83D DE00 gives U+1F600
    // again. The extra step of i then consumes the second unit, which would otherwise be taken for
    // an unpaired one.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Bars of the series: by position (the newest `skip` left out) or up to a time.
int copy_bars(const string& symbol, ENUM_TIMEFRAMES tf, std::int64_t to, int skip, int count,
              std::vector<zv::simfeed::Bar>& out) {
  if (!symbol_def(symbol)) {
    fail(ERR_MARKET_UNKNOWN_SYMBOL);
    return -1;
  }
  if (count <= 0 || skip < 0 || !zv::simfeed::timeframe_from_code(static_cast<std::uint32_t>(tf))) {
    fail(ERR_INVALID_PARAMETER);
    return -1;
  }
  // Asks for the skipped bars as well, because they are cut off afterwards. Callers working by
  // position pass 0 for the end time, and those working by time pass a skip of 0.
  auto bars = st().market->bars(symbol.utf8(), static_cast<std::uint32_t>(tf), to,
                                static_cast<std::uint32_t>(count + skip), now_ms());
  if (!bars) {
    fail(ERR_INVALID_PARAMETER);
    return -1;
  }
  out = std::move(*bars);
  // The newest bars are at the end, so shortening the vector drops them. With count 3 and skip 2,
  // five bars are requested and the oldest three stay; if only four exist, two stay. With no more
  // bars than skip, nothing is left and the call fails.
  out.resize(out.size() > static_cast<std::size_t>(skip) ? out.size() - static_cast<std::size_t>(skip) : 0);
  if (out.empty()) {
    fail(ERR_HISTORY_NOT_FOUND);
    return -1;
  }
  return static_cast<int>(out.size());
}

// The array takes exactly the size of the bars, so earlier contents and any extra length are lost.
// The Copy functions call this only after copy_bars has succeeded, which leaves the caller's array
// untouched on failure.
int put_rates(const std::vector<zv::simfeed::Bar>& bars, mql::Array<MqlRates>& rates) {
  auto& m = rates.memory();
  m.resize(bars.size());
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const auto& b = bars[i];
    m[i] = MqlRates{b.time, b.open, b.high, b.low, b.close, b.tick_volume, b.spread, b.real_volume};
  }
  return static_cast<int>(m.size());
}

int put_times(const std::vector<zv::simfeed::Bar>& bars, mql::Array<datetime>& times) {
  auto& m = times.memory();
  m.resize(bars.size());
  for (std::size_t i = 0; i < bars.size(); ++i) m[i] = bars[i].time;
  return static_cast<int>(m.size());
}

int copy_indicator(int handle, int buffer, std::int64_t to, int skip, int count, mql::Array<double>& values) {
  auto it = st().indicators.find(handle);
  if (it == st().indicators.end()) {
    fail(ERR_INDICATOR_WRONG_HANDLE);
    return -1;
  }
  const Indicator& ind = it->second;
  // Each indicator exposes buffer 0 only. A handle still calculating reports the same error as a
  // wrong buffer number, so callers should check BarsCalculated to tell them apart.
  if (!ind.calculated() || buffer != 0) {
    fail(ERR_INDICATOR_DATA_NOT_FOUND);
    return -1;
  }
  if (count <= 0 || skip < 0) {
    fail(ERR_INVALID_PARAMETER);
    return -1;
  }
  auto series = st().market->indicator(ind.symbol, ind.tf, ind.name, to, static_cast<std::uint32_t>(count + skip),
                                       now_ms());
  if (!series || series->buffers.empty()) {
    fail(ERR_INDICATOR_DATA_NOT_FOUND);
    return -1;
  }
  auto v = std::move(series->buffers.front());
  // Drops the newest skip values from the end, as copy_bars does with bars, so that values and
  // bars fetched with the same position line up.
  v.resize(v.size() > static_cast<std::size_t>(skip) ? v.size() - static_cast<std::size_t>(skip) : 0);
  if (v.empty()) {
    fail(ERR_HISTORY_NOT_FOUND);
    return -1;
  }
  values.memory() = std::move(v);
  return ArraySize(values);
}

int pipe_fd(int handle) {
  auto it = st().pipes.find(handle);
  return it == st().pipes.end() ? -1 : it->second;
}

}  // namespace

namespace mql {

// A null pointer gives an empty string. This form stops at the first zero byte, while the
// std::string form below keeps zeros inside the text.
String::String(const char* utf8) {
  if (utf8) s_ = utf8_to_utf16(reinterpret_cast<const unsigned char*>(utf8), std::char_traits<char>::length(utf8));
}
String::String(const std::string& utf8)
    : s_(utf8_to_utf16(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size())) {}
// Takes the units as they are, without checking them; an unpaired surrogate is replaced only when
// utf8() converts the text.
String String::from_utf16(std::u16string units) {
  String s;
  s.s_ = std::move(units);
  return s;
}
std::string String::utf8() const { return utf16_to_utf8(s_); }

void set_last_error(int code) { g_error = code; }

namespace host {

// Must run before anything that asks for the market or the time. It replaces the settings, market
// and clock only; selections, open handles and calendar entries stay.
void open_terminal(const Terminal& t) {
  auto& s = st();
  s.t = t;
  s.market = std::make_unique<Market>(t.seed);
  s.clock = std::make_unique<zv::simfeed::FeedClock>(t.clock, t.gmt_offset);
}

void request_stop() { g_stopped.store(true); }

}  // namespace host

namespace pipe {

// Blocks until all the bytes have arrived or the pipe ends. A result shorter than requested comes
// with an error set, and the bytes counted in it have already been taken from the pipe.
std::size_t read(int handle, void* to, std::size_t bytes) {
  const int fd = pipe_fd(handle);
  if (fd < 0) {
    fail(ERR_INVALID_FILEHANDLE);
    return 0;
  }
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::recv(fd, static_cast<char*>(to) + done, bytes - done, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the other end has closed, which is reported as a read error too. The descriptor
    // must be blocking, as FileOpen makes it: otherwise a pipe that is merely empty would return
    // an error and end up here.
    if (n <= 0) {
      fail(ERR_FILE_READERROR);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t write(int handle, const void* from, std::size_t bytes) {
  const int fd = pipe_fd(handle);
  if (fd < 0) {
    fail(ERR_INVALID_FILEHANDLE);
    return 0;
  }
  std::size_t done = 0;
  while (done < bytes) {
    // MSG_NOSIGNAL turns writing to a closed pipe into an ordinary error. Without it the SIGPIPE
    // signal would by default end the process. One send may take only part of the data, hence the
    // loop.
    const ssize_t n = ::send(fd, static_cast<const char*>(from) + done, bytes - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(ERR_FILE_WRITEERROR);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace pipe
}  // namespace mql

// ---------------------------------------------------------------------------

int GetLastError() { return g_error; }
void ResetLastError() { g_error = 0; }
void Print(const string& text) { std::fprintf(stderr, "%s\n", text.utf8().c_str()); }
bool IsStopped() { return g_stopped.load(); }
void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms > 0 ? ms : 0)); }
// Counts from the steady clock's own epoch, so only differences between two calls mean anything;
// changes to the wall clock or the feed's clock do not affect it.
ulong GetTickCount64() {
  using namespace std::chrono;
  return static_cast<ulong>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
datetime TimeTradeServer() { return floor_div(now_ms(), 1000); }
datetime TimeGMT() { return TimeTradeServer() - st().t.gmt_offset; }

string TerminalInfoString(ENUM_TERMINAL_INFO_STRING what) {
  switch (what) {
    case TERMINAL_DATA_PATH: return st().t.data_path;
    case TERMINAL_PATH: return st().t.install_path;
    case TERMINAL_COMPANY: return st().t.company;
  }
  return "";
}
// Only the connection state is answered; any other property gives 0.
int TerminalInfoInteger(ENUM_TERMINAL_INFO_INTEGER what) { return what == TERMINAL_CONNECTED && st().t.online; }
string AccountInfoString(ENUM_ACCOUNT_INFO_STRING what) {
  switch (what) {
    case ACCOUNT_COMPANY: return st().t.company;
    case ACCOUNT_SERVER: return st().t.server;
    case ACCOUNT_CURRENCY: return st().t.account_currency;
  }
  return "";
}
long AccountInfoInteger(ENUM_ACCOUNT_INFO_INTEGER what) {
  switch (what) {
    case ACCOUNT_TRADE_MODE: return st().t.demo ? ACCOUNT_TRADE_MODE_DEMO : ACCOUNT_TRADE_MODE_REAL;
    case ACCOUNT_LEVERAGE: return st().t.leverage;
  }
  return 0;
}

int SymbolsTotal(bool selected) {
  int n = 0;
  for (const auto& d : st().market->symbols()) n += !selected || is_selected(d);
  return n;
}
// The position counts only symbols that pass the filter. With A, B and C where B is not selected,
// position 1 is C when selected is true and B otherwise. A position that is negative or past the
// end fails.
string SymbolName(int pos, bool selected) {
  int n = 0;
  for (const auto& d : st().market->symbols()) {
    if (selected && !is_selected(d)) continue;
    if (n++ == pos) return d.name;
  }
  fail(ERR_INVALID_PARAMETER);
  return "";
}
// An unknown name is a normal answer here and sets no error, unlike in the other symbol functions.
bool SymbolExist(const string& name, bool& is_custom) {
  is_custom = false;
  return symbol_def(name) != nullptr;
}
bool SymbolSelect(const string& name, bool select) {
  const auto* d = symbol_def(name);
  if (!d) {
    fail(ERR_MARKET_UNKNOWN_SYMBOL);
    return false;
  }
  if (select) st().selected.insert(d->name);
  else st().selected.erase(d->name);
  return true;
}
long SymbolInfoInteger(const string& name, ENUM_SYMBOL_INFO_INTEGER what) {
  const auto* d = symbol_def(name);
  if (!d) {
    fail(ERR_MARKET_UNKNOWN_SYMBOL);
    return 0;
  }
  // Selection and digits come from the symbol's definition, so they are answered before the
  // specification is worked out for the current time.
  if (what == SYMBOL_SELECT) return is_selected(*d);
  if (what == SYMBOL_DIGITS) return d->digits;
  const auto s = spec_of(name);
  if (!s) return 0;
  switch (what) {
    case SYMBOL_SPREAD: return s->spread;
    case SYMBOL_TRADE_STOPS_LEVEL: return s->stops_level;
    case SYMBOL_SWAP_MODE: return s->swap_mode;
    case SYMBOL_SWAP_ROLLOVER3DAYS: return s->swap3day;
    default: return 0;
  }
}
double SymbolInfoDouble(const string& name, ENUM_SYMBOL_INFO_DOUBLE what) {
  const auto s = spec_of(name);
  if (!s) return 0;
  switch (what) {
    case SYMBOL_BID: return s->bid;
    case SYMBOL_ASK: return s->ask;
    case SYMBOL_POINT: return s->point;
    case SYMBOL_TRADE_CONTRACT_SIZE: return s->contract_size;
    case SYMBOL_TRADE_TICK_SIZE: return s->tick_size;
    case SYMBOL_TRADE_TICK_VALUE: return s->tick_value;
    case SYMBOL_VOLUME_MIN: return s->vol_min;
    case SYMBOL_VOLUME_MAX: return s->vol_max;
    case SYMBOL_VOLUME_STEP: return s->vol_step;
    case SYMBOL_SWAP_LONG: return s->swap_long;
    case SYMBOL_SWAP_SHORT: return s->swap_short;
  }
  return 0;
}
string SymbolInfoString(const string& name, ENUM_SYMBOL_INFO_STRING what) {
  const auto* d = symbol_def(name);
  if (!d) {
    fail(ERR_MARKET_UNKNOWN_SYMBOL);
    return "";
  }
  switch (what) {
    case SYMBOL_DESCRIPTION: return d->desc;
    case SYMBOL_PATH: return d->path;
    case SYMBOL_CURRENCY_PROFIT: return d->profit_currency;
  }
  return "";
}
bool SymbolInfoTick(const string& name, MqlTick& tick) {
  const auto* d = symbol_def(name);
  if (!d) {
    fail(ERR_MARKET_UNKNOWN_SYMBOL);
    return false;
  }
  const auto t = st().market->last_tick(*d, now_ms());
  tick = MqlTick{};
  // A known symbol without a tick yet still succeeds, with the tick zeroed. Callers have to check
  // its time before using the prices.
  if (!t) return true;
  // Rounded first, and the seconds are then taken from the rounded value, so that both time fields
  // always agree.
  tick.time_msc = tick_time(t->time_ms);
  tick.time = floor_div(tick.time_msc, 1000);
  tick.bid = t->bid;
  tick.ask = t->ask;
  tick.flags = TICK_FLAG_BID | TICK_FLAG_ASK;
  return true;
}
// The market's margin of one lot at its last price, times the volume; the
// price given is not used.
bool OrderCalcMargin(ENUM_ORDER_TYPE, const string& symbol, double volume, double, double& margin) {
  const auto s = spec_of(symbol);
  if (!s) return false;
  margin = s->margin_per_lot * volume;
  return true;
}

int CopyRates(const string& symbol, ENUM_TIMEFRAMES tf, int start_pos, int count, mql::Array<MqlRates>& rates) {
  std::vector<zv::simfeed::Bar> bars;
  const int n = copy_bars(symbol, tf, 0, start_pos, count, bars);
  return n < 0 ? n : put_rates(bars, rates);
}
int CopyRates(const string& symbol, ENUM_TIMEFRAMES tf, datetime start_time, int count, mql::Array<MqlRates>& rates) {
  std::vector<zv::simfeed::Bar> bars;
  // Zero must be refused here because copy_bars is given an end time of 0 for requests by
  // position; passed on, it would be taken as such a request.
  if (start_time <= 0) {
    fail(ERR_HISTORY_NOT_FOUND);
    return -1;
  }
  const int n = copy_bars(symbol, tf, start_time, 0, count, bars);
  return n < 0 ? n : put_rates(bars, rates);
}
int CopyTime(const string& symbol, ENUM_TIMEFRAMES tf, int start_pos, int count, mql::Array<datetime>& times) {
  std::vector<zv::simfeed::Bar> bars;
  const int n = copy_bars(symbol, tf, 0, start_pos, count, bars);
  return n < 0 ? n : put_times(bars, times);
}
int CopyTime(const string& symbol, ENUM_TIMEFRAMES tf, datetime start_time, int count, mql::Array<datetime>& times) {
  std::vector<zv::simfeed::Bar> bars;
  // Refused for the same reason as in CopyRates: an end time of 0 has another meaning in
  // copy_bars.
  if (start_time <= 0) {
    fail(ERR_HISTORY_NOT_FOUND);
    return -1;
  }
  const int n = copy_bars(symbol, tf, start_time, 0, count, bars);
  return n < 0 ? n : put_times(bars, times);
}
int CopyTicks(const string& symbol, mql::Array<MqlTick>& ticks, uint, ulong from_msc, uint count) {
  if (!symbol_def(symbol)) {
    fail(ERR_MARKET_UNKNOWN_SYMBOL);
    return -1;
  }
  // The upper limit keeps the unsigned start time representable when it is cast to a signed one
  // below.
  if (from_msc == 0 || count == 0 || from_msc > static_cast<ulong>(LONG_MAX)) {
    fail(ERR_INVALID_PARAMETER);
    return -1;
  }
  const std::int64_t now = now_ms();
  // The first tick time at or after from_msc at the terminal's resolution.
  const std::int64_t step = st().t.tick_time_step_ms > 1 ? st().t.tick_time_step_ms : 1;
  // Rounds up, since ticks are shown with their time rounded down. With a step of 1000, a start of
  // 5001 becomes 6000: a tick at 5500 would show as 5000, before the requested start. A start of
  // 5000 stays 5000.
  const std::int64_t from = tick_time(static_cast<std::int64_t>(from_msc) + step - 1);
  auto page = st().market->ticks(symbol.utf8(), from, now, count, now);
  if (!page) {
    fail(ERR_INVALID_PARAMETER);
    return -1;
  }
  auto& m = ticks.memory();
  // No ticks in the range is a success that returns 0 and empties the array.
  m.resize(page->ticks.size());
  for (std::size_t i = 0; i < m.size(); ++i) {
    const auto& t = page->ticks[i];
    m[i] = MqlTick{};
    m[i].time_msc = tick_time(t.time_ms);
    m[i].time = floor_div(m[i].time_msc, 1000);
    m[i].bid = t.bid;
    m[i].ask = t.ask;
    m[i].flags = TICK_FLAG_BID | TICK_FLAG_ASK;
  }
  return static_cast<int>(m.size());
}

// Besides returning the values, this registers the event and country of each one, which is what
// makes the two lookups by id below work. It succeeds even when the period holds nothing.
bool CalendarValueHistory(mql::Array<MqlCalendarValue>& values, datetime from, datetime to) {
  // An end of zero means no end, so it is replaced by a time far in the future.
  if (to == 0) to = LONG_MAX / 2;
  auto& s = st();
  const auto items = s.market->calendar(from, to, now_ms());
  auto& m = values.memory();
  m.clear();
  m.reserve(items.size());
  for (const auto& e : items) {
    // Ids are derived from the text, so the same event gets the same id in each call. The currency
    // is part of the country's id, and both are part of the event's, so equally named events of
    // two countries stay apart.
    const ulong country = text_id(e.country, e.currency);
    const ulong event = text_id(e.name, e.country + "|" + e.currency);
    // The first item seen defines the entry; later items with the same id leave it as it is. The
    // same holds for events.
    if (!s.countries.count(country)) {
      MqlCalendarCountry c;
      c.id = country;
      c.code = e.country;
      c.currency = e.currency;
      s.countries[country] = c;
    }
    if (!s.events.count(event)) {
      MqlCalendarEvent ev;
      ev.id = event;
      ev.country_id = country;
      ev.name = e.name;
      ev.importance = static_cast<ENUM_CALENDAR_EVENT_IMPORTANCE>(e.importance);
      ev.unit = static_cast<ENUM_CALENDAR_EVENT_UNIT>(e.unit);
      ev.multiplier = static_cast<ENUM_CALENDAR_EVENT_MULTIPLIER>(e.multiplier);
      ev.digits = e.digits;
      s.events[event] = ev;
    }
    MqlCalendarValue v;
    // Numbered from 1 within this result only. The same value can have another id in a call with a
    // different period, so it must not be kept as a key.
    v.id = m.size() + 1;
    v.event_id = event;
    v.time = e.time;
    v.actual_value = calendar_figure(e.actual);
    v.forecast_value = calendar_figure(e.forecast);
    v.prev_value = calendar_figure(e.previous);
    m.push_back(v);
  }
  return true;
}
bool CalendarEventById(ulong event_id, MqlCalendarEvent& event) {
  auto it = st().events.find(event_id);
  if (it == st().events.end()) {
    fail(ERR_CALENDAR_NO_DATA);
    return false;
  }
  event = it->second;
  return true;
}
bool CalendarCountryById(long country_id, MqlCalendarCountry& country) {
  // The cast loses nothing, because text_id clears the top bit and the id stays positive as a
  // long.
  auto it = st().countries.find(static_cast<ulong>(country_id));
  if (it == st().countries.end()) {
    fail(ERR_CALENDAR_NO_DATA);
    return false;
  }
  country = it->second;
  return true;
}

// Each call creates a new handle, even for equal arguments, and each stays until IndicatorRelease.
// The timeframe is not checked here; with an invalid one, BarsCalculated gives 0 once the
// calculation time has passed.
int iCustom(const string& symbol, ENUM_TIMEFRAMES tf, const string& name) {
  if (!symbol_def(symbol)) {
    fail(ERR_INDICATOR_UNKNOWN_SYMBOL);
    return INVALID_HANDLE;
  }
  const std::string n = name.utf8();
  if (n != zv::simfeed::kMovingAverage && n != zv::simfeed::kMomentum) {
    fail(ERR_INDICATOR_CANNOT_CREATE);
    return INVALID_HANDLE;
  }
  const int h = st().next_indicator++;
  st().indicators[h] = Indicator{symbol.utf8(), static_cast<std::uint32_t>(tf), n,
                                 std::chrono::steady_clock::now() + kCalculation};
  return h;
}
bool IndicatorRelease(int handle) { return st().indicators.erase(handle) > 0; }
int BarsCalculated(int handle) {
  auto it = st().indicators.find(handle);
  if (it == st().indicators.end()) {
    fail(ERR_INDICATOR_WRONG_HANDLE);
    return -1;
  }
  // Still calculating: the same -1 as for a wrong handle, but without an error being set.
  if (!it->second.calculated()) return -1;
  std::vector<zv::simfeed::Bar> bars;
  const int n = copy_bars(it->second.symbol, static_cast<ENUM_TIMEFRAMES>(it->second.tf), 0, 0, 1000, bars);
  // Failing to get bars counts as none calculated, though the error set by copy_bars remains.
  return n < 0 ? 0 : n;
}
int CopyBuffer(int handle, int buffer, int start_pos, int count, mql::Array<double>& values) {
  return copy_indicator(handle, buffer, 0, start_pos, count, values);
}
int CopyBuffer(int handle, int buffer, datetime start_time, int count, mql::Array<double>& values) {
  if (start_time <= 0) {
    fail(ERR_HISTORY_NOT_FOUND);
    return -1;
  }
  return copy_indicator(handle, buffer, start_time, 0, count, values);
}

int FileOpen(const string& name, int flags, short, uint) {
  const std::string n = name.utf8();
  const std::string prefix = "\\\\.\\pipe\\";
  // Only names that begin with the pipe prefix, opened in binary mode, are accepted; ordinary
  // files are refused.
  if (n.rfind(prefix, 0) != 0 || !(flags & FILE_BIN)) {
    fail(ERR_CANNOT_OPEN_FILE);
    return INVALID_HANDLE;
  }
  // A private context turns the asynchronous connect into a blocking call: run() returns once the
  // coroutine has ended. It is declared before the stream so that it is destroyed after it, since
  // the stream uses its executor.
  boost::asio::io_context io;
  std::optional<zv::Result<zv::PipeStream>> pipe;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { pipe.emplace(co_await zv::connect_pipe(io.get_executor(), n)); },
      boost::asio::detached);
  io.run();
  // Covers both a coroutine that left no result and a connect that returned an error. A failed
  // connect counts as the end of the pipe for stop_when_pipe_ends.
  if (!pipe || !*pipe) {
    if (st().t.stop_when_pipe_ends) mql::host::request_stop();
    fail(ERR_CANNOT_OPEN_FILE);
    return INVALID_HANDLE;
  }
  // The file handle owns its own descriptor, waiting on reads and writes as a
  // pipe handle of the terminal does.
  const int fd = ::fcntl((*pipe)->native_handle(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    fail(ERR_CANNOT_OPEN_FILE);
    return INVALID_HANDLE;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int h = st().next_handle++;
  st().pipes[h] = fd;
  return h;
}
void FileClose(int handle) {
  const int fd = pipe_fd(handle);
  // Closing an unknown or already closed handle does nothing: it sets no error and requests no
  // stop.
  if (fd < 0) return;
  ::close(fd);
  // The entry has to go along with the descriptor, because the system may give the same number to
  // the next file opened.
  st().pipes.erase(handle);
  if (st().t.stop_when_pipe_ends) mql::host::request_stop();
}
// The number of bytes that can be read at once, without waiting. A 0 has two meanings: with no
// error set the pipe is open but empty, with a read error it has ended. Callers must reset the
// last error first to tell them apart.
ulong FileSize(int handle) {
  const int fd = pipe_fd(handle);
  if (fd < 0) {
    fail(ERR_INVALID_FILEHANDLE);
    return 0;
  }
  int ready = 0;
  if (::ioctl(fd, FIONREAD, &ready) == 0 && ready > 0) return static_cast<ulong>(ready);
  // Nothing to read: tell an open pipe from one whose other end has gone. A
  // pipe is readable with nothing in it only once its other end has gone;
  // bytes that came after the count above make it readable too, so it is
  // counted again before the pipe is called closed.
  pollfd p{fd, POLLIN, 0};
  // The timeout of 0 makes poll return immediately.
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
    if (::ioctl(fd, FIONREAD, &ready) == 0 && ready > 0) return static_cast<ulong>(ready);
    fail(ERR_FILE_READERROR);
  }
  return 0;
}

// Counts UTF-16 units, not characters or UTF-8 bytes: U+1F600 counts as 2.
int StringLen(const string& s) { return static_cast<int>(s.units().size()); }
int StringToCharArray(const string& s, mql::Array<uchar>& array, int start, int count, uint) {
  std::string bytes = s.utf8();
  bytes.push_back('\0');
  if (start < 0) start = 0;
  // The terminating zero is part of the count. "abc" with a negative count writes and returns 4
  // bytes; with a count of 3 it is written without its zero.
  const std::size_t n = count < 0 ? bytes.size() : std::min(bytes.size(), static_cast<std::size_t>(count));
  auto& m = array.memory();
  // The array only grows. Bytes beyond the copied part keep their old values, so readers should
  // rely on the returned count or the terminating zero.
  if (m.size() < static_cast<std::size_t>(start) + n) m.resize(static_cast<std::size_t>(start) + n);
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), m.begin() + start);
  return static_cast<int>(n);
}
string CharArrayToString(const mql::Array<uchar>& array, int start, int count, uint) {
  const auto& m = array.memory();
  if (start < 0 || static_cast<std::size_t>(start) >= m.size()) return "";
  std::size_t end = count < 0 ? m.size() : std::min(m.size(), static_cast<std::size_t>(start) + static_cast<std::size_t>(count));
  // Text ends at the first zero byte, even before count is reached; without one it runs to the end
  // of the range. The zero itself is not part of the result.
  for (std::size_t i = static_cast<std::size_t>(start); i < end; ++i)
    if (m[i] == 0) {
      end = i;
      break;
    }
  return string::from_utf16(utf8_to_utf16(m.data() + start, end - static_cast<std::size_t>(start)));
}
string IntegerToString(long number, int str_len, ushort fill_symbol) {
  std::string s = std::to_string(number);
  // Pads on the left and never shortens: 42 with a length of 5 and "0" gives "00042", while a
  // longer number stays whole. The sign counts as a character, so -5 with a length of 4 gives
  // "00-5".
  if (str_len > 0 && s.size() < static_cast<std::size_t>(str_len))
    s.insert(0, static_cast<std::size_t>(str_len) - s.size(), static_cast<char>(fill_symbol));
  return s;
}
