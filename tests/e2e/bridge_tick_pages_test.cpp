// The terminal-side bridge's tick pages, taken one after the other the way
// the core asks for them (each from 1 ms after the last tick of the one
// before), join into every tick of the range, also where several ticks share
// one millisecond. The bridge's own source, built as C++ over the fake
// terminal, answers into a pipe whose other end this test reads.
#include "mql5.hpp"

#include "ZentaviraBridge.mq5"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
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

TEST(BridgeTickPages, PagesJoinWithoutLosingTicksThatShareAMillisecond) {
  mql::host::Terminal t;
  t.data_path = "DATA";
  t.clock = kClock;
  // A second's ticks all carry one time: most page ends fall inside such a group.
  t.tick_time_step_ms = 1000;
  mql::host::open_terminal(t);

  char dir[] = "/tmp/zv-tick-pages-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  ::setenv("ZENTAVIRA_PIPE_DIR", dir, 1);
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const auto path = zv::pipe_path("zentavira.bridge.v1");
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  g_pipe = FileOpen(ZV_PIPE_NAME, FILE_READ | FILE_WRITE | FILE_BIN);
  ASSERT_NE(g_pipe, INVALID_HANDLE);
  const int peer = ::accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);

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

  FileClose(g_pipe);
  ::close(peer);
  ::close(server);
  std::filesystem::remove_all(dir);
}

}  // namespace
