#include "protocol/json.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

namespace zv::json {
namespace {

std::string float_text(double v) {
  std::string out;
  append_float(out, v);
  return out;
}

TEST(FloatForm, FewestDigitsInPlainOrExponentNotation) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e-6, "1e-6"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {1.2345e-6, "1.2345e-6"},
      {1.5e-7, "1.5e-7"},
      {100000.0, "100000.0"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {2.5e20, "2.5e+20"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.1, "0.1"},
      {2.0, "2.0"},
      {1500000.0, "1500000.0"},
      {0.25, "0.25"},
      {12.34, "12.34"},
      {-1.5, "-1.5"},
      {-0.001, "-0.001"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {1e100, "1e+100"},
      {-2.5e-10, "-2.5e-10"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.v), c.text) << c.text;
}

TEST(FloatForm, NotFiniteIsNull) {
  EXPECT_EQ(float_text(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(float_text(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(float_text(-std::numeric_limits<double>::infinity()), "null");
}

TEST(FloatForm, ReadsBackToTheSameValue) {
  // A spread of magnitudes and bit patterns, including the plain/exponent edges.
  double vs[] = {1e-5, 9.99999e-6, 1e16 - 2, 1e16, 3.141592653589793, 1.0 / 3, 2.0 / 3 * 1e-300,
                 4.9406564584124654e-324, 6.02214076e23, 0.07};
  for (double v : vs) {
    for (double s : {v, -v}) {
      std::string t = float_text(s);
      auto back = parse_as<double>(t);
      ASSERT_TRUE(back.ok()) << t;
      EXPECT_EQ(*back, s) << t;
      EXPECT_EQ(std::signbit(*back), std::signbit(s)) << t;
    }
  }
}

TEST(TextForm, EscapesOnlyQuoteBackslashAndControls) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x0b\x1a", "\"\\u000b\\u001a\""},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_text(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(TextForm, ReadingDecodesEveryEscape) {
  struct Case {
    const char* json;
    std::string text;
  };
  const Case cases[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\u0000")", std::string("\0", 1)},
      {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    auto r = parse_as<std::string>(c.json);
    ASSERT_TRUE(r.ok()) << c.json << ": " << r.msg();
    EXPECT_EQ(*r, c.text) << c.json;
  }
}

TEST(TextForm, LongEscapedStringsSurviveTheParsersPieces) {
  // Decoded strings longer than the parser's own buffer arrive in pieces.
  std::string big;
  std::string json = "[\"";
  for (int i = 0; i < 20000; ++i) {
    big += "x\n\xc3\xa9";
    json += "x\\n\xc3\xa9";
  }
  json += "\",\"tail\"]";
  auto r = parse_as<std::vector<std::string>>(json);
  ASSERT_TRUE(r.ok()) << r.msg();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0], big);
  EXPECT_EQ((*r)[1], "tail");
}

// A record of every scalar kind, to exercise the reading rules on their own.
struct Probe {
  uint8_t u8 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  double f = 0;
  std::optional<double> opt;
  std::string s;
  bool b = false;
  bool operator==(const Probe&) const = default;
};
BOOST_DESCRIBE_STRUCT(Probe, (), (u8, u32, i64, f, opt, s, b))

struct Defaulted {
  uint32_t id = 0;
  int64_t to = 7;
  std::optional<std::string> secret;
  std::string show = "hidden";
};
BOOST_DESCRIBE_STRUCT(Defaulted, (), (id, to, secret, show))
ZV_JSON_DEFAULTS(Defaulted, to, secret, show)

struct Unit {};
BOOST_DESCRIBE_STRUCT(Unit, (), ())

std::string probe(const std::string& member) {
  // A valid probe with one member replaced or added at the end.
  return R"({"u8":1,"u32":2,"i64":3,"f":4,"opt":null,"s":"x","b":true)" +
         (member.empty() ? "" : "," + member) + "}";
}

TEST(ReadingRules, ValuesOfEachKind) {
  auto obj = [](std::string u8, std::string u32, std::string i64, std::string f, std::string opt,
                std::string s, std::string b) {
    return "{\"u8\":" + u8 + ",\"u32\":" + u32 + ",\"i64\":" + i64 + ",\"f\":" + f +
           ",\"opt\":" + opt + ",\"s\":" + s + ",\"b\":" + b + "}";
  };
  struct Row {
    std::string json;
    bool ok;
  };
  const Row rows[] = {
      {obj("0", "0", "0", "0", "null", "\"\"", "false"), true},
      {obj("255", "4294967295", "9223372036854775807", "1", "2.5", "\"a\"", "true"), true},
      {obj("0", "0", "-9223372036854775808", "-1e308", "-0", "\"a\"", "true"), true},
      {obj("5.0", "0", "0", "0", "null", "\"\"", "false"), false},   // fraction for an integer
      {obj("5e0", "0", "0", "0", "null", "\"\"", "false"), false},   // exponent for an integer
      {obj("-0", "0", "0", "0", "null", "\"\"", "false"), false},    // -0 is no integer token
      {obj("0", "0", "-0", "0", "null", "\"\"", "false"), false},
      {obj("256", "0", "0", "0", "null", "\"\"", "false"), false},   // out of an 8-bit range
      {obj("-1", "0", "0", "0", "null", "\"\"", "false"), false},
      {obj("0", "4294967296", "0", "0", "null", "\"\"", "false"), false},
      {obj("0", "-1", "0", "0", "null", "\"\"", "false"), false},
      {obj("0", "0", "9223372036854775808", "0", "null", "\"\"", "false"), false},
      {obj("0", "0", "-9223372036854775809", "0", "null", "\"\"", "false"), false},
      {obj("0", "0", "0", "null", "null", "\"\"", "false"), false},  // null for a double
      {obj("0", "0", "0", "1e309", "null", "\"\"", "false"), false}, // beyond the double range
      {obj("0", "0", "0", "\"1\"", "null", "\"\"", "false"), false},
      {obj("0", "0", "0", "0", "\"1\"", "\"\"", "false"), false},
      {obj("0", "0", "0", "0", "null", "1", "false"), false},        // number for a text
      {obj("0", "0", "0", "0", "null", "null", "false"), false},
      {obj("0", "0", "0", "0", "null", "\"\"", "1"), false},         // number for a boolean
      {obj("0", "0", "0", "0", "null", "\"\"", "\"true\""), false},
      {obj("0", "0", "0", "0", "null", "\"\"", "null"), false},
      {obj("01", "0", "0", "0", "null", "\"\"", "false"), false},    // leading zero
      {obj("0", "0", "0", "NaN", "null", "\"\"", "false"), false},
      {obj("0", "0", "0", "Infinity", "null", "\"\"", "false"), false},
      {obj("0", "0", "0", ".5", "null", "\"\"", "false"), false},
      {obj("0", "0", "0", "0", "null", "'x'", "false"), false},
      {obj("0", "0", "0", "0", "null", "\"a\tb\"", "false"), false}, // raw control character
  };
  for (const auto& r : rows) {
    auto got = parse_as<Probe>(r.json);
    EXPECT_EQ(got.ok(), r.ok) << r.json << (got.ok() ? "" : " -> " + got.msg());
  }
}

TEST(ReadingRules, IntegerTokenForADoubleIsThatNumber) {
  auto r = parse_as<Probe>(R"({"u8":1,"u32":2,"i64":-3,"f":1,"opt":-0,"s":"x","b":true})");
  ASSERT_TRUE(r.ok()) << r.msg();
  EXPECT_EQ(r->f, 1.0);
  ASSERT_TRUE(r->opt.has_value());
  EXPECT_TRUE(std::signbit(*r->opt));
  EXPECT_EQ(r->i64, -3);
}

TEST(ReadingRules, NumbersTooSmallForADoubleReadAsZero) {
  // Within the double range, merely below its precision; only overflow is refused.
  auto r = parse_as<std::vector<double>>("[1e-400,-1e-400,4e-320,1.7976931348623157e308]");
  ASSERT_TRUE(r.ok()) << r.msg();
  EXPECT_EQ((*r)[0], 0.0);
  EXPECT_TRUE(std::signbit((*r)[1]));
  EXPECT_EQ((*r)[2], 4e-320);
  EXPECT_FALSE(parse_as<std::vector<double>>("[1.8e308]").ok());
  EXPECT_FALSE(parse_as<std::vector<double>>("[-1e400]").ok());
}

TEST(ReadingRules, ObjectShape) {
  struct Row {
    std::string json;
    bool ok;
  };
  const Row rows[] = {
      {probe(""), true},
      // members in any order
      {R"({"b":true,"s":"x","opt":null,"f":4,"i64":3,"u32":2,"u8":1})", true},
      // unknown members skipped whatever they hold, any number of times
      {probe(R"("zz":{"a":[1,{"b":null}],"u8":"not a field here"},"zz":[[[]]],"U8":"case differs")"), true},
      // a field twice, even with the same value
      {probe(R"("u8":1)"), false},
      {probe(R"("b":true)"), false},
      // a field name written with escapes is matched after decoding
      {R"({"\u0075\u0038":1,"u32":2,"i64":3,"f":4,"s":"x","b":true})", true},
      // a missing optional member is none; a missing required one refuses
      {R"({"u8":1,"u32":2,"i64":3,"f":4,"s":"x","b":true})", true},
      {R"({"u32":2,"i64":3,"f":4,"opt":null,"s":"x","b":true})", false},
      // strict JSON also inside skipped members
      {probe(R"("zz":[1,])"), false},
      {probe(R"("zz":/*c*/1)"), false},
      {probe(R"("zz":01)"), false},
      {R"({"u8":1,"u32":2,"i64":3,"f":4,"opt":null,"s":"x","b":true,})", false},
  };
  for (const auto& r : rows) {
    auto got = parse_as<Probe>(r.json);
    EXPECT_EQ(got.ok(), r.ok) << r.json << (got.ok() ? "" : " -> " + got.msg());
  }
}

TEST(ReadingRules, ArrayShape) {
  auto got = parse_as<Probe>(R"([1,2,3,4.5,null,"x",true])");
  ASSERT_TRUE(got.ok()) << got.msg();
  EXPECT_EQ(*got, (Probe{1, 2, 3, 4.5, std::nullopt, "x", true}));
  // the optional must still be there in the array shape
  EXPECT_FALSE(parse_as<Probe>(R"([1,2,3,4.5,"x",true])").ok());
  EXPECT_FALSE(parse_as<Probe>(R"([1,2,3,4.5,null,"x"])").ok());
  EXPECT_FALSE(parse_as<Probe>(R"([1,2,3,4.5,null,"x",true,1])").ok());
  EXPECT_FALSE(parse_as<Probe>(R"([])").ok());
}

TEST(ReadingRules, DefaultsFillMissingMembersAndTrailingValues) {
  struct Row {
    const char* json;
    bool ok;
    int64_t to;
    std::optional<std::string> secret;
    const char* show;
  };
  const Row rows[] = {
      {R"({"id":1})", true, 7, std::nullopt, "hidden"},
      {R"({"id":1,"to":5,"secret":"k","show":"normal"})", true, 5, "k", "normal"},
      {R"({"id":1,"secret":null})", true, 7, std::nullopt, "hidden"},
      {R"({"id":1,"to":null})", false, 0, std::nullopt, ""},  // a default does not take null
      {R"({"id":1,"show":null})", false, 0, std::nullopt, ""},
      {R"({"to":1})", false, 0, std::nullopt, ""},
      {R"([1])", true, 7, std::nullopt, "hidden"},
      {R"([1,-2])", true, -2, std::nullopt, "hidden"},
      {R"([1,-2,null,"x"])", true, -2, std::nullopt, "x"},
      {R"([1,-2,null,"x",0])", false, 0, std::nullopt, ""},
      {R"([])", false, 0, std::nullopt, ""},
  };
  for (const auto& r : rows) {
    auto got = parse_as<Defaulted>(r.json);
    ASSERT_EQ(got.ok(), r.ok) << r.json << (got.ok() ? "" : " -> " + got.msg());
    if (!r.ok) continue;
    EXPECT_EQ(got->to, r.to) << r.json;
    EXPECT_EQ(got->secret, r.secret) << r.json;
    EXPECT_EQ(got->show, r.show) << r.json;
  }
}

TEST(ReadingRules, UnitRecordIgnoresMembersButTakesNoValues) {
  EXPECT_TRUE(parse_as<Unit>(R"({"id":5,"x":[{}]})").ok());
  EXPECT_TRUE(parse_as<Unit>(R"([])").ok());
  EXPECT_FALSE(parse_as<Unit>(R"([5])").ok());
}

TEST(ReadingRules, WholeText) {
  struct Row {
    std::string json;
    bool ok;
  };
  const Row rows[] = {
      {" \t\r\n[1,2] \n", true},
      {"[1,2]\n", true},
      {"\xef\xbb\xbf[1,2]", false},  // byte-order mark
      {"[1,2] [3]", false},          // a second value
      {"[1,2]x", false},
      {"[1,2]\f", false},  // form feed is no JSON white space
      {"", false},
      {"   ", false},
      {"[1,2", false},
      {"\"\xff\"", false},            // not UTF-8
      {"\"\xc0\xaf\"", false},        // overlong encoding
      {std::string("[1,2]\0", 6), false},
  };
  for (const auto& r : rows) {
    auto got = parse_as<std::vector<uint32_t>>(r.json);
    EXPECT_EQ(got.ok(), r.ok) << testing::PrintToString(r.json);
  }
}

std::string nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ReadingRules, NestingLimitCountsTheOuterContainer) {
  // The limit holds inside skipped members too.
  EXPECT_TRUE(Document::parse(nested(127)).ok());
  EXPECT_FALSE(Document::parse(nested(128)).ok());
  EXPECT_TRUE(parse_as<Probe>(probe("\"zz\":" + nested(126))).ok());
  EXPECT_FALSE(parse_as<Probe>(probe("\"zz\":" + nested(127))).ok());
}

TEST(ReadingRules, RawNumberTextIsKept) {
  auto doc = Document::parse(R"([0,-0,5.0,5e0,1E+2,-12,18446744073709551616,0.1])");
  ASSERT_TRUE(doc.ok());
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& t : doc->tokens())
    if (t.kind == Token::Number) got.emplace_back(std::string(doc->text(t)), t.integer);
  std::vector<std::pair<std::string, bool>> want = {
      {"0", true},    {"-0", false},  {"5.0", false}, {"5e0", false},
      {"1E+2", false}, {"-12", true}, {"18446744073709551616", true}, {"0.1", false}};
  EXPECT_EQ(got, want);
}

TEST(ReadingRules, AnyValueKeptAsItCame) {
  auto v = parse_as<boost::json::value>(R"({"b":[1,-2,18446744073709551615,2.5,true,null],"a":{"z":"\u00e9","y":1e2}})");
  ASSERT_TRUE(v.ok()) << v.msg();
  std::string fields, names;
  Writer wf(fields), wn(names);
  write_value(wf, *v, Order::Fields);
  write_value(wn, *v, Order::Names);
  EXPECT_EQ(fields, "{\"b\":[1,-2,18446744073709551615,2.5,true,null],\"a\":{\"z\":\"\xc3\xa9\",\"y\":100.0}}");
  EXPECT_EQ(names, "{\"a\":{\"y\":100.0,\"z\":\"\xc3\xa9\"},\"b\":[1,-2,18446744073709551615,2.5,true,null]}");
}

TEST(Writer, CommasAndNesting) {
  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.integer(-1);
  w.uinteger(2);
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.null();
  w.end_array();
  w.key("q\"");
  w.text("t");
  w.key("n");
  w.number(std::nan(""));
  w.end_object();
  EXPECT_EQ(out, R"({"a":[-1,2,{},[],null],"q\"":"t","n":null})");
}

TEST(Writer, BufferHoldsExactlyTheTextBetweenCalls) {
  std::string out = "prefix ";
  Writer w(out);
  w.begin_object();
  EXPECT_EQ(out, "prefix {");
  w.key("k");
  w.number(0.5);
  EXPECT_EQ(out, "prefix {\"k\":0.5");
  write_fields(w, std::vector<std::string>{"a"});
  EXPECT_EQ(w.buffer(), "prefix {\"k\":0.5,[\"a\"]");
}

TEST(Writer, TextsOfEverySizeMatchTheTextForm) {
  // Lengths around the writer's block and with escapes that grow the text six
  // times, each written alone and inside a list, against the plain text form.
  uint32_t x = 12345;
  for (std::size_t len : {0u, 1u, 100u, 2000u, 2046u, 2047u, 2100u, 4095u, 4096u, 5000u, 20000u}) {
    for (int mode = 0; mode < 3; ++mode) {
      std::string s(len, 'a');
      for (auto& ch : s) {
        x = x * 1103515245 + 12345;
        if (mode == 1) ch = static_cast<char>((x >> 16) % 32);             // all controls
        if (mode == 2) ch = static_cast<char>((x >> 16) % 2 ? '"' : 'b');  // half quotes
      }
      std::string want;
      append_text(want, s);
      std::vector<std::string> list(3, s);
      std::string want_list = "[" + want + "," + want + "," + want + "]";
      EXPECT_EQ(to_text(s), want) << len << " " << mode;
      EXPECT_EQ(to_text(list), want_list) << len << " " << mode;
      auto back = parse_as<std::string>(want);
      ASSERT_TRUE(back.ok());
      EXPECT_EQ(*back, s);
    }
  }
}

TEST(Writer, LongListsOfRecordsRoundTrip) {
  // Long enough for the writer to size the buffer from the first records.
  std::vector<Probe> list;
  std::string by_hand = "[";
  for (int i = 0; i < 3000; ++i) {
    Probe p{static_cast<uint8_t>(i), static_cast<uint32_t>(i * 7), -i, i / 3.0, i % 2 ? std::optional<double>(i) : std::nullopt,
            std::string(static_cast<std::size_t>(i % 50), 'x'), i % 3 == 0};
    if (i) by_hand += ",";
    by_hand += to_text(p);
    list.push_back(p);
  }
  by_hand += "]";
  std::string text = to_text(list);
  EXPECT_EQ(text, by_hand);
  auto back = parse_as<std::vector<Probe>>(text);
  ASSERT_TRUE(back.ok()) << back.msg();
  EXPECT_EQ(*back, list);
}

struct Outer {
  std::string t = "probe";
  std::vector<Probe> list;
  std::map<std::string, std::string> map;
  std::optional<uint32_t> none;
  std::string_view Z = "upper case sorts first";
};
BOOST_DESCRIBE_STRUCT(Outer, (), (t, list, map, none, Z))

TEST(Writer, SortedMembersAtEveryLevel) {
  Outer o;
  o.list.push_back(Probe{1, 2, -3, 0.5, std::nullopt, "s", true});
  o.map = {{"b", "2"}, {"B", "1"}, {"\xc3\xa9", "3"}};
  EXPECT_EQ(to_message(o),
            R"({"Z":"upper case sorts first","list":[{"b":true,"f":0.5,"i64":-3,"opt":null,"s":"s","u32":2,"u8":1}],)"
            R"("map":{"B":"1","b":"2","é":"3"},"none":null,"t":"probe"})");
  EXPECT_EQ(to_text(o.list[0]), R"({"u8":1,"u32":2,"i64":-3,"f":0.5,"opt":null,"s":"s","b":true})");
}

}  // namespace
}  // namespace zv::json
