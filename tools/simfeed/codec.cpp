/*
 * Builds bridge frames as a four-byte length, a two-byte kind and the fields, low byte first, and
 * reads request fields back through a cursor that moves only past complete ones. FrameBuilder
 * reserves the length bytes that finish_frame fills in last.
 */
#include "codec.hpp"

#include <cstring>

namespace zv::simfeed {

Bytes finish_frame(Bytes frame) {
  // The length leaves out its own four bytes, so the frame must hold at least those. A frame with
  // only a kind is 6 bytes and stores 2.
  const auto len = static_cast<std::uint32_t>(frame.size() - 4);
  for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(len >> (8 * i));
  return frame;
}

FrameBuilder::FrameBuilder(std::uint16_t kind) : buf_{0, 0, 0, 0, static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(kind >> 8)} {}

void FrameBuilder::string(std::string_view s) {
  // The length prefix has two bytes, so longer text is cut at 65535.
  const std::size_t n = std::min<std::size_t>(s.size(), 65535);
  buf_.push_back(static_cast<std::uint8_t>(n));
  buf_.push_back(static_cast<std::uint8_t>(n >> 8));
  buf_.insert(buf_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

PayloadReader::PayloadReader(Bytes payload) : payload_(std::move(payload)) {}

namespace {
template <class T>
Result<T> read_le(const Bytes& p, std::size_t& pos) {
  if (p.size() - pos < sizeof(T) || pos > p.size()) return fail("truncated frame");
  T v{};
  std::memcpy(&v, p.data() + pos, sizeof(T));
  pos += sizeof(T);
  return v;
}
}  // namespace

Result<std::uint16_t> PayloadReader::u16() { return read_le<std::uint16_t>(payload_, pos_); }
Result<std::uint32_t> PayloadReader::u32() { return read_le<std::uint32_t>(payload_, pos_); }
Result<std::uint64_t> PayloadReader::u64() { return read_le<std::uint64_t>(payload_, pos_); }
Result<std::string> PayloadReader::string() {
  const std::size_t start = pos_;
  auto n = u16();
  if (!n) return n.error();
  if (payload_.size() - pos_ < *n) {
    // Steps back over the length already read, so a failed string consumes nothing.
    pos_ = start;
    return fail("truncated frame");
  }
  std::string s(payload_.begin() + static_cast<std::ptrdiff_t>(pos_), payload_.begin() + static_cast<std::ptrdiff_t>(pos_ + *n));
  pos_ += *n;
  return s;
}
std::size_t PayloadReader::position() const { return pos_; }

}  // namespace zv::simfeed
