// Outside services: Telegram, e-mail and webhook deliveries through the system
// curl, the protected key store, AI provider model lists and streamed chats,
// the local AI gateway program, the economic calendar and news headlines.
// Serves the endpoint's request handlers; every call below either blocks (run
// it on the blocking pool) or is an awaitable task, as its comment says.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "platform/result.hpp"
#include "protocol/messages.hpp"
#include "protocol/records.hpp"
#include "runtime/runtime.hpp"

namespace zv::services {

// --- outside addresses ---------------------------------------------------------
// Settings so that tests (and a user behind a mirror) can point them elsewhere.
struct ServiceHosts {
  std::string telegram_api = "https://api.telegram.org";
  std::string telegram_links = "https://t.me";
  std::string calendar_feed = "https://nfs.faireconomy.media/ff_calendar_thisweek.json";
  std::string bing_news = "https://www.bing.com";
  std::string google_news = "https://news.google.com";
  std::string fxstreet = "https://www.fxstreet.com";
  std::string investinglive = "https://investinglive.com";
  std::string product_site = "https://zentavira.com";
};
ServiceHosts service_hosts();
void set_service_hosts(ServiceHosts hosts);

// --- answer bounds ---------------------------------------------------------------
// How much of each outside service's answer is read, counted as it arrives
// from curl, so after decompression. Past its bound the transfer is ended and
// nothing of the answer is kept; the sentence says so. Each bound leaves ample
// room for the largest honest answer of its kind.
struct AnswerBound {
  std::size_t bytes;
  std::string_view too_large;
};
inline constexpr AnswerBound kCalendarAnswer{8u << 20, "The calendar answer was too large."};
inline constexpr AnswerBound kNewsAnswer{8u << 20, "The news answer was too large."};
inline constexpr AnswerBound kTelegramAnswer{4u << 20, "Telegram's answer was too large."};
inline constexpr AnswerBound kEmailAnswer{1u << 20, "The mail server's answer was too large."};
inline constexpr AnswerBound kWebhookAnswer{1u << 20, "The webhook's answer was too large."};
inline constexpr AnswerBound kModelListAnswer{16u << 20, "The provider's list of models was too large."};
// A streamed chat passes its lines on rather than keeping them, so its bound
// is on the whole stream; a single line is bounded apart, since a line is held
// until its end arrives.
inline constexpr AnswerBound kAiStreamAnswer{128u << 20, "The provider's answer was too large."};
inline constexpr AnswerBound kAiStreamLine{4u << 20, "The provider sent a line too long to read."};

// The longest texts of a calendar event and a headline that are kept; longer
// ones are cut at a character and end in an ellipsis.
inline constexpr std::size_t kEventTitleChars = 200;
inline constexpr std::size_t kEventCurrencyChars = 16;
inline constexpr std::size_t kEventFigureChars = 32;  // forecast and previous
inline constexpr std::size_t kHeadlineTitleChars = 300;
inline constexpr std::size_t kHeadlineSourceChars = 100;

// --- curl runner ---------------------------------------------------------------

// "/usr/bin/curl", or the program named by ZENTAVIRA_CURL.
std::string curl_path();
// A value in curl's config syntax: double quotes, backslash and quote escaped.
std::string curl_quote(std::string_view value);
// One config line "name = "quoted"\n"; refused when the value holds a line
// break or a NUL, which could otherwise start a config line of its own.
Result<std::string> curl_config_line(std::string_view option, std::string_view value);
// Runs curl with "--silent" "--show-error" "--max-time" "20" and `args`, writes
// `input` to its standard input, and gives its output or one user message;
// an output past `bound` gives the bound's sentence. Blocks.
Result<std::string> run_curl(const std::vector<std::string>& args, std::string_view input,
                             std::string_view label, const AnswerBound& bound);

// --- deliveries (all block; run them on the blocking pool) -----------------------

Result<boost::json::value> send_telegram(std::string_view token, std::string_view method,
                                         const boost::json::value& body);
// The link that opens a chat with the bot (BotFather when none is given).
std::optional<std::string> telegram_link(const std::optional<std::string>& bot,
                                         const std::optional<std::string>& start);
Result<void> send_email(const Mail& mail);
std::string header_line(std::string_view s);
Result<void> send_webhook(std::string_view url, std::string_view body);

// --- key store -------------------------------------------------------------------

// AI providers' keys, the bot token and the mail password, one protected file
// per name in `dir` (the data folder's "secrets"), each value kept byte for byte
// as given (an absent or empty value deletes it). Plain synchronous file work;
// needs no lock.
class SecretStore {
 public:
  // `protect_key_file`: the per-user key the platform's data protection uses;
  // empty means the default place outside the data folder.
  explicit SecretStore(std::filesystem::path dir, std::filesystem::path protect_key_file = {});
  std::optional<std::filesystem::path> key_path(std::string_view name) const;
  // The value is kept exactly as given; an empty value deletes the entry.
  Result<void> save_secret(std::string_view name, const std::optional<std::string>& value) const;
  bool has_secret(std::string_view name) const;
  std::optional<std::string> load_secret(std::string_view name) const;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path key_file_;
};

// --- AI providers ----------------------------------------------------------------

bool is_local_gateway(std::string_view address);
Result<std::string> provider_url(std::string_view base, std::string_view path);
Result<std::string> ai_curl_config(std::string_view url, const std::optional<std::string>& key);
std::string provider_error_text(std::string_view base, std::uint32_t status, std::string_view body,
                                std::string_view err_output);
// Blocks up to about 20 s.
Result<std::vector<std::string>> list_ai_models(std::string_view base,
                                                const std::optional<std::string>& key);

// Each message of a chat as compact JSON text, for the client's outgoing queue.
// Called from the chat's task; must not block.
using EmitText = std::function<void(std::string json_text)>;

// One streamed chat. Sends any number of "ai_chunk", at most one "ai_body", and
// exactly one closing "ai_done" or "ai_error" through `emit`. A value on
// `cancel`, or its sender being dropped, stops it ("ai_done" with "stopped").
// Runs as its own task: start it with spawn_ai_chat (which puts it on a strand)
// or co_spawn it on a strand yourself.
boost::asio::awaitable<void> stream_ai_chat(EmitText emit, std::uint32_t chat_id, std::string base,
                                            std::optional<std::string> key, std::string body,
                                            OneShotReceiver<bool> cancel, BlockingPool& pool);
void spawn_ai_chat(boost::asio::any_io_executor ex, EmitText emit, std::uint32_t chat_id,
                   std::string base, std::optional<std::string> key, std::string body,
                   OneShotReceiver<bool> cancel, BlockingPool& pool);

// --- local AI gateway program ------------------------------------------------------

struct PelorinOptions {
  std::chrono::milliseconds probe_timeout{350};
  std::chrono::milliseconds wait_limit{25000};
  std::chrono::milliseconds poll_every{200};
};
std::string read_pelorin_addr();
std::optional<std::filesystem::path> find_pelorin();
bool probe_gateway(std::string_view addr, std::chrono::milliseconds timeout);
PelorinStatus pelorin_status(const PelorinOptions& opts = {});
// Serialised program-wide; may take up to about 51 s.
PelorinStatus ensure_pelorin(const PelorinOptions& opts = {});

// --- economic calendar ---------------------------------------------------------------

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);
std::optional<NewsEvent> news_event_from_raw(const Raw& raw);

struct CalendarResult {
  NewsCache cache;
  std::optional<std::string> error;
};

// The ForexFactory weekly feed with its cache file and throttles. One per
// process (calendar_feed()); tests make their own with a fake clock.
class CalendarFeed {
 public:
  using Clock = std::function<std::int64_t()>;
  explicit CalendarFeed(Clock now = {});
  // Blocks up to about 20 s.
  CalendarResult fetch_calendar(const std::filesystem::path& cache_file);

 private:
  Clock now_;
  std::atomic<std::int64_t> last_try_{0};
};
CalendarFeed& calendar_feed();
// The "calendar/forexfactory.json" file in the data folder.
inline CalendarResult fetch_calendar(const std::filesystem::path& cache_file) {
  return calendar_feed().fetch_calendar(cache_file);
}

// --- news headlines ---------------------------------------------------------------------

std::optional<std::string> tag_text(std::string_view item, std::string_view name);
std::string decode_entities(std::string_view s);
std::string clean_feed_text(std::string_view s);
std::int64_t parse_rfc822_date(std::string_view s);
std::string url_encode_query(std::string_view s);
std::vector<std::string> query_words(std::string_view s);
// Reads the items of an RSS text (at most 60).
std::vector<Headline> read_feed_items(std::string_view text, std::string_view label);

class FeedReader {
 public:
  using Clock = std::function<std::int64_t()>;
  explicit FeedReader(Clock now = {});
  // Blocks up to about 15 s; a success is kept for 300 s per address.
  Result<std::vector<Headline>> fetch_feed(const std::string& address, std::string_view label);
  // Blocks; up to four downloads one after the other.
  Result<std::vector<Headline>> search_headlines(const std::optional<std::string>& query);

 private:
  struct Entry {
    std::int64_t fetched = 0;
    std::vector<Headline> list;
  };
  Clock now_;
  std::mutex mu_;
  std::map<std::string, Entry> cache_;
};
FeedReader& feed_reader();
inline Result<std::vector<Headline>> search_headlines(const std::optional<std::string>& query) {
  return feed_reader().search_headlines(query);
}

}  // namespace zv::services
