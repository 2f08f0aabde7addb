// Binary series messages of the local endpoint: bars, bar updates, ticks and
// indicator values travel as raw little-endian f64 after a 16-byte header, so
// the user interface can view them in place as a Float64Array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace zv {

// The values of one series frame, held where the frame will carry them: the
// buffer keeps room for the header in front, so a frame made from it takes the
// buffer over whole and a reply is written once, straight into what is sent.
// Nothing is zero-filled; a writer fills every value it sizes for.
class SeriesValues {
 public:
  static constexpr std::size_t kRoom = 16;  // the frame header's bytes

  SeriesValues() = default;
  // `count` values, not yet written.
  explicit SeriesValues(std::size_t count);
  // A copy of `values`.
  static SeriesValues copy_of(std::span<const double> values);

  double* data() { return reinterpret_cast<double*>(bytes_.get() + kRoom); }
  const double* data() const { return reinterpret_cast<const double*>(bytes_.get() + kRoom); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  double* begin() { return bytes_ ? data() : nullptr; }
  double* end() { return begin() + count_; }
  const double* begin() const { return bytes_ ? data() : nullptr; }
  const double* end() const { return begin() + count_; }
  double& operator[](std::size_t i) { return data()[i]; }
  const double& operator[](std::size_t i) const { return data()[i]; }
  const double& at(std::size_t i) const {
    if (i >= count_) throw std::out_of_range("SeriesValues::at");
    return data()[i];
  }
  std::span<const double> values() const { return {begin(), count_}; }
  operator std::span<const double>() const { return values(); }
  std::vector<double> to_vector() const { return {begin(), end()}; }

  // Compares as numbers, like two vectors of the same values.
  friend bool operator==(const SeriesValues& a, const std::vector<double>& b);

 private:
  friend class SeriesFrame;
  std::unique_ptr<std::byte[]> bytes_;
  std::size_t count_ = 0;
};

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
  friend SeriesFrame encode_series_frame(std::uint32_t, std::uint32_t, SeriesValues);
  SeriesFrame(std::uint32_t kind, std::uint32_t id, std::uint32_t count, std::uint32_t extra,
              std::span<const double> values);
  SeriesFrame(std::uint32_t kind, std::uint32_t id, std::uint32_t count, SeriesValues values);

  std::unique_ptr<std::byte[]> bytes_;
  std::size_t size_ = 0;
};

// Kinds 1 (bars answer), 2 (bar update of a subscription) and 3 (ticks answer).
// The count word is the number of values divided by 3 for kind 3 and by 6
// otherwise, rounded down; surplus values are still written.
SeriesFrame encode_series_frame(std::uint32_t kind, std::uint32_t id, std::span<const double> values);
// The same frame made in the values' own buffer: only the header is written.
SeriesFrame encode_series_frame(std::uint32_t kind, std::uint32_t id, SeriesValues values);

// Kind 4: the count bar times followed by each buffer's count values. The
// caller's count and buffer number are written as given, unchecked against
// the number of values.
SeriesFrame encode_indicator_frame(std::uint32_t id, std::uint32_t count, std::uint8_t buffers,
                                   std::span<const double> values);

}  // namespace zv
