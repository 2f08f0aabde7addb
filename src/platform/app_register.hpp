// Registers the application for desktop notifications: the notification icon
// in the application's folder and a desktop entry naming the application id,
// the Linux counterpart of the per-user application id registration.
#pragma once

#include <filesystem>
#include <string>

namespace zv::platform {

inline constexpr const char* kAppId = "com.zentavira.app";

// The application's 128 x 128 icon as PNG bytes.
std::string notification_icon_png();

// Writes `folder`/notification-icon.png and the desktop entry
// ($XDG_DATA_HOME or ~/.local/share)/applications/com.zentavira.app.desktop.
// Every failure is ignored: notifications then simply lack the icon.
void register_app_id(const std::filesystem::path& folder);

}  // namespace zv::platform
