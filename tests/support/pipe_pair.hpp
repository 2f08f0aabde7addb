// Two connected ends of the product's own pipe stream, for tests that read and
// write frames in one process: a Unix socket pair, or on Windows a named pipe
// served on a name of its own and connected to at once.
#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#ifndef _WIN32
#include <boost/asio/local/connect_pair.hpp>
#endif

#include "platform/pipe.hpp"
#include "platform/process.hpp"

namespace zv::testing {

// Connects `a` and `b` (both on `io`, which is not running). On Windows the
// context is run until both ends are connected, then made ready to run again.
inline void connect_pipe_pair(boost::asio::io_context& io, PipeStream& a, PipeStream& b) {
#ifdef _WIN32
  static std::atomic<int> counter{0};
  const std::string name =
      "zv-pair-" + std::to_string(platform::current_process_id()) + "-" + std::to_string(counter++);
  auto listener = PipeListener::open(io.get_executor(), name);
  if (!listener) throw std::runtime_error("could not serve a pipe pair: " + listener.msg());
  bool served = false, joined = false;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
    auto s = co_await (*listener)->accept();
    if (s) b = std::move(*s);
    served = true;
  }, boost::asio::detached);
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
    auto c = co_await connect_pipe(io.get_executor(), name);
    if (c) a = std::move(*c);
    joined = true;
  }, boost::asio::detached);
  while (!(served && joined) && io.run_one() > 0) {
  }
  io.restart();
  if (!a.is_open() || !b.is_open()) throw std::runtime_error("could not connect a pipe pair");
#else
  (void)io;
  boost::asio::local::connect_pair(a, b);
#endif
}

}  // namespace zv::testing
