// Requests to a terminal: reply slots, time-outs, version gates, tick paging.
#include <cmath>
#include <limits>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "bridge/bridge.hpp"

namespace zv {

namespace asio = boost::asio;
using asio::awaitable;

awaitable<Result<BridgeReply>> send_request(std::shared_ptr<BridgeConn> conn, std::uint32_t id, FrameBytes frame,
                                            std::chrono::milliseconds timeout) {
  auto [slot, reply] = make_oneshot<BridgeReply>();
  {
    // A sender still under this id (only after the counter wrapped) is
    // dropped here, which fails that older request.
    OneShotSender<BridgeReply> older;
    std::lock_guard lock(conn->pending_mu);
    auto& entry = conn->pending[id];
    older = std::move(entry);
    entry = std::move(slot);
  }
  bool queued;
  {
    // This task waits for its reply right after: the writer it wakes may as
    // well run on this thread once it does.
    ContinuationScope scope;
    queued = conn->frame_outbox.send(std::move(frame));
  }
  if (!queued) {
    OneShotSender<BridgeReply> dropped;
    std::lock_guard lock(conn->pending_mu);
    if (auto it = conn->pending.find(id); it != conn->pending.end()) {
      dropped = std::move(it->second);
      conn->pending.erase(it);
    }
    co_return fail(std::string(kTerminalDisconnected));
  }

  // The time-out takes the slot out of the map, under the same lock the
  // reader takes it with; so a reply that is already being handed over wins,
  // and one that comes later finds no slot.
  auto timed_out = std::make_shared<std::atomic<bool>>(false);
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  timer.async_wait([weak = std::weak_ptr<BridgeConn>(conn), id, timed_out](boost::system::error_code ec) {
    if (ec) return;
    auto c = weak.lock();
    if (!c) return;
    OneShotSender<BridgeReply> expired;
    std::lock_guard lock(c->pending_mu);
    if (auto it = c->pending.find(id); it != c->pending.end()) {
      timed_out->store(true);
      expired = std::move(it->second);
      c->pending.erase(it);
    }
  });
  conn.reset();  // a waiting request must not keep an ended connection alive

  auto got = co_await reply.async_receive();
  timer.cancel();
  if (got) co_return std::move(*got);
  if (timed_out->load()) co_return fail(std::string(kTookTooLong));
  co_return fail(std::string(kTerminalDisconnected));
}

namespace {

// The reply check every caller applies.
template <class Want>
Result<Want> expect(Result<BridgeReply> r) {
  if (!r) return r.error();
  if (auto* want = std::get_if<Want>(&r->value)) return std::move(*want);
  if (auto* err = std::get_if<BridgeReply::Error>(&r->value)) return fail(err->msg);
  return fail(std::string(kUnexpectedReply));
}

bool gate_passes(const BridgeConn& conn, std::uint16_t needs) { return conn.proto >= needs; }

}  // namespace

awaitable<Result<std::vector<SymbolInfo>>> request_symbols(std::shared_ptr<BridgeConn> conn,
                                                           const BridgeTimeouts& limits) {
  auto id = conn->take_id();
  auto r = expect<BridgeReply::Symbols>(
      co_await send_request(std::move(conn), id, build_symbols_request(id), limits.symbols));
  if (!r) co_return r.error();
  co_return std::move(r->list);
}

awaitable<Result<SeriesValues>> request_bars(std::shared_ptr<BridgeConn> conn, std::string_view symbol,
                                                    std::uint32_t timeframe, std::int64_t to, std::uint32_t count,
                                                    const BridgeTimeouts& limits) {
  auto id = conn->take_id();
  auto frame = build_bars_request(id, symbol, timeframe, to, count);
  auto r = expect<BridgeReply::Bars>(co_await send_request(std::move(conn), id, std::move(frame), limits.bars));
  if (!r) co_return r.error();
  co_return std::move(r->values);
}

awaitable<Result<SymbolSpec>> request_spec(std::shared_ptr<BridgeConn> conn, std::string_view symbol,
                                           const BridgeTimeouts& limits) {
  if (!gate_passes(*conn, 2)) co_return fail(std::string(kOlderBridge));
  auto id = conn->take_id();
  auto frame = build_spec_request(id, symbol);
  auto r = expect<BridgeReply::Spec>(co_await send_request(std::move(conn), id, std::move(frame), limits.spec));
  if (!r) co_return r.error();
  if (!r->spec) co_return fail(std::string(kUnexpectedReply));
  co_return *r->spec;
}

awaitable<Result<std::vector<CalendarEvent>>> request_calendar(std::shared_ptr<BridgeConn> conn, std::int64_t from,
                                                              std::int64_t to, const BridgeTimeouts& limits) {
  if (!gate_passes(*conn, 3)) co_return fail(std::string(kOlderBridge));
  auto id = conn->take_id();
  auto r = expect<BridgeReply::Calendar>(
      co_await send_request(std::move(conn), id, build_calendar_request(id, from, to), limits.calendar));
  if (!r) co_return r.error();
  co_return std::move(r->events);
}

awaitable<Result<BridgeReply::Indicator>> request_indicator(std::shared_ptr<BridgeConn> conn,
                                                            std::string_view symbol, std::uint32_t timeframe,
                                                            std::string_view indicator, std::int64_t to,
                                                            std::uint32_t count, const BridgeTimeouts& limits) {
  if (!gate_passes(*conn, 3)) co_return fail(std::string(kOlderBridge));
  auto id = conn->take_id();
  auto frame = build_indicator_request(id, symbol, timeframe, indicator, to, count);
  co_return expect<BridgeReply::Indicator>(
      co_await send_request(std::move(conn), id, std::move(frame), limits.indicator));
}

std::int64_t next_tick_cursor(double t) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t v;
  if (std::isnan(t)) {
    v = 0;
  } else if (t >= 9223372036854775807.0) {  // 2^63: beyond the largest i64
    v = kMax;
  } else if (t < -9223372036854775808.0) {
    v = kMin;
  } else {
    v = static_cast<std::int64_t>(t);
  }
  // "Last tick + 1" saturates instead of wrapping to the most negative time.
  return v == kMax ? kMax : v + 1;
}

awaitable<Result<TickPages>> request_tick_pages(std::shared_ptr<BridgeConn> conn, std::string_view symbol,
                                               std::int64_t from_ms, std::int64_t to_ms,
                                               const BridgeTimeouts& limits) {
  if (!gate_passes(*conn, 2)) co_return fail(std::string(kOlderBridge));
  TickPages out;
  std::int64_t cursor = from_ms;
  for (int page = 0;; ++page) {
    auto id = conn->take_id();
    auto frame = build_ticks_request(id, symbol, cursor, to_ms, kTickPageSize);
    auto r = expect<BridgeReply::Ticks>(co_await send_request(conn, id, std::move(frame), limits.ticks_page));
    if (!r) co_return r.error();
    const auto& values = r->values;
    out.values.insert(out.values.end(), values.begin(), values.end());
    std::size_t n = values.size();
    if (n < 3 || !r->more) break;
    std::int64_t next = next_tick_cursor(values[n - 3]);
    if (next <= cursor) break;
    if (page + 1 == kMaxTickPages) {
      out.cut_short = true;
      break;
    }
    cursor = next;
  }
  co_return out;
}

awaitable<Result<std::vector<double>>> request_ticks(std::shared_ptr<BridgeConn> conn, std::string_view symbol,
                                                     std::int64_t from_ms, std::int64_t to_ms,
                                                     const BridgeTimeouts& limits) {
  auto pages = co_await request_tick_pages(std::move(conn), symbol, from_ms, to_ms, limits);
  if (!pages) co_return pages.error();
  co_return std::move(pages->values);
}

}  // namespace zv
