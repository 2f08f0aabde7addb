/*
 * Builds the binary messages that carry series values: a 16-byte header of four little-endian
 * 32-bit words (kind, id, count, extra), then the doubles. A span of values is copied into a fresh
 * buffer behind the header. A SeriesValues instead gives up its own buffer, whose first 16 bytes
 * were left free, so only the header remains to be written.
 */
#include "protocol/series_frame.hpp"

#include <bit>
#include <cstring>

namespace zv {
namespace {

void put_u32(std::byte* at, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(at, &v, 4);
}

void put_header(std::byte* out, std::uint32_t kind, std::uint32_t id, std::uint32_t count, std::uint32_t extra) {
  put_u32(out, kind);
  put_u32(out + 4, id);
  put_u32(out + 8, count);
  put_u32(out + 12, extra);
}

// For 12 values this gives 4 for kTicks and 2 for any other kind; 14 bar values also give 2.
std::uint32_t items_of(std::uint32_t kind, std::size_t values) {
  const std::size_t per_item = kind == SeriesFrame::kTicks ? 3 : 6;
  return static_cast<std::uint32_t>(values / per_item);
}

}  // namespace

SeriesValues::SeriesValues(std::size_t count)
    : bytes_(std::make_unique_for_overwrite<std::byte[]>(kRoom + 8 * count)), count_(count) {}

SeriesValues SeriesValues::copy_of(std::span<const double> values) {
  SeriesValues v(values.size());
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!values.empty()) std::memcpy(v.data(), values.data(), 8 * values.size());
  return v;
}

// A NaN on either side makes the two unequal, while 0.0 and -0.0 match.
bool operator==(const SeriesValues& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

SeriesFrame::SeriesFrame(std::uint32_t kind, std::uint32_t id, std::uint32_t count, SeriesValues values)
    : bytes_(std::move(values.bytes_)), size_(SeriesValues::kRoom + 8 * values.count_) {
  static_assert(SeriesValues::kRoom == kHeaderBytes);
  // Values sent as they sit in memory: the wire is little-endian.
  static_assert(std::endian::native == std::endian::little);
  // Default-constructed values own no buffer, yet the header still needs its 16 bytes.
  if (!bytes_) bytes_ = std::make_unique_for_overwrite<std::byte[]>(kHeaderBytes);
  put_header(bytes_.get(), kind, id, count, 0);
}

SeriesFrame::SeriesFrame(std::uint32_t kind, std::uint32_t id, std::uint32_t count,
                         std::uint32_t extra, std::span<const double> values)
    : bytes_(std::make_unique_for_overwrite<std::byte[]>(kHeaderBytes + 8 * values.size())),
      size_(kHeaderBytes + 8 * values.size()) {
  std::byte* out = bytes_.get();
  put_header(out, kind, id, count, extra);
  out += kHeaderBytes;
  if constexpr (std::endian::native == std::endian::little) {
    // Bit-for-bit copy: NaN payloads and negative zero pass unchanged.
    if (!values.empty()) std::memcpy(out, values.data(), 8 * values.size());
  } else {
    for (double v : values) {
      // Swapped as an integer: reversed bytes held in a double could form a NaN that a
      // floating-point move alters.
      auto bits = std::bit_cast<std::uint64_t>(v);
      bits = __builtin_bswap64(bits);
      std::memcpy(out, &bits, 8);
      out += 8;
    }
  }
}

SeriesFrame encode_series_frame(std::uint32_t kind, std::uint32_t id, std::span<const double> values) {
  return SeriesFrame(kind, id, items_of(kind, values.size()), 0, values);
}

SeriesFrame encode_series_frame(std::uint32_t kind, std::uint32_t id, SeriesValues values) {
  const auto count = items_of(kind, values.size());
  return SeriesFrame(kind, id, count, std::move(values));
}

// The buffer number travels in the extra word, which is 0 for the other kinds. With count 100 and
// 2 buffers, a full frame holds 300 values.
SeriesFrame encode_indicator_frame(std::uint32_t id, std::uint32_t count, std::uint8_t buffers,
                                   std::span<const double> values) {
  return SeriesFrame(SeriesFrame::kIndicator, id, count, buffers, values);
}

}  // namespace zv
