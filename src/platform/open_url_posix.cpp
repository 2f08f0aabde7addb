#include "platform/open_url.hpp"

#include "platform/process.hpp"

namespace zv::platform {

void open_url(const std::string& address) {
  // "--" would be read as a page by some openers; an address that begins
  // with "-" is simply not opened, so it can never pass as an option.
  if (address.empty() || address.front() == '-') return;
  auto pid = spawn_process(ChildSpec{.program = "xdg-open", .args = {address}, .out = kStreamNull,
                                     .err = kStreamNull, .new_session = true});
  if (pid) reap_in_background(*pid);
}

}  // namespace zv::platform
