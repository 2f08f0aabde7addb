#include "wire.hpp"

#include <bit>
#include <cstring>

#include "codec.hpp"

namespace zv::simfeed {
namespace {

void put_u8(Bytes& b, std::uint8_t v) { b.push_back(v); }
template <class T>
void put_le(Bytes& b, T v) {
  static_assert(std::endian::native == std::endian::little);
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  b.insert(b.end(), p, p + sizeof(T));
}
void put_u16(Bytes& b, std::uint16_t v) { put_le(b, v); }
void put_u32(Bytes& b, std::uint32_t v) { put_le(b, v); }
void put_i32(Bytes& b, std::int32_t v) { put_le(b, v); }
void put_i64(Bytes& b, std::int64_t v) { put_le(b, v); }
void put_u64(Bytes& b, std::uint64_t v) { put_le(b, v); }
void put_f64(Bytes& b, double v) { put_le(b, std::bit_cast<std::uint64_t>(v)); }

// The terminal's 60-byte rate record.
void put_rates(Bytes& b, const Bar& r) {
  put_i64(b, r.time);
  put_f64(b, r.open);
  put_f64(b, r.high);
  put_f64(b, r.low);
  put_f64(b, r.close);
  put_i64(b, r.tick_volume);
  put_i32(b, r.spread);
  put_i64(b, r.real_volume);
}

// The terminal's 60-byte tick record: bid and ask ticks carry no last price or volume.
void put_tick(Bytes& b, const Tick& t) {
  put_i64(b, t.time_ms / 1000 - (t.time_ms % 1000 < 0 ? 1 : 0));
  put_f64(b, t.bid);
  put_f64(b, t.ask);
  put_f64(b, 0.0);
  put_u64(b, 0);
  put_i64(b, t.time_ms);
  put_u32(b, 6);  // bid and ask changed
  put_f64(b, 0.0);
}

}  // namespace

std::uint16_t frame_kind(const Bytes& frame) {
  return frame.size() < 6 ? 0 : static_cast<std::uint16_t>(frame[4] | (frame[5] << 8));
}

Result<Request> decode_request(std::uint16_t kind, const Bytes& payload) {
  PayloadReader in(payload);
  Request r;
  r.kind = kind;
  auto id = in.u32();
  if (!id) return id.error();
  r.id = *id;
  auto str = [&](std::string& out) -> Result<void> {
    auto s = in.string();
    if (!s) return s.error();
    out = std::move(*s);
    return {};
  };
  auto u32 = [&](std::uint32_t& out) -> Result<void> {
    auto v = in.u32();
    if (!v) return v.error();
    out = *v;
    return {};
  };
  auto i64 = [&](std::int64_t& out) -> Result<void> {
    auto v = in.u64();
    if (!v) return v.error();
    out = static_cast<std::int64_t>(*v);
    return {};
  };
  Result<void> ok;
  switch (kind) {
    case 102:  // symbol, timeframe, to, count
      if (!(ok = str(r.symbol)) || !(ok = u32(r.timeframe)) || !(ok = i64(r.to)) || !(ok = u32(r.count)))
        return ok.error();
      break;
    case 103:  // symbol, timeframe
      if (!(ok = str(r.symbol)) || !(ok = u32(r.timeframe))) return ok.error();
      break;
    case 105:  // symbol, from, to, maximum
      if (!(ok = str(r.symbol)) || !(ok = i64(r.from)) || !(ok = i64(r.to)) || !(ok = u32(r.count)))
        return ok.error();
      break;
    case 106:
      if (!(ok = str(r.symbol))) return ok.error();
      break;
    case 107:
      if (!(ok = i64(r.from)) || !(ok = i64(r.to))) return ok.error();
      break;
    case 108:  // symbol, timeframe, indicator, to, count
      if (!(ok = str(r.symbol)) || !(ok = u32(r.timeframe)) || !(ok = str(r.indicator)) || !(ok = i64(r.to)) ||
          !(ok = u32(r.count)))
        return ok.error();
      break;
    default:
      break;
  }
  return r;
}

Bytes hello_frame(const HelloFields& h) {
  FrameBuilder f(1);
  auto& b = f.bytes();
  put_u16(b, h.proto);
  f.string(h.data_path);
  f.string(h.install_path);
  f.string(h.company);
  f.string("");  // reserved text
  f.string(h.server);
  put_u64(b, 0);  // reserved
  put_u32(b, 0);  // reserved
  put_i32(b, h.gmt_offset);
  put_u8(b, h.online ? 1 : 0);
  put_u8(b, h.demo ? 1 : 0);
  return f.finish();
}

Bytes status_frame(const StatusFields& s) {
  FrameBuilder f(7);
  auto& b = f.bytes();
  put_u8(b, s.online ? 1 : 0);
  put_i32(b, s.gmt_offset);
  put_u64(b, 0);  // reserved
  f.string(s.server);
  return f.finish();
}

Bytes symbols_frame(std::uint32_t id, const std::vector<SymbolDef>& symbols) {
  FrameBuilder f(2);
  auto& b = f.bytes();
  put_u32(b, id);
  put_u32(b, static_cast<std::uint32_t>(symbols.size()));
  for (const auto& s : symbols) {
    f.string(s.name);
    f.string(s.desc);
    f.string(s.path);
    put_u8(b, s.digits);
    put_u8(b, s.selected ? 1 : 0);
  }
  return f.finish();
}

Bytes bars_frame(std::uint16_t kind, std::uint32_t id, const std::vector<Bar>& bars) {
  FrameBuilder f(kind);
  auto& b = f.bytes();
  b.reserve(b.size() + 8 + bars.size() * 60);
  put_u32(b, id);
  put_u32(b, static_cast<std::uint32_t>(bars.size()));
  for (const auto& r : bars) put_rates(b, r);
  return f.finish();
}

Bytes tick_push_frame(std::uint32_t sub_id, const Tick& tick) {
  FrameBuilder f(5);
  auto& b = f.bytes();
  put_u32(b, sub_id);
  put_i64(b, tick.time_ms);
  put_f64(b, tick.bid);
  put_f64(b, tick.ask);
  return f.finish();
}

Bytes ticks_frame(std::uint32_t id, const std::vector<Tick>& ticks, bool more) {
  FrameBuilder f(8);
  auto& b = f.bytes();
  b.reserve(b.size() + 9 + ticks.size() * 60);
  put_u32(b, id);
  put_u32(b, static_cast<std::uint32_t>(ticks.size()));
  put_u8(b, more ? 1 : 0);
  for (const auto& t : ticks) put_tick(b, t);
  return f.finish();
}

Bytes spec_frame(std::uint32_t id, const Spec& s) {
  FrameBuilder f(9);
  auto& b = f.bytes();
  put_u32(b, id);
  put_u8(b, s.digits);
  for (double v : {s.point, s.contract_size, s.tick_size, s.tick_value, s.vol_min, s.vol_max, s.vol_step,
                   s.margin_per_lot, s.swap_long, s.swap_short})
    put_f64(b, v);
  for (std::uint32_t v : {s.swap_mode, s.swap3day, s.stops_level, s.spread, s.leverage}) put_u32(b, v);
  put_f64(b, s.bid);
  put_f64(b, s.ask);
  f.string(s.profit_currency);
  f.string(s.account_currency);
  return f.finish();
}

Bytes calendar_frame(std::uint32_t id, const std::vector<CalendarItem>& events) {
  FrameBuilder f(10);
  auto& b = f.bytes();
  put_u32(b, id);
  put_u32(b, static_cast<std::uint32_t>(events.size()));
  for (const auto& e : events) {
    put_i64(b, e.time);
    f.string(e.currency);
    f.string(e.country);
    put_u8(b, e.importance);
    f.string(e.name);
    put_f64(b, e.actual);
    put_f64(b, e.forecast);
    put_f64(b, e.previous);
    put_u8(b, e.unit);
    put_u8(b, e.multiplier);
    put_u8(b, e.digits);
  }
  return f.finish();
}

Bytes indicator_frame(std::uint32_t id, const IndicatorSeries& s) {
  FrameBuilder f(11);
  auto& b = f.bytes();
  put_u32(b, id);
  put_u32(b, static_cast<std::uint32_t>(s.times.size()));
  put_u8(b, static_cast<std::uint8_t>(s.buffers.size()));
  for (auto t : s.times) put_i64(b, t);
  for (const auto& buf : s.buffers)
    for (double v : buf) put_f64(b, v);
  return f.finish();
}

Bytes error_frame(std::uint32_t id, std::string_view message) {
  FrameBuilder f(6);
  put_u32(f.bytes(), id);
  f.string(message);
  return f.finish();
}

Bytes empty_reply_frame(std::uint16_t kind, std::uint32_t id) {
  switch (kind) {
    case 2: return symbols_frame(id, {});
    case 3: return bars_frame(3, id, {});
    case 6: return error_frame(id, "");
    case 8: return ticks_frame(id, {}, false);
    case 9: return spec_frame(id, Spec{});
    case 10: return calendar_frame(id, {});
    case 11: return indicator_frame(id, {});
    default: {
      FrameBuilder f(kind);
      put_u32(f.bytes(), id);
      put_u32(f.bytes(), 0);
      return f.finish();
    }
  }
}

Bytes truncate_frame(const Bytes& frame) {
  const std::uint16_t kind = frame_kind(frame);
  std::size_t keep = frame.size() - 6;  // payload length
  if (kind == 1) {
    // proto, three whole strings (data path, install path, company), then the
    // reserved text's count with only part of its bytes.
    Bytes out(frame.begin(), frame.begin() + 6);
    PayloadReader in(Bytes(frame.begin() + 6, frame.end()));
    (void)in.u16();
    for (int i = 0; i < 3; ++i) (void)in.string();
    out.insert(out.end(), frame.begin() + 6, frame.begin() + 6 + static_cast<std::ptrdiff_t>(in.position()));
    put_u16(out, 10);
    out.insert(out.end(), {'c', 'u', 't'});
    return finish_frame(std::move(out));
  }
  if (kind == 3 || kind == 4 || kind == 8) keep = std::min<std::size_t>(keep, 6);
  else if (keep > 0) --keep;
  return finish_frame(Bytes(frame.begin(), frame.begin() + 6 + static_cast<std::ptrdiff_t>(keep)));
}

}  // namespace zv::simfeed
