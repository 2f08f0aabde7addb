// The application's terminal desk: the local endpoint's terminal requests
// answered by terminal management (discovery, the bridge installation, the
// icon cache and the launcher), wired over the run's hub and store.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "server/context.hpp"
#include "terminals/terminals.hpp"

namespace zv::app {

struct TerminalDeskOptions {
  // The folder to look for terminals in instead of APPDATA (tests).
  std::optional<std::filesystem::path> appdata;
  terminals::LauncherTimes times;
  // How long a stop, or the stop before a restart, waits for the terminal.
  std::chrono::milliseconds stop_wait{25'000};
};

std::shared_ptr<server::TerminalDesk> make_terminal_desk(std::shared_ptr<BridgeHub> hub,
                                                         std::shared_ptr<Store> store,
                                                         TerminalDeskOptions options = {});

// For the exit event: asks the terminals this desk's launcher started, and
// every terminal with a hidden window, to close, unless "term_prefs" switched
// that off. Does nothing for a desk made elsewhere.
void close_started_terminals(const std::shared_ptr<server::TerminalDesk>& desk);

}  // namespace zv::app
