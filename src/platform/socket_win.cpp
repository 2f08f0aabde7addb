#include "platform/socket.hpp"

#include <algorithm>
#include <array>

namespace zv::platform {

SendNow send_now(boost::asio::ip::tcp::socket& sock, std::span<const boost::asio::const_buffer> pieces) {
  // In non-blocking mode a synchronous send returns at once with what Winsock
  // took; the runtime's own waits and transfers are not affected by the mode.
  boost::system::error_code ec;
  if (!sock.non_blocking()) sock.non_blocking(true, ec);
  if (ec) return SendNow{0, ec};
  std::array<boost::asio::const_buffer, 16> bufs;
  const std::size_t n = std::min(pieces.size(), bufs.size());
  std::copy_n(pieces.begin(), n, bufs.begin());
  const std::size_t put = sock.write_some(std::span<const boost::asio::const_buffer>(bufs.data(), n), ec);
  if (ec == boost::asio::error::would_block) return SendNow{};
  if (!ec && put == 0) return SendNow{0, boost::asio::error::connection_aborted};
  return SendNow{put, ec};
}

// SO_REUSEADDR on Windows lets a socket bind a port that another socket
// already listens on (both then receive connections at random), and a port
// left in TIME_WAIT is no obstacle to a bind here anyway.
void prepare_listener(boost::asio::ip::tcp::acceptor&) {}

}  // namespace zv::platform
