/*
 * Encodes code points as UTF-8, reads whole files into memory and compares file names without
 * regard to ASCII case. The file read reports failure as an empty optional, so an empty file stays
 * distinct from an unreadable one.
 */
#include "platform/text.hpp"

#include "platform/process.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace zv::platform {

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC, for example, becomes E2 82 AC: the top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<std::string> read_file_bytes(const std::string& text) {
  const auto path = path_from_utf8(text);
  // A folder opens on some systems and then fails to read: it is refused first.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out;
  // The last read usually comes up short and fails the stream, yet gcount still counts its bytes:
  // a 20000-byte file arrives as 16384 and then 3616.
  char buf[16384];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) out.append(buf, static_cast<std::size_t>(in.gcount()));
  // Reaching the end sets eofbit and failbit but not badbit, so a normal end passes here.
  if (in.bad()) return std::nullopt;
  return out;
}

bool same_file_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Bytes outside A to Z, including those of UTF-8 sequences, must match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace zv::platform
