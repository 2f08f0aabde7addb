#include "platform/app_register.hpp"

#include <cstdlib>
#include <iostream>
#include <system_error>

#include "platform/file_write.hpp"

namespace zv::platform {

namespace {

// The icon and the entry are readable by the notification service and the
// desktop, which run as other programs.
void write_atomic(const std::filesystem::path& target, const std::string& text) {
  auto written = write_file_atomic(target, text, AtomicWrite{.mode = 0644});
  if (!written) std::cerr << "[notify] could not write " << target.string() << ": " << written.msg() << std::endl;
}

// A desktop-entry string value: backslash and line breaks escaped.
std::string entry_value(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

}  // namespace

void register_app_id(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto icon = folder / "notification-icon.png";
  write_atomic(icon, notification_icon_png());

  std::filesystem::path apps;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') apps = x;
  else if (const char* h = std::getenv("HOME"); h && *h == '/')
    apps = std::filesystem::path(h) / ".local" / "share";
  else return;
  apps /= "applications";
  std::filesystem::create_directories(apps, ec);
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  std::string entry = "[Desktop Entry]\nType=Application\nName=Zentavira\n";
  entry += "Icon=" + entry_value(icon.string()) + "\n";
  if (!exe.empty()) {
    // Exec is quoted by the desktop-entry rules: the path may hold spaces.
    std::string q;
    for (char c : exe) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
      q += c;
    }
    entry += "Exec=" + entry_value("\"" + q + "\"") + "\n";
  }
  entry += "NoDisplay=true\nX-GNOME-UsesNotifications=true\n";
  write_atomic(apps / (std::string(kAppId) + ".desktop"), entry);
}

}  // namespace zv::platform
