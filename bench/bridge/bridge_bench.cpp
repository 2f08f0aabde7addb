// Bridge throughput: 50,000-bar replies, a live tick stream and 1,000
// requests in flight on one connection, each through the whole bridge (pipe
// server, read loop, reply slots or subscription sink) and, in the same run,
// the same bytes over a bare Unix socket pair with the same terminal on the
// other end, the two rigs held to the same cores (see Placement). The summary
// at the end prints bridge against raw.
//
// A second part runs whole terminal programs on the other end of the bridge:
// the terminal-side bridge's MQL5 source built as C++ in its fake terminal
// (bridge-host) beside the simulated feed, both computing the same synthetic
// market, answering 50,000-bar requests, a busy day of ticks (several
// 200,000-tick pages) and a live subscription's tick stream. Its summary
// prints the bridge program against the feed.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "bridge/bridge.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kBars = 50'000;
constexpr std::uint32_t kTicks = 200'000;
constexpr int kInFlight = 1'000;

bool read_exact(int fd, void* p, std::size_t n) {
  auto* b = static_cast<std::uint8_t*>(p);
  while (n > 0) {
    auto got = ::read(fd, b, n);
    if (got <= 0) return false;
    b += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}
bool write_all(int fd, const void* p, std::size_t n) {
  auto* b = static_cast<const std::uint8_t*>(p);
  while (n > 0) {
    auto put = ::send(fd, b, n, MSG_NOSIGNAL);
    if (put <= 0) return false;
    b += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// Both rigs use the 1 MiB pipe buffers the bridge asks for.
void big_buffers(int fd) {
  int size = 1 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// Where the bench's threads run. Bytes through a socket move at a speed that
// depends on which two cores its two ends get: on a virtual machine, between
// most pairs at 5-7 GB/s and between some at over 10, and a pair fast in one
// minute may not be in the next. Left to the scheduler, the bridge and the
// bare socket each land on a pair of their own, and one row may meet a fast
// pair while the other meets a slow one. With four cores or more to use,
// both rigs' terminals therefore run on the first, both readers (the
// bridge's connection thread; the thread reading the bare socket, for the
// length of its row or turn) on the second, and every other thread on the
// rest: both move their bytes between the same two cores. With fewer, the
// scheduler places every thread.
class Placement {
 public:
  Placement() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 4) return;
    CPU_ZERO(&terminal_);
    CPU_ZERO(&reader_);
    rest_ = allowed;
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < 2; ++c) {
      if (!CPU_ISSET(c, &allowed)) continue;
      CPU_SET(c, taken++ == 0 ? &terminal_ : &reader_);
      CPU_CLR(c, &rest_);
    }
    on_ = true;
  }
  void terminal() const { pin(terminal_); }
  void reader() const { pin(reader_); }
  void rest() const { pin(rest_); }
  bool on() const { return on_; }
  std::string describe() const {
    if (!on_) return "threads placed by the scheduler (fewer than four cores)";
    auto first = [](const cpu_set_t& s) {
      for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &s)) return c;
      }
      return -1;
    };
    return "terminals on core " + std::to_string(first(terminal_)) + ", readers on core " +
           std::to_string(first(reader_)) + ", the rest elsewhere";
  }

 private:
  void pin(const cpu_set_t& cores) const {
    if (on_) ::pthread_setaffinity_np(::pthread_self(), sizeof cores, &cores);
  }
  bool on_ = false;
  cpu_set_t terminal_{}, reader_{}, rest_{};
};

const Placement& placement() {
  static const Placement p;
  return p;
}

// The calling thread reads on the readers' core while this lives.
struct OnReaderCore {
  OnReaderCore() { placement().reader(); }
  ~OnReaderCore() { placement().rest(); }
  OnReaderCore(const OnReaderCore&) = delete;
  OnReaderCore& operator=(const OnReaderCore&) = delete;
};

// Precomputed answers, so the terminal side costs the same in both runs.
const zv::FrameBytes& big_bars() {
  static const auto f = [] {
    std::vector<zv::MqlRates> bars(kBars);
    for (std::uint32_t i = 0; i < kBars; ++i) bars[i] = {1'600'000'000 + 60 * i, 1.1, 1.2, 1.0, 1.15, 100 + i, 2, 0};
    return zv::encode_bars_reply(0, bars);
  }();
  return f;
}
const zv::FrameBytes& small_bars() {
  static const auto f = zv::encode_bars_reply(0, std::vector<zv::MqlRates>(1));
  return f;
}
std::size_t tick_frame_size() { return zv::encode_tick_push(0, 0, 0, 0).size(); }

// The terminal: answers bars requests (50,000 bars when asked for that many,
// else one) and answers a subscription with `timeframe` tick pushes.
//
// A request not there yet is waited for as the simulated feed (and any
// terminal driven by a poller) waits: for the socket to be readable. A thread
// asleep in a read of a Unix socket is woken each time its peer drains a piece
// of what it sent, to find nothing and sleep again: with its reply still being
// read, that was a wake-up of the terminal's core for every read of the reply,
// paid by the reader, and more of them for a reader that reads in smaller
// pieces.
void serve_terminal(int fd) {
  placement().terminal();
  for (;;) {
    std::uint32_t len;
    auto got = ::recv(fd, &len, sizeof len, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd readable{fd, POLLIN, 0};
      if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return;
      got = 0;
    } else if (got <= 0) {
      return;
    }
    if (!read_exact(fd, reinterpret_cast<std::uint8_t*>(&len) + got, sizeof len - static_cast<std::size_t>(got))) return;
    std::vector<std::uint8_t> body(len);
    if (!read_exact(fd, body.data(), len)) return;
    std::uint16_t kind;
    std::memcpy(&kind, body.data(), 2);
    auto req = zv::decode_request(kind, std::span<const std::uint8_t>(body).subspan(2));
    if (!req) continue;
    if (req->kind == zv::FrameKind::Bars) {
      auto reply = req->count == kBars ? big_bars() : small_bars();
      std::memcpy(reply.data() + 6, &req->id, 4);
      if (!write_all(fd, reply.data(), reply.size())) return;
    } else if (req->kind == zv::FrameKind::Subscribe) {
      std::vector<std::uint8_t> batch;
      for (std::uint32_t i = 0; i < req->timeframe; ++i) {
        auto f = zv::encode_tick_push(req->id, 1'700'000'000'000 + i, 1.1, 1.2);
        batch.insert(batch.end(), f.begin(), f.end());
        if (batch.size() >= 64 * 1024 || i + 1 == req->timeframe) {
          if (!write_all(fd, batch.data(), batch.size())) return;
          batch.clear();
        }
      }
    }
  }
}

std::map<std::string, double> g_mbps;  // name -> MB/s

// Minor page faults of the whole process so far (both ends of the pipe).
double minor_faults() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_minflt);
}

// Times any thread of the process gave up its core to wait (both ends of the
// pipe): how many hand-overs between threads a row costs, which a loaded
// machine changes far less than it changes the row's time.
double waits() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_nvcsw);
}

// Processor time of every thread of the process so far, in microseconds:
// both ends of the pipe. Beside a row's time it says how much work the row
// costs and how much of it ran side by side: on a busy machine both ends
// often share one core, and the time then comes close to this sum.
double cpu_us() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
  return us(u.ru_utime) + us(u.ru_stime);
}

// Counts the waits and the processor time from its making to the row's end,
// per iteration.
struct WaitCount {
  double at = waits();
  double cpu_at = cpu_us();
  void report(benchmark::State& state) const {
    const auto n = static_cast<double>(state.iterations());
    state.counters["waits/iter"] = benchmark::Counter((waits() - at) / n);
    state.counters["cpu us/iter"] = benchmark::Counter((cpu_us() - cpu_at) / n);
  }
};

void record(benchmark::State& state, const std::string& name, double frames, double bytes, Clock::duration took) {
  double secs = std::chrono::duration<double>(took).count();
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["frames/s"] = benchmark::Counter(frames / secs);
  state.counters["MB/s"] = benchmark::Counter(bytes / secs / 1e6);
  g_mbps[name] = bytes / secs / 1e6;
}

// --- the whole bridge ----------------------------------------------------------

// The core's side of the bridge, as the core runs it: requests are asked from
// the shared runtime, and the pipe server and its connections run on a
// context of their own with one thread. Its pipes live in a fresh folder.
struct BridgeServer {
  std::string root;
  std::shared_ptr<zv::BridgeHub> hub = zv::new_bridge_hub();
  std::unique_ptr<zv::Runtime> rt = std::make_unique<zv::Runtime>();
  std::unique_ptr<zv::Runtime> bridge_rt = std::make_unique<zv::Runtime>(1, 1);

  explicit BridgeServer(std::string tmpl) {
    root = ::mkdtemp(tmpl.data());
    ::setenv("ZENTAVIRA_PIPE_DIR", pipes().c_str(), 1);
    zv::start_bridge_servers(bridge_rt->executor(), hub, {}, [](std::string_view) {});
    std::promise<void> placed;
    asio::post(bridge_rt->executor(), [&] {
      placement().reader();
      placed.set_value();
    });
    placed.get_future().wait();
    while (!std::filesystem::exists(zv::pipe_path(zv::kBridgePipes[0].name))) std::this_thread::sleep_for(1ms);
  }
  std::string pipes() const { return root + "/pipes"; }

  // Once the terminal has gone: the runtimes go only after the connection's
  // task has let go of everything (a waiter still parked on the connection's
  // queues would otherwise be freed with the hub, after the runtime it
  // belongs to is gone).
  ~BridgeServer() {
    for (int i = 0; i < 5000 && !hub->connected_terminals().empty(); ++i) std::this_thread::sleep_for(1ms);
    // One more turn of the bridge's thread: the connection task finishes the
    // step after it unregistered before the runtimes stop.
    std::promise<void> drained;
    asio::post(bridge_rt->executor(), [&] { drained.set_value(); });
    drained.get_future().wait();
    rt->stop();
    bridge_rt->stop();
    rt.reset();
    bridge_rt.reset();
    hub.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // Runs a task on the shared runtime and waits for it.
  template <class F>
  void run(F f) {
    std::promise<void> done;
    asio::co_spawn(rt->executor(), [&]() -> asio::awaitable<void> {
      co_await f();
      done.set_value();
    }, asio::detached);
    done.get_future().wait();
  }
};

// The bench's own terminal (serve_terminal) on the other end of the bridge.
struct BridgeRig {
  BridgeServer server{"/tmp/zv-bench-XXXXXX"};
  int fd = -1;
  std::thread terminal;
  std::shared_ptr<zv::BridgeConn> conn;

  BridgeRig() {
    auto path = zv::pipe_path(zv::kBridgePipes[0].name);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // The file appears when the server binds, a moment before it listens:
    // a connect in between is refused, so it is tried again until a deadline.
    const auto until = Clock::now() + 30s;
    for (;;) {
      fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      big_buffers(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
      ::close(fd);
      if (Clock::now() > until) std::abort();
      std::this_thread::sleep_for(1ms);
    }
    zv::Hello h;
    h.proto = 4;
    h.data_path = "DEVFEED";
    h.company = "Bench";
    auto hello = zv::encode_hello(h);
    write_all(fd, hello.data(), hello.size());
    terminal = std::thread(serve_terminal, fd);
    while (!(conn = server.hub->find_connection(zv::terminal_id("DEVFEED")))) std::this_thread::sleep_for(1ms);
  }
  // The connection ends first, as a terminal leaving would end it; the
  // server then goes.
  ~BridgeRig() {
    conn.reset();
    ::shutdown(fd, SHUT_RDWR);
    terminal.join();
    ::close(fd);
  }

  template <class F>
  void run(F f) {
    server.run(std::move(f));
  }
};

BridgeRig& rig() {
  static BridgeRig r;
  return r;
}

// One 50,000-bar reply through the bridge, checked whole.
asio::awaitable<void> ask_big_bars(BridgeRig& r) {
  auto bars = co_await zv::request_bars(r.conn, "EURUSD", 1, 0, kBars);
  if (!bars || bars->size() != kBars * 6) std::abort();
  benchmark::DoNotOptimize(bars->data());
}

// One live subscription's kTicks ticks through the bridge, taken in bursts.
asio::awaitable<void> stream_ticks(BridgeRig& r) {
  auto [sink, stream] = zv::make_queue<zv::FeedEvent>();
  auto sub = zv::open_feed(r.conn, "EURUSD", kTicks, std::move(sink));
  std::uint32_t got = 0;
  std::vector<zv::FeedEvent> burst;
  while (got < kTicks) {
    got += static_cast<std::uint32_t>(stream.try_receive_all(burst));
    burst.clear();
    if (got < kTicks && co_await stream.async_receive()) ++got;
  }
  zv::close_feed(sub);
}

// The server asks for bars from a task on the runtime, where the reply's
// read loop hands the answer straight over; so does this loop. Each request
// asked from the benchmark's own thread instead (the second row) adds two
// hand-overs between threads that no client's request makes.
void BM_BarsReply_Bridge(benchmark::State& state) {
  auto& r = rig();
  double frames = 0, bytes = 0;
  double faults = minor_faults();
  WaitCount counted;
  auto start = Clock::now();
  r.run([&]() -> asio::awaitable<void> {
    for (auto _ : state) {
      co_await ask_big_bars(r);
      frames += 1;
      bytes += static_cast<double>(big_bars().size());
    }
  });
  record(state, "bars 50,000: bridge", frames, bytes, Clock::now() - start);
  counted.report(state);
  state.counters["faults/reply"] = benchmark::Counter((minor_faults() - faults) / frames);
}

void BM_BarsReplyFromOutside_Bridge(benchmark::State& state) {
  auto& r = rig();
  double frames = 0, bytes = 0;
  WaitCount counted;
  auto start = Clock::now();
  for (auto _ : state) {
    r.run([&]() { return ask_big_bars(r); });
    frames += 1;
    bytes += static_cast<double>(big_bars().size());
  }
  record(state, "bars 50,000 from another thread: bridge", frames, bytes, Clock::now() - start);
  counted.report(state);
}

void BM_TickStream_Bridge(benchmark::State& state) {
  auto& r = rig();
  double frames = 0, bytes = 0;
  WaitCount counted;
  auto start = Clock::now();
  for (auto _ : state) {
    r.run([&]() { return stream_ticks(r); });
    frames += kTicks;
    bytes += static_cast<double>(kTicks * tick_frame_size());
  }
  record(state, "tick stream: bridge", frames, bytes, Clock::now() - start);
  counted.report(state);
}

void BM_InFlight_Bridge(benchmark::State& state) {
  auto& r = rig();
  double frames = 0, bytes = 0;
  WaitCount counted;
  auto start = Clock::now();
  for (auto _ : state) {
    std::atomic<int> left{kInFlight};
    std::promise<void> done;
    for (int i = 0; i < kInFlight; ++i) {
      asio::co_spawn(r.server.rt->executor(), [&]() -> asio::awaitable<void> {
        auto bars = co_await zv::request_bars(r.conn, "EURUSD", 1, 0, 1);
        if (!bars) std::abort();
        if (--left == 0) done.set_value();
      }, asio::detached);
    }
    done.get_future().wait();
    frames += 2 * kInFlight;
    bytes += static_cast<double>(kInFlight) * (zv::build_bars_request(1, "EURUSD", 1, 0, 1).size() + small_bars().size());
  }
  record(state, "1,000 in flight: bridge", frames, bytes, Clock::now() - start);
  counted.report(state);
}

// --- the same bytes over a bare socket pair -------------------------------------

struct RawRig {
  int core = -1, term = -1;
  std::thread terminal;
  RawRig() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    core = sv[0];
    term = sv[1];
    big_buffers(core);
    big_buffers(term);
    terminal = std::thread(serve_terminal, term);
  }
  ~RawRig() {
    ::shutdown(core, SHUT_RDWR);
    terminal.join();
    ::close(core);
    ::close(term);
  }
};

RawRig& raw() {
  static RawRig r;
  return r;
}

void BM_BarsReply_Raw(benchmark::State& state) {
  OnReaderCore reading;
  auto& r = raw();
  std::vector<std::uint8_t> buf(big_bars().size());
  auto req = zv::build_bars_request(1, "EURUSD", 1, 0, kBars);
  double frames = 0, bytes = 0;
  double faults = minor_faults();
  WaitCount counted;
  auto start = Clock::now();
  for (auto _ : state) {
    write_all(r.core, req.data(), req.size());
    if (!read_exact(r.core, buf.data(), buf.size())) std::abort();
    benchmark::DoNotOptimize(buf.data());
    frames += 1;
    bytes += static_cast<double>(buf.size());
  }
  record(state, "bars 50,000: raw", frames, bytes, Clock::now() - start);
  counted.report(state);
  state.counters["faults/reply"] = benchmark::Counter((minor_faults() - faults) / frames);
}

void BM_TickStream_Raw(benchmark::State& state) {
  OnReaderCore reading;
  auto& r = raw();
  std::vector<std::uint8_t> buf(kTicks * tick_frame_size());
  auto req = zv::build_subscribe_request(1, "EURUSD", kTicks);
  double frames = 0, bytes = 0;
  WaitCount counted;
  auto start = Clock::now();
  for (auto _ : state) {
    write_all(r.core, req.data(), req.size());
    if (!read_exact(r.core, buf.data(), buf.size())) std::abort();
    frames += kTicks;
    bytes += static_cast<double>(buf.size());
  }
  record(state, "tick stream: raw", frames, bytes, Clock::now() - start);
  counted.report(state);
}

void BM_InFlight_Raw(benchmark::State& state) {
  OnReaderCore reading;
  auto& r = raw();
  std::vector<std::uint8_t> reqs;
  for (int i = 0; i < kInFlight; ++i) {
    auto f = zv::build_bars_request(static_cast<std::uint32_t>(i + 1), "EURUSD", 1, 0, 1);
    reqs.insert(reqs.end(), f.begin(), f.end());
  }
  std::vector<std::uint8_t> replies(kInFlight * small_bars().size());
  double frames = 0, bytes = 0;
  WaitCount counted;
  auto start = Clock::now();
  for (auto _ : state) {
    std::thread writer([&] {
      placement().rest();
      write_all(r.core, reqs.data(), reqs.size());
    });
    if (!read_exact(r.core, replies.data(), replies.size())) std::abort();
    writer.join();
    frames += 2 * kInFlight;
    bytes += static_cast<double>(reqs.size() + replies.size());
  }
  record(state, "1,000 in flight: raw", frames, bytes, Clock::now() - start);
  counted.report(state);
}

// The two 50,000-bar rows above run a second apart, and on a shared machine
// the raw row alone swings by a half between runs. Here the same replies take
// turns, one through the bridge and one over the bare socket, each timed on
// its own and the order changed every turn, so both meet the same machine.
// The tick stream rows swing the same way (the raw one between some 480 and
// 810 MB/s from run to run, and the bridge's with it, not always together), so
// their streams take turns too.
struct Turns {
  Clock::duration bridge{}, raw{};
  double count = 0;
};

// Each iteration one bridge leg (an awaitable on the bridge's runtime) and
// one raw leg (the request written and its whole answer read back from the
// bare socket), the first of the two changed every turn.
template <class BridgeLeg>
Turns take_turns(benchmark::State& state, BridgeLeg bridge_leg, const std::vector<std::uint8_t>& req,
                 std::vector<std::uint8_t>& buf) {
  auto& r = rig();
  auto& w = raw();
  Turns t;
  bool bridge_first = true;
  r.run([&]() -> asio::awaitable<void> {
    for (auto _ : state) {
      for (int leg = 0; leg < 2; ++leg) {
        if ((leg == 0) == bridge_first) {
          const auto at = Clock::now();
          co_await bridge_leg(r);
          t.bridge += Clock::now() - at;
        } else {
          // Moved before the clock starts, and back after it stops.
          OnReaderCore reading;
          const auto at = Clock::now();
          write_all(w.core, req.data(), req.size());
          if (!read_exact(w.core, buf.data(), buf.size())) std::abort();
          benchmark::DoNotOptimize(buf.data());
          t.raw += Clock::now() - at;
        }
      }
      bridge_first = !bridge_first;
      t.count += 1;
    }
  });
  return t;
}

// Both legs' rates go to the summary under `row`; the counters here give each
// leg's time per turn (`per`: "reply", "stream").
void report_turns(benchmark::State& state, const std::string& row, const Turns& t, double frames_a_turn,
                  std::size_t bytes_a_turn, const char* per) {
  const double frames = t.count * frames_a_turn;
  const double bytes = t.count * static_cast<double>(bytes_a_turn);
  record(state, row + ": bridge", frames, bytes, t.bridge);
  record(state, row + ": raw", frames, bytes, t.raw);
  state.counters.erase("MB/s");
  state.counters.erase("frames/s");
  state.SetBytesProcessed(static_cast<std::int64_t>(2 * bytes));
  const auto us = [&](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / t.count; };
  state.counters[std::string("bridge us/") + per] = benchmark::Counter(us(t.bridge));
  state.counters[std::string("raw us/") + per] = benchmark::Counter(us(t.raw));
}

void BM_BarsReplyTurns(benchmark::State& state) {
  std::vector<std::uint8_t> buf(big_bars().size());
  const auto turns = take_turns(state, ask_big_bars, zv::build_bars_request(1, "EURUSD", 1, 0, kBars), buf);
  report_turns(state, "bars 50,000 taking turns", turns, 1, buf.size(), "reply");
}

void BM_TickStreamTurns(benchmark::State& state) {
  std::vector<std::uint8_t> buf(kTicks * tick_frame_size());
  const auto turns = take_turns(state, stream_ticks, zv::build_subscribe_request(1, "EURUSD", kTicks), buf);
  report_turns(state, "tick stream taking turns", turns, kTicks, buf.size(), "stream");
}

// A low-priority program busy on every core the bench may use (a build, a
// backup, a backtest left running at low priority): the bridge should lose no
// more to it than the bare socket does. Its threads are the lowest-priority
// ones on their cores, so whatever waits for a core gets one at once, unless
// it gives its core away.
class BackgroundWork {
 public:
  BackgroundWork() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0) std::abort();
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (!CPU_ISSET(c, &cores)) continue;
      threads_.emplace_back([this, c] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(c, &one);
        ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
        ++started_;
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
    while (started_.load() < threads_.size()) std::this_thread::yield();
  }
  ~BackgroundWork() {
    stop_.store(true);
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> started_{0};
  std::vector<std::thread> threads_;
};

void BM_BarsReplyBesideWork(benchmark::State& state) {
  std::vector<std::uint8_t> buf(big_bars().size());
  BackgroundWork work;
  const auto turns = take_turns(state, ask_big_bars, zv::build_bars_request(1, "EURUSD", 1, 0, kBars), buf);
  report_turns(state, "bars 50,000 beside background work", turns, 1, buf.size(), "reply");
}

// --- whole terminal programs on the other end -------------------------------------

constexpr std::int64_t kProgramClock = 1700049600;  // a Wednesday noon on the server clock
constexpr int kLiveMs = 50;                          // the programs' live push interval

// A bridge server of its own, with one terminal program connected to it.
struct ProgramRig {
  BridgeServer server{"/tmp/zv-bench-term-XXXXXX"};
  pid_t pid = -1;
  Clock::time_point started;  // the program's server clock reads kProgramClock here (to a few ms)
  std::shared_ptr<zv::BridgeConn> conn;

  explicit ProgramRig(const std::string& program) {
    // The programs sit at the top of the build folder, one above bench/.
    const auto bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / program;
    std::vector<std::string> args = {bin.string(), "--pipe-dir", server.pipes(), "--clock", std::to_string(kProgramClock),
                                     "--status-ms", "1000", "--live-ms", std::to_string(kLiveMs), "--retry-ms", "50"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    started = Clock::now();
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::abort();
    const auto until = Clock::now() + 30s;
    while (!(conn = server.hub->find_connection(zv::terminal_id("DEVFEED")))) {
      if (Clock::now() > until) std::abort();
      std::this_thread::sleep_for(1ms);
    }
  }
  ~ProgramRig() {
    conn.reset();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

  template <class F>
  void run(F f) {
    server.run(std::move(f));
  }
};

// One program at a time: both say hello as the same terminal.
std::map<std::string, std::unique_ptr<ProgramRig>> g_programs;
ProgramRig& program_rig(const std::string& program) {
  auto& r = g_programs[program];
  if (!r) {
    g_programs.clear();
    g_programs[program] = std::make_unique<ProgramRig>(program);
    return *g_programs[program];
  }
  return *r;
}

// A terminal program's request failed: says why, then stops the bench.
[[noreturn]] void give_up(const char* what, const std::string& why) {
  std::fprintf(stderr, "%s request failed: %s\n", what, why.c_str());
  std::abort();
}

void BM_ProgramBars(benchmark::State& state, const char* program) {
  auto& r = program_rig(program);
  double frames = 0, bytes = 0;
  auto start = Clock::now();
  r.run([&]() -> asio::awaitable<void> {
    for (auto _ : state) {
      auto bars = co_await zv::request_bars(r.conn, "EURUSD", 1, 0, kBars);
      if (!bars) give_up("bars", bars.error().msg);
      if (bars->size() != kBars * 6) give_up("bars", std::to_string(bars->size() / 6) + " bars");
      frames += 1;
      bytes += 14.0 + 60.0 * kBars;
    }
  });
  record(state, std::string("bars 50,000: ") + program, frames, bytes, Clock::now() - start);
}

// A whole Tuesday of EURUSD, as the tick cache fetches a missing day.
void BM_ProgramTicks(benchmark::State& state, const char* program) {
  auto& r = program_rig(program);
  const std::int64_t tue = (1700049600 / 86400 - 1) * 86400 * 1000LL;
  double frames = 0, bytes = 0;
  auto start = Clock::now();
  r.run([&]() -> asio::awaitable<void> {
    for (auto _ : state) {
      auto ticks = co_await zv::request_ticks(r.conn, "EURUSD", tue, tue + 86'400'000, zv::BridgeTimeouts{});
      if (!ticks) give_up("ticks", ticks.error().msg);
      if (ticks->size() < 3 * 400'000) give_up("ticks", std::to_string(ticks->size() / 3) + " ticks");
      frames += static_cast<double>(ticks->size() / 3);
      bytes += 60.0 * static_cast<double>(ticks->size() / 3);
    }
  });
  record(state, std::string("tick day: ") + program, frames, bytes, Clock::now() - start);
  state.counters["ticks/s"] = state.counters["frames/s"];
}

// A live subscription to the busiest symbol for a few seconds: the market
// sets the pace, so the figures are how many of its ticks arrive each second
// and how long after its time each arrives (kLiveMs being the push interval).
std::map<std::string, std::pair<double, double>> g_live;  // program -> ticks/s, mean delay ms

void BM_ProgramLive(benchmark::State& state, const char* program) {
  auto& r = program_rig(program);
  double frames = 0, delay_ms = 0;
  auto start = Clock::now();
  r.run([&]() -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (auto _ : state) {
      auto [sink, stream] = zv::make_queue<zv::FeedEvent>();
      auto sub = zv::open_feed(r.conn, "BTCUSD", 1, std::move(sink));
      std::deque<zv::FeedEvent> burst;
      const auto until = Clock::now() + 3s;
      while (Clock::now() < until) {
        stream.try_receive_all(burst);
        const auto now = Clock::now();
        const double server_now =
            static_cast<double>(kProgramClock) * 1000 + std::chrono::duration<double, std::milli>(now - r.started).count();
        for (const auto& e : burst) {
          if (const auto* t = std::get_if<zv::FeedEvent::Tick>(&e.value)) {
            frames += 1;
            delay_ms += server_now - static_cast<double>(t->time);
          }
        }
        burst.clear();
        timer.expires_after(2ms);
        co_await timer.async_wait(asio::use_awaitable);
      }
      zv::close_feed(sub);
    }
  });
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  if (frames == 0) std::abort();
  record(state, std::string("live ticks: ") + program, frames, frames * static_cast<double>(tick_frame_size()),
         Clock::now() - start);
  state.counters["ticks/s"] = benchmark::Counter(frames / secs);
  state.counters["delay ms"] = benchmark::Counter(delay_ms / frames);
  g_live[program] = {frames / secs, delay_ms / frames};
}

BENCHMARK(BM_BarsReply_Bridge)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_BarsReply_Raw)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_BarsReplyFromOutside_Bridge)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_BarsReplyTurns)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BarsReplyBesideWork)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TickStream_Bridge)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_TickStream_Raw)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_TickStreamTurns)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_InFlight_Bridge)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_InFlight_Raw)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_ProgramBars, simfeed, "simfeed")->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ProgramTicks, simfeed, "simfeed")->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ProgramBars, bridge_host, "bridge-host")->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ProgramTicks, bridge_host, "bridge-host")->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ProgramLive, simfeed, "simfeed")->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_ProgramLive, bridge_host, "bridge-host")->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The runtimes' threads are made from this one and start where it is.
  placement().rest();
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%s\n%-34s %14s %14s %8s\n", placement().describe().c_str(), "", "bridge MB/s", "raw MB/s",
              "ratio");
  // Each row's bridge figure beside the raw figure it is compared with.
  const std::pair<const char*, const char*> rows[] = {
      {"bars 50,000", "bars 50,000"},
      {"tick stream", "tick stream"},
      {"1,000 in flight", "1,000 in flight"},
      {"bars 50,000 from another thread", "bars 50,000"},
      {"bars 50,000 taking turns", "bars 50,000 taking turns"},
      {"tick stream taking turns", "tick stream taking turns"},
      {"bars 50,000 beside background work", "bars 50,000 beside background work"},
  };
  for (const auto& [what, against] : rows) {
    auto b = g_mbps.find(std::string(what) + ": bridge");
    auto r = g_mbps.find(std::string(against) + ": raw");
    if (b == g_mbps.end() || r == g_mbps.end()) continue;
    std::printf("%-34s %14.1f %14.1f %7.2fx\n", what, b->second, r->second, b->second / r->second);
  }
  // The MQL5 bridge built as C++ beside the simulated feed, same market, same run.
  std::printf("\n%-34s %14s %14s %8s\n", "terminal program", "bridge MB/s", "simfeed MB/s", "ratio");
  for (const char* what : {"bars 50,000", "tick day"}) {
    auto b = g_mbps.find(std::string(what) + ": bridge-host");
    auto f = g_mbps.find(std::string(what) + ": simfeed");
    if (b == g_mbps.end() || f == g_mbps.end()) continue;
    std::printf("%-34s %14.1f %14.1f %7.2fx\n", what, b->second, f->second, b->second / f->second);
  }
  // Live ticks come at the market's pace: the count per second shows none is
  // lost or held back, the delay how soon each is handed on.
  auto lb = g_live.find("bridge-host");
  auto lf = g_live.find("simfeed");
  if (lb != g_live.end() && lf != g_live.end()) {
    std::printf("%-34s %14s %14s %8s\n", "", "bridge", "simfeed", "ratio");
    std::printf("%-34s %14.1f %14.1f %7.2fx\n", "live ticks: ticks/s", lb->second.first, lf->second.first,
                lb->second.first / lf->second.first);
    std::printf("%-34s %14.1f %14.1f %7.2fx\n", "live ticks: mean delay ms", lb->second.second,
                lf->second.second, lb->second.second / lf->second.second);
  }
  g_programs.clear();
  benchmark::Shutdown();
  return 0;
}
