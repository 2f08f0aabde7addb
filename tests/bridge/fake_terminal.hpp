// Test support: an isolated pipe folder, a log that tests can read, one
// io_context to run a test body on, and a fake terminal that speaks the
// bridge protocol over the real socket layer.
#pragma once

#include "bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "support/env.hpp"
#include "support/folders.hpp"

namespace zv::testing {

using namespace std::chrono_literals;
using asio::awaitable;
using asio::use_awaitable;

// A fresh pipe folder for one test, named by ZENTAVIRA_PIPE_DIR.
struct TempPipeDir {
  std::string path;
  TempPipeDir() {
    path = (make_fresh_folder("zv-pipes") / "pipes").string();
    set_env("ZENTAVIRA_PIPE_DIR", path);
  }
  ~TempPipeDir() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ec);
  }
};

// Collects the bridge's log lines.
struct LogLines {
  std::mutex mu;
  std::vector<std::string> lines;
  BridgeLog sink() {
    return [this](std::string_view l) {
      std::lock_guard lock(mu);
      lines.emplace_back(l);
    };
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mu);
    return lines;
  }
  bool has(std::string_view line) {
    std::lock_guard lock(mu);
    for (const auto& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
  bool has_prefix(std::string_view prefix) {
    std::lock_guard lock(mu);
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

// Sleeps on the current executor.
inline awaitable<void> pause(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::as_tuple(use_awaitable));
}

// Waits until cond() holds, polling; false after `limit`.
template <class F>
awaitable<bool> eventually(F cond, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) co_return false;
    co_await pause(1ms);
  }
  co_return true;
}

// Runs a test body on a one-thread context; everything it started is dropped
// when it returns.
// The context must outlive everything the body shares with the outside
// (a hub, connections): their waiters complete through it.
template <class F>
void run_test(asio::io_context& io, F body, std::chrono::seconds limit = 30s) {
  io.restart();
  bool done = false;
  asio::co_spawn(io, [&]() -> awaitable<void> {
    co_await body();
    done = true;
    io.stop();
  }, [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run_for(limit);
  EXPECT_TRUE(done) << "the test body did not finish in time";
}

// Short limits so that time-outs take milliseconds.
inline BridgeTimeouts fast_limits() {
  BridgeTimeouts t;
  t.hello = 200ms;
  t.silence = 2s;
  t.accept_retry = 1ms;
  t.symbols = t.bars = t.ticks_page = t.spec = t.calendar = t.indicator = 2s;
  return t;
}

inline Hello hello_for(std::string data_path, std::uint16_t proto = 4, std::string company = "Broker Ltd") {
  Hello h;
  h.proto = proto;
  h.data_path = std::move(data_path);
  h.install_path = "C:\\Program Files\\Broker MT5";
  h.company = std::move(company);
  h.server = "Broker-Demo";
  h.gmt_offset = 7200;
  h.online = true;
  return h;
}

inline const std::string kDataPath = "C:\\Users\\t\\AppData\\Roaming\\MetaQuotes\\Terminal\\0123456789ABCDEF0123456789ABCDEF";
inline const std::string kTermId = "0123456789ABCDEF0123456789ABCDEF";

// The terminal side of one pipe connection.
class FakeTerminal {
 public:
  explicit FakeTerminal(PipeStream p) : pipe_(std::move(p)), reader_(pipe_) {}

  static awaitable<std::unique_ptr<FakeTerminal>> connect(std::string_view pipe_name) {
    auto ex = co_await asio::this_coro::executor;
    auto s = co_await connect_pipe(ex, pipe_name);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.msg());
    if (!s) co_return nullptr;
    co_return std::make_unique<FakeTerminal>(std::move(*s));
  }

  awaitable<bool> send(FrameBytes f) {
    std::vector<FrameBytes> one;
    one.push_back(std::move(f));
    auto r = co_await write_frames(pipe_, one);
    co_return r.ok();
  }
  awaitable<bool> send_raw(std::vector<std::uint8_t> bytes) { co_return co_await send(std::move(bytes)); }

  // The next request frame the core sent, or its failure text.
  awaitable<Result<BridgeRequest>> next_request() {
    auto f = co_await reader_.read();
    if (!f) co_return f.error();
    co_return decode_request(f->kind, f->payload);
  }

  void close() {
    boost::system::error_code ec;
    pipe_.close(ec);
  }
  PipeStream& pipe() { return pipe_; }

 private:
  PipeStream pipe_;
  FrameReader reader_;
};

}  // namespace zv::testing
