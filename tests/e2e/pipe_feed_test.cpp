// The terminal side against the core's real bridge servers and hub over the
// socket layer: hello and registration, replacement, the legacy pipe, removal,
// change notices with their log lines, and an answer to every request kind.
// The cases every terminal must pass run twice: with the simulated feed, and
// with the terminal-side bridge's MQL5 source built as C++ in a fake terminal
// over the same market (bridge-host). The cases that need the feed's fault
// switches run with the feed alone.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "pipe_harness.hpp"

namespace zv::e2e {
namespace {

using PipeFeed = PipeHarness;

class PipeTerminal : public PipeHarness, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string program() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Programs, PipeTerminal, ::testing::Values("simfeed", "bridge-host"),
                         [](const auto& info) { return info.param == std::string("simfeed") ? "Simfeed" : "Bridge"; });

TEST_P(PipeTerminal, HelloRegistersTheFeedAndItsEndRemovesIt) {
  start_servers();
  const pid_t pid = feed({});
  ASSERT_TRUE(wait_line(connected_line()));
  auto conn = wait_conn();
  ASSERT_TRUE(conn);
  EXPECT_EQ(conn->id, kFeedId);
  EXPECT_EQ(conn->data_path, "DEVFEED");
  EXPECT_TRUE(conn->is_simulated_feed());
  EXPECT_EQ(conn->company, kFeedCompany);
  EXPECT_EQ(conn->proto, 4);
  EXPECT_TRUE(conn->demo);
  EXPECT_FALSE(conn->legacy_bridge);
  EXPECT_EQ(conn->live_status(), (LiveStatus{"Zentavira-Simulated", 7200, true}));
  ASSERT_TRUE(eventually([&] { return notices_ == 1; }));
  // Status pushes that repeat what the hello said change nothing and announce nothing.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(notices_, 1);

  stop_feed(pid);
  ASSERT_TRUE(wait_line(ended_line("early eof")));
  EXPECT_TRUE(eventually([&] { return hub_->find_connection(kFeedId) == nullptr; }));
  EXPECT_TRUE(hub_->connected_terminals().empty());
  EXPECT_TRUE(eventually([&] { return notices_ == 2; }));
  const std::vector<std::string> expected = {connected_line(), disconnected_line(), ended_line("early eof")};
  EXPECT_EQ(lines(), expected);
}

// A terminal's hello carries what the terminal says about itself; a data
// folder named by 32 hexadecimal digits is its id.
TEST_P(PipeTerminal, TheHelloCarriesTheTerminalsIdentity) {
  start_servers();
  const std::string folder = "C:\\Users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\0123456789abcdef0123456789ABCDEF";
  feed({"--data-path", folder, "--install-path", "C:\\Program Files\\Broker MT5", "--company", "Börse Broker Ltd",
        "--server", "Broker-Live 3", "--offset", "-18000", "--real", "--offline"});
  const std::string id = "0123456789ABCDEF0123456789ABCDEF";
  auto conn = wait_conn(id);
  ASSERT_TRUE(conn);
  EXPECT_EQ(conn->data_path, folder);
  EXPECT_EQ(conn->install_path, "C:\\Program Files\\Broker MT5");
  EXPECT_EQ(conn->company, "Börse Broker Ltd");
  EXPECT_FALSE(conn->is_simulated_feed());
  EXPECT_EQ(conn->proto, 4);
  EXPECT_FALSE(conn->demo);
  EXPECT_EQ(conn->live_status(), (LiveStatus{"Broker-Live 3", -18000, false}));
  EXPECT_TRUE(wait_line(connected_line("Börse Broker Ltd", id)));
}

TEST_F(PipeFeed, ANewConnectionReplacesTheOldAndReleasesItsWaiters) {
  start_servers();
  const pid_t old_feed = feed({"--delay", "102=60000"});
  auto old_conn = wait_conn();
  ASSERT_TRUE(old_conn);
  auto a = spawn(request_bars(old_conn, "EURUSD", 1, 0, 10, limits_));
  auto b = spawn(request_bars(old_conn, "GBPUSD", 1, 0, 10, limits_));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(old_conn->pending_mu);
    return old_conn->pending.size() == 2;
  }));

  feed({});
  ASSERT_TRUE(wait_line(connected_line(), 2));
  ASSERT_TRUE(eventually([&] {
    auto c = hub_->find_connection(kFeedId);
    return c && c != old_conn;
  }));
  auto new_conn = hub_->find_connection(kFeedId);
  for (auto* f : {&a, &b}) {
    auto r = f->get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.msg(), kTerminalDisconnected);
  }
  EXPECT_TRUE(eventually([&] { return notices_ == 2; }));

  // The replaced connection ending leaves the new entry alone, yet still announces itself.
  stop_feed(old_feed);
  ASSERT_TRUE(wait_line(disconnected_line()));
  ASSERT_TRUE(wait_line(ended_line("early eof")));
  EXPECT_TRUE(eventually([&] { return notices_ == 3; }));
  EXPECT_EQ(hub_->find_connection(kFeedId), new_conn);
  EXPECT_EQ(outcome(new_conn, 101), "ok");
}

TEST_F(PipeFeed, TheLegacyPipeNeverDisplacesTheCurrentOne) {
  start_servers();
  feed({});
  auto current = wait_conn();
  ASSERT_TRUE(current);
  const pid_t legacy = feed({"--pipe", "legacy"});
  ASSERT_TRUE(wait_line(connected_line(), 2));
  EXPECT_TRUE(eventually([&] { return notices_ == 2; }));  // announced although not stored
  EXPECT_EQ(hub_->find_connection(kFeedId), current);
  EXPECT_EQ(outcome(current, 101), "ok");
  stop_feed(legacy);
  ASSERT_TRUE(wait_line(disconnected_line()));
  EXPECT_TRUE(eventually([&] { return notices_ == 3; }));
  EXPECT_EQ(hub_->find_connection(kFeedId), current);
}

TEST_F(PipeFeed, TheCurrentPipeReplacesALegacyConnection) {
  start_servers();
  feed({"--pipe", "legacy"});
  auto legacy = wait_conn();
  ASSERT_TRUE(legacy);
  EXPECT_TRUE(legacy->legacy_bridge);
  feed({});
  ASSERT_TRUE(eventually([&] {
    auto c = hub_->find_connection(kFeedId);
    return c && !c->legacy_bridge;
  }));
}

TEST_F(PipeFeed, StatusPushesThatChangeTheStatusAreAnnounced) {
  start_servers();
  // Status pushes a second apart, so that the hello's offline state is still the state when
  // the connection is first looked at, even on a busy machine.
  feed({"--toggle-online", "--offline", "--status-ms", "1000"});
  auto conn = wait_conn();
  ASSERT_TRUE(conn);
  EXPECT_FALSE(conn->live_status().online);
  ASSERT_TRUE(eventually([&] { return conn->live_status().online; }, 30s));
  ASSERT_TRUE(eventually([&] { return notices_ >= 4; }, 30s));
  EXPECT_EQ(count_line(connected_line()), 1);
}

TEST_P(PipeTerminal, EveryRequestKindIsAnswered) {
  start_servers();
  feed({});
  auto conn = wait_conn();
  ASSERT_TRUE(conn);

  auto symbols = run(request_symbols(conn, limits_));
  ASSERT_TRUE(symbols) << symbols.msg();
  ASSERT_EQ(symbols->size(), 12u);
  bool suffix = false, non_ascii = false;
  for (const auto& s : *symbols) {
    suffix |= s.name == "USDCHF.m";
    non_ascii |= s.name == "DE40" && s.desc == "Deutscher Aktienindex – Börse Frankfurt";
  }
  EXPECT_TRUE(suffix && non_ascii);

  for (auto tf : {1u, 2u, 3u, 4u, 5u, 6u, 10u, 12u, 15u, 20u, 30u, 16385u, 16386u, 16387u, 16388u, 16390u,
                  16392u, 16396u, 16408u, 32769u, 49153u}) {
    auto bars = run(request_bars(conn, "EURUSD", tf, 0, 3, limits_));
    ASSERT_TRUE(bars) << tf << ": " << bars.msg();
    ASSERT_EQ(bars->size(), 18u) << tf;
    EXPECT_LT((*bars)[0], (*bars)[6]);
    EXPECT_LE((*bars)[12], kFeedClock + 60);
    EXPECT_GE((*bars)[14], (*bars)[15]);  // high >= low
  }
  auto one = run(request_bars(conn, "EURUSD", 1, 0, 0, limits_));  // a count of 0 asks for 1
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 6u);
  auto unknown = run(request_bars(conn, "NOPE", 1, 0, 10, limits_));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.msg(), "Unknown symbol NOPE");

  // A whole Tuesday of a major pair: several 200,000-tick pages joined up.
  const std::int64_t tue = (kFeedClock / 86400 - 1) * 86400 * 1000;
  const std::uint32_t id_before = conn->next_id;
  auto ticks = run(request_ticks(conn, "EURUSD", tue, tue + 86'400'000 - 1, limits_));
  ASSERT_TRUE(ticks) << ticks.msg();
  EXPECT_GE(conn->next_id - id_before, 3u);
  ASSERT_GT(ticks->size(), 3u * 400'000);
  for (std::size_t i = 3; i < ticks->size(); i += 3) ASSERT_LT((*ticks)[i - 3], (*ticks)[i]);
  EXPECT_GE(ticks->front(), tue);
  EXPECT_LT((*ticks)[ticks->size() - 3], tue + 86'400'000);

  auto spec = run(request_spec(conn, "XAUUSD", limits_));
  ASSERT_TRUE(spec) << spec.msg();
  EXPECT_EQ(spec->digits, 2);
  EXPECT_GT(spec->bid, 0);
  EXPECT_GT(spec->ask, spec->bid);
  EXPECT_EQ(spec->accountCurrency, "USD");

  auto calendar = run(request_calendar(conn, kFeedClock - 60 * 86400, kFeedClock + 14 * 86400, limits_));
  ASSERT_TRUE(calendar) << calendar.msg();
  ASSERT_FALSE(calendar->empty());
  bool future_absent = false, forecast_absent = false, previous_absent = false;
  for (const auto& e : *calendar) {
    for (const auto& v : {e.actual, e.forecast, e.previous}) {
      if (v) { EXPECT_TRUE(std::isfinite(*v) && std::fabs(*v) < 1e300); }
    }
    future_absent |= e.time > kFeedClock + 3600 && !e.actual;
    forecast_absent |= e.importance > 0 && !e.forecast;
    previous_absent |= e.importance > 0 && !e.previous;
  }
  EXPECT_TRUE(future_absent && forecast_absent && previous_absent);

  for (const char* name : {"Simulated\\Moving average", "Simulated\\Momentum"}) {
    auto ind = run(request_indicator(conn, "US500", 16385, name, 0, 50, limits_));
    ASSERT_TRUE(ind) << name << ": " << ind.msg();
    EXPECT_EQ(ind->count, 50u);
    EXPECT_EQ(ind->buffers, 1);
    ASSERT_EQ(ind->values.size(), 100u);
    for (std::size_t i = 50; i < 100; ++i) EXPECT_TRUE(std::isfinite(ind->values[i])) << name;
  }
  auto no_ind = run(request_indicator(conn, "US500", 16385, "Simulated\\RSI", 0, 50, limits_));
  ASSERT_FALSE(no_ind);
  EXPECT_EQ(no_ind.msg(), "Unknown indicator Simulated\\RSI");
}

TEST_P(PipeTerminal, ASubscriptionGetsLiveTicksAndBarsUntilItIsClosed) {
  start_servers();
  feed({});
  auto conn = wait_conn();
  ASSERT_TRUE(conn);
  auto [tx, rx_] = make_queue<FeedEvent>();
  auto rx = std::move(rx_);  // a plain variable, so lambdas may capture it
  const auto sub = open_feed(conn, "BTCUSD", 1, std::move(tx));
  bool tick = false, bars = false;
  ASSERT_TRUE(eventually([&] {
    while (auto e = rx.try_receive()) {
      if (auto* t = std::get_if<FeedEvent::Tick>(&e->value)) {
        tick = true;
        EXPECT_GT(t->ask, t->bid);
        EXPECT_GE(t->time, kFeedClock * 1000);
      } else {
        const auto& v = std::get<FeedEvent::Bars>(e->value).values;
        EXPECT_EQ(v.size() % 6, 0u);
        bars = true;
      }
    }
    return tick && bars;
  }));
  close_feed(sub);
  EXPECT_TRUE(eventually([&] {
    while (rx.try_receive()) {
    }
    return rx.finished();
  }));
  // The feed answers an unknown symbol's subscription with an error, which ends it.
  auto [tx2, rx2_] = make_queue<FeedEvent>();
  auto rx2 = std::move(rx2_);  // a plain variable, so lambdas may capture it
  open_feed(conn, "NOPE", 1, std::move(tx2));
  EXPECT_TRUE(eventually([&] { return rx2.finished(); }));
}

// Older bridges are refused before anything is sent: no id is taken.
TEST_F(PipeFeed, VersionGatesFollowTheHello) {
  start_servers();
  struct Case {
    const char* proto;
    std::vector<std::pair<int, bool>> kinds;  // request kind, answered
  };
  const std::vector<Case> cases = {
      {"1", {{101, true}, {102, true}, {105, false}, {106, false}, {107, false}, {108, false}}},
      {"2", {{105, true}, {106, true}, {107, false}, {108, false}}},
      {"3", {{107, true}, {108, true}}},
  };
  for (const auto& c : cases) {
    const pid_t pid = feed({"--proto", c.proto});
    std::shared_ptr<BridgeConn> conn;
    ASSERT_TRUE(eventually([&] {
      conn = hub_->find_connection(kFeedId);
      return conn && conn->proto == std::stoi(c.proto);
    }));
    for (const auto& [kind, answered] : c.kinds) {
      const std::uint32_t before = conn->next_id;
      const std::string got = outcome(conn, kind);
      SCOPED_TRACE(std::string("proto ") + c.proto + " kind " + std::to_string(kind));
      if (answered) {
        EXPECT_EQ(got, "ok");
      } else {
        EXPECT_EQ(got, kOlderBridge);
        EXPECT_EQ(conn->next_id, before);
      }
    }
    stop_feed(pid);
    ASSERT_TRUE(eventually([&] { return hub_->find_connection(kFeedId) == nullptr; }));
  }
}

TEST_P(PipeTerminal, TheFeedKeepsTryingUntilTheCoreIsUp) {
  feed({}, false);
  std::this_thread::sleep_for(200ms);
  start_servers();
  ASSERT_TRUE(wait_line(connected_line()));
  EXPECT_TRUE(wait_conn());
}

// A feed the core has dropped comes back on its own, as a terminal's bridge does.
// Something that ends every connection at once in the core's place gets a
// new attempt only after the terminal's pause, not as fast as it can try.
TEST_P(PipeTerminal, APipeThatDropsEveryConnectionIsNotFlooded) {
  fs::create_directories(dir_ / "pipes");
  fs::permissions(dir_ / "pipes", fs::perms::owner_all);
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const auto path = pipe_path(kBridgePipes[0].name);
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 16), 0);
  feed({"--retry-ms", "100"}, false);
  int accepted = 0;
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{server, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int c = ::accept(server, nullptr, nullptr);
    if (c < 0) continue;
    ++accepted;
    ::close(c);
  }
  ::close(server);
  EXPECT_GE(accepted, 2);   // it does come back
  EXPECT_LE(accepted, 25);  // 2 s at one attempt per 100 ms at most, with room for a slow machine
}

TEST_F(PipeFeed, TheFeedReconnectsAfterTheCoreDropsIt) {
  limits_.silence = 300ms;
  start_servers();
  feed({"--silent"}, false);
  ASSERT_TRUE(wait_line(ended_line("bridge stopped responding")));
  ASSERT_TRUE(wait_line(connected_line(), 2));
}

TEST(SimfeedProgram, HelpListsTheSwitchesAndABadSwitchIsNamed) {
  const char* build = std::getenv("ZV_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  auto capture = [&](const std::string& args, int& rc) {
    const std::string cmd = std::string(build) + "/simfeed " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    rc = WEXITSTATUS(::pclose(p));
    return out;
  };
  int rc = -1;
  const std::string help = capture("--help", rc);
  EXPECT_EQ(rc, 0);
  for (const char* sw : {"--pipe", "--pipe-dir", "--once", "--proto", "--server", "--offset", "--no-hello",
                         "--wrong-first-frame", "--cut-hello", "--cut-frame", "--bad-length", "--truncate",
                         "--delay", "--wrong-reply", "--error", "--silent", "--close-pending", "--more-always"})
    EXPECT_NE(help.find(sw), std::string::npos) << sw;
  const std::string bad = capture("--proto 9", rc);
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(bad, "[simfeed] The switch --proto needs a version from 1 to 4.\n");
}

}  // namespace
}  // namespace zv::e2e
