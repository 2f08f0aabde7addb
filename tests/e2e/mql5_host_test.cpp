// The MQL5 functions of the bridge's C++ build behave as the terminal's do
// where the bridge relies on them: counts, memory order, error codes, string
// encoding, and a pipe read without waiting.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/pipe.hpp"
#include "terminal.hpp"

#include "mql5.hpp"

namespace {

using namespace std::chrono_literals;
constexpr long kClock = 1700049600;  // a Wednesday noon on the server clock

class Mql5Host : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mql::host::Terminal t;
    t.data_path = "DATA";
    t.server = "Srv";
    t.gmt_offset = 7200;
    t.clock = kClock + 30;  // mid-minute, so the newest bar has its first ticks already
    mql::host::open_terminal(t);
  }
};

TEST_F(Mql5Host, TextIsUtf16InsideAndUtf8OnTheWire) {
  const string s = "Börse €𝄞";
  EXPECT_EQ(StringLen(s), 9);  // 𝄞 takes two UTF-16 units
  ZV_ARRAY(uchar, bytes);
  ArrayResize(bytes, 40);
  // The whole text and its terminating zero; the larger array keeps its size.
  EXPECT_EQ(StringToCharArray(s, bytes, 0, -1, CP_UTF8), 15);
  EXPECT_EQ(ArraySize(bytes), 40);
  EXPECT_EQ(bytes[14], 0);
  EXPECT_EQ(CharArrayToString(bytes, 0, 14, CP_UTF8), s);
  // A count cuts the bytes, not the characters.
  ZV_ARRAY(uchar, cut);
  EXPECT_EQ(StringToCharArray(s, cut, 0, 2, CP_UTF8), 2);
  EXPECT_EQ(ArraySize(cut), 2);

  struct Case {
    std::vector<uchar> in;
    int start, count;
    std::u16string want;
  };
  const std::vector<Case> cases = {
      {{'a', 0xFF, 'b'}, 0, -1, u"a\uFFFDb"},          // an invalid byte
      {{'a', 0xE2, 0x82, 'b'}, 0, -1, u"a\uFFFDb"},    // a cut sequence is one replacement
      {{'a', 'b', 0, 'c'}, 0, -1, u"ab"},              // ends at a zero byte
      {{'a', 'b', 'c'}, 1, 1, u"b"},                   // start and count
      {{'a'}, 5, -1, u""},                              // past the end
  };
  for (const auto& c : cases) {
    ZV_ARRAY(uchar, a);
    a.memory() = c.in;
    EXPECT_TRUE(CharArrayToString(a, c.start, c.count, CP_UTF8).units() == c.want);
  }
}

TEST_F(Mql5Host, SeriesCopiesAreOldestFirstWhateverTheIndexing) {
  ZV_ARRAY(MqlRates, rates);
  ArraySetAsSeries(rates, true);
  ASSERT_EQ(CopyRates("EURUSD", PERIOD_M1, 0, 100, rates), 100);
  // Indexed as a series, 0 is the newest bar; in memory the oldest comes first.
  // (The records are packed: fields are read by value.)
  const datetime newest = rates[0].time, oldest = rates[99].time;
  const datetime first = rates.memory().front().time, last = rates.memory().back().time;
  EXPECT_GT(newest, oldest);
  EXPECT_LT(first, last);
  EXPECT_EQ(newest, kClock);

  ZV_ARRAY(MqlRates, older);
  ASSERT_EQ(CopyRates("EURUSD", PERIOD_M1, (datetime)(newest - 1), 10, older), 10);
  const datetime at_or_before = older[9].time;
  EXPECT_EQ(at_or_before, newest - 60);  // the bar that opened at or before the time
  ZV_ARRAY(MqlRates, skipped);
  ASSERT_EQ(CopyRates("EURUSD", PERIOD_M1, 1, 10, skipped), 10);
  const datetime after_skip = skipped[9].time;
  EXPECT_EQ(after_skip, newest - 60);

  struct Failure {
    const char* symbol;
    datetime at;
    int error;
  };
  for (const Failure& f : {Failure{"NOPE", kClock, ERR_MARKET_UNKNOWN_SYMBOL},
                           Failure{"EURUSD", 1000, ERR_HISTORY_NOT_FOUND}}) {
    ResetLastError();
    ZV_ARRAY(MqlRates, none);
    EXPECT_EQ(CopyRates(f.symbol, PERIOD_M1, f.at, 10, none), -1) << f.symbol;
    EXPECT_EQ(GetLastError(), f.error) << f.symbol;
  }

  ZV_ARRAY(MqlTick, ticks);
  const ulong from = (ulong)(kClock - 3600) * 1000;
  ASSERT_EQ(CopyTicks("EURUSD", ticks, COPY_TICKS_INFO, from, 500), 500);
  const long first_msc = ticks[0].time_msc, first_s = ticks[0].time;
  EXPECT_GE(first_msc, (long)from);
  EXPECT_EQ(first_s, first_msc / 1000);
  for (int i = 1; i < 500; ++i) {
    const long a = ticks[i - 1].time_msc, b = ticks[i].time_msc;
    ASSERT_LT(a, b);
  }
}

TEST_F(Mql5Host, IndicatorsCalculateBeforeTheirBuffersCanBeRead) {
  ResetLastError();
  EXPECT_EQ(iCustom("US500", PERIOD_H1, "Examples\\RSI"), INVALID_HANDLE);
  EXPECT_EQ(GetLastError(), ERR_INDICATOR_CANNOT_CREATE);
  const int h = iCustom("US500", PERIOD_H1, "Simulated\\Momentum");
  ASSERT_NE(h, INVALID_HANDLE);
  ZV_ARRAY(double, values);
  EXPECT_EQ(BarsCalculated(h), -1);  // still calculating at first
  EXPECT_EQ(CopyBuffer(h, 0, 0, 10, values), -1);
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (BarsCalculated(h) <= 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  EXPECT_GT(BarsCalculated(h), 0);
  EXPECT_EQ(CopyBuffer(h, 0, 0, 10, values), 10);
  ResetLastError();
  EXPECT_EQ(CopyBuffer(h, 1, 0, 10, values), -1);  // past its one buffer
  EXPECT_EQ(GetLastError(), ERR_INDICATOR_DATA_NOT_FOUND);
  EXPECT_TRUE(IndicatorRelease(h));
  EXPECT_EQ(BarsCalculated(h), -1);
}

TEST_F(Mql5Host, CalendarFiguresThatAreNotPublishedAreLongMin) {
  ZV_ARRAY(MqlCalendarValue, values);
  ASSERT_TRUE(CalendarValueHistory(values, kClock - 30 * 86400, kClock + 7 * 86400));
  ASSERT_GT(ArraySize(values), 0);
  bool future_unpublished = false;
  for (int i = 0; i < ArraySize(values); ++i) {
    MqlCalendarEvent ev;
    ASSERT_TRUE(CalendarEventById(values[i].event_id, ev));
    MqlCalendarCountry country;
    ASSERT_TRUE(CalendarCountryById((long)ev.country_id, country));
    EXPECT_NE(country.currency, "");
    future_unpublished |= values[i].time > kClock + 3600 && values[i].actual_value == LONG_MIN;
  }
  EXPECT_TRUE(future_unpublished);
}

// A pipe handle reads only what has come, tells when the other end is gone,
// and fails to open when nobody serves the name.
TEST_F(Mql5Host, APipeIsReadWithoutWaiting) {
  char tmpl[] = "/tmp/zv-mql5-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  ::setenv("ZENTAVIRA_PIPE_DIR", tmpl, 1);
  const string name = "\\\\.\\pipe\\zentavira.bridge.v1";
  ResetLastError();
  EXPECT_EQ(FileOpen(name, FILE_READ | FILE_WRITE | FILE_BIN), INVALID_HANDLE);
  EXPECT_EQ(GetLastError(), ERR_CANNOT_OPEN_FILE);

  const auto path = zv::pipe_path("zentavira.bridge.v1");
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  const int h = FileOpen(name, FILE_READ | FILE_WRITE | FILE_BIN);
  ASSERT_NE(h, INVALID_HANDLE);
  const int peer = ::accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);

  ResetLastError();
  EXPECT_EQ(FileSize(h), 0u);
  EXPECT_EQ(GetLastError(), 0);
  ASSERT_EQ(::write(peer, "hello", 5), 5);
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (FileSize(h) < 5 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(FileSize(h), 5u);
  ZV_ARRAY(uchar, got);
  EXPECT_EQ(FileReadArray(h, got, 0, 5), 5u);
  EXPECT_EQ(CharArrayToString(got, 0, 5, CP_UTF8), "hello");

  ZV_ARRAY(uchar, out);
  StringToCharArray("ping", out, 0, 4, CP_UTF8);
  EXPECT_EQ(FileWriteArray(h, out, 0, 4), 4u);
  char back[4];
  ASSERT_EQ(::read(peer, back, 4), 4);
  EXPECT_EQ(std::string(back, 4), "ping");

  // Bytes that come while the reader looks are never taken for a closed
  // pipe: the peer writes a byte at a time as the reader keeps asking.
  constexpr int kBytes = 3000;
  std::thread writer([&] {
    for (int i = 0; i < kBytes; ++i) {
      if (::send(peer, "x", 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(20us);
    }
  });
  ResetLastError();
  int taken = 0;
  const auto stream_end = std::chrono::steady_clock::now() + 30s;
  while (taken < kBytes && GetLastError() == 0 && std::chrono::steady_clock::now() < stream_end) {
    if (const auto n = FileSize(h); n > 0) taken += static_cast<int>(FileReadArray(h, got, 0, static_cast<int>(n)));
  }
  // A reader that gave up leaves the writer held by a full pipe.
  if (taken < kBytes) ::shutdown(peer, SHUT_WR);
  writer.join();
  ASSERT_EQ(GetLastError(), 0);
  ASSERT_EQ(taken, kBytes);

  ::close(peer);
  ResetLastError();
  while (GetLastError() == 0 && std::chrono::steady_clock::now() < end) {
    EXPECT_EQ(FileSize(h), 0u);
    if (GetLastError() == 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(GetLastError(), ERR_FILE_READERROR);
  FileClose(h);
  ::close(server);
  std::filesystem::remove_all(tmpl);
}

}  // namespace
