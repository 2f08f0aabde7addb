// A WebSocket client on a bare blocking socket, for tests that must see every
// frame the server writes (control frames included) exactly as it arrives,
// and for benchmarks whose client must cost no more than a raw socket's
// reader: TCP_NODELAY like the raw references, frames parsed by hand, and one
// buffer kept across frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace zv::test {

class BareWsClient {
 public:
  // Throws when the upgrade is refused.
  BareWsClient(unsigned short port, const std::string& target,
               const std::string& origin = "zentavira://localhost")
      : s_(io_) {
    s_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    s_.set_option(boost::asio::ip::tcp::no_delay(true));
    const std::string upgrade = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                "Origin: " + origin + "\r\n\r\n";
    boost::asio::write(s_, boost::asio::buffer(upgrade));
    std::string head;
    char c;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
      boost::asio::read(s_, boost::asio::buffer(&c, 1));
      head.push_back(c);
    }
    if (head.rfind("HTTP/1.1 101", 0) != 0) throw std::runtime_error("upgrade refused: " + head);
  }

  static constexpr unsigned kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10;

  // One whole frame, masked as a client must.
  void send(unsigned opcode, const std::string& payload) {
    std::string f;
    f.push_back(static_cast<char>(0x80 | opcode));
    if (payload.size() < 126) {
      f.push_back(static_cast<char>(0x80 | payload.size()));
    } else {
      f.push_back(static_cast<char>(0x80 | 126));
      f.push_back(static_cast<char>(payload.size() >> 8));
      f.push_back(static_cast<char>(payload.size() & 0xff));
    }
    const char mask[4] = {0x0f, 0x1e, 0x2d, 0x3c};
    f.append(mask, 4);
    for (std::size_t i = 0; i < payload.size(); ++i) f.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    boost::asio::write(s_, boost::asio::buffer(f));
  }
  void send_text(const std::string& text) { send(kText, text); }

  struct Frame {
    unsigned char first = 0;  // FIN, the reserved bits and the opcode, as sent
    bool masked = false;      // a server never masks
    std::size_t size = 0;     // payload bytes, in data()
    unsigned opcode() const { return first & 0x0f; }
    bool fin() const { return (first & 0x80) != 0; }
  };
  // The next frame; its payload stays in data() until the next call.
  Frame next() {
    unsigned char h[2];
    boost::asio::read(s_, boost::asio::buffer(h));
    std::uint64_t len = h[1] & 0x7f;
    if (len >= 126) {
      unsigned char ext[8];
      const std::size_t n = len == 126 ? 2 : 8;
      boost::asio::read(s_, boost::asio::buffer(ext, n));
      len = 0;
      for (std::size_t i = 0; i < n; ++i) len = len << 8 | ext[i];
    }
    if (buf_.size() < len) buf_.resize(len);
    boost::asio::read(s_, boost::asio::buffer(buf_.data(), len));
    return Frame{h[0], (h[1] & 0x80) != 0, static_cast<std::size_t>(len)};
  }
  const char* data() const { return buf_.data(); }
  std::string payload(const Frame& f) const { return std::string(buf_.data(), f.size); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket s_;
  std::vector<char> buf_;
};

}  // namespace zv::test
