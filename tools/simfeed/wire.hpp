// The simulated feed's frames, built with the bridge module's codec from the
// synthetic market's records, plus the deliberately broken frames of the
// fault switches.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "bridge/bridge.hpp"
#include "market.hpp"

namespace zv::simfeed {

FrameBytes symbols_frame(std::uint32_t id, const std::vector<SymbolDef>& symbols);
FrameBytes bars_frame(FrameKind kind, std::uint32_t id, const std::vector<Bar>& bars);  // reply or update
FrameBytes ticks_frame(std::uint32_t id, const std::vector<Tick>& ticks, bool more);
FrameBytes spec_frame(std::uint32_t id, const Spec& spec);
// Calendar values go out exactly as the market made them: NaN, infinities and
// the terminal's empty marker included, as a real terminal sends them.
FrameBytes calendar_frame(std::uint32_t id, const std::vector<CalendarItem>& events);
FrameBytes indicator_frame(std::uint32_t id, const IndicatorSeries& series);
// A frame of any kind with an empty body under the id, for the wrong-reply fault.
FrameBytes empty_reply_frame(std::uint16_t kind, std::uint32_t id);

std::uint16_t frame_kind(const FrameBytes& frame);
// Cuts a frame so the core's decoder of its kind runs out of bytes: the last
// payload byte goes, except for the lenient record arrays (kinds 3, 4 and 8),
// which are cut inside their count; the hello is cut inside its fifth string.
FrameBytes truncate_frame(const FrameBytes& frame);
// Just a frame header announcing `length` bytes.
FrameBytes bad_length_header(std::uint32_t length);

}  // namespace zv::simfeed
