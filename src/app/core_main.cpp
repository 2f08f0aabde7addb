// zentavira-core: the native half without any window, for whole-system tests,
// tools and benchmarks. Same start-up as the application: the local port, the
// pipe servers, the data folder's objects and the local endpoint. It writes the
// port it listens on to standard output as one line.
//
//   zentavira-core [--data-dir DIR] [--handshake-ms N] [--queue-limit BYTES] [--write-stall-ms N]
//
// The last three shrink the endpoint's limits on its peers, for tests: the
// time a connection has to send its upgrade request, the bytes a client may
// leave unread, and how long one write may make no progress.
//
// The data folder defaults to the application's own; the endpoint token comes
// from ZENTAVIRA_ENDPOINT_TOKEN when set (tests), else it is made fresh and
// written to standard output as a second line "token <hex>".
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <iostream>
#include <string>
#include <thread>

#include "app/core.hpp"
#include "services/services.hpp"
#include "runtime/runtime.hpp"

#if __has_include("app/data_dir.hpp")
#include "app/data_dir.hpp"
#define ZV_HAVE_DATA_DIR 1
#endif
#if __has_include("app/terminal_desk.hpp")
#include "app/terminal_desk.hpp"
#define ZV_HAVE_TERMINAL_DESK 1
#endif

namespace {

std::filesystem::path default_data_dir() {
#ifdef ZV_HAVE_DATA_DIR
  return zv::app::choose_data_dir();
#else
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::filesystem::path(x) / "com.zentavira.app" / "data";
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".local/share/com.zentavira.app/data";
  return std::filesystem::temp_directory_path() / "zentavira" / "data";
#endif
}

// A whole positive number, or none.
std::optional<unsigned long long> positive(const char* text) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno || end == text || *end || v == 0 || text[0] == '-') return std::nullopt;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path data_dir;
  zv::server::EndpointConfig endpoint;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool limit = a == "--handshake-ms" || a == "--queue-limit" || a == "--write-stall-ms";
    if (a == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (limit && i + 1 < argc) {
      auto v = positive(argv[++i]);
      if (!v) {
        std::cerr << "zentavira-core: " << a << " needs a whole number above 0\n";
        return 2;
      }
      if (a == "--handshake-ms") endpoint.handshake_limit = std::chrono::milliseconds(*v);
      if (a == "--queue-limit") endpoint.max_queued = static_cast<std::size_t>(*v);
      if (a == "--write-stall-ms") endpoint.write_stall = std::chrono::milliseconds(*v);
    } else if (a == "--help" || a == "-h") {
      std::cout << "usage: zentavira-core [--data-dir DIR] [--handshake-ms N] [--queue-limit BYTES] "
                   "[--write-stall-ms N]\n";
      return 0;
    } else {
      std::cerr << "zentavira-core: unknown argument " << a << "\n";
      return 2;
    }
  }
  if (data_dir.empty()) data_dir = default_data_dir();
  // The outside calendar's address, for a mirror or a test's loopback server.
  if (const char* feed = std::getenv("ZENTAVIRA_CALENDAR_FEED"); feed && *feed) {
    auto hosts = zv::services::service_hosts();
    hosts.calendar_feed = feed;
    zv::services::set_service_hosts(hosts);
  }

  auto& rt = zv::shared_runtime();
  auto port = zv::app::find_core_port(rt.io());
  if (!port) {
    std::cerr << "[ui] " << port.msg() << std::endl;
    return 1;
  }
#ifdef ZV_HAVE_DATA_DIR
  std::cerr << zv::app::data_folder_line(data_dir) << std::endl;
#else
  std::cerr << "[cache] data folder: \"" << data_dir.string() << "\"" << std::endl;
#endif

  zv::app::CoreOptions options{data_dir, {}, endpoint};
#ifdef ZV_HAVE_TERMINAL_DESK
  options.make_terminal_desk = [](auto hub, auto store) { return zv::app::make_terminal_desk(hub, store); };
#endif
  auto core = zv::app::start_core(*port, options);
  if (!core) {
    std::cerr << "[ui] could not start local endpoint: " << core.msg() << std::endl;
    return 1;
  }
  std::cout << core->port.port << std::endl;
  if (!std::getenv("ZENTAVIRA_ENDPOINT_TOKEN")) std::cout << "token " << core->token << std::endl;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}
