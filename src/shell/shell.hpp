// The desktop shell: GTK windows with one web view each, the pages served from
// the compressed asset table under zentavira://localhost/, desktop commands from
// the pages and events back to them. Serves the process main (src/app), which
// supplies the windows, the assets, the setup hook and the command handler.
//
// The windows live in a module of their own (zentavira-shell.so beside the
// program), which `run_shell` loads once the core is up: GTK and WebKitGTK pull
// in close to two hundred libraries, and loading them before main would keep
// the local endpoint waiting for the toolkit. The module itself links GTK only
// and opens WebKitGTK once the windows on show have painted, so the splash
// (with the picture its page left at the last start, or on the very first
// start the one made with the build) shows before WebKit's libraries load. The program itself links only the parts below that need no
// toolkit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "platform/result.hpp"

namespace zv::shell {

// ---------------------------------------------------------------- asset table

// One bundled file: its path (beginning with "/"), its Brotli bytes and the
// size they inflate to.
struct AssetEntry {
  std::string_view path;
  const unsigned char* brotli = nullptr;
  std::size_t brotli_size = 0;
  std::size_t size = 0;
};

struct AssetTable {
  std::span<const AssetEntry> entries;
  // SHA-256 of every inline script of the bundled pages, Base64, as a
  // Content-Security-Policy source ("'sha256-...'") takes it.
  std::span<const std::string_view> script_hashes;
};

// The table linked into this program (generated at build time from the web
// bundle; an executable links exactly one generated asset library).
const AssetTable& bundled_assets();

struct Asset {
  std::string path;  // the path actually served
  std::string mime;
  std::string bytes;
};

// The file behind a request path ("/x?y#z" looks up "/x"; "/" is "/index.html");
// a path not in the table gets "/index.html". Fails only when the table has
// neither or the Brotli data is damaged.
Result<Asset> load_asset(const AssetTable& table, std::string_view request_path);

// The content type the web view gets for a file name.
std::string mime_for(std::string_view path);

// The pages' Content Security Policy: only our own files and the inline scripts
// whose hashes the table carries may run; the pages may reach the local endpoint.
std::string content_security_policy(const AssetTable& table);

// An HTML page with the policy put in as its first <head> element.
std::string with_policy(std::string_view html, std::string_view policy);

// The script worker's own policy, taken at build time from the web bundle's
// definition of it: the worker may compile the user's code (eval) and load
// nothing and reach nothing over the network. The pages never get eval.
std::string_view script_worker_policy();

// Whether a served path ("/assets/...") is the script worker's built file.
bool is_script_worker(std::string_view path);

// The policy a served file carries: the worker's for the script worker, the
// pages' (`page_policy`) for everything else.
std::string_view policy_for(std::string_view path, std::string_view page_policy);

// ---------------------------------------------------------------- windows

// The product's icon (drawn in icon/zentavira.svg) as PNG bytes, built in.
std::span<const unsigned char> window_icon_png();

struct WindowSpec {
  std::string label;
  std::string page;  // path under the application's origin, e.g. "index.html"
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool centred = false;
  bool resizable = true;
  bool maximisable = true;
  bool minimisable = true;
  bool decorations = true;
  bool visible = true;
  std::uint32_t background = 0xffffff;  // 0xRRGGBB, painted before the page
};

// The shell's built-in commands, and whether a window's page may call one.
// "main" and "w-<id>" windows may use events, window state, full screen,
// notifications and new web-view windows; "splash" events, window state and
// dragging; a window with any other label none of them.
bool builtin_allowed(std::string_view label, std::string_view command);
bool is_builtin_command(std::string_view command);

// The test switch: with this argument on its command line the program lets a
// WebDriver client drive its windows (WebKitWebDriver, which starts the
// program itself with the capability
//   "webkitgtk:browserOptions": {"binary": ".../zentavira", "args": ["--test-automation"]}
// and reaches it through the address it puts in WEBKIT_INSPECTOR_SERVER).
// Without it, automation stays off and the web views are as always. The
// product never passes it. Every window's page is then a WebDriver window:
// the session starts in "main" (or "splash" while the main page is not there
// yet); the others ("splash", "main", "w-<id>") are further window handles,
// told apart by their page (location.pathname, "/splash.html" or "/index.html"
// and a window's own query) rather than by the handle, which WebKit makes up.
inline constexpr const char* kAutomationSwitch = "--test-automation";

// The origin every page is served under; the only one whose pages may call.
inline constexpr std::string_view kPageOrigin = "zentavira://localhost";

// ---------------------------------------------------------------- calls

// Hands a command's result back to the page, from any thread, once.
class Reply {
 public:
  virtual ~Reply() = default;
  // `json` is the result's JSON text ("null" for nothing).
  virtual void resolve_json(std::string json) = 0;
  virtual void reject(std::string message) = 0;
  void resolve(const boost::json::value& result);
};

struct Call {
  std::string label;  // the calling window
  std::string command;
  boost::json::object args;
  std::shared_ptr<Reply> reply;
};

// What the program's commands and the boot need of the windows. Every member
// may be called from any thread; window operations are carried out on the
// main thread, in call order. Failures (no such window) are reported as false
// and otherwise ignored.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool has_window(std::string_view label) = 0;
  virtual bool show(std::string_view label) = 0;
  virtual bool unminimise(std::string_view label) = 0;
  virtual bool focus(std::string_view label) = 0;
  virtual bool close(std::string_view label) = 0;
  // `payload` is JSON text.
  virtual bool emit_to(std::string_view label, std::string_view event, std::string_view payload) = 0;
  virtual void emit_all(std::string_view event, std::string_view payload) = 0;
};

enum class RunEventKind { CloseRequested, Exit };

struct RunEvent {
  RunEventKind kind;
  std::string label;  // the window of a close request
};

struct ShellConfig {
  const AssetTable* assets = nullptr;
  std::vector<WindowSpec> windows;  // created in this order on the first ready event
  // Runs on the main thread after the windows exist and before any call is
  // answered; an error ends the program.
  std::function<Result<void>(std::shared_ptr<WindowHost>)> setup;
  // The program's own commands; returns false when the name is not one of them.
  std::function<bool(Call&)> invoke;
  std::function<void(const RunEvent&)> on_run_event;
  // Backs the built-in notification commands; empty: notifications refused.
  std::function<Result<void>(const std::string& title, const std::string& body)> notify;
  // Where each window on show at start keeps a picture of its page as first
  // painted, shown natively at the next start while WebKit starts behind it;
  // empty: no pictures.
  std::filesystem::path pictures;
  // Pictures of the same kind made with the build and shipped beside the
  // program, shown on a start that has kept none of its own yet (the very
  // first one); never written. Empty: none.
  std::filesystem::path shipped_pictures;
  // Log every call, window change and first paint to standard error, and the
  // pages' console messages to standard output (tests and the start-up bench).
  bool trace = false;
  // Where trace lines count their milliseconds from; `run_shell` sets it to
  // the program's start (the module's own clock would start when it is loaded).
  std::chrono::steady_clock::time_point started{};
};

// Loads the shell module beside the program and runs the desktop application
// until its last window closes; the exit code (non-zero when the setup hook
// failed). Fails when the module cannot be loaded or the display cannot be
// opened. Must be called on the process's main thread.
Result<int> run_shell(ShellConfig config, int argc, char** argv);

// The same with the module at `module`.
Result<int> run_shell_module(const std::filesystem::path& module, ShellConfig config, int argc, char** argv);

// Milliseconds since the program started, for trace lines.
long long ms_since_start();

// The folder the running program's file is in; empty when it cannot be told.
std::filesystem::path program_folder();

// ---------------------------------------------------------------- the module

// What the module hands the program: its layout version (a module from another
// build is refused rather than called with objects it does not know) and the
// event loop.
struct ShellModule {
  int version = 0;
  std::size_t config_size = 0;
  Result<int> (*run)(ShellConfig config, int argc, char** argv) = nullptr;
};

inline constexpr int kShellModuleVersion = 3;
inline constexpr std::string_view kShellModuleFile = "zentavira-shell.so";
// The module's one exported symbol: `const ShellModule* zentavira_shell_module()`.
inline constexpr const char* kShellModuleEntry = "zentavira_shell_module";

}  // namespace zv::shell
