#include "protocol/series_frame.hpp"

#include <bit>
#include <cstring>

namespace zv {
namespace {

void put_u32(std::byte* at, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(at, &v, 4);
}

}  // namespace

SeriesFrame::SeriesFrame(std::uint32_t kind, std::uint32_t id, std::uint32_t count,
                         std::uint32_t extra, std::span<const double> values)
    : bytes_(std::make_unique_for_overwrite<std::byte[]>(kHeaderBytes + 8 * values.size())),
      size_(kHeaderBytes + 8 * values.size()) {
  std::byte* out = bytes_.get();
  put_u32(out, kind);
  put_u32(out + 4, id);
  put_u32(out + 8, count);
  put_u32(out + 12, extra);
  out += kHeaderBytes;
  if constexpr (std::endian::native == std::endian::little) {
    // Bit-for-bit copy: NaN payloads and negative zero pass unchanged.
    if (!values.empty()) std::memcpy(out, values.data(), 8 * values.size());
  } else {
    for (double v : values) {
      auto bits = std::bit_cast<std::uint64_t>(v);
      bits = __builtin_bswap64(bits);
      std::memcpy(out, &bits, 8);
      out += 8;
    }
  }
}

SeriesFrame encode_series_frame(std::uint32_t kind, std::uint32_t id, std::span<const double> values) {
  const std::size_t per_item = kind == SeriesFrame::kTicks ? 3 : 6;
  return SeriesFrame(kind, id, static_cast<std::uint32_t>(values.size() / per_item), 0, values);
}

SeriesFrame encode_indicator_frame(std::uint32_t id, std::uint32_t count, std::uint8_t buffers,
                                   std::span<const double> values) {
  return SeriesFrame(SeriesFrame::kIndicator, id, count, buffers, values);
}

}  // namespace zv
