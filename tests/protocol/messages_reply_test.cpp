/*
 * Holds one table of sample replies, each paired with the exact text it must be written as, and
 * three tests that walk it. The first compares bytes through both forms of message_text. The
 * second parses the written text back and checks the member order and the tag without looking at
 * the expected text. The third marks which alternatives of Out::Variant the table reaches, so a
 * reply kind without a row fails. The tests share no state, since the table is built afresh for
 * each of them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "protocol/messages.hpp"

namespace zv {
namespace {

// One row of the table. The name goes into the failure trace, and text is compared byte for byte,
// so spacing, member order and number format all count.
struct Golden {
  const char* name;
  Out message;
  std::string text;
};

// JSON has no spelling for NaN or infinity, so rows using these two constants expect null in that
// member's place.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Leaves hidden, legacyBridge, managed and synthetic unset. The golden expects these four as
// false, so it also pins the defaults of TerminalInfo.
TerminalInfo sample_terminal() {
  TerminalInfo t;
  t.id = "0123456789ABCDEF0123456789ABCDEF";
  t.name = "MetaTrader 5";
  // The two backslashes here are one in memory. The golden is a raw string, so its two backslashes
  // are the JSON escape of that one character.
  t.installPath = "C:\\Program Files\\MetaTrader 5";
  t.servers = {"Broker-Demo", "Broker-Live"};
  t.ready = true;
  t.bridgeInstalled = true;
  t.connected = true;
  t.online = true;
  t.cached = true;
  t.server = "Broker-Demo";
  t.company = "Broker Ltd";
  t.gmtOffset = -7200;
  t.demo = true;
  t.proto = 4;
  t.ticks = true;
  t.running = true;
  t.serviceListed = true;
  t.bridgeCurrent = true;
  return t;
}

// Mixes whole-number doubles with integers to pin how each is written: contractSize 100000 becomes
// 100000.0 and tickValue 1 becomes 1.0, while spread stays 12. The small point value must come out
// as 0.00001, not in exponent form.
SymbolSpec sample_spec() {
  SymbolSpec s;
  s.digits = 5;
  s.point = 0.00001;
  s.contractSize = 100000;
  s.tickSize = 0.00001;
  s.tickValue = 1;
  s.volMin = 0.01;
  s.volMax = 500;
  s.volStep = 0.01;
  s.marginPerLot = 3600.5;
  s.swapLong = -6.2;
  s.swapShort = 1.1;
  s.swapMode = 1;
  s.swap3day = 3;
  s.stopsLevel = 0;
  s.spread = 12;
  s.leverage = 30;
  s.bid = 1.08345;
  // Not finite while bid is, which shows that null replaces this one member and the rest of the
  // record is still written.
  s.ask = kNaN;
  s.profitCurrency = "USD";
  s.accountCurrency = "EUR";
  return s;
}

// Returns the rows by value. A range-for over the call keeps the temporary vector alive for the
// whole loop, so references to its rows stay valid there. A new reply kind needs at least one row
// here, or EveryReplyKindHasAGolden fails.
std::vector<Golden> goldens() {
  // Filled by position. The empty optional lands in "actual" and must be written as null rather
  // than left out, 150.5 is the forecast and -2.0 the previous value.
  CalendarEvent ev{1700000000, "USD", "United States", 3, "Nonfarm Payrolls", std::nullopt, 150.5, -2.0, 0, 1, 1};
  return {
      {"terminals, empty", Out{Out::Terminals{}}, R"({"list":[],"t":"terminals"})"},
      {"terminals, one entry with its members sorted", Out{Out::Terminals{{sample_terminal()}}},
       R"({"list":[{"bridgeCurrent":true,"bridgeInstalled":true,"cached":true,"company":"Broker Ltd",)"
       R"("connected":true,"demo":true,"gmtOffset":-7200,"hidden":false,)"
       R"("id":"0123456789ABCDEF0123456789ABCDEF","installPath":"C:\\Program Files\\MetaTrader 5",)"
       R"("legacyBridge":false,"managed":false,"name":"MetaTrader 5","online":true,"proto":4,"ready":true,)"
       R"("running":true,"server":"Broker-Demo","servers":["Broker-Demo","Broker-Live"],"serviceListed":true,)"
       R"("synthetic":false,"ticks":true}],"t":"terminals"})"},
      {"symbols", Out{Out::Symbols{"ABC", {{"EURUSD", "Euro vs \"Dollar\"", "Forex\\Majors", 5, true}}}},
       R"({"list":[{"desc":"Euro vs \"Dollar\"","digits":5,"name":"EURUSD","path":"Forex\\Majors","selected":true}],)"
       R"("t":"symbols","term":"ABC"})"},
      {"symbols_error", Out{Out::SymbolsError{"ABC", "This terminal is not running and nothing is saved for this request."}},
       R"({"msg":"This terminal is not running and nothing is saved for this request.","t":"symbols_error","term":"ABC"})"},
      {"bars_error", Out{Out::BarsError{4, "Tick request spans too many days"}},
       R"({"id":4,"msg":"Tick request spans too many days","t":"bars_error"})"},
      {"spec, members sorted, non-finite as null", Out{Out::Spec{5, sample_spec()}},
       R"({"id":5,"spec":{"accountCurrency":"EUR","ask":null,"bid":1.08345,"contractSize":100000.0,"digits":5,)"
       R"("leverage":30,"marginPerLot":3600.5,"point":0.00001,"profitCurrency":"USD","spread":12,"stopsLevel":0,)"
       R"("swap3day":3,"swapLong":-6.2,"swapMode":1,"swapShort":1.1,"tickSize":0.00001,"tickValue":1.0,)"
       R"("volMax":500.0,"volMin":0.01,"volStep":0.01},"t":"spec"})"},
      {"spec_error", Out{Out::SpecError{6, "Terminal disconnected"}},
       R"({"id":6,"msg":"Terminal disconnected","t":"spec_error"})"},
      {"calendar, absent values kept as null", Out{Out::Calendar{7, {ev}}},
       R"({"id":7,"list":[{"actual":null,"country":"United States","currency":"USD","digits":1,"forecast":150.5,)"
       R"("importance":3,"multiplier":1,"name":"Nonfarm Payrolls","previous":-2.0,"time":1700000000,"unit":0}],)"
       R"("t":"calendar"})"},
      {"request_error", Out{Out::RequestError{8, "No headlines were found."}},
       R"({"id":8,"msg":"No headlines were found.","t":"request_error"})"},
      {"indicators", Out{Out::Indicators{9, {"Simulated\\Moving average", "Simulated\\Momentum"}}},
       R"({"id":9,"list":["Simulated\\Moving average","Simulated\\Momentum"],"t":"indicators"})"},
      {"indicators, empty", Out{Out::Indicators{9, {}}}, R"({"id":9,"list":[],"t":"indicators"})"},
      {"icon", Out{Out::Icon{"T", "AAABAAEAEBA="}}, R"({"ico":"AAABAAEAEBA=","t":"icon","term":"T"})"},
      {"icon, none", Out{Out::Icon{"T", std::nullopt}}, R"({"ico":null,"t":"icon","term":"T"})"},
      {"tick", Out{Out::Tick{3, 1700000000123, 1.08345, 1.0836}},
       R"({"ask":1.0836,"bid":1.08345,"id":3,"t":"tick","time":1700000000123})"},
      {"tick, NaN ask and finite bid", Out{Out::Tick{3, -5, 2.5, kNaN}},
       R"({"ask":null,"bid":2.5,"id":3,"t":"tick","time":-5})"},
      {"tick, infinite bid", Out{Out::Tick{4294967295u, 0, -kInf, 0.0}},
       R"({"ask":0.0,"bid":null,"id":4294967295,"t":"tick","time":0})"},
      {"install_result, ok", Out{Out::InstallResult{"T", true, ""}},
       R"({"msg":"","ok":true,"t":"install_result","term":"T"})"},
      {"install_result, failed", Out{Out::InstallResult{"X", false, "Terminal not found"}},
       R"({"msg":"Terminal not found","ok":false,"t":"install_result","term":"X"})"},
      {"term_result", Out{Out::TermResult{11, false,
                                          "The terminal is running. It reads its list of services only when it "
                                          "starts, so it has to be restarted once.",
                                          true}},
       R"({"id":11,"msg":"The terminal is running. It reads its list of services only when it starts, so it has to be )"
       R"(restarted once.","needsRestart":true,"ok":false,"t":"term_result"})"},
      {"news", Out{Out::News{12, 1700000000, {{1700003600, "USD", "CPI m/m", 3, "0.3%", "0.4%"}}, std::nullopt}},
       R"({"error":null,"events":[{"currency":"USD","forecast":"0.3%","impact":3,"previous":"0.4%","time":1700003600,)"
       R"("title":"CPI m/m"}],"fetched":1700000000,"id":12,"t":"news"})"},
      {"news, failed refresh", Out{Out::News{12, 0, {}, "ForexFactory could not be reached."}},
       R"({"error":"ForexFactory could not be reached.","events":[],"fetched":0,"id":12,"t":"news"})"},
      {"headlines", Out{Out::Headlines{13, {{1700000000, "Gold rises", "Spot gold climbed.", "FXStreet"}}}},
       R"({"id":13,"list":[{"source":"FXStreet","summary":"Spot gold climbed.","time":1700000000,"title":"Gold rises"}],)"
       R"("t":"headlines"})"},
      {"pelorin", Out{Out::Pelorin{14, {true, false, false, "127.0.0.1:3425", "Pelorin is not installed on this PC."}}},
       R"({"id":14,"state":{"addr":"127.0.0.1:3425","installed":true,"note":"Pelorin is not installed on this PC.",)"
       R"("running":false,"started":false},"t":"pelorin"})"},
      {"telegram, result sorted at every level",
       Out{Out::Telegram{15, boost::json::parse(R"({"username":"zbot","id":5,"b":{"z":[{"y":1,"a":null}],"a":true}})")}},
       R"({"id":15,"result":{"b":{"a":true,"z":[{"a":null,"y":1}]},"id":5,"username":"zbot"},"t":"telegram"})"},
      {"telegram, null result", Out{Out::Telegram{15, nullptr}}, R"({"id":15,"result":null,"t":"telegram"})"},
      {"sent", Out{Out::Sent{16}}, R"({"id":16,"t":"sent"})"},
      {"secret", Out{Out::Secret{17, true}}, R"({"has":true,"id":17,"t":"secret"})"},
      {"ai_models", Out{Out::AiModels{18, {"gpt-4o", "o3"}}}, R"({"id":18,"list":["gpt-4o","o3"],"t":"ai_models"})"},
      {"ai_chunk, text escaped", Out{Out::AiChunk{19, "{\"c\":\"a/b\x01\xc3\xa9\"}"}},
       R"({"data":"{\"c\":\"a/b\u0001é\"}","id":19,"t":"ai_chunk"})"},
      {"ai_body", Out{Out::AiBody{19, "line\nnext"}}, R"({"body":"line\nnext","id":19,"t":"ai_body"})"},
      {"ai_done after a normal end has no stopped", Out{Out::AiDone{19, false}}, R"({"id":19,"t":"ai_done"})"},
      {"ai_done when stopped", Out{Out::AiDone{19, true}}, R"({"id":19,"stopped":true,"t":"ai_done"})"},
      {"ai_error", Out{Out::AiError{19, "HTTP 401"}}, R"({"id":19,"msg":"HTTP 401","t":"ai_error"})"},
      {"kv_all, map in byte order", Out{Out::KvAll{20, {{"b", "2"}, {"B", "1"}, {"\xc3\xa9", "3"}, {"a\"q", ""}}}},
       R"({"id":20,"map":{"B":"1","a\"q":"","b":"2","é":"3"},"t":"kv_all"})"},
      {"kv_all, empty map", Out{Out::KvAll{21, {}}}, R"({"id":21,"map":{},"t":"kv_all"})"},
  };
}

// Uses EXPECT rather than ASSERT, so one wrong row does not hide the rows after it, and the trace
// names the row that failed.
TEST(MessageText, GoldenReplies) {
  for (const auto& g : goldens()) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(message_text(g.message), g.text);
    // The kind-specific writer gives the same bytes.
    std::visit([&](const auto& m) { EXPECT_EQ(message_text(m), g.text); }, g.message.value);
  }
}

// Checks the ordering rule on the written text itself, independently of the
// goldens above: at every level, members in ascending byte order of their names.
bool sorted_everywhere(const boost::json::value& v) {
  // Elements of an array may stand in any order. The walk only goes through them to reach objects
  // nested inside.
  if (v.is_array()) {
    for (const auto& e : v.get_array())
      if (!sorted_everywhere(e)) return false;
  } else if (v.is_object()) {
    // A view into the key of the member before. It stays valid because the parsed value is not
    // changed during the walk.
    std::string_view prev;
    // Needed because prev starts empty: a first member with an empty name would otherwise fail the
    // strict comparison with it.
    bool first = true;
    for (const auto& kv : v.get_object()) {
      // string_view compares chars as unsigned bytes, so the kv_all golden passes as B (0x42), a"q
      // (0x61), b (0x62), é (first byte 0xC3). Upper case comes before lower case and non-ASCII
      // names come last.
      if (!first && !(prev < std::string_view(kv.key()))) return false;
      prev = kv.key();
      first = false;
      if (!sorted_everywhere(kv.value())) return false;
    }
  }
  // Numbers, strings, booleans and null have no members and end up here directly, as do empty
  // arrays and objects.
  return true;
}

// The order check works on parsed text because a Boost.JSON object keeps its members in the order
// they were read.
TEST(MessageText, EveryReplyIsCompactSortedJsonWithItsTag) {
  for (const auto& g : goldens()) {
    SCOPED_TRACE(g.name);
    auto text = message_text(g.message);
    // With an error code the parser reports bad text instead of throwing, so the assertion below
    // can show the text itself.
    boost::json::error_code ec;
    auto v = boost::json::parse(text, ec);
    ASSERT_FALSE(ec) << text;
    ASSERT_TRUE(v.is_object());
    EXPECT_TRUE(sorted_everywhere(v)) << text;
    // Has to hold before the next step, because at() throws when the member is absent.
    ASSERT_TRUE(v.get_object().contains("t"));
    // Compares the written tag with the tag of the alternative actually held, so a kind written
    // under another kind's tag is caught.
    std::visit([&](const auto& m) { EXPECT_EQ(v.at("t").as_string(), m.tag); }, g.message.value);
    // back() needs a non-empty string, which the successful parse above guarantees.
    EXPECT_NE(text.back(), '\n');
  }
}

// Indexes the flags by variant position, so several rows of one kind, such as the three tick rows,
// simply set the same flag again.
TEST(MessageText, EveryReplyKindHasAGolden) {
  std::vector<bool> seen(std::variant_size_v<Out::Variant>);
  for (const auto& g : goldens()) seen[g.message.value.index()] = true;
  // Goes through all kinds even after a miss, so one run lists every kind that still lacks a row.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "no golden for reply kind " << i;
}

}  // namespace
}  // namespace zv
