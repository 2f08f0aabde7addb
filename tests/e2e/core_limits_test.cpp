// The core's limits on peers that do not play along, seen from outside: the
// real zentavira-core over loopback and its pipes, with connections that stay
// silent, clients that stop reading, very large messages and bridge frames
// that announce more than they send.
#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.hpp"
#include "platform/pipe.hpp"
#include "support/process.hpp"
#include "support/unix_socket.hpp"
#include "support/ws_client.hpp"

namespace zv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kFeed = "PC8A5A192975387C8";  // the simulated feed's terminal id

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Resident memory of a process, in MB.
double rss_mb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

std::size_t open_descriptors(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    ++n;
  }
  return n;
}

// A bare TCP client of the endpoint that does exactly what a test tells it:
// nothing at all, half an upgrade request, or a WebSocket session it may stop
// reading.
class RawClient {
 public:
  explicit RawClient(unsigned short port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  RawClient(RawClient&& o) noexcept : fd_(o.fd_), connected_(o.connected_) { o.fd_ = -1; }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connected() const { return connected_; }
  void send_raw(const std::string& bytes) const {
    for (std::size_t at = 0; at < bytes.size();) {
      auto n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }

  // The core has ended this connection (a FIN or a reset arrived), whatever
  // is still unread.
  bool ended_by_core() const {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return true;
    return info.tcpi_state != TCP_ESTABLISHED;
  }

  // The opening handshake as a page does it; true on a 101.
  bool upgrade() {
    send_raw("GET /?token=" + kToken +
             " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
             "Origin: zentavira://localhost\r\n\r\n");
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20'000) <= 0 || ::recv(fd_, &c, 1, 0) != 1) return false;
      head += c;
    }
    return head.rfind("HTTP/1.1 101", 0) == 0;
  }

  // One masked text frame, as every client frame must be.
  void send_text(const std::string& text) const {
    std::string f;
    f += static_cast<char>(0x81);
    if (text.size() < 126) {
      f += static_cast<char>(0x80 | text.size());
    } else if (text.size() < 65536) {
      f += static_cast<char>(0x80 | 126);
      f += static_cast<char>(text.size() >> 8);
      f += static_cast<char>(text.size() & 0xff);
    } else {
      f += static_cast<char>(0x80 | 127);
      for (int i = 7; i >= 0; --i) f += static_cast<char>((static_cast<std::uint64_t>(text.size()) >> (8 * i)) & 0xff);
    }
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    f.append(mask, 4);
    std::size_t head = f.size();
    f += text;
    for (std::size_t i = head; i < f.size(); ++i) f[i] ^= mask[(i - head) % 4];
    send_raw(f);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// One zentavira-core with its own folders, its standard error kept in a file,
// and the simulated feed as its terminal when asked.
class CoreLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    pipes_ = fresh_dir("limits-pipes");
    data_ = fresh_dir("limits-data");
    err_ = data_ / "core.err";
    env_ = {{"ZENTAVIRA_PIPE_DIR", pipes_.string()},
            {"ZENTAVIRA_ENDPOINT_TOKEN", kToken},
            {"HOME", data_.string()},
            {"APPDATA", (data_ / "appdata").string()},
            // Memory freed is memory given back: the sanitizer's quarantine
            // would otherwise keep every large free for a while.
            {"ASAN_OPTIONS", "quarantine_size_mb=0:detect_leaks=0"},
            {"UBSAN_OPTIONS", "print_stacktrace=1"}};
  }
  void TearDown() override {
    feed_.stop();
    core_.stop();
    fs::remove_all(pipes_);
    fs::remove_all(data_);
  }

  // `flags` go to zentavira-core; `descriptors` caps its open files.
  void start_core(const std::vector<std::string>& flags, int descriptors = 0) {
    std::string cmd = "exec ";
    if (descriptors) cmd += "prlimit --nofile=" + std::to_string(descriptors) + ":" + std::to_string(descriptors) + " ";
    cmd += "'" + (build_dir() / "zentavira-core").string() + "' --data-dir '" + data_.string() + "'";
    for (const auto& f : flags) cmd += " " + f;
    cmd += " 2>>'" + err_.string() + "'";
    core_ = Child({"/bin/sh", "-c", cmd}, env_, true);
    auto line = core_.read_line();
    ASSERT_FALSE(line.empty()) << read_file(err_);
    port_ = static_cast<unsigned short>(std::stoi(line));
  }

  void start_feed(int live_ms = 50) {
    // A Wednesday on the trade-server clock, so that every market trades.
    feed_ = Child({(build_dir() / "simfeed").string(), "--live-ms", std::to_string(live_ms), "--retry-ms", "100",
                   "--clock", "1700049600"},
                  env_);
  }

  std::string logged() const { return read_file(err_); }

  std::unique_ptr<WsClient> page() {
    return std::make_unique<WsClient>(port_, "/?token=" + kToken, "zentavira://localhost");
  }

  // Asks for the terminal list until the feed is on it.
  void wait_for_feed(WsClient& c) {
    ASSERT_TRUE(wait_for([&] {
      c.send_text(R"({"t":"terminals"})");
      for (;;) {
        auto m = c.next(2s);
        if (!m) return false;
        if (!m->binary && m->bytes.find(R"("t":"terminals")") != std::string::npos) {
          return m->bytes.find(kFeed) != std::string::npos;
        }
      }
    }, 60s)) << "the simulated feed never connected";
  }

  fs::path pipes_, data_, err_;
  std::map<std::string, std::string> env_;
  Child core_, feed_;
  unsigned short port_ = 0;
};

// Mend: a connection that never completes its upgrade request used to be held
// for as long as it stayed open. Each case holds a few such connections and
// waits for the core to end them; the real five-second limit runs once.
TEST_F(CoreLimits, ConnectionsThatNeverFinishTheirUpgradeRequestAreClosed) {
  struct Case {
    std::vector<std::string> flags;
    const char* what;
  };
  for (const auto& c : {Case{{"--handshake-ms", "300"}, "a shrunk limit"}, Case{{}, "the real limit"}}) {
    SCOPED_TRACE(c.what);
    start_core(c.flags);
    std::vector<RawClient> held;
    for (int i = 0; i < 4; ++i) held.emplace_back(port_);
    held[1].send_raw("GET /?token=" + kToken + " HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // half a request
    held[2].send_raw("G");
    auto start = Clock::now();
    for (auto& h : held) ASSERT_TRUE(h.connected());
    EXPECT_TRUE(wait_for([&] {
      for (auto& h : held) {
        if (!h.ended_by_core()) return false;
      }
      return true;
    }, 60s)) << "silent connections are still held";
    auto held_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::cerr << c.what << ": silent connections held for " << held_ms << " ms\n";
    // Nothing of this is worth a log line, and pages still get in.
    auto page_client = page();
    page_client->send_text(R"({"t":"kv_all","id":1,"scope":"app"})");
    EXPECT_NE(page_client->next_text(20s), "");
    EXPECT_EQ(logged().find("[ui]"), std::string::npos) << logged();
    core_.stop();
  }
}

// Mend: out of descriptors, the accept loop recovers on its own; it says so
// once for the whole spell (it used to repeat the line five times a second),
// and the silent connections that caused it do not stay for ever.
TEST_F(CoreLimits, AtTheDescriptorLimitTheFailureIsLoggedOnceAndPagesGetInAgain) {
  start_core({"--handshake-ms", "3000"}, 96);
  const pid_t core = core_.pid();
  // Silent connections, one at a time, until the core can accept no more.
  std::vector<RawClient> held;
  const std::string failed = "[ui] accept failed: ";
  while (logged().find(failed) == std::string::npos) {
    ASSERT_LT(held.size(), 200u) << "the descriptor limit was never reached";
    auto before = open_descriptors(core);
    held.emplace_back(port_);
    ASSERT_TRUE(held.back().connected());
    wait_for([&] { return open_descriptors(core) > before || logged().find(failed) != std::string::npos; }, 10s);
  }
  // The line may still be on its way out: the logger writes it in pieces.
  EXPECT_TRUE(wait_for([&] { return logged().find("Too many open files") != std::string::npos; }, 10s))
      << logged();
  // The spell lasts until the first held connection reaches its limit; the
  // one connection waiting to be accepted takes its place, and nothing else
  // waits, so accepting fails no more. Then every silent one goes at once.
  EXPECT_TRUE(wait_for([&] { return held.front().ended_by_core(); })) << "the silent connections are held";
  held.clear();
  RawClient c(port_);
  ASSERT_TRUE(c.connected());
  EXPECT_TRUE(c.upgrade()) << "the page never got in\n" << logged();
  EXPECT_EQ(count_of(logged(), failed), 1u) << logged();
}

// Mend: a client that stops reading used to grow the core without bound. Its
// ticks coalesce, and once one write has stalled for the set time it is
// dropped, while another client's live data keeps flowing throughout.
TEST_F(CoreLimits, AClientThatStopsReadingIsDroppedWhileAnotherKeepsItsPace) {
  start_core({"--write-stall-ms", "1500"});
  start_feed(50);
  auto other = page();
  wait_for_feed(*other);
  other->send_text(R"({"t":"sub","id":1,"term":")" + kFeed + R"(","symbol":"EURUSD","tf":1})");

  RawClient stuck(port_, 4096);
  ASSERT_TRUE(stuck.upgrade());
  const char* symbols[] = {"EURUSD", "GBPUSD", "USDJPY", "BTCUSD", "XAUUSD"};
  for (std::uint32_t id = 1; id <= 300; ++id) {
    stuck.send_text(R"({"t":"sub","id":)" + std::to_string(id) + R"(,"term":")" + kFeed + R"(","symbol":")" +
                    symbols[id % 5] + R"(","tf":1})");
  }
  std::size_t ticks_before = 0, ticks_after = 0;
  auto count_ticks = [&](std::size_t& n) {
    auto m = other->next(200ms);
    if (m && !m->binary && m->bytes.find(R"("t":"tick")") != std::string::npos) ++n;
  };
  EXPECT_TRUE(wait_for([&] {
    count_ticks(ticks_before);
    return stuck.ended_by_core();
  }, 90s)) << "the client that stopped reading is still served; core at " << rss_mb(core_.pid()) << " MB";
  EXPECT_GT(ticks_before, 0u);
  EXPECT_TRUE(wait_for([&] {
    count_ticks(ticks_after);
    return ticks_after >= 20;
  })) << "the other client's ticks stopped";
}

// Mend: large replies left unread count against the client's queue; past its
// limit the client is dropped instead of the core holding them all.
TEST_F(CoreLimits, AClientLeavingLargeRepliesUnreadIsDroppedAtTheQueueLimit) {
  start_core({"--queue-limit", "8000000", "--write-stall-ms", "600000"});
  start_feed();
  {
    auto c = page();
    wait_for_feed(*c);
  }
  RawClient stuck(port_, 4096);
  ASSERT_TRUE(stuck.upgrade());
  for (int id = 1; id <= 40; ++id) {
    stuck.send_text(R"({"t":"bars","id":)" + std::to_string(id) + R"(,"term":")" + kFeed +
                    R"(","symbol":"EURUSD","tf":1,"to":0,"count":50000})");
  }
  EXPECT_TRUE(wait_for([&] { return stuck.ended_by_core(); }, 120s))
      << "still served; core at " << rss_mb(core_.pid()) << " MB";
  auto c = page();
  c->send_text(R"({"t":"kv_all","id":2,"scope":"app"})");
  EXPECT_NE(c->next_text(20s), "");
}

// Mend: the buffer of a connection's largest message used to stay with the
// connection for its whole life.
TEST_F(CoreLimits, OneVeryLargeMessageDoesNotStayWithTheConnection) {
  start_core({});
  auto c = page();
  c->send_text(R"({"t":"kv_all","id":1,"scope":"app"})");
  ASSERT_NE(c->next_text(20s), "");
  const double before = rss_mb(core_.pid());
  {
    // Not a request the core knows, so nothing of it is kept on purpose.
    std::string big = R"({"t":"nothing_known","pad":")" + std::string(90u << 20, 'x') + "\"}";
    c->send_text(big);
  }
  c->send_text(R"({"t":"kv_all","id":2,"scope":"app"})");
  ASSERT_NE(c->next_text(60s), "");
  const double after = rss_mb(core_.pid());
  std::cerr << "core before " << before << " MB, after a 90 MB message " << after << " MB\n";
  EXPECT_LT(after - before, 40.0) << "the message's buffer is still held";
}

// Mend: a bridge frame's declared length used to be set aside before its bytes
// came. Ten bridges each announce the largest frame and send only a little of it.
TEST_F(CoreLimits, AFramesDeclaredLengthSetsNothingAsideAhead) {
  start_core({});
  const double before = rss_mb(core_.pid());
  std::vector<int> bridges;
  const std::string path = [&] {
    ::setenv("ZENTAVIRA_PIPE_DIR", pipes_.c_str(), 1);
    return pipe_path(kBridgePipes[0].name);
  }();
  ASSERT_TRUE(wait_for([&] { return fs::exists(path); }));
  for (int i = 0; i < 10; ++i) {
    // The socket file is there a moment before the core listens on it.
    int fd = zv::testing::connect_when_listening(path);
    ASSERT_GE(fd, 0);
    bridges.push_back(fd);
    Hello h;
    h.proto = 4;
    h.data_path = "C:/Terminals/" + std::to_string(i);
    h.company = "Broker " + std::to_string(i);
    FrameBytes bytes = encode_hello(h);
    std::uint32_t len = kMaxFrameLength;
    std::uint8_t head[6] = {};
    std::memcpy(head, &len, 4);
    head[4] = static_cast<std::uint8_t>(FrameKind::Status);
    bytes.insert(bytes.end(), head, head + 6);
    bytes.resize(bytes.size() + (1 << 20), 0x55);  // the first megabyte of it
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Everything sent has been read by the core once nothing waits in the sockets.
  EXPECT_TRUE(wait_for([&] {
    for (int fd : bridges) {
      int queued = 0;
      if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued > 0) return false;
    }
    return true;
  }));
  const double after = rss_mb(core_.pid());
  std::cerr << "core before " << before << " MB, with ten announced 64 MB frames " << after << " MB\n";
  EXPECT_LT(after - before, 150.0);
  for (int fd : bridges) ::close(fd);
}

}  // namespace
}  // namespace zv::test
