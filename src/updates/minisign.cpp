// minisign signatures, checked with libsodium. A key is "Ed", an 8-byte key id
// and 32 bytes of Ed25519 public key; a signature is "Ed" (over the data) or
// "ED" (over the data's BLAKE2b-512 hash), the key id and 64 bytes, followed by
// a trusted comment that a second, global signature binds to the first.
#include <sodium.h>

#include <array>
#include <cstring>
#include <mutex>

#include "updates/detail.hpp"

namespace zv::updates::detail {

namespace {

constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::string_view kUntrusted = "untrusted comment: ";

void sodium_ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no usable random source: nothing can be verified
  });
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The key or signature line of a minisign file: the first line after the
// untrusted comment.
std::optional<std::string_view> payload_line(const std::vector<std::string_view>& lines) {
  if (lines.size() < 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted) return std::nullopt;
  return lines[1];
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  sodium_ready();
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        "\r\n", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

Result<void> verify_minisign(std::string_view data, std::string_view signature, std::string_view public_key) {
  sodium_ready();
  // The public key.
  auto key_file = base64_decode(public_key);
  if (!key_file) return fail("the minisign public key of this program is not Base64 text");
  auto key_lines = lines_of(*key_file);
  auto key_line = payload_line(key_lines);
  auto key = key_line ? base64_decode(*key_line) : std::nullopt;
  if (!key || key->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || key->substr(0, 2) != "Ed")
    return fail("the minisign public key of this program cannot be read");
  const auto key_id = key->substr(2, 8);
  const auto* pk = reinterpret_cast<const unsigned char*>(key->data() + 10);

  // The signature file.
  auto sig_file = base64_decode(signature);
  if (!sig_file) return fail("the update's signature is not Base64 text");
  auto sig_lines = lines_of(*sig_file);
  auto sig_line = payload_line(sig_lines);
  auto sig = sig_line ? base64_decode(*sig_line) : std::nullopt;
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES)
    return fail("the update's signature is not a minisign signature");
  const auto algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail("the update's signature uses an unknown minisign algorithm");
  if (sig->substr(2, 8) != key_id)
    return fail("the update's signature was made with another key than this program's minisign key");
  if (sig_lines.size() < 4 || sig_lines[2].substr(0, kTrusted.size()) != kTrusted)
    return fail("the update's signature has no trusted comment");
  const auto comment = sig_lines[2].substr(kTrusted.size());
  auto global = base64_decode(sig_lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return fail("the update's signature has no valid global signature");

  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  int verified;
  if (algorithm == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(sig_bytes, hash.data(), hash.size(), pk);
  } else {
    verified = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(data.data()),
                                           data.size(), pk);
  }
  if (verified != 0) return fail("the update's signature does not match the package");

  // The trusted comment is bound to the signature: signature bytes, then the comment.
  std::string signed_comment(sig->substr(10));
  signed_comment.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), pk) != 0)
    return fail("the update's signature has a trusted comment that was changed");
  return {};
}

}  // namespace zv::updates::detail
