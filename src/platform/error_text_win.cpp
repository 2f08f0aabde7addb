/*
 * Converts text between UTF-8 and UTF-16 for Windows calls, words system error codes and quotes
 * arguments for a command line. Both conversions call the system twice, first for the length and
 * then for the text.
 */
#include "platform/win_text.hpp"

#include <cctype>

namespace zv::platform::win {

std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string error_text(DWORD code) {
  wchar_t* buf = nullptr;
  // ALLOCATE_BUFFER makes the system store the address of its own buffer in buf, hence the cast
  // and the LocalFree below. IGNORE_INSERTS leaves marks such as %1 as they stand, since no
  // arguments are given.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n && buf ? utf8(std::wstring_view(buf, n)) : "Error " + std::to_string(code);
  if (buf) ::LocalFree(buf);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}

void append_argument(std::wstring& line, const std::wstring& arg) {
  // An empty argument must go on to the quotes, or it would vanish from the line. No separating
  // space is added here, so that is left to the caller.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line.push_back(L'"');
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are special only before a quote: there they are doubled and one more escapes the
    // quote, so one backslash and a quote become three and a quote.
    line.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    line.push_back(c);
  }
  // These stand before the closing quote, so they are doubled, or an odd one would escape it.
  line.append(slashes * 2, L'\\');
  line.push_back(L'"');
}

}  // namespace zv::platform::win
