/*
 * Offers the pieces to the kernel in one gathered sendmsg call and sorts the outcome into bytes
 * taken, no room now, or an error.
 */
#include "platform/socket.hpp"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

namespace zv::platform {

SendNow send_now(boost::asio::ip::tcp::socket& sock, std::span<const boost::asio::const_buffer> pieces) {
  constexpr std::size_t kMaxPieces = 16;
  iovec iov[kMaxPieces];
  // Pieces past the sixteenth are not offered in this call; the returned count covers only what
  // was taken.
  const std::size_t n = std::min(pieces.size(), kMaxPieces);
  for (std::size_t i = 0; i < n; ++i) iov[i] = {const_cast<void*>(pieces[i].data()), pieces[i].size()};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = n;
  for (;;) {
    // MSG_NOSIGNAL turns a gone peer into EPIPE instead of SIGPIPE, and MSG_DONTWAIT keeps this
    // call from blocking whatever the socket's mode.
    const ssize_t put = ::sendmsg(sock.native_handle(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) return SendNow{static_cast<std::size_t>(put), {}};
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SendNow{};
    // A result of 0 sets no errno, so it gets a fixed error.
    return SendNow{0, put < 0 ? boost::system::error_code(errno, boost::system::system_category())
                              : boost::system::error_code(boost::asio::error::connection_aborted)};
  }
}

void prepare_listener(boost::asio::ip::tcp::acceptor& acceptor) {
  boost::system::error_code ignored;
  acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ignored);
}

}  // namespace zv::platform
