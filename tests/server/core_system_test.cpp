// The whole core over loopback: zentavira-core with the simulated feed as its
// terminal, talked to by a real WebSocket client as a page would.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "support/process.hpp"
#include "support/ws_client.hpp"

namespace zv::test {
namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kFeed = "PC8A5A192975387C8";  // the simulated feed's terminal id

struct Frame {
  std::uint32_t kind = 0, id = 0, count = 0, extra = 0;
  std::vector<double> values;
};

Frame read_frame(const std::string& bytes) {
  Frame f;
  std::uint32_t head[4];
  std::memcpy(head, bytes.data(), 16);
  f.kind = head[0], f.id = head[1], f.count = head[2], f.extra = head[3];
  f.values.resize((bytes.size() - 16) / 8);
  if (!f.values.empty()) std::memcpy(f.values.data(), bytes.data() + 16, f.values.size() * 8);
  return f;
}

class CoreSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    pipes_ = fresh_dir("pipes");
    data_ = fresh_dir("data");
    env_ = {{"ZENTAVIRA_PIPE_DIR", pipes_.string()}, {"ZENTAVIRA_ENDPOINT_TOKEN", kToken},
            {"HOME", data_.string()},
            {"APPDATA", appdata_.empty() ? (data_ / "appdata").string() : (appdata_ / "Roaming").string()}};
    core_ = Child({program_path("zentavira-core").string(), "--data-dir", data_.string()}, env_, true);
    port_ = static_cast<unsigned short>(std::stoi(core_.read_line()));
    start_feed();
  }
  void TearDown() override {
    feed_.stop();
    core_.stop();
    std::filesystem::remove_all(pipes_);
    std::filesystem::remove_all(data_);
  }

  void start_feed() {
    feed_ = Child({program_path("simfeed").string(), "--live-ms", "50", "--retry-ms", "100"}, env_);
  }

  std::unique_ptr<WsClient> client() {
    return std::make_unique<WsClient>(port_, "/?token=" + kToken, "zentavira://localhost");
  }

  // Reads messages until one satisfies `want`; fails the test after `wait`.
  static WsMessage until(WsClient& c, const std::function<bool(const WsMessage&)>& want,
                         std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
      auto m = c.next(std::chrono::milliseconds(500));
      if (getenv("ZV_TRACE") && m) std::cerr << "got " << (m->binary ? "binary " + std::to_string(m->bytes.size()) : m->bytes.substr(0, 200)) << "\n";
      if (m && want(*m)) return *m;
    }
    ADD_FAILURE() << "no matching message";
    std::cerr << "no matching message\n";
    return {};
  }
  static boost::json::object until_text(WsClient& c, const std::string& tag,
                                        std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    auto m = until(c, [&](const WsMessage& m) {
      return !m.binary && boost::json::parse(m.bytes).as_object().at("t") == tag.c_str();
    }, wait);
    return m.bytes.empty() ? boost::json::object{} : boost::json::parse(m.bytes).as_object();
  }
  static Frame until_frame(WsClient& c, std::uint32_t kind, std::uint32_t id) {
    auto m = until(c, [&](const WsMessage& m) {
      if (!m.binary || m.bytes.size() < 16) return false;
      auto f = read_frame(m.bytes);
      return f.kind == kind && f.id == id;
    });
    return read_frame(m.bytes);
  }

  // Waits until the feed is registered, as the terminal list shows it.
  void wait_for_feed(WsClient& c, bool connected = true) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      c.send_text(R"({"t":"terminals"})");
      auto msg = until_text(c, "terminals");
      for (auto& t : msg["list"].as_array()) {
        if (t.at("id") == kFeed.c_str() && t.at("connected").as_bool() == connected) return;
      }
      if (!connected && msg["list"].as_array().empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "the simulated feed never showed as " << (connected ? "connected" : "gone");
  }

  std::filesystem::path pipes_, data_;
  std::filesystem::path appdata_;  // set by fixtures with installed terminals
  std::map<std::string, std::string> env_;
  Child core_, feed_;
  unsigned short port_ = 0;
};

TEST_F(CoreSystem, TheFeedIsListedAsTheSimulatedTerminal) {
  auto c = client();
  wait_for_feed(*c);
  c->send_text(R"({"t":"terminals"})");
  auto msg = until_text(*c, "terminals");
  ASSERT_EQ(msg["list"].as_array().size(), 1u);
  auto& t = msg["list"].as_array()[0].as_object();
  EXPECT_EQ(t.at("name"), "Simulated feed");
  EXPECT_TRUE(t.at("synthetic").as_bool());
  EXPECT_FALSE(t.at("running").as_bool());
  EXPECT_TRUE(t.at("ready").as_bool());
  EXPECT_EQ(t.size(), 22u);
}

TEST_F(CoreSystem, MarketDataFromTheLiveFeed) {
  auto c = client();
  wait_for_feed(*c);

  c->send_text(R"({"t":"symbols","term":")" + kFeed + R"("})");
  auto symbols = until_text(*c, "symbols");
  EXPECT_EQ(symbols["term"], kFeed.c_str());
  ASSERT_GE(symbols["list"].as_array().size(), 10u);
  std::string symbol = symbols["list"].as_array()[0].at("name").as_string().c_str();

  c->send_text(R"({"t":"bars","id":7,"term":")" + kFeed + R"(","symbol":")" + symbol + R"(","tf":16385,"to":0,"count":500})");
  auto bars = until_frame(*c, 1, 7);
  EXPECT_EQ(bars.count, 500u);
  EXPECT_EQ(bars.values.size(), 500u * 6);
  for (std::size_t i = 6; i < bars.values.size(); i += 6) ASSERT_LT(bars.values[i - 6], bars.values[i]);

  c->send_text(R"({"t":"spec","id":8,"term":")" + kFeed + R"(","symbol":")" + symbol + R"("})");
  auto spec = until_text(*c, "spec");
  EXPECT_EQ(spec["id"].as_int64(), 8);
  EXPECT_GT(spec["spec"].at("tickValue").as_double(), 0);

  std::int64_t to_ms = static_cast<std::int64_t>(bars.values[bars.values.size() - 6]) * 1000;
  c->send_text(R"({"t":"ticks","id":9,"term":")" + kFeed + R"(","symbol":")" + symbol +
               R"(","from":)" + std::to_string(to_ms - 3600'000) + R"(,"to":)" + std::to_string(to_ms) + "}");
  auto ticks = until_frame(*c, 3, 9);
  EXPECT_EQ(ticks.values.size(), ticks.count * 3u);

  c->send_text(R"({"t":"calendar","id":10,"term":")" + kFeed + R"(","from":0,"to":4102444800})");
  auto cal = until_text(*c, "calendar");
  EXPECT_EQ(cal["id"].as_int64(), 10);

  c->send_text(R"({"t":"indicators","id":11,"term":")" + kFeed + R"("})");
  auto inds = until_text(*c, "indicators");
  ASSERT_EQ(inds["list"].as_array().size(), 2u);
  EXPECT_EQ(inds["list"].as_array()[0], "Simulated\\Moving average");

  c->send_text(R"({"t":"indicator","id":12,"term":")" + kFeed + R"(","symbol":")" + symbol +
               R"(","tf":16385,"name":"Simulated\\Momentum","to":0,"count":100})");
  auto ind = until_frame(*c, 4, 12);
  EXPECT_EQ(ind.count, 100u);
  EXPECT_EQ(ind.values.size(), ind.count * (1u + ind.extra));
}

TEST_F(CoreSystem, LiveBarsAndTicksFollowASubscription) {
  auto c = client();
  wait_for_feed(*c);
  c->send_text(R"({"t":"sub","id":21,"term":")" + kFeed + R"(","symbol":"BTCUSD","tf":1})");
  auto update = until_frame(*c, 2, 21);
  EXPECT_GE(update.count, 1u);
  auto tick = until_text(*c, "tick");
  EXPECT_EQ(tick["id"].as_int64(), 21);
  EXPECT_TRUE(tick["bid"].is_number());
  c->send_text(R"({"t":"unsub","id":21})");
  // Whatever was already queued drains; after that, silence for this id.
  auto drain_until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < drain_until && c->next(std::chrono::milliseconds(300))) {
  }
  auto later = c->next(std::chrono::milliseconds(800));
  EXPECT_FALSE(later) << (later ? later->bytes.substr(0, 100) : "");
}

TEST_F(CoreSystem, SettingsAndInOrderReplies) {
  auto c = client();
  c->send_text("not json");
  c->send_text(R"({"t":"no_such_request","id":1})");
  c->send_text(R"({"t":"bars","id":2,"term":"x","symbol":"y","tf":1,"to":0})");  // no count
  c->send_text(R"({"t":"kv_set","scope":"app","key":"zentavira.settings.v1","value":"{\"a\":1}"})");
  for (int id = 1; id <= 20; ++id) c->send_text(R"({"t":"kv_all","id":)" + std::to_string(id) + R"(,"scope":"app"})");
  for (int id = 1; id <= 20; ++id) {
    auto m = until_text(*c, "kv_all");
    ASSERT_EQ(m["id"].as_int64(), id);
    EXPECT_EQ(m["map"].at("zentavira.settings.v1"), "{\"a\":1}");
  }
  c->send_text(R"({"t":"kv_set","scope":"app","key":"zentavira.settings.v1","value":null})");
  c->send_text(R"({"t":"kv_all","id":99,"scope":"app"})");
  EXPECT_TRUE(until_text(*c, "kv_all")["map"].as_object().empty());
}

TEST_F(CoreSystem, TheStoreAnswersOnceTheFeedHasGone) {
  auto c = client();
  wait_for_feed(*c);
  c->send_text(R"({"t":"symbols","term":")" + kFeed + R"("})");
  until_text(*c, "symbols");
  c->send_text(R"({"t":"bars","id":3,"term":")" + kFeed + R"(","symbol":"EURUSD","tf":16385,"to":0,"count":200})");
  auto live = until_frame(*c, 1, 3);
  ASSERT_EQ(live.count, 200u);

  feed_.stop();
  wait_for_feed(*c, false);
  c->send_text(R"({"t":"bars","id":4,"term":")" + kFeed + R"(","symbol":"EURUSD","tf":16385,"to":0,"count":50})");
  auto stored = until_frame(*c, 1, 4);
  ASSERT_EQ(stored.count, 50u);
  EXPECT_EQ(stored.values.back(), live.values.back());
  c->send_text(R"({"t":"symbols","term":")" + kFeed + R"("})");
  EXPECT_GE(until_text(*c, "symbols")["list"].as_array().size(), 10u);
  c->send_text(R"({"t":"bars","id":5,"term":"PNOTHINGSAVED0000","symbol":"EURUSD","tf":16385,"to":0,"count":50})");
  auto err = until_text(*c, "bars_error");
  EXPECT_EQ(err["msg"], "This terminal is not running and nothing is saved for this request.");
  c->send_text(R"({"t":"indicator","id":6,"term":")" + kFeed + R"(","symbol":"EURUSD","tf":16385,"name":"Simulated\\Momentum","to":0,"count":10})");
  EXPECT_EQ(until_text(*c, "bars_error")["msg"], "Start this terminal to see its indicators; their values are not saved.");
}

TEST_F(CoreSystem, DataStoredBeforeAnyTerminalListIsFoundOnceTheFeedHasGone) {
  // No "terminals" request in this test: the terminal list is never built.
  auto c = client();
  const auto bars = [&](std::uint32_t id, int count) {
    c->send_text(R"({"t":"bars","id":)" + std::to_string(id) + R"(,"term":")" + kFeed +
                 R"(","symbol":"EURUSD","tf":16385,"to":0,"count":)" + std::to_string(count) + "}");
  };
  const auto answer_to = [&](std::uint32_t id) {
    return until(*c, [&](const WsMessage& m) {
      if (m.binary) return m.bytes.size() >= 16 && read_frame(m.bytes).id == id;
      const auto o = boost::json::parse(m.bytes).as_object();
      return o.contains("id") && o.at("id").as_int64() == id;
    });
  };
  Frame live;
  for (std::uint32_t id = 1;; ++id) {
    ASSERT_LT(id, 200u) << "the feed never answered";
    bars(id, 100);
    auto m = answer_to(id);
    if (m.binary) {
      live = read_frame(m.bytes);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the feed is still connecting
  }
  ASSERT_EQ(live.count, 100u);

  feed_.stop();
  // Indicators need the terminal itself: their refusal tells that it has gone.
  for (std::uint32_t id = 1000;; ++id) {
    ASSERT_LT(id, 1200u) << "the feed never went";
    c->send_text(R"({"t":"indicator","id":)" + std::to_string(id) + R"(,"term":")" + kFeed +
                 R"(","symbol":"EURUSD","tf":16385,"name":"Simulated\\Momentum","to":0,"count":10})");
    auto m = answer_to(id);
    if (!m.binary && boost::json::parse(m.bytes).as_object().at("msg") ==
                         "Start this terminal to see its indicators; their values are not saved.") {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  bars(2000, 50);
  auto stored = answer_to(2000);
  ASSERT_TRUE(stored.binary) << stored.bytes;
  EXPECT_EQ(read_frame(stored.bytes).count, 50u);
  EXPECT_EQ(read_frame(stored.bytes).values.back(), live.values.back());
}

TEST_F(CoreSystem, SlowRequestsDoNotHoldUpLaterOnes) {
  // The feed answers bars requests a second late; requests answered in the
  // client task, and faster requests, overtake them.
  feed_.stop();
  feed_ = Child({program_path("simfeed").string(), "--retry-ms", "100", "--delay", "102=1000"}, env_);
  auto c = client();
  wait_for_feed(*c);
  c->send_text(R"({"t":"bars","id":40,"term":")" + kFeed + R"(","symbol":"BTCUSD","tf":16385,"to":0,"count":10})");
  c->send_text(R"({"t":"spec","id":41,"term":")" + kFeed + R"(","symbol":"BTCUSD"})");
  c->send_text(R"({"t":"kv_all","id":42,"scope":"app"})");
  std::vector<std::uint32_t> order;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (order.size() < 3 && std::chrono::steady_clock::now() < end) {
    auto m = c->next(std::chrono::milliseconds(500));
    if (!m) continue;
    if (m->binary) {
      auto f = read_frame(m->bytes);
      if (f.kind == 1) order.push_back(f.id);
      continue;
    }
    auto j = boost::json::parse(m->bytes).as_object();
    if (j.contains("id") && j["t"] != "tick") order.push_back(static_cast<std::uint32_t>(j["id"].as_int64()));
  }
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order.back(), 40u);
}

// Installed terminals found under APPDATA come first, the simulated feed after
// them; a terminal operation answers its result, then a fresh list.
class CoreWithTerminals : public CoreSystem {
 protected:
  void SetUp() override {
    appdata_ = fresh_dir("appdata");
    add_terminal("0123456789ABCDEF0123456789ABCDEF", "Alpha MT5", {"Alpha-Demo", "Alpha-Live"});
    add_terminal("FEDCBA9876543210FEDCBA9876543210", "Beta MT5", {"Beta-Server"});
    CoreSystem::SetUp();
  }
  void TearDown() override {
    CoreSystem::TearDown();
    std::filesystem::remove_all(appdata_);
  }
  void add_terminal(const std::string& folder, const std::string& program, const std::vector<std::string>& servers) {
    auto install = appdata_ / "Programs" / program;
    std::filesystem::create_directories(install);
#ifdef _WIN32
    // The fake terminal is a Linux program; here the list needs only the file
    // (a start of it fails, and the test takes any result).
    std::ofstream(install / "terminal64.exe", std::ios::binary) << "MZ";
#else
    std::filesystem::copy_file(build_dir() / "fake-terminal", install / "terminal64.exe");
#endif
    std::ofstream(install / "fake-terminal.conf") << "exit_after_ms=1500\n";
    auto data = appdata_ / "Roaming" / "MetaQuotes" / "Terminal" / folder;
    std::filesystem::create_directories(data);
    std::string origin = "\xFF\xFE";  // UTF-16LE with its byte-order mark
    for (char ch : install.string()) origin += ch, origin += '\0';
    std::ofstream(data / "origin.txt", std::ios::binary) << origin;
    for (const auto& s : servers) std::filesystem::create_directories(data / "bases" / s);
  }
};

TEST_F(CoreWithTerminals, ListsInstalledTerminalsThenTheFeed) {
  auto c = client();
  wait_for_feed(*c);
  c->send_text(R"({"t":"terminals"})");
  auto list = until_text(*c, "terminals")["list"].as_array();
  ASSERT_EQ(list.size(), 3u) << boost::json::serialize(list);
  auto& alpha = list[0].as_object();
  EXPECT_EQ(alpha.at("id"), "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(alpha.at("name"), "Alpha MT5");
  EXPECT_EQ(alpha.at("servers"), (boost::json::array{"Alpha-Demo", "Alpha-Live"}));
  EXPECT_TRUE(alpha.at("ready").as_bool());
  EXPECT_FALSE(alpha.at("connected").as_bool());
  EXPECT_FALSE(alpha.at("bridgeInstalled").as_bool());
  EXPECT_FALSE(alpha.at("running").as_bool());
  EXPECT_EQ(alpha.size(), 22u);
  EXPECT_EQ(list[1].at("name"), "Beta MT5");
  EXPECT_EQ(list[2].at("id"), kFeed.c_str());
  EXPECT_TRUE(list[2].at("synthetic").as_bool());

  c->send_text(R"({"t":"term_start","id":50,"term":"FEDCBA9876543210FEDCBA9876543210","show":"hidden"})");
  auto result = until_text(*c, "term_result");
  EXPECT_EQ(result["id"].as_int64(), 50);
  EXPECT_TRUE(result.contains("ok") && result.contains("msg") && result.contains("needsRestart"));
  // The very next message is the fresh list.
  auto next = c->next_text(std::chrono::seconds(20));
  EXPECT_NE(next.find("\"t\":\"terminals\""), std::string::npos) << next;
}

TEST_F(CoreSystem, AdmissionNeedsTheOriginAndTheToken) {
  EXPECT_THROW(WsClient(port_, "/?token=" + kToken, "http://localhost"), std::exception);
  EXPECT_THROW(WsClient(port_, "/?token=wrong", "zentavira://localhost"), std::exception);
  EXPECT_THROW(WsClient(port_, "/", "zentavira://localhost"), std::exception);
  EXPECT_NO_THROW(WsClient(port_, "/?token=" + kToken, "https://zentavira.localhost"));
}

}  // namespace
}  // namespace zv::test
