// Desktop notifications, shown under the application's registered id,
// silently: on Windows a balloon from the program's notification-area icon
// (a toast on Windows 10 and 11), elsewhere through the freedesktop
// notification service (libnotify).
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace zv::platform {

// Shows one notification with a title line and a body line. Fails with a
// sentence when the library, the notification service or the notification
// area is not there.
Result<void> notify_show(std::string_view title, std::string_view body);

}  // namespace zv::platform
