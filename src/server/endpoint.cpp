#include "server/endpoint.hpp"

#include <atomic>
#include <iostream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "server/admission.hpp"

namespace zv::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::asio::awaitable;
using boost::asio::use_awaitable;
using tcp = boost::asio::ip::tcp;
using Socket = tcp::socket;
using WebSocket = websocket::stream<Socket>;

std::optional<tcp::acceptor> bind_loopback(boost::asio::io_context& io, std::uint16_t port) {
  boost::system::error_code ec;
  tcp::acceptor acc(io);
  tcp::endpoint ep(boost::asio::ip::make_address_v4("127.0.0.1"), port);
  acc.open(ep.protocol(), ec);
  if (ec) return std::nullopt;
  // Only lets the port be reused out of TIME_WAIT; on Linux two listeners can never share it.
  acc.set_option(tcp::acceptor::reuse_address(true), ec);
  acc.bind(ep, ec);
  if (ec) return std::nullopt;
  acc.listen(128, ec);
  if (ec) return std::nullopt;
  acc.non_blocking(true, ec);
  if (ec) return std::nullopt;
  return acc;
}

namespace {

awaitable<void> write_client_messages(std::shared_ptr<WebSocket> ws, Receiver<Outgoing> rx,
                                      std::shared_ptr<std::atomic<bool>> stopped) {
  for (;;) {
    auto msg = co_await rx.async_receive(use_awaitable);
    // Stopped: whatever is still queued is for a client that has gone.
    if (!msg || stopped->load()) co_return;
    boost::system::error_code ec;
    ws->binary(msg->binary);
    auto bytes = msg->frame.size() ? boost::asio::buffer(msg->frame.data(), msg->frame.size())
                                   : boost::asio::buffer(msg->bytes);
    co_await ws->async_write(bytes, boost::asio::redirect_error(use_awaitable, ec));
    if (ec) co_return;  // the receiver goes with us, so later sends are dropped
  }
}

// Reads the upgrade request and decides. Returns the request when the session may go on.
awaitable<std::optional<http::request<http::string_body>>> read_upgrade(
    Socket& sock, beast::flat_buffer& buf, const EndpointConfig& config) {
  http::request_parser<http::string_body> parser;
  parser.body_limit(64 * 1024);
  boost::system::error_code ec;
  co_await http::async_read(sock, buf, parser, boost::asio::redirect_error(use_awaitable, ec));
  if (ec) co_return std::nullopt;
  auto req = parser.release();
  // Only a valid upgrade request is looked at; anything else is closed without an answer.
  if (!websocket::is_upgrade(req)) co_return std::nullopt;
  auto origin = req.find(http::field::origin);
  bool present = origin != req.end();
  std::string_view value = present ? std::string_view(origin->value()) : std::string_view{};
  if (origin_allowed(value, present) && token_allowed(req.target(), config.token)) co_return req;
  co_await boost::asio::async_write(sock, boost::asio::buffer(kRefusal.data(), kRefusal.size()),
                                    boost::asio::redirect_error(use_awaitable, ec));
  sock.shutdown(Socket::shutdown_both, ec);
  co_return std::nullopt;
}

awaitable<void> run_client(Socket sock, EndpointConfig config, HandlerFactory make) {
  beast::flat_buffer buf;
  auto req = co_await read_upgrade(sock, buf, config);
  if (!req) co_return;

  auto ws = std::make_shared<WebSocket>(std::move(sock));
  ws->read_message_max(config.max_message);
  // A series frame goes out as one WebSocket frame: cutting 2.4 MB into 4 KB
  // frames costs a system call each.
  ws->auto_fragment(false);
  boost::system::error_code ec;
  co_await ws->async_accept(*req, boost::asio::redirect_error(use_awaitable, ec));
  if (ec) co_return;

  auto ex = co_await boost::asio::this_coro::executor;
  auto [outbox, rx] = make_queue<Outgoing>();
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  boost::asio::co_spawn(ex, write_client_messages(ws, std::move(rx), stopped), boost::asio::detached);

  std::unique_ptr<ClientHandler> handler = make(outbox, ex);
  beast::flat_buffer msg;
  for (;;) {
    msg.clear();
    co_await ws->async_read(msg, boost::asio::redirect_error(use_awaitable, ec));
    if (ec) break;  // end of stream, read error or Close
    if (!ws->got_text()) continue;
    co_await handler->on_text(beast::buffers_to_string(msg.data()));
  }
  co_await handler->on_end();
  // Messages still queued are not written: the client has gone. The empty
  // message only wakes the writer so that it sees the flag.
  stopped->store(true);
  outbox.send({});
  handler.reset();
  outbox.reset();
}

}  // namespace

awaitable<void> serve_local_endpoint(tcp::acceptor acceptor, EndpointConfig config,
                                     HandlerFactory make) {
  auto ex = co_await boost::asio::this_coro::executor;
  for (;;) {
    boost::system::error_code ec;
    Socket sock = co_await acceptor.async_accept(boost::asio::redirect_error(use_awaitable, ec));
    if (ec) {
      if (ec == boost::asio::error::operation_aborted && !acceptor.is_open()) co_return;
      std::cerr << "[ui] accept failed: " << ec.message() << std::endl;
      boost::asio::steady_timer pause(ex, std::chrono::milliseconds(200));
      co_await pause.async_wait(boost::asio::redirect_error(use_awaitable, ec));
      continue;
    }
    sock.set_option(tcp::no_delay(true), ec);  // small replies leave at once; failure ignored
    // Each session runs on its own strand: its reader and writer share the stream.
    auto strand = boost::asio::make_strand(ex);
    boost::asio::co_spawn(strand, run_client(std::move(sock), config, make), boost::asio::detached);
  }
}

}  // namespace zv::server
