// Who may open the local endpoint: only the shell's own pages (by origin) that
// also present this run's secret token. The origin alone can be forged by any
// local program, the token cannot: the shell hands it only to its own pages.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zv::server {

// The three origins under which the desktop shell serves the application's pages.
inline constexpr std::array<std::string_view, 3> kPageOrigins = {
    "zentavira://localhost", "http://zentavira.localhost", "https://zentavira.localhost"};

// The body of the refusal, and its exact bytes on the wire (no header fields).
inline constexpr std::string_view kRefusalBody = "forbidden origin";
inline constexpr std::string_view kRefusal = "HTTP/1.1 403 Forbidden\r\n\r\nforbidden origin";

// True when the Origin header value passes: present, not empty, visible ASCII or
// tab only, and byte-equal to one of the page origins.
bool origin_allowed(std::string_view origin, bool present);

// The token carried in a request target's query as "token=<hex>", compared with
// `expected` in constant time. An empty `expected` admits nothing.
bool token_allowed(std::string_view target, std::string_view expected);

// A fresh per-run token: 32 random bytes from the system's CSPRNG, hex-encoded,
// unless ZENTAVIRA_ENDPOINT_TOKEN names one (tests and tools).
std::string make_endpoint_token();

}  // namespace zv::server
