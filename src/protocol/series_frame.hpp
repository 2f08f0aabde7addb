// Binary series messages of the local endpoint: bars, bar updates, ticks and
// indicator values travel as raw little-endian f64 after a 16-byte header, so
// the user interface can view them in place as a Float64Array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zv {

// One binary WebSocket message. The bytes live in a single buffer allocated
// at the frame's final size; nothing is zero-filled first.
class SeriesFrame {
 public:
  static constexpr std::size_t kHeaderBytes = 16;

  // Frame kinds as the header's first word carries them.
  static constexpr std::uint32_t kBars = 1;
  static constexpr std::uint32_t kBarUpdate = 2;
  static constexpr std::uint32_t kTicks = 3;
  static constexpr std::uint32_t kIndicator = 4;

  SeriesFrame() = default;

  const std::byte* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::span<const std::byte> bytes() const { return {bytes_.get(), size_}; }

 private:
  friend SeriesFrame encode_series_frame(std::uint32_t, std::uint32_t, std::span<const double>);
  friend SeriesFrame encode_indicator_frame(std::uint32_t, std::uint32_t, std::uint8_t,
                                            std::span<const double>);
  SeriesFrame(std::uint32_t kind, std::uint32_t id, std::uint32_t count, std::uint32_t extra,
              std::span<const double> values);

  std::unique_ptr<std::byte[]> bytes_;
  std::size_t size_ = 0;
};

// Kinds 1 (bars answer), 2 (bar update of a subscription) and 3 (ticks answer).
// The count word is the number of values divided by 3 for kind 3 and by 6
// otherwise, rounded down; surplus values are still written.
SeriesFrame encode_series_frame(std::uint32_t kind, std::uint32_t id, std::span<const double> values);

// Kind 4: the count bar times followed by each buffer's count values. The
// caller's count and buffer number are written as given, unchecked against
// the number of values.
SeriesFrame encode_indicator_frame(std::uint32_t id, std::uint32_t count, std::uint8_t buffers,
                                   std::span<const double> values);

}  // namespace zv
