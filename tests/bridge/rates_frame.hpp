// A bars reply or bar update as a terminal may send it, for tests of how the
// bridge reads one: a count field that says `announced` whatever records it
// holds, and `surplus` bytes after the last record, its length field to match.
#pragma once

#include <cstdint>
#include <cstring>

#include "bridge/bridge.hpp"

namespace zv {

inline FrameBytes with_count_and_surplus(FrameBytes frame, std::uint32_t announced, std::size_t surplus) {
  std::memcpy(frame.data() + 10, &announced, 4);
  frame.insert(frame.end(), surplus, 0xEE);
  const auto len = static_cast<std::uint32_t>(frame.size() - 4);
  std::memcpy(frame.data(), &len, 4);
  return frame;
}

}  // namespace zv
