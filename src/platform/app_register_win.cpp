/*
 * Writes the icon into the given folder, then records the application id under the current user's
 * registry classes with a display name and the icon's path. A failed icon write is logged but does
 * not stop the registration, and a key that cannot be opened ends it silently.
 */
#include "platform/app_register.hpp"

#include <iostream>
#include <system_error>

#include "platform/file_write.hpp"
#include "platform/text.hpp"
#include "platform/win_text.hpp"

namespace zv::platform {

namespace {

void set_text(HKEY key, const wchar_t* name, const std::wstring& value) {
  // REG_SZ as UTF-16 with its terminating zero.
  ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

void register_app_id(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto icon = folder / "notification-icon.png";
  auto written = write_file_atomic(icon, notification_icon_png());
  if (!written) std::cerr << "[notify] could not write " << path_to_utf8(icon) << ": " << written.msg() << std::endl;

  const std::wstring key_name = L"Software\\Classes\\AppUserModelId\\" + win::wide(kAppId);
  HKEY key = nullptr;
  // Opens the key when it already exists, so running this at each start just overwrites the same
  // two values.
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, key_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  set_text(key, L"DisplayName", L"Zentavira");
  set_text(key, L"IconUri", icon.wstring());
  ::RegCloseKey(key);
}

}  // namespace zv::platform
