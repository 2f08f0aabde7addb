/*
 * Builds the byte frames the simulated feed sends, from the synthetic market's records. Most
 * functions copy records into the codec's structures and let its encoders lay out the bytes;
 * calendar replies are written field by field. The rest makes faulty frames by cutting or faking
 * finished ones, relying on a header of a four-byte length and a two-byte kind before the payload.
 */
#include "wire.hpp"

#include <algorithm>
#include <cstring>

namespace zv::simfeed {
namespace {

// Values are matched by position, so their order has to follow the fields of MqlRates.
MqlRates to_rates(const Bar& b) {
  return MqlRates{b.time, b.open, b.high, b.low, b.close, b.tick_volume, b.spread, b.real_volume};
}

// The length leaves out its own four bytes but counts the kind: a 12-byte frame gets 8. The frame
// must have at least four bytes, or the subtraction wraps.
FrameBytes with_length(FrameBytes f) {
  const auto len = static_cast<std::uint32_t>(f.size() - 4);
  std::memcpy(f.data(), &len, 4);
  return f;
}

}  // namespace

FrameBytes symbols_frame(std::uint32_t id, const std::vector<SymbolDef>& symbols) {
  std::vector<SymbolInfo> list;
  list.reserve(symbols.size());
  for (const auto& s : symbols) list.push_back(SymbolInfo{s.name, s.desc, s.path, s.digits, s.selected});
  return encode_symbols_reply(id, list);
}

FrameBytes bars_frame(FrameKind kind, std::uint32_t id, const std::vector<Bar>& bars) {
  std::vector<MqlRates> rates;
  rates.reserve(bars.size());
  for (const auto& b : bars) rates.push_back(to_rates(b));
  // Any kind other than BarUpdate is encoded as a reply.
  return kind == FrameKind::BarUpdate ? encode_bar_update(id, rates) : encode_bars_reply(id, rates);
}

FrameBytes ticks_frame(std::uint32_t id, const std::vector<Tick>& ticks, bool more) {
  std::vector<MqlTick> out;
  out.reserve(ticks.size());
  for (const auto& t : ticks) {
    MqlTick m;
    // Rounds down to whole seconds before 1970 too: -1500 ms gives -2, where plain division would
    // give -1, and -1000 ms gives exactly -1.
    m.time = t.time_ms >= 0 ? t.time_ms / 1000 : -((-t.time_ms + 999) / 1000);
    m.bid = t.bid;
    m.ask = t.ask;
    m.time_msc = t.time_ms;
    m.flags = 6;  // bid and ask changed
    out.push_back(m);
  }
  return encode_ticks_reply(id, out, more);
}

FrameBytes spec_frame(std::uint32_t id, const Spec& s) {
  SymbolSpec r;
  r.digits = s.digits;
  r.point = s.point;
  r.contractSize = s.contract_size;
  r.tickSize = s.tick_size;
  r.tickValue = s.tick_value;
  r.volMin = s.vol_min;
  r.volMax = s.vol_max;
  r.volStep = s.vol_step;
  r.marginPerLot = s.margin_per_lot;
  r.swapLong = s.swap_long;
  r.swapShort = s.swap_short;
  r.swapMode = s.swap_mode;
  r.swap3day = s.swap3day;
  r.stopsLevel = s.stops_level;
  r.spread = s.spread;
  r.leverage = s.leverage;
  r.bid = s.bid;
  r.ask = s.ask;
  r.profitCurrency = s.profit_currency;
  r.accountCurrency = s.account_currency;
  return encode_spec_reply(id, r);
}

FrameBytes calendar_frame(std::uint32_t id, const std::vector<CalendarItem>& events) {
  // The 8 bytes are the id and the event count. The 80 per event can only be an estimate, since
  // the strings vary in length.
  FrameBuilder b(FrameKind::CalendarReply, 8 + events.size() * 80);
  b.u32(id).u32(static_cast<std::uint32_t>(events.size()));
  for (const auto& e : events)
    b.i64(e.time)
        .string(e.currency)
        .string(e.country)
        .u8(e.importance)
        .string(e.name)
        .f64(e.actual)
        .f64(e.forecast)
        .f64(e.previous)
        .u8(e.unit)
        .u8(e.multiplier)
        .u8(e.digits);
  return std::move(b).finish();
}

FrameBytes indicator_frame(std::uint32_t id, const IndicatorSeries& s) {
  return encode_indicator_reply(id, s.times, s.buffers);
}

// Known reply kinds go through their own encoders, so the body is well formed and only the kind is
// wrong for the request.
FrameBytes empty_reply_frame(std::uint16_t kind, std::uint32_t id) {
  switch (static_cast<FrameKind>(kind)) {
    case FrameKind::SymbolsReply: return encode_symbols_reply(id, {});
    case FrameKind::BarsReply: return encode_bars_reply(id, {});
    case FrameKind::Error: return encode_error_reply(id, "");
    case FrameKind::TicksReply: return encode_ticks_reply(id, {}, false);
    case FrameKind::SpecReply: return encode_spec_reply(id, SymbolSpec{});
    case FrameKind::CalendarReply: return calendar_frame(id, {});
    case FrameKind::IndicatorReply: return encode_indicator_reply(id, {}, {});
    // Other kinds get the id followed by a zero, eight bytes of payload.
    default: {
      FrameBuilder b(static_cast<FrameKind>(kind));
      b.u32(id).u32(0);
      return std::move(b).finish();
    }
  }
}

// Reads the kind low byte first: bytes 2 and 1 give 258. A frame shorter than its header gives 0.
std::uint16_t frame_kind(const FrameBytes& frame) {
  return frame.size() < 6 ? 0 : static_cast<std::uint16_t>(frame[4] | (frame[5] << 8));
}

// The frame must hold its whole six-byte header, because the payload size is computed without a
// check.
FrameBytes truncate_frame(const FrameBytes& frame) {
  const std::uint16_t kind = frame_kind(frame);
  const std::span<const std::uint8_t> payload(frame.data() + 6, frame.size() - 6);
  if (kind == static_cast<std::uint16_t>(FrameKind::Hello)) {
    // proto and the three whole strings before the reserved text, then that
    // text's count with only part of its bytes.
    FrameCursor c(payload);
    // These reads only move the cursor, so that c.pos() marks the end of the part to keep.
    c.u16();
    for (int i = 0; i < 3; ++i) c.string();
    FrameBuilder b(FrameKind::Hello);
    // The count promises 10 bytes but 3 follow. They are simply the payload's first three, as
    // their content does not matter.
    b.raw(payload.first(c.pos())).u16(10).raw(std::span<const std::uint8_t>(payload.data(), 3));
    return std::move(b).finish();
  }
  std::size_t keep = payload.size();
  // Six bytes keep the four-byte id and half of the count. A 128-byte payload thus becomes a
  // 12-byte frame with length 8.
  if (kind == 3 || kind == 4 || kind == 8) keep = std::min<std::size_t>(keep, 6);
  else if (keep > 0) --keep;
  // The length is rewritten to match the cut, so the reader gets a complete frame with too little
  // in it and does not wait for the missing bytes.
  return with_length(FrameBytes(frame.begin(), frame.begin() + 6 + static_cast<std::ptrdiff_t>(keep)));
}

FrameBytes bad_length_header(std::uint32_t length) {
  // The zero fill also supplies the kind's high byte, since only the low one is set below.
  FrameBytes f(6, 0);
  std::memcpy(f.data(), &length, 4);
  f[4] = static_cast<std::uint8_t>(FrameKind::Status);
  return f;
}

}  // namespace zv::simfeed
