/*
 * Builds the notification icon in memory as a complete PNG, with no image or compression library.
 * Pixels are computed row by row into a raw buffer, that buffer is wrapped in a zlib stream of
 * stored blocks, and the stream is framed as PNG chunks. The helpers append to a string the caller
 * owns, so the order of calls is the order of bytes in the result.
 */
#include "platform/app_register.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <vector>


namespace zv::platform {

namespace {

// Reflected, table-driven CRC-32. The final inversion is left to the caller, so a returned value
// can be passed back as `c` to continue over more bytes.
std::uint32_t crc32(const unsigned char* p, std::size_t n, std::uint32_t c = 0xFFFFFFFFu) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t v = i;
      for (int k = 0; k < 8; ++k) v = (v & 1) ? 0xEDB88320u ^ (v >> 1) : v >> 1;
      t[i] = v;
    }
    return t;
  }();
  for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c;
}

void put32(std::string& s, std::uint32_t v) {
  for (int sh = 24; sh >= 0; sh -= 8) s += static_cast<char>((v >> sh) & 0xFF);
}

// The length counts only the data, while the CRC covers the type and the data. `type` must point
// to at least four characters.
void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  auto* b = reinterpret_cast<const unsigned char*>(body.data());
  put32(png, crc32(b, body.size()) ^ 0xFFFFFFFFu);
}

}  // namespace

std::string notification_icon_png() {
  constexpr int n = 128;
  // The product mark: a light "Z" on the splash's dark blue, rounded corners
  // left transparent.
  std::string raw;
  // Each row is one filter byte (0, unfiltered) plus four bytes per pixel: 128 * 513 = 65664
  // bytes. That exceeds one stored block, so the loop below emits blocks of 65535 and 129 bytes.
  raw.reserve(n * (1 + n * 4));
  for (int y = 0; y < n; ++y) {
    raw += '\0';
    for (int x = 0; x < n; ++x) {
      // Distance past the corner circle's centre, zero along the straight edges. At x = 0 and x =
      // 127 it is 20, so a corner pixel gives 400 + 400 > 400 and is transparent.
      int dx = std::max({0, 20 - x, x - (n - 21)}), dy = std::max({0, 20 - y, y - (n - 21)});
      bool inside = dx * dx + dy * dy <= 20 * 20;
      bool bar = (y >= 30 && y < 44) || (y >= 84 && y < 98);
      bool diag = y >= 44 && y < 84 && std::abs((x - 30) - (97 - y) * 68 / 53) < 10;
      bool mark = x >= 30 && x < 98 && (bar || diag);
      unsigned char r = mark ? 0xEE : 0x0B, g = mark ? 0xF0 : 0x0F, b = mark ? 0xF3 : 0x2A;
      raw += static_cast<char>(r);
      raw += static_cast<char>(g);
      raw += static_cast<char>(b);
      raw += static_cast<char>(inside ? 0xFF : 0x00);
    }
  }
  // zlib stream of stored (uncompressed) blocks.
  std::string z = "\x78\x01";
  for (std::size_t off = 0; off < raw.size();) {
    std::size_t len = std::min<std::size_t>(65535, raw.size() - off);
    bool last = off + len == raw.size();
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(len & 0xFF);
    z += static_cast<char>(len >> 8);
    // A stored block repeats its length as a one's complement, low byte first; decoders reject a
    // mismatch.
    z += static_cast<char>(~len & 0xFF);
    z += static_cast<char>((~len >> 8) & 0xFF);
    z.append(raw, off, len);
    off += len;
  }
  // Adler-32 of the uncompressed bytes, stored high byte first, unlike the block lengths.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(ihdr, n);
  put32(ihdr, n);
  // The explicit length keeps the zero bytes, which would otherwise end the literal.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

}  // namespace zv::platform
