// Symbols, bars, ticks, specifications, the terminal calendar and indicator
// values. Live answers are written to the store before the reply,
// and the reply carries what the terminal sent, not the merged file.
#include <cmath>
#include <iostream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "server/client.hpp"
#include "server/handlers.hpp"

namespace zv::server {

using boost::asio::use_awaitable;

namespace {

template <OutMessage M>
void queue(const Outbox& out, const M& m) {
  out.send(Outgoing::text(message_text(m)));
}

// The trade server a live answer is filed under, remembered for the terminal
// there and then: its data must be found again after it has gone, whether or
// not a terminal list was ever built meanwhile.
std::string filing_server(const ServerContext& ctx, const std::string& term, const BridgeConn& conn) {
  std::string server = conn.live_status().server;
  ctx.store->remember_server(term, server);
  return server;
}

bool usable(const SymbolSpec& s) { return s.tickValue > 0 && s.tickSize > 0; }

}  // namespace

awaitable<void> handle_symbols(ServerContext ctx, Outbox out, std::string term) {
  auto reply_error = [&](std::string msg) { queue(out, Out::SymbolsError{term, std::move(msg)}); };
  if (auto conn = ctx.hub->find_connection(term)) {
    std::shared_ptr<const std::vector<SymbolInfo>> list;
    {
      std::lock_guard lock(conn->symbol_cache_mu);
      list = conn->symbol_cache;
    }
    if (!list) {
      auto fresh = co_await request_symbols(conn, ctx.limits);
      if (!fresh) co_return reply_error(fresh.msg());
      list = std::make_shared<const std::vector<SymbolInfo>>(std::move(*fresh));
      std::lock_guard lock(conn->symbol_cache_mu);
      conn->symbol_cache = list;  // the last answer to arrive wins
    }
    ctx.store->save_symbols(filing_server(ctx, term, *conn), *list);
    queue(out, Out::Symbols{term, *list});
    co_return;
  }
  if (auto server = ctx.store->remembered_server(term)) {
    if (auto list = ctx.store->load_symbols(*server)) {
      queue(out, Out::Symbols{term, std::move(*list)});
      co_return;
    }
  }
  reply_error(std::string(kNothingSaved));
}

namespace {

// What the request that asked gets back: the answer, and whether any identical
// request joined it (then the bars are shared and only read from).
struct AskedBars {
  SharedBars answer;
  bool shared = false;
};

// One live bars question put to the terminal and filed in the store; every
// identical request that comes meanwhile is answered from it.
awaitable<AskedBars> ask_terminal_bars(const ServerContext& ctx, std::shared_ptr<BridgeConn> conn,
                                        const In::Bars& req, std::uint32_t count, AskingBars& asking) {
  auto bars = co_await request_bars(conn, req.symbol, req.tf, req.to, count, ctx.limits);
  if (!bars) {
    SharedBars failed(bars.error());
    asking.finish(failed);
    co_return AskedBars{std::move(failed)};
  }
  // The bar files are big: read, merged and written on the blocking pool.
  // The answer was decoded into the buffer its frame is sent from; the merge
  // only reads it.
  auto batch = std::make_shared<SeriesValues>(std::move(*bars));
  // The lambda holds only a view: this frame keeps `batch` alive across the
  // wait, so the batch stays the sole owner when no identical request joined.
  auto merge = [store = ctx.store, server = filing_server(ctx, req.term, *conn), req, values = batch->values()] {
    store->merge_bars(server, req.symbol, req.tf, values, req.to);
  };
  co_await run_blocking(shared_runtime().blocking(), std::move(merge));
  SharedBars answer(std::move(batch));
  const bool shared = asking.finish(answer) > 0;
  co_return AskedBars{std::move(answer), shared};
}

}  // namespace

awaitable<void> handle_bars(ServerContext ctx, Outbox out, In::Bars req) {
  const std::uint32_t count = capped_count(req.count);
  if (auto conn = ctx.hub->find_connection(req.term)) {
    BarsQuestion question{req.term, req.symbol, req.tf, req.to, count};
    std::optional<SharedBars> answer;
    // Whether this request alone holds the bars. The holders' count cannot
    // tell: another request reading them could drop its copy just before
    // this one looks, with nothing ordering its reads before our move.
    bool sole = false;
    if (auto joined = ctx.bars_in_flight->join(question)) {
      auto got = co_await joined->async_receive();
      // A closed slot: the request that asked ended without an answer.
      answer.emplace(got ? std::move(*got) : SharedBars(fail(std::string(kTerminalDisconnected))));
    } else {
      AskingBars asking(ctx.bars_in_flight, question);
      auto asked = co_await ask_terminal_bars(ctx, conn, req, count, asking);
      answer.emplace(std::move(asked.answer));
      sole = !asked.shared;
    }
    if (!*answer) {
      queue(out, Out::BarsError{req.id, answer->msg()});
      co_return;
    }
    // Each request gets its own frame under its own id. The only holder of
    // the bars (no identical request came) sends them from their own buffer.
    auto& bars = answer->value();
    if (sole) {
      out.send(Outgoing::series(encode_series_frame(SeriesFrame::kBars, req.id, std::move(*bars))));
    } else {
      out.send(Outgoing::series(encode_series_frame(SeriesFrame::kBars, req.id, bars->values())));
    }
    co_return;
  }
  auto server = ctx.store->remembered_server(req.term);
  if (!server) {
    queue(out, Out::BarsError{req.id, std::string(kNothingSaved)});
    co_return;
  }
  // A warm reply is one read from the page cache, made right here: a trip
  // through the blocking pool would add two thread hand-offs on the way to
  // the client. Only a read that would wait for the disk goes there.
  auto bars = ctx.store->read_cached_bars(*server, req.symbol, req.tf, req.to, count);
  if (!bars) {
    auto read = [store = ctx.store, server = std::move(*server), req, count] {
      return store->read_bars(server, req.symbol, req.tf, req.to, count);
    };
    bars = co_await run_blocking(shared_runtime().blocking(), std::move(read));
  }
  out.send(Outgoing::series(encode_series_frame(SeriesFrame::kBars, req.id, std::move(*bars))));
}

awaitable<void> handle_ticks_request(ServerContext ctx, Outbox out, In::Ticks req) {
  auto ticks = co_await handle_ticks(req.term, req.symbol, req.from, req.to, ctx.ticks, ctx.store,
                                     tick_terminals_of(ctx.hub, ctx.limits));
  if (!ticks) {
    queue(out, Out::BarsError{req.id, ticks.msg()});
    co_return;
  }
  out.send(Outgoing::series(encode_series_frame(SeriesFrame::kTicks, req.id, *ticks)));
}

awaitable<void> handle_spec(ServerContext ctx, Outbox out, In::Spec req) {
  auto conn = ctx.hub->find_connection(req.term);
  if (!conn) {
    auto server = ctx.store->remembered_server(req.term);
    auto spec = server ? ctx.store->load_spec(*server, req.symbol) : std::nullopt;
    if (spec && usable(*spec)) {
      queue(out, Out::Spec{req.id, *spec});
    } else {
      queue(out, Out::SpecError{req.id, std::string(kNothingSaved)});
    }
    co_return;
  }
  // A terminal that has only just loaded the symbol may still report no value
  // per point: ask again a few times before giving up.
  constexpr int kRetries = 8;
  auto ex = co_await boost::asio::this_coro::executor;
  for (int tries = 0;; ) {
    auto spec = co_await request_spec(conn, req.symbol, ctx.limits);
    if (!spec) {
      queue(out, Out::SpecError{req.id, spec.msg()});
      co_return;
    }
    if (tries < kRetries) {
      ++tries;
      if (spec->tickValue <= 0 || spec->tickSize <= 0) {
        boost::asio::steady_timer pause(ex, ctx.spec_retry);
        co_await pause.async_wait(use_awaitable);
        continue;
      }
    }
    if (usable(*spec)) {
      ctx.store->save_spec(filing_server(ctx, req.term, *conn), req.symbol, *spec);
      queue(out, Out::Spec{req.id, *spec});
    } else {
      // A value that is not a number stops the retries at once.
      queue(out, Out::SpecError{req.id, std::string(kNoValuePerPoint)});
    }
    co_return;
  }
}

awaitable<void> handle_calendar(ServerContext ctx, Outbox out, In::Calendar req) {
  if (auto conn = ctx.hub->find_connection(req.term)) {
    auto events = co_await request_calendar(conn, req.from, req.to, ctx.limits);
    if (!events) {
      queue(out, Out::RequestError{req.id, events.msg()});
      co_return;
    }
    ctx.store->merge_calendar(filing_server(ctx, req.term, *conn), req.from, req.to, *events);
    queue(out, Out::Calendar{req.id, std::move(*events)});
    co_return;
  }
  auto server = ctx.store->remembered_server(req.term);
  if (!server) {
    queue(out, Out::RequestError{req.id, std::string(kNothingSaved)});
    co_return;
  }
  queue(out, Out::Calendar{req.id, ctx.store->read_calendar(*server, req.from, req.to)});
}

awaitable<void> handle_indicator(ServerContext ctx, Outbox out, In::Indicator req) {
  auto conn = ctx.hub->find_connection(req.term);
  if (!conn) {
    queue(out, Out::BarsError{req.id, std::string(kIndicatorsNeedTerminal)});
    co_return;
  }
  auto got = co_await request_indicator(conn, req.symbol, req.tf, req.name, req.to, capped_count(req.count),
                                        ctx.limits);
  if (!got) {
    queue(out, Out::BarsError{req.id, got.msg()});
    co_return;
  }
  out.send(Outgoing::series(encode_indicator_frame(req.id, got->count, got->buffers, got->values)));
}

std::vector<std::string> indicator_names(const ServerContext& ctx, const std::string& term) {
  auto conn = ctx.hub->find_connection(term);
  if (conn && conn->is_simulated_feed()) return {"Simulated\\Moving average", "Simulated\\Momentum"};
  auto dir = ctx.terminals->terminal_data_dir(term);
  if (!dir) return {};
  return ctx.terminals->indicator_files(*dir);
}

awaitable<void> handle_term_op(ServerContext ctx, std::shared_ptr<TerminalLists> lists, std::uint32_t id,
                               std::function<TermOutcome(TerminalDesk&)> op) {
  // The jobs are named locals: g++ 12 destroys a lambda written inside a
  // co_await expression twice.
  auto run_op = [desk = ctx.terminals, op = std::move(op)] { return op(*desk); };
  TermOutcome done;
  try {
    done = co_await run_blocking(shared_runtime().blocking(), std::move(run_op));
  } catch (const std::exception& e) {
    // The exception's own text means nothing to the user and may show paths.
    std::cerr << "[terminals] operation ended abnormally: " << e.what() << std::endl;
    done = TermOutcome{std::string(kRequestFailed), false, false};
  } catch (...) {
    std::cerr << "[terminals] operation ended abnormally" << std::endl;
    done = TermOutcome{std::string(kRequestFailed), false, false};
  }
  queue(lists->outbox(), Out::TermResult{id, done.ok, done.msg, done.needsRestart});
  co_await send_fresh_list(lists, ctx.terminals);
}

}  // namespace zv::server
