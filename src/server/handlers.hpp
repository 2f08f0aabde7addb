// The request tasks and in-order answers of the local endpoint. Each task
// queues exactly one reply on the client's outbox (two for terminal
// operations) and ends; a reply for a client that has gone is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

// One connection's "terminals" lists. A request's answer, a change and a
// terminal operation each build a list on the blocking pool, so two builds
// can finish in either order; a list begun before one already sent is
// dropped, so a slow build from older state never follows a newer list (the
// client keeps the last list it gets). The one it was begun for has then
// already had a list built after it asked.
class TerminalLists {
 public:
  explicit TerminalLists(Outbox out) : out_(std::move(out)) {}
  const Outbox& outbox() const { return out_; }
  // Call just before reading the terminals' state.
  std::uint64_t begin() { return begun_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Queues the list begun with this ticket unless a later one went first.
  void send(std::uint64_t ticket, std::vector<TerminalInfo> list);

 private:
  Outbox out_;
  std::atomic<std::uint64_t> begun_{0};
  std::mutex sending_;
  std::uint64_t sent_ = 0;
};

// Builds a fresh list on the blocking pool and sends it.
awaitable<void> send_fresh_list(std::shared_ptr<TerminalLists> lists, std::shared_ptr<TerminalDesk> desk);

// Answered on the blocking pool and awaited by the client task, in order:
// "terminals"; "install_result" then "terminals"; "indicators"; "icon";
// "kv_all"; and "kv_set", which has no reply.
awaitable<void> answer_terminals(ServerContext ctx, std::shared_ptr<TerminalLists> lists);
awaitable<void> answer_install_bridge(ServerContext ctx, std::shared_ptr<TerminalLists> lists, std::string term);
awaitable<void> answer_indicators(ServerContext ctx, Outbox out, std::uint32_t id, std::string term);
awaitable<void> answer_icon(ServerContext ctx, Outbox out, std::string term);
awaitable<void> answer_kv_all(ServerContext ctx, Outbox out, std::uint32_t id, std::string scope);
awaitable<void> store_kv(ServerContext ctx, In::KvSet req);

// The answer to a terminal operation whose work ended abnormally.
inline constexpr std::string_view kRequestFailed = "The request could not be carried out.";

// Terminal operations: "term_result", then a fresh "terminals".
awaitable<void> handle_term_op(ServerContext ctx, std::shared_ptr<TerminalLists> lists, std::uint32_t id,
                               std::function<TermOutcome(TerminalDesk&)> op);

}  // namespace zv::server
