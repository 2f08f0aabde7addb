// The local endpoint's text messages: every request the user interface sends
// is read into one `In` value, and every reply and push is an `Out` value
// written as compact JSON with its members in ascending byte order of their
// names. Each message is described once; its reader or writer is derived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "platform/result.hpp"
#include "protocol/json.hpp"
#include "protocol/records.hpp"
// Series travel beside these messages on the same queue, as binary frames.
#include "protocol/series_frame.hpp"

namespace zv {

// The e-mail request's record: all eight keys required.
struct Mail {
  std::string host;
  uint16_t port = 0;
  std::string user;
  std::string password;
  std::string from;
  std::string to;
  std::string subject;
  std::string body;
  bool operator==(const Mail&) const = default;
};
BOOST_DESCRIBE_STRUCT(Mail, (), (host, port, user, password, from, to, subject, body))

// One news headline as the "headlines" reply carries it.
struct Headline {
  int64_t time = 0;  // seconds since 1970; 0 when the item's date was unreadable
  std::string title;
  std::string summary;
  std::string source;
  bool operator==(const Headline&) const = default;
};
BOOST_DESCRIBE_STRUCT(Headline, (), (time, title, summary, source))

// ---------------------------------------------------------------------------
// Requests. The variants stand in their wire order: a variant's index is its
// position in the tag table, and its members' declaration order is the order
// of the array form. A member's initial value is what an absent defaulted
// field takes (see ZV_JSON_DEFAULTS below); std::optional members read null
// and absence as none.

struct In {
  struct Terminals {
    static constexpr std::string_view tag = "terminals";
    bool operator==(const Terminals&) const = default;
  };
  struct Symbols {
    static constexpr std::string_view tag = "symbols";
    std::string term;
    bool operator==(const Symbols&) const = default;
  };
  struct Bars {
    static constexpr std::string_view tag = "bars";
    uint32_t id = 0;
    std::string term;
    std::string symbol;
    uint32_t tf = 0;
    int64_t to = 0;  // 0 asks for the newest bars
    uint32_t count = 0;
    bool operator==(const Bars&) const = default;
  };
  struct Sub {
    static constexpr std::string_view tag = "sub";
    uint32_t id = 0;
    std::string term;
    std::string symbol;
    uint32_t tf = 0;
    bool operator==(const Sub&) const = default;
  };
  struct Unsub {
    static constexpr std::string_view tag = "unsub";
    uint32_t id = 0;
    bool operator==(const Unsub&) const = default;
  };
  struct InstallBridge {
    static constexpr std::string_view tag = "install_bridge";
    std::string term;
    bool operator==(const InstallBridge&) const = default;
  };
  struct TermStart {
    static constexpr std::string_view tag = "term_start";
    uint32_t id = 0;
    std::string term;
    std::string show;  // "normal", "minimised"; anything else starts hidden
    bool operator==(const TermStart&) const = default;
  };
  struct TermStop {
    static constexpr std::string_view tag = "term_stop";
    uint32_t id = 0;
    std::string term;
    bool operator==(const TermStop&) const = default;
  };
  struct TermShow {
    static constexpr std::string_view tag = "term_show";
    uint32_t id = 0;
    std::string term;
    bool operator==(const TermShow&) const = default;
  };
  struct TermHide {
    static constexpr std::string_view tag = "term_hide";
    uint32_t id = 0;
    std::string term;
    bool operator==(const TermHide&) const = default;
  };
  struct TermSetup {
    static constexpr std::string_view tag = "term_setup";
    uint32_t id = 0;
    std::string term;
    bool restart = false;
    std::string show;
    bool operator==(const TermSetup&) const = default;
  };
  struct TermPrefs {
    static constexpr std::string_view tag = "term_prefs";
    bool close_on_exit = false;
    bool operator==(const TermPrefs&) const = default;
  };
  struct Ticks {
    static constexpr std::string_view tag = "ticks";
    uint32_t id = 0;
    std::string term;
    std::string symbol;
    int64_t from = 0;  // milliseconds
    int64_t to = 0;
    bool operator==(const Ticks&) const = default;
  };
  struct Spec {
    static constexpr std::string_view tag = "spec";
    uint32_t id = 0;
    std::string term;
    std::string symbol;
    bool operator==(const Spec&) const = default;
  };
  struct Calendar {
    static constexpr std::string_view tag = "calendar";
    uint32_t id = 0;
    std::string term;
    int64_t from = 0;  // seconds
    int64_t to = 0;
    bool operator==(const Calendar&) const = default;
  };
  struct News {
    static constexpr std::string_view tag = "news";
    uint32_t id = 0;
    bool operator==(const News&) const = default;
  };
  struct Indicators {
    static constexpr std::string_view tag = "indicators";
    uint32_t id = 0;
    std::string term;
    bool operator==(const Indicators&) const = default;
  };
  struct Indicator {
    static constexpr std::string_view tag = "indicator";
    uint32_t id = 0;
    std::string term;
    std::string symbol;
    uint32_t tf = 0;
    std::string name;
    int64_t to = 0;
    uint32_t count = 0;
    bool operator==(const Indicator&) const = default;
  };
  struct Icon {
    static constexpr std::string_view tag = "icon";
    std::string term;
    bool operator==(const Icon&) const = default;
  };
  struct KvAll {
    static constexpr std::string_view tag = "kv_all";
    uint32_t id = 0;
    std::string scope;
    bool operator==(const KvAll&) const = default;
  };
  struct KvSet {
    static constexpr std::string_view tag = "kv_set";
    std::string scope;
    std::string key;
    std::optional<std::string> value;  // none removes the key
    bool operator==(const KvSet&) const = default;
  };
  struct OpenSite {
    static constexpr std::string_view tag = "open_site";
    bool operator==(const OpenSite&) const = default;
  };
  struct Webhook {
    static constexpr std::string_view tag = "webhook";
    uint32_t id = 0;
    std::string url;
    std::string body;  // JSON text, passed on unparsed
    bool operator==(const Webhook&) const = default;
  };
  struct Email {
    static constexpr std::string_view tag = "email";
    uint32_t id = 0;
    Mail mail;
    // Names the key-store entry that holds the password; when it holds one,
    // it replaces the mail's password, so the page need never keep it.
    std::optional<std::string> secret;
    bool operator==(const Email&) const = default;
  };
  struct Telegram {
    static constexpr std::string_view tag = "telegram";
    uint32_t id = 0;
    std::string token;
    std::string method;
    boost::json::value body;  // the method's parameters, kept as they came
    // Names the key-store entry that holds the bot token; when given, the
    // stored token is used and "token" is ignored.
    std::optional<std::string> secret;
    bool operator==(const Telegram&) const = default;
  };
  struct OpenTelegram {
    static constexpr std::string_view tag = "open_telegram";
    std::optional<std::string> bot;
    std::optional<std::string> start;
    bool operator==(const OpenTelegram&) const = default;
  };
  struct SecretSet {
    static constexpr std::string_view tag = "secret_set";
    uint32_t id = 0;
    std::string name;
    std::optional<std::string> value;  // none removes the key
    bool operator==(const SecretSet&) const = default;
  };
  struct SecretHas {
    static constexpr std::string_view tag = "secret_has";
    uint32_t id = 0;
    std::string name;
    bool operator==(const SecretHas&) const = default;
  };
  struct AiModels {
    static constexpr std::string_view tag = "ai_models";
    uint32_t id = 0;
    std::string base;
    std::optional<std::string> secret;
    bool operator==(const AiModels&) const = default;
  };
  struct AiChat {
    static constexpr std::string_view tag = "ai_chat";
    uint32_t id = 0;
    std::string base;
    std::optional<std::string> secret;
    std::string body;  // the chat-completions body as JSON text, passed on unparsed
    bool operator==(const AiChat&) const = default;
  };
  struct AiCancel {
    static constexpr std::string_view tag = "ai_cancel";
    uint32_t id = 0;
    bool operator==(const AiCancel&) const = default;
  };
  struct Headlines {
    static constexpr std::string_view tag = "headlines";
    uint32_t id = 0;
    std::optional<std::string> query;
    bool operator==(const Headlines&) const = default;
  };
  struct Pelorin {
    static constexpr std::string_view tag = "pelorin";
    uint32_t id = 0;
    bool start = false;  // false only looks for the gateway
    bool operator==(const Pelorin&) const = default;
  };

  using Variant =
      std::variant<Terminals, Symbols, Bars, Sub, Unsub, InstallBridge, TermStart, TermStop,
                   TermShow, TermHide, TermSetup, TermPrefs, Ticks, Spec, Calendar, News,
                   Indicators, Indicator, Icon, KvAll, KvSet, OpenSite, Webhook, Email, Telegram,
                   OpenTelegram, SecretSet, SecretHas, AiModels, AiChat, AiCancel, Headlines,
                   Pelorin>;
  static constexpr std::size_t kVariants = std::variant_size_v<Variant>;

  Variant value;

  std::size_t index() const { return value.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const In&) const = default;
};

// The variant index whose tag is exactly `tag` (case-sensitive), or none.
std::optional<std::size_t> request_tag(std::string_view tag);

// Reads one text message into a request. A failure carries a description for
// diagnosis only: an unreadable request is dropped without a reply.
Result<In> parse_request(std::string_view text);

// Request descriptions: the fields each variant reads, in array-form order.
BOOST_DESCRIBE_STRUCT(In::Terminals, (), ())
BOOST_DESCRIBE_STRUCT(In::Symbols, (), (term))
BOOST_DESCRIBE_STRUCT(In::Bars, (), (id, term, symbol, tf, to, count))
ZV_JSON_DEFAULTS(In::Bars, to)
BOOST_DESCRIBE_STRUCT(In::Sub, (), (id, term, symbol, tf))
BOOST_DESCRIBE_STRUCT(In::Unsub, (), (id))
BOOST_DESCRIBE_STRUCT(In::InstallBridge, (), (term))
BOOST_DESCRIBE_STRUCT(In::TermStart, (), (id, term, show))
ZV_JSON_DEFAULTS(In::TermStart, show)
BOOST_DESCRIBE_STRUCT(In::TermStop, (), (id, term))
BOOST_DESCRIBE_STRUCT(In::TermShow, (), (id, term))
BOOST_DESCRIBE_STRUCT(In::TermHide, (), (id, term))
BOOST_DESCRIBE_STRUCT(In::TermSetup, (), (id, term, restart, show))
ZV_JSON_DEFAULTS(In::TermSetup, restart, show)
BOOST_DESCRIBE_STRUCT(In::TermPrefs, (), (close_on_exit))
BOOST_DESCRIBE_STRUCT(In::Ticks, (), (id, term, symbol, from, to))
BOOST_DESCRIBE_STRUCT(In::Spec, (), (id, term, symbol))
BOOST_DESCRIBE_STRUCT(In::Calendar, (), (id, term, from, to))
BOOST_DESCRIBE_STRUCT(In::News, (), (id))
BOOST_DESCRIBE_STRUCT(In::Indicators, (), (id, term))
BOOST_DESCRIBE_STRUCT(In::Indicator, (), (id, term, symbol, tf, name, to, count))
ZV_JSON_DEFAULTS(In::Indicator, to)
BOOST_DESCRIBE_STRUCT(In::Icon, (), (term))
BOOST_DESCRIBE_STRUCT(In::KvAll, (), (id, scope))
// "value" is optional without a default: an object may leave it out, the
// array form must still carry it (as null to remove the key).
BOOST_DESCRIBE_STRUCT(In::KvSet, (), (scope, key, value))
BOOST_DESCRIBE_STRUCT(In::OpenSite, (), ())
BOOST_DESCRIBE_STRUCT(In::Webhook, (), (id, url, body))
BOOST_DESCRIBE_STRUCT(In::Email, (), (id, mail, secret))
ZV_JSON_DEFAULTS(In::Email, secret)
BOOST_DESCRIBE_STRUCT(In::Telegram, (), (id, token, method, body, secret))
ZV_JSON_DEFAULTS(In::Telegram, body, secret)
BOOST_DESCRIBE_STRUCT(In::OpenTelegram, (), (bot, start))
BOOST_DESCRIBE_STRUCT(In::SecretSet, (), (id, name, value))
BOOST_DESCRIBE_STRUCT(In::SecretHas, (), (id, name))
BOOST_DESCRIBE_STRUCT(In::AiModels, (), (id, base, secret))
ZV_JSON_DEFAULTS(In::AiModels, secret)
BOOST_DESCRIBE_STRUCT(In::AiChat, (), (id, base, secret, body))
ZV_JSON_DEFAULTS(In::AiChat, secret)
BOOST_DESCRIBE_STRUCT(In::AiCancel, (), (id))
BOOST_DESCRIBE_STRUCT(In::Headlines, (), (id, query))
ZV_JSON_DEFAULTS(In::Headlines, query)
BOOST_DESCRIBE_STRUCT(In::Pelorin, (), (id, start))
ZV_JSON_DEFAULTS(In::Pelorin, start)

// ---------------------------------------------------------------------------
// Replies and pushes. Member names are the wire names; the writer adds "t" and
// puts every member, at every level, in ascending byte order of its name.

struct Out {
  struct Terminals {
    static constexpr std::string_view tag = "terminals";
    std::vector<TerminalInfo> list;
  };
  struct Symbols {
    static constexpr std::string_view tag = "symbols";
    std::string term;
    std::vector<SymbolInfo> list;
  };
  struct SymbolsError {
    static constexpr std::string_view tag = "symbols_error";
    std::string term;
    std::string msg;
  };
  struct BarsError {
    static constexpr std::string_view tag = "bars_error";
    uint32_t id = 0;
    std::string msg;
  };
  struct Spec {
    static constexpr std::string_view tag = "spec";
    uint32_t id = 0;
    SymbolSpec spec;
  };
  struct SpecError {
    static constexpr std::string_view tag = "spec_error";
    uint32_t id = 0;
    std::string msg;
  };
  struct Calendar {
    static constexpr std::string_view tag = "calendar";
    uint32_t id = 0;
    std::vector<CalendarEvent> list;
  };
  struct RequestError {
    static constexpr std::string_view tag = "request_error";
    uint32_t id = 0;
    std::string msg;
  };
  struct Indicators {
    static constexpr std::string_view tag = "indicators";
    uint32_t id = 0;
    std::vector<std::string> list;
  };
  struct Icon {
    static constexpr std::string_view tag = "icon";
    std::string term;
    std::optional<std::string> ico;  // Base64 of the .ico file; null when there is none
  };
  struct Tick {
    static constexpr std::string_view tag = "tick";
    uint32_t id = 0;    // the subscription's id
    int64_t time = 0;   // milliseconds
    double bid = 0;     // null when not finite
    double ask = 0;
  };
  struct InstallResult {
    static constexpr std::string_view tag = "install_result";
    std::string term;
    bool ok = false;
    std::string msg;  // empty when ok
  };
  struct TermResult {
    static constexpr std::string_view tag = "term_result";
    uint32_t id = 0;
    bool ok = false;
    std::string msg;  // empty when ok
    bool needsRestart = false;
  };
  struct News {
    static constexpr std::string_view tag = "news";
    uint32_t id = 0;
    int64_t fetched = 0;
    std::vector<NewsEvent> events;
    std::optional<std::string> error;  // always written, null when none
  };
  struct Headlines {
    static constexpr std::string_view tag = "headlines";
    uint32_t id = 0;
    std::vector<Headline> list;
  };
  struct Pelorin {
    static constexpr std::string_view tag = "pelorin";
    uint32_t id = 0;
    PelorinStatus state;
  };
  struct Telegram {
    static constexpr std::string_view tag = "telegram";
    uint32_t id = 0;
    boost::json::value result;
  };
  struct Sent {
    static constexpr std::string_view tag = "sent";
    uint32_t id = 0;
  };
  struct Secret {
    static constexpr std::string_view tag = "secret";
    uint32_t id = 0;
    bool has = false;
  };
  struct AiModels {
    static constexpr std::string_view tag = "ai_models";
    uint32_t id = 0;
    std::vector<std::string> list;
  };
  struct AiChunk {
    static constexpr std::string_view tag = "ai_chunk";
    uint32_t id = 0;
    std::string data;
  };
  struct AiBody {
    static constexpr std::string_view tag = "ai_body";
    uint32_t id = 0;
    std::string body;
  };
  struct AiDone {
    static constexpr std::string_view tag = "ai_done";
    uint32_t id = 0;
    bool stopped = false;  // written only when true
  };
  struct AiError {
    static constexpr std::string_view tag = "ai_error";
    uint32_t id = 0;
    std::string msg;
  };
  struct KvAll {
    static constexpr std::string_view tag = "kv_all";
    uint32_t id = 0;
    std::map<std::string, std::string> map;
  };

  using Variant =
      std::variant<Terminals, Symbols, SymbolsError, BarsError, Spec, SpecError, Calendar,
                   RequestError, Indicators, Icon, Tick, InstallResult, TermResult, News,
                   Headlines, Pelorin, Telegram, Sent, Secret, AiModels, AiChunk, AiBody, AiDone,
                   AiError, KvAll>;

  Variant value;
};

BOOST_DESCRIBE_STRUCT(Out::Terminals, (), (list))
BOOST_DESCRIBE_STRUCT(Out::Symbols, (), (term, list))
BOOST_DESCRIBE_STRUCT(Out::SymbolsError, (), (term, msg))
BOOST_DESCRIBE_STRUCT(Out::BarsError, (), (id, msg))
BOOST_DESCRIBE_STRUCT(Out::Spec, (), (id, spec))
BOOST_DESCRIBE_STRUCT(Out::SpecError, (), (id, msg))
BOOST_DESCRIBE_STRUCT(Out::Calendar, (), (id, list))
BOOST_DESCRIBE_STRUCT(Out::RequestError, (), (id, msg))
BOOST_DESCRIBE_STRUCT(Out::Indicators, (), (id, list))
BOOST_DESCRIBE_STRUCT(Out::Icon, (), (term, ico))
BOOST_DESCRIBE_STRUCT(Out::Tick, (), (id, time, bid, ask))
BOOST_DESCRIBE_STRUCT(Out::InstallResult, (), (term, ok, msg))
BOOST_DESCRIBE_STRUCT(Out::TermResult, (), (id, ok, msg, needsRestart))
BOOST_DESCRIBE_STRUCT(Out::News, (), (id, fetched, events, error))
BOOST_DESCRIBE_STRUCT(Out::Headlines, (), (id, list))
BOOST_DESCRIBE_STRUCT(Out::Pelorin, (), (id, state))
BOOST_DESCRIBE_STRUCT(Out::Telegram, (), (id, result))
BOOST_DESCRIBE_STRUCT(Out::Sent, (), (id))
BOOST_DESCRIBE_STRUCT(Out::Secret, (), (id, has))
BOOST_DESCRIBE_STRUCT(Out::AiModels, (), (id, list))
BOOST_DESCRIBE_STRUCT(Out::AiChunk, (), (id, data))
BOOST_DESCRIBE_STRUCT(Out::AiBody, (), (id, body))
BOOST_DESCRIBE_STRUCT(Out::AiDone, (), (id, stopped))
BOOST_DESCRIBE_STRUCT(Out::AiError, (), (id, msg))
BOOST_DESCRIBE_STRUCT(Out::KvAll, (), (id, map))

template <class M, class V>
struct is_alternative_of;
template <class M, class... A>
struct is_alternative_of<M, std::variant<A...>> : std::bool_constant<(std::is_same_v<M, A> || ...)> {};

// One reply or push kind (an alternative of Out::Variant).
template <class M>
concept OutMessage = is_alternative_of<M, Out::Variant>::value;

// The compact text of one reply or push, ready for the client's queue.
std::string message_text(const Out& m);
// The same for one message kind, without wrapping it in an Out first.
template <OutMessage M>
std::string message_text(const M& m);

}  // namespace zv
