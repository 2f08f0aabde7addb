// What the AI model list and the streamed chat share: the address check, the
// curl config that carries the key, the status marker and the failure text.
#include <algorithm>
#include <charconv>

#include <boost/json/value.hpp>

#include "protocol/json.hpp"
#include "services/child.hpp"
#include "services/services.hpp"
#include "services/text.hpp"

namespace zv::services {

namespace {

constexpr std::string_view kReferer = "https://zentavira.com";

// Takes "200" or "+200" and gives 200. Empty text, trailing characters ("200x") or a number too
// big for 32 bits give 0, the value provider_error_text takes to mean that no HTTP answer came.
std::uint32_t read_status(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return 0;
  return v;
}

// Counts decoded characters rather than bytes, so the cut never falls inside a multi-byte
// sequence. Text shorter than `n` characters comes back whole.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    std::size_t len;
    decode_utf8(s, i, len);
    i += len;
    ++count;
  }
  return std::string(s.substr(0, i));
}

}  // namespace

bool is_local_gateway(std::string_view a) {
  for (std::string_view prefix : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (a.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = a.substr(prefix.size());
    if (rest.empty() || rest.front() == '/') return true;
    if (rest.front() != ':') return false;
    // Only a port may follow the colon: "http://127.0.0.1:80@elsewhere" names
    // another host, and a key must never travel there in the clear.
    rest.remove_prefix(1);
    std::size_t k = 0;
    while (k < rest.size() && rest[k] >= '0' && rest[k] <= '9') ++k;
    // With ":8080/v1" the digits stop at the slash and the address passes; with ":80@elsewhere"
    // they stop at the at sign and it does not.
    return k == rest.size() || rest[k] == '/';
  }
  return false;
}

Result<std::string> provider_url(std::string_view base, std::string_view path) {
  std::string_view b = trim(base);
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  if (has_unicode_space(b) || has_control(b) || b.find('"') != std::string_view::npos)
    return fail("The address has a space or a character in it that an address cannot have.");
  if (b.substr(0, 8) == "https://" || is_local_gateway(b)) return std::string(b) + "/" + std::string(path);
  return fail("The address must start with https://, or be a gateway on this PC (http://127.0.0.1...).");
}

// The callers feed this text to curl's standard input ("--config -"), which keeps the key out of
// the child's argument list. stream_ai_chat appends further options to it, so the text must end
// with a line break.
Result<std::string> ai_curl_config(std::string_view url, const std::optional<std::string>& key) {
  std::string cfg;
  auto add = [&](std::string_view opt, std::string_view v) -> bool {
    auto l = curl_config_line(opt, v);
    if (!l) return false;
    cfg += *l;
    return true;
  };
  if (!add("url", url))
    return fail("The address has a space or a character in it that an address cannot have.");
  if (key) {
    // A key that is blank after trimming counts as no key: no Authorization header is sent and the
    // request still goes out.
    std::string_view k = trim(*key);
    if (!k.empty()) {
      if (has_control(k)) return fail("The key has characters in it that a key cannot have.");
      add("header", "Authorization: Bearer " + std::string(k));
    }
  }
  add("header", "X-Title: Zentavira");
  add("header", "HTTP-Referer: " + std::string(kReferer));
  // curl prints this after the body with the status filled in, such as [[http 200]]. The line
  // break in front gives the marker its own line even when the body does not end with one;
  // stream_ai_chat recognises it only at the start of a line.
  cfg += "write-out = " + curl_quote("\\n[[http %{http_code}]]\\n") + "\n";
  return cfg;
}

std::string provider_error_text(std::string_view base, std::uint32_t status, std::string_view body,
                                std::string_view err_output) {
  if (status == 0) {
    std::string_view reason = trim(err_output);
    // Drops curl's own prefix: "curl: (7) Failed to connect" becomes "Failed to connect".
    if (auto k = reason.find(") "); k != std::string_view::npos) reason = reason.substr(k + 2);
    std::string_view b = trim(base);
    if (is_local_gateway(b))
      return "Nothing answered at " + std::string(b) + ". Is the gateway (Pelorin) open on this PC?";
    if (reason.empty()) return "The provider could not be reached.";
    return "The provider could not be reached: " + std::string(reason);
  }
  std::string detail;
  std::string_view tb = trim(body);
  bool found = false;
  if (auto v = json::parse_as<boost::json::value>(tb); v && v->is_object()) {
    const auto& o = v->get_object();
    // The first string found wins, so the order of the calls below is the order of preference:
    // error.message, then error itself as a string, then message, then detail.
    auto str = [&](const boost::json::value* x) {
      if (x && x->is_string() && !found) {
        detail = std::string(x->get_string());
        found = true;
      }
    };
    if (auto* e = o.if_contains("error"); e && e->is_object()) str(e->get_object().if_contains("message"));
    str(o.if_contains("error"));
    str(o.if_contains("message"));
    str(o.if_contains("detail"));
  }
  // A body that is not a JSON object, or has none of those fields, is quoted as it came, up to 300
  // characters.
  if (!found) detail = first_chars(tb, 300);
  std::string msg;
  if (status == 401 || status == 403) msg = "The provider refused the key.";
  else if (status == 402) msg = "The provider says the account has no credit left.";
  else if (status == 404)
    msg = "Nothing answers at that address, or it does not know the model. Check the address (most end in /v1) and the model's name.";
  else if (status == 429) msg = "The provider says to slow down, or the plan's limit is used up.";
  else if (status < 500) msg = "The provider refused the request (" + std::to_string(status) + ").";
  else msg = "The provider had a problem of its own (" + std::to_string(status) + ").";
  if (!detail.empty()) msg += " It said: " + detail;
  return msg;
}

// ai_chat.cpp repeats this declaration itself, so a change of signature has to be made there as
// well.
std::uint32_t status_of_marker(std::string_view rest);
std::uint32_t status_of_marker(std::string_view rest) {
  // What follows "[[http " arrives here: "200]]" and a line break are cut down to "200".
  rest = trim(rest);
  while (rest.size() >= 2 && rest.substr(rest.size() - 2) == "]]") rest.remove_suffix(2);
  return read_status(rest);
}

// Blocks the calling thread until curl ends, which its own limit sets at 20 seconds.
Result<std::vector<std::string>> list_ai_models(std::string_view base,
                                                const std::optional<std::string>& key) {
  auto url = provider_url(base, "models");
  if (!url) return url.error();
  auto cfg = ai_curl_config(*url, key);
  if (!cfg) return cfg.error();
  ChildRun r = run_child(curl_path(),
                         {"--silent", "--show-error", "--max-time", "20", "--connect-timeout", "8",
                          "--config", "-"},
                         *cfg, OutputBound{.max_out = kModelListAnswer.bytes});
  if (r.status == ChildRun::Status::TooLarge) return fail(std::string(kModelListAnswer.too_large));
  if (r.status == ChildRun::Status::StartFailed)
    return fail("The request could not be started: " + r.error);
  if (r.status == ChildRun::Status::WaitFailed)
    return fail("The request did not finish: " + r.error);
  std::string out = lossy_utf8(r.out);
  std::uint32_t status = 0;
  std::string_view body = out;
  // Searched from the end because curl writes the marker last, and a body may hold the same text.
  // Without a marker the status stays 0 and the whole output counts as the body.
  if (auto k = out.rfind("[[http "); k != std::string::npos) {
    status = status_of_marker(std::string_view(out).substr(k + 7));
    body = std::string_view(out).substr(0, k);
  }
  if (status >= 200 && status <= 299) {
    auto v = json::parse_as<boost::json::value>(trim(body));
    if (!v) return fail("The provider's list of models could not be read.");
    // Three shapes are understood: an object with a "data" array, one with a "models" array, or a
    // bare array. Any other JSON gives an empty list, not an error.
    const boost::json::array* arr = nullptr;
    if (v->is_object()) {
      const auto& o = v->get_object();
      if (auto* d = o.if_contains("data"); d && d->is_array()) arr = &d->get_array();
      else if (auto* m = o.if_contains("models"); m && m->is_array()) arr = &m->get_array();
    } else if (v->is_array()) {
      arr = &v->get_array();
    }
    std::vector<std::string> ids;
    if (!arr) return ids;
    for (const auto& e : *arr) {
      if (e.is_string()) {
        ids.emplace_back(e.get_string());
      } else if (e.is_object()) {
        const auto& o = e.get_object();
        if (auto* id = o.if_contains("id"); id && id->is_string()) ids.emplace_back(id->get_string());
        else if (auto* n = o.if_contains("name"); n && n->is_string()) ids.emplace_back(n->get_string());
      }
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  }
  return fail(provider_error_text(base, status, body, lossy_utf8(r.err)));
}

}  // namespace zv::services
