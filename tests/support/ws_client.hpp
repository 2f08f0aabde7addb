// A plain blocking WebSocket client for tests: connects to 127.0.0.1:port with
// an Origin header and a request target of our choosing, like a page would.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace zv::test {

struct WsMessage {
  bool binary = false;
  std::string bytes;
};

class WsClient {
 public:
  // Throws on a refused or failed handshake.
  WsClient(unsigned short port, const std::string& target,
           const std::string& origin = "zentavira://localhost")
      : ws_(io_) {
    namespace ws = boost::beast::websocket;
    boost::asio::ip::tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"), port);
    ws_.next_layer().connect(ep);
    ws_.set_option(ws::stream_base::decorator([origin](ws::request_type& req) {
      if (!origin.empty()) req.set(boost::beast::http::field::origin, origin);
    }));
    ws_.read_message_max(0);
    ws_.handshake("127.0.0.1", target);
  }

  void send_text(const std::string& text) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(text));
  }
  void send_binary(const std::string& bytes) {
    ws_.binary(true);
    ws_.write(boost::asio::buffer(bytes));
  }

  // The next message, or nothing when the connection ended or `wait` passed.
  // A read that times out stays pending and is picked up by the next call, so
  // no message is ever lost to a time-out.
  std::optional<WsMessage> next(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    if (!pending_) {
      pending_ = true;
      done_ = false;
      buf_.clear();
      ws_.async_read(buf_, [this](boost::system::error_code ec, std::size_t) {
        ec_ = ec;
        done_ = true;
      });
    }
    io_.restart();
    auto until = std::chrono::steady_clock::now() + wait;
    while (!done_ && std::chrono::steady_clock::now() < until) {
      io_.run_for(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()) +
                  std::chrono::milliseconds(1));
      io_.restart();
    }
    if (!done_) return std::nullopt;
    pending_ = false;
    if (ec_) return std::nullopt;
    return WsMessage{ws_.got_binary(), boost::beast::buffers_to_string(buf_.data())};
  }

  // The next text message (binary ones skipped), or "" on end or time-out.
  std::string next_text(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    for (;;) {
      auto m = next(wait);
      if (!m) return {};
      if (!m->binary) return m->bytes;
    }
  }

  void close() {
    boost::system::error_code ec;
    ws_.close(boost::beast::websocket::close_code::normal, ec);
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::flat_buffer buf_;
  boost::system::error_code ec_;
  bool pending_ = false;
  bool done_ = false;
};

// Sends raw bytes and returns everything the server writes until it closes.
inline std::string raw_exchange(unsigned short port, const std::string& request) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket s(io);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  boost::asio::write(s, boost::asio::buffer(request));
  std::string out;
  boost::system::error_code ec;
  char buf[4096];
  for (;;) {
    size_t n = s.read_some(boost::asio::buffer(buf), ec);
    if (ec) break;
    out.append(buf, n);
  }
  return out;
}

// Sends raw bytes and returns what the server writes up to the end of its header block.
inline std::string raw_head(unsigned short port, const std::string& request) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket s(io);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  boost::asio::write(s, boost::asio::buffer(request));
  std::string out;
  boost::system::error_code ec;
  char c;
  while (out.find("\r\n\r\n") == std::string::npos) {
    if (s.read_some(boost::asio::buffer(&c, 1), ec) != 1 || ec) break;
    out.push_back(c);
  }
  return out;
}

}  // namespace zv::test
