// The bridge side of tick requests: a connected terminal's live status and its
// paged tick request, handed to the tick cache as a TickTerminal.
#include "bridge/bridge.hpp"
#include "store/store.hpp"

namespace zv {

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
    // A coroutine of its own, so the symbol lives in its frame for the whole
    // request rather than in a call that has already returned.
    terminal.request_ticks = [conn, limits](std::string symbol, std::int64_t from,
                                            std::int64_t to) -> boost::asio::awaitable<Result<std::vector<double>>> {
      co_return co_await request_ticks(conn, symbol, from, to, limits);
    };
    return terminal;
  };
}

}  // namespace zv
