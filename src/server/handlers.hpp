// The request tasks and in-order answers of the local endpoint. Each task
// queues exactly one reply on the client's outbox (two for terminal
// operations) and ends; a reply for a client that has gone is dropped.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "protocol/messages.hpp"
#include "server/context.hpp"
#include "server/endpoint.hpp"

namespace zv::server {

using boost::asio::awaitable;

// Market data (answered from the live terminal, or from the store).
awaitable<void> handle_symbols(ServerContext ctx, Outbox out, std::string term);
awaitable<void> handle_bars(ServerContext ctx, Outbox out, In::Bars req);
awaitable<void> handle_ticks_request(ServerContext ctx, Outbox out, In::Ticks req);
awaitable<void> handle_spec(ServerContext ctx, Outbox out, In::Spec req);
awaitable<void> handle_calendar(ServerContext ctx, Outbox out, In::Calendar req);
awaitable<void> handle_indicator(ServerContext ctx, Outbox out, In::Indicator req);
std::vector<std::string> indicator_names(const ServerContext& ctx, const std::string& term);

// Terminal operations: "term_result", then a fresh "terminals".
awaitable<void> handle_term_op(ServerContext ctx, Outbox out, std::uint32_t id,
                               std::function<TermOutcome(TerminalDesk&)> op);

}  // namespace zv::server
