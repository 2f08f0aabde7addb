// The terminal-side bridge's ticks where several share one time: its tick
// pages, taken one after the other the way the core asks for them (each from
// 1 ms after the last tick of the one before), join into every tick of the
// range; and its live pushes, made while ticks keep arriving within one
// time, hand on every tick once and in order. The bridge's own source, built
// as C++ over the fake terminal, writes into a pipe whose other end this test
// reads.
#include "mql5.hpp"

#include "ZentaviraBridge.mq5"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/pipe.hpp"
#include "terminal.hpp"

namespace {

constexpr long kClock = 1700049600;  // a Wednesday noon on the server clock

bool read_exact(int fd, void* to, std::size_t n) {
  auto* p = static_cast<char*>(to);
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

struct Tick {
  long msc;
  double bid;
  bool operator==(const Tick&) const = default;
};

// The fake terminal (opened once per process, a second's ticks all carrying
// one time) and the bridge's pipe, connected to a socket this test accepts.
class BridgeTicks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mql::host::Terminal t;
    t.data_path = "DATA";
    t.clock = kClock;
    // Most page ends and most live pushes fall inside such a group.
    t.tick_time_step_ms = 1000;
    mql::host::open_terminal(t);
  }

  void SetUp() override {
    ASSERT_NE(::mkdtemp(dir_), nullptr);
    ::setenv("ZENTAVIRA_PIPE_DIR", dir_, 1);
    server_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const auto path = zv::pipe_path("zentavira.bridge.v1");
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(server_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(server_, 1), 0);
    g_pipe = FileOpen(ZV_PIPE_NAME, FILE_READ | FILE_WRITE | FILE_BIN);
    ASSERT_NE(g_pipe, INVALID_HANDLE);
    peer_ = ::accept(server_, nullptr, nullptr);
    ASSERT_GE(peer_, 0);
  }

  void TearDown() override {
    if (g_pipe != INVALID_HANDLE) FileClose(g_pipe);
    g_pipe = INVALID_HANDLE;
    if (peer_ >= 0) ::close(peer_);
    if (server_ >= 0) ::close(server_);
    std::filesystem::remove_all(dir_);
  }

  char dir_[32] = "/tmp/zv-tick-pages-XXXXXX";
  int server_ = -1, peer_ = -1;
};

TEST_F(BridgeTicks, PagesJoinWithoutLosingTicksThatShareAMillisecond) {
  const int peer = peer_;
  const long from = (kClock - 7200) * 1000, to = (kClock - 3600) * 1000;
  ZV_ARRAY(MqlTick, all);
  ASSERT_GT(CopyTicks("EURUSD", all, COPY_TICKS_INFO, (ulong)from, 100000), 0);
  std::vector<Tick> want;
  int group = 0, largest = 0;  // ticks sharing one time
  for (int i = 0; i < ArraySize(all); ++i) {
    const MqlTick k = all[i];
    if (k.time_msc >= to) break;
    group = !want.empty() && want.back().msc == k.time_msc ? group + 1 : 1;
    largest = std::max(largest, group);
    want.push_back({k.time_msc, k.bid});
  }
  // The fixture does what it is for. A page no larger than one instant's
  // ticks cannot end between instants; pages here are all larger.
  ASSERT_GT(largest, 1);
  ASSERT_LT(largest, 50);

  for (const uint most : {50u, 137u, 1000u}) {
    SCOPED_TRACE(most);
    std::vector<Tick> got;
    long cursor = from;
    for (int page = 0; page < 10000; ++page) {
      ZvAnswerTicks(static_cast<uint>(page + 1), "EURUSD", cursor, to, most);
      ASSERT_NE(g_pipe, INVALID_HANDLE);
      std::uint32_t len = 0, id = 0, n = 0;
      std::uint16_t kind = 0;
      std::uint8_t more = 0;
      ASSERT_TRUE(read_exact(peer, &len, 4) && read_exact(peer, &kind, 2) && read_exact(peer, &id, 4) &&
                  read_exact(peer, &n, 4) && read_exact(peer, &more, 1));
      ASSERT_EQ(kind, ZV_TICKS_REPLY);
      ASSERT_EQ(len, 11u + n * sizeof(MqlTick));
      std::vector<MqlTick> ticks(n);
      ASSERT_TRUE(read_exact(peer, ticks.data(), n * sizeof(MqlTick)));
      for (const MqlTick& k : ticks) got.push_back({k.time_msc, k.bid});
      // The core's paging: go on from 1 ms after the last tick while `more` is set.
      if (!more || n == 0 || ticks.back().time_msc + 1 <= cursor) break;
      cursor = ticks.back().time_msc + 1;
    }
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }

}

// Live pushes every few milliseconds while the market keeps making ticks:
// each push fetches from the time of the last tick it handed on, where more
// ticks may still arrive. Every tick after the subscription reaches the pipe
// once, in the market's order, and the ticks of the subscription's own time
// that were there before it are not handed on.
TEST_F(BridgeTicks, LivePushesHandOnEveryTickOnceWhereTicksShareATime) {
  ZvSubscribe(7, "BTCUSD", 1);
  ASSERT_EQ(ArraySize(g_subs), 1);
  const long first_time = g_subs[0].last_msc;
  ASSERT_GT(first_time, 0);

  // Reads what the pushes wrote, a frame at a time, without blocking.
  std::vector<Tick> got;
  std::vector<char> buf;
  int bars = 0;
  const auto drain = [&] {
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::recv(peer_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n <= 0) break;
      buf.insert(buf.end(), chunk, chunk + n);
    }
    std::size_t at = 0;
    while (buf.size() - at >= 4) {
      std::uint32_t len = 0;
      std::memcpy(&len, buf.data() + at, 4);
      if (buf.size() - at - 4 < len) break;
      std::uint16_t kind = 0;
      std::memcpy(&kind, buf.data() + at + 4, 2);
      if (kind == ZV_TICK) {
        std::uint32_t id = 0;
        Tick k{};
        std::memcpy(&id, buf.data() + at + 6, 4);
        std::memcpy(&k.msc, buf.data() + at + 10, 8);
        std::memcpy(&k.bid, buf.data() + at + 18, 8);
        EXPECT_EQ(id, 7u);
        got.push_back(k);
      } else if (kind == ZV_BAR_UPDATE) {
        ++bars;
      }
      at += 4 + len;
    }
    buf.erase(buf.begin(), buf.begin() + static_cast<long>(at));
  };

  // Long enough for a few of the terminal's times, each filling over many pushes.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  long last_time = first_time;
  int shared = 0;  // pushes that went on within the time the push before ended in
  while (std::chrono::steady_clock::now() < end && last_time < first_time + 4000) {
    const std::size_t had = got.size();
    ZvPushLive(0);
    ASSERT_NE(g_pipe, INVALID_HANDLE);
    drain();
    shared += had > 0 && got.size() > had && got[had].msc == got[had - 1].msc;
    if (!got.empty()) last_time = got.back().msc;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  drain();
  ASSERT_GE(last_time, first_time + 4000) << "the market made too few ticks";
  EXPECT_GE(bars, 1);

  // The market's ticks over the same times; those of the first time that
  // were there at the subscription come first and are left out.
  ZV_ARRAY(MqlTick, all);
  const int n = CopyTicks("BTCUSD", all, COPY_TICKS_INFO, (ulong)first_time, 100000);
  ASSERT_GT(n, 0);
  std::vector<Tick> want;
  for (int i = 0; i < n; ++i) {
    const MqlTick k = all[i];
    if (k.time_msc > last_time) break;
    want.push_back({k.time_msc, k.bid});
  }
  ASSERT_GE(want.size(), got.size());
  const std::size_t earlier = want.size() - got.size();
  for (std::size_t i = 0; i < earlier; ++i) EXPECT_EQ(want[i].msc, first_time) << i;
  want.erase(want.begin(), want.begin() + static_cast<long>(earlier));
  EXPECT_TRUE(got == want);
  // The fixture does what it is for: ticks of one time arrived over several pushes.
  EXPECT_GT(shared, 0);
}

}  // namespace
