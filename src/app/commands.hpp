// The program's own desktop commands: what the pages ask of the native half
// beyond the local endpoint (the port and token, the boot hand-over, notifications).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/boot.hpp"
#include "platform/result.hpp"
#include "shell/shell.hpp"

namespace zv::app {

// The managed state the commands read; filled by the setup hook before any
// call is answered.
struct AppState {
  std::uint16_t core_port = 0;
  std::string core_token;
  std::shared_ptr<Boot> boot;
  std::function<Result<void>(const std::string& title, const std::string& body)> notify;
};

// Runs one of the program's commands and replies; false when the name is not
// one of them (the shell then answers with its own error).
bool invoke_handler(AppState& state, shell::Call& call);

}  // namespace zv::app
