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

}  // namespace zv::platform
