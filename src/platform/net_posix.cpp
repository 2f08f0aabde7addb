/*
 * Tests a TCP connection on a non-blocking socket, so that poll, not connect, sets how long to
 * wait.
 */
#include "platform/net.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zv::platform {

bool tcp_connects(const sockaddr* addr, socklen_t len, std::chrono::milliseconds timeout) {
  int fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, addr, len) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) == 1) {
      int err = 0;
      socklen_t err_len = sizeof err;
      // The socket turns writable after a refusal too; SO_ERROR tells them apart, with 0 for a
      // connection that was made.
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace zv::platform
