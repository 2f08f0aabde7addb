/*
 * Checks how symbol lists, symbol specs and calendar events are kept by a store on a temporary
 * folder, by writing values, reading them back and planting malformed files. A calendar merge
 * takes a requested range and the answer for it: stored events inside the range go, the answer's
 * events come in, and the result is ordered by time and cut to the newest max_stored_events. The
 * merge cases run twice from one table, first on merged_calendar in memory and then through
 * merge_calendar and the file, with times_of making the results comparable as strings.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "store/store.hpp"
#include "support/temp_folder.hpp"

namespace zv {
namespace {

using testing::TempFolder;

void put_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The default name "e" marks stored events, while most merge cases name their answer events "a",
// so a result shows which side each event came from.
CalendarEvent event(std::int64_t time, std::string name = "e") {
  CalendarEvent e;
  e.time = time;
  e.currency = "EUR";
  e.country = "EU";
  e.importance = 2;
  e.name = std::move(name);
  e.actual = 1.5;
  e.unit = 1;
  return e;
}

std::string times_of(const std::vector<CalendarEvent>& events) {
  std::string s;
  for (const auto& e : events) s += std::to_string(e.time) + e.name + " ";
  return s;
}

TEST(StoredSymbols, RoundTripAndRefuseABadElementWhole) {
  TempFolder dir;
  auto store = open_store(dir.path());
  // A server with nothing stored gives no value, which differs from the empty list that a stored
  // "[]" gives further down.
  EXPECT_FALSE(store->load_symbols("Demo"));
  const std::vector<SymbolInfo> symbols = {{"EURUSD", "Euro vs \"Dollar\"", "Forex\\Majors", 5, true},
                                           {"XAUUSD", "Gold \xC3\xA9", "Metals", 2, false}};
  store->save_symbols("Demo", symbols);
  EXPECT_EQ(store->load_symbols("Demo"), symbols);
  // Another terminal on the same server reads the same file.
  EXPECT_EQ(store->load_symbols("Demo"), symbols);

  store->save_symbols("Empty", {});
  EXPECT_EQ(read_whole_file(store->symbols_path("Empty")), "[]");
  EXPECT_EQ(store->load_symbols("Empty"), std::vector<SymbolInfo>{});

  // The first element is valid and the second has digits of 256, which is refused. The load gives
  // nothing at all rather than the one good symbol.
  put_file(store->symbols_path("Bad"),
           "[{\"name\":\"A\",\"desc\":\"\",\"path\":\"\",\"digits\":5,\"selected\":true},"
           "{\"name\":\"B\",\"desc\":\"\",\"path\":\"\",\"digits\":256,\"selected\":true}]");
  EXPECT_FALSE(store->load_symbols("Bad"));
}

TEST(StoredSpecs, RoundTripAndMissingIsNone) {
  TempFolder dir;
  auto store = open_store(dir.path());
  SymbolSpec spec;
  spec.digits = 5;
  spec.point = 0.00001;
  spec.volMax = 100000;
  spec.bid = 1.08;
  spec.ask = 1.0801;
  spec.profitCurrency = "USD";
  spec.accountCurrency = "EUR";
  store->save_spec("Demo", "EURUSD", spec);
  EXPECT_EQ(store->load_spec("Demo", "EURUSD"), spec);
  EXPECT_FALSE(store->load_spec("Demo", "GBPUSD"));
  EXPECT_FALSE(store->load_spec("Other", "EURUSD"));
  // The text before it, {"digits":5, is 12 characters long, so the search fixes the member order
  // as well as the plain decimal form of 0.00001, with no exponent.
  EXPECT_EQ(read_whole_file(store->spec_path("Demo", "EURUSD"))->find("\"point\":0.00001,"), 12u);
}

TEST(StoredCalendar, MergeReplacesTheRequestedRange) {
  struct Case {
    const char* name;
    std::vector<CalendarEvent> stored;
    // Both ends belong to the range, so 20 to 30 removes the events at 20 and 30. If from is
    // greater than to, the range is empty and nothing is removed.
    std::int64_t from, to;
    std::vector<CalendarEvent> answer;
    std::string result;
  };
  const std::vector<CalendarEvent> four = {event(10), event(20), event(30), event(40)};
  const Case cases[] = {
      {"into nothing", {}, 0, 100, {event(5), event(1)}, "1e 5e "},
      {"an empty answer clears the range", four, 20, 30, {}, "10e 40e "},
      {"an empty answer over everything leaves an empty list", four, 0, 100, {}, ""},
      {"answer events replace the range", four, 15, 35, {event(25, "a")}, "10e 25a 40e "},
      {"an answer event outside the range is kept", four, 20, 30, {event(50, "a"), event(5, "a")},
       "5a 10e 40e 50a "},
      {"stored events before answer events of the same time", four, 20, 30, {event(10, "a")},
       "10e 10a 40e "},
      {"the range bounds are inclusive", four, 10, 40, {}, ""},
      {"a reversed range removes nothing", four, 30, 20, {event(35, "a")},
       "10e 20e 30e 35a 40e "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(times_of(merged_calendar(c.stored, c.from, c.to, c.answer)), c.result);

    TempFolder dir;
    auto store = open_store(dir.path());
    // No stored event in the table has time 0, and the store is new, so this merge just lays down
    // the starting events. With none to store it is skipped, and the next merge then starts
    // without a file.
    if (!c.stored.empty()) store->merge_calendar("Demo", 0, 0, c.stored);
    store->merge_calendar("Demo", c.from, c.to, c.answer);
    const auto file = load_calendar_file(store->calendar_path("Demo"));
    ASSERT_TRUE(file);
    EXPECT_EQ(times_of(*file), c.result);
    if (c.result.empty()) {
      // Clearing the last event leaves a file with an empty list; the file is not deleted.
      EXPECT_EQ(read_whole_file(store->calendar_path("Demo")), "[]");
    }
  }
}

TEST(StoredCalendar, KeepsTheNewest40000Events) {
  std::vector<CalendarEvent> stored;
  for (std::int64_t t = 0; t < static_cast<std::int64_t>(max_stored_events); ++t) stored.push_back(event(t));
  struct Case {
    std::vector<CalendarEvent> answer;
    std::size_t size;
    std::int64_t first;
  };
  const Case cases[] = {
      {{event(1'000'000)}, max_stored_events, 1},        // 40,001 loses the earliest
      {{event(-5)}, max_stored_events, 0},               // an older one is itself dropped
      {{}, max_stored_events, 0},                        // exactly 40,000 stays
  };
  for (const auto& c : cases) {
    // The range lies beyond all the events, so nothing is removed by it and only the size limit
    // acts. Adding 1,000,000 pushes out time 0, leaving 1 in front; adding -5 makes that event the
    // earliest, so it goes itself and 0 stays.
    const auto merged = merged_calendar(stored, 5'000'000, 5'000'001, c.answer);
    EXPECT_EQ(merged.size(), c.size);
    EXPECT_EQ(merged.front().time, c.first);
  }
  TempFolder dir;
  auto store = open_store(dir.path());
  store->merge_calendar("Demo", 0, 0, stored);
  store->merge_calendar("Demo", 5'000'000, 5'000'001, {event(1'000'000)});
  const auto file = load_calendar_file(store->calendar_path("Demo"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), max_stored_events);
  EXPECT_EQ(file->front().time, 1);
}

TEST(StoredCalendar, ReadsTheRangeInclusively) {
  TempFolder dir;
  auto store = open_store(dir.path());
  EXPECT_TRUE(store->read_calendar("Demo", 0, 100).empty());
  // The event at -4 lies outside the merged range but is stored all the same, which the read from
  // -10 to 0 relies on.
  store->merge_calendar("Demo", 0, 100, {event(10), event(20), event(30), event(-4)});
  struct Case {
    std::int64_t from, to;
    std::string result;
  };
  const Case cases[] = {{10, 30, "10e 20e 30e "}, {11, 29, "20e "}, {30, 10, ""},
                        {-10, 0, "-4e "}, {31, 100, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(times_of(store->read_calendar("Demo", c.from, c.to)), c.result) << c.from << ".." << c.to;
  }
}

TEST(StoredCalendar, ABadFileCountsAsNothingAndIsReplaced) {
  TempFolder dir;
  auto store = open_store(dir.path());
  // An event with only a time lacks other members, and that is enough for the whole file to be
  // refused.
  put_file(store->calendar_path("Demo"), "[{\"time\":1}]");
  EXPECT_FALSE(load_calendar_file(store->calendar_path("Demo")));
  EXPECT_TRUE(store->read_calendar("Demo", 0, 100).empty());
  store->merge_calendar("Demo", 50, 60, {event(55)});
  EXPECT_EQ(times_of(store->read_calendar("Demo", 0, 100)), "55e ");
  // An event without a published value keeps its member as null.
  auto e = event(70);
  // The optional is emptied so that the test can follow it through the file: written as null, it
  // must come back without a value, not as zero.
  e.actual.reset();
  store->merge_calendar("Demo", 70, 70, {e});
  EXPECT_NE(read_whole_file(store->calendar_path("Demo"))->find("\"actual\":null"), std::string::npos);
  EXPECT_FALSE(store->read_calendar("Demo", 70, 70).at(0).actual);
}

}  // namespace
}  // namespace zv
