#include "platform/protect.hpp"

#include "platform/process.hpp"
#include "platform/win_text.hpp"

#include <dpapi.h>

#include <cstdlib>

namespace zv::platform {

namespace {

constexpr const char* kFailed = "Windows could not protect the key.";

// The system's data-protection functions seal with the current user's own
// secret; no key file is involved.
Result<std::string> run(bool seal, std::string_view bytes) {
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  DATA_BLOB out{};
  const BOOL ok = seal ? ::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                       : ::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  // A call that reports success but hands back no buffer has sealed or
  // opened nothing.
  if (!ok || !out.pbData) return fail(kFailed);
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return result;
}

}  // namespace

std::filesystem::path default_protect_key_file() {
  // Named for the interface's sake only: nothing is read or written there.
  const auto local = environment_path("LOCALAPPDATA");
  return (local ? *local : std::filesystem::path(".")) / "com.zentavira.app" / "protect.key";
}

Result<std::string> protect_bytes(std::string_view plain, const std::filesystem::path&) { return run(true, plain); }

Result<std::string> unprotect_bytes(std::string_view blob, const std::filesystem::path&) {
  if (blob.empty()) return fail(kFailed);
  return run(false, blob);
}

}  // namespace zv::platform
