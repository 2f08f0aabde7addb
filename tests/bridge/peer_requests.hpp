// Test support: the requests a core sends down a bridge pipe, read off it by
// a blocking peer standing in for a terminal (support/pipe_peer.hpp).
#pragma once

#include "bridge/bridge.hpp"
#include "support/pipe_peer.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace zv::testing {

// Reads the next frame off the pipe: false when the pipe ends first. `req`
// is then the request the frame carries, or empty for a frame that is none.
inline bool read_request(PipePeer& peer, std::optional<BridgeRequest>& req) {
  req.reset();
  std::uint32_t len;
  if (!peer.read_exact(&len, 4)) return false;
  std::vector<std::uint8_t> body(len);
  if (len > 0 && !peer.read_exact(body.data(), len)) return false;
  if (body.size() < 2) return true;
  std::uint16_t kind;
  std::memcpy(&kind, body.data(), 2);
  if (auto r = decode_request(kind, std::span<const std::uint8_t>(body).subspan(2))) req = *r;
  return true;
}

}  // namespace zv::testing
