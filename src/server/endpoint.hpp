// The local endpoint's transport: the accept loop on 127.0.0.1, the opening
// handshake with its admission rule, and one session per connection with its
// outbox and writer. What a session does with each text message is the
// dispatcher's business (see ClientHandler).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
  // The live subscription whose "tick" this is: while it still waits in the
  // queue, a newer tick of the same subscription takes its place.
  std::optional<std::uint32_t> tick_of;

  static Outgoing text(std::string t) { return Outgoing{false, std::move(t), {}, {}}; }
  static Outgoing series(SeriesFrame f) { return Outgoing{true, {}, std::move(f), {}}; }
  static Outgoing tick(std::uint32_t subscription, std::string t) {
    return Outgoing{false, std::move(t), {}, subscription};
  }
  std::size_t size() const { return frame.size() ? frame.size() : bytes.size(); }
};

namespace detail {
struct OutboxState;
}

// The sending side of one client's outgoing queue. Copies share the queue;
// sending never waits. A peer outside the process sets the pace here, so the
// queue is bounded: a client that lets more than its limit pile up is
// dropped, and from then on (as after the client has gone) every send fails.
class Outbox {
 public:
  Outbox() = default;
  // False when the client has gone or was dropped; the message is dropped.
  bool send(Outgoing m) const;
  bool closed() const;
  void reset() { s_.reset(); }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  friend struct OutboxAccess;
  explicit Outbox(std::shared_ptr<detail::OutboxState> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::OutboxState> s_;
};

// An outbox with no connection behind it, for code that queues without a
// client (a handler run on its own): `take` hands back what was queued,
// oldest first, or nothing once the queue is empty.
struct DetachedOutbox {
  Outbox outbox;
  std::function<std::optional<Outgoing>()> take;
};
DetachedOutbox make_detached_outbox(std::size_t limit = SIZE_MAX);

// Per-connection behaviour above the transport. Made once per accepted
// connection after its handshake; lives as long as the session.
class ClientHandler {
 public:
  virtual ~ClientHandler() = default;
  // A text message, in arrival order; the next one is read only after this
  // returns. The text lives in the connection's read buffer until then.
  virtual boost::asio::awaitable<void> on_text(std::string_view text) = 0;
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
  // A connection must have sent its whole upgrade request by then; a silent
  // one would otherwise hold a descriptor for as long as it stays open.
  std::chrono::milliseconds handshake_limit{5'000};
  // Bytes a client may leave unread in its queue (written or not yet) before
  // it is dropped: a few dozen of the largest bars replies.
  std::size_t max_queued = 64ull * 1024 * 1024;
  // A single message whose write makes no progress for this long drops the client.
  std::chrono::milliseconds write_stall{10'000};
};

// Binds 127.0.0.1:port with a backlog of 128; nullopt when the port is taken.
std::optional<boost::asio::ip::tcp::acceptor> bind_loopback(boost::asio::io_context& io,
                                                            std::uint16_t port);

// The accept loop; runs until the process ends.
boost::asio::awaitable<void> serve_local_endpoint(boost::asio::ip::tcp::acceptor acceptor,
                                                  EndpointConfig config, HandlerFactory make);

}  // namespace zv::server
