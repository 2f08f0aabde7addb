// Small text and file helpers shared by every module that reads outside files:
// UTF-8 encoding of one code point, and a plain whole-file read that treats a
// folder or a read failing part-way as "cannot be read" instead of throwing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zv::platform {

// Appends the UTF-8 bytes of one code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

// One code point's simple upper- and lower-case mapping and whether it is a
// letter or digit, by the system's Unicode tables (the code point itself, or
// false, where the system has none).
char32_t unicode_upper(char32_t cp);
char32_t unicode_lower(char32_t cp);
bool unicode_alnum(char32_t cp);

// A path from its UTF-8 text, and its UTF-8 text. Windows keeps paths in
// UTF-16, and a path made from a plain std::string there reads the bytes in
// the C library's code page: every text that names a file (read from a file,
// a message or the environment) goes through these instead. Neither fails:
// what cannot be converted (bytes that are not UTF-8, a lone UTF-16
// surrogate) becomes U+FFFD on Windows and stays as it is elsewhere.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// The whole file's bytes, or none when it cannot be opened or read. `path` is
// UTF-8 text.
std::optional<std::string> read_file_bytes(const std::string& path);

}  // namespace zv::platform
