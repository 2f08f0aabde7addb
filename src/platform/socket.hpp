// A TCP write tried without waiting, for the local endpoint's writer: most
// messages fit in the socket's buffer and go without a trip through the
// runtime.
#pragma once

#include <cstddef>
#include <span>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace zv::platform {

struct SendNow {
  std::size_t bytes = 0;  // 0 when the buffer has no room now
  boost::system::error_code error;
};

// Sends what the socket takes now of the pieces, in order. A peer that has
// gone is an error, never a signal.
SendNow send_now(boost::asio::ip::tcp::socket& sock, std::span<const boost::asio::const_buffer> pieces);

// Options for an opened listening socket, set before it is bound. On Linux a
// port whose last connections are still closing (TIME_WAIT) may be taken
// again at once; two listeners still never share a port there. On Windows
// that same option would let this socket take a port another program
// listens on, so nothing is set: a port in use is refused, as the local
// port's search needs.
void prepare_listener(boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace zv::platform
