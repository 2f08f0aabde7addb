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

// Answered on the blocking pool and awaited by the client task, in order:
// "terminals"; "install_result" then "terminals"; "indicators"; "icon";
// "kv_all"; and "kv_set", which has no reply.
awaitable<std::vector<TerminalInfo>> terminal_list_off_thread(std::shared_ptr<TerminalDesk> desk);
awaitable<void> answer_terminals(ServerContext ctx, Outbox out);
awaitable<void> answer_install_bridge(ServerContext ctx, Outbox out, std::string term);
awaitable<void> answer_indicators(ServerContext ctx, Outbox out, std::uint32_t id, std::string term);
awaitable<void> answer_icon(ServerContext ctx, Outbox out, std::string term);
awaitable<void> answer_kv_all(ServerContext ctx, Outbox out, std::uint32_t id, std::string scope);
awaitable<void> store_kv(ServerContext ctx, In::KvSet req);

// The answer to a terminal operation whose work ended abnormally.
inline constexpr std::string_view kRequestFailed = "The request could not be carried out.";

// Terminal operations: "term_result", then a fresh "terminals".
awaitable<void> handle_term_op(ServerContext ctx, Outbox out, std::uint32_t id,
                               std::function<TermOutcome(TerminalDesk&)> op);

}  // namespace zv::server
