// The update service inside the desktop application: made in the setup hook
// with its events going to every window and its download notes to the splash,
// and the four update commands the pages call.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/boot.hpp"
#include "app/context.hpp"
#include "shell/shell.hpp"
#include "updates/updates.hpp"

namespace zv::app {

// Loads the update state (updates.json in the config folder) and wires it to
// the windows and the boot. An empty key or endpoint list in `settings` takes
// the update service's own defaults; ZENTAVIRA_UPDATE_FEED (an address) and
// ZENTAVIRA_UPDATE_CA (a CA file), read by `updates::load_updates`, stand above
// both. `before_exit` is the shell's clean-up,
// run right before an installer starts.
std::shared_ptr<updates::Updates> load_app_updates(const std::string& version, const UpdaterSettings& settings,
                                                   std::shared_ptr<Boot> boot,
                                                   std::shared_ptr<shell::WindowHost> windows,
                                                   std::function<void()> before_exit = {});

// Answers update_state, update_check, update_install and update_set_auto;
// false for any other command. The check and the installation run on the
// blocking pool and answer when they end.
bool invoke_update_command(const std::shared_ptr<updates::Updates>& updates, shell::Call& call);

}  // namespace zv::app
