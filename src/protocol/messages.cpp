#include "protocol/messages.hpp"

#include <array>
#include <utility>

#include <boost/mp11/algorithm.hpp>

namespace zv {
namespace {

// The outer object or array counts as the first level.
constexpr std::size_t kMaxDepth = 127;

template <std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> tags_of(std::index_sequence<I...>) {
  return {std::variant_alternative_t<I, In::Variant>::tag...};
}
constexpr auto kTags = tags_of(std::make_index_sequence<In::kVariants>{});
static_assert(In::kVariants == 33, "the request enum has 33 variants in a fixed order");

// Reads the fields of variant I, either from the object the cursor stands on
// (the tag member is not a field of any variant, so it is passed over like any
// unknown member) or from the array elements that follow the tag.
template <std::size_t I>
bool read_variant(json::Cursor& c, bool array_form, In& out) {
  auto& v = out.value.emplace<I>();
  return array_form ? json::read_elements(c, v) : json::read_members(c, v);
}

using VariantReader = bool (*)(json::Cursor&, bool, In&);

template <std::size_t... I>
constexpr std::array<VariantReader, sizeof...(I)> readers_of(std::index_sequence<I...>) {
  return {&read_variant<I>...};
}
constexpr auto kReaders = readers_of(std::make_index_sequence<In::kVariants>{});

// The tag must be a string naming one of the variants.
std::optional<std::size_t> read_tag(json::Cursor& c) {
  if (c.kind() != json::Token::String) return std::nullopt;
  auto index = request_tag(c.text());
  c.next();
  return index;
}

// --- writing ----------------------------------------------------------------

template <class M, std::size_t K>
void write_member(json::Writer& w, const M& m) {
  using D = boost::mp11::mp_at_c<json::detail::fields_of<M>, K>;
  json::detail::write_member<json::Order::Names, M, D>(w, m);
}

template <class M>
constexpr std::size_t names_before_tag() {
  std::size_t n = 0;
  for (std::string_view name : json::detail::field_names<M>)
    if (name < std::string_view("t")) ++n;
  return n;
}

// The members in ascending byte order of their names, "t" in its place among them.
template <class M, std::size_t... I>
void write_sorted_with_tag(json::Writer& w, const M& m, std::index_sequence<I...>) {
  constexpr auto order = json::detail::sorted_order<M>();
  constexpr std::size_t before = names_before_tag<M>();
  auto tag = [&] {
    w.plain_key("t");
    w.text(M::tag);
  };
  ((I == before ? tag() : void(), write_member<M, order[I]>(w, m)), ...);
  if (before == sizeof...(I)) tag();
}

template <class M>
void write_message(json::Writer& w, const M& m) {
  w.begin_object();
  write_sorted_with_tag(w, m, std::make_index_sequence<json::detail::field_count<M>>{});
  w.end_object();
}

// "stopped" is written only when the chat was stopped; a reader takes its
// absence as false.
void write_message(json::Writer& w, const Out::AiDone& m) {
  w.begin_object();
  w.plain_key("id");
  w.uinteger(m.id);
  if (m.stopped) {
    w.plain_key("stopped");
    w.boolean(true);
  }
  w.plain_key("t");
  w.text(Out::AiDone::tag);
  w.end_object();
}

}  // namespace

std::optional<std::size_t> request_tag(std::string_view tag) {
  for (std::size_t i = 0; i < kTags.size(); ++i)
    if (kTags[i] == tag) return i;
  return std::nullopt;
}

Result<In> parse_request(std::string_view text) {
  auto doc = json::Document::parse(text, kMaxDepth);
  if (!doc) return doc.error();
  json::Cursor c(*doc);
  const bool array_form = c.kind() == json::Token::Array;
  if (!array_form && c.kind() != json::Token::Object)
    return fail("A request is an object or an array.");

  std::optional<std::size_t> variant;
  const std::size_t start = c.pos();
  c.next();
  if (array_form) {
    if (c.kind() == json::Token::EndArray) return fail("The request has no tag.");
    variant = read_tag(c);
    if (!variant) return fail("The request's tag is not a known tag.");
  } else {
    // The whole object is looked through for its tag before any field is
    // read, so "t" may stand anywhere among the members.
    while (c.kind() == json::Token::Key) {
      if (c.text() != "t") {
        c.next();
        c.skip();
        continue;
      }
      if (variant) return fail("The request's tag is given twice.");
      c.next();
      variant = read_tag(c);
      if (!variant) return fail("The request's tag is not a known tag.");
    }
    if (!variant) return fail("The request has no tag.");
    c.seek(start);
  }

  In out;
  if (!kReaders[*variant](c, array_form, out)) return c.error();
  return out;
}

std::string message_text(const Out& m) {
  return std::visit([](const auto& v) { return message_text(v); }, m.value);
}

template <OutMessage M>
std::string message_text(const M& m) {
  std::string out;
  json::Writer w(out);
  write_message(w, m);
  return out;
}

template std::string message_text(const Out::Terminals&);
template std::string message_text(const Out::Symbols&);
template std::string message_text(const Out::SymbolsError&);
template std::string message_text(const Out::BarsError&);
template std::string message_text(const Out::Spec&);
template std::string message_text(const Out::SpecError&);
template std::string message_text(const Out::Calendar&);
template std::string message_text(const Out::RequestError&);
template std::string message_text(const Out::Indicators&);
template std::string message_text(const Out::Icon&);
template std::string message_text(const Out::Tick&);
template std::string message_text(const Out::InstallResult&);
template std::string message_text(const Out::TermResult&);
template std::string message_text(const Out::News&);
template std::string message_text(const Out::Headlines&);
template std::string message_text(const Out::Pelorin&);
template std::string message_text(const Out::Telegram&);
template std::string message_text(const Out::Sent&);
template std::string message_text(const Out::Secret&);
template std::string message_text(const Out::AiModels&);
template std::string message_text(const Out::AiChunk&);
template std::string message_text(const Out::AiBody&);
template std::string message_text(const Out::AiDone&);
template std::string message_text(const Out::AiError&);
template std::string message_text(const Out::KvAll&);

}  // namespace zv
