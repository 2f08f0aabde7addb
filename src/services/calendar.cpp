// The ForexFactory weekly calendar: a cache file in the data folder, refreshed
// at most hourly and tried at most every ten minutes, merged week by week.

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/file_write.hpp"
#include "services/child.hpp"
#include "services/services.hpp"
#include "services/text.hpp"

namespace zv::services {

namespace {

constexpr std::size_t kMaxEvents = 20000;
// The largest cache that bounded texts can make (20,000 events, every text at
// its bound and escaped at six bytes a character) is about 35 MB.
constexpr std::uintmax_t kMaxCacheFileBytes = 48u << 20;

void bound_texts(NewsEvent& e) {
  auto bound = [](std::string& s, std::size_t chars) {
    if (s.size() > chars) s = cut_chars(s, chars);
  };
  bound(e.currency, kEventCurrencyChars);
  bound(e.title, kEventTitleChars);
  bound(e.forecast, kEventFigureChars);
  bound(e.previous, kEventFigureChars);
}

bool read_field(std::string_view d, std::size_t at, std::size_t width, std::int64_t& out) {
  std::string_view f = d.substr(at, width);
  bool neg = false;
  std::size_t i = 0;
  if (f[0] == '+' || f[0] == '-') {
    neg = f[0] == '-';
    i = 1;
  }
  std::int64_t v = 0;
  for (; i < f.size(); ++i) {
    if (f[i] < '0' || f[i] > '9') return false;
    v = v * 10 + (f[i] - '0');
  }
  out = neg ? -v : v;
  return true;
}

bool char_boundary(std::string_view s, std::size_t i) {
  return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// Replaces the cache whole, so two downloads finishing together can never
// interleave their bytes. A cache that could not be written is fetched again
// next time; the log says why.
void write_cache_atomic(const std::filesystem::path& target, const std::string& text) {
  auto written = platform::write_file_atomic(target, text, platform::AtomicWrite{.mode = 0644});
  if (!written) std::cerr << "[news] could not write " << target.string() << ": " << written.msg() << std::endl;
}

}  // namespace

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  std::int64_t y = month < 3 ? year - 1 : year;
  std::int64_t m = month < 3 ? month + 9 : month - 3;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * m + 2) / 5 + day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<NewsEvent> news_event_from_raw(const Raw& raw) {
  std::string_view d = raw.date;
  if (d.size() < 20) return std::nullopt;
  for (std::size_t p : {0, 4, 5, 7, 8, 10, 11, 13, 14, 16, 17, 19, 20})
    if (!char_boundary(d, p)) return std::nullopt;
  std::int64_t year, month, day, hour, minute, second;
  if (!read_field(d, 0, 4, year) || !read_field(d, 5, 2, month) || !read_field(d, 8, 2, day) ||
      !read_field(d, 11, 2, hour) || !read_field(d, 14, 2, minute) || !read_field(d, 17, 2, second))
    return std::nullopt;
  std::int64_t offset = 0;
  char z = d[19];
  if (z == 'Z' || z == 'z') {
    offset = 0;
  } else if (z == '+' || z == '-') {
    if (d.size() < 25) return std::nullopt;
    for (std::size_t p : {20, 22, 23, 25})
      if (!char_boundary(d, p)) return std::nullopt;
    std::int64_t oh, om;
    if (!read_field(d, 20, 2, oh) || !read_field(d, 23, 2, om)) return std::nullopt;
    offset = (z == '+' ? 1 : -1) * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  NewsEvent e;
  e.time = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  e.currency = cut_chars(to_upper(trim(raw.country)), kEventCurrencyChars);
  e.title = cut_chars(trim(raw.title), kEventTitleChars);
  e.forecast = cut_chars(trim(raw.forecast), kEventFigureChars);
  e.previous = cut_chars(trim(raw.previous), kEventFigureChars);
  std::string impact(trim(raw.impact));
  for (char& c : impact)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  e.impact = impact == "low" ? 1 : impact == "medium" ? 2 : impact == "high" ? 3 : 0;
  return e;
}

CalendarFeed::CalendarFeed(Clock now) : now_(now ? std::move(now) : Clock(unix_now)) {}

CalendarFeed& calendar_feed() {
  static CalendarFeed feed;
  return feed;
}

CalendarResult CalendarFeed::fetch_calendar(const std::filesystem::path& cache_file) {
  CalendarResult res;
  {
    // A cache written before event texts were bounded may be far larger than
    // any cache written now; such a file counts as unreadable and is replaced
    // by the next download, and the texts of one that is read are bounded as
    // they would be on download, so no reply can outgrow what a client takes.
    std::error_code ec;
    const auto size = std::filesystem::file_size(cache_file, ec);
    std::ifstream in;
    if (!ec && size <= kMaxCacheFileBytes) in.open(cache_file, std::ios::binary);
    if (in) {
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (auto c = parse_news_cache(text)) {
        res.cache = std::move(*c);
        for (auto& e : res.cache.events) bound_texts(e);
      }
    }
  }
  const std::int64_t now = now_();
  if (now - res.cache.fetched < 3600) return res;
  if (now - last_try_.load(std::memory_order_relaxed) < 600) return res;
  last_try_.store(now, std::memory_order_relaxed);

  ChildRun r = run_child(curl_path(),
                         {"--silent", "--show-error", "--fail", "--location", "--max-time", "20",
                          "--compressed", "--user-agent",
                          "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Zentavira",
                          service_hosts().calendar_feed},
                         {}, OutputBound{.max_out = kCalendarAnswer.bytes});
  if (r.status == ChildRun::Status::TooLarge) {
    res.error = std::string(kCalendarAnswer.too_large);
    return res;
  }
  if (r.status != ChildRun::Status::Exited) {
    res.error = "Could not start the download: " + r.error;
    return res;
  }
  if (r.exit_code != 0) {
    std::string e = lossy_utf8(r.err);
    std::string_view t = trim(e);
    res.error = t.empty() ? std::string("ForexFactory could not be reached.")
                          : "ForexFactory could not be reached (" + std::string(t) + ").";
    return res;
  }
  auto raws = parse_raw_calendar(lossy_utf8(r.out));
  if (!raws) {
    res.error = "ForexFactory did not answer with a calendar.";
    return res;
  }
  std::vector<NewsEvent> fresh;
  for (const Raw& raw : *raws)
    if (auto e = news_event_from_raw(raw)) fresh.push_back(std::move(*e));
  auto by_time = [](const NewsEvent& a, const NewsEvent& b) { return a.time < b.time; };
  std::stable_sort(fresh.begin(), fresh.end(), by_time);
  if (fresh.empty()) {
    res.error = "ForexFactory sent an empty calendar.";
    return res;
  }
  const std::int64_t first = fresh.front().time, last = fresh.back().time;
  std::vector<NewsEvent> merged;
  merged.reserve(res.cache.events.size() + fresh.size());
  for (auto& e : res.cache.events)
    if (e.time < first || e.time > last) merged.push_back(std::move(e));
  for (auto& e : fresh) merged.push_back(std::move(e));
  std::stable_sort(merged.begin(), merged.end(), by_time);
  if (merged.size() > kMaxEvents) merged.erase(merged.begin(), merged.end() - kMaxEvents);
  res.cache.events = std::move(merged);
  res.cache.fetched = now;
  write_cache_atomic(cache_file, news_cache_to_text(res.cache));
  return res;
}

}  // namespace zv::services
