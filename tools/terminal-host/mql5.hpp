// The part of MQL5 that the terminal-side bridge (terminal-bridge/*.mq5,
// *.mqh) uses, so that the very same source builds as C++ and runs against a
// fake terminal (terminal.cpp) whose market is the simulated feed's.
//
// Where the two languages are written differently the bridge uses a macro,
// and this header gives it its C++ meaning:
//   ZV_ARRAY(T, a)   a dynamic array           MQL5: T a[]
//   ZV_REF(T, a)     an array parameter        MQL5: T &a[]
//   ZV_CREF(T, a)    a read-only one           MQL5: const T &a[]
//   input            an input variable         (a plain global here)
//   #property        kept inside #ifdef __MQL5__ by the source, which C++ skips
//   string           MQL5's string: UTF-16 text (String below)
//
// Each function behaves as MQL5's does where the bridge relies on it: counts
// returned by the Copy* functions, -1 and an error code (GetLastError) on
// failure, oldest-first memory order whatever ArraySetAsSeries says, the
// terminating zero that StringToCharArray copies, UTF-8 both ways with
// CP_UTF8, FileReadArray and FileWriteArray blocking on a pipe as a byte pipe's
// ReadFile and WriteFile do, and FileSize on a pipe giving the bytes that can
// be read without waiting.
//
// The bridge learns what a pipe holds from FileSize alone and reads no more
// than that; it does not use FileIsEnding, whose behaviour on a pipe with
// nothing in it yet (wait, or say "end") the documentation does not settle.
//
// Not modelled (the bridge does not rely on them, or they could not be checked
// here without a terminal):
// - Files other than pipes: FileOpen opens only `\\.\pipe\NAME` names.
// - What FileSize reports once the server has closed its end: here it returns
//   0 and sets ERR_FILE_READERROR; a real terminal may only fail the next
//   write, which the bridge's status pushes also detect.
// - Code pages other than CP_UTF8 (all text is converted as UTF-8).
// - History that is still downloading: a known symbol's bars and ticks are
//   always there at once; CopyRates never returns a partial count first.
// - CopyTicks with a start of 0 (the newest ticks) or a count of 0.
// - TERMINAL_MAXBARS and the terminal's own limits on copied ticks.
// - iCustom's extra inputs; a name the fake terminal does not hold fails at
//   once (a real terminal may hand out a handle whose BarsCalculated stays -1).
// - How long an indicator calculates: 20 ms from iCustom, during which
//   BarsCalculated gives -1 and CopyBuffer fails; then BarsCalculated gives
//   the number of bars up to 1,000, not the whole series.
// - Indicators with more than one buffer (the market's have one).
// - Calendar changes (CalendarValueLast), impact types, event kinds, sectors.
// - Arrays as series for FileWriteArray (the bridge writes plain arrays).
// - An array index out of range stops the program, as in MQL5, but with
//   abort() rather than the terminal's message in its journal.
#pragma once

#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

typedef unsigned char uchar;
typedef unsigned short ushort;
typedef unsigned int uint;
typedef unsigned long ulong;
typedef long datetime;
static_assert(sizeof(long) == 8, "MQL5's long is 64 bits");

namespace mql {

// MQL5's string: UTF-16 code units. Literals in the source are read as UTF-8.
class String {
 public:
  String() = default;
  String(const char* utf8);  // NOLINT: literals convert as in MQL5
  String(const std::string& utf8);
  static String from_utf16(std::u16string units);
  std::string utf8() const;
  const std::u16string& units() const { return s_; }

  friend String operator+(const String& a, const String& b) { return from_utf16(a.s_ + b.s_); }
  friend bool operator==(const String& a, const String& b) { return a.s_ == b.s_; }
  friend bool operator!=(const String& a, const String& b) { return a.s_ != b.s_; }
  String& operator+=(const String& b) {
    s_ += b.s_;
    return *this;
  }

 private:
  std::u16string s_;
};

// A dynamic array: elements in memory oldest first; `series` only reverses
// the indexing, as ArraySetAsSeries does.
template <class T>
class Array {
 public:
  T& operator[](long i) { return v_[at(i)]; }
  const T& operator[](long i) const { return v_[at(i)]; }
  std::vector<T>& memory() { return v_; }
  const std::vector<T>& memory() const { return v_; }
  bool series = false;

 private:
  std::size_t at(long i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= v_.size()) {
      std::fprintf(stderr, "array out of range (%ld of %zu)\n", i, v_.size());
      std::abort();
    }
    return series ? v_.size() - 1 - static_cast<std::size_t>(i) : static_cast<std::size_t>(i);
  }
  std::vector<T> v_;
};

}  // namespace mql

typedef mql::String string;

#define ZV_ARRAY(T, name) mql::Array<T> name
#define ZV_REF(T, name) mql::Array<T>& name
#define ZV_CREF(T, name) const mql::Array<T>& name
#define input

// ---------------------------------------------------------------------------
// Constants

#define INVALID_HANDLE (-1)
#define WHOLE_ARRAY (-1)
#define EMPTY_VALUE DBL_MAX
#define CP_ACP 0
#define CP_UTF8 65001

#define FILE_READ 1
#define FILE_WRITE 2
#define FILE_BIN 4
#define FILE_SHARE_READ 128
#define FILE_SHARE_WRITE 256

#define COPY_TICKS_ALL (-1)
#define COPY_TICKS_INFO 1
#define COPY_TICKS_TRADE 2
#define TICK_FLAG_BID 2
#define TICK_FLAG_ASK 4

#define ERR_SUCCESS 0
#define ERR_INVALID_PARAMETER 4003
#define ERR_MARKET_UNKNOWN_SYMBOL 4301
#define ERR_HISTORY_NOT_FOUND 4401
#define ERR_INDICATOR_UNKNOWN_SYMBOL 4801
#define ERR_INDICATOR_CANNOT_CREATE 4802
#define ERR_INDICATOR_DATA_NOT_FOUND 4806
#define ERR_INDICATOR_WRONG_HANDLE 4807
#define ERR_CANNOT_OPEN_FILE 5004
#define ERR_INVALID_FILEHANDLE 5007
#define ERR_FILE_READERROR 5015
#define ERR_FILE_WRITEERROR 5026
#define ERR_CALENDAR_NO_DATA 5402

enum ENUM_TIMEFRAMES : int {
  PERIOD_CURRENT = 0,
  PERIOD_M1 = 1,
  PERIOD_H1 = 16385,
  PERIOD_D1 = 16408,
  PERIOD_W1 = 32769,
  PERIOD_MN1 = 49153,
};

enum ENUM_SYMBOL_INFO_INTEGER : int {
  SYMBOL_SELECT,
  SYMBOL_DIGITS,
  SYMBOL_SPREAD,
  SYMBOL_TRADE_STOPS_LEVEL,
  SYMBOL_SWAP_MODE,
  SYMBOL_SWAP_ROLLOVER3DAYS,
};
enum ENUM_SYMBOL_INFO_DOUBLE : int {
  SYMBOL_BID,
  SYMBOL_ASK,
  SYMBOL_POINT,
  SYMBOL_TRADE_CONTRACT_SIZE,
  SYMBOL_TRADE_TICK_SIZE,
  SYMBOL_TRADE_TICK_VALUE,
  SYMBOL_VOLUME_MIN,
  SYMBOL_VOLUME_MAX,
  SYMBOL_VOLUME_STEP,
  SYMBOL_SWAP_LONG,
  SYMBOL_SWAP_SHORT,
};
enum ENUM_SYMBOL_INFO_STRING : int { SYMBOL_DESCRIPTION, SYMBOL_PATH, SYMBOL_CURRENCY_PROFIT };
enum ENUM_TERMINAL_INFO_INTEGER : int { TERMINAL_CONNECTED };
enum ENUM_TERMINAL_INFO_STRING : int { TERMINAL_DATA_PATH, TERMINAL_PATH, TERMINAL_COMPANY };
enum ENUM_ACCOUNT_INFO_INTEGER : int { ACCOUNT_TRADE_MODE, ACCOUNT_LEVERAGE };
enum ENUM_ACCOUNT_INFO_STRING : int { ACCOUNT_COMPANY, ACCOUNT_SERVER, ACCOUNT_CURRENCY };
enum ENUM_ACCOUNT_TRADE_MODE : int { ACCOUNT_TRADE_MODE_DEMO = 0, ACCOUNT_TRADE_MODE_CONTEST = 1, ACCOUNT_TRADE_MODE_REAL = 2 };
enum ENUM_ORDER_TYPE : int { ORDER_TYPE_BUY = 0, ORDER_TYPE_SELL = 1 };
enum ENUM_CALENDAR_EVENT_IMPORTANCE : int {};
enum ENUM_CALENDAR_EVENT_UNIT : int {};
enum ENUM_CALENDAR_EVENT_MULTIPLIER : int {};

// ---------------------------------------------------------------------------
// Structures; the rate and tick records are packed, 60 bytes each, as the
// terminal lays them out.
#pragma pack(push, 1)
struct MqlRates {
  datetime time = 0;
  double open = 0, high = 0, low = 0, close = 0;
  long tick_volume = 0;
  int spread = 0;
  long real_volume = 0;
};
struct MqlTick {
  datetime time = 0;
  double bid = 0, ask = 0, last = 0;
  ulong volume = 0;
  long time_msc = 0;
  uint flags = 0;
  double volume_real = 0;
};
#pragma pack(pop)
static_assert(sizeof(MqlRates) == 60 && sizeof(MqlTick) == 60);

struct MqlCalendarValue {
  ulong id = 0;
  ulong event_id = 0;
  datetime time = 0;
  datetime period = 0;
  int revision = 0;
  long actual_value = LONG_MIN;  // the figure times 10^6, LONG_MIN when not published
  long prev_value = LONG_MIN;
  long revised_prev_value = LONG_MIN;
  long forecast_value = LONG_MIN;
};
struct MqlCalendarEvent {
  ulong id = 0;
  ulong country_id = 0;
  ENUM_CALENDAR_EVENT_UNIT unit{};
  ENUM_CALENDAR_EVENT_IMPORTANCE importance{};
  ENUM_CALENDAR_EVENT_MULTIPLIER multiplier{};
  uint digits = 0;
  string source_url, event_code, name;
};
struct MqlCalendarCountry {
  ulong id = 0;
  string name, code, currency, currency_symbol, url_name;
};

// ---------------------------------------------------------------------------
// Errors, time, program

int GetLastError();
void ResetLastError();
void Print(const string& text);
bool IsStopped();
void Sleep(int ms);
ulong GetTickCount64();
datetime TimeTradeServer();
datetime TimeGMT();

// ---------------------------------------------------------------------------
// Terminal and account

string TerminalInfoString(ENUM_TERMINAL_INFO_STRING what);
int TerminalInfoInteger(ENUM_TERMINAL_INFO_INTEGER what);
string AccountInfoString(ENUM_ACCOUNT_INFO_STRING what);
long AccountInfoInteger(ENUM_ACCOUNT_INFO_INTEGER what);

// ---------------------------------------------------------------------------
// Symbols. An unknown symbol gives 0 or "" and ERR_MARKET_UNKNOWN_SYMBOL.

int SymbolsTotal(bool selected);
string SymbolName(int pos, bool selected);
bool SymbolExist(const string& name, bool& is_custom);
bool SymbolSelect(const string& name, bool select);
long SymbolInfoInteger(const string& name, ENUM_SYMBOL_INFO_INTEGER what);
double SymbolInfoDouble(const string& name, ENUM_SYMBOL_INFO_DOUBLE what);
string SymbolInfoString(const string& name, ENUM_SYMBOL_INFO_STRING what);
bool SymbolInfoTick(const string& name, MqlTick& tick);
bool OrderCalcMargin(ENUM_ORDER_TYPE type, const string& symbol, double volume, double price, double& margin);

// ---------------------------------------------------------------------------
// Series. Each returns the number copied, or -1 with an error code; the array
// is resized to the count and holds the oldest element first in memory. By
// position, 0 is the newest bar; by time, the newest element is the bar that
// opened at or before start_time. No data in the asked span: -1 and
// ERR_HISTORY_NOT_FOUND.

int CopyRates(const string& symbol, ENUM_TIMEFRAMES tf, int start_pos, int count, mql::Array<MqlRates>& rates);
int CopyRates(const string& symbol, ENUM_TIMEFRAMES tf, datetime start_time, int count, mql::Array<MqlRates>& rates);
int CopyTime(const string& symbol, ENUM_TIMEFRAMES tf, int start_pos, int count, mql::Array<datetime>& times);
int CopyTime(const string& symbol, ENUM_TIMEFRAMES tf, datetime start_time, int count, mql::Array<datetime>& times);
// Up to `count` ticks with time_msc >= from_msc, oldest first; 0 when there are none yet.
int CopyTicks(const string& symbol, mql::Array<MqlTick>& ticks, uint flags, ulong from_msc, uint count);

// ---------------------------------------------------------------------------
// Economic calendar: values with from <= time <= to (server time); true also
// when there are none.

bool CalendarValueHistory(mql::Array<MqlCalendarValue>& values, datetime from, datetime to = 0);
bool CalendarEventById(ulong event_id, MqlCalendarEvent& event);
bool CalendarCountryById(long country_id, MqlCalendarCountry& country);

// ---------------------------------------------------------------------------
// Indicators

int iCustom(const string& symbol, ENUM_TIMEFRAMES tf, const string& name);
bool IndicatorRelease(int handle);
int BarsCalculated(int handle);
// A buffer number past the indicator's last buffer: -1 and ERR_INDICATOR_DATA_NOT_FOUND.
int CopyBuffer(int handle, int buffer, int start_pos, int count, mql::Array<double>& values);
int CopyBuffer(int handle, int buffer, datetime start_time, int count, mql::Array<double>& values);

// ---------------------------------------------------------------------------
// Files: only pipes. FileOpen of `\\.\pipe\NAME` connects to the platform pipe
// of that name; INVALID_HANDLE and ERR_CANNOT_OPEN_FILE when nobody serves it.

int FileOpen(const string& name, int flags, short delimiter = '\t', uint codepage = CP_ACP);
void FileClose(int handle);
// On a pipe: the bytes that can be read now without waiting.
ulong FileSize(int handle);

namespace mql::pipe {
// Whole-buffer transfers that wait as ReadFile and WriteFile do; the bytes done.
std::size_t read(int handle, void* to, std::size_t bytes);
std::size_t write(int handle, const void* from, std::size_t bytes);
}  // namespace mql::pipe
namespace mql {
void set_last_error(int code);
}

// Reads `count` elements into the array from `start` on, growing it as needed;
// waits until they have all come. The number of whole elements read.
template <class T>
uint FileReadArray(int handle, mql::Array<T>& array, int start = 0, int count = WHOLE_ARRAY) {
  auto& m = array.memory();
  if (start < 0) start = 0;
  if (count < 0) count = static_cast<int>(m.size()) - start;
  if (count <= 0) return 0;
  if (m.size() < static_cast<std::size_t>(start + count)) m.resize(static_cast<std::size_t>(start + count));
  const std::size_t done = mql::pipe::read(handle, m.data() + start, sizeof(T) * static_cast<std::size_t>(count));
  return static_cast<uint>(done / sizeof(T));
}

// Writes `count` elements from `start` (WHOLE_ARRAY: to the end); waits until
// the pipe has taken them. The number of whole elements written.
template <class T>
uint FileWriteArray(int handle, const mql::Array<T>& array, int start = 0, int count = WHOLE_ARRAY) {
  const auto& m = array.memory();
  if (start < 0 || static_cast<std::size_t>(start) > m.size()) {
    mql::set_last_error(ERR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t left = m.size() - static_cast<std::size_t>(start);
  const std::size_t n = count < 0 || static_cast<std::size_t>(count) > left ? left : static_cast<std::size_t>(count);
  if (n == 0) return 0;
  const std::size_t done = mql::pipe::write(handle, m.data() + start, sizeof(T) * n);
  return static_cast<uint>(done / sizeof(T));
}

// ---------------------------------------------------------------------------
// Strings and arrays

int StringLen(const string& s);
// Converts the text and copies `count` bytes (-1: all of it and the
// terminating zero) into the array from `start` on; grows the array when
// needed and never shrinks it. The number of bytes copied.
int StringToCharArray(const string& s, mql::Array<uchar>& array, int start = 0, int count = -1,
                      uint codepage = CP_ACP);
// Text from `count` bytes (-1: to the array's end) from `start` on, ending at
// a zero byte; invalid UTF-8 becomes U+FFFD.
string CharArrayToString(const mql::Array<uchar>& array, int start = 0, int count = -1, uint codepage = CP_ACP);
string IntegerToString(long number, int str_len = 0, ushort fill_symbol = ' ');

template <class T>
int ArraySize(const mql::Array<T>& a) {
  return static_cast<int>(a.memory().size());
}
template <class T>
int ArrayResize(mql::Array<T>& a, int size, int reserve = 0) {
  if (size < 0) {
    mql::set_last_error(ERR_INVALID_PARAMETER);
    return -1;
  }
  if (reserve > 0) a.memory().reserve(static_cast<std::size_t>(size) + static_cast<std::size_t>(reserve));
  a.memory().resize(static_cast<std::size_t>(size));
  return size;
}
template <class T>
void ArrayFree(mql::Array<T>& a) {
  a.memory().clear();
  a.memory().shrink_to_fit();
}
template <class T>
bool ArraySetAsSeries(mql::Array<T>& a, bool flag) {
  a.series = flag;
  return true;
}
