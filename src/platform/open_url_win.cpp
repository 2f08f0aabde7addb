#include "platform/open_url.hpp"

#include "platform/process.hpp"

namespace zv::platform {

void open_url(const std::string& address) {
  if (address.empty() || address.front() == '-') return;
  // The system's URL handler opens the page in the user's default browser;
  // the address is one argument, never read by a shell.
  const auto root = environment_path("SystemRoot");
  const std::filesystem::path rundll =
      (root ? *root : std::filesystem::path(L"C:\\Windows")) / "System32" / "rundll32.exe";
  auto pid = spawn_process(ChildSpec{.program = rundll, .args = {"url.dll,FileProtocolHandler", address},
                                     .search_path = false, .out = kStreamNull, .err = kStreamNull,
                                     .new_session = true});
  (void)pid;
}

}  // namespace zv::platform
