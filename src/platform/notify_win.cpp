#include "platform/notify.hpp"

namespace zv::platform {

// Toasts come from the Windows Runtime's notification service, whose
// interfaces this build's Windows headers do not declare. The command fails
// with a sentence, and the page falls back to its own ways of notifying.
Result<void> notify_show(std::string_view, std::string_view) {
  return fail("Desktop notification error: toast notifications are not available in this build");
}

}  // namespace zv::platform
