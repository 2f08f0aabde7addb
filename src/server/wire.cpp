#include "server/wire.hpp"

#include <cstdint>
#include <functional>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/socket.hpp"

namespace zv::server {

using boost::asio::use_awaitable;

void Wire::pass_turn() {
  if (waiting_.empty()) {
    busy_ = false;
    return;
  }
  // The wire stays taken: it goes straight to the next write in line.
  auto next = std::move(waiting_.front());
  waiting_.pop_front();
  next->start();
}

boost::asio::awaitable<void> Wire::await_turn() {
  if (!busy_) {
    busy_ = true;
    co_return;
  }
  co_await boost::asio::async_initiate<decltype(use_awaitable), void()>(
      [this](auto handler) {
        waiting_.push_back(std::make_unique<TurnOf<std::function<void()>>>(
            [ex = sock_.get_executor(), h = std::make_shared<decltype(handler)>(std::move(handler))]() mutable {
              // Resumed from the strand's queue, not from inside the write that just ended.
              boost::asio::post(ex, [h] { std::move(*h)(); });
            }));
      },
      use_awaitable);
}

boost::asio::awaitable<boost::system::error_code> Wire::write_binary_message(std::span<const std::byte> payload) {
  co_await await_turn();
  // FIN and the binary opcode, then the shortest length form (RFC 6455).
  unsigned char head[10];
  std::size_t head_size = 0;
  const std::uint64_t len = payload.size();
  head[head_size++] = 0x82;
  if (len < 126) {
    head[head_size++] = static_cast<unsigned char>(len);
  } else if (len <= 0xffff) {
    head[head_size++] = 126;
    head[head_size++] = static_cast<unsigned char>(len >> 8);
    head[head_size++] = static_cast<unsigned char>(len);
  } else {
    head[head_size++] = 127;
    for (int shift = 56; shift >= 0; shift -= 8) head[head_size++] = static_cast<unsigned char>(len >> shift);
  }

  boost::system::error_code ec;
  const std::size_t total = head_size + payload.size();
  const auto* bytes = payload.data();
  std::size_t sent = 0;
  while (sent < total) {
    boost::asio::const_buffer pieces[2];
    std::size_t parts = 0;
    if (sent < head_size) {
      pieces[parts++] = boost::asio::const_buffer(head + sent, head_size - sent);
      if (!payload.empty()) pieces[parts++] = boost::asio::const_buffer(bytes, payload.size());
    } else {
      pieces[parts++] = boost::asio::const_buffer(bytes + (sent - head_size), total - sent);
    }
    // As much as the socket buffer takes now; the rest when it has room again.
    const auto now = platform::send_now(sock_, std::span<const boost::asio::const_buffer>(pieces, parts));
    if (now.error) {
      ec = now.error;
      break;
    }
    if (now.bytes > 0) {
      sent += now.bytes;
      continue;
    }
    co_await sock_.async_wait(Socket::wait_write, boost::asio::redirect_error(use_awaitable, ec));
    if (ec) break;
  }
  pass_turn();
  co_return ec;
}

}  // namespace zv::server
