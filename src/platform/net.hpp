// Socket addresses and a connection test, for code that names loopback
// addresses itself (the AI gateway's probe): the system's socket-address
// types and conversions (sockaddr_in, sockaddr_in6, inet_pton, inet_ntop,
// htons), and whether a TCP connection to an address is accepted in time.
#pragma once

#include <chrono>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace zv::platform {

// Opens a TCP connection to the address and closes it again: true when the
// connection was accepted within the time.
bool tcp_connects(const sockaddr* addr, socklen_t len, std::chrono::milliseconds timeout);

}  // namespace zv::platform
