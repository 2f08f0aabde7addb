// The JSON layer every record and endpoint message goes through: a compact
// writer (exact float and string forms, members in field order for the store's
// files or in ascending byte order of their names for endpoint messages) and a
// strict reader that reads straight into typed values, with no document tree.
//
// A type is described once (BOOST_DESCRIBE_STRUCT, plus ZV_JSON_DEFAULTS for the
// members that may be left out); its text writer, sorted writer and reader are
// all derived from that description.
//
// Supported value types: bool, integers (range checked on read), double,
// std::string, std::string_view (written only), std::optional<T>,
// std::vector<T>, std::map<std::string, T> (written only), boost::json::value
// (any JSON value, kept as it came), and described structs.
//
// Field rules of a described struct when read:
//   - an object's members come in any order; unknown names are skipped whatever
//     their value; a field given twice refuses the text;
//   - the struct may also come as an array of its values in declaration order;
//   - a std::optional field may be missing from an object (it is then none) and
//     reads null as none; in the array form it must be there;
//   - a field named in ZV_JSON_DEFAULTS keeps the struct's own initial value when
//     missing from an object or from the end of an array; null is still refused
//     unless the field is a std::optional;
//   - every other field is required.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/json/fwd.hpp>
#include <boost/mp11/algorithm.hpp>

#include "platform/result.hpp"

namespace zv::json {

// ---------------------------------------------------------------------------
// Writing

// Appends a finite double in the float form ("0.25", "1500000.0", "1e-6",
// "2.5e+20"); a value that is not finite is written as null.
void append_float(std::string& out, double v);
// Appends s as a JSON string: quote and reverse solidus escaped, control
// characters as short escapes where they exist, else \u00xx in lower case.
void append_text(std::string& out, std::string_view s);

// A compact writer that appends to a byte buffer. It places the commas itself;
// the caller opens and closes objects and arrays and names members. Between
// calls the buffer holds exactly the text written so far; inside a Batch scope
// (the generic writers below open one around each whole value) small pieces
// are gathered in the writer's own block and appended together.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  ~Writer() { flush(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // A member name; the value written next belongs to it.
  void key(std::string_view name) {
    sep();
    put_text(name);
    put(':');
    done();
  }
  // A member name known to need no escaping (field names).
  void plain_key(std::string_view name) {
    sep();
    put('"');
    put(name.data(), name.size());
    put("\":", 2);
    done();
  }
  // A member name as prepared text: ',"name":' (the comma is dropped when the
  // member is the first of its object). The name must need no escaping.
  void prepared_key(std::string_view comma_quoted_colon) {
    if (!comma_) comma_quoted_colon.remove_prefix(1);
    put(comma_quoted_colon.data(), comma_quoted_colon.size());
    comma_ = false;
    done();
  }
  template <std::size_t N>
  void prepared_key(const std::array<char, N>& comma_quoted_colon) {
    static_assert(N <= block_size);
    // A fixed-size copy compiles to a few moves; the comma is dropped after it.
    char* o = room(N);
    std::memcpy(o, comma_quoted_colon.data(), N);
    if (comma_) {
      used_ += N;
    } else {
      std::memmove(o, o + 1, N - 1);
      used_ += N - 1;
    }
    comma_ = false;
    done();
  }
  void null() {
    value_start();
    put("null", 4);
    done();
  }
  void boolean(bool b) {
    value_start();
    b ? put("true", 4) : put("false", 5);
    done();
  }
  void integer(int64_t v);
  void uinteger(uint64_t v);
  // The float form; null when not finite.
  void number(double v);
  void text(std::string_view s) {
    value_start();
    put_text(s);
    done();
  }
  // A value that is already compact JSON text.
  void raw(std::string_view json) {
    value_start();
    put(json.data(), json.size());
    done();
  }
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  std::string& buffer() {
    flush();
    return out_;
  }
  // Bytes written so far, the buffer's earlier content included.
  std::size_t size() const { return out_.size() + used_; }
  // Makes room for about n more bytes at once, so a long list is not copied
  // over and over as the buffer grows.
  void reserve_more(std::size_t n) { out_.reserve(size() + n); }

  class Batch {
   public:
    explicit Batch(Writer& w) : w_(w) { ++w_.batch_; }
    ~Batch() {
      if (--w_.batch_ == 0) w_.flush();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    Writer& w_;
  };

 private:
  static constexpr std::size_t block_size = 4096;

  void done() {
    if (batch_ == 0) flush();
  }
  void flush() {
    out_.append(block_, used_);
    used_ = 0;
  }
  // Room for n <= block_size bytes at the end of the block.
  char* room(std::size_t n) {
    if (block_size - used_ < n) flush();
    return block_ + used_;
  }
  void put(char c) { *room(1) = c; ++used_; }
  void put(const char* s, std::size_t n) {
    if (n > block_size) {
      flush();
      out_.append(s, n);
      return;
    }
    std::memcpy(room(n), s, n);
    used_ += n;
  }
  void put_text(std::string_view s);
  void sep() {
    if (comma_) put(',');
    comma_ = false;
  }
  void value_start() {
    sep();
    comma_ = true;
  }
  void open(char c) {
    sep();
    put(c);
    done();
  }
  void close(char c) {
    put(c);
    comma_ = true;
    done();
  }

  std::string& out_;
  std::size_t used_ = 0;
  int batch_ = 0;
  bool comma_ = false;
  char block_[block_size];
};

// Which order the members of described structs and JSON values come out in.
enum class Order {
  Fields,  // declaration order (store files)
  Names,   // ascending byte order of the names (endpoint messages)
};

// Writes any JSON value; objects come out in the given order (Fields keeps the
// order the value holds them in).
void write_value(Writer& w, const boost::json::value& v, Order order);

// ---------------------------------------------------------------------------
// Field description helpers

// Names of the fields that may be left out (see the header comment).
struct DefaultedFields {
  std::array<std::string_view, 32> names{};
  std::size_t size = 0;

  // Parses "a, b, c" (the stringised macro arguments).
  static constexpr DefaultedFields of(std::string_view list) {
    DefaultedFields d;
    while (!list.empty()) {
      std::size_t comma = list.find(',');
      std::string_view name = list.substr(0, comma);
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      if (!name.empty()) d.names[d.size++] = name;
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    return d;
  }
  constexpr bool has(std::string_view name) const {
    for (std::size_t i = 0; i < size; ++i)
      if (names[i] == name) return true;
    return false;
  }
};

// Fallback: no field has a default. ZV_JSON_DEFAULTS provides an overload found
// by argument-dependent lookup.
template <class T>
constexpr DefaultedFields zv_json_defaults(const T*) {
  return {};
}

}  // namespace zv::json

// Use at namespace scope of the type, after its BOOST_DESCRIBE_STRUCT.
#define ZV_JSON_DEFAULTS(Type, ...)                                   \
  constexpr ::zv::json::DefaultedFields zv_json_defaults(const Type*) { \
    return ::zv::json::DefaultedFields::of(#__VA_ARGS__);             \
  }

namespace zv::json {

namespace detail {

template <class T>
using fields_of = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T>
inline constexpr bool is_described = boost::describe::has_describe_members<T>::value;

template <class T>
inline constexpr std::size_t field_count = boost::mp11::mp_size<fields_of<T>>::value;

template <template <class...> class L, class... D>
constexpr std::array<std::string_view, sizeof...(D)> names_of(L<D...>*) {
  return {std::string_view(D::name)...};
}

template <class T>
inline constexpr auto field_names = names_of(static_cast<fields_of<T>*>(nullptr));

template <class T>
constexpr std::array<std::size_t, field_count<T>> sorted_order() {
  std::array<std::size_t, field_count<T>> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Insertion sort: constexpr-friendly and the lists are short.
  for (std::size_t i = 1; i < order.size(); ++i) {
    for (std::size_t j = i; j > 0 && field_names<T>[order[j]] < field_names<T>[order[j - 1]]; --j)
      std::swap(order[j], order[j - 1]);
  }
  return order;
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T, class C, class A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};

template <class C, class M>
M member_type_of(M C::*);

template <template <class...> class L, class... D>
constexpr std::uint64_t optional_mask_of(L<D...>*) {
  std::uint64_t m = 0, bit = 1;
  ((m |= is_optional<decltype(member_type_of(D::pointer))>::value ? bit : 0, bit <<= 1), ...);
  return m;
}

template <class T>
constexpr std::uint64_t defaulted_mask() {
  constexpr DefaultedFields d = zv_json_defaults(static_cast<const T*>(nullptr));
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < field_count<T>; ++i)
    if (d.has(field_names<T>[i])) m |= std::uint64_t{1} << i;
  return m;
}

template <class T>
constexpr std::uint64_t all_mask() {
  return field_count<T> == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << field_count<T>) - 1;
}

}  // namespace detail

template <Order O, class T>
void write(Writer& w, const T& v);

namespace detail {

// ',"name":' of a described member, built at compile time.
template <class D>
struct member_key {
  static constexpr std::size_t n = std::char_traits<char>::length(D::name);
  static constexpr std::array<char, n + 4> text = [] {
    std::array<char, n + 4> a{};
    a[0] = ',';
    a[1] = '"';
    for (std::size_t i = 0; i < n; ++i) a[i + 2] = D::name[i];
    a[n + 2] = '"';
    a[n + 3] = ':';
    return a;
  }();
};

template <Order O, class T, class D>
void write_member(Writer& w, const T& v) {
  w.prepared_key(member_key<D>::text);
  write<O>(w, v.*D::pointer);
}

template <Order O, class T, std::size_t... I>
void write_members(Writer& w, const T& v, std::index_sequence<I...>) {
  if constexpr (O == Order::Fields) {
    (write_member<O, T, boost::mp11::mp_at_c<fields_of<T>, I>>(w, v), ...);
  } else {
    constexpr auto order = sorted_order<T>();
    (write_member<O, T, boost::mp11::mp_at_c<fields_of<T>, order[I]>>(w, v), ...);
  }
}

}  // namespace detail

template <Order O, class T>
void write(Writer& w, const T& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    w.integer(v);
  } else if constexpr (std::is_integral_v<U>) {
    w.uinteger(v);
  } else if constexpr (std::is_floating_point_v<U>) {
    w.number(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    w.text(std::string_view(v));
  } else if constexpr (detail::is_optional<U>::value) {
    if (v) write<O>(w, *v);
    else w.null();
  } else if constexpr (detail::is_vector<U>::value) {
    Writer::Batch batch(w);
    w.begin_array();
    std::size_t i = 0;
    if constexpr (!std::is_arithmetic_v<typename U::value_type>) {
      // Long lists of records: size the buffer from the first few.
      constexpr std::size_t sample = 16;
      if (v.size() >= 4 * sample) {
        std::size_t before = w.size();
        for (; i < sample; ++i) write<O>(w, v[i]);
        std::size_t each = (w.size() - before) / sample;
        w.reserve_more(each * (v.size() - sample) / 8 * 9 + 64);
      }
    }
    for (; i < v.size(); ++i) write<O>(w, v[i]);
    w.end_array();
  } else if constexpr (detail::is_string_map<U>::value) {
    // std::string compares as unsigned bytes, so the map's order is the byte order.
    Writer::Batch batch(w);
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      write<O>(w, e);
    }
    w.end_object();
  } else if constexpr (std::is_same_v<U, boost::json::value>) {
    write_value(w, v, O);
  } else if constexpr (detail::is_described<U>) {
    Writer::Batch batch(w);
    w.begin_object();
    detail::write_members<O>(w, v, std::make_index_sequence<detail::field_count<U>>{});
    w.end_object();
  } else {
    static_assert(sizeof(U) == 0, "no JSON form for this type");
  }
}

// Members in declaration order (store files).
template <class T>
void write_fields(Writer& w, const T& v) {
  write<Order::Fields>(w, v);
}
// Members in ascending byte order of their names at every level (endpoint).
template <class T>
void write_sorted(Writer& w, const T& v) {
  write<Order::Names>(w, v);
}
template <class T>
std::string to_text(const T& v) {
  std::string out;
  Writer w(out);
  write_fields(w, v);
  return out;
}
template <class T>
std::string to_message(const T& v) {
  std::string out;
  Writer w(out);
  write_sorted(w, v);
  return out;
}

// ---------------------------------------------------------------------------
// Reading

// One token of a checked JSON text.
struct Token {
  enum Kind : std::uint8_t { Null, True, False, Number, String, Key, Object, EndObject, Array, EndArray };
  Kind kind = Null;
  // Number: written without fraction and exponent, and not "-0".
  bool integer = false;
  bool in_arena = false;
  std::uint32_t len = 0;
  // Number/String/Key: offset of the text (raw number text, decoded string).
  // Object/Array: index of the matching end token.
  std::uint32_t off = 0;
};

// A JSON text checked against strict JSON and split into tokens. The input
// must outlive the document: undecoded strings and numbers point into it.
class Document {
 public:
  static constexpr std::size_t default_max_depth = 127;

  // Refuses anything but exactly one JSON value with white space around it:
  // a byte-order mark, comments, trailing commas, NaN/Infinity, raw control
  // characters in strings, leading zeros, invalid UTF-8, nesting deeper than
  // max_depth (the outermost container counting as 1), trailing text.
  static Result<Document> parse(std::string_view text, std::size_t max_depth = default_max_depth);

  const std::vector<Token>& tokens() const { return tokens_; }
  std::string_view text(const Token& t) const {
    return {(t.in_arena ? arena_.data() : input_.data()) + t.off, t.len};
  }

 private:
  friend struct Tokenizer;
  std::string_view input_;
  std::string arena_;
  std::vector<Token> tokens_;
};

// A position in a document. Readers advance it past what they read; on a
// refusal they record why and where.
class Cursor {
 public:
  explicit Cursor(const Document& d) : doc_(&d), toks_(d.tokens().data()), n_(d.tokens().size()) {}

  bool done() const { return i_ >= n_; }
  const Token& token() const { return toks_[i_]; }
  Token::Kind kind() const { return done() ? Token::EndArray : toks_[i_].kind; }
  std::string_view text() const { return doc_->text(toks_[i_]); }
  void next() { ++i_; }
  // Skips the current value (a container with everything in it).
  void skip() {
    const Token& t = toks_[i_];
    i_ = (t.kind == Token::Object || t.kind == Token::Array) ? t.off + 1 : i_ + 1;
  }
  // The number of values in the array or object the cursor stands on.
  std::size_t count_elements() const {
    const Token& t = toks_[i_];
    std::size_t n = 0;
    for (std::size_t j = i_ + 1; j < t.off; ++n) {
      if (toks_[j].kind == Token::Key) ++j;
      j = (toks_[j].kind == Token::Object || toks_[j].kind == Token::Array) ? toks_[j].off + 1 : j + 1;
    }
    return n;
  }
  std::size_t pos() const { return i_; }
  void seek(std::size_t i) { i_ = i; }
  const Document& document() const { return *doc_; }

  // Records a refusal at the current token; always returns false.
  bool fail(const char* why) {
    if (!why_) {
      why_ = why;
      fail_at_ = i_;
    }
    return false;
  }
  const char* why() const { return why_ ? why_ : "unreadable"; }
  std::size_t fail_at() const { return fail_at_; }
  // "why (at value N)"
  Error error() const;

 private:
  const Document* doc_;
  const Token* toks_;
  std::size_t n_;
  std::size_t i_ = 0;
  const char* why_ = nullptr;
  std::size_t fail_at_ = 0;
};

// Typed reads of one token each; false (with the cursor's reason set) when the
// token does not have the form.
bool read_bool(Cursor& c, bool& out);
bool read_unsigned(Cursor& c, std::uint64_t max, std::uint64_t& out);
bool read_signed(Cursor& c, std::int64_t min, std::int64_t max, std::int64_t& out);
bool read_double(Cursor& c, double& out);
bool read_text(Cursor& c, std::string& out);
// Any JSON value, kept as it came (member order, numbers as integers when they
// are integer tokens that fit, else doubles).
bool read_value(Cursor& c, boost::json::value& out);

template <class T>
bool read(Cursor& c, T& out);

namespace detail {

template <class T, class D>
bool read_member(Cursor& c, T& out) {
  return read(c, out.*D::pointer);
}

template <class T, template <class...> class L, class... D>
constexpr std::array<bool (*)(Cursor&, T&), sizeof...(D)> member_readers_of(L<D...>*) {
  return {&read_member<T, D>...};
}

template <class T>
inline constexpr auto member_readers = member_readers_of<T>(static_cast<fields_of<T>*>(nullptr));

template <class T>
inline int find_field(std::string_view name, std::size_t hint) {
  constexpr auto& names = field_names<T>;
  if (hint < names.size() && names[hint] == name) return static_cast<int>(hint);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

}  // namespace detail

// The cursor stands on an object: reads its members into out, which must hold
// the struct's initial values.
template <class T>
bool read_members(Cursor& c, T& out) {
  static_assert(detail::field_count<T> <= 64, "too many fields for one record");
  if (c.kind() != Token::Object) return c.fail("an object is due");
  c.next();
  std::uint64_t seen = 0;
  std::size_t hint = 0;
  while (c.kind() == Token::Key) {
    int idx = detail::find_field<T>(c.text(), hint);
    if (idx < 0) {
      c.next();
      c.skip();
      continue;
    }
    std::uint64_t bit = std::uint64_t{1} << idx;
    if (seen & bit) return c.fail("a member is given twice");
    seen |= bit;
    hint = static_cast<std::size_t>(idx) + 1;
    c.next();
    if (!detail::member_readers<T>[idx](c, out)) return false;
  }
  c.next();  // end of object
  constexpr std::uint64_t required =
      detail::all_mask<T>() & ~detail::defaulted_mask<T>() &
      ~detail::optional_mask_of(static_cast<detail::fields_of<T>*>(nullptr));
  if ((seen & required) != required) return c.fail("a required member is missing");
  return true;
}

// The cursor stands on the first of the remaining elements of an array (right
// after its start, or after leading elements the caller took, such as a tag):
// reads them as the fields in declaration order, and the end of the array.
template <class T>
bool read_elements(Cursor& c, T& out) {
  constexpr std::size_t n = detail::field_count<T>;
  std::size_t i = 0;
  while (c.kind() != Token::EndArray) {
    if (i >= n) return c.fail("too many values");
    if (!detail::member_readers<T>[i](c, out)) return false;
    ++i;
  }
  c.next();
  if (i < n) {
    constexpr std::uint64_t defaulted = detail::defaulted_mask<T>();
    std::uint64_t rest = detail::all_mask<T>() & ~((std::uint64_t{1} << i) - 1);
    if ((rest & ~defaulted) != 0) return c.fail("too few values");
  }
  return true;
}

// A described struct as an object or as an array of its values.
template <class T>
bool read_record(Cursor& c, T& out) {
  if (c.kind() == Token::Object) return read_members(c, out);
  if (c.kind() == Token::Array) {
    c.next();
    return read_elements(c, out);
  }
  return c.fail("an object or array is due");
}

template <class T>
bool read(Cursor& c, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    return read_bool(c, out);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    std::uint64_t v;
    if (!read_unsigned(c, std::numeric_limits<T>::max(), v)) return false;
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    std::int64_t v;
    if (!read_signed(c, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v)) return false;
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::is_same_v<T, double>) {
    return read_double(c, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_text(c, out);
  } else if constexpr (detail::is_optional<T>::value) {
    if (c.kind() == Token::Null) {
      out.reset();
      c.next();
      return true;
    }
    return read(c, out.emplace());
  } else if constexpr (detail::is_vector<T>::value) {
    if (c.kind() != Token::Array) return c.fail("an array is due");
    out.clear();
    out.reserve(c.count_elements());
    c.next();
    while (c.kind() != Token::EndArray) {
      if (!read(c, out.emplace_back())) return false;
    }
    c.next();
    return true;
  } else if constexpr (std::is_same_v<T, boost::json::value>) {
    return read_value(c, out);
  } else if constexpr (detail::is_described<T>) {
    return read_record(c, out);
  } else {
    static_assert(sizeof(T) == 0, "no JSON reader for this type");
  }
}

// Reads a whole text as one T (which starts from its initial values).
template <class T>
Result<T> parse_as(std::string_view text, std::size_t max_depth = Document::default_max_depth) {
  auto doc = Document::parse(text, max_depth);
  if (!doc) return doc.error();
  Cursor c(*doc);
  T out{};
  if (!read(c, out)) return c.error();
  return out;
}

}  // namespace zv::json
