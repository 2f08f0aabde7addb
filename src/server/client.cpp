#include "server/client.hpp"

#include <cmath>
#include <map>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "protocol/messages.hpp"
#include "server/handlers.hpp"
#include "services/handlers.hpp"

namespace zv::server {

using boost::asio::awaitable;
using boost::asio::use_awaitable;

std::uint32_t capped_count(std::uint32_t count) { return capped_bar_count(count); }

namespace {

template <OutMessage M>
void queue(const Outbox& out, const M& m) {
  out.send(Outgoing::text(message_text(m)));
}

// A fresh "terminals" list on every change of the connected terminals. A
// receiver that fell behind is told so once and then sees each notice still
// held, so it may send a few lists more than strictly needed, never fewer.
awaitable<void> forward_terminal_changes(std::shared_ptr<TerminalDesk> desk,
                                         BroadcastReceiver<ChangeNotice> changes,
                                         std::shared_ptr<TerminalLists> lists) {
  for (;;) {
    auto item = co_await changes.async_receive(use_awaitable);
    if (item.closed()) co_return;
    if (lists->outbox().closed()) co_return;
    co_await send_fresh_list(lists, desk);
  }
}

// One live subscription's data, as bar-update frames and "tick" messages.
awaitable<void> forward_ticks(Receiver<FeedEvent> feed, Outbox out, std::uint32_t id) {
  for (;;) {
    auto ev = co_await feed.async_receive(use_awaitable);
    if (!ev) co_return;
    bool sent;
    if (auto* bars = std::get_if<FeedEvent::Bars>(&ev->value)) {
      sent = out.send(Outgoing::series(encode_series_frame(SeriesFrame::kBarUpdate, id, std::move(bars->values))));
    } else {
      const auto& t = std::get<FeedEvent::Tick>(ev->value);
      sent = out.send(Outgoing::tick(id, message_text(Out::Tick{id, t.time, t.bid, t.ask})));
    }
    if (!sent) co_return;
  }
}

class Client final : public ClientHandler {
 public:
  Client(ServerContext ctx, Outbox out, boost::asio::any_io_executor session)
      : ctx_(std::move(ctx)), out_(std::move(out)), session_(std::move(session)) {
    // The terminal-list forwarder runs on a strand of its own, so building a
    // list never holds up this connection's reading. Nothing is sent yet: the
    // first list goes out when asked for or on the first change.
    forwarder_stop_ = std::make_shared<boost::asio::cancellation_signal>();
    boost::asio::co_spawn(forwarder_strand_, forward_terminal_changes(ctx_.terminals, ctx_.hub->listen(), lists_),
                          boost::asio::bind_cancellation_slot(
                              forwarder_stop_->slot(), [keep = forwarder_stop_](std::exception_ptr) {}));
  }

  awaitable<void> on_text(std::string_view text) override {
    auto req = parse_request(text);
    if (!req) co_return;  // not a request: no reply, the connection stays
    auto dispatch = [this](auto& r) { return handle(r); };
    co_await std::visit(dispatch, req->value);
  }

  awaitable<void> on_end() override {
    for (auto& [id, sub] : subscriptions_) close_feed(sub);
    subscriptions_.clear();
    boost::asio::post(forwarder_strand_, [stop = forwarder_stop_] {
      stop->emit(boost::asio::cancellation_type::terminal);
    });
    ai_chats_.reset();  // dropping the chats' cancel senders stops them
    co_return;
  }

 private:
  // Starts a request task on the shared runtime; it queues its own reply.
  template <class F>
  void spawn(F task) {
    boost::asio::co_spawn(shared_runtime().executor(), std::move(task), boost::asio::detached);
  }

  // --- market data: request tasks -------------------------------------------
  awaitable<void> handle(In::Symbols& r) {
    spawn(handle_symbols(ctx_, out_, std::move(r.term)));
    co_return;
  }
  awaitable<void> handle(In::Bars& r) {
    // A live request waits for its terminal, then is merged and framed: on
    // the runtime's threads, side by side with this connection's others. One
    // the store answers runs on this connection's own strand, where its
    // writer runs, so a warm reply reaches the socket without waking another
    // thread; it holds the strand only for the read of a warm file, never
    // while it waits for the disk. Either place gives the same answer, so a
    // terminal that comes or goes meanwhile changes nothing.
    auto task = handle_bars(ctx_, out_, r);
    if (ctx_.hub->find_connection(r.term)) {
      spawn(std::move(task));
    } else {
      boost::asio::co_spawn(session_, std::move(task), boost::asio::detached);
    }
    co_return;
  }
  awaitable<void> handle(In::Ticks& r) {
    spawn(handle_ticks_request(ctx_, out_, r));
    co_return;
  }
  awaitable<void> handle(In::Spec& r) {
    spawn(handle_spec(ctx_, out_, r));
    co_return;
  }
  awaitable<void> handle(In::Calendar& r) {
    spawn(handle_calendar(ctx_, out_, r));
    co_return;
  }
  awaitable<void> handle(In::Indicator& r) {
    spawn(handle_indicator(ctx_, out_, r));
    co_return;
  }

  // --- live data ---------------------------------------------------------------
  awaitable<void> handle(In::Sub& r) {
    if (auto old = subscriptions_.find(r.id); old != subscriptions_.end()) {
      close_feed(old->second);
      subscriptions_.erase(old);
    }
    auto conn = ctx_.hub->find_connection(r.term);
    if (!conn) co_return;  // not connected: nothing recorded, nothing sent
    auto [sink, feed] = make_queue<FeedEvent>();
    subscriptions_[r.id] = open_feed(conn, r.symbol, r.tf, std::move(sink));
    spawn(forward_ticks(std::move(feed), out_, r.id));
  }
  awaitable<void> handle(In::Unsub& r) {
    if (auto it = subscriptions_.find(r.id); it != subscriptions_.end()) {
      close_feed(it->second);
      subscriptions_.erase(it);
    }
    co_return;
  }

  // --- answered in order, the work on the blocking pool --------------------------
  awaitable<void> handle(In::Terminals&) { return answer_terminals(ctx_, lists_); }
  awaitable<void> handle(In::InstallBridge& r) { return answer_install_bridge(ctx_, lists_, r.term); }
  awaitable<void> handle(In::TermPrefs& r) {
    ctx_.terminals->set_close_on_exit(r.close_on_exit);
    co_return;
  }
  awaitable<void> handle(In::Indicators& r) { return answer_indicators(ctx_, out_, r.id, r.term); }
  awaitable<void> handle(In::Icon& r) { return answer_icon(ctx_, out_, r.term); }
  awaitable<void> handle(In::KvAll& r) { return answer_kv_all(ctx_, out_, r.id, r.scope); }
  awaitable<void> handle(In::KvSet& r) { return store_kv(ctx_, r); }

  // --- terminal operations: request tasks --------------------------------------
  awaitable<void> handle(In::TermStart& r) {
    spawn(handle_term_op(ctx_, lists_, r.id, [term = r.term, show = r.show](TerminalDesk& d) {
      return d.start(term, show);
    }));
    co_return;
  }
  awaitable<void> handle(In::TermSetup& r) {
    spawn(handle_term_op(ctx_, lists_, r.id, [term = r.term, restart = r.restart, show = r.show](TerminalDesk& d) {
      return d.setup(term, restart, show);
    }));
    co_return;
  }
  awaitable<void> handle(In::TermStop& r) { return window_op(r.id, r.term, 0); }
  awaitable<void> handle(In::TermShow& r) { return window_op(r.id, r.term, 1); }
  awaitable<void> handle(In::TermHide& r) { return window_op(r.id, r.term, 2); }
  awaitable<void> window_op(std::uint32_t id, std::string term, int op) {
    spawn(handle_term_op(ctx_, lists_, id, [term, op](TerminalDesk& d) { return d.window_op(term, op); }));
    co_return;
  }

  // --- outside services ------------------------------------------------------------
  services::Reply reply() const {
    return [out = out_](std::string text) { out.send(Outgoing::text(std::move(text))); };
  }
  services::ServiceContext services() const {
    return {ctx_.secrets, ctx_.news_cache, &shared_runtime().blocking()};
  }
  awaitable<void> handle(In::News& r) {
    spawn(services::handle_news(services(), r, reply()));
    co_return;
  }
  awaitable<void> handle(In::OpenSite&) {
    services::handle_open_site();
    co_return;
  }
  awaitable<void> handle(In::OpenTelegram& r) {
    services::handle_open_telegram(r);
    co_return;
  }
  awaitable<void> handle(In::SecretSet& r) {
    services::handle_secret_set(services(), r, reply());
    co_return;
  }
  awaitable<void> handle(In::SecretHas& r) {
    services::handle_secret_has(services(), r, reply());
    co_return;
  }
  awaitable<void> handle(In::Webhook& r) {
    spawn(services::handle_webhook(services(), std::move(r), reply()));
    co_return;
  }
  awaitable<void> handle(In::Email& r) {
    spawn(services::handle_email(services(), std::move(r), reply()));
    co_return;
  }
  awaitable<void> handle(In::Telegram& r) {
    spawn(services::handle_telegram(services(), std::move(r), reply()));
    co_return;
  }
  awaitable<void> handle(In::Headlines& r) {
    spawn(services::handle_headlines(services(), std::move(r), reply()));
    co_return;
  }
  awaitable<void> handle(In::Pelorin& r) {
    spawn(services::handle_pelorin(services(), r, reply()));
    co_return;
  }
  awaitable<void> handle(In::AiModels& r) {
    spawn(services::handle_ai_models(services(), std::move(r), reply()));
    co_return;
  }
  awaitable<void> handle(In::AiChat& r) {
    ai_chats_->start(shared_runtime().executor(), services(), std::move(r), reply());
    co_return;
  }
  awaitable<void> handle(In::AiCancel& r) {
    ai_chats_->cancel(r.id);
    co_return;
  }

  void queue_text(std::string text) { out_.send(Outgoing::text(std::move(text))); }

  ServerContext ctx_;
  Outbox out_;
  std::shared_ptr<TerminalLists> lists_ = std::make_shared<TerminalLists>(out_);
  boost::asio::any_io_executor session_;
  boost::asio::strand<boost::asio::any_io_executor> forwarder_strand_{shared_runtime().executor()};
  std::shared_ptr<boost::asio::cancellation_signal> forwarder_stop_;
  std::map<std::uint32_t, FeedSubscription> subscriptions_;
  std::unique_ptr<services::AiChats> ai_chats_ = std::make_unique<services::AiChats>();
};

}  // namespace

std::unique_ptr<ClientHandler> make_client(ServerContext context, Outbox outbox,
                                           boost::asio::any_io_executor session) {
  return std::make_unique<Client>(std::move(context), std::move(outbox), std::move(session));
}

}  // namespace zv::server
