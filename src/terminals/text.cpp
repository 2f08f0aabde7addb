// The terminals' small text files and the few Unicode rules terminal
// management needs: UTF-16LE and UTF-8 reading, White_Space trimming and
// lower-casing for comparisons.
#include <cerrno>

#include "bridge/bridge.hpp"
#include "platform/text.hpp"
#include "terminals/terminals.hpp"

using zv::platform::append_utf8;

namespace zv::terminals {

namespace {


// Decodes one code point of valid UTF-8 at `i`, moving `i` past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // The first byte alone decides the length, and continuation bytes are not checked, hence the
  // need for valid input. C3 A9 has length 2: 0x03 shifted by 6, or 0x29, gives U+00E9.
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the view counts as a single byte, so nothing is read past the
  // end and `i` still moves on.
  if (i + len > s.size()) len = 1;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// The code point that ends just before `end`, and where it starts.
char32_t previous_code_point(std::string_view s, std::size_t end, std::size_t& start) {
  // `end` must be above 0. The loop steps back over continuation bytes (10xxxxxx), at most three,
  // as a sequence has no more than four bytes.
  start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
  std::size_t i = start;
  return next_code_point(s, i);
}

// U+FEFF is not in this set, so trimming stops at a byte-order mark and leaves it in the text.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// `lossless` is only ever cleared here, so the caller has to set it to true first.
std::string decode_utf16le(std::string_view bytes, bool& lossless) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t k) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                 (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  };
  for (std::size_t k = 0; k < units; ++k) {
    const char16_t u = unit(k);
    // The bound is tested before the next unit is read, so a high surrogate at the very end falls
    // through to the replacement below.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Replaces just this one unit; the next is still decoded in its own right.
      append_utf8(out, 0xFFFD);
      lossless = false;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

bool has_utf16_mark(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xFE;
}

std::string utf8_lossy(std::string_view bytes) {
  return decode_utf8_lossy(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                         bytes.size()));
}

}  // namespace

std::string decode_terminal_text(std::string_view bytes) {
  bool lossless = true;
  if (has_utf16_mark(bytes)) return decode_utf16le(bytes.substr(2), lossless);
  return utf8_lossy(bytes);
}

std::optional<std::string> decode_terminal_text_exactly(std::string_view bytes) {
  bool lossless = true;
  if (has_utf16_mark(bytes)) {
    auto text = decode_utf16le(bytes.substr(2), lossless);
    if (!lossless) return std::nullopt;
    return text;
  }
  auto text = utf8_lossy(bytes);
  // Comparing with the input, instead of searching for U+FFFD, accepts a file that really contains
  // that character and rejects one where it stands for invalid bytes.
  if (text != bytes) return std::nullopt;
  return text;
}

std::optional<std::string> read_terminal_text(const fs::path& file) {
  // A folder or a file that fails part-way is "cannot be read".
  auto bytes = platform::read_file_bytes(platform::path_to_utf8(file));
  if (!bytes) return std::nullopt;
  return decode_terminal_text(*bytes);
}

std::string encode_utf16le_with_bom(std::string_view utf8) {
  std::string out = "\xFF\xFE";
  // Enough for valid input: an ASCII byte becomes two bytes, and a four-byte sequence becomes a
  // surrogate pair of four.
  out.reserve(2 + utf8.size() * 2);
  auto put = [&](char16_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t cp = next_code_point(utf8, i);
    // Code points above U+FFFF need a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
    // bits give D83D and lower ten bits DE00.
    if (cp >= 0x10000) {
      put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// The result is a view into `s`, so it must not outlive the caller's text.
std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_code_point(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  // Stopping at `begin` gives an empty view for text that is all white space, and keeps `end`
  // above 0 as previous_code_point needs.
  while (end > begin) {
    std::size_t start = 0;
    if (!is_white_space(previous_code_point(s, end, start))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// Maps each code point by itself, without regard to its neighbours. The result can differ in
// length from the input, so offsets into one do not fit the other.
std::string unicode_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char32_t cp = next_code_point(s, i);
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    } else if (cp == 0x130) {
      // The one unconditional mapping to more than one character.
      out += "i\xCC\x87";
    } else {
      append_utf8(out, platform::unicode_lower(cp));
    }
  }
  return out;
}

}  // namespace zv::terminals
