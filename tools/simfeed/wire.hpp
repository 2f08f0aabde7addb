// The terminal side of the bridge's frames: the hello, replies and pushes the
// simulated feed writes, and the requests it reads. Framing and the string and
// field codecs are the bridge module's; the terminal's fixed records (rates,
// ticks, the specification block) are laid out here because the core only ever
// reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "market.hpp"
#include "platform/result.hpp"

namespace zv::simfeed {

using Bytes = std::vector<std::uint8_t>;

struct HelloFields {
  std::uint16_t proto = 4;
  std::string data_path, install_path, company, server;
  std::int32_t gmt_offset = 0;
  bool online = true;
  bool demo = true;
};

struct StatusFields {
  bool online = true;
  std::int32_t gmt_offset = 0;
  std::string server;
};

// A request as the core sends it (kinds 101 to 108); fields a kind does not carry stay empty.
struct Request {
  std::uint16_t kind = 0;
  std::uint32_t id = 0;
  std::string symbol;
  std::uint32_t timeframe = 0;
  std::int64_t from = 0, to = 0;
  std::uint32_t count = 0;  // bars/indicator count, or the tick page's maximum
  std::string indicator;
};

// Decodes a request payload of the given kind; a short payload gives the field
// reader's failure text. Unknown kinds decode as their id alone.
Result<Request> decode_request(std::uint16_t kind, const Bytes& payload);

// Payload builders. Each returns a complete frame (length, kind, payload).
Bytes hello_frame(const HelloFields& h);
Bytes status_frame(const StatusFields& s);
Bytes symbols_frame(std::uint32_t id, const std::vector<SymbolDef>& symbols);
Bytes bars_frame(std::uint16_t kind, std::uint32_t id, const std::vector<Bar>& bars);  // kinds 3 and 4
Bytes tick_push_frame(std::uint32_t sub_id, const Tick& tick);
Bytes ticks_frame(std::uint32_t id, const std::vector<Tick>& ticks, bool more);
Bytes spec_frame(std::uint32_t id, const Spec& spec);
Bytes calendar_frame(std::uint32_t id, const std::vector<CalendarItem>& events);
Bytes indicator_frame(std::uint32_t id, const IndicatorSeries& series);
Bytes error_frame(std::uint32_t id, std::string_view message);
// A frame of any reply kind with an empty body, for the wrong-reply fault.
Bytes empty_reply_frame(std::uint16_t kind, std::uint32_t id);

std::uint16_t frame_kind(const Bytes& frame);

// Cuts a frame's payload so the core's decoder of that kind runs out of bytes:
// the last byte goes, except for the lenient record arrays (kinds 3, 4 and 8),
// which are cut inside their count. The hello is cut inside its fifth string.
Bytes truncate_frame(const Bytes& frame);

}  // namespace zv::simfeed
