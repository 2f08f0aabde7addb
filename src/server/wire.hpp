// The socket of one endpoint connection as its WebSocket layer sees it. Reads
// pass straight through. Writes take turns on the wire: each write the
// WebSocket layer makes (a text message, or a pong or close frame it sends by
// itself) goes out whole before the next one starts, and a binary series frame
// is written here directly, in as few system calls as the socket buffer
// allows. A composed write would cut a 2.4 MB frame into 64 KiB pieces, each
// one more system call and one more trip through the scheduler.
// Everything here runs on the connection's strand.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <span>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace zv::server {

class Wire {
 public:
  using Socket = boost::asio::ip::tcp::socket;
  using executor_type = Socket::executor_type;

  explicit Wire(Socket s) : sock_(std::move(s)) {}
  Wire(Wire&&) = default;

  executor_type get_executor() noexcept { return sock_.get_executor(); }
  // The WebSocket layer finds the socket (its lowest layer) through this.
  Socket& next_layer() { return sock_; }
  const Socket& next_layer() const { return sock_; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return sock_.async_read_some(buffers, std::forward<Token>(token));
  }

  // Writes all of `buffers` (the WebSocket layer hands at most 64 KiB at a
  // time, and a control frame in one piece) once the wire is free.
  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& b) {
          take_turn([this, b, handler = std::move(handler)]() mutable {
            auto ex = boost::asio::get_associated_executor(handler, sock_.get_executor());
            boost::asio::async_write(
                sock_, b,
                boost::asio::bind_executor(ex, [this, handler = std::move(handler)](
                                                   boost::system::error_code ec, std::size_t n) mutable {
                  pass_turn();
                  std::move(handler)(ec, n);
                }));
          });
        },
        token, buffers);
  }

  // One whole binary WebSocket message, unfragmented and unmasked as a server
  // sends it: its frame header, then `payload`. Completes once every byte is
  // with the socket, or with the error that ended the connection.
  boost::asio::awaitable<boost::system::error_code> write_binary_message(std::span<const std::byte> payload);

 private:
  struct Turn {
    virtual ~Turn() = default;
    virtual void start() = 0;
  };
  template <class F>
  struct TurnOf final : Turn {
    explicit TurnOf(F f) : f(std::move(f)) {}
    void start() override { f(); }
    F f;
  };

  // Starts `begin` now when the wire is free, else after the writes before it.
  template <class F>
  void take_turn(F begin) {
    if (!busy_) {
      busy_ = true;
      begin();
      return;
    }
    waiting_.push_back(std::make_unique<TurnOf<F>>(std::move(begin)));
  }
  // The current write is done: the next one waiting, if any, starts.
  void pass_turn();
  // Waits for the wire; the caller owns it afterwards and passes it on.
  boost::asio::awaitable<void> await_turn();

  Socket sock_;
  bool busy_ = false;
  std::deque<std::unique_ptr<Turn>> waiting_;
};

// How the WebSocket layer ends the connection: as for the socket itself.
inline void teardown(boost::beast::role_type role, Wire& wire, boost::system::error_code& ec) {
  boost::beast::websocket::teardown(role, wire.next_layer(), ec);
}
template <class Handler>
void async_teardown(boost::beast::role_type role, Wire& wire, Handler&& handler) {
  boost::beast::websocket::async_teardown(role, wire.next_layer(), std::forward<Handler>(handler));
}

}  // namespace zv::server
