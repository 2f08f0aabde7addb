/*
 * Turns raw bytes into Unicode characters and builds the text helpers on that step. The scanning
 * loops walk a string through decode_utf8, advancing by the length it reports, which is 1 even on
 * failure, so malformed input cannot stall them. What a bad byte means differs by caller: trimming
 * stops at it, the searches pass over it, case mapping copies it, lossy_utf8 replaces it and
 * valid_utf8 refuses the text. Character classes and case beyond ASCII come from the platform
 * layer.
 */
#include "services/text.hpp"

#include <chrono>
#include <cstring>

#include "platform/process.hpp"
#include "platform/text.hpp"

namespace zv::services {

// The caller must keep i below s.size(), because the lead byte is read unchecked.
std::int32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  len = 1;
  if (c < 0x80) return c;
  std::size_t n;
  std::uint32_t cp, min;
  // C0 and C1 could only begin overlong forms, and leads above F4 would pass U+10FFFF, so neither
  // has a branch.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07, min = 0x10000;
  else return -1;
  if (i + n > s.size()) return -1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates are not
  // characters either.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  len = n;
  return static_cast<std::int32_t>(cp);
}

std::string cut_chars(std::string_view s, std::size_t max_chars) {
  std::size_t i = 0;
  // A malformed byte counts as one character towards the limit.
  for (std::size_t c = 0; i < s.size() && c < max_chars; ++c) {
    std::size_t len;
    decode_utf8(s, i, len);
    i += len;
  }
  if (i == s.size()) return std::string(s);
  return std::string(s.substr(0, i)) + "\xE2\x80\xA6";
}

bool is_unicode_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The result is a view into s, so it must not outlive those bytes.
std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t len;
    std::int32_t cp = decode_utf8(s, start, len);
    if (cp < 0 || !is_unicode_space(static_cast<std::uint32_t>(cp))) break;
    start += len;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last character.
    std::size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
    std::size_t len;
    std::int32_t cp = decode_utf8(s, k, len);
    // The character must end exactly at end; in "a", space, 0x80 the step back reaches the space,
    // but the stray byte stops the trim.
    if (cp < 0 || k + len != end || !is_unicode_space(static_cast<std::uint32_t>(cp))) break;
    end = k;
  }
  return s.substr(start, end - start);
}

bool has_unicode_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    std::int32_t cp = decode_utf8(s, i, len);
    if (cp >= 0 && is_unicode_space(static_cast<std::uint32_t>(cp))) return true;
    i += len;
  }
  return false;
}

bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    std::int32_t cp = decode_utf8(s, i, len);
    // A lone byte 0x85 is malformed and not reported, while C2 85 decodes to U+0085 and is.
    if (cp >= 0 && (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F))) return true;
    i += len;
  }
  return false;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len;
    std::int32_t cp = decode_utf8(bytes, i, len);
    if (cp < 0) {
      out += "\xEF\xBF\xBD";
      // One replacement per maximal bad prefix: skip the continuation bytes
      // that a broken lead byte announced.
      std::size_t j = i + 1;
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      // For F0 9F 41 this allows four bytes, but the scan stops at 41, giving one replacement and
      // then "A".
      std::size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
      while (j < bytes.size() && j < i + want && (static_cast<unsigned char>(bytes[j]) & 0xC0) == 0x80)
        ++j;
      i = j;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

bool valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len;
    if (decode_utf8(bytes, i, len) < 0) return false;
    i += len;
  }
  return true;
}

namespace {
// f maps one code point to exactly one, so a mapping cannot expand into several characters.
template <class F>
std::string map_chars(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    std::int32_t cp = decode_utf8(s, i, len);
    if (cp < 0) {
      out += s[i];
    } else {
      append_utf8(out, f(static_cast<std::uint32_t>(cp)));
    }
    i += len;
  }
  return out;
}
}  // namespace

std::string to_upper(std::string_view s) {
  return map_chars(s, [](std::uint32_t cp) -> std::uint32_t {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
    return platform::unicode_upper(cp);
  });
}

std::string to_lower(std::string_view s) {
  return map_chars(s, [](std::uint32_t cp) -> std::uint32_t {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    return platform::unicode_lower(cp);
  });
}

bool is_alnum(std::uint32_t cp) {
  // Setting bit 32 folds capitals onto small letters: 0x41 becomes 0x61.
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || ((cp | 32) >= 'a' && (cp | 32) <= 'z');
  return platform::unicode_alnum(cp);
}

std::string os_error_text(int err) { return platform::os_error_text(err); }

std::int64_t unix_now() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  // The cast truncates, so 1.9 seconds counts as 1.
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return s < 0 ? 0 : s;
}

}  // namespace zv::services
