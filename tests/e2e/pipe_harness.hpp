// Whole-pipe harness: the core's bridge servers and hub running in this process
// on a pipe folder of their own, and real simulated-feed processes connecting
// to them over the socket layer. Time limits are shrunk so faults show quickly.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "bridge/bridge.hpp"

extern char** environ;

namespace zv::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The simulated feed's id: "P" and the FNV-1a hash of "devfeed".
inline constexpr const char* kFeedId = "PC8A5A192975387C8";
inline constexpr const char* kFeedCompany = "Zentavira Simulated Markets";
// Wednesday 2023-11-15 12:00 on the trade-server clock: markets open, history behind.
inline constexpr std::int64_t kFeedClock = 1700049600;

class PipeHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zv-e2e-pipe-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv("ZENTAVIRA_PIPE_DIR", (dir_ / "pipes").c_str(), 1);
    // A feed that is stopped must drop its pipe at once: a leak check on its
    // way out takes long enough on a busy machine for the core to see a
    // silent bridge instead of the end of the pipe.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    const char* build = std::getenv("ZV_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "ZV_BUILD_DIR names the build folder";
    simfeed_ = fs::path(build) / program();
    ASSERT_TRUE(fs::exists(simfeed_)) << simfeed_;
    limits_.hello = 400ms;
    // Long enough for a busy machine to build a large reply; tests of the
    // silence limit itself shrink it.
    limits_.silence = 15s;
    limits_.accept_retry = 10ms;
    limits_.symbols = limits_.bars = limits_.ticks_page = limits_.spec = limits_.calendar = limits_.indicator = 20s;
    thread_ = std::thread([this] { io_.run(); });
  }

  // The terminal program the feeds run: the simulated feed, unless a test
  // suite plays the terminal with another.
  virtual std::string program() const { return "simfeed"; }

  void TearDown() override {
    while (!feeds_.empty()) stop_feed(feeds_.front());
    // Let the core see every feed go, and take the notice listener off the
    // hub, before the context goes: nothing may be left parked on it.
    eventually([&] { return hub_->connected_terminals().empty(); }, 3s);
    if (listening_) {
      // A stop that lands between two receives is lost, so ask again until the
      // listener has really ended: a receive still parked when the hub goes
      // would be completed on a context that no longer exists.
      for (int i = 0; i < 60; ++i) {
        asio::post(io_, [this] { stop_listening_.emit(asio::cancellation_type::terminal); });
        if (listening_->wait_for(50ms) == std::future_status::ready) break;
      }
    }
    work_.reset();
    io_.stop();
    if (thread_.joinable()) thread_.join();
    if (HasFailure()) {
      for (const auto& line : lines()) std::cerr << "  core: " << line << "\n";
      for (int i = 0; i < feed_count_; ++i) {
        std::ifstream f(dir_ / ("feed" + std::to_string(i) + ".log"));
        std::cerr << "  feed " << i << ":\n" << f.rdbuf() << "\n";
      }
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Starts both pipe servers with the current limits and counts change notices.
  void start_servers() {
    auto rx = std::make_shared<BroadcastReceiver<ChangeNotice>>(hub_->listen());
    listening_ = spawn(count_notices(rx, &notices_, stop_listening_.slot()));
    for (const auto& p : kBridgePipes) {
      asio::co_spawn(io_, bridge_accept_loop(p.name, hub_, p.legacy, limits_, [this](std::string_view l) { add_line(l); }),
                     asio::detached);
    }
    for (const auto& p : kBridgePipes) {
      const auto path = pipe_path(p.name);
      ASSERT_TRUE(eventually([&] { return fs::exists(path); })) << path;
    }
  }

  static asio::awaitable<int> count_notices(std::shared_ptr<BroadcastReceiver<ChangeNotice>> rx,
                                            std::atomic<int>* count, asio::cancellation_slot stop) {
    for (;;) {
      auto item = co_await rx->async_receive(asio::bind_cancellation_slot(stop, asio::use_awaitable));
      if (item.closed()) co_return 0;
      count->fetch_add(1);
    }
  }

  // Runs a simulated feed with the given switches (plus a fixed clock, fast
  // status pushes and, unless it should retry, --once); returns its process id.
  pid_t feed(std::vector<std::string> args, bool once = true) {
    std::vector<std::string> all = {simfeed_.string(), once ? "--once" : "--retry-ms=20", "--clock",
                                    std::to_string(kFeedClock), "--status-ms", "100", "--live-ms", "50"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const auto log = dir_ / ("feed" + std::to_string(feed_count_++) + ".log");
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0);
    feeds_.push_back(pid);
    return pid;
  }

  void stop_feed(pid_t pid) {
    if (std::find(feeds_.begin(), feeds_.end(), pid) == feeds_.end()) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    feeds_.erase(std::find(feeds_.begin(), feeds_.end(), pid));
  }

  // Waits for the feed to exit by itself; its exit status.
  int wait_feed(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    feeds_.erase(std::find(feeds_.begin(), feeds_.end(), pid));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  template <class F>
  static bool eventually(F pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return pred();
  }

  void add_line(std::string_view l) {
    std::lock_guard lock(mu_);
    lines_.emplace_back(l);
    cv_.notify_all();
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Waits until the exact line has been logged `times` times.
  bool wait_line(const std::string& line, int times = 1, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return std::count(lines_.begin(), lines_.end(), line) >= times; });
  }
  int count_line(const std::string& line) {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
  }

  std::shared_ptr<BridgeConn> wait_conn(const std::string& id = kFeedId) {
    std::shared_ptr<BridgeConn> c;
    eventually([&] { return (c = hub_->find_connection(id)) != nullptr; });
    return c;
  }

  // Starts a coroutine on the core's context; its result comes through the future.
  template <class T>
  std::future<T> spawn(asio::awaitable<T> a) {
    auto p = std::make_shared<std::promise<T>>();
    auto f = p->get_future();
    asio::co_spawn(io_, [a = std::move(a), p]() mutable -> asio::awaitable<void> {
      p->set_value(co_await std::move(a));
    }, asio::detached);
    return f;
  }
  template <class T>
  T run(asio::awaitable<T> a) {
    return spawn(std::move(a)).get();
  }

  // Sends one request of the kind (101, 102, 105 to 108) with ordinary
  // arguments; "ok" or the failure text.
  std::string outcome(const std::shared_ptr<BridgeConn>& c, int kind) {
    auto text = [](const auto& r) { return r ? std::string("ok") : r.msg(); };
    const std::int64_t ms = kFeedClock * 1000;
    switch (kind) {
      case 101: return text(run(request_symbols(c, limits_)));
      case 102: return text(run(request_bars(c, "EURUSD", 16385, 0, 10, limits_)));
      case 105: return text(run(request_ticks(c, "EURUSD", ms - 60'000, ms, limits_)));
      case 106: return text(run(request_spec(c, "XAUUSD", limits_)));
      case 107: return text(run(request_calendar(c, kFeedClock - 7 * 86400, kFeedClock, limits_)));
      case 108: return text(run(request_indicator(c, "US500", 15, "Simulated\\Momentum", 0, 10, limits_)));
      default: return "no such request kind";
    }
  }

  static std::string connected_line(const std::string& company = kFeedCompany, const std::string& id = kFeedId) {
    return "[bridge] " + company + " connected (" + id + ")";
  }
  static std::string disconnected_line(const std::string& company = kFeedCompany) {
    return "[bridge] " + company + " disconnected";
  }
  static std::string ended_line(const std::string& why) { return "[bridge] connection ended: " + why; }

  fs::path dir_;
  fs::path simfeed_;
  BridgeTimeouts limits_;
  std::shared_ptr<BridgeHub> hub_ = new_bridge_hub();
  std::atomic<int> notices_{0};
  asio::cancellation_signal stop_listening_;
  std::optional<std::future<int>> listening_;
  std::vector<pid_t> feeds_;
  int feed_count_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  // Last, so the context and the tasks on it go before what they use.
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread thread_;
};

}  // namespace zv::e2e
