// Small text and file helpers shared by every module that reads outside files:
// UTF-8 encoding of one code point, and a plain whole-file read that treats a
// folder or a read failing part-way as "cannot be read" instead of throwing.
#pragma once

#include <optional>
#include <string>

namespace zv::platform {

// Appends the UTF-8 bytes of one code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

// One code point's simple upper- and lower-case mapping and whether it is a
// letter or digit, by the system's Unicode tables (the code point itself, or
// false, where the system has none).
char32_t unicode_upper(char32_t cp);
char32_t unicode_lower(char32_t cp);
bool unicode_alnum(char32_t cp);

// The whole file's bytes, or none when it cannot be opened or read.
std::optional<std::string> read_file_bytes(const std::string& path);

}  // namespace zv::platform
