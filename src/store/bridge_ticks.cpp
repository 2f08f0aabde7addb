// The bridge side of tick requests: a connected terminal's live status and its
// paged tick request, handed to the tick cache as a TickTerminal.
#include "bridge/bridge.hpp"
#include "store/store.hpp"

namespace zv {

namespace {

// g++ 12 reports the coroutine frame's own release here as freeing a non-heap
// pointer when optimising; the frame comes from operator new like any other.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif

// Takes everything by value, so the symbol lives in this frame for the whole
// request, not in a caller that has already returned.
boost::asio::awaitable<Result<FetchedTicks>> fetch_ticks(std::shared_ptr<BridgeConn> conn, BridgeTimeouts limits,
                                                         std::string symbol, std::int64_t from, std::int64_t to) {
  auto pages = co_await request_tick_pages(std::move(conn), symbol, from, to, limits);
  if (!pages) co_return pages.error();
  co_return FetchedTicks{std::move(pages->values), pages->cut_short};
}

}  // namespace

FindTickTerminal tick_terminals_of(std::shared_ptr<BridgeHub> hub) {
  return tick_terminals_of(std::move(hub), BridgeTimeouts{});
}

FindTickTerminal tick_terminals_of(std::shared_ptr<BridgeHub> hub, const BridgeTimeouts& limits) {
  return [hub = std::move(hub), limits](const std::string& term) -> std::optional<TickTerminal> {
    auto conn = hub->find_connection(term);
    if (!conn) return std::nullopt;
    const LiveStatus status = conn->live_status();
    TickTerminal terminal;
    terminal.server = status.server;
    terminal.gmt_offset = status.gmt_offset;
    terminal.request_ticks = [conn, limits](std::string symbol, std::int64_t from, std::int64_t to) {
      return fetch_ticks(conn, limits, std::move(symbol), from, to);
    };
    return terminal;
  };
}

}  // namespace zv
