/*
 * Tests the tick cache and handle_ticks against a scripted terminal and a clock the test sets.
 * Fixture::ask runs one request on its own io_context; when a day has to be fetched, the request
 * goes through the find callback to FakeTerminal, which records it and answers from its tick list.
 * Temporary folder, store, cache, clock and terminal live in one Fixture, so successive asks see
 * what earlier ones left in memory and in day files. The tests then compare the answers, the
 * recorded calls, the held keys and the files on disk.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "store/store.hpp"
#include "support/temp_folder.hpp"

namespace zv {
namespace {

using testing::TempFolder;
using testing::files_below;
using Values = std::vector<double>;

// Tick times are in milliseconds while Fixture::now counts seconds, so moving the clock by one day
// adds 86'400 there and not this constant.
constexpr std::int64_t day_ms = 86'400'000;
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
// Compared word for word with the error from handle_ticks, so a change of wording there has to be
// made here too.
const std::string not_saved = "These ticks were not saved while the terminal was connected.";
const std::string older_bridge =
    "This terminal runs an older bridge. Update it in Broker terminals; the guide there shows how.";

// A terminal that holds a fixed list of ticks and answers [from, to) requests.
struct FakeTerminal {
  std::string server = "Demo-1";
  std::int64_t gmt_offset = 0;
  // Each entry is {time in ms, bid, ask}, the same three doubles in the same order as in an answer
  // and in a day file, hence 24 bytes a tick.
  std::vector<std::array<double, 3>> ticks;  // ascending time
  // When set, each fetch fails with this text, yet is still recorded in calls.
  std::optional<std::string> failure;
  bool inclusive_to = false;  // a bridge may also send a tick at exactly `to`
  struct Call {
    std::int64_t from, to;
    // Lets EXPECT_EQ compare single calls and whole call lists.
    bool operator==(const Call&) const = default;
  };
  // Grows over the whole life of the fixture, so tests either compare the full list, look at
  // back(), or note the size before the step they check.
  std::vector<Call> calls;
  std::function<void()> during_fetch;  // runs while a fetch is under way
  // A bridge that stops at its page limit while it still has more: at most this
  // many ticks per fetch, the answer then marked as cut short.
  std::optional<std::size_t> page_limit;

  // Appends without sorting, so ticks have to be added in time order. The page limit cuts from the
  // end of the list, and the next fetch starts after the last tick received, so an out-of-order
  // tick could be skipped.
  void add(std::int64_t time, double bid = 1.1) {
    ticks.push_back({static_cast<double>(time), bid, bid + 0.0002});
  }

  // Server and offset are copied as they are now, but the fetch reads ticks, failure and limits
  // through `this`, so the FakeTerminal must outlive the connection.
  TickTerminal connection() {
    TickTerminal t;
    t.server = server;
    t.gmt_offset = gmt_offset;
    // The coroutine reaches its captured `this` through the closure, so the TickTerminal that
    // holds the closure has to stay alive until the fetch has finished.
    t.request_ticks = [this](std::string, std::int64_t from, std::int64_t to)
        -> boost::asio::awaitable<Result<FetchedTicks>> {
      calls.push_back({from, to});
      // Runs after the call is recorded but before the ticks are read, so a test can move the
      // clock between the start of a fetch and its answer.
      if (during_fetch) during_fetch();
      if (failure) co_return fail(*failure);
      FetchedTicks out;
      for (const auto& t : ticks) {
        const auto ms = static_cast<std::int64_t>(t[0]);
        if (ms < from || !(ms < to || (inclusive_to && ms == to))) continue;
        // Checked only once a further matching tick turns up, so a fetch that ends exactly on the
        // limit is not marked. With limit 4 and 10 ticks, fetches give 4 (cut), 4 (cut) and 2 (not
        // cut).
        if (page_limit && out.values.size() / 3 == *page_limit) {
          out.cut_short = true;
          break;
        }
        out.values.insert(out.values.end(), t.begin(), t.end());
      }
      co_return out;
    };
    return t;
  }
};

// Member order matters: the folder must exist before store and cache open it, and the clock must
// be set before the cache that reads it. The cache's clock callback holds `this`, so a Fixture
// must stay where it was built.
struct Fixture {
  TempFolder dir;
  std::shared_ptr<Store> store = open_store(dir.path());
  std::atomic<std::int64_t> now{20'010 * 86'400};  // day 20010 on the trade-server clock
  std::shared_ptr<TickCache> cache = new_tick_cache(dir.path(), [this] { return now.load(); });
  FakeTerminal terminal;
  bool connected = true;

  Result<Values> ask(std::int64_t from, std::int64_t to, std::string term = "T1",
                     std::string symbol = "EURUSD") {
    boost::asio::io_context io;
    std::optional<Result<Values>> answer;
    // Looked up afresh in each ask, so flipping `connected` between two asks is all it takes to go
    // offline or come back. Ids other than T1 are unknown even while connected.
    FindTickTerminal find = [this](const std::string& id) -> std::optional<TickTerminal> {
      if (!connected || id != "T1") return std::nullopt;
      return terminal.connection();
    };
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          answer.emplace(co_await handle_ticks(term, symbol, from, to, cache, store, find));
        },
        boost::asio::detached);
    // Returns once the coroutine has finished and no work is left. That is why the lambdas may
    // refer to locals and parameters of this call, and why the answer is filled in before the next
    // line reads it.
    io.run();
    return std::move(*answer);
  }

  // The path comes from the cache itself, so the tests follow its cleaning of server names instead
  // of repeating it.
  std::filesystem::path day_file(std::int64_t day, std::string server = "Demo-1") {
    return cache->tick_day_path(server, "EURUSD", day);
  }
};

std::vector<std::int64_t> times_of(const Values& v) {
  std::vector<std::int64_t> out;
  // Takes the first of each three values; an incomplete group at the end is passed over, so
  // compare sizes as well where that matters.
  for (std::size_t i = 0; i + 3 <= v.size(); i += 3) out.push_back(static_cast<std::int64_t>(v[i]));
  return out;
}

// A file that can't be read gives the same empty result as an empty one. Bytes beyond the last
// full double are dropped, and the copy is skipped for no values because data() may then be null.
Values values_in_file(const std::filesystem::path& p) {
  const auto bytes = read_whole_file(p).value_or("");
  Values v(bytes.size() / 8);
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 8);
  return v;
}

TEST(TickDays, FloorDivisionAndSaturationAtTheLimits) {
  struct Case {
    std::int64_t t, day;
  };
  // Plain integer division rounds towards zero and would put -1 in day 0; the day must be -1. The
  // lowest int64 is no multiple of day_ms, so its day is one below the truncated quotient.
  const Case cases[] = {{0, 0},           {day_ms - 1, 0},      {day_ms, 1},
                        {-1, -1},         {-day_ms, -1},        {-day_ms - 1, -2},
                        {i64_max, i64_max / day_ms},            {i64_min, i64_min / day_ms - 1}};
  for (const auto& c : cases) EXPECT_EQ(tick_day_of(c.t), c.day) << c.t;
  // The true start of the lowest day lies below what an int64 can hold, so it is held at the
  // limit; the end of the highest day is held at the upper limit likewise.
  EXPECT_EQ(tick_day_start(tick_day_of(i64_min)), i64_min);
  EXPECT_EQ(tick_day_end(tick_day_of(i64_min)), (tick_day_of(i64_min) + 1) * day_ms);
  EXPECT_EQ(tick_day_end(tick_day_of(i64_max)), i64_max);
  EXPECT_EQ(tick_day_start(-1), -day_ms);
  // Stored times are doubles, and casting NaN or an out-of-range double to an integer is undefined
  // in C++, so the conversion has to settle those cases itself. Fractions are cut towards zero.
  EXPECT_EQ(tick_time_to_i64(std::nan("")), 0);
  EXPECT_EQ(tick_time_to_i64(1e300), i64_max);
  EXPECT_EQ(tick_time_to_i64(-1e300), i64_min);
  EXPECT_EQ(tick_time_to_i64(-2.5), -2);
  EXPECT_EQ(tick_day_key("Demo-1", "EURUSD", 20000), "Demo-1|EURUSD|20000");
}

TEST(TickCacheMemory, KeepsTheSixMostRecentlyStoredDays) {
  TempFolder dir;
  auto cache = new_tick_cache(dir.path());
  const auto day = [](double v) { return HeldTickDay{std::make_shared<const Values>(Values{v, 1, 2}), true}; };
  for (int d = 1; d <= 6; ++d) cache->remember_tick_day("S|X|" + std::to_string(d), day(d));
  EXPECT_TRUE(cache->find_tick_day("S|X|1"));
  // A look-up does not move a day; storing it again does, with its new values.
  cache->remember_tick_day("S|X|2", day(22));
  // Storing 2 again made the order 1, 3, 4, 5, 6, 2, so this seventh day drops 1 and not 2.
  cache->remember_tick_day("S|X|7", day(7));
  EXPECT_EQ(cache->held_keys(),
            (std::vector<std::string>{"S|X|3", "S|X|4", "S|X|5", "S|X|6", "S|X|2", "S|X|7"}));
  EXPECT_FALSE(cache->find_tick_day("S|X|1"));
  EXPECT_EQ((*cache->find_tick_day("S|X|2")->values)[0], 22.0);
  // A reader keeps its values after the day leaves the memory.
  const auto held = cache->find_tick_day("S|X|3")->values;
  for (int d = 8; d <= 13; ++d) cache->remember_tick_day("S|X|" + std::to_string(d), day(d));
  EXPECT_FALSE(cache->find_tick_day("S|X|3"));
  EXPECT_EQ((*held)[0], 3.0);
}

TEST(HandleTicks, ChecksTheTerminalFirstThenTheRange) {
  Fixture f;
  // The range is empty too, so the error shows that an unknown terminal is reported before the
  // range is looked at.
  auto r = f.ask(1000, 1000, "unknown");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.msg(), "This terminal is not running and nothing is saved for this request.");
  // Equal ends and reversed ends both give an empty answer, not an error, and the terminal is not
  // asked.
  for (auto [from, to] : {std::pair{1000, 1000}, std::pair{1000, 900}}) {
    auto empty = f.ask(from, to);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
  }
  EXPECT_TRUE(f.terminal.calls.empty());
}

TEST(HandleTicks, ServesAtMostTenDays) {
  struct Case {
    std::int64_t from, to;
    std::size_t days;  // 0: refused
  };
  // The limit counts the calendar days touched, not the length. The end is exclusive, so 100 to
  // 110 at exact day starts touches ten days, while the last case is shorter than ten days yet
  // touches eleven.
  const Case cases[] = {
      {100 * day_ms, 101 * day_ms, 1},             // a day start to the next day start
      {100 * day_ms + 5, 100 * day_ms + 9, 1},     // within one day
      {100 * day_ms, 110 * day_ms, 10},            // days 100 to 109
      {100 * day_ms + 5, 110 * day_ms + 1, 0},     // days 100 to 110
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps days held from an earlier one from lowering the number of
    // calls.
    Fixture f;
    auto r = f.ask(c.from, c.to);
    if (c.days == 0) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.msg(), "Tick request spans too many days");
      EXPECT_TRUE(f.terminal.calls.empty());
    } else {
      ASSERT_TRUE(r) << r.msg();
      EXPECT_EQ(f.terminal.calls.size(), c.days);
    }
  }
}

// A narrow request still fetches the full day, because only a full day can be written and reused.
// The cut to [from, to) comes afterwards: start + 30 equals the end and is left out.
TEST(HandleTicks, APastDayIsFetchedWholeWrittenAndCut) {
  Fixture f;
  const std::int64_t d = 20'000, start = d * day_ms;
  for (std::int64_t t : {start, start + 10, start + 20, start + 30, start + day_ms - 1}) f.terminal.add(t);
  auto r = f.ask(start + 10, start + 30);
  ASSERT_TRUE(r) << r.msg();
  EXPECT_EQ(times_of(*r), (std::vector<std::int64_t>{start + 10, start + 20}));
  EXPECT_EQ(f.terminal.calls, (std::vector<FakeTerminal::Call>{{start, start + day_ms}}));
  EXPECT_EQ(std::filesystem::file_size(f.day_file(d)), 5u * 24);
  EXPECT_EQ(times_of(values_in_file(f.day_file(d))).back(), start + day_ms - 1);
  // Served from memory the second time.
  auto again = f.ask(start, start + day_ms);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 15u);
  EXPECT_EQ(f.terminal.calls.size(), 1u);
}

// The current day can still gain ticks, so it gets no file, and each request asks for what follows
// the last tick held. After start + 200 the next fetch begins at start + 201.
TEST(HandleTicks, TodayIsHeldInMemoryAndToppedUpFromTheLastTickPlusOneMs) {
  Fixture f;
  const std::int64_t today = 20'010, start = today * day_ms;
  f.terminal.add(start + 100);
  f.terminal.add(start + 200);
  auto first = f.ask(start, start + day_ms);
  ASSERT_TRUE(first);
  EXPECT_EQ(times_of(*first), (std::vector<std::int64_t>{start + 100, start + 200}));
  EXPECT_FALSE(std::filesystem::exists(f.day_file(today)));

  // Lies before the new fetch start of start + 201, so the fake leaves it out and the first tick
  // at that millisecond stands alone.
  f.terminal.add(start + 200, 1.3);  // the same millisecond again is not asked twice
  f.terminal.add(start + 300);
  auto second = f.ask(start, start + day_ms);
  ASSERT_TRUE(second);
  EXPECT_EQ(f.terminal.calls,
            (std::vector<FakeTerminal::Call>{{start, start + day_ms}, {start + 201, start + day_ms}}));
  EXPECT_EQ(times_of(*second), (std::vector<std::int64_t>{start + 100, start + 200, start + 300}));
  EXPECT_EQ(f.cache->find_tick_day(tick_day_key("Demo-1", "EURUSD", today))->values->size(), 9u);
  EXPECT_FALSE(std::filesystem::exists(f.day_file(today)));

  // Nothing new: the held day is served as it is.
  auto third = f.ask(start, start + day_ms);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->size(), 9u);
  EXPECT_EQ(f.terminal.calls.back(), (FakeTerminal::Call{start + 301, start + day_ms}));
}

// A day stored while it was still running lacks its later ticks. Once the clock has moved on, it
// must be topped up once more before it counts as whole and is written.
TEST(HandleTicks, ADayHeldAsTodayIsCompletedBeforeItIsServedAsPast) {
  Fixture f;
  const std::int64_t d = 20'010, start = d * day_ms;
  f.terminal.add(start + 100);
  ASSERT_TRUE(f.ask(start, start + day_ms));
  // Late ticks of that day arrive, then midnight passes on the trade-server clock.
  f.terminal.add(start + day_ms - 50);
  f.now += 86'400;
  auto r = f.ask(start, start + day_ms);
  ASSERT_TRUE(r) << r.msg();
  EXPECT_EQ(times_of(*r), (std::vector<std::int64_t>{start + 100, start + day_ms - 50}));
  EXPECT_EQ(f.terminal.calls.back(), (FakeTerminal::Call{start + 101, start + day_ms}));
  // Now a whole past day: written, and served without asking again.
  EXPECT_EQ(std::filesystem::file_size(f.day_file(d)), 2u * 24);
  const auto calls = f.terminal.calls.size();
  ASSERT_TRUE(f.ask(start, start + day_ms));
  EXPECT_EQ(f.terminal.calls.size(), calls);
}

// The day was current when the fetch began and past when it ended, so ticks may have come in after
// the terminal answered. The day has to be judged by the clock before the fetch, or the gap would
// be saved for good.
TEST(HandleTicks, ADayThatEndsWhileItIsFetchedIsNotKeptAsWhole) {
  Fixture f;
  const std::int64_t d = 20'010, start = d * day_ms;
  f.terminal.add(start + 100);
  f.terminal.during_fetch = [&f] { f.now += 86'400; };
  ASSERT_TRUE(f.ask(start, start + day_ms));
  // Without this the second request would move the clock another day.
  f.terminal.during_fetch = nullptr;
  EXPECT_FALSE(std::filesystem::exists(f.day_file(d)));
  f.terminal.add(start + day_ms - 5);
  auto r = f.ask(start, start + day_ms);
  ASSERT_TRUE(r);
  EXPECT_EQ(times_of(*r), (std::vector<std::int64_t>{start + 100, start + day_ms - 5}));
  EXPECT_EQ(std::filesystem::file_size(f.day_file(d)), 48u);
}

// Offline, an incomplete day in memory is better than an error, so it is served even after
// midnight, but it is not written: a file would pass for the whole day.
TEST(HandleTicks, AwayFromTheTerminalWhatIsHeldIsServedAndCompletedWhenItIsBack) {
  Fixture f;
  const std::int64_t d = 20'010, start = d * day_ms;
  f.terminal.add(start + 100);
  ASSERT_TRUE(f.ask(start, start + day_ms));
  f.connected = false;
  auto still_today = f.ask(start, start + day_ms);
  ASSERT_TRUE(still_today) << still_today.msg();
  EXPECT_EQ(still_today->size(), 3u);
  // Midnight passes while the terminal is away: the day held is still served.
  f.now += 86'400;
  auto past = f.ask(start, start + day_ms);
  ASSERT_TRUE(past) << past.msg();
  EXPECT_EQ(times_of(*past), (std::vector<std::int64_t>{start + 100}));
  EXPECT_FALSE(std::filesystem::exists(f.day_file(d)));
  // Back again: the rest of the day is asked for, and the whole day written.
  f.terminal.add(start + day_ms - 50);
  f.connected = true;
  auto whole = f.ask(start, start + day_ms);
  ASSERT_TRUE(whole) << whole.msg();
  EXPECT_EQ(times_of(*whole), (std::vector<std::int64_t>{start + 100, start + day_ms - 50}));
  // Completion resumes after the one tick held instead of fetching the day again.
  EXPECT_EQ(f.terminal.calls.back(), (FakeTerminal::Call{start + 101, start + day_ms}));
  EXPECT_EQ(std::filesystem::file_size(f.day_file(d)), 2u * 24);
}

// Being in the past is not enough for a day to be whole; the terminal must also have said it has
// no more. The three requests hold 4, 8 and then 10 ticks, and the file appears only with the
// third.
TEST(HandleTicks, ADayCutShortAtThePageLimitIsServedButNeverKeptAsWhole) {
  Fixture f;
  f.store->remember_server("T1", "Demo-1");
  const std::int64_t d = 20'000, start = d * day_ms;
  for (int i = 0; i < 10; ++i) f.terminal.add(start + 1000 * i);
  f.terminal.page_limit = 4;
  auto first = f.ask(start, start + day_ms);
  ASSERT_TRUE(first) << first.msg();
  EXPECT_EQ(times_of(*first), (std::vector<std::int64_t>{start, start + 1000, start + 2000, start + 3000}));
  EXPECT_FALSE(std::filesystem::exists(f.day_file(d)));
  // Asked again, the day goes on from its last tick until the terminal has no more.
  auto second = f.ask(start, start + day_ms);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->size(), 8u * 3);
  EXPECT_EQ(f.terminal.calls.back(), (FakeTerminal::Call{start + 3001, start + day_ms}));
  EXPECT_FALSE(std::filesystem::exists(f.day_file(d)));
  auto third = f.ask(start, start + day_ms);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->size(), 10u * 3);
  EXPECT_EQ(std::filesystem::file_size(f.day_file(d)), 10u * 24);
  // Whole now: served from memory and file without the terminal.
  const auto calls = f.terminal.calls.size();
  f.connected = false;
  // A new cache over the same folder starts with empty memory, so the answer below can only come
  // from the day file.
  f.cache = new_tick_cache(f.dir.path(), [&f] { return f.now.load(); });
  auto offline = f.ask(start, start + day_ms);
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->size(), 10u * 3);
  EXPECT_EQ(f.terminal.calls.size(), calls);
}

// The server name is part of the file path and the memory key, and offline there is no terminal to
// supply it. The test never calls remember_server, so the request itself must have stored it.
TEST(HandleTicks, TheServerIsRememberedWhenTicksAreStoredUnderIt) {
  Fixture f;
  const std::int64_t d = 20'000, start = d * day_ms;
  f.terminal.add(start + 5);
  ASSERT_TRUE(f.ask(start, start + day_ms));
  EXPECT_EQ(f.store->remembered_server("T1"), "Demo-1");
  f.connected = false;
  auto offline = f.ask(start, start + day_ms);
  ASSERT_TRUE(offline) << offline.msg();
  EXPECT_EQ(times_of(*offline), (std::vector<std::int64_t>{start + 5}));
}

TEST(HandleTicks, OfflineRequestsAreServedFromTheDayFilesOfTheRememberedServer) {
  Fixture f;
  f.store->remember_server("T1", "Demo-1");
  const std::int64_t first = 20'000;
  for (std::int64_t d = first; d < first + 3; ++d) f.terminal.add(d * day_ms + 7);
  ASSERT_TRUE(f.ask(first * day_ms, (first + 3) * day_ms));
  f.connected = false;
  // A fresh cache: nothing in memory, everything from the files.
  f.cache = new_tick_cache(f.dir.path(), [&f] { return f.now.load(); });
  const auto calls = f.terminal.calls.size();
  auto r = f.ask(first * day_ms, (first + 3) * day_ms);
  ASSERT_TRUE(r) << r.msg();
  EXPECT_EQ(times_of(*r), (std::vector<std::int64_t>{first * day_ms + 7, (first + 1) * day_ms + 7,
                                                     (first + 2) * day_ms + 7}));
  EXPECT_EQ(f.terminal.calls.size(), calls);
  // One day more, never fetched: the whole request fails.
  auto missing = f.ask(first * day_ms, (first + 4) * day_ms);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.msg(), not_saved);
}

// An empty file means "fetched, no ticks" and a missing file means "never fetched". Days 20001 and
// 20002 are the weekend; without their empty files the four-day request would fail offline.
TEST(HandleTicks, APastDayWithoutTicksIsStoredSoAWeekendIsAnsweredOffline) {
  Fixture f;
  f.store->remember_server("T1", "Demo-1");
  const std::int64_t friday = 20'000;
  f.terminal.add(friday * day_ms + 5);
  f.terminal.add((friday + 3) * day_ms + 5);
  ASSERT_TRUE(f.ask(friday * day_ms, (friday + 4) * day_ms));
  EXPECT_TRUE(std::filesystem::exists(f.day_file(friday + 1)));
  EXPECT_EQ(std::filesystem::file_size(f.day_file(friday + 1)), 0u);
  f.connected = false;
  f.cache = new_tick_cache(f.dir.path(), [&f] { return f.now.load(); });
  auto r = f.ask(friday * day_ms, (friday + 4) * day_ms);
  ASSERT_TRUE(r) << r.msg();
  EXPECT_EQ(times_of(*r), (std::vector<std::int64_t>{friday * day_ms + 5, (friday + 3) * day_ms + 5}));
}

TEST(HandleTicks, DayFilesAreValidOnlyInWholeTicks) {
  struct Case {
    std::size_t bytes;
    bool valid;
  };
  // 100 bytes are 12 full doubles, or four ticks, with 4 bytes over, and still count. 32 bytes are
  // 4 doubles and 8 bytes are 1, neither a multiple of three, so those files are rejected.
  for (const Case c : {Case{100, true}, Case{96, true}, Case{0, true}, Case{32, false}, Case{8, false}}) {
    SCOPED_TRACE(c.bytes);
    Fixture f;
    f.store->remember_server("T1", "Demo-1");
    const std::int64_t d = 20'000;
    std::string bytes(c.bytes, '\0');
    for (std::size_t i = 0; i + 24 <= c.bytes; i += 24) {
      const double tick[3] = {static_cast<double>(d * day_ms + static_cast<std::int64_t>(i)), 1.0, 1.1};
      std::memcpy(bytes.data() + i, tick, 24);
    }
    std::filesystem::create_directories(f.day_file(d).parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the request reads them. It doesn't create folders, hence the line before.
    std::ofstream(f.day_file(d), std::ios::binary) << bytes;
    f.connected = false;
    auto offline = f.ask(d * day_ms, (d + 1) * day_ms);
    EXPECT_EQ(offline.ok(), c.valid);
    if (c.valid) {
      EXPECT_EQ(offline->size(), c.bytes / 24 * 3);
    }
    if (!c.valid) {
      // Connected, an invalid file is fetched again and replaced.
      f.connected = true;
      f.terminal.add(d * day_ms + 1);
      auto online = f.ask(d * day_ms, (d + 1) * day_ms);
      ASSERT_TRUE(online);
      // Exactly one tick, so the old content was replaced and not added to.
      EXPECT_EQ(std::filesystem::file_size(f.day_file(d)), 24u);
    }
  }
}

// The second request covers day d, which is held, and d + 1, which needs the terminal. The
// terminal's own message is passed on, and the failed day leaves no file that would later read as
// a day without ticks.
TEST(HandleTicks, AFailedFetchFailsTheWholeRequest) {
  Fixture f;
  const std::int64_t d = 20'000;
  f.terminal.add(d * day_ms + 1);
  ASSERT_TRUE(f.ask(d * day_ms, (d + 1) * day_ms));
  f.terminal.failure = older_bridge;
  // A day already held is still served; one that needs a fetch fails the request.
  auto held = f.ask(d * day_ms, (d + 1) * day_ms);
  EXPECT_TRUE(held);
  auto r = f.ask(d * day_ms, (d + 2) * day_ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.msg(), older_bridge);
  EXPECT_FALSE(std::filesystem::exists(f.day_file(d + 1)));
}

// A request may span up to ten days while memory holds six, so the answer must not depend on all
// its days still being held at the end.
TEST(HandleTicks, TheSeventhDayPushesOutTheOldest) {
  Fixture f;
  const std::int64_t first = 20'000;
  for (std::int64_t d = first; d < first + 7; ++d) f.terminal.add(d * day_ms + 1);
  ASSERT_TRUE(f.ask(first * day_ms, (first + 7) * day_ms));
  const auto keys = f.cache->held_keys();
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_EQ(keys.front(), tick_day_key("Demo-1", "EURUSD", first + 1));
  // The pushed-out day comes back from its file, not the terminal.
  const auto calls = f.terminal.calls.size();
  ASSERT_TRUE(f.ask(first * day_ms, (first + 1) * day_ms));
  EXPECT_EQ(f.terminal.calls.size(), calls);
  // A day read back from its file is stored in memory again as the newest.
  EXPECT_EQ(f.cache->held_keys().back(), tick_day_key("Demo-1", "EURUSD", first));
}

// Both names become the folder A_B, so the second request finds the first one's file. Memory keys
// use the names as given, which leaves two entries for the same day.
TEST(HandleTicks, ServersThatCleanAlikeShareFilesButNotMemory) {
  Fixture f;
  const std::int64_t d = 20'000;
  f.terminal.server = "A/B";
  f.terminal.add(d * day_ms + 1);
  ASSERT_TRUE(f.ask(d * day_ms, (d + 1) * day_ms));
  f.terminal.server = "A_B";
  ASSERT_TRUE(f.ask(d * day_ms, (d + 1) * day_ms));
  EXPECT_EQ(f.terminal.calls.size(), 1u);  // the second came from the shared file
  EXPECT_EQ(f.cache->held_keys(), (std::vector<std::string>{tick_day_key("A/B", "EURUSD", d),
                                                            tick_day_key("A_B", "EURUSD", d)}));
  EXPECT_EQ(files_below(f.dir.path()),
            (std::vector<std::string>{"terminals.json", "ticks/A_B/EURUSD/20000.ticks"}));
  EXPECT_EQ(f.store->remembered_server("T1"), "A_B");
}

// With an inclusive end, the fetch for day d also brings the tick at the start of d + 1, which the
// next fetch brings again. Each day must keep only its own ticks, or that one would appear twice.
TEST(HandleTicks, ATickAtMidnightIsAnsweredOnceWhenTheTerminalSendsItForBothDays) {
  Fixture f;
  f.terminal.inclusive_to = true;
  const std::int64_t d = 20'000;
  for (std::int64_t t : {d * day_ms + 5, (d + 1) * day_ms, (d + 1) * day_ms + 5}) f.terminal.add(t);
  auto r = f.ask(d * day_ms, (d + 2) * day_ms);
  ASSERT_TRUE(r);
  EXPECT_EQ(times_of(*r), (std::vector<std::int64_t>{d * day_ms + 5, (d + 1) * day_ms, (d + 1) * day_ms + 5}));
}

TEST(HandleTicks, TimesNearTheLimitsOfTheRange) {
  Fixture f;
  auto low = f.ask(i64_min, i64_min + 10);
  ASSERT_TRUE(low) << low.msg();
  EXPECT_EQ(f.terminal.calls.back(), (FakeTerminal::Call{i64_min, tick_day_start(tick_day_of(i64_min) + 1)}));
  auto high = f.ask(i64_max - 10, i64_max);
  ASSERT_TRUE(high) << high.msg();
  EXPECT_EQ(f.terminal.calls.back().to, i64_max);
  // The span is far over ten days, and working it out near both limits must not overflow into a
  // small or negative number that would slip past the check.
  auto wide = f.ask(i64_min, i64_max);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.msg(), "Tick request spans too many days");
  auto negative = f.ask(-day_ms - 5, 5);
  ASSERT_TRUE(negative);
  // One call for the low range, one for the high, none for the refused one and three for the last,
  // which crosses zero and relies on days rounding down.
  EXPECT_EQ(f.terminal.calls.size(), 5u);  // days -2, -1 and 0
}

}  // namespace
}  // namespace zv
