// The desktop application's process main: the context, the shell, the setup
// hook that brings the native half up, and the reaction to run events.
#pragma once

#include <functional>
#include <memory>

#include "app/commands.hpp"
#include "app/context.hpp"
#include "app/core.hpp"
#include "platform/result.hpp"
#include "shell/shell.hpp"

namespace zv::updates {
class Updates;
}

namespace zv::app {

struct App {
  AppState state;
  std::shared_ptr<Core> core;
  std::shared_ptr<updates::Updates> updates;
  std::string version;
  UpdaterSettings updater;
  // Closes the terminals the program started (terminal management); run on exit.
  std::function<void()> close_started_terminals;
  bool trace = false;
};

// The body of main(): returns the process's exit code.
int app_main(int argc, char** argv);

// Binds the local port and starts the native half (pipe servers, store,
// local endpoint); fails only when no local port can be bound. Runs before
// the toolkit starts.
Result<void> start_native_core(App& app);

// Once the windows exist: the boot state and its watchdog, the update check.
Result<void> setup_app(App& app, std::shared_ptr<shell::WindowHost> windows);

void on_run_event(App& app, const shell::RunEvent& event);

}  // namespace zv::app
