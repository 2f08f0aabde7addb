// Versions, the update manifest and its platform entries.
#include <algorithm>
#include <charconv>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "updates/detail.hpp"

namespace zv::updates::detail {

namespace {

// False for empty text, so callers need no emptiness check of their own.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty text fails here. As split_dots keeps empty pieces, this is what makes parse_version refuse
// "1.0.0-" and "1.0.0-a..b".
bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Takes "0" but not "01", and gives nothing when the value does not fit 64 bits, because
// from_chars then reports an error instead of wrapping.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty pieces, so n dots always give n + 1 pieces: "1..2" gives "1", "" and "2", and empty
// text gives one empty piece. The callers' checks depend on seeing those empty pieces.
std::vector<std::string> split_dots(std::string_view s) {
  std::vector<std::string> out;
  for (;;) {
    auto dot = s.find('.');
    out.emplace_back(s.substr(0, dot));
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

// Numeric identifiers rank below alphanumeric ones and compare by value; a
// longer list wins when one is a prefix of the other.
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = all_digits(a[i]), bn = all_digits(b[i]);
    if (an && bn) {
      // Digits are compared as text, so identifiers too long for 64 bits still rank by value. Once
      // leading zeros are gone, the longer number is the larger ("9" before "10"), and at equal
      // length text order is numeric order.
      auto x = std::string_view(a[i]), y = std::string_view(b[i]);
      while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
      while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
      // Equal values: more leading zeros sorts later, so the order stays total.
      if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
    } else if (an != bn) {
      return an ? -1 : 1;
    } else if (int c = a[i].compare(b[i])) {
      // Plain byte order, so upper case sorts before lower case: "Beta" comes before "alpha".
      return c < 0 ? -1 : 1;
    }
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

// Takes an unsigned char so that the shift gives an index from 0 to 15 for bytes above 0x7F too;
// '+' (0x2B) becomes "%2B".
std::string hex2(unsigned char c) {
  static const char* digits = "0123456789ABCDEF";
  return {'%', digits[c >> 4], digits[c & 15]};
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again. `from` must not be empty: it would match at every position and the loop would
// not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Checks neither bounds nor characters; call digits_at for the same position first.
int two(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

bool digits_at(std::string_view s, std::size_t at, std::size_t n) {
  return at + n <= s.size() && all_digits(s.substr(at, n));
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end of its year.
  y -= m <= 2;
  // Division truncates toward zero; the shift by 399 makes it round down for negative years, which
  // keeps the year of the era within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month, for
  // example 31 for April. The unsigned addition of -3 wraps round to the intended small value.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 the era is 4 and the day in it 135080, so 584388 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// A missing member and one of another type look the same to the caller.
std::optional<std::string> text_member(const boost::json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // The build part is cut off first because it may itself contain '-'. "1.2.0-rc.1+7" splits into
  // build "7", then pre-release "rc" and "1", then the core "1.2.0". A second '+' stays in the
  // build text and fails the identifier check.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = text.substr(plus + 1);
    text = text.substr(0, plus);
    v.build = split_dots(build);
    for (auto& id : v.build)
      if (!identifier_chars(id)) return std::nullopt;
  }
  // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-rc-1" has the
  // single identifier "rc-1". Unlike build identifiers, numeric ones here may not have leading
  // zeros.
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    v.pre = split_dots(pre);
    for (auto& id : v.pre)
      if (!identifier_chars(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
  }
  auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  auto a = number(core[0]), b = number(core[1]), c = number(core[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a, v.minor = *b, v.patch = *c;
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A version without a pre-release part ranks above one with it.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre)) return c;
  // Reached only when all else is equal. A version without a build part ranks below one with it,
  // so 1.0.1 < 1.0.1+1 < 1.0.1+2.
  return compare_identifiers(a.build, b.build);
}

// '+' is escaped because query strings commonly read it as a space: "1.0.1+7" becomes "1.0.1%2B7".
// Control and non-ASCII bytes are escaped too; other characters stay as they are.
std::string percent_encode_version(std::string_view version) {
  std::string out;
  for (unsigned char c : version) {
    if (c <= 0x1F || c == 0x7F || c == '+' || c >= 0x80)
      out += hex2(c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

// Each placeholder is recognised with plain braces and with braces already percent-encoded as %7B
// and %7D, in upper-case hex only. Just the version is encoded on insertion; the build constants
// go in unchanged.
std::string fill_placeholders(std::string address, std::string_view version) {
  const std::string encoded = percent_encode_version(version);
  replace_all(address, "%7B%7Bcurrent_version%7D%7D", encoded);
  replace_all(address, "%7B%7Btarget%7D%7D", kTarget);
  replace_all(address, "%7B%7Barch%7D%7D", kArch);
  replace_all(address, "%7B%7Bbundle_type%7D%7D", kBundleType);
  replace_all(address, "{{current_version}}", encoded);
  replace_all(address, "{{target}}", kTarget);
  replace_all(address, "{{arch}}", kArch);
  replace_all(address, "{{bundle_type}}", kBundleType);
  return address;
}

// The order matters: choose_platform takes the first usable key, so the one with the bundle type
// must come first, and it uses the last one as the target of a manifest without platforms.
std::vector<std::string> platform_keys() {
  const std::string base = std::string(kTarget) + "-" + std::string(kArch);
  return {base + "-" + std::string(kBundleType), base};
}

bool is_https_address(std::string_view a) {
  if (a.size() < 8) return false;
  std::string scheme(a.substr(0, 8));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  if (scheme != "https://") return false;
  auto rest = a.substr(8);
  auto host_end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, host_end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty() || authority[0] == ':') return false;
  // Spaces and control characters are refused anywhere in the address. The cast keeps non-ASCII
  // bytes from counting as negative and so as control characters.
  return std::none_of(a.begin(), a.end(), [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
  });
}

Result<std::int64_t> parse_rfc3339(std::string_view s) {
  auto bad = [&](std::string_view why) {
    return fail("invalid value for `pub_date`: " + std::string(why) + " (\"" + std::string(s) + "\")");
  };
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  if (!digits_at(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits_at(s, 5, 2) || s[7] != '-' ||
      !digits_at(s, 8, 2) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits_at(s, 11, 2) ||
      s[13] != ':' || !digits_at(s, 14, 2) || s[16] != ':' || !digits_at(s, 17, 2))
    return bad("not an RFC 3339 date and time");
  const int year = two(s, 0) * 100 + two(s, 2);
  const int month = two(s, 5), day = two(s, 8), hour = two(s, 11), minute = two(s, 14), second = two(s, 17);
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month must be checked before the day, since it indexes the table of month lengths.
  if (month < 1 || month > 12) return bad("month out of range");
  if (day < 1 || day > mdays[month - 1] + (month == 2 && leap ? 1 : 0)) return bad("day out of range");
  // Second 60 is let through for leap seconds; the result below counts it as 59.
  if (hour > 23 || minute > 59 || second > 60) return bad("time out of range");
  // The fixed part takes 19 characters. Fraction digits are checked and skipped, so the time is
  // cut to whole seconds, not rounded.
  std::size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    ++at;
    std::size_t start = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return bad("empty fraction of a second");
  }
  std::int64_t offset = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    if (!digits_at(s, at + 1, 2) || at + 3 >= s.size() || s[at + 3] != ':' || !digits_at(s, at + 4, 2))
      return bad("malformed offset");
    const int oh = two(s, at + 1), om = two(s, at + 4);
    if (oh > 23 || om > 59) return bad("offset out of range");
    // Seconds ahead of UTC, negative for '-'.
    offset = (oh * 3600 + om * 60) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return bad("missing offset");
  }
  if (at != s.size()) return bad("trailing characters");
  const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The offset is subtracted to reach UTC: 1970-01-02T01:00:00+02:00 gives 86400 + 3600 - 7200 =
  // 82800.
  return days * 86400 + hour * 3600 + minute * 60 + std::min(second, 59) - offset;
}

Result<Manifest> read_manifest(std::string_view json_text) {
  boost::system::error_code ec;
  auto value = boost::json::parse(json_text, ec);
  if (ec) return fail("the update manifest is not JSON: " + ec.message());
  if (!value.is_object()) return fail("the update manifest is not a JSON object");
  const auto& o = value.get_object();
  Manifest m;
  // Written anew from the parsed value, so unknown members survive but the original spacing does
  // not.
  m.json = boost::json::serialize(value);
  auto version = o.if_contains("version");
  if (!version) return fail("the `version` field was not set on the updater response");
  if (!version->is_string()) return fail("invalid type for `version`: expected a version text");
  m.version_text = std::string(version->get_string());
  auto parsed = parse_version(m.version_text);
  if (!parsed) return fail("invalid value for `version`: \"" + m.version_text + "\" is not a semantic version");
  m.version = *parsed;
  // For the optional members null counts as absent, while a wrong type or a malformed date fails
  // the whole manifest.
  if (auto* notes = o.if_contains("notes"); notes && !notes->is_null()) {
    if (!notes->is_string()) return fail("invalid type for `notes`: expected a text");
    m.notes = std::string(notes->get_string());
  }
  if (auto* date = o.if_contains("pub_date"); date && !date->is_null()) {
    if (!date->is_string()) return fail("invalid value for `pub_date`: expected a text");
    auto t = parse_rfc3339(date->get_string());
    if (!t) return t.error();
    m.published = *t;
  }
  // A `platforms` object takes precedence, and top-level url and signature are then not even
  // looked at. An object without this platform still reads well here and fails only in
  // choose_platform.
  if (auto* platforms = o.if_contains("platforms"); platforms && !platforms->is_null()) {
    if (!platforms->is_object()) return fail("invalid type for `platforms`: expected an object");
    m.platforms_json = boost::json::serialize(*platforms);
  } else {
    m.url = text_member(o, "url");
    if (!m.url) return fail("the `url` field was not set on the updater response");
    m.signature = text_member(o, "signature");
    if (!m.signature) return fail("the `signature` field was not set on the updater response");
  }
  return m;
}

Result<FoundUpdate> choose_platform(const Manifest& m) {
  FoundUpdate found;
  found.version = m.version_text;
  found.notes = m.notes;
  found.published = m.published;
  found.manifest = m.json;
  const auto keys = platform_keys();
  if (m.platforms_json) {
    // This parse throws on bad text, so it relies on read_manifest having serialized the member
    // from a checked object.
    auto platforms = boost::json::parse(*m.platforms_json).get_object();
    for (const auto& key : keys) {
      auto* entry = platforms.if_contains(key);
      // An unusable entry is passed over rather than reported, so the more general key still gets
      // its turn.
      if (!entry || !entry->is_object()) continue;
      auto url = text_member(entry->get_object(), "url");
      auto signature = text_member(entry->get_object(), "signature");
      if (!url || !signature) continue;
      // The target is set only together with the address and signature; an empty target after the
      // loop means no key matched.
      found.url = *url, found.signature = *signature, found.target = key;
      break;
    }
    if (found.target.empty()) {
      std::string tried;
      for (const auto& key : keys) tried += (tried.empty() ? "" : "` or `") + key;
      return fail("the platform `" + tried + "` was not found in the response `platforms` object");
    }
  } else {
    // Both values are present here because read_manifest fails without them when there is no
    // `platforms` object.
    found.url = *m.url, found.signature = *m.signature, found.target = keys.back();
  }
  // The package is fetched only over a verified TLS connection.
  if (!is_https_address(found.url))
    return fail("the package address `" + found.url + "` is not an https address");
  return found;
}

}  // namespace zv::updates::detail
