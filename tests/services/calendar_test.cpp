// The economic calendar: date reading, the throttles on a fake clock, the
// week-by-week merge into the cache file, and the failure texts, with the
// real curl against a loopback HTTPS feed.
#include <gtest/gtest.h>

#include "services/services.hpp"
#include <boost/json/serialize.hpp>

#include "support.hpp"

namespace zv::services {
namespace {

using namespace zv::testing;

// Checks the economic calendar from the reading of one event up to a whole download. The table
// tests call the parsing functions directly; the fixture tests serve a feed from a loopback HTTPS
// server, call fetch_calendar and compare the returned cache, the file on disk and the number of
// requests. Time comes from the fixture's `now`, read through a lambda, so a test moves the clock
// by assigning to it. A CalendarFeed remembers its last try, so the order of calls and clock steps
// matters.
constexpr std::int64_t k2024_01_08 = 1704672000;  // 2024-01-08 00:00:00 UTC

// The time is UTC, so the offset is subtracted: 08:30 at -05:00 becomes 13:30, and at +01:00
// 07:30. Slashes or a blank may stand between the numbers and text after a z is ignored, but a
// fraction of a second, a leading blank or a missing or half-written zone refuses the date.
TEST(CalendarDates, Table) {
  struct Case {
    std::string date;
    std::optional<std::int64_t> time;
  } cases[] = {
      {"2024-01-08T08:30:00-05:00", k2024_01_08 + 13 * 3600 + 1800},
      {"2024-01-08T08:30:00+01:00", k2024_01_08 + 7 * 3600 + 1800},
      {"2024-01-08T08:30:00Z", k2024_01_08 + 8 * 3600 + 1800},
      {"2024-01-08T08:30:00zanything", k2024_01_08 + 8 * 3600 + 1800},
      {"2024/01/08 08:30:00-05:00", k2024_01_08 + 13 * 3600 + 1800},
      {"2024-01-08T08:30:00", std::nullopt},
      {"2024-01-08T08:30:00.000Z", std::nullopt},
      {" 2024-01-08T08:30:00Z", std::nullopt},
      {"2024-01-08T08:30:00+01", std::nullopt},
      {"2024-0a-08T08:30:00Z", std::nullopt},
      {"2024-01-08T08:30:0\xc3\xa9Z", std::nullopt},
      {"1969-12-31T23:59:59Z", -1},
  };
  for (const auto& c : cases) {
    Raw r{"t", "usd", c.date, "", "", ""};
    auto e = news_event_from_raw(r);
    // The last row expects -1, one second before 1970, as a real time; a refused date must
    // therefore be an empty optional and not a special number.
    EXPECT_EQ(e ? std::optional<std::int64_t>(e->time) : std::nullopt, c.time) << c.date;
  }
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  // 2000-01-01 is day 10957; January's 31 days and the leap February's 29 bring 1 March to 11017.
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(-1, 12, 31), -719529);
}

TEST(CalendarEvents, FieldsAreTrimmedAndImpactRead) {
  struct Case {
    std::string impact;
    std::uint8_t want;
  } cases[] = {{" High ", 3}, {"MEDIUM", 2}, {"low", 1}, {"", 0}, {"Holiday", 0}};
  for (const auto& c : cases) {
    auto e = news_event_from_raw({" CPI m/m ", " usd ", "2024-01-08T08:30:00Z", c.impact, " 0.3% ", " 0.1% "});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->impact, c.want) << c.impact;
    EXPECT_EQ(e->currency, "USD");
    EXPECT_EQ(e->title, "CPI m/m");
    EXPECT_EQ(e->forecast, "0.3%");
    EXPECT_EQ(e->previous, "0.1%");
  }
}

class Calendar : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CURL_CA_BUNDLE", (shared_certs() / "ca.pem").c_str(), 1);
    ::unsetenv("ZENTAVIRA_CURL");
    https = std::make_unique<HttpServer>(web.path, true, shared_certs());
    ServiceHosts h;
    h.calendar_feed = https->base() + "/ff_calendar_thisweek.json";
    set_service_hosts(h);
    cache = data / "calendar" / "forexfactory.json";
  }
  void feed(const std::string& body, int status = 200) {
    https->routes(R"({"/ff_calendar_thisweek.json":{"status":)" + std::to_string(status) +
                  R"(,"body":)" + boost::json::serialize(boost::json::value(body)) + "}}");
  }
  std::size_t downloads() const { return https->requests().size(); }
  TempDir web, data;
  fs::path cache;
  std::unique_ptr<HttpServer> https;
  std::int64_t now = k2024_01_08 + 86400;
  CalendarFeed cal{[this] { return now; }};
};

std::string event(const std::string& date, const std::string& title) {
  return R"({"title":")" + title + R"(","country":"EUR","date":")" + date + R"(","impact":"High"})";
}

TEST_F(Calendar, DownloadsMergesAndWritesTheCache) {
  // A cached week before, a cached event inside the new week, one after it.
  NewsCache old;
  old.fetched = 1;
  // The new events run from midnight on the 8th to 10:00 on the 9th. The cached one at 01:00 on
  // the 8th falls between them and must give way; those a week before and 30 days after must stay.
  old.events = {{k2024_01_08 - 86400 * 7, "USD", "old week", 1, "", ""},
                {k2024_01_08 + 3600, "USD", "replaced", 1, "", ""},
                {k2024_01_08 + 86400 * 30, "USD", "later", 1, "", ""}};
  fs::create_directories(cache.parent_path());
  write_file(cache, news_cache_to_text(old));
  // Sent out of order and with one unreadable date: the result must be sorted by time and lose
  // just that event.
  feed("[" + event("2024-01-09T10:00:00Z", "second") + "," + event("2024-01-08T00:00:00Z", "first") +
       "," + event("bad date", "dropped") + "]");
  auto r = cal.fetch_calendar(cache);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.cache.fetched, now);
  std::vector<std::string> titles;
  for (auto& e : r.cache.events) titles.push_back(e.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"old week", "first", "second", "later"}));
  EXPECT_EQ(read_file(cache), news_cache_to_text(r.cache));
  auto req = https->requests().back();
  EXPECT_EQ(str(req["headers"].as_object()["user-agent"]),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Zentavira");
  for (auto& e : fs::directory_iterator(cache.parent_path()))
    EXPECT_EQ(e.path().filename(), "forexfactory.json");
}

TEST_F(Calendar, FreshCacheAndRecentTriesDownloadNothing) {
  feed("[" + event("2024-01-09T10:00:00Z", "a") + "]");
  ASSERT_FALSE(cal.fetch_calendar(cache).error);
  ASSERT_EQ(downloads(), 1u);
  // The limit after a success is 3600 seconds: one second short of it the cache answers, and at
  // exactly 3600 a new download starts.
  now += 3599;
  EXPECT_EQ(cal.fetch_calendar(cache).cache.events.size(), 1u);
  EXPECT_EQ(downloads(), 1u);
  now += 1;
  cal.fetch_calendar(cache);
  EXPECT_EQ(downloads(), 2u);

  // After a failed try at T, nothing until T + 600, and no error text then.
  feed("nope", 500);
  // A full hour passes first, or the success just before would hold back the download that has to
  // fail.
  now += 3600;
  const std::int64_t t = now;
  auto failed = cal.fetch_calendar(cache);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(*failed.error, "ForexFactory could not be reached (curl: (22) The requested URL returned error: 500).");
  EXPECT_EQ(failed.cache.events.size(), 1u);
  now = t + 599;
  EXPECT_FALSE(cal.fetch_calendar(cache).error);
  EXPECT_EQ(downloads(), 3u);
  now = t + 600;
  EXPECT_TRUE(cal.fetch_calendar(cache).error);
  EXPECT_EQ(downloads(), 4u);
}

// A missing date key spoils the whole answer, while a date that cannot be read drops its event and
// here leaves an empty list.
TEST_F(Calendar, FailureTexts) {
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"{}", "ForexFactory did not answer with a calendar."},
      {R"([{"title":"x","country":"EUR"}])", "ForexFactory did not answer with a calendar."},
      {"[" + event("2024-01-08T08:30:00", "no zone") + "]", "ForexFactory sent an empty calendar."},
      {"[]", "ForexFactory sent an empty calendar."},
  };
  for (const auto& c : cases) {
    // A new feed for each case, because the clock stands still and a feed that has just failed
    // would stay quiet for 600 seconds and return no error.
    CalendarFeed fresh{[this] { return now; }};
    feed(c.body);
    auto r = fresh.fetch_calendar(cache);
    ASSERT_TRUE(r.error) << c.body;
    EXPECT_EQ(*r.error, c.error);
    EXPECT_FALSE(fs::exists(cache));
  }
  write_file(data / "garbage.json", "not json");
  ::setenv("ZENTAVIRA_CURL", "/nonexistent/curl", 1);
  CalendarFeed fresh{[this] { return now; }};
  auto r = fresh.fetch_calendar(data / "garbage.json");
  ::unsetenv("ZENTAVIRA_CURL");
  EXPECT_EQ(r.cache, NewsCache{});
  EXPECT_EQ(*r.error, "Could not start the download: No such file or directory (os error 2)");
}

TEST_F(Calendar, KeepsTheNewest20000) {
  NewsCache old;
  for (int i = 0; i < 20000; ++i) old.events.push_back({i, "USD", "e" + std::to_string(i), 0, "", ""});
  fs::create_directories(cache.parent_path());
  write_file(cache, news_cache_to_text(old));
  std::string body = "[";
  for (int i = 0; i < 50; ++i) body += (i ? "," : "") + event("2024-01-08T00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "Z", "n");
  feed(body + "]");
  auto r = cal.fetch_calendar(cache);
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.cache.events.size(), 20000u);
  // 20,000 cached events at seconds 0 to 19999 plus 50 new ones make 20,050, so the oldest 50,
  // times 0 to 49, fall away and 50 is the first left.
  EXPECT_EQ(r.cache.events.front().time, 50);
  EXPECT_EQ(r.cache.events.back().time, k2024_01_08 + 49);
}

}  // namespace
}  // namespace zv::services
