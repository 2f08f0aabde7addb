// A blocking peer of a bridge pipe, driven from plain threads the way a
// terminal's bridge drives its end: a Unix-domain socket where the pipes are
// sockets, a client instance of the named pipe on Windows (overlapped, so one
// thread can read while another writes, and a hang-up ends a waiting read).
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace zv::testing {

// Whether a server offers the pipe at `path` (pipe_path of its name), without
// taking its waiting instance: the socket file is there, or on Windows an
// instance waits or all of them are busy.
inline bool pipe_served(const std::string& path) {
#ifdef _WIN32
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring name(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), name.data(), n);
  return ::WaitNamedPipeW(name.c_str(), 1) || ::GetLastError() == ERROR_SEM_TIMEOUT;
#else
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
#endif
}

class PipePeer {
 public:
  // Connects to the pipe at `path` (pipe_path of its name) once it is served,
  // trying for 5 s at most. A socket file is there from the moment it is
  // bound, a moment before the server listens, and every pipe instance may be
  // taken for a moment between a connection and the server's next one, so a
  // refusal is tried again.
  explicit PipePeer(const std::string& path) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
#ifdef _WIN32
      const int n = ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
      std::wstring name(static_cast<std::size_t>(n), L'\0');
      ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), name.data(), n);
      h_ = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                         nullptr);
      if (h_ != INVALID_HANDLE_VALUE) {
        connected_ = true;
        return;
      }
      h_ = nullptr;
#else
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        connected_ = true;
        return;
      }
      ::close(fd_);
      fd_ = -1;
#endif
      if (std::chrono::steady_clock::now() > until) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~PipePeer() {
    hang_up();
#ifndef _WIN32
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  PipePeer(const PipePeer&) = delete;
  PipePeer& operator=(const PipePeer&) = delete;

  // Whether the connection was made (it may have ended since).
  bool connected() const { return connected_; }

  // The whole of the bytes, or false once the connection is gone.
  bool send(const void* data, std::size_t n) {
    auto p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
#ifdef _WIN32
      const long put = transfer(const_cast<std::uint8_t*>(p), n, false);
#else
      const long put = ::send(fd_, p, n, MSG_NOSIGNAL);
#endif
      if (put <= 0) return false;
      p += put;
      n -= static_cast<std::size_t>(put);
    }
    return true;
  }
  template <class Bytes>
  bool send(const Bytes& bytes) {
    return send(bytes.data(), bytes.size());
  }

  // Exactly `n` bytes, or false at the end of the stream or after a hang-up.
  bool read_exact(void* into, std::size_t n) {
    auto p = static_cast<std::uint8_t*>(into);
    while (n > 0) {
#ifdef _WIN32
      const long got = transfer(p, n, true);
#else
      const long got = ::read(fd_, p, n);
#endif
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

  // Ends the connection both ways: the server reads the end, and a read
  // waiting on another thread of ours returns false.
  void hang_up() {
#ifdef _WIN32
    std::lock_guard lock(mu_);
    if (!h_) return;
    ::CancelIoEx(h_, nullptr);
    ::CloseHandle(h_);
    h_ = nullptr;
#else
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
#endif
  }

 private:
#ifdef _WIN32
  // One read or write, waited for: the bytes moved, or 0 at the end or on any failure.
  long transfer(std::uint8_t* p, std::size_t n, bool reading) {
    OVERLAPPED ov{};
    ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const DWORD want = static_cast<DWORD>(n > (1u << 20) ? (1u << 20) : n);
    {
      std::lock_guard lock(mu_);
      if (!h_) return ::CloseHandle(ov.hEvent), 0;
      const BOOL done = reading ? ::ReadFile(h_, p, want, nullptr, &ov) : ::WriteFile(h_, p, want, nullptr, &ov);
      if (!done && ::GetLastError() != ERROR_IO_PENDING) return ::CloseHandle(ov.hEvent), 0;
    }
    // Once the event is set the system is done with `ov`, whether the transfer
    // completed or a hang-up cancelled it.
    ::WaitForSingleObject(ov.hEvent, INFINITE);
    ::CloseHandle(ov.hEvent);
    std::lock_guard lock(mu_);
    DWORD moved = 0;
    if (!h_ || !::GetOverlappedResult(h_, &ov, &moved, FALSE)) return 0;
    return static_cast<long>(moved);
  }
  std::mutex mu_;
  HANDLE h_ = nullptr;
#else
  int fd_ = -1;
#endif
  bool connected_ = false;
};

}  // namespace zv::testing
