// Desktop notifications through the freedesktop notification service
// (libnotify), shown under the application's registered id, silently.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace zv::platform {

// Shows one notification with a title line and a body line. Fails with a
// sentence when the library or the notification service is not there.
Result<void> notify_show(std::string_view title, std::string_view body);

}  // namespace zv::platform
