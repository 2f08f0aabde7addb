/*
 * Checks the binary layout of frames that carry series of doubles: a 16-byte header of four
 * little-endian 32-bit words, then the values as 8-byte doubles. The two readers at the top pick
 * words and values out of the raw bytes, and the tests compare them with what went into the
 * encoder. Series frames derive their count from the kind and the number of values, while
 * indicator frames carry the count and buffer number they are given.
 */
#include "protocol/series_frame.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace zv {
namespace {

std::uint32_t word(const SeriesFrame& f, std::size_t i) {
  // Assemble little-endian by hand so the test does not share the encoder's assumptions.
  const auto* b = reinterpret_cast<const unsigned char*>(f.data()) + 4 * i;
  // Each byte is widened before shifting, so a top byte of 0x80 or more does not shift into the
  // sign bit of an int.
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
         std::uint32_t(b[3]) << 24;
}

std::uint64_t value_bits(const SeriesFrame& f, std::size_t i) {
  const auto* b = reinterpret_cast<const unsigned char*>(f.data()) + 16 + 8 * i;
  std::uint64_t v = 0;
  // Runs from the last byte to the first, so the byte at the lowest address ends up in the lowest
  // bits.
  for (int k = 7; k >= 0; --k) v = v << 8 | b[k];
  return v;
}

// Gives -3, -1.5, 0, 1.5 and so on. All are exact and different, so a shifted or swapped value
// shows up.
std::vector<double> ramp(std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = 1.5 * double(i) - 3;
  return v;
}

struct SeriesCase {
  const char* name;
  std::uint32_t kind;
  std::uint32_t id;
  std::size_t values;
  // Whole records only: values divided by 6 for kinds 1 and 2, and by 3 for kind 3, rounded down.
  std::uint32_t count;
  // Follows the values, not the count: 16 + 8 * values. Seven values give 72 bytes although the
  // count is 1.
  std::size_t bytes;
};

TEST(SeriesFrame, HeaderAndLengthFollowKindAndValueCount) {
  const SeriesCase cases[] = {
      {"empty bars answer", 1, 7, 0, 0, 16},
      {"empty ticks answer", 3, 7, 0, 0, 16},
      {"one bar", 1, 9, 6, 1, 64},
      {"seven values round the bar count down", 1, 9, 7, 1, 72},
      {"bar update carries the subscription id", 2, 4242, 12, 2, 112},
      {"ticks count three values each", 3, 1, 9, 3, 88},
      {"eight tick values round down", 3, 1, 8, 2, 80},
      {"full bars answer", 1, 4294967295u, 6 * 50000, 50000, 2400016},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto values = ramp(c.values);
    auto f = encode_series_frame(c.kind, c.id, values);
    // Must stop the case on a mismatch, because the readers below access the frame's memory
    // without a bounds check.
    ASSERT_EQ(f.size(), c.bytes);
    EXPECT_EQ(f.bytes().size(), c.bytes);
    EXPECT_EQ(word(f, 0), c.kind);
    EXPECT_EQ(word(f, 1), c.id);
    EXPECT_EQ(word(f, 2), c.count);
    EXPECT_EQ(word(f, 3), 0u);
    // Goes through all the values, so leftovers beyond the last whole record must be in the frame
    // too.
    for (std::size_t i = 0; i < c.values; ++i)
      ASSERT_EQ(value_bits(f, i), std::bit_cast<std::uint64_t>(values[i])) << "value " << i;
  }
}

// Compares bits because NaN is unequal to itself and -0.0 equals 0.0, so comparing doubles would
// not do.
TEST(SeriesFrame, ValuesAreCopiedBitForBit) {
  const double quiet_nan_with_payload = std::bit_cast<double>(std::uint64_t{0x7ff8'0000'dead'beefULL});
  const std::vector<double> values = {-0.0,
                                      quiet_nan_with_payload,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::denorm_min(),
                                      1700000000.0};
  auto f = encode_series_frame(SeriesFrame::kBars, 1, values);
  ASSERT_EQ(f.size(), 64u);
  EXPECT_EQ(value_bits(f, 0), 0x8000'0000'0000'0000ULL);
  EXPECT_EQ(value_bits(f, 1), 0x7ff8'0000'dead'beefULL);
  EXPECT_EQ(value_bits(f, 2), 0x7ff0'0000'0000'0000ULL);
  EXPECT_EQ(value_bits(f, 3), 0xfff0'0000'0000'0000ULL);
  EXPECT_EQ(value_bits(f, 4), 1ULL);
  // 1700000000 = 0x41d9'54fc'4000'0000 as binary64; spelled as bytes to pin the byte order.
  const unsigned char expected[8] = {0x00, 0x00, 0x00, 0x40, 0xfc, 0x54, 0xd9, 0x41};
  // Skips the header and five values of 8 bytes to reach the sixth.
  EXPECT_EQ(std::memcmp(f.data() + 16 + 40, expected, 8), 0);
}

TEST(SeriesFrame, HeaderBytesAreLittleEndian) {
  auto f = encode_series_frame(SeriesFrame::kBarUpdate, 0x01020304, std::span<const double>{});
  // The id has four different bytes, so any wrong order is visible. With no values the header
  // still goes out, with count 0.
  const unsigned char expected[16] = {2, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(f.size(), 16u);
  EXPECT_EQ(std::memcmp(f.data(), expected, 16), 0);
}

TEST(SeriesFrame, IndicatorFrameLaysOutTimesThenEachBuffer) {
  // count 3 with 2 buffers: 3 times, 3 values of buffer 1, 3 of buffer 2.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> values = {100, 200, 300, 1.25, nan, 1.75, -1, -2, -3};
  auto f = encode_indicator_frame(77, 3, 2, values);
  // Nine values: 16 + 8 * 9 = 88. The NaN inside the first buffer keeps its place.
  ASSERT_EQ(f.size(), 88u);
  EXPECT_EQ(word(f, 0), 4u);
  EXPECT_EQ(word(f, 1), 77u);
  EXPECT_EQ(word(f, 2), 3u);
  EXPECT_EQ(word(f, 3), 2u);
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(value_bits(f, i), std::bit_cast<std::uint64_t>(values[i])) << "value " << i;
}

TEST(SeriesFrame, IndicatorFrameSizes) {
  struct Case {
    std::uint32_t count;
    std::uint8_t buffers;
    std::size_t bytes;
  };
  // Values number count * (1 + buffers), so 500 times with 3 buffers make 2000. With count 0 no
  // values follow, yet the header still reports 255 buffers.
  const Case cases[] = {{500, 3, 16 + 8 * 2000}, {4, 0, 16 + 8 * 4}, {0, 0, 16}, {0, 255, 16}};
  for (const auto& c : cases) {
    // The buffer number is cast because an 8-bit integer would print as a character.
    SCOPED_TRACE(testing::Message() << c.count << " times, " << int(c.buffers) << " buffers");
    auto values = ramp(std::size_t(c.count) * (1 + c.buffers));
    auto f = encode_indicator_frame(5, c.count, c.buffers, values);
    EXPECT_EQ(f.size(), c.bytes);
    EXPECT_EQ(word(f, 0), 4u);
    EXPECT_EQ(word(f, 2), c.count);
    EXPECT_EQ(word(f, 3), c.buffers);
  }
}

TEST(SeriesFrame, IndicatorFrameWritesWhatItIsGivenUnchecked) {
  // The terminal's count and buffer number are passed through even when the
  // values do not add up; the reader trusts the header, the writer does not judge it.
  auto f = encode_indicator_frame(1, 10, 2, ramp(4));
  // Ten times and two buffers would call for 30 values, but the size follows the 4 actually
  // passed.
  EXPECT_EQ(f.size(), 16u + 32u);
  EXPECT_EQ(word(f, 2), 10u);
  EXPECT_EQ(word(f, 3), 2u);
}

// Aligned values let the payload be handled as doubles in place. The 16-byte header keeps that
// alignment when the frame's storage starts on an 8-byte boundary.
TEST(SeriesFrame, ValuesStartEightByteAligned) {
  auto f = encode_series_frame(SeriesFrame::kTicks, 1, ramp(3));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.data() + SeriesFrame::kHeaderBytes) % 8, 0u);
}

TEST(SeriesFrame, DefaultFrameIsEmptyAndMovable) {
  SeriesFrame none;
  // A default frame has no bytes at all, unlike an encoded frame without values, which still has
  // its header.
  EXPECT_EQ(none.size(), 0u);
  auto f = encode_series_frame(SeriesFrame::kBars, 3, ramp(6));
  SeriesFrame moved = std::move(f);
  EXPECT_EQ(moved.size(), 64u);
  EXPECT_EQ(word(moved, 1), 3u);
}

}  // namespace
}  // namespace zv
