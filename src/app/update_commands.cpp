// The update service's seams to the shell and the boot.
#include "app/update_commands.hpp"

#include <cstdlib>

#include "app/data_dir.hpp"
#include "runtime/runtime.hpp"

namespace zv::app {

std::shared_ptr<updates::Updates> load_app_updates(const std::string& version, const UpdaterSettings& settings,
                                                   std::shared_ptr<Boot> boot,
                                                   std::shared_ptr<shell::WindowHost> windows,
                                                   std::function<void()> before_exit) {
  updates::UpdaterConfig config;
  config.version = version;
  config.build = std::string(updates::release_build());
  if (!settings.endpoints.empty()) config.endpoints = settings.endpoints;
  if (!settings.pubkey.empty()) config.public_key = settings.pubkey;

  updates::UpdateHooks hooks;
  hooks.emit_state = [windows](const updates::UpdateState& s) {
    if (windows) windows->emit_all("update-state", updates::update_state_json(s));
  };
  hooks.splash_note = [boot](std::string text, double progress) {
    if (boot) boot->backend_note(std::move(text), progress);
  };
  hooks.release_splash = [boot] {
    if (boot) boot->clear_backend_note();
  };
  hooks.startup_finished = [boot] {
    if (boot) boot->update_finished();
  };
  hooks.before_exit = std::move(before_exit);
  return updates::load_updates(std::move(config), app_folders().config, std::move(hooks));
}

bool invoke_update_command(const std::shared_ptr<updates::Updates>& updates, shell::Call& call) {
  const std::string& cmd = call.command;
  if (cmd != "update_state" && cmd != "update_check" && cmd != "update_install" && cmd != "update_set_auto")
    return false;
  if (!updates) {
    call.reply->reject("The command " + cmd + " is not ready yet.");
    return true;
  }
  if (cmd == "update_state") {
    call.reply->resolve_json(updates::update_state_json(updates::update_state(*updates)));
  } else if (cmd == "update_set_auto") {
    auto* on = call.args.if_contains("on");
    if (!on || !on->is_bool()) {
      call.reply->reject("The command update_set_auto needs \"on\" as a boolean.");
      return true;
    }
    call.reply->resolve_json(updates::update_state_json(updates::update_set_auto(*updates, on->get_bool())));
  } else {
    const bool install = cmd == "update_install";
    shared_runtime().blocking().submit([updates, reply = call.reply, install] {
      auto state = install ? updates::update_install(*updates) : updates::update_check(*updates);
      reply->resolve_json(updates::update_state_json(state));
    });
  }
  return true;
}

}  // namespace zv::app
