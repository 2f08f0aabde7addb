/*
 * Runs curl for the services and keeps the table of host addresses they call. Callers build config
 * text with curl_config_line, hand it to run_curl as standard input, and get back either the
 * answer as UTF-8 or a failure message fit to show. The table is shared, so service_hosts copies
 * it out under hosts_mu, and a later set_service_hosts cannot change a request already being
 * built.
 */
#include <cstdlib>
#include <mutex>

#include "platform/process.hpp"
#include "services/child.hpp"
#include "services/services.hpp"
#include "services/text.hpp"

namespace zv::services {

namespace {
std::mutex hosts_mu;
// ZENTAVIRA_TELEGRAM_API points the Bot API elsewhere (a loopback stand-in
// in tests, or a mirror); only http and https addresses are taken.
ServiceHosts initial_hosts() {
  ServiceHosts h;
  const char* api = std::getenv("ZENTAVIRA_TELEGRAM_API");
  if (api && (std::string_view(api).rfind("https://", 0) == 0 || std::string_view(api).rfind("http://", 0) == 0)) {
    std::string a(api);
    while (!a.empty() && a.back() == '/') a.pop_back();
    h.telegram_api = a;
  }
  return h;
}
// Built on first use from the environment; call it only with hosts_mu held, because it hands out a
// reference to the shared table.
ServiceHosts& hosts_slot() {
  static ServiceHosts h = initial_hosts();
  return h;
}
}  // namespace

ServiceHosts service_hosts() {
  std::lock_guard lock(hosts_mu);
  return hosts_slot();
}
void set_service_hosts(ServiceHosts hosts) {
  std::lock_guard lock(hosts_mu);
  hosts_slot() = std::move(hosts);
}

std::string curl_path() {
  const char* p = std::getenv("ZENTAVIRA_CURL");
  if (p && *p) return p;
  return platform::system_curl().string();
}

std::string curl_quote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  out += '"';
  return out;
}

Result<std::string> curl_config_line(std::string_view option, std::string_view value) {
  // The explicit length of 3 keeps the NUL in the search set; without it the literal would end
  // before that byte.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return fail("A value of this request holds a line break, which cannot be sent.");
  std::string line(option);
  line += " = ";
  line += curl_quote(value);
  line += '\n';
  return line;
}

Result<std::string> run_curl(const std::vector<std::string>& args, std::string_view input,
                             std::string_view label, const AnswerBound& bound) {
  std::vector<std::string> all = {"--silent", "--show-error", "--max-time", "20"};
  all.insert(all.end(), args.begin(), args.end());
  ChildRun r = run_child(curl_path(), all, input, OutputBound{.max_out = bound.bytes});
  if (r.status == ChildRun::Status::StartFailed) return fail("Could not start sending: " + r.error);
  if (r.status == ChildRun::Status::WaitFailed) return fail("Sending did not finish: " + r.error);
  if (r.status == ChildRun::Status::TooLarge) {
    // For such a bound an oversized answer still proves delivery, so it counts as success with
    // empty text.
    if (bound.arrival_is_enough) return std::string();
    return fail(std::string(bound.too_large));
  }
  if (r.exit_code == 0) return lossy_utf8(r.out);
  std::string err = lossy_utf8(r.err);
  std::string_view t = trim(err);
  std::string_view detail = t;
  // Drops curl's own prefix: "curl: (6) Could not resolve host" becomes "Could not resolve host".
  if (auto k = t.find(") "); k != std::string_view::npos) detail = t.substr(k + 2);
  if (detail.empty()) return fail(std::string(label) + " failed.");
  return fail(std::string(label) + " failed: " + std::string(detail));
}

}  // namespace zv::services
