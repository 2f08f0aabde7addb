/*
 * Checks a request's Origin value and the token in its target's query, and makes such a token. The
 * two checks share no state and each returns a plain yes or no, so the caller must combine them.
 * Both refuse empty input.
 */
#include "server/admission.hpp"

#include <cstdlib>

#include "platform/random.hpp"

namespace zv::server {

bool origin_allowed(std::string_view origin, bool present) {
  if (!present || origin.empty()) return false;
  for (unsigned char c : origin) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  for (auto page : kPageOrigins) {
    if (origin == page) return true;
  }
  return false;
}

namespace {

bool equal_constant_time(std::string_view a, std::string_view b) {
  // The length of the token is no secret (it is always 64 hex digits); its bytes are.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // XOR leaves bits set where two bytes differ and OR keeps them, so the loop needs no early exit.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

bool token_allowed(std::string_view target, std::string_view expected) {
  if (expected.empty()) return false;
  auto q = target.find('?');
  if (q == std::string_view::npos) return false;
  std::string_view query = target.substr(q + 1);
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  bool ok = false;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // For "a=1&token=ff" the first pass takes "a=1" and leaves "token=ff"; with no '&' left, the
    // query empties and the loop ends.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    constexpr std::string_view key = "token=";
    if (pair.substr(0, key.size()) == key) {
      // Every "token=" member is compared, so the time taken does not tell which one matched.
      ok = equal_constant_time(pair.substr(key.size()), expected) | ok;
    }
  }
  return ok;
}

std::string make_endpoint_token() {
  // A variable set to an empty string counts as unset, so a random token is made.
  if (const char* fixed = std::getenv("ZENTAVIRA_ENDPOINT_TOKEN"); fixed && *fixed) return fixed;
  unsigned char bytes[32];
  platform::random_bytes(bytes, sizeof bytes);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : bytes) {
    // High four bits first: 0xaf gives 'a', then 'f'.
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

}  // namespace zv::server
