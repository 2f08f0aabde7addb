// bridge-host: runs the terminal-side bridge (terminal-bridge/ZentaviraBridge.mq5,
// built as C++) inside a fake terminal whose market is the simulated feed's.
// It takes the simulated feed's switches that describe a terminal, its market
// and the service's timing; the feed's fault switches are refused, since the
// bridge has none.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "options.hpp"
#include "terminal.hpp"

void OnStart();
extern int InpLiveMs;
extern int InpStatusMs;
extern int InpRetryMs;

namespace {

void stop(int) { mql::host::request_stop(); }

// The first switch given that the bridge cannot honour, or "".
std::string refused(const zv::simfeed::Options& o) {
  if (o.legacy_pipe) return "--pipe legacy";
  if (o.proto != 4) return "--proto";
  if (o.toggle_online) return "--toggle-online";
  if (o.no_hello) return "--no-hello";
  if (o.wrong_first_frame) return "--wrong-first-frame";
  if (o.cut_hello) return "--cut-hello";
  if (o.cut_frame) return "--cut-frame";
  if (o.bad_length) return "--bad-length";
  if (!o.truncate.empty()) return "--truncate";
  if (!o.delay_ms.empty()) return "--delay";
  if (!o.wrong_reply.empty()) return "--wrong-reply";
  if (!o.error_reply.empty()) return "--error";
  if (o.silent) return "--silent";
  if (o.close_pending) return "--close-pending";
  if (o.more_always) return "--more-always";
  if (o.page_ticks) return "--page-ticks";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto opts = zv::simfeed::parse_options(args);
  if (!opts) {
    std::cerr << "[bridge-host] " << opts.msg() << std::endl;
    return 2;
  }
  if (opts->help) {
    std::cout << "Usage: bridge-host [switches]\n"
                 "Runs the terminal-side bridge in a fake terminal over the simulated feed's market.\n"
                 "It takes these switches of the simulated feed (see simfeed --help):\n"
                 "  --pipe-dir, --once, --retry-ms, --server, --offset, --company, --data-path,\n"
                 "  --install-path, --real, --offline, --seed, --clock, --status-ms, --live-ms\n";
    return 0;
  }
  if (const auto no = refused(*opts); !no.empty()) {
    std::cerr << "[bridge-host] The bridge has no switch " << no << "; it belongs to the simulated feed." << std::endl;
    return 2;
  }
  if (!opts->pipe_dir.empty()) ::setenv("ZENTAVIRA_PIPE_DIR", opts->pipe_dir.c_str(), 1);
  mql::host::Terminal t;
  t.data_path = opts->data_path;
  t.install_path = opts->install_path;
  t.company = opts->company;
  t.server = opts->server;
  t.gmt_offset = opts->gmt_offset;
  t.online = opts->online;
  t.demo = opts->demo;
  t.seed = opts->seed;
  t.clock = opts->clock;
  t.stop_when_pipe_ends = opts->once;
  mql::host::open_terminal(t);
  InpLiveMs = opts->live_ms;
  InpStatusMs = opts->status_ms;
  InpRetryMs = opts->retry_ms;
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, stop);
  std::signal(SIGINT, stop);
  OnStart();
  return 0;
}
