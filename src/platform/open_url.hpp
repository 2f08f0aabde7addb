// Opens a web page in the user's default browser (xdg-open). Fire and
// forget: nothing is reported and the program does not wait for it.
#pragma once

#include <string>

namespace zv::platform {

// The address is one argument of the opener, never read by a shell.
void open_url(const std::string& address);

}  // namespace zv::platform
