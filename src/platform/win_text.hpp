// Windows only, inside the platform layer: UTF-8 and the system's UTF-16,
// and the system's message for an error code.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace zv::platform::win {

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view text);
// The system's message for the code, trailing white space removed, then
// " (os error N)".
std::string error_text(DWORD code);
inline std::string last_error_text() { return error_text(::GetLastError()); }

// Appends one argument to a command line as the C runtime's parser reads it
// back: as it is when it needs no quotes, else in double quotes with the
// backslashes before a quote (and before the closing one) doubled.
void append_argument(std::wstring& line, const std::wstring& arg);

// Closes a handle when it goes out of scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { reset(); }
  Handle(Handle&& o) noexcept : h_(o.release()) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset() {
    if (h_) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace zv::platform::win
