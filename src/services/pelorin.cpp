// The local AI gateway program Pelorin: where it is installed, whether its
// gateway accepts a connection, and starting it when asked.
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <boost/json/value.hpp>

#include "platform/net.hpp"
#include "platform/process.hpp"
#include "protocol/json.hpp"
#include "services/child.hpp"
#include "services/services.hpp"
#include "services/text.hpp"

namespace zv::services {

namespace {

// Handed out by read_pelorin_addr without a check and parsed later by probe_gateway, so it must
// itself be an address parse_loopback accepts.
constexpr std::string_view kDefaultAddr = "127.0.0.1:3425";

// Room for either address family; `len` is the size of the one really stored, which the connect
// call needs, and `family` tells format_addr which type to read back.
struct SockAddr {
  sockaddr_storage ss{};
  socklen_t len = 0;
  int family = AF_INET;
};

// Writes `port` only on success. "65536" passes the length test but fails the range, and "80a"
// fails because parsing stops before the end; "0" is accepted.
bool parse_port(std::string_view s, std::uint16_t& port) {
  if (s.empty() || s.size() > 5) return false;
  unsigned v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v > 65535) return false;
  port = static_cast<std::uint16_t>(v);
  return true;
}

// A loopback socket address: dotted IPv4 "a.b.c.d:port" with a first number
// of 127, or "[::1]:port" with an optional "%scope" inside the brackets.
std::optional<SockAddr> parse_loopback(std::string_view s) {
  SockAddr a;
  if (!s.empty() && s.front() == '[') {
    // For "[::1]:3425" the bracket closes at 4, the colon must sit at 5 and the port starts at 6.
    // A bare "[::1]" is refused for want of a port.
    auto close = s.find(']');
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':')
      return std::nullopt;
    std::string host(s.substr(1, close - 1));
    std::uint32_t scope = 0;
    // Only a numeric scope passes: "::1%3" gives scope 3 and host "::1", while "%eth0" or a lone
    // "%" is refused. `sc` points into `host`, so the host is cut only after the number has been
    // read.
    if (auto pct = host.find('%'); pct != std::string::npos) {
      std::string_view sc = std::string_view(host).substr(pct + 1);
      auto [p, ec] = std::from_chars(sc.data(), sc.data() + sc.size(), scope);
      if (sc.empty() || ec != std::errc() || p != sc.data() + sc.size()) return std::nullopt;
      host.resize(pct);
    }
    std::uint16_t port;
    if (!parse_port(s.substr(close + 2), port)) return std::nullopt;
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    if (inet_pton(AF_INET6, host.c_str(), &in6.sin6_addr) != 1) return std::nullopt;
    if (!IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) return std::nullopt;
    in6.sin6_port = htons(port);
    in6.sin6_scope_id = scope;
    std::memcpy(&a.ss, &in6, sizeof in6);
    a.len = sizeof in6;
    a.family = AF_INET6;
    return a;
  }
  auto colon = s.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string host(s.substr(0, colon));
  // inet_pton takes only the plain dotted form: four decimal numbers.
  sockaddr_in in4{};
  in4.sin_family = AF_INET;
  if (inet_pton(AF_INET, host.c_str(), &in4.sin_addr) != 1) return std::nullopt;
  std::uint16_t port;
  if (!parse_port(s.substr(colon + 1), port)) return std::nullopt;
  if ((ntohl(in4.sin_addr.s_addr) >> 24) != 127) return std::nullopt;
  in4.sin_port = htons(port);
  std::memcpy(&a.ss, &in4, sizeof in4);
  a.len = sizeof in4;
  return a;
}

// Writes the form parse_loopback reads, in one normal spelling: "[0:0:0:0:0:0:0:1%0]:080" comes
// back as "[::1]:80", since a zero scope is left out.
std::string format_addr(const SockAddr& a) {
  char buf[INET6_ADDRSTRLEN];
  if (a.family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a.ss);
    inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
    std::string s = "[" + std::string(buf);
    if (in6->sin6_scope_id) s += "%" + std::to_string(in6->sin6_scope_id);
    return s + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  const auto* in4 = reinterpret_cast<const sockaddr_in*>(&a.ss);
  inet_ntop(AF_INET, &in4->sin_addr, buf, sizeof buf);
  return std::string(buf) + ":" + std::to_string(ntohs(in4->sin_port));
}

// Uses the error_code form so that a missing or unreadable path gives false instead of an
// exception. Links are followed, and execute permission is not looked at.
bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  const auto st = std::filesystem::status(p, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

// Held by ensure_pelorin from first probe to answer, so two requests cannot both launch the
// program; the second one probes after the first has finished.
std::mutex& pelorin_lock() {
  static std::mutex mu;
  return mu;
}

struct Started {
  ChildId pid = -1;
  std::string error;
};

Started start_pelorin(const std::filesystem::path& exe, const std::vector<std::string>& args,
                      const std::optional<std::filesystem::path>& log) {
  SpawnOptions o;
  // Nothing here reads the child's output or writes to its input, so no pipes are made.
  o.pipe_in = o.pipe_out = o.pipe_err = false;
  o.new_session = true;
  // Made fresh and private: a planted file or link at this name is never
  // written through.
  o.err_file = log;
  auto sp = spawn_child(exe.string(), args, o);
  if (!sp) return {-1, sp.msg()};
  return {sp->pid, {}};
}

// `pid` becomes -1 once the child has been reaped here.
bool wait_gateway(ChildId& pid, const PelorinOptions& opts) {
  // The limit is tested only between rounds, so a wait can overrun by one probe and one sleep:
  // with the defaults 25000 + 350 + 200 ms. Two such waits and the first probe make up the 51 s or
  // so of ensure_pelorin.
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < opts.wait_limit) {
    // The address is read anew each round, so one that the program writes to its settings while
    // starting is picked up.
    if (probe_gateway(read_pelorin_addr(), opts.probe_timeout)) return true;
    if (pid > 0) {
      if (auto code = try_reap(pid)) {
        // Tells the caller, through the reference, that this id is used up; the system may give it
        // to another process, so it must not be reaped or ended again.
        pid = -1;
        // A failed exit ends the wait early, after one last probe in case a gateway came up since
        // the one above.
        if (*code != 0) return probe_gateway(read_pelorin_addr(), opts.probe_timeout);
        // Exited cleanly: it may have handed over to a running copy; keep waiting.
      }
    }
    std::this_thread::sleep_for(opts.poll_every);
  }
  return false;
}

}  // namespace

// Does not fail: a missing profile or file, bad JSON, or an "addr" that is absent, not a string or
// not loopback all give the default. A configured address outside this PC is therefore never
// probed.
std::string read_pelorin_addr() {
  const auto profile = platform::user_profile_dir();
  if (!profile) return std::string(kDefaultAddr);
  std::ifstream in(*profile / ".config" / "pelorin" / "gateway.json", std::ios::binary);
  if (!in) return std::string(kDefaultAddr);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto v = json::parse_as<boost::json::value>(text);
  if (!v || !v->is_object()) return std::string(kDefaultAddr);
  auto* addr = v->get_object().if_contains("addr");
  if (!addr || !addr->is_string()) return std::string(kDefaultAddr);
  auto a = parse_loopback(std::string_view(addr->get_string()));
  if (!a) return std::string(kDefaultAddr);
  return format_addr(*a);
}

std::optional<std::filesystem::path> find_pelorin() {
  // Its own installation places (per user, then for everyone), then PATH.
  auto dirs = platform::program_install_dirs("Pelorin");
  for (auto& d : platform::search_path_dirs()) dirs.push_back(std::move(d));
  // The folder order outranks the name order: "pelorin" in an earlier folder is taken before
  // "pelorin-cli" in a later one.
  const std::string names[] = {platform::executable_name("pelorin-cli"), platform::executable_name("pelorin")};
  for (const auto& d : dirs)
    for (const auto& name : names)
      if (is_file(d / name)) return d / name;
  return std::nullopt;
}

// True means only that something accepted a TCP connection there; no data is exchanged to learn
// which program it is. An address that is not loopback gives false without a connection attempt.
bool probe_gateway(std::string_view addr, std::chrono::milliseconds timeout) {
  auto a = parse_loopback(addr);
  if (!a) return false;
  return platform::tcp_connects(reinterpret_cast<const sockaddr*>(&a->ss), a->len, timeout);
}

PelorinStatus pelorin_status(const PelorinOptions& opts) {
  PelorinStatus s;
  s.running = probe_gateway(read_pelorin_addr(), opts.probe_timeout);
  // A gateway that answers counts as installed even if its program is in none of the searched
  // folders, and the search is then skipped.
  s.installed = s.running || find_pelorin().has_value();
  s.addr = read_pelorin_addr();
  return s;
}

PelorinStatus ensure_pelorin(const PelorinOptions& opts) {
  std::lock_guard lock(pelorin_lock());
  // Reads the address when the answer is built, so it reflects settings changed during the start.
  auto result = [](bool installed, bool running, bool started, std::string note) {
    return PelorinStatus{installed, running, started, read_pelorin_addr(), std::move(note)};
  };
  if (probe_gateway(read_pelorin_addr(), opts.probe_timeout)) return result(true, true, false, "");
  auto exe = find_pelorin();
  if (!exe) return result(false, false, false, "Pelorin is not installed on this PC.");

  // First of two attempts. If its gateway does not answer in time the process is left running, and
  // the "web" start below is tried as well.
  Started first = start_pelorin(*exe, {"tray"}, std::nullopt);
  if (first.pid > 0) {
    bool up = wait_gateway(first.pid, opts);
    // Started programs run on by themselves; only their exit status is collected.
    if (first.pid > 0) reap_later(first.pid);
    if (up) return result(true, true, true, "");
  }
  std::optional<std::filesystem::path> log;
  // Without a private temp folder the second attempt goes ahead with no log file.
  if (auto dir = private_temp_dir()) log = *dir / "zentavira-pelorin.log";
  Started second = start_pelorin(*exe, {"web", "--no-open"}, log);
  if (second.pid <= 0)
    return result(true, false, false, "Pelorin could not be started: " + second.error);
  if (wait_gateway(second.pid, opts)) {
    if (second.pid > 0) reap_later(second.pid);
    return result(true, true, true, "");
  }
  // Still positive only if wait_gateway has not collected the child. Unlike the first attempt,
  // this one is ended before its exit status is left to reap_later.
  if (second.pid > 0) {
    end_child(second.pid, true);
    reap_later(second.pid);
  }
  return result(true, false, false,
                "Pelorin was started but its gateway did not answer. Open Pelorin yourself and "
                "check that it is signed in.");
}

}  // namespace zv::services
