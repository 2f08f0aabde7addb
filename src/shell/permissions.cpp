// Which window may call which of the shell's built-in commands. Each command
// belongs to one permission set; a window's label decides the sets it holds.
#include <array>

#include <boost/json/serialize.hpp>

#include "shell/shell.hpp"

namespace zv::shell {

namespace {

// Windows are granted whole sets, never single commands, so a command that only some holders of a
// set may call needs a set of its own.
enum class Set { CoreEvent, CoreWindow, Notification, CreateWebview, SetFullscreen, StartDragging, Downloads };

struct Builtin {
  std::string_view command;
  Set set;
};

// The count must match the rows: a larger one would add rows with an empty name in CoreEvent, the
// enumerator with value zero.
constexpr std::array<Builtin, 9> kBuiltins{{
    {"event_emit", Set::CoreEvent},
    {"window_is_fullscreen", Set::CoreWindow},
    {"window_set_fullscreen", Set::SetFullscreen},
    {"window_start_dragging", Set::StartDragging},
    {"webview_create", Set::CreateWebview},
    {"notification_permission", Set::Notification},
    {"notification_request", Set::Notification},
    {"notification_show", Set::Notification},
    {"download_folder", Set::Downloads},
}};

// "w-3" may set full screen but not start dragging; "splash" the reverse. A label of neither kind
// fails every case.
bool holds(std::string_view label, Set set) {
  bool chart = label == "main" || label.starts_with("w-");
  bool splash = label == "splash";
  switch (set) {
    case Set::CoreEvent:
    case Set::CoreWindow:
      return chart || splash;
    case Set::Notification:
    case Set::Downloads:
    case Set::CreateWebview:
    case Set::SetFullscreen:
      return chart;
    case Set::StartDragging:
      return splash;
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn
  // about an unhandled set.
  return false;
}

}  // namespace

void Reply::resolve(const boost::json::value& result) { resolve_json(boost::json::serialize(result)); }

bool is_builtin_command(std::string_view command) {
  for (const auto& b : kBuiltins)
    if (b.command == command) return true;
  return false;
}

// False also for a name not in the table, whatever the label; is_builtin_command tells that from a
// refusal.
bool builtin_allowed(std::string_view label, std::string_view command) {
  for (const auto& b : kBuiltins)
    if (b.command == command) return holds(label, b.set);
  return false;
}

}  // namespace zv::shell
