// Every answer read from an outside service has a bound fitting its kind,
// counted after curl has decompressed it: the real curl against loopback
// servers that send a compressed bomb or an answer that never ends. Each
// fetch ends with its own sentence and keeps nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>

#include <boost/json/serialize.hpp>

#include "services/services.hpp"
#include "support.hpp"

namespace zv::services {
namespace {

namespace json = boost::json;
using namespace zv::testing;

double peak_mb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

class AnswerBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("ZENTAVIRA_CURL");
    ::setenv("CURL_CA_BUNDLE", (shared_certs() / "ca.pem").c_str(), 1);
    http = std::make_unique<HttpServer>(web.path, false);
  }
  void TearDown() override { set_service_hosts({}); }

  // Every path answers with `route`.
  void answer(json::object route) { http->routes(json::serialize(json::object{{"*", std::move(route)}})); }

  TempDir web, data;
  std::unique_ptr<HttpServer> http;
};

const json::object kBomb{{"gzip_blanks", 256 << 20}};  // 256 MiB of blanks in about 260 KB
json::object never_ending(int status = 200) {
  return {{"status", status}, {"chunks", json::array{"{\"ok\":true,\"result\":\""}}, {"endless", true},
          {"endless_piece", std::string(65536, 'z')}};
}

TEST_F(AnswerBounds, EachKindEndsWithItsSentence) {
  struct Case {
    const char* what;
    json::object route;
    std::function<std::string()> fetch;  // the failure's text, or "" on success
    std::string_view sentence;
  };
  const std::string base = http->base();
  auto text_of = [](const auto& r) { return r ? std::string() : r.msg(); };
  std::vector<Case> cases = {
      {"a news feed bomb", kBomb,
       [&] {
         FeedReader reader;
         return text_of(reader.fetch_feed(base + "/rss/news", "FXStreet"));
       },
       kNewsAnswer.too_large},
      {"a headline search that never ends", never_ending(),
       [&] {
         ServiceHosts h;
         h.bing_news = h.google_news = h.fxstreet = h.investinglive = base;
         set_service_hosts(h);
         FeedReader reader;
         return text_of(reader.search_headlines(std::string("gold")));
       },
       kNewsAnswer.too_large},
      // The model list does not ask for compression, so a bomb is only its
      // compressed bytes there; an answer that never ends is what it meets.
      {"a model list that never ends", never_ending(), [&] { return text_of(list_ai_models(base + "/v1", std::nullopt)); },
       kModelListAnswer.too_large},
      {"a webhook reply that never ends", never_ending(),
       [&] { return text_of(send_webhook(base + "/hook", "{}")); }, kWebhookAnswer.too_large},
      {"a Telegram reply that never ends", never_ending(),
       [&] {
         ServiceHosts h;
         h.telegram_api = base;
         set_service_hosts(h);
         return text_of(send_telegram("123456:" + std::string(35, 'a'), "getMe", json::object{}));
       },
       kTelegramAnswer.too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answer(c.route);
    EXPECT_EQ(c.fetch(), c.sentence);
  }
  const double mb = peak_mb();
  std::cerr << "peak resident memory of the fetching process: " << static_cast<int>(mb) << " MB (limit 400 MB)\n";
  EXPECT_LT(mb, 400);
}

// An answer just within its bound is read as usual, compressed or not.
TEST_F(AnswerBounds, AnswersWithinTheirBoundAreRead) {
  std::string items;
  for (int i = 0; i < 60; ++i) items += "<item><title>Gold " + std::to_string(i) + "</title></item>";
  answer({{"body", "<rss>" + items + std::string(4 << 20, ' ') + "</rss>"}});
  FeedReader reader;
  auto list = reader.fetch_feed(http->base() + "/rss/news", "FXStreet");
  ASSERT_TRUE(list) << list.msg();
  EXPECT_EQ(list->size(), 60u);
}

// Mend: a headline's title and source were kept as long as the feed made them.
TEST_F(AnswerBounds, HeadlineTextsAreBoundedBeforeTheyAreKept) {
  auto list = read_feed_items("<item><title>" + std::string(5000, 'T') + "</title><source>" +
                                  std::string(5000, 'S') + "</source></item>",
                              "FXStreet");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].title, std::string(kHeadlineTitleChars, 'T') + "\xE2\x80\xA6");
  EXPECT_EQ(list[0].source, std::string(kHeadlineSourceChars, 'S') + "\xE2\x80\xA6");
}

// Mend: a cache written before event texts were bounded was served as it was
// (190 MB to every client). Its texts are cut as it is read, and a cache file
// larger than any bounded cache can be counts as unreadable and is fetched anew.
TEST_F(AnswerBounds, CalendarCacheFromBeforeTheBoundIsCutOrFetchedAnew) {
  const auto cache = data / "forexfactory.json";
  NewsCache old;
  old.fetched = 4'000'000'000;  // fresh: no download
  old.events = {{1704720600, "usd" + std::string(100, 'D'), std::string(100'000, 'T'), 3, std::string(1000, '1'), "2"}};
  write_file(cache, news_cache_to_text(old));
  CalendarFeed cal{[] { return std::int64_t{4'000'000'001}; }};
  auto r = cal.fetch_calendar(cache);
  ASSERT_EQ(r.cache.events.size(), 1u);
  EXPECT_EQ(r.cache.events[0].title, std::string(kEventTitleChars, 'T') + "\xE2\x80\xA6");
  EXPECT_EQ(r.cache.events[0].forecast, std::string(kEventFigureChars, '1') + "\xE2\x80\xA6");
  EXPECT_EQ(r.cache.events[0].previous, "2");

  // 60 MB of cache: not read, so empty and due for a download (which the
  // loopback feed refuses here).
  ServiceHosts h;
  h.calendar_feed = http->base() + "/ff_calendar_thisweek.json";
  set_service_hosts(h);
  answer({{"status", 500}, {"body", "down"}});
  std::ofstream(cache, std::ios::binary | std::ios::trunc)
      << R"({"fetched":4000000000,"events":[{"time":1,"currency":"","title":")" << std::string(60 << 20, 'T')
      << R"(","impact":0,"forecast":"","previous":""}]})";
  auto big = cal.fetch_calendar(cache);
  EXPECT_TRUE(big.cache.events.empty());
  EXPECT_EQ(big.cache.fetched, 0);
}

}  // namespace
}  // namespace zv::services
