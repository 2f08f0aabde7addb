// The feed's view of the bridge frame codec: building a frame whose length is
// filled in last, and reading request fields with the "truncated frame" rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace zv::simfeed {

using Bytes = std::vector<std::uint8_t>;

// Fills the length field of a frame whose first four bytes are reserved for it.
Bytes finish_frame(Bytes frame);

class FrameBuilder {
 public:
  explicit FrameBuilder(std::uint16_t kind);
  Bytes& bytes() { return buf_; }
  void string(std::string_view s);
  Bytes finish() { return finish_frame(std::move(buf_)); }

 private:
  Bytes buf_;
};

class PayloadReader {
 public:
  explicit PayloadReader(Bytes payload);
  Result<std::uint16_t> u16();
  Result<std::uint32_t> u32();
  Result<std::uint64_t> u64();
  Result<std::string> string();
  std::size_t position() const;

 private:
  Bytes payload_;
  std::size_t pos_ = 0;
};

}  // namespace zv::simfeed
