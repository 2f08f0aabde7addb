// Text helpers the services share: Unicode white space, lossy UTF-8, case
// mapping and the system-error wording. Private to the services module.
#pragma once

#include "platform/text.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zv::services {

// Decodes one UTF-8 character at s[i]; -1 and a length of 1 for a bad byte.
std::int32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& len);
using platform::append_utf8;

bool is_unicode_space(std::uint32_t cp);
// Trims the Unicode white-space set from both ends.
std::string_view trim(std::string_view s);
bool has_unicode_space(std::string_view s);
// Control characters U+0000-U+001F and U+007F-U+009F.
bool has_control(std::string_view s);

// Every invalid sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool valid_utf8(std::string_view bytes);

// The text whole when it has at most `max_chars` characters; otherwise its
// first `max_chars` characters and an ellipsis (U+2026).
std::string cut_chars(std::string_view s, std::size_t max_chars);

std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);
bool is_alnum(std::uint32_t cp);

// "message (os error N)"
std::string os_error_text(int err);

// Unix seconds now (0 before 1970).
std::int64_t unix_now();

}  // namespace zv::services
