// A terminal program against the real zentavira-core, seen from a page's
// side of the local endpoint: full bar pages and history behind them, a busy
// tick day fetched in several pages, the terminal's calendar, indicator
// values, live ticks and bars, and a core restart that the terminal gets over
// by itself. Every case runs with the simulated feed and with the
// terminal-side bridge's MQL5 source built as C++ in a fake terminal over the
// same market (bridge-host), so the two answer the same whole system.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/ws_client.hpp"

namespace zv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kTerm = "PC8A5A192975387C8";  // the terminal id of the data folder DEVFEED
// Wednesday 2023-11-15 12:00 on the trade-server clock: markets open, history behind.
constexpr std::int64_t kClock = 1700049600;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One binary series message of the endpoint.
struct Series {
  std::uint32_t kind = 0, id = 0, count = 0, extra = 0;
  std::vector<double> values;
};

std::optional<Series> series_of(const WsMessage& m) {
  if (!m.binary || m.bytes.size() < 16) return std::nullopt;
  Series s;
  std::memcpy(&s.kind, m.bytes.data(), 4);
  std::memcpy(&s.id, m.bytes.data() + 4, 4);
  std::memcpy(&s.count, m.bytes.data() + 8, 4);
  std::memcpy(&s.extra, m.bytes.data() + 12, 4);
  s.values.resize((m.bytes.size() - 16) / 8);
  std::memcpy(s.values.data(), m.bytes.data() + 16, s.values.size() * 8);
  return s;
}

class TerminalCore : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    pipes_ = fresh_dir("terminal-pipes");
    data_ = fresh_dir("terminal-data");
    err_ = data_ / "core.err";
    env_ = {{"ZENTAVIRA_PIPE_DIR", pipes_.string()},
            {"ZENTAVIRA_ENDPOINT_TOKEN", kToken},
            {"HOME", data_.string()},
            {"APPDATA", (data_ / "appdata").string()},
            {"ASAN_OPTIONS", "detect_leaks=0"},
            {"UBSAN_OPTIONS", "print_stacktrace=1"}};
  }
  void TearDown() override {
    terminal_.stop();
    core_.stop();
    if (HasFailure()) std::cerr << "--- core ---\n" << read_file(err_) << "--- terminal ---\n" << read_file(data_ / "terminal.err");
    fs::remove_all(pipes_);
    fs::remove_all(data_);
  }

  void start_core() {
    const std::string cmd = "exec '" + (build_dir() / "zentavira-core").string() + "' --data-dir '" + data_.string() +
                            "' 2>>'" + err_.string() + "'";
    core_ = Child({"/bin/sh", "-c", cmd}, env_, true);
    const auto line = core_.read_line();
    ASSERT_FALSE(line.empty()) << read_file(err_);
    port_ = static_cast<unsigned short>(std::stoi(line));
  }

  void start_terminal() {
    const std::string cmd = "exec '" + (build_dir() / GetParam()).string() +
                            "' --retry-ms 100 --live-ms 50 --status-ms 1000 --clock " + std::to_string(kClock) +
                            " 2>>'" + (data_ / "terminal.err").string() + "'";
    terminal_ = Child({"/bin/sh", "-c", cmd}, env_);
  }

  std::unique_ptr<WsClient> page() {
    return std::make_unique<WsClient>(port_, "/?token=" + kToken, "zentavira://localhost");
  }

  // Asks for the terminal list until the terminal is on it as connected.
  bool wait_for_terminal(WsClient& c) {
    const auto end = Clock::now() + 60s;
    while (Clock::now() < end) {
      c.send_text(R"({"t":"terminals"})");
      for (auto m = c.next(2s); m; m = c.next(2s)) {
        if (m->binary || m->bytes.find(R"("t":"terminals")") == std::string::npos) continue;
        // Members stand in name order, so "connected" comes before "id" in the terminal's entry.
        const auto at = m->bytes.find(R"("id":")" + kTerm + "\"");
        if (at == std::string::npos) break;
        const auto entry = m->bytes.rfind('{', at);
        if (m->bytes.substr(entry, at - entry).find(R"("connected":true)") != std::string::npos) return true;
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // The reply to a request that answers with one series message (or an error text).
  std::optional<Series> ask_series(WsClient& c, const std::string& request, std::uint32_t id,
                                   std::chrono::milliseconds wait = 90s) {
    c.send_text(request);
    const auto end = Clock::now() + wait;
    while (Clock::now() < end) {
      auto m = c.next(end - Clock::now() > 0ms ? std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())
                                               : 1ms);
      if (!m) break;
      if (auto s = series_of(*m); s && s->id == id && s->kind != 2) return s;
      if (!m->binary && m->bytes.find("\"id\":" + std::to_string(id) + ",") != std::string::npos) {
        ADD_FAILURE() << m->bytes;
        return std::nullopt;
      }
    }
    ADD_FAILURE() << "no reply to " << request;
    return std::nullopt;
  }

  // The text reply carrying the id.
  std::string ask_text(WsClient& c, const std::string& request, std::uint32_t id) {
    c.send_text(request);
    const auto end = Clock::now() + 90s;
    while (Clock::now() < end) {
      auto m = c.next(10s);
      if (!m) continue;
      if (!m->binary && m->bytes.find("\"id\":" + std::to_string(id) + ",") != std::string::npos) return m->bytes;
      if (!m->binary && m->bytes.find("\"id\":" + std::to_string(id) + "}") != std::string::npos) return m->bytes;
    }
    return {};
  }

  static std::string bars_request(std::uint32_t id, const std::string& symbol, int tf, std::int64_t to, int count) {
    return R"({"t":"bars","id":)" + std::to_string(id) + R"(,"term":")" + kTerm + R"(","symbol":")" + symbol +
           R"(","tf":)" + std::to_string(tf) + R"(,"to":)" + std::to_string(to) + R"(,"count":)" +
           std::to_string(count) + "}";
  }

  fs::path pipes_, data_, err_;
  std::map<std::string, std::string> env_;
  Child core_, terminal_;
  unsigned short port_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Programs, TerminalCore, ::testing::Values("simfeed", "bridge-host"),
                         [](const auto& info) { return info.param == std::string("simfeed") ? "Simfeed" : "Bridge"; });

// A chart's first page is the newest 50,000 bars; scrolling back asks for the
// 50,000 before the oldest one, and the two pages join without a gap.
TEST_P(TerminalCore, FullBarPagesAndTheHistoryBehindThem) {
  start_core();
  start_terminal();
  auto c = page();
  ASSERT_TRUE(wait_for_terminal(*c));
  auto first = ask_series(*c, bars_request(1, "EURUSD", 1, 0, 70000), 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, 1u);
  ASSERT_EQ(first->count, 50000u);
  ASSERT_EQ(first->values.size(), 6u * 50000);
  for (std::size_t i = 6; i < first->values.size(); i += 6) ASSERT_LT(first->values[i - 6], first->values[i]);
  EXPECT_LE(first->values[first->values.size() - 6], kClock + 60);
  const double oldest = first->values[0];
  auto older = ask_series(*c, bars_request(2, "EURUSD", 1, static_cast<std::int64_t>(oldest) - 1, 50000), 2);
  ASSERT_TRUE(older);
  ASSERT_EQ(older->count, 50000u);
  const double newest_older = older->values[older->values.size() - 6];
  EXPECT_LT(newest_older, oldest);
  // The market trades every minute of this stretch, so the pages meet at one minute.
  EXPECT_EQ(oldest - newest_older, 60.0);
}

// A whole Tuesday of a major pair holds more ticks than one page of the
// terminal's answer; the core joins the pages into one day.
TEST_P(TerminalCore, ABusyTickDayComesInSeveralPages) {
  start_core();
  start_terminal();
  auto c = page();
  ASSERT_TRUE(wait_for_terminal(*c));
  const std::int64_t tue = (kClock / 86400 - 1) * 86400 * 1000;
  auto ticks = ask_series(*c,
                          R"({"t":"ticks","id":3,"term":")" + kTerm + R"(","symbol":"EURUSD","from":)" +
                              std::to_string(tue) + R"(,"to":)" + std::to_string(tue + 86'400'000) + "}",
                          3);
  ASSERT_TRUE(ticks);
  EXPECT_EQ(ticks->kind, 3u);
  ASSERT_GT(ticks->count, 400'000u);
  for (std::size_t i = 3; i < ticks->values.size(); i += 3) ASSERT_LT(ticks->values[i - 3], ticks->values[i]);
  EXPECT_GE(ticks->values.front(), tue);
  EXPECT_LT(ticks->values[ticks->values.size() - 3], tue + 86'400'000);
}

TEST_P(TerminalCore, TheCalendarAndIndicatorValuesAreAnswered) {
  start_core();
  start_terminal();
  auto c = page();
  ASSERT_TRUE(wait_for_terminal(*c));
  const std::string calendar = ask_text(*c,
                                        R"({"t":"calendar","id":4,"term":")" + kTerm + R"(","from":)" +
                                            std::to_string(kClock - 14 * 86400) + R"(,"to":)" + std::to_string(kClock) + "}",
                                        4);
  ASSERT_NE(calendar.find(R"("t":"calendar")"), std::string::npos) << calendar;
  EXPECT_NE(calendar.find(R"("currency":"USD")"), std::string::npos) << calendar.substr(0, 400);
  auto ind = ask_series(*c,
                        R"({"t":"indicator","id":5,"term":")" + kTerm +
                            R"(","symbol":"US500","tf":16385,"name":"Simulated\\Moving average","count":50})",
                        5);
  ASSERT_TRUE(ind);
  EXPECT_EQ(ind->kind, 4u);
  EXPECT_EQ(ind->count, 50u);
  ASSERT_EQ(ind->values.size(), 100u);
  for (std::size_t i = 50; i < 100; ++i) EXPECT_TRUE(std::isfinite(ind->values[i])) << i;
}

TEST_P(TerminalCore, LiveTicksAndBarsReachThePage) {
  start_core();
  start_terminal();
  auto c = page();
  ASSERT_TRUE(wait_for_terminal(*c));
  c->send_text(R"({"t":"sub","id":6,"term":")" + kTerm + R"(","symbol":"BTCUSD","tf":1})");
  bool tick = false, bar = false;
  const auto end = Clock::now() + 30s;
  while (!(tick && bar) && Clock::now() < end) {
    auto m = c->next(5s);
    if (!m) continue;
    if (auto s = series_of(*m); s && s->kind == 2 && s->id == 6) {
      bar = s->values.size() >= 6 && s->values[0] >= kClock - 60;
    } else if (!m->binary && m->bytes.find(R"("t":"tick")") != std::string::npos) {
      tick = true;
    }
  }
  EXPECT_TRUE(tick);
  EXPECT_TRUE(bar);
}

// The core goes away and comes back on the same pipe folder: the terminal
// connects again by itself and answers the new core.
TEST_P(TerminalCore, AfterACoreRestartTheTerminalConnectsAgain) {
  start_core();
  start_terminal();
  {
    auto c = page();
    ASSERT_TRUE(wait_for_terminal(*c));
  }
  core_.stop();
  start_core();
  auto c = page();
  ASSERT_TRUE(wait_for_terminal(*c)) << read_file(data_ / "terminal.err");
  auto bars = ask_series(*c, bars_request(7, "XAUUSD", 16385, 0, 100), 7);
  ASSERT_TRUE(bars);
  EXPECT_EQ(bars->count, 100u);
}

}  // namespace
}  // namespace zv::test
