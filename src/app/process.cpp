// The process main and the setup hook, in start-up order.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/app.hpp"
#include "app/context.hpp"
#include "app/data_dir.hpp"
#include "app/update_commands.hpp"
#include "platform/app_register.hpp"
#include "platform/notify.hpp"
#include "platform/process.hpp"
#include "runtime/runtime.hpp"

#if __has_include("app/terminal_desk.hpp")
#include "app/terminal_desk.hpp"
#define ZV_HAVE_TERMINAL_DESK 1
#endif

namespace zv::app {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Building the context is deep work for a default stack, so it gets a thread
// with 8 MiB of its own. False when the thread cannot be started.
bool build_context_on_thread(std::optional<AppContext>& out) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        try {
          *static_cast<std::optional<AppContext>*>(p) = generate_context();
        } catch (...) {
        }
        return nullptr;
      },
      &out);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::string_view(v) != "0";
}

}  // namespace

Result<void> start_native_core(App& app) {
  auto port = find_core_port(shared_runtime().io());
  if (!port) return port.error();
  app.state.core_port = port->port;
  if (app.trace) std::fprintf(stderr, "[app] core port %u\n", static_cast<unsigned>(port->port));

  auto data_dir = resolve_data_dir();
  std::fprintf(stderr, "%s\n", data_folder_line(data_dir).c_str());
  CoreOptions options{data_dir, {}};
#ifdef ZV_HAVE_TERMINAL_DESK
  options.make_terminal_desk = [](auto hub, auto store) { return make_terminal_desk(hub, store); };
#endif
  auto core = start_core(*port, std::move(options));
  if (!core) {
    std::fprintf(stderr, "[ui] could not start local endpoint: %s\n", core.msg().c_str());
    return {};
  }
  app.state.core_token = core->token;
  app.core = std::make_shared<Core>(std::move(*core));
#ifdef ZV_HAVE_TERMINAL_DESK
  app.close_started_terminals = [desk = app.core->context.terminals] { zv::app::close_started_terminals(desk); };
#endif
  return {};
}

Result<void> setup_app(App& app, std::shared_ptr<shell::WindowHost> windows) {
  // The notification icon and the application id's registration live in the
  // local application folder; without one, notifications go unregistered.
  if (auto local = app_folders().local) {
    std::error_code ec;
    std::filesystem::create_directories(*local, ec);
    platform::register_app_id(*local);
  }

  app.state.boot = std::make_shared<Boot>(windows);
  start_boot_watchdog(app.state.boot);

  app.updates = load_app_updates(app.version, app.updater, app.state.boot, windows);
  updates::spawn_startup_update(app.updates);
  return {};
}

void on_run_event(App& app, const shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEventKind::CloseRequested:
      if (event.label == "splash" && app.state.boot) app.state.boot->finish();
      break;
    case shell::RunEventKind::Exit:
      if (app.close_started_terminals) app.close_started_terminals();
      break;
  }
}

int app_main(int argc, char** argv) {
  // The windows draw without GDK's own GL (WebKit brings its own), and GDK's
  // probe for it loads the GL driver before the first window can show:
  // hundreds of milliseconds on the way to the splash. Set before any thread
  // starts, so nothing reads the environment while it changes; a value the
  // user set stands. Programs we start (a browser for a link, the terminals)
  // never see ours.
  if (!std::getenv("GDK_GL")) {
    setenv("GDK_GL", "disable", 1);
    platform::keep_from_children("GDK_GL");
  }
  std::optional<AppContext> context;
  if (!build_context_on_thread(context)) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return 101;
  }
  if (!context) {
    std::fprintf(stderr, "[app] the generated application context failed during its creation\n");
    return 101;
  }

  auto app = std::make_shared<App>();
  app->state.notify = [](const std::string& title, const std::string& body) {
    return platform::notify_show(title, body);
  };
  app->trace = env_on("ZENTAVIRA_SHELL_TRACE");
  // The endpoint listens before the toolkit, the display or any web view is
  // touched: pages and terminals can reach it while the windows are built.
  if (auto started = start_native_core(*app); !started) {
    std::fprintf(stderr, "error while running Zentavira: %s\n", started.msg().c_str());
    return 101;
  }
  app->version = context->version;
  app->updater = context->updater;
  shell::ShellConfig config;
  config.assets = context->assets;
  config.windows = context->windows;
  config.trace = app->trace;
  if (auto local = app_folders().local) config.pictures = *local / "window-pictures";
  if (auto folder = shell::program_folder(); !folder.empty()) config.shipped_pictures = folder / "window-pictures";
  config.setup = [app](std::shared_ptr<shell::WindowHost> windows) { return setup_app(*app, std::move(windows)); };
  config.invoke = [app](shell::Call& call) {
    return invoke_handler(app->state, call) || (app->updates && invoke_update_command(app->updates, call));
  };
  config.on_run_event = [app](const shell::RunEvent& e) { on_run_event(*app, e); };
  config.notify = app->state.notify;

  auto code = shell::run_shell(std::move(config), argc, argv);
  if (!code) {
    std::fprintf(stderr, "error while running Zentavira: %s\n", code.msg().c_str());
    return 101;
  }
  return *code;
}

}  // namespace zv::app
