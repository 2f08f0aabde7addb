// The update service's HTTPS client: libcurl, certificates verified, proxy
// settings taken from the environment (libcurl's own reading of https_proxy,
// all_proxy and no_proxy), https only, also across redirects.
#include <curl/curl.h>
// curl's TLS library: OpenSSL on Linux, the system's own (Schannel) on Windows.
#if __has_include(<openssl/crypto.h>)
#include <openssl/crypto.h>
#define ZV_TLS_IS_OPENSSL 1
#endif

#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>

#include "updates/detail.hpp"

namespace zv::updates::detail {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool ascii_iequals_prefix(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char a = line[i], b = name[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

struct Transfer {
  CURL* curl = nullptr;
  const HttpOptions* options = nullptr;
  HttpResponse response;
  std::optional<std::uint64_t> total;  // Content-Length of the current answer
  bool got_answer = false;             // a status line arrived
  bool body_started = false;
  std::uint64_t received = 0;          // body bytes of the current answer
  bool refused = false;                // stopped by us; `stop_reason` says why
  std::string stop_reason;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  t->got_answer = true;
  if (ascii_iequals_prefix(line, "HTTP/")) {
    t->total.reset();  // a new answer (after a redirect or a 100) starts
    t->received = 0;
  } else if (ascii_iequals_prefix(line, "content-length:")) {
    auto v = line.substr(15);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
      v.remove_suffix(1);
    std::uint64_t n = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    if (!v.empty() && r.ec == std::errc() && r.ptr == v.data() + v.size())
      t->total = n;
    else
      t->total.reset();
  }
  return size * count;
}

std::string too_large_text(const HttpOptions& options) {
  std::string text = options.too_large;
  if (auto at = text.find("{max}"); at != std::string::npos) text.replace(at, 5, std::to_string(options.max_body));
  return text;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const auto max = t->options->max_body;
  if (!t->body_started) {
    t->body_started = true;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->response.status);
    if (t->response.status >= 200 && t->response.status <= 299 && max && t->total && *t->total > max) {
      t->refused = true;
      t->stop_reason = too_large_text(*t->options);
      return 0;
    }
    // The whole package is held in memory; one allocation of the announced size
    // instead of doubling up to it.
    if (t->response.status >= 200 && t->response.status <= 299 && t->total && (!max || *t->total <= max))
      t->response.body.reserve(static_cast<std::size_t>(*t->total));
  }
  t->received += n;
  if (max && t->received > max) {
    t->refused = true;
    t->stop_reason = too_large_text(*t->options);
    return 0;
  }
  if (t->response.status < 200 || t->response.status > 299) return n;  // counted, not kept
  if (t->options->on_piece) t->options->on_piece(n, t->total);
  t->response.body.append(data, n);
  return n;
}

}  // namespace

Result<HttpResponse> https_get(const std::string& url, const HttpOptions& options) {
  global_init();
  // The transfers run on pooled threads that outlive them; the TLS library's
  // per-thread state is given back after each one rather than at thread exit.
#ifdef ZV_TLS_IS_OPENSSL
  struct ThreadStateRelease {
    ~ThreadStateRelease() { OPENSSL_thread_stop(); }
  } release_thread_state;
#endif
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail("error sending request for url (" + url + "): the HTTP client could not start");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  if (!options.accept.empty())
    headers.reset(curl_slist_append(headers.release(), ("Accept: " + options.accept).c_str()));

  Transfer t;
  t.curl = curl.get();
  t.options = &options;
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode rc = curl_easy_perform(c);
  if (t.refused) return fail(t.stop_reason);
  std::string why = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
  if (rc == CURLE_OPERATION_TIMEDOUT) return fail("the request timed out (" + url + "): " + why);
  if (rc != CURLE_OK && !t.got_answer)
    return fail("error sending request for url (" + url + "): " + why);
  if (rc != CURLE_OK) return fail("the answer from " + url + " broke off: " + why);
  if (!t.body_started) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
  return std::move(t.response);
}

}  // namespace zv::updates::detail
