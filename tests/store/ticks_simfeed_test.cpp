// Tick requests against the real simulated feed over the real bridge pipe:
// whole days fetched page by page and kept in day files, the current day held
// in memory and topped up, the memory's six days, and the answers given from
// the day files once the feed has gone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "bridge/bridge.hpp"
#include "market.hpp"
#include "store/store.hpp"
#include "support/env.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace zv {
namespace {

using testing::TempFolder;
using Values = std::vector<double>;
using namespace std::chrono_literals;

constexpr std::int64_t day_ms = 86'400'000;
constexpr std::int64_t kWed = 19'676;             // 2023-11-15, a Wednesday on the server clock
constexpr std::int64_t kClock = kWed * 86'400 + 12 * 3600;  // the feed starts at noon
constexpr std::int64_t kOffset = 7'200;           // the feed's default offset from UTC
const std::string kServer = "Zentavira-Simulated";

struct Call {
  std::int64_t from, to;
};

class SimulatedFeed {
 public:
  SimulatedFeed(const std::filesystem::path& pipe_dir, const std::vector<std::string>& switches) {
    std::vector<std::string> args = {test::program_path("simfeed").string(), "--pipe-dir", pipe_dir.string(),
                                     "--clock", std::to_string(kClock), "--once"};
    args.insert(args.end(), switches.begin(), switches.end());
    started_ = std::chrono::steady_clock::now();
    // The feed is ended mid-session; what it still holds then is not this
    // test's business, so its leak report stays quiet.
    try {
      child_ = test::Child(args, {{"ASAN_OPTIONS", "detect_leaks=0"}});
      running_ = true;
    } catch (const std::exception&) {
      running_ = false;
    }
  }
  ~SimulatedFeed() { stop(); }
  void stop() {
    child_.stop();
    running_ = false;
  }
  bool running() const { return running_; }
  // Unix seconds as the feed's clock sees them.
  std::int64_t unix_now() const {
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    return kClock - kOffset + std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  }

 private:
  test::Child child_;
  bool running_ = false;
  std::chrono::steady_clock::time_point started_;
};

class TicksWithSimulatedFeed : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::set_env("ZENTAVIRA_PIPE_DIR", pipes.path().string());
    start_bridge_servers(io.get_executor(), hub, BridgeTimeouts{}, [](std::string_view) {});
    runner = std::thread([this] { io.run(); });
    feed.emplace(pipes.path(), switches());
    ASSERT_TRUE(feed->running());
    cache = new_tick_cache(data.path(), [this] { return feed->unix_now(); });
    for (int i = 0; i < 400 && hub->connected_terminals().empty(); ++i) std::this_thread::sleep_for(25ms);
    ASSERT_FALSE(hub->connected_terminals().empty()) << "the simulated feed did not connect";
    term = hub->connected_terminals().front()->id;
    // What the terminal list does for every connected terminal.
    store->remember_server(term, hub->connected_terminals().front()->live_status().server);
  }
  // The feed's own switches, for fixtures that want a faulty bridge.
  virtual std::vector<std::string> switches() const { return {}; }

  void TearDown() override {
    if (feed) feed->stop();
    work.reset();
    io.stop();
    runner.join();
  }

  Result<Values> ask(std::int64_t first_day, std::int64_t days_after_last, std::string symbol = "EURUSD") {
    FindTickTerminal bridge = tick_terminals_of(hub);
    // Every fetch the request makes is written down on its way to the bridge.
    FindTickTerminal recorded = [this, bridge](const std::string& id) -> std::optional<TickTerminal> {
      auto t = bridge(id);
      if (!t) return t;
      auto inner = t->request_ticks;
      t->request_ticks = [this, inner](std::string s, std::int64_t from, std::int64_t to)
          -> boost::asio::awaitable<Result<FetchedTicks>> {
        calls.push_back({from, to});
        co_return co_await inner(std::move(s), from, to);
      };
      return t;
    };
    std::promise<Result<Values>> answer;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          answer.set_value(co_await handle_ticks(term, symbol, first_day * day_ms,
                                                 days_after_last * day_ms, cache, store, recorded));
        },
        boost::asio::detached);
    return answer.get_future().get();
  }

  // The day's ticks as the feed's market makes them.
  Values expected_day(std::int64_t day) const {
    auto page = market.ticks("EURUSD", day * day_ms, (day + 1) * day_ms - 1, 100'000'000,
                             (kWed + 1) * day_ms);
    Values v;
    for (const auto& t : page->ticks) v.insert(v.end(), {static_cast<double>(t.time_ms), t.bid, t.ask});
    return v;
  }

  TempFolder data, pipes;
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::thread runner;
  std::shared_ptr<BridgeHub> hub = new_bridge_hub();
  std::shared_ptr<Store> store = open_store(data.path());
  std::shared_ptr<TickCache> cache;
  std::optional<SimulatedFeed> feed;
  simfeed::Market market;
  std::string term;
  std::vector<Call> calls;
};

TEST_F(TicksWithSimulatedFeed, OnlineThenOffline) {
  const std::int64_t mon = kWed - 2, tue = kWed - 1, sat = kWed - 4, sun = kWed - 3, fri = kWed - 5,
                     thu = kWed - 6;

  // Two past weekdays: each fetched whole in one paged request, kept in its file.
  auto weekdays = ask(mon, kWed);
  ASSERT_TRUE(weekdays) << weekdays.msg();
  Values both = expected_day(mon);
  const Values tue_ticks = expected_day(tue);
  ASSERT_GT(both.size() / 3, 200'000u) << "a day should take more than one page";
  const std::size_t mon_values = both.size();
  both.insert(both.end(), tue_ticks.begin(), tue_ticks.end());
  EXPECT_EQ(*weekdays, both);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].from, mon * day_ms);
  EXPECT_EQ(calls[0].to, tue * day_ms);
  EXPECT_EQ(std::filesystem::file_size(cache->tick_day_path(kServer, "EURUSD", mon)), mon_values * 8);

  // A weekend has no ticks; its days are stored empty all the same.
  auto weekend = ask(sat, mon);
  ASSERT_TRUE(weekend) << weekend.msg();
  EXPECT_TRUE(weekend->empty());
  EXPECT_EQ(std::filesystem::file_size(cache->tick_day_path(kServer, "EURUSD", sat)), 0u);
  EXPECT_EQ(std::filesystem::file_size(cache->tick_day_path(kServer, "EURUSD", sun)), 0u);

  // Today: fetched whole up to now, held only in memory, then topped up from the
  // last tick held plus 1 ms.
  auto today = ask(kWed, kWed + 1);
  ASSERT_TRUE(today) << today.msg();
  ASSERT_GE(today->size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(cache->tick_day_path(kServer, "EURUSD", kWed)));
  std::this_thread::sleep_for(1500ms);
  calls.clear();
  auto later = ask(kWed, kWed + 1);
  ASSERT_TRUE(later) << later.msg();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].from, static_cast<std::int64_t>((*today)[today->size() - 3]) + 1);
  EXPECT_EQ(calls[0].to, (kWed + 1) * day_ms);
  ASSERT_GE(later->size(), today->size());
  EXPECT_TRUE(std::equal(today->begin(), today->end(), later->begin()));
  for (std::size_t i = 3; i < later->size(); i += 3) ASSERT_LE((*later)[i - 3], (*later)[i]);
  EXPECT_FALSE(std::filesystem::exists(cache->tick_day_path(kServer, "EURUSD", kWed)));

  // Held now: Mon, Tue, Sat, Sun, Wed. Friday makes six; Thursday, the seventh,
  // pushes Monday out, which then comes back from its file, not the feed.
  ASSERT_TRUE(ask(fri, sat));
  ASSERT_TRUE(ask(thu, fri));
  const auto held = cache->held_keys();
  ASSERT_EQ(held.size(), 6u);
  EXPECT_EQ(held.front(), tick_day_key(kServer, "EURUSD", tue));
  calls.clear();
  auto monday = ask(mon, tue);
  ASSERT_TRUE(monday);
  EXPECT_EQ(monday->size(), mon_values);
  EXPECT_TRUE(calls.empty());

  auto too_long = ask(thu - 5, kWed + 1);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.msg(), "Tick request spans too many days");

  // The feed goes away: its past days are answered from the files alone, under
  // the server remembered for it, and a day never written is refused whole.
  feed->stop();
  for (int i = 0; i < 400 && !hub->connected_terminals().empty(); ++i) std::this_thread::sleep_for(25ms);
  ASSERT_TRUE(hub->connected_terminals().empty());
  cache = new_tick_cache(data.path(), [this] { return feed->unix_now(); });
  calls.clear();
  auto offline = ask(fri, kWed);
  ASSERT_TRUE(offline) << offline.msg();
  Values expected = expected_day(fri);
  expected.insert(expected.end(), both.begin(), both.end());
  EXPECT_EQ(*offline, expected);
  EXPECT_TRUE(calls.empty());
  auto missing = ask(tue, kWed + 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.msg(), "These ticks were not saved while the terminal was connected.");
}

// A bridge that pages 1,000 ticks at a time and so reaches the page limit
// long before a day of the simulated market is through.
class TicksFromAShortPagingFeed : public TicksWithSimulatedFeed {
 protected:
  std::vector<std::string> switches() const override { return {"--page-ticks", "1000"}; }
};

TEST_F(TicksFromAShortPagingFeed, ADayCutAtThePageLimitIsServedButOnlyKeptOnceWhole) {
  const std::int64_t tue = kWed - 1;
  const Values whole = expected_day(tue);
  const auto file = cache->tick_day_path(kServer, "EURUSD", tue);
  ASSERT_GT(whole.size() / 3, 64'000u) << "the day should outlast the page limit";

  auto first = ask(tue, kWed);
  ASSERT_TRUE(first) << first.msg();
  EXPECT_EQ(first->size(), 64'000u * 3);  // 64 pages of 1,000
  EXPECT_TRUE(std::equal(first->begin(), first->end(), whole.begin()));
  EXPECT_FALSE(std::filesystem::exists(file));

  // Each further request goes on from the last tick held, until the day is whole.
  Values served = *first;
  for (int round = 0; round < 20 && !std::filesystem::exists(file); ++round) {
    auto more = ask(tue, kWed);
    ASSERT_TRUE(more) << more.msg();
    ASSERT_GT(more->size(), served.size());
    served = *more;
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(served, whole);
  EXPECT_EQ(std::filesystem::file_size(file), whole.size() * 8);

  // The whole day is what another cache, or the store alone, serves from now on.
  cache = new_tick_cache(data.path(), [this] { return feed->unix_now(); });
  calls.clear();
  auto again = ask(tue, kWed);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, whole);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace zv
