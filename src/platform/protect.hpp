// Data protection for the current user: bytes sealed with a secret key that
// only this user can read (a 0600 key file outside the data folder, made on
// first use). The Linux counterpart of the system's per-user protection.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace zv::platform {

// $XDG_CONFIG_HOME (or ~/.config) / com.zentavira.app / protect.key
std::filesystem::path default_protect_key_file();

// Seals `plain` with the key in `key_file` (made when missing). The error is
// "Windows could not protect the key." in the product's wording callers map.
Result<std::string> protect_bytes(std::string_view plain, const std::filesystem::path& key_file);
// Opens a blob sealed by protect_bytes with the same key file; fails for
// anything else (another user's key, a changed byte, a truncated blob).
Result<std::string> unprotect_bytes(std::string_view blob, const std::filesystem::path& key_file);

}  // namespace zv::platform
