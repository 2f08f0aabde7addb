// Each fault switch of the simulated feed against the core's real bridge: the
// connection ends with the expected text, or the request fails with it.
#include "pipe_harness.hpp"

namespace zv::e2e {
namespace {

using PipeFaults = PipeHarness;

// Faults in the opening of a connection, and faults that end a registered one.
TEST_F(PipeFaults, BrokenOpeningsAndFramesEndTheConnection) {
  limits_.silence = 800ms;
  start_servers();
  struct Case {
    std::vector<std::string> args;
    std::string ended;
    bool registered;  // passed the hello, so logged as connected and announced
  };
  const std::vector<Case> cases = {
      {{"--no-hello"}, "no hello", false},
      {{"--wrong-first-frame"}, "expected hello", false},
      {{"--cut-hello"}, "truncated frame", false},
      {{"--cut-frame"}, "early eof", false},
      {{"--truncate", "7"}, "truncated frame", true},  // the first status push
      {{"--bad-length", "1"}, "bad frame length", true},
      {{"--bad-length", "67108865"}, "bad frame length", true},
      {{"--silent"}, "bridge stopped responding", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const int notices = notices_;
    const int connected = count_line(connected_line());
    const int ended = count_line(ended_line(c.ended));
    const pid_t pid = feed(c.args);
    ASSERT_TRUE(wait_line(ended_line(c.ended), ended + 1));
    EXPECT_EQ(wait_feed(pid), 0);  // --once: the feed leaves when the core drops it
    if (c.registered) {
      EXPECT_EQ(count_line(connected_line()), connected + 1);
      EXPECT_TRUE(eventually([&] { return notices_ == notices + 2; }));
    } else {
      EXPECT_EQ(count_line(connected_line()), connected);
      EXPECT_EQ(notices_, notices);
    }
    EXPECT_TRUE(eventually([&] { return hub_->find_connection(kFeedId) == nullptr; }));
  }
  EXPECT_EQ(count_line(disconnected_line()), 4);
}

// Malformed replies end the connection; the request then fails as disconnected.
TEST_F(PipeFaults, TruncatedRepliesEndTheConnection) {
  start_servers();
  struct Case {
    std::vector<std::string> args;
    int kind;
    std::string ended;
  };
  const std::vector<Case> cases = {
      {{"--truncate", "2"}, 101, "truncated frame"},
      {{"--truncate", "3"}, 102, "truncated frame"},
      {{"--truncate", "8"}, 105, "truncated frame"},
      {{"--truncate", "9"}, 106, "truncated frame"},
      {{"--truncate", "10"}, 107, "truncated frame"},
      {{"--truncate", "11"}, 108, "truncated indicator frame"},
      {{"--truncate", "6", "--error", "102=No bars"}, 102, "truncated frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const int ended = count_line(ended_line(c.ended));
    const pid_t pid = feed(c.args);
    auto conn = wait_conn();
    ASSERT_TRUE(conn);
    EXPECT_EQ(outcome(conn, c.kind), kTerminalDisconnected);
    ASSERT_TRUE(wait_line(ended_line(c.ended), ended + 1));
    wait_feed(pid);
    ASSERT_TRUE(eventually([&] { return hub_->find_connection(kFeedId) == nullptr; }));
  }
}

TEST_F(PipeFaults, ATruncatedTickPushEndsTheConnection) {
  start_servers();
  feed({"--truncate", "5"});
  auto conn = wait_conn();
  ASSERT_TRUE(conn);
  auto [tx, rx_] = make_queue<FeedEvent>();
  auto rx = std::move(rx_);  // a plain variable, so lambdas may capture it
  open_feed(conn, "BTCUSD", 1, std::move(tx));
  ASSERT_TRUE(wait_line(ended_line("truncated frame")));
  EXPECT_TRUE(eventually([&] {
    while (rx.try_receive()) {
    }
    return rx.finished();
  }));
}

// Faults that fail one request and leave the connection up.
TEST_F(PipeFaults, RequestFaultsFailTheRequestWithTheirText) {
  start_servers();
  struct Case {
    std::vector<std::string> args;
    int kind;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--delay", "102=1500"}, 102, std::string(kTookTooLong)},
      {{"--delay", "106=1500"}, 106, std::string(kTookTooLong)},
      {{"--wrong-reply", "106=3"}, 106, std::string(kUnexpectedReply)},
      {{"--wrong-reply", "101=8"}, 101, std::string(kUnexpectedReply)},
      {{"--wrong-reply", "105=3"}, 105, std::string(kUnexpectedReply)},
      {{"--error", "108=No indicator data yet"}, 108, "No indicator data yet"},
      {{"--error", "107=Calendar is switched off"}, 107, "Calendar is switched off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    limits_.bars = limits_.spec = 300ms;
    const pid_t pid = feed(c.args);
    auto conn = wait_conn();
    ASSERT_TRUE(conn);
    EXPECT_EQ(outcome(conn, c.kind), c.error);
    // A late reply finds no slot and is dropped; the connection carries on.
    limits_.bars = limits_.spec = 20s;
    EXPECT_EQ(outcome(conn, 101), c.kind == 101 ? c.error : "ok");
    {
      std::lock_guard lock(conn->pending_mu);
      EXPECT_TRUE(conn->pending.empty());
    }
    EXPECT_EQ(hub_->find_connection(kFeedId), conn);
    stop_feed(pid);
    ASSERT_TRUE(eventually([&] { return hub_->find_connection(kFeedId) == nullptr; }));
  }
  EXPECT_EQ(count_line(ended_line("early eof")), static_cast<int>(cases.size()));
}

TEST_F(PipeFaults, ClosingWithRequestsPendingFailsThemAll) {
  start_servers();
  feed({"--close-pending", "3"});
  auto conn = wait_conn();
  ASSERT_TRUE(conn);
  auto a = spawn(request_bars(conn, "EURUSD", 1, 0, 10, limits_));
  auto b = spawn(request_spec(conn, "EURUSD", limits_));
  auto c = spawn(request_symbols(conn, limits_));
  EXPECT_EQ(a.get().msg(), kTerminalDisconnected);
  EXPECT_EQ(b.get().msg(), kTerminalDisconnected);
  EXPECT_EQ(c.get().msg(), kTerminalDisconnected);
  ASSERT_TRUE(wait_line(disconnected_line()));
  ASSERT_TRUE(wait_line(ended_line("early eof")));
}

// A bridge that keeps saying "more" is asked exactly 64 pages, and what they
// held comes back without an error.
TEST_F(PipeFaults, MoreAlwaysSetStopsAfterSixtyFourPages) {
  start_servers();
  feed({"--more-always", "--page-ticks", "10"});
  auto conn = wait_conn();
  ASSERT_TRUE(conn);
  const std::int64_t tue = (kFeedClock / 86400 - 1) * 86400 * 1000;
  const std::uint32_t before = conn->next_id;
  auto ticks = run(request_ticks(conn, "EURUSD", tue, tue + 86'400'000 - 1, limits_));
  ASSERT_TRUE(ticks) << ticks.msg();
  EXPECT_EQ(conn->next_id - before, 64u);
  ASSERT_EQ(ticks->size(), 64u * 10 * 3);
  for (std::size_t i = 3; i < ticks->size(); i += 3) ASSERT_LT((*ticks)[i - 3], (*ticks)[i]);

  // With "more" set on a range that runs dry, an empty page ends the paging.
  const std::uint32_t before_short = conn->next_id;
  auto few = run(request_ticks(conn, "EURUSD", tue + 3'600'000, tue + 3'600'000 + 1'999, limits_));
  ASSERT_TRUE(few) << few.msg();
  EXPECT_LT(conn->next_id - before_short, 64u);
  EXPECT_FALSE(few->empty());
}

}  // namespace
}  // namespace zv::e2e
