// Requests to a terminal: reply slots, time-outs, version gates, tick paging.
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "bridge/bridge.hpp"

namespace zv {

namespace asio = boost::asio;
using asio::awaitable;

namespace {

using Clock = std::chrono::steady_clock;

// What a waiting request and whoever times it out share.
struct RequestWait {
  bool swept = false;  // taken off the watch's list (under the watch's lock)
  std::atomic<bool> timed_out{false};
};

// Takes the request's slot out of the map, under the same lock the reader
// takes it with; so a reply that is already being handed over wins, and one
// that comes later finds no slot. The slot is dropped after the lock, which
// wakes the request.
void expire_request(BridgeConn& conn, std::uint32_t id, RequestWait& wait) {
  OneShotSender<BridgeReply> expired;
  std::lock_guard lock(conn.pending_mu);
  if (auto it = conn.pending.find(id); it != conn.pending.end()) {
    wait.timed_out.store(true);
    expired = std::move(it->second);
    conn.pending.erase(it);
    // A thread kept ready for its reply stops looking: on a runtime of one
    // thread, the request could not otherwise resume to take it back.
    withdraw_bars_standby_for(conn, id);
  }
}

}  // namespace

// The time limits of one connection's waiting requests, in order, and the
// timer set for the earliest. A request answered in time only leaves the
// list; the timer wakes when it was set for and looks again, so answers never
// move it (a time limit is seconds; a reply, microseconds).
struct RequestWatch : std::enable_shared_from_this<RequestWatch> {
  struct Entry {
    std::uint32_t id;
    std::shared_ptr<RequestWait> wait;
  };
  using List = std::multimap<Clock::time_point, Entry>;

  RequestWatch(std::weak_ptr<BridgeConn> c, asio::any_io_executor ex) : conn(std::move(c)), timer(std::move(ex)) {}

  // None once the watch has stopped.
  std::optional<List::iterator> add(Clock::time_point due, std::uint32_t id, std::shared_ptr<RequestWait> wait) {
    std::lock_guard lock(mu);
    if (stopped) return std::nullopt;
    auto it = list.emplace(due, Entry{id, std::move(wait)});
    if (due < armed_at) arm(due);
    return it;
  }

  void remove(List::iterator it, const RequestWait& wait) {
    std::lock_guard lock(mu);
    if (!wait.swept) list.erase(it);
  }

  void stop() {
    std::lock_guard lock(mu);
    stopped = true;
    for (auto& [due, e] : list) e.wait->swept = true;
    list.clear();
    timer.cancel();
  }

 private:
  // Under the lock. Setting the time cancels a wait still pending, whose
  // handler then does nothing.
  void arm(Clock::time_point at) {
    armed_at = at;
    timer.expires_at(at);
    timer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec) self->fired();
    });
  }

  void fired() {
    std::vector<Entry> expired;
    {
      std::lock_guard lock(mu);
      if (stopped) return;
      armed_at = Clock::time_point::max();
      auto now = Clock::now();
      auto end = list.upper_bound(now);
      for (auto it = list.begin(); it != end; ++it) {
        it->second.wait->swept = true;
        expired.push_back(std::move(it->second));
      }
      list.erase(list.begin(), end);
      if (!list.empty()) arm(list.begin()->first);
    }
    auto c = conn.lock();
    if (!c) return;
    for (auto& e : expired) expire_request(*c, e.id, *e.wait);
  }

  std::mutex mu;
  std::weak_ptr<BridgeConn> conn;
  asio::steady_timer timer;
  List list;
  Clock::time_point armed_at = Clock::time_point::max();
  bool stopped = false;
};

std::shared_ptr<RequestWatch> watch_requests(const std::shared_ptr<BridgeConn>& conn, asio::any_io_executor ex) {
  auto w = std::make_shared<RequestWatch>(conn, std::move(ex));
  conn->request_watch = w;
  return w;
}

void stop_watching_requests(RequestWatch& watch) { watch.stop(); }

awaitable<Result<BridgeReply>> send_request(std::shared_ptr<BridgeConn> conn, std::uint32_t id, FrameBytes frame,
                                            std::chrono::milliseconds timeout) {
  auto [slot, reply] = make_oneshot<BridgeReply>();
  // This task waits for the reply right after sending: a reply that comes
  // first is still worked on where it will be taken.
  slot.expect_receive_on(co_await asio::this_coro::executor);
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
    // This task waits for its reply right after: a writer it wakes (when the
    // frame cannot go straight into the pipe) may as well run on this thread
    // once it does.
    ContinuationScope scope;
    queued = conn->send_frame(std::move(frame));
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

  auto wait = std::make_shared<RequestWait>();
  auto watch = conn->request_watch.lock();
  std::optional<RequestWatch::List::iterator> listed;
  if (watch) {
    // A limit too far off to reckon is no limit (as a timer of its own would
    // take it).
    auto now = Clock::now();
    auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    listed = watch->add(timeout < room ? now + timeout : Clock::time_point::max(), id, wait);
  }
  std::optional<asio::steady_timer> timer;
  if (!listed) {
    timer.emplace(co_await asio::this_coro::executor, timeout);
    timer->async_wait([weak = std::weak_ptr<BridgeConn>(conn), id, wait](boost::system::error_code ec) {
      if (ec) return;
      if (auto c = weak.lock()) expire_request(*c, id, *wait);
    });
  }
  conn.reset();  // a waiting request must not keep an ended connection alive

  auto got = co_await reply.async_receive();
  if (listed) {
    watch->remove(*listed, *wait);
  } else {
    timer->cancel();
  }
  if (got) co_return std::move(*got);
  if (wait->timed_out.load()) co_return fail(std::string(kTookTooLong));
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
  // Asked before the guard below is made: with a co_await inside its braced
  // initialiser, GCC 12 let the connection go while the request still held it.
  const auto ex = co_await asio::this_coro::executor;
  // A thread kept ready for the reply stops looking however the request ends.
  struct Standby {
    std::weak_ptr<BridgeConn> conn;
    std::shared_ptr<BarsStandby> standby;
    ~Standby() {
      if (standby) withdraw_bars_standby(conn.lock().get(), *standby);
    }
  } standby{conn, stand_by_for_bars(*conn, id, count, ex, limits.bars_standby)};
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
