/*
 * Turns values into compact JSON text and JSON text back into typed values. On the way out, Writer
 * gathers bytes in its block and appends them to the caller's string, using the same float
 * formatter and escape table as the free append functions. On the way in, Document::parse drives a
 * Boost.JSON parser whose handler, Tokenizer, fills a flat token list, and the read functions walk
 * that list through a Cursor. Numbers stay as text until a read function converts them, so the
 * range check depends on the type asked for.
 */
#include "protocol/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value.hpp>

namespace zv::json {

// ---------------------------------------------------------------------------
// Writing

namespace {

// The float form of a finite value into buf (at least 40 bytes); returns the end.
char* format_float(char* o, double v) {
  // The sign is tested by bit rather than by v < 0, so negative zero comes out as "-0.0".
  if (std::signbit(v)) *o++ = '-';
  v = std::fabs(v);
  if (v == 0) {
    std::memcpy(o, "0.0", 3);
    return o + 3;
  }
  // Shortest round-trip digits in scientific notation: "d[.ddd]e[+-]xx".
  char sci[32];
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  // A shortest round-trip double has at most 17 significant digits, so 24 places are enough.
  char digits[24];
  int n = 0;
  const char* p = sci;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int e = 0;
  // from_chars accepts a minus but not a plus, so a plus is stepped over first: "e+20" is read
  // from "20", "e-07" from "-07".
  std::from_chars(p + 1 + (p[1] == '+'), r.ptr, e);

  // Exponents from -5 to 15 are written plainly: 1e-5 gives "0.00001" and 1e15 gives
  // "1000000000000000.0", while 1e-6 and 1e+16 keep the exponent.
  if (e >= -5 && e <= 15) {
    if (e < 0) {
      *o++ = '0';
      *o++ = '.';
      // For 0.00025 the digits are "25" and e is -4, so three zeros follow the point before the
      // digits.
      for (int i = 0; i < -e - 1; ++i) *o++ = '0';
      std::memcpy(o, digits, n);
      return o + n;
    }
    // No digit falls after the point. For 1500000 the digits are "15" and e is 6, so five zeros
    // are added; the closing ".0" keeps the text recognisable as a float.
    if (n <= e + 1) {
      std::memcpy(o, digits, n);
      o += n;
      for (int i = 0; i < e + 1 - n; ++i) *o++ = '0';
      *o++ = '.';
      *o++ = '0';
      return o;
    }
    // The point falls inside the digits: 12.5 has digits "125" and e = 1, so two go before it and
    // one after.
    std::memcpy(o, digits, e + 1);
    o += e + 1;
    *o++ = '.';
    std::memcpy(o, digits + e + 1, n - e - 1);
    return o + (n - e - 1);
  }
  *o++ = digits[0];
  if (n > 1) {
    *o++ = '.';
    std::memcpy(o, digits + 1, n - 1);
    o += n - 1;
  }
  *o++ = 'e';
  *o++ = e < 0 ? '-' : '+';
  // to_chars does not pad, so the exponent loses the leading zero it had in sci: "1e-06" becomes
  // "1e-6".
  return std::to_chars(o, o + 8, e < 0 ? -e : e).ptr;
}

}  // namespace

void append_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null", 4);
    return;
  }
  char buf[48];
  out.append(buf, format_float(buf, v));
}

namespace {

// 0: as it is; 1: needs an escape.
constexpr std::array<std::uint8_t, 256> escape_table = [] {
  std::array<std::uint8_t, 256> t{};
  // Bytes from 0x80 up stay 0, so UTF-8 sequences pass through unchanged.
  for (int i = 0; i < 0x20; ++i) t[i] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  return t;
}();

}  // namespace

// Copies the stretches between escapes in one go: run marks the first byte not yet written, and
// each escaped byte moves it one past itself.
void append_text(std::string& out, std::string_view s) {
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  for (; p < end; ++p) {
    // Plain char may be signed, and a byte above 0x7f would then give a negative table index.
    unsigned char ch = static_cast<unsigned char>(*p);
    if (!escape_table[ch]) continue;
    out.append(run, p);
    run = p + 1;
    switch (ch) {
      case '"': out.append("\\\"", 2); break;
      case '\\': out.append("\\\\", 2); break;
      case '\b': out.append("\\b", 2); break;
      case '\t': out.append("\\t", 2); break;
      case '\n': out.append("\\n", 2); break;
      case '\f': out.append("\\f", 2); break;
      case '\r': out.append("\\r", 2); break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        char esc[6] = {'\\', 'u', '0', '0', hex[ch >> 4], hex[ch & 15]};
        out.append(esc, 6);
      }
    }
  }
  out.append(run, end);
  out.push_back('"');
}

// Same escaping as append_text, but written into the block. used_ lags behind o while bytes are
// being copied and must be brought level before each call of room and at the end.
void Writer::put_text(std::string_view s) {
  if (s.size() + 2 > block_size / 2) {
    // Long texts go straight to the buffer.
    flush();
    append_text(out_, s);
    return;
  }
  // Enough for the text if nothing needs escaping; each escape found asks for room again, counting
  // what is still to come.
  char* o = room(s.size() + 2);
  *o++ = '"';
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  for (; p < end; ++p) {
    unsigned char ch = static_cast<unsigned char>(*p);
    if (!escape_table[ch]) continue;
    std::memcpy(o, run, p - run);
    o += p - run;
    // room may flush, which appends used_ bytes and restarts the block. Without this update the
    // quote and the run just copied would be lost or overwritten.
    used_ = o - block_;
    run = p + 1;
    char esc[6] = {'\\', 0, 0, 0, 0, 0};
    std::size_t len = 2;
    switch (ch) {
      case '"': esc[1] = '"'; break;
      case '\\': esc[1] = '\\'; break;
      case '\b': esc[1] = 'b'; break;
      case '\t': esc[1] = 't'; break;
      case '\n': esc[1] = 'n'; break;
      case '\f': esc[1] = 'f'; break;
      case '\r': esc[1] = 'r'; break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        esc[1] = 'u';
        esc[2] = '0';
        esc[3] = '0';
        esc[4] = hex[ch >> 4];
        esc[5] = hex[ch & 15];
        len = 6;
      }
    }
    // Room for the escape, the rest of the text and the closing quote (at most
    // 6 + block_size / 2 bytes, so it always fits an emptied block).
    o = room(len + (end - run) + 1);
    std::memcpy(o, esc, len);
    o += len;
  }
  std::memcpy(o, run, end - run);
  o += end - run;
  *o++ = '"';
  used_ = o - block_;
}

void Writer::integer(int64_t v) {
  value_start();
  // value_start comes first because it may put a comma into the block, which would make a pointer
  // taken earlier stale. The longest int64_t takes 20 characters.
  char* o = room(24);
  used_ = std::to_chars(o, o + 24, v).ptr - block_;
  done();
}

void Writer::uinteger(uint64_t v) {
  value_start();
  char* o = room(24);
  if (v < 10) {
    // Digits, flags and enumerations: most integers in records are one digit.
    *o = static_cast<char>('0' + v);
    ++used_;
    done();
    return;
  }
  used_ = std::to_chars(o, o + 24, v).ptr - block_;
  done();
}

void Writer::number(double v) {
  // null() places its own comma and ends the value, so this test has to come before value_start;
  // after it, a second comma would be written.
  if (!std::isfinite(v)) {
    null();
    return;
  }
  value_start();
  char* o = room(48);
  used_ = format_float(o, v) - block_;
  done();
}

void write_value(Writer& w, const boost::json::value& v, Order order) {
  // Batches nest by count, so in the recursion below only the outermost one flushes.
  Writer::Batch batch(w);
  switch (v.kind()) {
    case boost::json::kind::null: w.null(); break;
    case boost::json::kind::bool_: w.boolean(v.get_bool()); break;
    case boost::json::kind::int64: w.integer(v.get_int64()); break;
    case boost::json::kind::uint64: w.uinteger(v.get_uint64()); break;
    case boost::json::kind::double_: w.number(v.get_double()); break;
    case boost::json::kind::string: w.text(std::string_view(v.get_string())); break;
    case boost::json::kind::array:
      w.begin_array();
      for (const auto& e : v.get_array()) write_value(w, e, order);
      w.end_array();
      break;
    case boost::json::kind::object: {
      const auto& obj = v.get_object();
      w.begin_object();
      if (order == Order::Fields) {
        for (const auto& m : obj) {
          w.key(std::string_view(m.key()));
          write_value(w, m.value(), order);
        }
      } else {
        // Sorts pointers to the members, leaving the value itself untouched and copying no member.
        std::vector<const boost::json::key_value_pair*> members;
        members.reserve(obj.size());
        for (const auto& m : obj) members.push_back(&m);
        std::stable_sort(members.begin(), members.end(), [](auto* a, auto* b) {
          // string_view compares chars as unsigned bytes, which gives the byte order that
          // Order::Names promises, also for names outside ASCII.
          return std::string_view(a->key()) < std::string_view(b->key());
        });
        for (auto* m : members) {
          w.key(std::string_view(m->key()));
          write_value(w, m->value(), order);
        }
      }
      w.end_object();
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Tokenizing

struct Tokenizer {
  // basic_parser requires these four limits of its handler. They are set so high that they do not
  // bind; the length check in Document::parse bounds the sizes instead.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  explicit Tokenizer(Document& d) : doc(d) {}

  Document& doc;
  std::string part;        // a string, key or number split into pieces
  std::vector<std::uint32_t> open;  // indices of the open containers' tokens

  // Tells text that can be referred to in place from text held elsewhere, such as a string put
  // together in part, which has to be copied.
  bool in_input(std::string_view s) const {
    const char* b = doc.input_.data();
    return s.data() >= b && s.data() + s.size() <= b + doc.input_.size();
  }

  void push_text(Token::Kind kind, std::string_view s, bool integer = false) {
    Token t;
    t.kind = kind;
    t.integer = integer;
    t.len = static_cast<std::uint32_t>(s.size());
    if (in_input(s)) {
      t.off = static_cast<std::uint32_t>(s.data() - doc.input_.data());
    } else {
      t.in_arena = true;
      // An offset is kept rather than a pointer, because the arena may move when it grows.
      t.off = static_cast<std::uint32_t>(doc.arena_.size());
      doc.arena_.append(s);
    }
    doc.tokens_.push_back(t);
  }

  // An empty part means the text came in one piece and may still lie in the input. Otherwise the
  // last piece completes part, which is cleared so that the next token starts empty.
  void push_piece(Token::Kind kind, std::string_view s) {
    if (part.empty()) {
      push_text(kind, s);
    } else {
      part.append(s);
      push_text(kind, part);
      part.clear();
    }
  }

  void push_number(std::string_view s) {
    std::string_view raw = s;
    if (!part.empty()) {
      part.append(s);
      raw = part;
    }
    // "12" counts as an integer, "1.0" and "1e3" do not. "-0" is left out because an integer read
    // would lose its sign.
    bool integer = raw.find_first_of(".eE") == std::string_view::npos && raw != "-0";
    push_text(Token::Number, raw, integer);
    part.clear();
  }

  void push_open(Token::Kind kind) {
    open.push_back(static_cast<std::uint32_t>(doc.tokens_.size()));
    Token t;
    t.kind = kind;
    doc.tokens_.push_back(t);
  }

  void push_close(Token::Kind kind) {
    std::uint32_t at = open.back();
    open.pop_back();
    // The opening token learns the index its end token is about to get. For [1,2] the tokens are
    // Array 0, Number 1, Number 2, EndArray 3, so token 0 gets off = 3 and Cursor::skip can jump
    // straight to 4.
    doc.tokens_[at].off = static_cast<std::uint32_t>(doc.tokens_.size());
    Token t;
    t.kind = kind;
    doc.tokens_.push_back(t);
  }

  using ec = boost::system::error_code;
  bool on_document_begin(ec&) { return true; }
  bool on_document_end(ec&) { return true; }
  bool on_array_begin(ec&) { push_open(Token::Array); return true; }
  bool on_array_end(std::size_t, ec&) { push_close(Token::EndArray); return true; }
  bool on_object_begin(ec&) { push_open(Token::Object); return true; }
  bool on_object_end(std::size_t, ec&) { push_close(Token::EndObject); return true; }
  bool on_string_part(std::string_view s, std::size_t, ec&) { part.append(s); return true; }
  bool on_string(std::string_view s, std::size_t, ec&) { push_piece(Token::String, s); return true; }
  bool on_key_part(std::string_view s, std::size_t, ec&) { part.append(s); return true; }
  bool on_key(std::string_view s, std::size_t, ec&) { push_piece(Token::Key, s); return true; }
  bool on_number_part(std::string_view s, ec&) { part.append(s); return true; }
  // The converted value is ignored here and in the next two; only the text is kept, for the typed
  // reads to convert.
  bool on_int64(std::int64_t, std::string_view s, ec&) { push_number(s); return true; }
  bool on_uint64(std::uint64_t, std::string_view s, ec&) { push_number(s); return true; }
  bool on_double(double, std::string_view s, ec&) { push_number(s); return true; }
  bool on_bool(bool b, ec&) {
    Token t;
    t.kind = b ? Token::True : Token::False;
    doc.tokens_.push_back(t);
    return true;
  }
  bool on_null(ec&) {
    // A default Token is already of kind Null.
    doc.tokens_.push_back(Token{});
    return true;
  }
  // Comments are off in the default parse options, so the parser itself refuses them, but the
  // handler must still declare these two.
  bool on_comment_part(std::string_view, ec&) { return false; }
  bool on_comment(std::string_view, ec&) { return false; }
};

Result<Document> Document::parse(std::string_view text, std::size_t max_depth) {
  // Token offsets and lengths are 32 bits wide, so a longer text could not be addressed.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return fail("the JSON text is too long");
  Document doc;
  doc.input_ = text;
  // Rough guess that keeps reallocation rare for typical record lists.
  doc.tokens_.reserve(text.size() / 8 + 4);
  boost::json::parse_options opts;
  opts.max_depth = max_depth;
  // The parser passes doc on to the Tokenizer it owns, which fills it by reference.
  boost::json::basic_parser<Tokenizer> p(opts, doc);
  boost::system::error_code ec;
  // The false says no more input will follow, so a text that breaks off is reported as an error
  // instead of waiting for the rest.
  std::size_t used = p.write_some(false, text.data(), text.size(), ec);
  if (ec) return fail("not strict JSON: " + ec.message() + " (at byte " + std::to_string(used) + ")");
  // The parser stops after the value and the white space behind it: for "1 2" used is 2, not 3.
  if (used != text.size())
    return fail("text after the JSON value (at byte " + std::to_string(used) + ")");
  if (!p.done()) return fail("the JSON text ends early");
  return doc;
}

Error Cursor::error() const {
  // The number is an index into the token list, in which keys and end tokens count too, not a byte
  // offset. The qualified name is needed because Cursor::fail would hide the free function.
  return zv::fail(std::string(why()) + " (at value " + std::to_string(fail_at_) + ")");
}

// ---------------------------------------------------------------------------
// Typed reads

bool read_bool(Cursor& c, bool& out) {
  auto k = c.kind();
  // The cursor moves only on success, so a refusal is recorded at the offending token. Past the
  // last token kind() gives EndArray, which is refused here as well.
  if (k != Token::True && k != Token::False) return c.fail("true or false is due");
  out = k == Token::True;
  c.next();
  return true;
}

bool read_unsigned(Cursor& c, std::uint64_t max, std::uint64_t& out) {
  if (c.kind() != Token::Number || !c.token().integer) return c.fail("an integer is due");
  std::string_view s = c.text();
  if (s.front() == '-') return c.fail("the integer is out of range");
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // For a uint8_t max is 255, so 300 converts but is refused. out may already hold the 300 by
  // then, so callers must check the result before using it.
  if (r.ec != std::errc() || out > max) return c.fail("the integer is out of range");
  c.next();
  return true;
}

bool read_signed(Cursor& c, std::int64_t min, std::int64_t max, std::int64_t& out) {
  if (c.kind() != Token::Number || !c.token().integer) return c.fail("an integer is due");
  std::string_view s = c.text();
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  if (r.ec != std::errc() || out < min || out > max) return c.fail("the integer is out of range");
  c.next();
  return true;
}

bool read_double(Cursor& c, double& out) {
  if (c.kind() != Token::Number) return c.fail("a number is due");
  std::string_view s = c.text();
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small to hold is zero; only a number beyond the largest double is refused.
    std::size_t e = s.find_first_of("eE");
    // 1e-400 has a minus after its e and becomes zero, while 1e400 is refused. In a checked number
    // a sign or digit follows the e, so s[e + 1] exists.
    bool tiny = e != std::string_view::npos && s[e + 1] == '-';
    if (!tiny) return c.fail("the number is out of range");
    // from_chars leaves out unchanged when out of range, so the zero is set here, with the sign
    // kept.
    out = s.front() == '-' ? -0.0 : 0.0;
  } else if (r.ec != std::errc()) {
    return c.fail("a number is due");
  }
  c.next();
  return true;
}

bool read_text(Cursor& c, std::string& out) {
  if (c.kind() != Token::String) return c.fail("a string is due");
  out.assign(c.text());
  c.next();
  return true;
}

bool read_value(Cursor& c, boost::json::value& out) {
  switch (c.kind()) {
    case Token::Null: out = nullptr; c.next(); return true;
    case Token::True: out = true; c.next(); return true;
    case Token::False: out = false; c.next(); return true;
    case Token::String: out = c.text(); c.next(); return true;
    case Token::Number: {
      std::string_view s = c.text();
      // Tries the signed form first, then the unsigned. 18446744073709551615 fails as int64_t but
      // fits uint64_t; one more fits neither and falls through to double.
      if (c.token().integer) {
        std::int64_t i;
        auto r = std::from_chars(s.data(), s.data() + s.size(), i);
        if (r.ec == std::errc()) {
          out = i;
          c.next();
          return true;
        }
        std::uint64_t u;
        r = std::from_chars(s.data(), s.data() + s.size(), u);
        if (r.ec == std::errc()) {
          out = u;
          c.next();
          return true;
        }
      }
      double d;
      // read_double moves the cursor itself, so there is no next() in this branch.
      if (!read_double(c, d)) return false;
      out = d;
      return true;
    }
    case Token::Array: {
      auto& arr = out.emplace_array();
      c.next();
      while (c.kind() != Token::EndArray) {
        // The element is added as null and then filled in place. This recursion goes no deeper
        // than the max_depth the text was parsed with.
        if (!read_value(c, arr.emplace_back(nullptr))) return false;
      }
      c.next();
      return true;
    }
    case Token::Object: {
      auto& obj = out.emplace_object();
      c.next();
      // After each member comes either another Key or the EndObject, so the loop ends on the
      // latter and the next() below steps over it.
      while (c.kind() == Token::Key) {
        std::string_view key = c.text();
        c.next();
        boost::json::value v;
        if (!read_value(c, v)) return false;
        // A repeated name inside a kept value: the last one holds, as a JSON
        // object value has no room for two.
        obj[key] = std::move(v);
      }
      c.next();
      return true;
    }
    // Reached on a Key or an end token, and also past the end of the document, where kind() gives
    // EndArray.
    default: return c.fail("a value is due");
  }
}

}  // namespace zv::json
