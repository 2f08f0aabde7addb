#include <system_error>

#include "platform/file_write.hpp"
#include "platform/protect.hpp"
#include "platform/text.hpp"
#include "services/services.hpp"
#include "services/text.hpp"

namespace zv::services {

namespace {

bool name_ok(std::string_view name) {
  if (name.empty() || name.size() > 40) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// Replaces the key file whole, so a failed write never leaves a damaged key
// behind; the keys are what the user would have to type in again.
Result<void> write_key_file(const std::filesystem::path& target, std::string_view blob) {
  return platform::write_file_atomic(target, blob, platform::AtomicWrite{.mode = 0600, .durable = true});
}

}  // namespace

SecretStore::SecretStore(std::filesystem::path dir, std::filesystem::path protect_key_file)
    : dir_(std::move(dir)),
      key_file_(protect_key_file.empty() ? platform::default_protect_key_file()
                                         : std::move(protect_key_file)) {}

std::optional<std::filesystem::path> SecretStore::key_path(std::string_view name) const {
  if (!name_ok(name)) return std::nullopt;
  return dir_ / (std::string(name) + ".key");
}

Result<void> SecretStore::save_secret(std::string_view name,
                                      const std::optional<std::string>& value) const {
  auto path = key_path(name);
  if (!path) return fail("That is not a name a key can be kept under.");
  // Kept exactly as given: a mail password may begin or end with a blank, and
  // a trimmed one would no longer log in. The page trims what it knows to be
  // trimmable (API keys, the bot token) before it sends them.
  std::string_view v = value ? std::string_view(*value) : std::string_view();
  if (v.empty()) {
    std::error_code removed;
    std::filesystem::remove(*path, removed);
    return {};
  }
  if (has_control(v)) return fail("The key has characters in it that a key cannot have.");
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) return fail("The key could not be saved: " + os_error_text(ec.value()));
  auto blob = platform::protect_bytes(v, key_file_);
  if (!blob) return fail(blob.msg());
  auto w = write_key_file(*path, *blob);
  if (!w) return fail("The key could not be saved: " + w.msg());
  return {};
}

bool SecretStore::has_secret(std::string_view name) const {
  auto path = key_path(name);
  if (!path) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(*path, ec);
}

std::optional<std::string> SecretStore::load_secret(std::string_view name) const {
  auto path = key_path(name);
  if (!path) return std::nullopt;
  // Plain reads: a folder or an unreadable file must give nothing, not throw.
  auto blob = platform::read_file_bytes(path->string());
  if (!blob) return std::nullopt;
  auto plain = platform::unprotect_bytes(*blob, key_file_);
  if (!plain || !valid_utf8(*plain)) return std::nullopt;
  return std::move(*plain);
}

}  // namespace zv::services
