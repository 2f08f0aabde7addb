/*
 * Tests a TCP connection on a non-blocking socket, so that WSAPoll, not connect, sets how long to
 * wait.
 */
#include "platform/net.hpp"

#include <mutex>

namespace zv::platform {

bool tcp_connects(const sockaddr* addr, socklen_t len, std::chrono::milliseconds timeout) {
  static std::once_flag started;
  // Winsock must be started before the first socket call; threads arriving together wait here
  // until that is done.
  std::call_once(started, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  SOCKET s = ::socket(addr->sa_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  u_long non_blocking = 1;
  ::ioctlsocket(s, FIONBIO, &non_blocking);
  bool ok = false;
  if (::connect(s, addr, len) == 0) {
    ok = true;
  } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
    WSAPOLLFD p{s, POLLWRNORM, 0};
    if (::WSAPoll(&p, 1, static_cast<int>(timeout.count())) == 1 && (p.revents & POLLWRNORM)) {
      int err = 0;
      int err_len = sizeof err;
      // Being writable is not enough: the connection's own error must also be 0.
      ok = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &err_len) == 0 && err == 0;
    }
  }
  ::closesocket(s);
  return ok;
}

}  // namespace zv::platform
