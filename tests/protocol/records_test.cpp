/*
 * Pins how market, news, terminal and user records turn into JSON text and back. A record has up
 * to two written forms: the stored text, whose members follow a fixed order, and the endpoint
 * form, whose members are sorted by name. The small helpers build sample records and capture
 * writer output in a string, and the tests compare that output exactly or feed it to the matching
 * parser. Tables pair an input text with whether the parser must accept it, so each row stands for
 * one reading rule.
 */
#include "protocol/records.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace zv {
namespace {

// Baseline that other tests change one member at a time. The endpoint test spells out every value
// set here, so a change to any of them must be repeated in that expected text.
SymbolSpec sample_spec() {
  SymbolSpec s;
  s.digits = 5;
  s.point = 0.00001;
  s.contractSize = 100000;
  s.tickSize = 0.00001;
  s.tickValue = 1;
  s.volMin = 0.01;
  s.volMax = 100;
  s.volStep = 0.01;
  s.marginPerLot = 1085.5;
  s.swapLong = -6.93;
  s.swapShort = 1.2;
  s.swapMode = 1;
  s.swap3day = 3;
  s.stopsLevel = 0;
  s.spread = 12;
  s.leverage = 100;
  s.bid = 1.08551;
  s.ask = 1.08563;
  s.profitCurrency = "USD";
  s.accountCurrency = "EUR";
  return s;
}

// Filled by position: time, currency, country, importance, name, actual, forecast, previous, unit,
// multiplier, digits. The quotes in the name exercise escaping, and the missing previous value
// exercises null.
CalendarEvent sample_event() {
  return CalendarEvent{1700000000, "USD", "United States", 3, "Nonfarm \"Payrolls\"", 199.0, 180.5, std::nullopt, 0, 1, 1};
}

std::string spec_text(const SymbolSpec& s) {
  std::string out;
  symbol_spec_to_text(s, out);
  return out;
}

// Adapts any function that takes a record and a writer. The writer fills the string it was given
// and no finishing call follows, so f alone has to produce the complete text.
template <class F, class T>
std::string as_json(F f, const T& v) {
  std::string out;
  json::Writer w(out);
  f(v, w);
  return out;
}

// The same record is written both ways: stored text starts with the name, while the endpoint
// starts with "desc" because it sorts. The single backslash in each field has to come out doubled
// in both.
TEST(MarketRecords, SymbolListOrdersOnDiskAndOnTheEndpoint) {
  SymbolInfo s{"EURUSD", "Euro vs \\ Dollar", "Forex\\Majors", 5, true};
  std::string text;
  symbol_info_to_text(s, text);
  EXPECT_EQ(text, R"({"name":"EURUSD","desc":"Euro vs \\ Dollar","path":"Forex\\Majors","digits":5,"selected":true})");
  EXPECT_EQ(as_json(symbol_info_to_json, s),
            R"({"desc":"Euro vs \\ Dollar","digits":5,"name":"EURUSD","path":"Forex\\Majors","selected":true})");
}

TEST(MarketRecords, SymbolListRoundTrips) {
  // EURUSD appears twice on purpose: the list keeps duplicates and their order. The second entry
  // needs a newline and a quote escaped, and 255 is the largest digits value the reader takes.
  std::vector<SymbolInfo> list = {{"EURUSD", "Euro", "Forex", 5, true}, {"X\n\"", "", "", 0, false}, {"EURUSD", "dup", "", 255, true}};
  std::string text = json::to_text(list);
  auto back = parse_symbol_infos(text);
  ASSERT_TRUE(back.ok()) << back.msg();
  EXPECT_EQ(*back, list);

  EXPECT_EQ(json::to_text(std::vector<SymbolInfo>{}), "[]");
  // An empty list is a successful result with no elements, not an error.
  auto empty = parse_symbol_infos("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(MarketRecords, SpecFloatFormsOnDisk) {
  struct Row {
    double point, volMax;
    // The expected pieces include the member name and the trailing comma, so the whole number must
    // match. Without the comma, 100000.0 would also be found at the start of a longer number.
    const char* point_text;
    const char* volmax_text;
  };
  // Shows where the notation switches: 0.00001 stays positional but 0.000001 becomes 1e-6, and
  // 1e16 gains an exponent with a plus sign. Whole values keep ".0", and 0.1 + 0.2 needs all 17
  // digits to read back as the same double.
  const Row rows[] = {
      {0.000001, 100000, "\"point\":1e-6,", "\"volMax\":100000.0,"},
      {0.00001, 1e16, "\"point\":0.00001,", "\"volMax\":1e+16,"},
      {0.1 + 0.2, 0.1, "\"point\":0.30000000000000004,", "\"volMax\":0.1,"},
  };
  for (const auto& r : rows) {
    SymbolSpec s = sample_spec();
    s.point = r.point;
    s.volMax = r.volMax;
    std::string text = spec_text(s);
    EXPECT_NE(text.find(r.point_text), std::string::npos) << text;
    EXPECT_NE(text.find(r.volmax_text), std::string::npos) << text;
    auto back = parse_symbol_spec(text);
    ASSERT_TRUE(back.ok()) << back.msg();
    EXPECT_EQ(*back, s);
  }
}

// Sorting goes by character code, so "swap3day" comes before "swapLong" because digits sort below
// letters. Floating members keep ".0" when whole, as in 100000.0, while integer members such as
// digits do not.
TEST(MarketRecords, SpecOnTheEndpointIsSortedByName) {
  std::string out = as_json(symbol_spec_to_json, sample_spec());
  EXPECT_EQ(out,
            R"({"accountCurrency":"EUR","ask":1.08563,"bid":1.08551,"contractSize":100000.0,"digits":5,)"
            R"("leverage":100,"marginPerLot":1085.5,"point":0.00001,"profitCurrency":"USD","spread":12,)"
            R"("stopsLevel":0,"swap3day":3,"swapLong":-6.93,"swapMode":1,"swapShort":1.2,"tickSize":0.00001,)"
            R"("tickValue":1.0,"volMax":100.0,"volMin":0.01,"volStep":0.01})");
}

// JSON has no NaN, so both writers put null in its place. The reader wants a number for bid, which
// means such a spec can be written but not loaded again.
TEST(MarketRecords, SpecWithNonFiniteBidIsWrittenAsNullAndThenRefused) {
  SymbolSpec s = sample_spec();
  s.bid = std::numeric_limits<double>::quiet_NaN();
  std::string text = spec_text(s);
  EXPECT_NE(text.find("\"bid\":null,"), std::string::npos);
  EXPECT_NE(as_json(symbol_spec_to_json, s).find("\"bid\":null,"), std::string::npos);
  EXPECT_FALSE(parse_symbol_spec(text).ok());
}

// Replaces the text of one member value in a stored spec.
std::string spec_with(const std::string& member, const std::string& value) {
  std::string text = spec_text(sample_spec());
  // The quotes and colon make the search hit a whole member name, not part of a longer name or of
  // a value. The member must be one the writer emits, since the search result is used without a
  // check.
  std::string key = "\"" + member + "\":";
  auto at = text.find(key) + key.size();
  // The old value ends at the next comma or closing brace, which holds because no sample value
  // contains either. For example, digits with "256" turns "digits":5, into "digits":256, and
  // leaves the rest alone.
  auto end = text.find_first_of(",}", at);
  return text.replace(at, end - at, value);
}

TEST(MarketRecords, SpecValueForms) {
  struct Row {
    const char* member;
    const char* value;
    bool ok;
  };
  // Integer members refuse a fraction even when it is zero, as in 5.0, and are range checked:
  // digits stops at 255 and swapMode accepts 4294967295, while leverage refuses 4294967296, one
  // past 32 bits. Floating members take a plain 1 or -0, but not null or a quoted number.
  const Row rows[] = {
      {"point", "1", true},          {"digits", "5.0", false},  {"digits", "256", false},
      {"digits", "255", true},       {"swapMode", "-1", false}, {"swapMode", "4294967295", true},
      {"leverage", "4294967296", false}, {"bid", "null", false}, {"bid", "-0", true},
      {"profitCurrency", "1", false}, {"profitCurrency", "null", false}, {"ask", "\"1.0\"", false},
  };
  for (const auto& r : rows) {
    std::string text = spec_with(r.member, r.value);
    auto got = parse_symbol_spec(text);
    EXPECT_EQ(got.ok(), r.ok) << text;
  }
  // The table only checks acceptance, so this confirms that an integer literal really lands in the
  // floating member as 1.0.
  auto one = parse_symbol_spec(spec_with("point", "1"));
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->point, 1.0);
}

TEST(MarketRecords, CalendarRoundTripsWithAbsentValues) {
  // The second event covers the other extremes: a time before 1970, empty strings, and a previous
  // value present while actual and forecast are absent.
  std::vector<CalendarEvent> list = {sample_event(), CalendarEvent{-86400, "", "", 0, "", std::nullopt, std::nullopt, -0.5, 1, 0, 2}};
  std::string text = json::to_text(list);
  // Both sides are cut to 140 characters, which ends right after the comma behind 180.5. The null
  // for previous lies beyond the cut and is compared in the endpoint form further down.
  EXPECT_EQ(text.substr(0, 140),
            std::string(R"([{"time":1700000000,"currency":"USD","country":"United States","importance":3,"name":"Nonfarm \"Payrolls\"",)"
                        R"("actual":199.0,"forecast":180.5,"previous":null,)").substr(0, 140));
  auto back = parse_calendar_events(text);
  ASSERT_TRUE(back.ok()) << back.msg();
  EXPECT_EQ(*back, list);
  EXPECT_EQ(as_json(calendar_event_to_json, sample_event()),
            R"({"actual":199.0,"country":"United States","currency":"USD","digits":1,"forecast":180.5,)"
            R"("importance":3,"multiplier":1,"name":"Nonfarm \"Payrolls\"","previous":null,"time":1700000000,"unit":0})");
}

TEST(MarketRecords, CalendarFileReadingRules) {
  // Bare members without braces, so that each row can append one more before closing the object.
  // It leaves out "actual" to show that this member may be missing.
  const std::string ok_member =
      R"("time":1,"currency":"EUR","country":"EU","importance":2,"name":"CPI","forecast":1.5,"previous":null,"unit":1,"multiplier":0,"digits":1)";
  struct Row {
    std::string text;
    bool ok;
  };
  // Actual, forecast and previous may be absent or null, but a missing unit fails. Known members
  // may not repeat, while unknown ones are skipped at any depth. Time is a signed 64-bit number,
  // so 9223372036854775808 is one too large. The array shape needs exactly eleven values, and only
  // whitespace may follow the list.
  const Row rows[] = {
      {"[{" + ok_member + "}]", true},                                       // no "actual" at all
      {"[{" + ok_member + R"(,"actual":null})" + "]", true},
      {"[{" + ok_member + R"(,"name":"again"})" + "]", false},               // a field twice
      {"[{" + ok_member + R"(,"extra":{"deep":[1,{"x":[]}]}})" + "]", true},  // unknown nested member
      {R"([{"time":1,"currency":"EUR","country":"EU","importance":2,"name":"CPI","multiplier":0,"digits":1}])", false},  // no unit
      {R"([{"time":-5,"currency":"","country":"","importance":0,"name":"","unit":0,"multiplier":0,"digits":0}])", true},
      {R"([{"time":9223372036854775808,"currency":"","country":"","importance":0,"name":"","unit":0,"multiplier":0,"digits":0}])", false},
      {R"([[1,"EUR","EU",2,"CPI",null,1,2,1,0,1]])", true},                   // array shape
      {R"([[1,"EUR","EU",2,"CPI",null,1,2,1,0]])", false},                    // one value fewer
      {R"([[1,"EUR","EU",2,"CPI",null,1,2,1,0,1,0]])", false},                // one value more
      {R"([[1,"EUR","EU",2,"CPI",null,1,2,1,0,1]] )" "\n", true},
      {R"([[1,"EUR","EU",2,"CPI",null,1,2,1,0,1]] [])", false},
      {"{" + ok_member + "}", false},                                        // a record, not a list
      {"\xef\xbb\xbf[]", false},
      {"null", false},
  };
  for (const auto& r : rows) {
    auto got = parse_calendar_events(r.text);
    EXPECT_EQ(got.ok(), r.ok) << r.text << (got.ok() ? "" : " -> " + got.msg());
  }
  auto arr = parse_calendar_events(R"([[1,"EUR","EU",2,"CPI",null,1,2,1,0,1]])");
  auto obj = parse_calendar_events("[{" + ok_member + "}]");
  ASSERT_TRUE(arr.ok() && obj.ok());
  EXPECT_EQ((*arr)[0].name, "CPI");
  EXPECT_FALSE((*arr)[0].actual);
  // Position decides the member in the array shape: the sixth value, null, is actual, and the
  // seventh, 1, is forecast.
  EXPECT_EQ((*arr)[0].forecast, 1.0);
  EXPECT_FALSE((*obj)[0].actual);
}

// The symbol parser wants a list and the spec parser a single record, and neither converts one
// into the other. After the value only whitespace may follow, and a leading UTF-8 byte order mark
// is refused.
TEST(MarketRecords, TopLevelShapes) {
  std::string one_info = R"({"name":"A","desc":"","path":"","digits":1,"selected":false})";
  EXPECT_FALSE(parse_symbol_infos(one_info).ok());
  EXPECT_TRUE(parse_symbol_infos("[" + one_info + "]").ok());
  std::string spec = spec_text(sample_spec());
  EXPECT_TRUE(parse_symbol_spec(spec + " \r\n\t").ok());
  EXPECT_FALSE(parse_symbol_spec("[" + spec + "]").ok());
  EXPECT_FALSE(parse_symbol_spec(spec + spec).ok());
  EXPECT_FALSE(parse_symbol_spec(spec + "x").ok());
  EXPECT_FALSE(parse_symbol_spec("\xef\xbb\xbf" + spec).ok());
  EXPECT_FALSE(parse_symbol_infos("\"[]\"").ok());
}

TEST(NewsRecords, FeedEntries) {
  struct Row {
    const char* text;
    bool ok;
  };
  // Title, country and date are required. The others may be left out, but when present they must
  // be strings, so null and the number 3 both fail. A repeated unknown member passes where a
  // repeated date does not. Arrays may stop early: three and five values pass, two are too few and
  // seven too many.
  const Row rows[] = {
      {R"([{"title":"CPI","country":"USD","date":"2024-01-11T08:30:00-05:00"}])", true},
      {R"([{"country":"USD","date":"d"}])", false},
      {R"([{"title":"CPI","date":"d"}])", false},
      {R"([{"title":"CPI","country":"USD"}])", false},
      {R"([{"title":"CPI","country":"USD","date":"d","url":{"a":[1,{"b":null}]},"x":1,"x":2}])", true},
      {R"([{"title":"CPI","country":"USD","date":"d","date":"d"}])", false},
      {R"([{"title":"CPI","country":"USD","date":"d","forecast":null}])", false},
      {R"([{"title":"CPI","country":"USD","date":"d","impact":3}])", false},
      {R"([["CPI","USD","d"]])", true},
      {R"([["CPI","USD","d","High","1%"]])", true},
      {R"([["CPI","USD"]])", false},
      {R"([["CPI","USD","d","High","1%","2%","x"]])", false},
      {R"({"title":"CPI","country":"USD","date":"d"})", false},
      {"", false},
      {"[]", true},
  };
  for (const auto& r : rows) {
    auto got = parse_raw_calendar(r.text);
    EXPECT_EQ(got.ok(), r.ok) << r.text << (got.ok() ? "" : " -> " + got.msg());
  }
  auto missing = parse_raw_calendar(R"([{"date":"d","country":"USD","title":"CPI"}])");
  ASSERT_TRUE(missing.ok());
  // Member order in the text does not matter, and the absent members become empty strings.
  EXPECT_EQ((*missing)[0], (Raw{"CPI", "USD", "d", "", "", ""}));
  auto arr = parse_raw_calendar(R"([["CPI","USD","d","High","1%"]])");
  ASSERT_TRUE(arr.ok());
  // Array values fill the record from the left, so with five given only the sixth member stays
  // empty.
  EXPECT_EQ((*arr)[0], (Raw{"CPI", "USD", "d", "High", "1%", ""}));
}

TEST(NewsRecords, CacheRoundTripsAndOrders) {
  // The second event has a negative time and empty forecast and previous strings, which must be
  // written as "" and not dropped.
  NewsCache cache{1704067200, {{1704960000, "USD", "CPI m/m", 3, "0.2%", "0.1%"}, {-60, "EUR", "Bank \"Holiday\"", 0, "", ""}}};
  std::string text = news_cache_to_text(cache);
  EXPECT_EQ(text,
            R"({"fetched":1704067200,"events":[{"time":1704960000,"currency":"USD","title":"CPI m/m","impact":3,"forecast":"0.2%","previous":"0.1%"},)"
            R"({"time":-60,"currency":"EUR","title":"Bank \"Holiday\"","impact":0,"forecast":"","previous":""}]})");
  auto back = parse_news_cache(text);
  ASSERT_TRUE(back.ok()) << back.msg();
  EXPECT_EQ(*back, cache);
  // In the sorted form "time" precedes "title", because the two first differ at m and t.
  EXPECT_EQ(as_json(news_event_to_json, cache.events[0]),
            R"({"currency":"USD","forecast":"0.2%","impact":3,"previous":"0.1%","time":1704960000,"title":"CPI m/m"})");
  std::string one;
  // An event written alone has the same text as inside the cache's list.
  news_event_to_text(cache.events[1], one);
  EXPECT_EQ(one, R"({"time":-60,"currency":"EUR","title":"Bank \"Holiday\"","impact":0,"forecast":"","previous":""})");
  EXPECT_EQ(news_cache_to_text(NewsCache{}), R"({"fetched":0,"events":[]})");
}

TEST(NewsRecords, CacheReadingRules) {
  struct Row {
    std::string text;
    bool ok;
  };
  // Time and impact are passed as text and inserted unquoted, so a row can plant forms such as 1e9
  // or -1 that a typed value could not produce.
  auto ev = [](std::string time, std::string impact) {
    return R"({"time":)" + time + R"(,"currency":"USD","title":"t","impact":)" + impact + R"(,"forecast":"","previous":""})";
  };
  // Both fetched and events are required. Impact must fit 0 to 255, and integers are judged by
  // their spelling: 1e9 is refused although it is a whole number. Unlike feed entries, a stored
  // event given as an array must have all six values. The cache itself may also be an array, as in
  // [1,[]].
  const Row rows[] = {
      {R"({"fetched":1,"events":[]})", true},
      {R"({"events":[]})", false},
      {R"({"fetched":1})", false},
      {R"({"fetched":1.5,"events":[]})", false},
      {R"({"fetched":1,"events":null})", false},
      {R"({"fetched":1,"events":[)" + ev("-100", "1") + "]}", true},
      {R"({"fetched":1,"events":[)" + ev("1", "-1") + "]}", false},
      {R"({"fetched":1,"events":[)" + ev("1", "256") + "]}", false},
      {R"({"fetched":1,"events":[)" + ev("1e9", "1") + "]}", false},
      {R"({"fetched":1,"events":[[5,"USD","t",2,"",""]]})", true},
      {R"({"fetched":1,"events":[[5,"USD","t",2,""]]})", false},
      {R"([1,[]])", true},
      {R"({"fetched":1,"events":[]})" "\n", true},
      {R"({"fetched":1,"events":[]}{})", false},
  };
  for (const auto& r : rows) {
    auto got = parse_news_cache(r.text);
    EXPECT_EQ(got.ok(), r.ok) << r.text << (got.ok() ? "" : " -> " + got.msg());
  }
  auto arr = parse_news_cache(R"({"fetched":1,"events":[[5,"USD","t",2,"",""]]})");
  // Lists the members in a different order and puts events before fetched. It must still equal the
  // array form, which ties each array position to its member.
  auto obj = parse_news_cache(R"({"events":[{"previous":"","title":"t","forecast":"","impact":2,"currency":"USD","time":5}],"fetched":1})");
  ASSERT_TRUE(arr.ok() && obj.ok());
  EXPECT_EQ(*arr, *obj);
}

TEST(TerminalRecords, SortedMembers) {
  TerminalInfo t;
  t.id = "P0123456789ABCDEF";
  t.name = "Simulated feed";
  // The empty server name must survive as an element of the list.
  t.servers = {"SimServer", ""};
  t.ready = t.connected = t.bridgeInstalled = t.cached = t.serviceListed = t.bridgeCurrent = true;
  t.synthetic = true;
  t.gmtOffset = -7200;
  t.proto = 3;
  t.ticks = true;
  t.server = "SimServer";
  // Every member appears even when it was never set: untouched flags come out as false and
  // untouched strings as "".
  EXPECT_EQ(as_json(terminal_to_json, t),
            R"({"bridgeCurrent":true,"bridgeInstalled":true,"cached":true,"company":"","connected":true,"demo":false,)"
            R"("gmtOffset":-7200,"hidden":false,"id":"P0123456789ABCDEF","installPath":"","legacyBridge":false,)"
            R"("managed":false,"name":"Simulated feed","online":false,"proto":3,"ready":true,"running":false,)"
            R"("server":"SimServer","servers":["SimServer",""],"serviceListed":true,"synthetic":true,"ticks":true})");
  EXPECT_EQ(json::to_message(std::vector<TerminalInfo>{}), "[]");

  // The note is plain text that the writer copies as given. Here it contradicts the installed
  // flag, and both are still written unchanged.
  PelorinStatus p{true, false, false, "127.0.0.1:3425", "Pelorin is not installed on this PC."};
  EXPECT_EQ(as_json(pelorin_status_to_json, p),
            R"({"addr":"127.0.0.1:3425","installed":true,"note":"Pelorin is not installed on this PC.","running":false,"started":false})");
}

TEST(UserRecords, EntryFile) {
  // The value is an opaque string. Even when it holds JSON, it is stored quoted and escaped, not
  // nested as an object.
  UserEntry e{"chart.layout", "{\"a\":1}"};
  std::string text = user_entry_to_text(e);
  EXPECT_EQ(text, R"({"key":"chart.layout","value":"{\"a\":1}"})");
  auto back = parse_user_entry(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, e);

  struct Row {
    const char* text;
    bool ok;
  };
  // The array shape takes exactly two values. In the object shape both members are required
  // strings, in either order, and an unknown third is skipped. Whitespace is allowed on both
  // sides, but a trailing comma is not.
  const Row rows[] = {
      {R"(["k","v"])", true},
      {R"(["k"])", false},
      {R"(["k","v","w"])", false},
      {R"({"value":"v","key":"k","third":[1]})", true},
      {R"({"key":"k","value":null})", false},
      {R"({"key":"k"})", false},
      {R"({"key":"k","key":"k","value":""})", false},
      {" {\"key\":\"k\",\"value\":\"\"}\n", true},
      {R"({"key":"k","value":""},)", false},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_user_entry(r.text).ok(), r.ok) << r.text;
}

}  // namespace
}  // namespace zv
