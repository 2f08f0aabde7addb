// The local endpoint's transport: the accept loop on 127.0.0.1, the opening
// handshake with its admission rule, and one session per connection with its
// outbox and writer. What a session does with each text message is the
// dispatcher's business (see ClientHandler).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "protocol/series_frame.hpp"
#include "runtime/runtime.hpp"

namespace zv::server {

// One outgoing WebSocket message: JSON text, or a binary series frame that is
// written from its own buffer without a copy.
struct Outgoing {
  bool binary = false;
  std::string bytes;
  SeriesFrame frame;

  static Outgoing text(std::string t) { return Outgoing{false, std::move(t), {}}; }
  static Outgoing series(SeriesFrame f) { return Outgoing{true, {}, std::move(f)}; }
};

using Outbox = Sender<Outgoing>;

// Per-connection behaviour above the transport. Made once per accepted
// connection after its handshake; lives as long as the session.
class ClientHandler {
 public:
  virtual ~ClientHandler() = default;
  // A text message, in arrival order; the next one is read only after this returns.
  virtual boost::asio::awaitable<void> on_text(std::string text) = 0;
  // The read side ended; clean up in order. The outbox is still open here.
  virtual boost::asio::awaitable<void> on_end() = 0;
};

// Made on the session's own executor (a strand), once the handshake is done.
using HandlerFactory =
    std::function<std::unique_ptr<ClientHandler>(Outbox, boost::asio::any_io_executor)>;

struct EndpointConfig {
  std::string token;  // the per-run secret every page must present
  // Largest message the client may send: a 16 MiB settings value with every byte
  // escaped as \u00XX is six times its size, plus the rest of the request.
  std::uint64_t max_message = 6ull * 16 * 1024 * 1024 + 64 * 1024;
};

// Binds 127.0.0.1:port with a backlog of 128; nullopt when the port is taken.
std::optional<boost::asio::ip::tcp::acceptor> bind_loopback(boost::asio::io_context& io,
                                                            std::uint16_t port);

// The accept loop; runs until the process ends.
boost::asio::awaitable<void> serve_local_endpoint(boost::asio::ip::tcp::acceptor acceptor,
                                                  EndpointConfig config, HandlerFactory make);

}  // namespace zv::server
