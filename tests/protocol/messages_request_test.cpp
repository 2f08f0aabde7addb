/*
 * Feeds JSON texts to parse_request and compares the result with an expected In value, or expects
 * a refusal. Most tests are tables of Row handed to check, which carries the common comparison;
 * the others loop over generated or cut texts, or look at one field of the result. Together they
 * pin both accepted shapes, an object with a "t" member and an array led by its tag, along with
 * number ranges, defaults, duplicates and nesting. The last test ties each tag to its variant
 * index through request_tag.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "protocol/messages.hpp"

namespace zv {

// Failures show the request as its tag and its fields.
void PrintTo(const In& in, std::ostream* os) {
  // GoogleTest finds this function by argument-dependent lookup in the namespace of In. It
  // therefore has to stay outside the unnamed namespace below, which that lookup would not search;
  // inside it, failures would fall back to a generic print.
  std::visit([&](const auto& v) { *os << v.tag << json::to_message(v); }, in.value);
}

namespace {

using Json = boost::json::value;

// An input text with its expected outcome. In the tables a last element of {} makes an empty
// optional, not a default In, and so stands for a refusal.
struct Row {
  const char* name;
  std::string text;
  std::optional<In> want;  // none: the text is refused
};

// Lets a row name just the alternative, as in in(In::Unsub{3}). The argument converts to the
// variant, and the returned In then converts to the optional in Row.
In in(In::Variant v) { return In{std::move(v)}; }

// Throws on malformed text, so a typing error in an expected value fails the test instead of
// becoming a wrong expectation.
Json js(std::string_view text) { return boost::json::parse(text); }

// Runs one row. An ASSERT in here only leaves this function, so the calling loop still goes on to
// the rows after a failed one.
void check(const Row& r) {
  // Puts at most the first 200 bytes of the text into the trace, to keep failure output readable.
  // substr accepts shorter and empty texts as they are.
  SCOPED_TRACE(testing::Message() << r.name << ": " << r.text.substr(0, 200));
  auto got = parse_request(r.text);
  if (!r.want) {
    // The streamed part is evaluated only when the expectation fails, which is exactly when got
    // holds a value, so the dereference is never reached for a refused text.
    EXPECT_FALSE(got.ok()) << "read as " << testing::PrintToString(*got);
    return;
  }
  // Has to stop here on failure, since the comparison below dereferences got.
  ASSERT_TRUE(got.ok()) << got.msg();
  EXPECT_EQ(*got, *r.want);
}

// The same eight values as kMailObject below, in the same order. Tests expect one from the other,
// so a change to either has to be made in both.
const Mail kMail{"smtp.example.com", 587, "me", "pw", "me@example.com", "you@example.com", "Hi",
                 "Body"};
// Starts with its opening brace and has no space after it. Other tests rely on that: they drop the
// brace with substr(1) and put their own brace and an extra member in front.
const std::string kMailObject =
    R"({"host":"smtp.example.com","port":587,"user":"me","password":"pw","from":"me@example.com",)"
    R"("to":"you@example.com","subject":"Hi","body":"Body"})";

// Gives each request kind one accepted object whose fields are all set, apart from the optional
// "secret" of email and telegram. Neighbouring fields of one type mostly get different values, so
// that swapped fields show up as a mismatch. The webhook body is text that happens to contain JSON
// and stays a string, while the telegram body is a JSON value and is compared as one.
TEST(ParseRequest, EveryVariantInObjectForm) {
  const Row rows[] = {
      {"terminals", R"({"t":"terminals"})", in(In::Terminals{})},
      {"symbols", R"({"t":"symbols","term":"ABC"})", in(In::Symbols{"ABC"})},
      {"bars", R"({"t":"bars","id":7,"term":"T","symbol":"EURUSD","tf":16385,"to":1700000000,"count":500})",
       in(In::Bars{7, "T", "EURUSD", 16385, 1700000000, 500})},
      {"sub", R"({"t":"sub","id":3,"term":"T","symbol":"XAUUSD","tf":1})",
       in(In::Sub{3, "T", "XAUUSD", 1})},
      {"unsub", R"({"t":"unsub","id":3})", in(In::Unsub{3})},
      {"install_bridge", R"({"t":"install_bridge","term":"T"})", in(In::InstallBridge{"T"})},
      {"term_start", R"({"t":"term_start","id":1,"term":"T","show":"normal"})",
       in(In::TermStart{1, "T", "normal"})},
      {"term_stop", R"({"t":"term_stop","id":1,"term":"T"})", in(In::TermStop{1, "T"})},
      {"term_show", R"({"t":"term_show","id":2,"term":"T"})", in(In::TermShow{2, "T"})},
      {"term_hide", R"({"t":"term_hide","id":3,"term":"T"})", in(In::TermHide{3, "T"})},
      {"term_setup", R"({"t":"term_setup","id":4,"term":"T","restart":true,"show":"minimised"})",
       in(In::TermSetup{4, "T", true, "minimised"})},
      {"term_prefs", R"({"t":"term_prefs","close_on_exit":false})", in(In::TermPrefs{false})},
      {"ticks", R"({"t":"ticks","id":5,"term":"T","symbol":"EURUSD","from":-86400000,"to":1700000000000})",
       in(In::Ticks{5, "T", "EURUSD", -86400000, 1700000000000})},
      {"spec", R"({"t":"spec","id":6,"term":"T","symbol":"EURUSD"})", in(In::Spec{6, "T", "EURUSD"})},
      {"calendar", R"({"t":"calendar","id":7,"term":"T","from":1,"to":2})",
       in(In::Calendar{7, "T", 1, 2})},
      {"news", R"({"t":"news","id":8})", in(In::News{8})},
      {"indicators", R"({"t":"indicators","id":9,"term":"DEVFEED"})", in(In::Indicators{9, "DEVFEED"})},
      {"indicator",
       R"({"t":"indicator","id":10,"term":"T","symbol":"EURUSD","tf":60,"name":"Simulated\\Momentum","to":99,"count":3})",
       in(In::Indicator{10, "T", "EURUSD", 60, "Simulated\\Momentum", 99, 3})},
      {"icon", R"({"t":"icon","term":"T"})", in(In::Icon{"T"})},
      {"kv_all", R"({"t":"kv_all","id":11,"scope":"app"})", in(In::KvAll{11, "app"})},
      {"kv_set", R"({"t":"kv_set","scope":"app","key":"zentavira.theme","value":"dark"})",
       in(In::KvSet{"app", "zentavira.theme", "dark"})},
      {"open_site", R"({"t":"open_site"})", in(In::OpenSite{})},
      {"webhook", R"({"t":"webhook","id":12,"url":"https://h.example/x","body":"{\"a\":1}"})",
       in(In::Webhook{12, "https://h.example/x", R"({"a":1})"})},
      {"email", R"({"t":"email","id":13,"mail":)" + kMailObject + "}", in(In::Email{13, kMail})},
      {"telegram", R"({"t":"telegram","id":14,"token":"1:AA","method":"sendMessage","body":{"chat_id":5,"text":"hi"}})",
       in(In::Telegram{14, "1:AA", "sendMessage", js(R"({"chat_id":5,"text":"hi"})")})},
      {"open_telegram", R"({"t":"open_telegram","bot":"ZentaviraBot","start":"abc_1"})",
       in(In::OpenTelegram{"ZentaviraBot", "abc_1"})},
      {"secret_set", R"({"t":"secret_set","id":15,"name":"ai-openai","value":"sk-1"})",
       in(In::SecretSet{15, "ai-openai", "sk-1"})},
      {"secret_has", R"({"t":"secret_has","id":16,"name":"ai-openai"})", in(In::SecretHas{16, "ai-openai"})},
      {"ai_models", R"({"t":"ai_models","id":17,"base":"https://api.example/v1","secret":"ai-x"})",
       in(In::AiModels{17, "https://api.example/v1", "ai-x"})},
      {"ai_chat", R"({"t":"ai_chat","id":18,"base":"https://api.example/v1","secret":null,"body":"{}"})",
       in(In::AiChat{18, "https://api.example/v1", std::nullopt, "{}"})},
      {"ai_cancel", R"({"t":"ai_cancel","id":18})", in(In::AiCancel{18})},
      {"headlines", R"({"t":"headlines","id":19,"query":"gold"})", in(In::Headlines{19, "gold"})},
      {"pelorin", R"({"t":"pelorin","id":20,"start":true})", in(In::Pelorin{20, true})},
  };
  for (const auto& r : rows) check(r);
}

// The tag decides how the other members are read, yet it may come after them, so a reader cannot
// depend on seeing it first. Names and values are matched after escapes are decoded, and then
// exactly: "Bars" and "unsub " with a trailing space are both refused.
TEST(ParseRequest, TagMayStandAnywhereAndIsFoundAfterDecoding) {
  // The texts below leave out "to", so the 0 here is its default and not a value that was read.
  const In bars = in(In::Bars{7, "T", "S", 60, 0, 10});
  const Row rows[] = {
      {"tag last", R"({"id":7,"term":"T","symbol":"S","tf":60,"count":10,"t":"bars"})", bars},
      {"tag between", R"({"id":7,"term":"T","t":"bars","symbol":"S","tf":60,"count":10})", bars},
      {"escaped tag name", R"({"\u0074":"bars","id":7,"term":"T","symbol":"S","tf":60,"count":10})", bars},
      {"escaped tag value", R"({"t":"b\u0061rs","id":7,"term":"T","symbol":"S","tf":60,"count":10})", bars},
      {"escaped field name", R"({"t":"unsub","\u0069d":3})", in(In::Unsub{3})},
      {"white space around", " \t\r\n{ \"t\" : \"unsub\" , \"id\" : 3 } \n\t\r ", in(In::Unsub{3})},
      {"tag differing in case", R"({"t":"Bars","id":7,"term":"T","symbol":"S","tf":60,"count":10})", {}},
      {"numeric tag", R"({"t":2,"id":7,"term":"T","symbol":"S","tf":60,"count":10})", {}},
      {"null tag", R"({"t":null})", {}},
      {"tag given twice, equal", R"({"t":"unsub","id":3,"t":"unsub"})", {}},
      {"tag given twice, once escaped", R"({"t":"unsub","id":3,"\u0074":"unsub"})", {}},
      {"no tag", R"({"id":3})", {}},
      {"unknown tag", R"({"t":"bar","id":3})", {}},
      {"tag with trailing space", R"({"t":"unsub ","id":3})", {}},
  };
  for (const auto& r : rows) check(r);
}

TEST(ParseRequest, ArrayForm) {
  // Being optional does not by itself allow an element to be left out. The value of kv_set and
  // both fields of open_telegram may be absent in object form, but here they must be given, as
  // null if need be. The secret of ai_models may be left off the end in both forms.
  const Row rows[] = {
      {"unit variant alone", R"(["terminals"])", in(In::Terminals{})},
      {"unit variant with one more element", R"(["terminals",1])", {}},
      {"term_stop by position", R"(["term_stop",5,"ABC"])", in(In::TermStop{5, "ABC"})},
      {"bars in full", R"(["bars",1,"T","S",60,0,10])", in(In::Bars{1, "T", "S", 60, 0, 10})},
      // "count" follows "to", so "to" cannot be left out: 10 becomes "to" and "count" is missing.
      {"bars without to", R"(["bars",1,"T","S",60,10])", {}},
      {"element beyond the last field", R"(["unsub",1,2])", {}},
      {"too few elements", R"(["sub",1,"T","S"])", {}},
      {"defaults at the end may be left out", R"(["term_setup",4,"T"])", in(In::TermSetup{4, "T", false, ""})},
      {"one default given", R"(["term_setup",4,"T",true])", in(In::TermSetup{4, "T", true, ""})},
      {"optional text with default left out", R"(["ai_models",1,"https://b"])",
       in(In::AiModels{1, "https://b", std::nullopt})},
      {"optional text before a required field must be there", R"(["ai_chat",1,"https://b","{}"])", {}},
      {"ai_chat in full", R"(["ai_chat",1,"https://b",null,"{}"])",
       in(In::AiChat{1, "https://b", std::nullopt, "{}"})},
      {"kv_set without its value element", R"(["kv_set","app","k"])", {}},
      {"kv_set with null removes", R"(["kv_set","app","k",null])", in(In::KvSet{"app", "k", std::nullopt})},
      {"open_telegram needs both elements", R"(["open_telegram"])", {}},
      {"open_telegram with nulls", R"(["open_telegram",null,"go"])", in(In::OpenTelegram{std::nullopt, "go"})},
      {"telegram body defaults to null", R"(["telegram",1,"tok","getMe"])", in(In::Telegram{1, "tok", "getMe", nullptr})},
      {"telegram naming its stored token", R"({"t":"telegram","id":1,"token":"","method":"getMe","secret":"telegram-bot"})",
       in(In::Telegram{1, "", "getMe", nullptr, std::string("telegram-bot")})},
      {"email naming its stored password", R"({"t":"email","id":13,"secret":"smtp-password","mail":)" + kMailObject + "}",
       in(In::Email{13, kMail, std::string("smtp-password")})},
      {"mail as an array of its eight values",
       R"(["email",2,["smtp.example.com",587,"me","pw","me@example.com","you@example.com","Hi","Body"]])",
       in(In::Email{2, kMail})},
      {"mail array with seven values", R"(["email",2,["h",1,"u","p","f","t","s"]])", {}},
      {"empty array", "[]", {}},
      {"numeric tag", R"([2,1,"T","S",60,0,10])", {}},
      {"tag not first", R"([1,"unsub"])", {}},
  };
  for (const auto& r : rows) check(r);
}

// An id must be written as a plain integer from 0 to 4294967295. The spelling counts, not only the
// value: 5.0 and 5e0 equal five and are still refused, and so is -0. The value 4294967296 is one
// past the range and must be refused rather than wrap to 0.
TEST(ParseRequest, UnsignedIdRange) {
  // The id is pasted unquoted into the request, so a case can hold any spelling, including text
  // such as 05 that is not valid JSON.
  struct Case {
    const char* id;
    std::optional<uint32_t> want;
  };
  const Case cases[] = {
      {"0", 0u},          {"4294967295", 4294967295u}, {"4294967296", {}}, {"-1", {}},
      {"5.0", {}},        {"5e0", {}},                 {"5E0", {}},        {"-0", {}},
      {"2.5", {}},        {"\"7\"", {}},               {"null", {}},       {"true", {}},
      {"05", {}},         {"18446744073709551616", {}}, {"1e400", {}},
  };
  for (const auto& c : cases) {
    // Tries each spelling in both shapes: as a named member of unsub and as the second element of
    // a kv_all array, where more text follows it. For "7" in quotes the array becomes
    // ["kv_all","7","app"].
    for (std::string text : {std::string(R"({"t":"unsub","id":)") + c.id + "}",
                             std::string(R"(["kv_all",)") + c.id + R"(,"app"])"}) {
      SCOPED_TRACE(text);
      auto got = parse_request(text);
      // Stops the test on a mismatch, so the lines below dereference got only when it holds a
      // value.
      ASSERT_EQ(got.ok(), c.want.has_value());
      if (!c.want) continue;
      // The two texts give different kinds, and get_if returns null for the kind not held, which
      // tells the two shapes apart. The other branch relies on kv_all being the only kind left.
      if (auto* u = got->get_if<In::Unsub>()) {
        EXPECT_EQ(u->id, *c.want);
      } else {
        EXPECT_EQ(got->get_if<In::KvAll>()->id, *c.want);
      }
    }
  }
}

// Separates three kinds of field. A required one refuses both absence and null. One with a
// default, such as "to" of bars or "restart", takes the default when absent but refuses null. An
// optional one, such as the value of kv_set, reads absence and null alike as no value, while ""
// remains an empty text. Types are not converted: 1 is not true, and "true" in quotes is not a
// boolean.
TEST(ParseRequest, FieldKindsDefaultsAndOptionality) {
  const Row rows[] = {
      // "to" of bars and indicator: absent takes 0, null is unreadable.
      {"bars without to", R"({"t":"bars","id":1,"term":"T","symbol":"S","tf":60,"count":10})",
       in(In::Bars{1, "T", "S", 60, 0, 10})},
      {"bars with to null", R"({"t":"bars","id":1,"term":"T","symbol":"S","tf":60,"to":null,"count":10})", {}},
      {"bars with negative to", R"({"t":"bars","id":1,"term":"T","symbol":"S","tf":60,"to":-5,"count":10})",
       in(In::Bars{1, "T", "S", 60, -5, 10})},
      {"indicator without to", R"({"t":"indicator","id":1,"term":"T","symbol":"S","tf":60,"name":"N","count":10})",
       in(In::Indicator{1, "T", "S", 60, "N", 0, 10})},
      {"indicator with to null",
       R"({"t":"indicator","id":1,"term":"T","symbol":"S","tf":60,"name":"N","to":null,"count":10})", {}},
      {"bars without count", R"({"t":"bars","id":1,"term":"T","symbol":"S","tf":60})", {}},
      {"tf negative", R"({"t":"sub","id":1,"term":"T","symbol":"S","tf":-1})", {}},
      {"count above u32", R"({"t":"bars","id":1,"term":"T","symbol":"S","tf":60,"count":4294967296})", {}},
      {"to at the i64 limits",
       R"({"t":"ticks","id":1,"term":"T","symbol":"S","from":-9223372036854775808,"to":9223372036854775807})",
       in(In::Ticks{1, "T", "S", INT64_MIN, INT64_MAX})},
      {"to beyond i64", R"({"t":"ticks","id":1,"term":"T","symbol":"S","from":0,"to":9223372036854775808})", {}},
      {"ticks from with a fraction", R"({"t":"ticks","id":1,"term":"T","symbol":"S","from":1.5,"to":2})", {}},
      {"calendar to with an exponent", R"({"t":"calendar","id":1,"term":"T","from":0,"to":1.7e9})", {}},
      {"term as a number", R"({"t":"symbols","term":5})", {}},
      {"term null", R"({"t":"symbols","term":null})", {}},
      {"term missing", R"({"t":"symbols"})", {}},
      // term_start/term_setup "show": default empty text, null unreadable.
      {"term_start without show", R"({"t":"term_start","id":1,"term":"T"})", in(In::TermStart{1, "T", ""})},
      {"term_start with show null", R"({"t":"term_start","id":1,"term":"T","show":null})", {}},
      {"term_start with a label as show", R"({"t":"term_start","id":1,"term":"T","show":"Shown"})",
       in(In::TermStart{1, "T", "Shown"})},
      {"term_setup without restart and show", R"({"t":"term_setup","id":1,"term":"T"})",
       in(In::TermSetup{1, "T", false, ""})},
      {"term_setup restart as 1", R"({"t":"term_setup","id":1,"term":"T","restart":1})", {}},
      // Booleans are only true and false.
      {"term_prefs true", R"({"t":"term_prefs","close_on_exit":true})", in(In::TermPrefs{true})},
      {"term_prefs as 0", R"({"t":"term_prefs","close_on_exit":0})", {}},
      {"term_prefs as text", R"({"t":"term_prefs","close_on_exit":"true"})", {}},
      {"term_prefs null", R"({"t":"term_prefs","close_on_exit":null})", {}},
      {"term_prefs missing", R"({"t":"term_prefs"})", {}},
      // kv_set "value": optional text.
      {"kv_set without value", R"({"t":"kv_set","scope":"app","key":"k"})", in(In::KvSet{"app", "k", std::nullopt})},
      {"kv_set with value null", R"({"t":"kv_set","scope":"app","key":"k","value":null})",
       in(In::KvSet{"app", "k", std::nullopt})},
      {"kv_set with empty value", R"({"t":"kv_set","scope":"app","key":"k","value":""})", in(In::KvSet{"app", "k", ""})},
      {"kv_set with a number", R"({"t":"kv_set","scope":"app","key":"k","value":1})", {}},
      {"kv_set with escapes", R"({"t":"kv_set","scope":"app","key":"k","value":"a\"b\\c\u00e9\ud83d\ude00\n"})",
       in(In::KvSet{"app", "k", "a\"b\\c\xc3\xa9\xf0\x9f\x98\x80\n"})},
      // Service requests.
      {"pelorin without start only looks", R"({"t":"pelorin","id":1})", in(In::Pelorin{1, false})},
      {"pelorin with start null", R"({"t":"pelorin","id":1,"start":null})", {}},
      {"telegram without body", R"({"t":"telegram","id":1,"token":"tok","method":"getMe"})",
       in(In::Telegram{1, "tok", "getMe", nullptr})},
      {"telegram with an array body", R"({"t":"telegram","id":1,"token":"tok","method":"getMe","body":[1,"x",null]})",
       in(In::Telegram{1, "tok", "getMe", js(R"([1,"x",null])")})},
      {"telegram without method", R"({"t":"telegram","id":1,"token":"tok"})", {}},
      {"secret_set without value", R"({"t":"secret_set","id":1,"name":"ai-x"})", in(In::SecretSet{1, "ai-x", std::nullopt})},
      {"secret_set with value null", R"({"t":"secret_set","id":1,"name":"ai-x","value":null})",
       in(In::SecretSet{1, "ai-x", std::nullopt})},
      {"secret_has without name", R"({"t":"secret_has","id":1})", {}},
      {"ai_models without secret", R"({"t":"ai_models","id":1,"base":"b"})", in(In::AiModels{1, "b", std::nullopt})},
      {"ai_chat without body", R"({"t":"ai_chat","id":1,"base":"b"})", {}},
      {"headlines without query", R"({"t":"headlines","id":1})", in(In::Headlines{1, std::nullopt})},
      {"headlines with query null", R"({"t":"headlines","id":1,"query":null})", in(In::Headlines{1, std::nullopt})},
      {"open_telegram with neither key", R"({"t":"open_telegram"})", in(In::OpenTelegram{})},
      {"webhook body as an object", R"({"t":"webhook","id":1,"url":"u","body":{}})", {}},
      // The nested mail record.
      {"mail with an extra key", R"({"t":"email","id":1,"mail":{"x":[1],)" + kMailObject.substr(1) + "}",
       in(In::Email{1, kMail})},
      {"mail missing its body",
       R"({"t":"email","id":1,"mail":{"host":"h","port":1,"user":"u","password":"p","from":"f","to":"t","subject":"s"}})",
       {}},
      {"mail with a key twice", R"({"t":"email","id":1,"mail":{"host":"h",)" + kMailObject.substr(1) + "}", {}},
      {"mail port above 65535",
       R"({"t":"email","id":1,"mail":{"host":"h","port":65536,"user":"u","password":"p","from":"f","to":"t","subject":"s","body":"b"}})",
       {}},
      {"mail as text", R"({"t":"email","id":1,"mail":"smtp"})", {}},
  };
  for (const auto& r : rows) check(r);
}

// Members that are not fields of the request are skipped, whatever their depth and even when
// repeated. Repeating a field is refused even with equal values, and an escaped spelling counts as
// the same name. Names are case-sensitive, so "ID" is just an unknown member and the request fails
// for lack of its "id".
TEST(ParseRequest, MembersBeyondTheFields) {
  const Row rows[] = {
      {"terminals with an id, an array and an object", R"({"id":3,"t":"terminals","a":[1,{"b":[]}],"o":{"x":{}}})",
       in(In::Terminals{})},
      {"open_site with anything", R"({"t":"open_site","id":"x","n":null})", in(In::OpenSite{})},
      {"unknown member with a deep object",
       R"({"t":"unsub","extra":{"a":{"b":{"c":[[[{"d":null}]]]}}},"id":3})", in(In::Unsub{3})},
      {"unknown member given twice", R"({"t":"unsub","x":1,"id":3,"x":2})", in(In::Unsub{3})},
      {"field name differing in case", R"({"t":"unsub","ID":3})", {}},
      {"id given twice, equal", R"({"t":"unsub","id":3,"id":3})", {}},
      {"id given twice, once escaped", R"({"t":"unsub","id":3,"\u0069d":3})", {}},
  };
  for (const auto& r : rows) check(r);
}

// The text must be one complete JSON value with nothing but white space around it. A skipped
// member still has to be valid JSON, so [1,], NaN or 01 under an unknown name refuses the whole
// request. Extensions such as comments and single quotes are not accepted, and neither is a
// leading byte-order mark.
TEST(ParseRequest, TextThatIsNotOneRequest) {
  const Row rows[] = {
      {"empty text", "", {}},
      {"only white space", " \n", {}},
      {"null", "null", {}},
      {"empty object", "{}", {}},
      {"a string", R"("terminals")", {}},
      {"a number", "5", {}},
      {"true", "true", {}},
      {"trailing white space", "{\"t\":\"terminals\"} \t\r\n", in(In::Terminals{})},
      {"trailing character", R"({"t":"terminals"} x)", {}},
      {"a second value", R"({"t":"terminals"}{"t":"terminals"})", {}},
      {"a second value after white space", R"({"t":"terminals"} [])", {}},
      {"trailing comma in an ignored member", R"({"t":"terminals","x":[1,]})", {}},
      {"trailing comma in the object", R"({"t":"terminals",})", {}},
      {"comment", R"({"t":"terminals"/*x*/})", {}},
      {"single quotes", R"({'t':'terminals'})", {}},
      {"NaN in an ignored member", R"({"t":"terminals","x":NaN})", {}},
      {"leading zero in an ignored member", R"({"t":"terminals","x":01})", {}},
      {"raw control character in a string", "{\"t\":\"terminals\",\"x\":\"a\x01\"}", {}},
      {"byte-order mark", "\xEF\xBB\xBF{\"t\":\"terminals\"}", {}},
      {"unclosed object", R"({"t":"terminals")", {}},
  };
  for (const auto& r : rows) check(r);
}

// Pins the deepest accepted nesting at 127 levels. The arrays sit in a member that terminals
// ignores, so the limit holds for skipped values too.
TEST(ParseRequest, NestingLimitCountsTheOuterObject) {
  // Needs levels of at least 2. With 1 there would be no array and "x" would have no value, which
  // is refused for a reason other than depth.
  auto nested = [](int levels) {
    // The outer object is level 1; "x" holds levels - 1 nested arrays.
    return R"({"t":"terminals","x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  // 126 arrays inside the outer object make 127 levels, and the next call adds one more array.
  // Testing both sides catches a limit that is off by one in either direction.
  EXPECT_TRUE(parse_request(nested(127)).ok());
  EXPECT_FALSE(parse_request(nested(128)).ok());
}

TEST(ParseRequest, EveryCutShortRequestIsRefused) {
  // A message cut anywhere inside its value never reads as a request, whatever
  // the cut leaves behind (half a key, half an escape, an open nested record).
  const std::string texts[] = {
      R"({"id":7,"term":"T","symbol":"S","tf":60,"count":10,"t":"bars"})",
      R"(["email",2,["smtp.example.com",587,"me","pw","me@example.com","you@example.com","Hi","Body"]])",
      R"({"t":"telegram","id":1,"token":"t","method":"m","body":{"z":[1,{"a":"\u00e9"}]}})",
      R"({"\u0074":"kv_set","scope":"app","key":"k","value":"a\"b"})",
  };
  // Each text ends with its closing bracket. With white space after it, a cut in that space would
  // leave a complete request, and the loop below would fail wrongly.
  for (const auto& text : texts) {
    // Shows that the whole text is readable, so the refusals below come from the cut and not from
    // some other mistake in the text.
    ASSERT_TRUE(parse_request(text).ok()) << text;
    // Runs from the empty text at n = 0 up to the text that lacks only its last bracket.
    for (std::size_t n = 0; n < text.size(); ++n)
      EXPECT_FALSE(parse_request(text.substr(0, n)).ok()) << text.substr(0, n);
  }
}

// The texts are refused for different reasons, so that several failure messages are covered: an id
// out of range, a repeated tag, a method of the wrong type, an incomplete mail record, an unknown
// tag and text after the end.
TEST(ParseRequest, FailureDescriptionQuotesNothingOfTheMessage) {
  // Requests carry keys, passwords and bot tokens; the description of a
  // refusal may end up in a log, so it never repeats the text.
  const std::string texts[] = {
      R"({"t":"secret_set","id":-1,"name":"ai-x","value":"sk-TOPSECRET"})",
      R"({"t":"secret_set","id":1,"name":"ai-x","value":"sk-TOPSECRET","t":"x"})",
      R"({"t":"telegram","id":1,"token":"sk-TOPSECRET","method":5})",
      R"({"t":"email","id":1,"mail":{"password":"sk-TOPSECRET"}})",
      R"({"t":"sk-TOPSECRET"})",
      R"({"t":"kv_set","scope":"app","key":"k","value":"sk-TOPSECRET"} sk-TOPSECRET)",
  };
  for (const auto& text : texts) {
    auto got = parse_request(text);
    ASSERT_FALSE(got.ok()) << text;
    // Searches for the word without its "sk-" prefix, so a message that repeats only the later
    // part of the value is caught as well.
    EXPECT_EQ(got.msg().find("TOPSECRET"), std::string::npos) << got.msg();
    // An empty description would pass the search above without saying anything, so some text is
    // required.
    EXPECT_FALSE(got.msg().empty());
  }
}

// The body is kept as the sender wrote it, with "z" before "a", unlike replies, whose members are
// sorted.
TEST(ParseRequest, KeptJsonValueKeepsItsMemberOrder) {
  auto got = parse_request(R"({"t":"telegram","id":1,"token":"t","method":"m","body":{"z":1,"a":{"y":"2","b":[3]}}})");
  ASSERT_TRUE(got.ok()) << got.msg();
  // Compared as text because equality of Boost.JSON objects ignores member order, so comparing two
  // values would not notice a reordering.
  EXPECT_EQ(boost::json::serialize(got->get_if<In::Telegram>()->body), R"({"z":1,"a":{"y":"2","b":[3]}})");
}

// The value is 1048576 bytes long, which exercises reading a string far larger than those in the
// other tests. A limit or a lost piece would show as a refusal or a difference.
TEST(ParseRequest, LargeTextValueIsReadWhole) {
  std::string value(1 << 20, 'x');
  // Breaks the run of equal letters, so that pieces joined in the wrong order can show up even
  // when the total length is right.
  value[12345] = 'y';
  auto got = parse_request(R"({"t":"kv_set","scope":"app","key":"k","value":")" + value + "\"}");
  ASSERT_TRUE(got.ok()) << got.msg();
  // The field is an optional, and comparing it with a plain string is true only when it holds a
  // value equal to that string.
  EXPECT_EQ(got->get_if<In::KvSet>()->value, value);
}

// Pins the numbering: the position of a tag in this list must equal both the result of request_tag
// and the index of the variant alternative. Reordering the alternatives or inserting one means
// changing the list in the same way.
TEST(RequestTag, TagsInTheirFixedOrder) {
  const char* tags[] = {"terminals", "symbols",    "bars",       "sub",        "unsub",     "install_bridge",
                        "term_start", "term_stop", "term_show",  "term_hide",  "term_setup", "term_prefs",
                        "ticks",     "spec",       "calendar",   "news",       "indicators", "indicator",
                        "icon",      "kv_all",     "kv_set",     "open_site",  "webhook",   "email",
                        "telegram",  "open_telegram", "secret_set", "secret_has", "ai_models", "ai_chat",
                        "ai_cancel", "headlines",  "pelorin"};
  // Fails as soon as a variant is added without its tag here, before the loop compares positions
  // that may have shifted.
  ASSERT_EQ(std::size(tags), In::kVariants);
  for (std::size_t i = 0; i < std::size(tags); ++i) {
    SCOPED_TRACE(tags[i]);
    // request_tag gives an optional, so an unknown tag compares unequal to i instead of passing as
    // some index.
    EXPECT_EQ(request_tag(tags[i]), i);
    // A readable request of every tag lands on the variant of that index.
    auto got = parse_request(std::string("{\"t\":\"") + tags[i] + "\"}");
    // A request made of its tag alone is readable only for kinds without required fields, such as
    // terminals, open_site and open_telegram. For the other kinds the refusal is expected and the
    // index check is skipped.
    if (got.ok()) {
      EXPECT_EQ(got->index(), i);
    }
  }
  EXPECT_EQ(request_tag("Bars"), std::nullopt);
  EXPECT_EQ(request_tag(""), std::nullopt);
  // The explicit length 5 makes the zero byte part of the view. A comparison that stopped at the
  // zero, as C string functions do, would wrongly take this for "bars".
  EXPECT_EQ(request_tag(std::string_view("bars\0", 5)), std::nullopt);
}

}  // namespace
}  // namespace zv
