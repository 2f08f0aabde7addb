// Connecting to a Unix-domain socket server (a bridge pipe) from a plain
// thread, the way a terminal's bridge does.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace zv::testing {

// A blocking connection to the socket at `path` once its server takes
// connections (5 s at most; -1 if it never does). The socket file is there
// from the moment it is bound, a moment before the server listens, so a
// connection refused then is tried again.
inline int connect_when_listening(const std::string& path) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
    if (std::chrono::steady_clock::now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace zv::testing
