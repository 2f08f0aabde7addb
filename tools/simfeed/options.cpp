/*
 * Turns the command line into an Options value, and holds the help text that describes the same
 * switches. The parser walks the arguments once, splits off a value written after "=", and lets
 * one if/else chain pick the field to fill. Text becomes numbers through one strict helper, and
 * range checks sit beside each switch. The first bad switch ends the parse with a sentence naming
 * it, so a caller gets a complete Options or an error.
 */
#include "options.hpp"

#include <charconv>
#include <limits>

namespace zv::simfeed {
namespace {

// Accepts the text only if all of it is a number that fits T. "12x" stops before the end and
// fails, "70000" overflows a 16-bit T, and a leading space or "+" is refused. An unsigned T also
// refuses "-1", so callers need no sign check.
template <class T>
std::optional<T> number(std::string_view s) {
  T v{};
  if (s.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// "KIND=VALUE" as used by the per-request-kind faults.
struct KindValue {
  std::uint16_t kind;
  std::string value;
};
// Splits at the first "=", so "101=a=b" gives kind 101 and value "a=b". The value may be empty.
// Only the kind's syntax is checked here; its range is left to the caller.
std::optional<KindValue> kind_value(std::string_view s) {
  const auto eq = s.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const auto kind = number<std::uint16_t>(s.substr(0, eq));
  if (!kind) return std::nullopt;
  return KindValue{*kind, std::string(s.substr(eq + 1))};
}

bool is_request_kind(std::uint16_t k) { return k >= 101 && k <= 108; }

}  // namespace

// The defaults and ranges in this text are typed by hand. A change to a default in Options or to a
// check in parse_options has to be repeated here.
std::string usage_text() {
  return R"(Usage: simfeed [switches]
Connects to the Zentavira core's bridge pipe as a terminal-side bridge would and
serves a deterministic synthetic market. Switches take their value either as the
next argument or after "=".

Connection:
  --pipe current|legacy     pipe to connect to: zentavira.bridge.v1 (current, default)
                            or vrexcharts.bridge.v1 (legacy)
  --pipe-dir DIR            folder of the pipe sockets (default $ZENTAVIRA_PIPE_DIR,
                            else $XDG_RUNTIME_DIR/zentavira)
  --once                    exit when the core is not there or the connection ends,
                            instead of reconnecting
  --retry-ms N              pause between connection attempts (default 1000)

Hello:
  --proto N                 bridge protocol version, 1 to 4 (default 4)
  --server NAME             trade server name (default Zentavira-Simulated)
  --offset SECONDS          trade server's offset from UTC (default 7200)
  --company NAME            broker company (default Zentavira Simulated Markets)
  --data-path TEXT          data folder sent in the hello (default DEVFEED)
  --install-path TEXT       installation folder sent in the hello (default empty)
  --real                    report a real account instead of a demo one
  --offline                 report the terminal as not online

Market and pushes:
  --seed N                  seed of the synthetic market (default 0)
  --clock SECONDS           start the trade-server clock at this time (seconds since
                            1970) instead of now; it then runs in real time
  --status-ms N             interval of status pushes (default 30000)
  --live-ms N               interval of live bar and tick pushes (default 250)
  --toggle-online           flip the online flag with every status push

Faults:
  --no-hello                connect and send nothing
  --wrong-first-frame       send a status push as the first frame instead of the hello
  --cut-hello               send a hello that ends inside its fifth string
  --cut-frame               send the first half of the hello frame, then close the pipe
  --bad-length L            right after the hello, send a frame whose length field is L
  --truncate KIND           send every frame of kind KIND (1 to 11) cut short;
                            repeatable
  --delay KIND=MS           answer request kind KIND (101 to 108) after MS
                            milliseconds; repeatable
  --wrong-reply KIND=REPLY  answer request kind KIND with a frame of kind REPLY;
                            repeatable
  --error KIND=TEXT         answer request kind KIND with an error reply; repeatable
  --silent                  after the hello send nothing at all
  --close-pending N         answer no request; close the pipe once N requests wait
  --more-always             set "more" on every tick reply
  --page-ticks N            answer at most N ticks per tick page, fewer than asked
  --help                    show this text
)";
}

// A switch given twice keeps its last value, while --truncate and the KIND=VALUE switches collect
// entries. Switches are not checked against one another, so any combination is accepted.
Result<Options> parse_options(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inline_value;
    // Only names starting with "--" are split, and at the first "=", so "--delay=101=50" becomes
    // the switch "--delay" with the value "101=50".
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      // The value has to be taken before name is shortened: afterwards eq + 1 would lie past the
      // end of name and substr would throw.
      inline_value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // Yields the inline value or else consumes the next argument by advancing the loop's own i, so
    // a branch must call it just once. The next argument is taken even if it starts with a dash,
    // which is what lets "--offset -3600" work.
    auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    // Sets the target only when no inline value was given, so "--once=no" is an error and not a
    // silent yes. --real and --offline pass a local bool because their fields store the opposite.
    auto flag = [&](bool& target) -> Result<void> {
      if (inline_value) return fail("The switch " + name + " takes no value.");
      target = true;
      return {};
    };
    auto bad = [&](const std::string& what) { return fail("The switch " + name + " needs " + what + "."); };

    // Only the flag branches assign r. Branches that take a value return their error directly and
    // leave r as a success.
    Result<void> r;
    // Help does not end the parse, so a bad switch after --help still gives an error.
    if (name == "--help" || name == "-h") r = flag(o.help);
    else if (name == "--once") r = flag(o.once);
    else if (name == "--real") { bool real = false; r = flag(real); o.demo = !real; }
    else if (name == "--offline") { bool off = false; r = flag(off); o.online = !off; }
    else if (name == "--toggle-online") r = flag(o.toggle_online);
    else if (name == "--no-hello") r = flag(o.no_hello);
    else if (name == "--wrong-first-frame") r = flag(o.wrong_first_frame);
    else if (name == "--cut-hello") r = flag(o.cut_hello);
    else if (name == "--cut-frame") r = flag(o.cut_frame);
    else if (name == "--silent") r = flag(o.silent);
    else if (name == "--more-always") r = flag(o.more_always);
    else if (name == "--pipe") {
      const auto v = value();
      // Comparing an empty optional with a text is false, so a missing value falls through to the
      // error as well.
      if (v == "current") o.legacy_pipe = false;
      else if (v == "legacy") o.legacy_pipe = true;
      else return bad("current or legacy");
    } else if (name == "--pipe-dir") {
      const auto v = value();
      // An empty folder is refused because an empty pipe_dir already means the default folder.
      if (!v || v->empty()) return bad("a folder");
      o.pipe_dir = *v;
    } else if (name == "--retry-ms" || name == "--status-ms" || name == "--live-ms") {
      const auto v = value();
      // A missing value and an unreadable one both leave n empty, so one test covers them. The
      // numeric switches below use the same pattern.
      const auto n = v ? number<int>(*v) : std::nullopt;
      if (!n || *n < 1) return bad("a number of milliseconds from 1");
      (name == "--retry-ms" ? o.retry_ms : name == "--status-ms" ? o.status_ms : o.live_ms) = *n;
    } else if (name == "--proto") {
      const auto v = value();
      const auto n = v ? number<std::uint16_t>(*v) : std::nullopt;
      if (!n || *n < 1 || *n > 4) return bad("a version from 1 to 4");
      o.proto = *n;
    } else if (name == "--server" || name == "--company" || name == "--data-path" || name == "--install-path") {
      const auto v = value();
      // Only a missing value is an error; "--install-path=" sets an empty text.
      if (!v) return bad("a text");
      (name == "--server" ? o.server : name == "--company" ? o.company
                                     : name == "--data-path" ? o.data_path : o.install_path) = *v;
    } else if (name == "--offset") {
      const auto v = value();
      // Signed, so a server behind UTC can be given: -18000 is five hours behind.
      const auto n = v ? number<std::int32_t>(*v) : std::nullopt;
      if (!n) return bad("a number of seconds");
      o.gmt_offset = *n;
    } else if (name == "--seed") {
      const auto v = value();
      const auto n = v ? number<std::uint64_t>(*v) : std::nullopt;
      if (!n) return bad("a whole number");
      o.seed = *n;
    } else if (name == "--clock") {
      const auto v = value();
      const auto n = v ? number<std::int64_t>(*v) : std::nullopt;
      // Both ends of the range are accepted. The upper one does not fit in 32 bits, hence the
      // 64-bit parse.
      if (!n || *n < 0 || *n > 32503680000) return bad("seconds since 1970");
      o.clock = *n;
    } else if (name == "--bad-length") {
      const auto v = value();
      const auto n = v ? number<std::uint32_t>(*v) : std::nullopt;
      // The 32-bit parse is the range check: 4294967296 overflows and fails. Zero is a valid
      // length here, which is why the field is optional and does not use 0 for "not given".
      if (!n) return bad("a length from 0 to 4294967295");
      o.bad_length = *n;
    } else if (name == "--truncate") {
      const auto v = value();
      const auto n = v ? number<std::uint16_t>(*v) : std::nullopt;
      if (!n || *n < 1 || *n > 11) return bad("a frame kind from 1 to 11");
      o.truncate.insert(*n);
    } else if (name == "--page-ticks") {
      const auto v = value();
      const auto n = v ? number<std::uint32_t>(*v) : std::nullopt;
      // Zero is refused because the field uses it for "as many as asked".
      if (!n || *n < 1) return bad("a count from 1");
      o.page_ticks = *n;
    } else if (name == "--close-pending") {
      const auto v = value();
      const auto n = v ? number<std::uint32_t>(*v) : std::nullopt;
      if (!n || *n < 1) return bad("a count from 1");
      o.close_pending = *n;
    } else if (name == "--delay" || name == "--wrong-reply" || name == "--error") {
      const auto v = value();
      const auto kv = v ? kind_value(*v) : std::nullopt;
      // Checked once for all three switches, before the value is read in the way each one needs.
      if (!kv || !is_request_kind(kv->kind)) return bad("KIND=VALUE with a request kind from 101 to 108");
      if (name == "--delay") {
        const auto ms = number<int>(kv->value);
        // A delay of 0 is accepted and still makes an entry in the map. A second delay for the
        // same kind replaces the first.
        if (!ms || *ms < 0) return bad("KIND=MS with a delay in milliseconds");
        o.delay_ms[kv->kind] = *ms;
      } else if (name == "--wrong-reply") {
        const auto k = number<std::uint16_t>(kv->value);
        // Any 16-bit reply kind passes, known or not; empty_reply_frame has a default case for the
        // unknown ones.
        if (!k) return bad("KIND=REPLY with a frame kind");
        o.wrong_reply[kv->kind] = *k;
      } else {
        o.error_reply[kv->kind] = kv->value;
      }
    } else {
      // Stray words without dashes end here too. They were not split at "=", so the message shows
      // them whole.
      return fail("Unknown switch " + name + "; see simfeed --help.");
    }
    if (!r) return r.error();
  }
  return o;
}

}  // namespace zv::simfeed
