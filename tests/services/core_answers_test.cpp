// Outside services that answer too much, seen from outside: the real
// zentavira-core, the real curl, and loopback servers that send a compressed
// bomb, a calendar of huge titles or a chat line that never ends. Each fetch
// must end with its sentence, the core's memory must stay bounded, and the
// calendar must go on working afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "services/services.hpp"
#include "support.hpp"
#include "support/process.hpp"
#include "support/ws_client.hpp"

namespace zv::services {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using zv::testing::HttpServer;
using zv::testing::TempDir;

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// What the core is allowed to reach, under the sanitizers' own overhead, while
// it refuses an answer of a gigabyte or more. It went past 4 GB before the
// answers were bounded.
constexpr double kPeakLimitMb = 900;

// A calendar event as the feed sends it, with a title of `title_chars` letters.
std::string raw_event(std::size_t title_chars) {
  json::object o{{"title", std::string(title_chars, 'T')},
                 {"country", "USD"},
                 {"date", "2024-01-08T08:30:00-05:00"},
                 {"impact", "High"},
                 {"forecast", "0.3%"},
                 {"previous", "0.1%"}};
  return json::serialize(o);
}

class CoreAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    https_ = std::make_unique<HttpServer>(web_.path, true, zv::testing::shared_certs());
    http_ = std::make_unique<HttpServer>(chat_web_.path, false);
    data_ = zv::test::fresh_dir("answers-data");
    pipes_ = zv::test::fresh_dir("answers-pipes");
    err_ = data_ / "core.err";
  }
  void TearDown() override {
    core_.stop();
    fs::remove_all(data_);
    fs::remove_all(pipes_);
  }

  void start_core() {
    std::map<std::string, std::string> env = {
        {"ZENTAVIRA_PIPE_DIR", pipes_.string()},
        {"ZENTAVIRA_ENDPOINT_TOKEN", kToken},
        {"ZENTAVIRA_CALENDAR_FEED", https_->base() + "/ff_calendar_thisweek.json"},
        {"CURL_CA_BUNDLE", (zv::testing::shared_certs() / "ca.pem").string()},
        {"HOME", data_.string()},
        {"APPDATA", (data_ / "appdata").string()},
        {"ASAN_OPTIONS", "quarantine_size_mb=0:detect_leaks=0"},
    };
    const std::string cmd = "exec '" + (zv::test::build_dir() / "zentavira-core").string() + "' --data-dir '" +
                            (data_ / "data").string() + "' 2>>'" + err_.string() + "'";
    core_ = zv::test::Child({"/bin/sh", "-c", cmd}, env, true);
    const auto line = core_.read_line(60s);
    ASSERT_FALSE(line.empty()) << zv::testing::read_file(err_);
    port_ = static_cast<unsigned short>(std::stoi(line));
    page_ = std::make_unique<zv::test::WsClient>(port_, "/?token=" + kToken, "zentavira://localhost");
    started_mb_ = peak_mb();
  }

  fs::path cache_file() const { return data_ / "data" / "calendar" / "forexfactory.json"; }

  // One "news" request and its reply.
  json::object news() {
    const auto id = ++next_id_;
    page_->send_text(R"({"t":"news","id":)" + std::to_string(id) + "}");
    return reply("news", id, 120s);
  }

  // The text reply of tag `tag` (or "request_error") to request `id`.
  json::object reply(const std::string& tag, std::uint32_t id, std::chrono::seconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      auto m = page_->next(1s);
      if (!m || m->binary) continue;
      auto v = json::parse(m->bytes).as_object();
      if (!v.contains("id") || v.at("id").to_number<std::uint32_t>() != id) continue;
      const std::string t(v.at("t").as_string());
      if (t == tag || t == "request_error") return v;
    }
    ADD_FAILURE() << "no " << tag << " reply to request " << id;
    return {};
  }

  // The highest resident memory the core has had, in MB.
  double peak_mb() const {
    std::ifstream in("/proc/" + std::to_string(core_.pid()) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
  }

  void report_peak(const char* what) {
    const double mb = peak_mb();
    std::cerr << what << ": the core's peak resident memory was " << static_cast<int>(mb) << " MB, against "
              << static_cast<int>(started_mb_) << " MB once started (limit " << kPeakLimitMb << " MB)\n";
    EXPECT_GT(mb, 0);
    EXPECT_LT(mb, kPeakLimitMb) << what;
  }

  void calendar_route(const json::object& route) {
    https_->routes(json::serialize(json::object{{"/ff_calendar_thisweek.json", route}}));
  }

  TempDir web_, chat_web_;
  std::unique_ptr<HttpServer> https_, http_;
  fs::path data_, pipes_, err_;
  zv::test::Child core_;
  unsigned short port_ = 0;
  std::unique_ptr<zv::test::WsClient> page_;
  std::uint32_t next_id_ = 0;
  double started_mb_ = 0;
};

// A cache of one event, an hour old or more, so the next "news" downloads.
const std::string kSeededCache =
    R"({"fetched":0,"events":[{"time":1704720600,"currency":"EUR","title":"Kept","impact":2,"forecast":"","previous":""}]})";

// Mend: curl decompressed the feed's answer and the core read all of it, so
// 1 MB of gzip (a gigabyte of blanks) took it past 4 GB; and a calendar of
// 2,000 events with 100 KB titles was read whole. Both now end at the answer's
// bound: the sentence comes beside the cached events, nothing is kept, and the
// calendar answers from its cache afterwards.
TEST_F(CoreAnswers, CalendarAnswersPastTheirBoundAreRefusedAndTheCacheKept) {
  struct Case {
    const char* what;
    json::object route;
  } cases[] = {
      {"a gzip bomb of a gigabyte of blanks", {{"gzip_blanks", 1 << 30}}},
      {"2,000 events with 100 KB titles",
       {{"repeat",
         {{"head", "["}, {"piece", raw_event(100'000) + ","}, {"count", 1999}, {"tail", raw_event(100'000) + "]"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(cache_file().parent_path());
    zv::testing::write_file(cache_file(), kSeededCache);
    calendar_route(c.route);
    https_->clear_log();
    start_core();

    auto first = news();
    ASSERT_TRUE(first.contains("error"));
    ASSERT_TRUE(first.at("error").is_string());
    EXPECT_EQ(first.at("error").as_string(), kCalendarAnswer.too_large);
    ASSERT_EQ(first.at("events").as_array().size(), 1u);
    EXPECT_EQ(first.at("events").as_array()[0].at("title").as_string(), "Kept");
    EXPECT_EQ(zv::testing::read_file(cache_file()), kSeededCache) << "nothing of the answer is kept";
    report_peak(c.what);

    // The calendar keeps answering, from its cache, without another download.
    auto again = news();
    EXPECT_TRUE(again.at("error").is_null());
    EXPECT_EQ(again.at("events").as_array().size(), 1u);
    EXPECT_EQ(https_->requests().size(), 1u);
    core_.stop();
  }
}

// Mend: the texts of a calendar event were kept as the feed sent them, so a
// calendar that fits its bound could still make a cache (and a "news" reply)
// far larger than any honest one. Titles are cut before they are kept.
TEST_F(CoreAnswers, CalendarTitlesAreBoundedBeforeTheyAreKept) {
  calendar_route({{"repeat",
                   {{"head", "["}, {"piece", raw_event(3'000) + ","}, {"count", 1999}, {"tail", raw_event(3'000) + "]"}}}});
  start_core();
  auto first = news();
  ASSERT_TRUE(first.at("error").is_null()) << json::serialize(first.at("error"));
  const auto& events = first.at("events").as_array();
  ASSERT_EQ(events.size(), 2000u);
  const std::string title(events[0].at("title").as_string());
  EXPECT_EQ(title, std::string(kEventTitleChars, 'T') + "\xE2\x80\xA6");
  EXPECT_EQ(events[0].at("forecast").as_string(), "0.3%");
  const auto cache_bytes = fs::file_size(cache_file());
  std::cerr << "2,000 events with 3,000-letter titles are cached in " << cache_bytes << " bytes (answer was "
            << 2000 * raw_event(3'000).size() << ")\n";
  EXPECT_LT(cache_bytes, 2000u * 400u);
  report_peak("a calendar of long titles");

  // From the cache now, the same events.
  auto again = news();
  EXPECT_TRUE(again.at("error").is_null());
  EXPECT_EQ(again.at("events").as_array().size(), 2000u);
  EXPECT_EQ(https_->requests().size(), 1u);
}

// Mend: the chat's line reader searched the whole held line again after every
// read, and held it however long it grew. A line that never ends is now cut
// off at its bound with the sentence, and the calendar still answers.
TEST_F(CoreAnswers, AiLineThatNeverEndsEndsTheChatWithTheSentence) {
  http_->routes(json::serialize(json::object{
      {"/v1/chat/completions",
       {{"status", 200},
        {"headers", {{"Content-Type", "text/event-stream"}}},
        {"chunks", json::array{"data: {\"a\":1}\n\n", "data: "}},
        {"endless", true},
        {"endless_piece", std::string(65536, 'x')}}}}));
  fs::create_directories(cache_file().parent_path());
  zv::testing::write_file(cache_file(), kSeededCache);
  calendar_route({{"status", 500}, {"body", "down"}});
  start_core();

  const std::uint32_t chat = 77;
  page_->send_text(json::serialize(json::object{{"t", "ai_chat"},
                                                {"id", chat},
                                                {"base", http_->base() + "/v1"},
                                                {"body", R"({"model":"m","stream":true})"}}));
  std::vector<std::string> seen;
  std::string closing;
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (closing.empty() && std::chrono::steady_clock::now() < until) {
    auto m = page_->next(1s);
    if (!m || m->binary) continue;
    auto v = json::parse(m->bytes).as_object();
    const std::string t(v.at("t").as_string());
    if (t.rfind("ai_", 0) != 0) continue;
    seen.push_back(t);
    if (t == "ai_error") closing = std::string(v.at("msg").as_string());
    if (t == "ai_done") closing = "ai_done";
  }
  EXPECT_EQ(closing, std::string(kAiStreamLine.too_large));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "ai_chunk") << "the line before the endless one still went out";
  report_peak("a chat line that never ends");

  auto after = news();
  EXPECT_EQ(after.at("events").as_array().size(), 1u);
  EXPECT_TRUE(after.at("error").is_string()) << "the feed answers 500 here";
}

}  // namespace
}  // namespace zv::services
