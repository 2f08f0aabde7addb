// Answers that read folders, files or other processes: the terminal list, the
// bridge installation, icons, indicator files and the mirrored settings. The
// work runs on the blocking pool, so an I/O thread never waits on a disk;
// the client task awaits each answer, so they keep their place among its replies.
#include "server/handlers.hpp"

#include "runtime/runtime.hpp"

namespace zv::server {

namespace {

template <OutMessage M>
void queue(const Outbox& out, const M& m) {
  out.send(Outgoing::text(message_text(m)));
}

// The jobs are passed as named locals throughout: g++ 12 destroys a lambda
// written inside a co_await expression twice.
template <class F>
auto on_pool(F job) {
  return run_blocking(shared_runtime().blocking(), std::move(job));
}

}  // namespace

void TerminalLists::send(std::uint64_t ticket, std::vector<TerminalInfo> list) {
  std::lock_guard lock(sending_);
  if (ticket < sent_) return;
  sent_ = ticket;
  queue(out_, Out::Terminals{std::move(list)});
}

awaitable<void> send_fresh_list(std::shared_ptr<TerminalLists> lists, std::shared_ptr<TerminalDesk> desk) {
  auto job = [lists, desk = std::move(desk)] {
    const auto ticket = lists->begin();
    return std::make_pair(ticket, desk->terminal_list());
  };
  auto built = co_await on_pool(std::move(job));
  lists->send(built.first, std::move(built.second));
}

awaitable<void> answer_terminals(ServerContext ctx, std::shared_ptr<TerminalLists> lists) {
  co_await send_fresh_list(std::move(lists), ctx.terminals);
}

awaitable<void> answer_install_bridge(ServerContext ctx, std::shared_ptr<TerminalLists> lists, std::string term) {
  auto job = [desk = ctx.terminals, lists, term] {
    auto done = desk->install_bridge(term);
    const auto ticket = lists->begin();
    return std::make_tuple(Out::InstallResult{term, done.ok(), done.ok() ? std::string() : done.msg()}, ticket,
                           desk->terminal_list());
  };
  auto answer = co_await on_pool(std::move(job));
  queue(lists->outbox(), std::get<0>(answer));
  lists->send(std::get<1>(answer), std::move(std::get<2>(answer)));
}

awaitable<void> answer_indicators(ServerContext ctx, Outbox out, std::uint32_t id, std::string term) {
  auto job = [ctx, term = std::move(term)] { return indicator_names(ctx, term); };
  auto names = co_await on_pool(std::move(job));
  queue(out, Out::Indicators{id, std::move(names)});
}

awaitable<void> answer_icon(ServerContext ctx, Outbox out, std::string term) {
  auto job = [desk = ctx.terminals, term] { return desk->terminal_icon(term); };
  auto icon = co_await on_pool(std::move(job));
  queue(out, Out::Icon{std::move(term), std::move(icon)});
}

awaitable<void> answer_kv_all(ServerContext ctx, Outbox out, std::uint32_t id, std::string scope) {
  auto job = [store = ctx.store, scope = std::move(scope)] { return store->list_user_entries(scope); };
  auto entries = co_await on_pool(std::move(job));
  queue(out, Out::KvAll{id, std::move(entries)});
}

awaitable<void> store_kv(ServerContext ctx, In::KvSet req) {
  auto job = [store = ctx.store, req = std::move(req)] { store->set_user_entry(req.scope, req.key, req.value); };
  co_await on_pool(std::move(job));
}

}  // namespace zv::server
