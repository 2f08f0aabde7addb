// RSS feeds read by plain text search (no XML parser), kept five minutes per
// address, and the headline search over the news search services and the two
// fixed market feeds.
#include <algorithm>
#include <charconv>

#include "services/child.hpp"
#include "services/services.hpp"
#include "services/text.hpp"

namespace zv::services {

namespace {

constexpr std::size_t kMaxHeadlines = 60;
constexpr std::size_t kSummaryChars = 280;

// Splits on Unicode spaces and never yields an empty piece. The pieces are views into s, so the
// text must outlive them; bytes that decode to a negative value stay part of their word.
std::vector<std::string_view> split_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    std::size_t len;
    std::int32_t cp = decode_utf8(s, i, len);
    bool sp = cp >= 0 && is_unicode_space(static_cast<std::uint32_t>(cp));
    if (sp) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

bool read_int(std::string_view s, std::int64_t& out) {
  if (s.empty()) return false;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // from_chars takes a minus but no plus, so the sign is removed by hand above and a digit is
  // required here; that refuses "+-5". Trailing characters and overflow are refused below, leaving
  // out untouched.
  if (s.empty() || s[0] < '0' || s[0] > '9') return false;
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  out = neg ? -v : v;
  return true;
}

// Each tag becomes a space so that words around it stay apart: "one<br>two" gives "one two". Text
// after a "<" that is never closed is dropped.
std::string strip_markup(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') {
      auto close = s.find('>', i);
      if (close == std::string_view::npos) break;
      out += ' ';
      i = close;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    decode_utf8(s, i, len);
    i += len;
    ++n;
  }
  return n;
}

// Counts code points and cuts between them, so the result never ends inside a character that was
// whole in s.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t c = 0; i < s.size() && c < n; ++c) {
    std::size_t len;
    decode_utf8(s, i, len);
    i += len;
  }
  return s.substr(0, i);
}

// Keeps a missing tag (nullopt) apart from a tag whose text cleans down to nothing (an empty
// string).
std::optional<std::string> cleaned_tag(std::string_view item, std::string_view name) {
  auto t = tag_text(item, name);
  if (!t) return std::nullopt;
  return clean_feed_text(*t);
}

}  // namespace

std::optional<std::string> tag_text(std::string_view item, std::string_view name) {
  std::string open = "<" + std::string(name);
  std::string close = "</" + std::string(name) + ">";
  std::size_t pos = 0;
  for (;;) {
    auto k = item.find(open, pos);
    if (k == std::string_view::npos) return std::nullopt;
    std::size_t after = k + open.size();
    // The name must end here, or "<source" would also match "<sourceUrl>". On such a longer name
    // the search goes on behind it.
    if (after < item.size() && (item[after] == '>' || item[after] == ' ')) {
      auto gt = item.find('>', after);
      if (gt == std::string_view::npos) return std::nullopt;
      auto c = item.find(close, gt + 1);
      if (c == std::string_view::npos) return std::nullopt;
      return std::string(item.substr(gt + 1, c - gt - 1));
    }
    pos = after;
  }
}

// Decodes in a single pass and does not look again at what it wrote: "&amp;lt;" gives "&lt;", not
// "<". Unknown or malformed references stay as they were.
std::string decode_entities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    auto semi = s.find(';', amp + 1);
    // A semicolon more than 10 bytes away belongs to ordinary prose, as in "&T and more;" where it
    // is 11 away. The longest plain code point, "&#x10FFFF;", needs 9. Only the ampersand is
    // copied, so a reference beginning right behind it is still found.
    if (semi == std::string_view::npos || semi - amp > 10) {
      out += '&';
      i = amp + 1;
      continue;
    }
    std::string_view name = s.substr(amp + 1, semi - amp - 1);
    std::optional<std::uint32_t> cp;
    if (name == "lt") cp = '<';
    else if (name == "gt") cp = '>';
    else if (name == "amp") cp = '&';
    else if (name == "quot") cp = '"';
    else if (name == "apos") cp = '\'';
    else if (name == "nbsp") cp = ' ';
    else if (name.size() >= 2 && name[0] == '#') {
      std::string_view digits = name.substr(1);
      int base = 10;
      if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
        base = 16;
        digits.remove_prefix(1);
      }
      if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
      bool ok = !digits.empty();
      std::uint64_t v = 0;
      for (char c : digits) {
        int d = (c >= '0' && c <= '9') ? c - '0'
                : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                       : -1;
        if (d < 0) {
          ok = false;
          break;
        }
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        // Checked after each digit, so v stays far from overflowing however many digits there are.
        if (v > 0x10FFFF) {
          ok = false;
          break;
        }
      }
      // Surrogate values are not characters and have no valid UTF-8 form, so such a reference is
      // left as literal text.
      if (ok && !(v >= 0xD800 && v <= 0xDFFF)) cp = static_cast<std::uint32_t>(v);
    }
    if (cp) {
      append_utf8(out, *cp);
      i = semi + 1;
    } else {
      out += '&';
      i = amp + 1;
    }
  }
  return out;
}

std::string clean_feed_text(std::string_view s) {
  std::string_view t = trim(s);
  // 12 is the opening mark's 9 bytes plus the closing mark's 3, so the two cannot overlap in a
  // short text.
  if (t.size() >= 12 && t.substr(0, 9) == "<![CDATA[" && t.substr(t.size() - 3) == "]]>")
    t = t.substr(9, t.size() - 12);
  std::string text = decode_entities(t);
  // Feeds often escape their markup, sometimes twice. "&amp;lt;b&amp;gt;Hi" is "&lt;b&gt;Hi" after
  // the first decoding and "<b>Hi" after round one; round two then strips the tag, leaving "Hi"
  // once spaces are joined.
  for (int round = 0; round < 2; ++round) text = decode_entities(strip_markup(text));
  std::string out;
  for (auto piece : split_space(text)) {
    if (!out.empty()) out += ' ';
    out.append(piece);
  }
  return out;
}

// Returns Unix seconds, or 0 when the date cannot be read. "Tue, 02 Jan 2024 08:30:00 EST" loses
// its weekday, gains 18000 seconds for EST and gives 1704202200, which is 13:30 UTC.
std::int64_t parse_rfc822_date(std::string_view s) {
  auto tok = split_space(s);
  if (!tok.empty() && tok[0].back() == ',') tok.erase(tok.begin());
  if (tok.size() < 4) return 0;
  std::string mon(tok[1]);
  for (char& c : mon)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  static constexpr std::string_view months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                "jul", "aug", "sep", "oct", "nov", "dec"};
  std::int64_t month = 0;
  for (std::size_t m = 0; m < 12; ++m)
    if (mon.rfind(months[m], 0) == 0) {
      month = static_cast<std::int64_t>(m) + 1;
      break;
    }
  if (!month) return 0;
  std::vector<std::string_view> parts;
  for (std::string_view t = tok[3];;) {
    auto c = t.find(':');
    parts.push_back(t.substr(0, c));
    if (c == std::string_view::npos) break;
    t.remove_prefix(c + 1);
  }
  std::int64_t hour, minute, second = 0;
  if (parts.size() < 2 || !read_int(parts[0], hour) || !read_int(parts[1], minute)) return 0;
  // Seconds are optional: if missing or unreadable they count as 0, while a bad hour or minute
  // rejects the whole date.
  if (parts.size() >= 3 && !read_int(parts[2], second)) second = 0;
  // A missing zone is read as GMT, and a zone name not listed below gets no correction either.
  std::string_view zone = tok.size() >= 5 ? tok[4] : std::string_view("GMT");
  std::int64_t correction = 0;
  if (zone == "EST") correction = 18000;
  else if (zone == "EDT") correction = 14400;
  else if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
    std::int64_t h, m;
    if (!read_int(zone.substr(1, 2), h) || !read_int(zone.substr(3, 2), m)) return 0;
    std::int64_t off = h * 3600 + m * 60;
    // The offset is undone to reach UTC: "+0200" is two hours ahead, so 7200 seconds are
    // subtracted.
    correction = zone[0] == '+' ? -off : off;
  }
  std::int64_t day, year;
  if (!read_int(tok[0], day) || !read_int(tok[2], year)) return 0;
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second + correction;
}

std::vector<Headline> read_feed_items(std::string_view text, std::string_view label) {
  std::vector<Headline> list;
  std::string_view rest = text;
  while (list.size() < kMaxHeadlines) {
    auto open = rest.find("<item");
    if (open == std::string_view::npos) break;
    auto close = rest.find("</item>", open);
    if (close == std::string_view::npos) break;
    std::string_view item = rest.substr(open, close - open);
    // Moves past the closing tag (7 bytes) before anything can skip the item, so the loop advances
    // even when there is no title.
    rest = rest.substr(close + 7);

    auto title = cleaned_tag(item, "title");
    if (!title || title->empty()) continue;
    Headline h;
    std::optional<std::string> src = cleaned_tag(item, "source");
    // The second tag is consulted only when there is no source tag at all; a source tag that is
    // present but empty falls through to the label.
    if (!tag_text(item, "source")) src = cleaned_tag(item, "News:Source");
    h.source = (src && !src->empty()) ? *src : std::string(label);
    std::string ending = " - " + h.source;
    // Removes a source repeated at the end, so "Gold rises - Wire" from source "Wire" becomes
    // "Gold rises". A title that is nothing but the ending is kept. This needs the full source, so
    // lengths are bounded only further down.
    if (title->size() > ending.size() &&
        title->compare(title->size() - ending.size(), ending.size(), ending) == 0)
      title->resize(title->size() - ending.size());
    h.title = *title;
    std::string summary = cleaned_tag(item, "description").value_or("");
    // Drops a summary that merely repeats or begins the title, or that starts with it. An empty
    // summary also lands here, since every title starts with the empty string.
    if (summary.rfind(h.title, 0) == 0 || h.title.rfind(summary, 0) == 0) {
      summary.clear();
    } else if (char_count(summary) > kSummaryChars) {
      std::string_view cut = first_chars(summary, kSummaryChars);
      // Goes back to the last space so no word is cut in half; a text without any space is cut at
      // the limit itself. The bytes appended are an ellipsis in UTF-8.
      if (auto sp = cut.rfind(' '); sp != std::string_view::npos) cut = cut.substr(0, sp);
      summary = std::string(cut) + "\xE2\x80\xA6";
    }
    h.summary = std::move(summary);
    // A feed decides how long its texts are; what is kept (for five minutes,
    // for every address searched) is bounded here.
    h.title = cut_chars(h.title, kHeadlineTitleChars);
    h.source = cut_chars(h.source, kHeadlineSourceChars);
    auto date = cleaned_tag(item, "pubDate");
    // An item without a readable date gets 0 and so sorts behind the dated ones.
    h.time = date ? parse_rfc822_date(*date) : 0;
    list.push_back(std::move(h));
  }
  return list;
}

std::string url_encode_query(std::string_view s) {
  std::string_view t = trim(s);
  // The limit counts bytes before encoding; since one byte can become three, the result can reach
  // 360.
  t = t.substr(0, 120);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : t) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      // In a query string a plus stands for a space, so a real plus in the text must go out as
      // %2B, which the last branch does.
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Splits lower-cased text at everything that is not a letter or digit and drops words under 3
// bytes: "EUR/USD" gives "eur" and "usd", while "US CPI" gives only "cpi".
std::vector<std::string> query_words(std::string_view s) {
  std::string lower = to_lower(s);
  std::vector<std::string> words;
  std::string cur;
  auto flush = [&] {
    if (cur.size() >= 3) words.push_back(cur);
    cur.clear();
  };
  for (std::size_t i = 0; i < lower.size();) {
    std::size_t len;
    std::int32_t cp = decode_utf8(lower, i, len);
    if (cp >= 0 && is_alnum(static_cast<std::uint32_t>(cp))) cur.append(lower, i, len);
    else flush();
    i += len;
  }
  flush();
  return words;
}

FeedReader::FeedReader(Clock now) : now_(now ? std::move(now) : Clock(unix_now)) {}

FeedReader& feed_reader() {
  static FeedReader reader;
  return reader;
}

// The lock is held for the cache only, not during the download, so a slow feed does not hold up
// other addresses. Two calls for the same stale address may therefore both download, and the later
// one to finish replaces the entry. Failures are not stored, so the next call tries again.
Result<std::vector<Headline>> FeedReader::fetch_feed(const std::string& address,
                                                     std::string_view label) {
  const std::int64_t now = now_();
  {
    std::lock_guard lock(mu_);
    if (auto it = cache_.find(address); it != cache_.end() && now - it->second.fetched < 300)
      return it->second.list;
  }
  ChildRun r = run_child(curl_path(),
                         {"--silent", "--show-error", "--fail", "--location", "--max-time", "15",
                          "--compressed", "--user-agent",
                          "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Zentavira", address},
                         {}, OutputBound{.max_out = kNewsAnswer.bytes});
  if (r.status == ChildRun::Status::TooLarge) return fail(std::string(kNewsAnswer.too_large));
  if (r.status != ChildRun::Status::Exited)
    return fail("The download could not be started: " + r.error);
  if (r.exit_code != 0) {
    std::string e = lossy_utf8(r.err);
    std::string_view t = trim(e);
    if (t.empty()) return fail("The news could not be reached.");
    return fail("The news could not be reached (" + std::string(t) + ").");
  }
  auto list = read_feed_items(lossy_utf8(r.out), label);
  {
    std::lock_guard lock(mu_);
    // Every search text is an address of its own; a copy past its five minutes
    // is never served again, so it need not be held either.
    std::erase_if(cache_, [now](const auto& kv) { return now - kv.second.fetched >= 300; });
    // An empty list is stored too, so a feed without usable items is not fetched again for five
    // minutes.
    cache_[address] = Entry{now, list};
  }
  return list;
}

// With a query, the search services are asked first and the fixed feeds, filtered by its words,
// are the fallback; without one, both fixed feeds are joined. A blank query counts as none.
Result<std::vector<Headline>> FeedReader::search_headlines(const std::optional<std::string>& query) {
  const ServiceHosts hosts = service_hosts();
  std::string q = query ? std::string(trim(*query)) : std::string();
  std::vector<Headline> collected;
  std::optional<std::string> error;
  const std::string fx = hosts.fxstreet + "/rss/news";
  const std::string il = hosts.investinglive + "/feed/news";
  if (!q.empty()) {
    std::string enc = url_encode_query(q);
    const std::pair<std::string, std::string_view> searches[] = {
        {hosts.bing_news + "/news/search?q=" + enc + "&format=rss", "Bing News"},
        {hosts.google_news + "/rss/search?q=" + enc + "+when:3d&hl=en-US&gl=US&ceid=US:en",
         "Google News"}};
    // The first service with any headline wins and the rest are not asked; a failed or empty one
    // passes the turn on.
    for (const auto& [addr, label] : searches) {
      auto got = fetch_feed(addr, label);
      if (!got) {
        error = got.msg();
        continue;
      }
      if (!got->empty()) {
        collected = std::move(*got);
        break;
      }
    }
    if (collected.empty()) {
      auto words = query_words(q);
      for (const auto& [addr, label] :
           {std::pair<std::string, std::string_view>{fx, "FXStreet"}, {il, "investingLive"}}) {
        auto got = fetch_feed(addr, label);
        // Failures are skipped silently here, so an error kept from the search services above is
        // the one reported.
        if (!got) continue;
        for (auto& h : *got) {
          std::string hay = to_lower(h.title + " " + h.summary);
          // One matching word is enough, and it may match inside a longer word. A query without
          // words of 3 bytes or more keeps nothing.
          bool keep = std::any_of(words.begin(), words.end(), [&](const std::string& w) {
            return hay.find(w) != std::string::npos;
          });
          if (keep) collected.push_back(std::move(h));
        }
      }
    }
  } else {
    for (const auto& [addr, label] :
         {std::pair<std::string, std::string_view>{fx, "FXStreet"}, {il, "investingLive"}}) {
      auto got = fetch_feed(addr, label);
      if (!got) {
        error = got.msg();
        continue;
      }
      // Moving the items out is fine because fetch_feed returned its own copy of the list, and the
      // cached one stays intact.
      for (auto& h : *got) collected.push_back(std::move(h));
    }
  }
  // An error shows only when nothing at all was collected; one working feed hides the failure of
  // another.
  if (collected.empty()) return fail(error ? *error : std::string("No headlines were found."));
  std::stable_sort(collected.begin(), collected.end(),
                   [](const Headline& a, const Headline& b) { return a.time > b.time; });
  // Trimmed after sorting, so the newest headlines of all feeds survive and not just those of the
  // first.
  if (collected.size() > kMaxHeadlines) collected.resize(kMaxHeadlines);
  return collected;
}

}  // namespace zv::services
