// RSS reading by text search, the five-minute feed cache on a fake clock, and
// the headline search's order of sources, through the real curl.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "services/services.hpp"
#include "support.hpp"

namespace zv::services {
namespace {

using namespace zv::testing;

// Midnight UTC at the start of Monday 8 January 2024, in Unix seconds (19730 days of 86400). The
// date cases add hours to it, and the fake clock of the headline tests starts here.
constexpr std::int64_t k2024_01_08 = 1704672000;

// Each row pins one rule. Entities are decoded twice, so "&amp;lt;b&amp;gt;bold" becomes "<b>bold"
// and then loses its tag. A decoded "<" followed by a blank and never closed takes the rest of the
// text with it, as in "Stocks &lt; bonds", while a lone ">" stays. Named entities must be lower
// case, but the hex marker may be x or X. A surrogate such as D800, or 1114112, one past the last
// Unicode code point, stays as written.
TEST(FeedText, Cleaning) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  <![CDATA[<p>Rates &amp; bonds</p>]]>  ", "Rates & bonds"},
      {"AT&amp;T", "AT&T"},
      {"&AMP; &#xD800;", "&AMP; &#xD800;"},
      {"&#8364; &#x20AC; &#X20ac; &#+65;", "€ € € A"},
      {"a&nbsp;b", "a b"},
      {"Stocks &lt; bonds", "Stocks"},
      {"&amp;lt;b&amp;gt;bold", "bold"},
      {"x &amp;lt; y", "x"},
      {"a &toolongname; b", "a &toolongname; b"},
      {"&", "&"},
      {"1 > 0 <br/>\n  next\tline", "1 > 0 next line"},
      {"&#1114112; &#x; &#;", "&#1114112; &#x; &#;"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_feed_text(c.in), c.out) << c.in;
}

TEST(FeedText, Tags) {
  // The name must match whole, so "titles" is passed over, and attributes after a blank are
  // allowed. The cases below add that the first element with a body wins, a self-closing one is
  // skipped, and a line break inside the tag, a missing end tag or different letter case gives no
  // result.
  EXPECT_EQ(tag_text("<titles>x</titles><title a=\"1\">T</title>", "title"), "T");
  EXPECT_EQ(tag_text("<title>A</title><title>B</title>", "title"), "A");
  EXPECT_EQ(tag_text("<title/><title>B</title>", "title"), "B");
  EXPECT_EQ(tag_text("<title\n>x</title>", "title"), std::nullopt);
  EXPECT_EQ(tag_text("<title>never closed", "title"), std::nullopt);
  EXPECT_EQ(tag_text("<Title>x</Title>", "title"), std::nullopt);
}

TEST(FeedText, Dates) {
  // 08:30 UTC, the answer for most rows. A numeric offset is taken off to reach UTC, so 08:30
  // -0500 is 13:30 UTC, five hours later. EST and EDT count as five and four hours behind, while
  // PST and the form "+01:00" leave the time as if it were UTC. Unreadable seconds count as zero,
  // but a missing comma after the weekday or missing minutes make the whole date 0, meaning no
  // date.
  const std::int64_t t0830 = k2024_01_08 + 8 * 3600 + 1800;
  struct Case {
    std::string in;
    std::int64_t out;
  } cases[] = {
      {"Mon, 08 Jan 2024 08:30:00 GMT", t0830},
      {"08 Jan 2024 08:30 -0500", t0830 + 5 * 3600},
      {"Mon, 08 Jan 2024 08:30:00 EST", t0830 + 5 * 3600},
      {"Mon, 08 Jan 2024 08:30:00 EDT", t0830 + 4 * 3600},
      {"Mon 08 Jan 2024 08:30:00 GMT", 0},
      {"2024-01-08T08:30:00Z", 0},
      {"Tue, 9 JANUARY 24 7:05 +0000", days_from_civil(24, 1, 9) * 86400 + 7 * 3600 + 300},
      {"Mon, 08 Jan 2024 08:30:00 +01:00", t0830},
      {"Mon, 08 Jan 2024 08:30 PST", t0830},
      {"Mon, 08 janvier 2024 08:30:xx", t0830},
      {"Mon, 08 Jan 2024 8", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc822_date(c.in), c.out) << c.in;
}

TEST(FeedText, QueryEncodingAndWords) {
  // Outer blanks are trimmed and inner ones become "+". Other characters are escaped byte by byte
  // in UTF-8, so the euro sign gives three escapes, and "~" is escaped too. A search of 200
  // letters is cut to 120.
  EXPECT_EQ(url_encode_query(" ECB rate cut "), "ECB+rate+cut");
  EXPECT_EQ(url_encode_query("S&P 500"), "S%26P+500");
  EXPECT_EQ(url_encode_query("€~"), "%E2%82%AC%7E");
  EXPECT_EQ(url_encode_query(std::string(200, 'a')), std::string(120, 'a'));
  // Words are lower-cased, also beyond ASCII, and split at anything that is not a letter or digit.
  // "EU" is too short to keep, yet "öl" stays: it has two characters but three bytes.
  EXPECT_EQ(query_words("Gold prices!"), (std::vector<std::string>{"gold", "prices"}));
  EXPECT_TRUE(query_words("EU US").empty());
  EXPECT_EQ(query_words("ÖL-Preis, €uro 2024"), (std::vector<std::string>{"öl", "preis", "uro", "2024"}));
}

// The title goes in without escaping, so a test can pass markup such as "<b> </b>" as a title.
std::string item(const std::string& title, const std::string& extra = "") {
  return "<item><title>" + title + "</title>" + extra + "</item>";
}

TEST(FeedItems, Reading) {
  std::string desc300;
  for (int i = 0; i < 30; ++i) desc300 += "word" + std::to_string(i % 10) + "abcd ";  // 10 characters each
  // The channel's own title stands outside the items and must not turn up as a headline.
  std::string text = "<rss><channel><title>Feed</title>" +
                     item("Markets rally - Reuters", "<source url=\"x\">Reuters</source><description>Stocks up</description>"
                          "<pubDate>Mon, 08 Jan 2024 08:30:00 GMT</pubDate>") +
                     item("Gold firm - FXStreet") + item("  <b> </b> ") + item("Only title") +
                     item("Same", "<description>Same and more</description>") +
                     item("Long", "<description>" + desc300 + "</description>") +
                     item("Bing", "<News:Source>Bloomberg</News:Source>") + "</channel></rss>";
  // The second argument is the source for items that name none of their own. It also counts when
  // the title's ending is cut: "Gold firm - FXStreet" loses its suffix just as "Markets rally -
  // Reuters" does.
  auto list = read_feed_items(text, "FXStreet");
  // Seven items go in and six come out, because the title made of an empty bold tag is blank after
  // cleaning and its item is dropped.
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0].title, "Markets rally");
  EXPECT_EQ(list[0].source, "Reuters");
  EXPECT_EQ(list[0].summary, "Stocks up");
  EXPECT_EQ(list[0].time, k2024_01_08 + 8 * 3600 + 1800);
  EXPECT_EQ(list[1].title, "Gold firm");
  EXPECT_EQ(list[1].source, "FXStreet");
  EXPECT_EQ(list[2].title, "Only title");
  EXPECT_EQ(list[2].summary, "");
  EXPECT_EQ(list[2].time, 0);
  // The description "Same and more" begins with the title "Same", so it is not kept as a summary.
  EXPECT_EQ(list[3].summary, "");
  // The first 280 characters end in a space: cut before it, then "…".
  EXPECT_EQ(list[4].summary.size(), 279u + 3u);
  EXPECT_EQ(list[4].summary.substr(list[4].summary.size() - 3), "\xE2\x80\xA6");
  EXPECT_EQ(list[5].source, "Bloomberg");

  std::string many;
  // Of 75 items the first 60 in document order are kept, n0 to n59.
  for (int i = 0; i < 75; ++i) many += item("n" + std::to_string(i));
  auto capped = read_feed_items(many, "x");
  ASSERT_EQ(capped.size(), 60u);
  EXPECT_EQ(capped.back().title, "n59");
}

class Headlines : public ::testing::Test {
 protected:
  // The service hosts are set again for each test because each test has its own server. All four
  // sources share that server under different path prefixes, so the recorded paths show which
  // source was asked and in what order.
  void SetUp() override {
    ::setenv("CURL_CA_BUNDLE", (shared_certs() / "ca.pem").c_str(), 1);
    ::unsetenv("ZENTAVIRA_CURL");
    https = std::make_unique<HttpServer>(web.path, true, shared_certs());
    ServiceHosts h;
    h.bing_news = https->base() + "/bing";
    h.google_news = https->base() + "/google";
    h.fxstreet = https->base() + "/fx";
    h.investinglive = https->base() + "/il";
    set_service_hosts(h);
  }
  static std::string rss(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string s = "<rss><channel>";
    for (auto& [t, d] : items) s += item(t, "<pubDate>" + d + "</pubDate>");
    return s + "</channel></rss>";
  }
  // Gives one "path":{...} member without outer braces; callers join several with commas and add
  // the braces. The body is serialized as a JSON string because feed text contains quotes.
  static std::string route(const std::string& path, const std::string& body, int status = 200) {
    return "\"" + path + "\":{\"status\":" + std::to_string(status) +
           ",\"body\":" + boost::json::serialize(boost::json::value(body)) + "}";
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> p;
    for (auto& r : https->requests()) p.push_back(str(r["path"]));
    return p;
  }
  TempDir web;
  std::unique_ptr<HttpServer> https;
  std::int64_t now = k2024_01_08;
  // The clock reads the fixture's field on each call, so adding to now ages the cache without
  // waiting.
  FeedReader reader{[this] { return now; }};
};

// These paths include the query string and must match the request exactly. The "Bang" pair is for
// a search ending in "!", which is sent as %21 although the word filter drops it.
const std::string kBing = "/bing/news/search?q=Gold+prices&format=rss";
const std::string kGoogle = "/google/rss/search?q=Gold+prices+when:3d&hl=en-US&gl=US&ceid=US:en";
const std::string kBingBang = "/bing/news/search?q=Gold+prices%21&format=rss";
const std::string kGoogleBang = "/google/rss/search?q=Gold+prices%21+when:3d&hl=en-US&gl=US&ceid=US:en";

TEST_F(Headlines, SearchUsesTheFirstSourceWithHeadlinesAndTheCache) {
  https->routes("{" + route(kBing, rss({{"Gold at record", "Mon, 08 Jan 2024 08:30:00 GMT"}})) + "}");
  auto r = reader.search_headlines(std::string("  Gold prices "));
  ASSERT_TRUE(r) << r.msg();
  ASSERT_EQ(r->size(), 1u);
  // The item has no source element, so the name of the search service is used.
  EXPECT_EQ((*r)[0].source, "Bing News");
  EXPECT_EQ(paths(), std::vector<std::string>{kBing});
  // The cached answer is 299 seconds old here and is still used; one second later, at 300, the
  // search is sent again. The query without outer blanks finds the same entry as the one with
  // them.
  now += 299;
  ASSERT_TRUE(reader.search_headlines(std::string("Gold prices")));
  EXPECT_EQ(paths().size(), 1u);
  now += 1;
  ASSERT_TRUE(reader.search_headlines(std::string("Gold prices")));
  EXPECT_EQ(paths().size(), 2u);
}

TEST_F(Headlines, FallbackKeepsHeadlinesThatMentionAWord) {
  // Bing answers with an empty list and Google with an error; either one moves the search on to
  // the next source. Both plain feeds are then read and filtered by the words "gold" and "prices".
  // A word may match inside a longer one and in any letter case, so "Golden" and "PRICES" pass and
  // "Oil slips" does not.
  https->routes("{" + route(kBingBang, rss({})) + "," + route(kGoogleBang, "down", 503) + "," +
                route("/fx/rss/news", rss({{"Golden cross on EURUSD", "Mon, 08 Jan 2024 09:00:00 GMT"},
                                           {"Oil slips", "Mon, 08 Jan 2024 10:00:00 GMT"}})) +
                "," + route("/il/feed/news", rss({{"PRICES climb", ""}})) + "}");
  auto r = reader.search_headlines(std::string("Gold prices!"));
  ASSERT_TRUE(r) << r.msg();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].title, "Golden cross on EURUSD");
  EXPECT_EQ((*r)[1].title, "PRICES climb");
  EXPECT_EQ(paths(), (std::vector<std::string>{kBingBang, kGoogleBang, "/fx/rss/news", "/il/feed/news"}));

  // Nothing kept: the second search's error is what the user sees (neither
  // search knows "platinum" here, so both fail).
  auto none = reader.search_headlines(std::string("platinum"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.msg(), "The news could not be reached (curl: (22) The requested URL returned error: 404).");
  // Google's search is the last request although the feeds come after it in the order: the clock
  // has not moved, so their cached copies are used.
  EXPECT_EQ(paths().back(), "/google/rss/search?q=platinum+when:3d&hl=en-US&gl=US&ceid=US:en");
  // Neither word is long enough for the filter, so the feeds cannot rescue this search and it
  // fails as well.
  auto words = reader.search_headlines(std::string("EU US"));
  ASSERT_FALSE(words);
}

TEST_F(Headlines, WithoutASearchBothFeedsNewestFirst) {
  std::vector<std::pair<std::string, std::string>> fx, il;
  for (int i = 0; i < 60; ++i) {
    fx.push_back({"fx" + std::to_string(i), "Mon, 08 Jan 2024 08:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00 GMT"});
    il.push_back({"il" + std::to_string(i), "Mon, 08 Jan 2024 09:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00 GMT"});
  }
  // An empty date is read as time 0, which sorts behind every dated headline.
  il[0].second = "";
  https->routes("{" + route("/fx/rss/news", rss(fx)) + "," + route("/il/feed/news", rss(il)) + "}");
  // A search made of blanks counts as no search, so the two search services are not needed.
  auto r = reader.search_headlines(std::string("   "));
  ASSERT_TRUE(r) << r.msg();
  ASSERT_EQ(r->size(), 60u);
  EXPECT_EQ(r->front().title, "il59");
  // il1..il59 are newest, il0 has no date and would come last; fx59 fills the 60th place.
  EXPECT_EQ(r->back().title, "fx59");
  EXPECT_EQ((*r)[0].source, "investingLive");
}

TEST_F(Headlines, ErrorsWithoutASearch) {
  // One failing feed is not an error as long as the other one has headlines.
  https->routes("{" + route("/fx/rss/news", "x", 500) + "," + route("/il/feed/news", rss({{"ok", ""}})) + "}");
  auto one = reader.search_headlines(std::nullopt);
  ASSERT_TRUE(one) << one.msg();
  EXPECT_EQ(one->size(), 1u);

  https->routes("{" + route("/fx/rss/news", rss({})) + "," + route("/il/feed/news", rss({})) + "}");
  // A new reader starts with an empty cache; the fixture's reader still holds the "ok" headline
  // from the step before.
  FeedReader fresh{[this] { return now; }};
  EXPECT_EQ(fresh.search_headlines(std::nullopt).msg(), "No headlines were found.");
  https->proc->stop();
  FeedReader down{[this] { return now; }};
  auto r = down.search_headlines(std::nullopt);
  ASSERT_FALSE(r);
  // Only the beginning is compared, since the rest is curl's own wording.
  EXPECT_EQ(r.msg().rfind("The news could not be reached (", 0), 0u) << r.msg();
}

}  // namespace
}  // namespace zv::services
