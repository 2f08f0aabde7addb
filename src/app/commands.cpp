// Each command takes its arguments in a fixed order; the first one missing or
// of the wrong type rejects the call before the command's body runs.
#include "app/commands.hpp"

#include <optional>

namespace zv::app {

namespace {

namespace json = boost::json;

std::string missing(const shell::Call& call, std::string_view key, std::string_view type) {
  return "The command " + call.command + " needs \"" + std::string(key) + "\" as " + std::string(type) + ".";
}

std::optional<std::string> text_arg(shell::Call& call, std::string_view key) {
  auto* v = call.args.if_contains(key);
  if (!v || !v->is_string()) {
    call.reply->reject(missing(call, key, "a text"));
    return std::nullopt;
  }
  return std::string(v->get_string());
}

std::optional<double> number_arg(shell::Call& call, std::string_view key) {
  auto* v = call.args.if_contains(key);
  if (!v || !v->is_number()) {
    call.reply->reject(missing(call, key, "a number"));
    return std::nullopt;
  }
  return v->to_number<double>();
}

bool boot_missing(AppState& state, shell::Call& call) {
  if (state.boot) return false;
  call.reply->reject("The command " + call.command + " is not ready yet.");
  return true;
}

}  // namespace

bool invoke_handler(AppState& state, shell::Call& call) {
  const std::string& cmd = call.command;
  if (cmd == "notify") {
    auto title = text_arg(call, "title");
    if (!title) return true;
    auto body = text_arg(call, "body");
    if (!body) return true;
    if (!state.notify) {
      call.reply->reject("Desktop notifications are not available.");
      return true;
    }
    auto shown = state.notify(*title, *body);
    if (shown)
      call.reply->resolve(nullptr);
    else
      call.reply->reject(shown.msg());
    return true;
  }
  if (cmd == "core_port") {
    call.reply->resolve(state.core_port);
    return true;
  }
  if (cmd == "core_token") {
    call.reply->resolve(json::string(state.core_token));
    return true;
  }
  if (cmd == "boot_note") {
    if (boot_missing(state, call)) return true;
    auto text = text_arg(call, "text");
    if (!text) return true;
    auto progress = number_arg(call, "progress");
    if (!progress) return true;
    state.boot->page_note(std::move(*text), *progress);
    call.reply->resolve(nullptr);
    return true;
  }
  if (cmd == "boot_done") {
    if (boot_missing(state, call)) return true;
    state.boot->ui_finished();
    call.reply->resolve(nullptr);
    return true;
  }
  if (cmd == "boot_open") {
    if (boot_missing(state, call)) return true;
    state.boot->finish();
    call.reply->resolve(nullptr);
    return true;
  }
  if (cmd == "boot_state") {
    if (boot_missing(state, call)) return true;
    call.reply->resolve_json(boot_note_json(state.boot->snapshot()));
    return true;
  }
  return false;
}

}  // namespace zv::app
