// simfeed: the simulated feed. Connects to the core's bridge pipe as a
// terminal-side bridge would; see --help for its switches.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "feed.hpp"
#include "options.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto opts = zv::simfeed::parse_options(args);
  if (!opts) {
    std::cerr << "[simfeed] " << opts.msg() << std::endl;
    return 2;
  }
  if (opts->help) {
    std::cout << zv::simfeed::usage_text();
    return 0;
  }
  // The pipe layer finds its folder in the environment; the switch overrides it.
  if (!opts->pipe_dir.empty()) zv::platform::set_environment("ZENTAVIRA_PIPE_DIR", opts->pipe_dir);
  zv::platform::ignore_broken_pipe_signal();
  boost::asio::io_context io;
  boost::asio::signal_set stop(io, SIGINT, SIGTERM);
  stop.async_wait([&](const boost::system::error_code& ec, int) {
    if (!ec) io.stop();
  });
  return zv::simfeed::run_feed(io, *opts);
}
