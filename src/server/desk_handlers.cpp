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

awaitable<std::vector<TerminalInfo>> terminal_list_off_thread(std::shared_ptr<TerminalDesk> desk) {
  auto job = [desk = std::move(desk)] { return desk->terminal_list(); };
  auto list = co_await on_pool(std::move(job));
  co_return list;
}

awaitable<void> answer_terminals(ServerContext ctx, Outbox out) {
  auto list = co_await terminal_list_off_thread(ctx.terminals);
  queue(out, Out::Terminals{std::move(list)});
}

awaitable<void> answer_install_bridge(ServerContext ctx, Outbox out, std::string term) {
  auto job = [desk = ctx.terminals, term] {
    auto done = desk->install_bridge(term);
    return std::make_pair(Out::InstallResult{term, done.ok(), done.ok() ? std::string() : done.msg()},
                          desk->terminal_list());
  };
  auto answer = co_await on_pool(std::move(job));
  queue(out, answer.first);
  queue(out, Out::Terminals{std::move(answer.second)});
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
