/*
 * Answers a client's parsed requests by calling the blocking service functions and passing the
 * outcome to Reply. The awaitable handlers share one path: load a stored key if the request names
 * one, copy what the call needs into a job, await it through on_pool, then reply once with the
 * result or a RequestError under the same request id. The secret and link handlers do their work
 * directly on the caller. AiChats keeps the sending end of each chat's cancel channel by id, under
 * its mutex, so that using or dropping a sender stops that chat.
 */
#include "services/handlers.hpp"

#include <exception>

#include "platform/open_url.hpp"

namespace zv::services {

namespace {

// Rethrows the captured exception to get its type back, so `e` must not be null. A
// std::runtime_error("x") gives "The request failed inside the app core: x"; a thrown type outside
// std::exception gives the bare sentence.
std::string failure_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return std::string("The request failed inside the app core: ") + x.what();
  } catch (...) {
    return "The request failed inside the app core.";
  }
}

// No name, no store and a key that cannot be loaded all come back as nullopt, so the caller
// decides what a missing key means: handle_telegram refuses, handle_email keeps the password it
// was sent, and the AI calls go on without a key.
std::optional<std::string> key_for(const ServiceContext& ctx, const std::optional<std::string>& name) {
  if (!name || !ctx.secrets) return std::nullopt;
  return ctx.secrets->load_secret(*name);
}

// Runs `job` on the pool; a fault in it comes back as a request_error text.
// The job is taken by reference and copied into a named local: g++ 12
// destroys lambda temporaries with captures twice inside a co_await.
template <class F>
boost::asio::awaitable<std::optional<std::invoke_result_t<F&>>> on_pool(const ServiceContext& ctx,
                                                                        F& job, std::string& fault) {
  using R = std::invoke_result_t<F&>;
  // The added optional keeps two failures apart: an empty one means the job threw, while a filled
  // one may still hold a Result with the service's own error.
  auto wrapped = [job]() mutable -> std::optional<R> { return job(); };
  try {
    // ctx, job and fault are references held across the suspension; they stay valid because the
    // handlers await this at once with all three in their own coroutine frames.
    co_return co_await run_blocking(*ctx.pool, wrapped);
  } catch (...) {
    fault = failure_text(std::current_exception());
    co_return std::nullopt;
  }
}

}  // namespace

boost::asio::awaitable<void> handle_news(ServiceContext ctx, In::News req, Reply reply) {
  std::string fault;
  auto path = ctx.calendar_cache;
  auto job = [path] { return fetch_calendar(path); };
  auto r = co_await on_pool(ctx, job, fault);
  if (!r) {
    reply(message_text(Out::RequestError{req.id, "The calendar could not be read."}));
    co_return;
  }
  // An error from the calendar is no RequestError here: it travels beside whatever events the
  // cache holds.
  reply(message_text(Out::News{req.id, r->cache.fetched, std::move(r->cache.events), r->error}));
}

boost::asio::awaitable<void> handle_headlines(ServiceContext ctx, In::Headlines req, Reply reply) {
  std::string fault;
  auto q = req.query;
  auto job = [q] { return search_headlines(q); };
  auto r = co_await on_pool(ctx, job, fault);
  // The order of the tests matters: `*r` may only be read once the optional is known to be filled,
  // and value() only once the Result is known to be good.
  if (!r) reply(message_text(Out::RequestError{req.id, fault}));
  else if (!*r) reply(message_text(Out::RequestError{req.id, r->msg()}));
  else reply(message_text(Out::Headlines{req.id, std::move(r->value())}));
}

boost::asio::awaitable<void> handle_pelorin(ServiceContext ctx, In::Pelorin req, Reply reply) {
  std::string fault;
  bool start = req.start;
  // Without `start` the job only looks; ensure_pelorin may launch the program and keeps its pool
  // thread busy through the whole wait.
  auto job = [start] { return start ? ensure_pelorin() : pelorin_status(); };
  auto r = co_await on_pool(ctx, job, fault);
  if (!r) reply(message_text(Out::RequestError{req.id, "Pelorin could not be looked for."}));
  else reply(message_text(Out::Pelorin{req.id, std::move(*r)}));
}

boost::asio::awaitable<void> handle_telegram(ServiceContext ctx, In::Telegram req, Reply reply) {
  std::string fault;
  auto token = std::move(req.token);
  // A named secret wins over a token in the request, and if it cannot be loaded the request ends
  // here instead of falling back to that token.
  if (req.secret) {
    auto stored = key_for(ctx, req.secret);
    if (!stored) {
      reply(message_text(Out::RequestError{
          req.id, "No Telegram bot token is kept on this PC. Connect Telegram again."}));
      co_return;
    }
    token = std::move(*stored);
  }
  auto method = std::move(req.method);
  auto body = std::move(req.body);
  auto job = [token, method, body] { return send_telegram(token, method, body); };
  auto r = co_await on_pool(ctx, job, fault);
  if (!r) reply(message_text(Out::RequestError{req.id, fault}));
  else if (!*r) reply(message_text(Out::RequestError{req.id, r->msg()}));
  else reply(message_text(Out::Telegram{req.id, std::move(r->value())}));
}

boost::asio::awaitable<void> handle_webhook(ServiceContext ctx, In::Webhook req, Reply reply) {
  std::string fault;
  auto url = std::move(req.url);
  auto body = std::move(req.body);
  auto job = [url, body] { return send_webhook(url, body); };
  auto r = co_await on_pool(ctx, job, fault);
  if (!r) reply(message_text(Out::RequestError{req.id, fault}));
  else if (!*r) reply(message_text(Out::RequestError{req.id, r->msg()}));
  else reply(message_text(Out::Sent{req.id}));
}

boost::asio::awaitable<void> handle_email(ServiceContext ctx, In::Email req, Reply reply) {
  std::string fault;
  auto mail = std::move(req.mail);
  // Unlike the Telegram token, a missing stored password is no error: the one in the request stays
  // in place.
  if (auto stored = key_for(ctx, req.secret)) mail.password = std::move(*stored);
  auto job = [mail] { return send_email(mail); };
  auto r = co_await on_pool(ctx, job, fault);
  if (!r) reply(message_text(Out::RequestError{req.id, fault}));
  else if (!*r) reply(message_text(Out::RequestError{req.id, r->msg()}));
  else reply(message_text(Out::Sent{req.id}));
}

boost::asio::awaitable<void> handle_ai_models(ServiceContext ctx, In::AiModels req, Reply reply) {
  std::string fault;
  auto key = key_for(ctx, req.secret);
  auto base = std::move(req.base);
  auto job = [base, key] { return list_ai_models(base, key); };
  auto r = co_await on_pool(ctx, job, fault);
  if (!r) reply(message_text(Out::RequestError{req.id, fault}));
  else if (!*r) reply(message_text(Out::RequestError{req.id, r->msg()}));
  else reply(message_text(Out::AiModels{req.id, std::move(r->value())}));
}

void handle_secret_set(const ServiceContext& ctx, const In::SecretSet& req, const Reply& reply) {
  auto r = ctx.secrets->save_secret(req.name, req.value);
  if (!r) reply(message_text(Out::RequestError{req.id, r.msg()}));
  else reply(message_text(Out::Secret{req.id, ctx.secrets->has_secret(req.name)}));
}

void handle_secret_has(const ServiceContext& ctx, const In::SecretHas& req, const Reply& reply) {
  reply(message_text(Out::Secret{req.id, ctx.secrets->has_secret(req.name)}));
}

void handle_open_site() { platform::open_url(service_hosts().product_site); }

void handle_open_telegram(const In::OpenTelegram& req) {
  // With no link to open, nothing happens and the client gets no reply.
  if (auto link = telegram_link(req.bot, req.start)) platform::open_url(*link);
}

void AiChats::start(boost::asio::any_io_executor ex, const ServiceContext& ctx, In::AiChat req,
                    Reply reply) {
  // Loaded before the lock is taken, so file work does not hold up cancel() or running().
  auto key = key_for(ctx, req.secret);
  auto [tx, rx] = make_oneshot<bool>();
  {
    std::lock_guard lock(mu_);
    // Chats that have ended no longer hold their receiver.
    for (auto it = chats_.begin(); it != chats_.end();)
      it = it->second.receiver_alive() ? std::next(it) : chats_.erase(it);
    // Replacing a running chat drops its sender, which stops it.
    chats_[req.id] = std::move(tx);
  }
  // The sender is already in the map, so a cancel that arrives from here on finds the chat even
  // before it has begun.
  spawn_ai_chat(std::move(ex), std::move(reply), req.id, std::move(req.base), std::move(key),
                std::move(req.body), std::move(rx), *ctx.pool);
}

void AiChats::cancel(std::uint32_t id) {
  OneShotSender<bool> tx;
  {
    std::lock_guard lock(mu_);
    auto it = chats_.find(id);
    if (it == chats_.end()) return;
    // Taken out under the lock but used after it, so nothing that send() sets off runs with mu_
    // held. A second cancel for the same id finds no entry and returns.
    tx = std::move(it->second);
    chats_.erase(it);
  }
  tx.send(true);
}

std::size_t AiChats::running() {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  // Ended chats stay in the map until the next start() sweeps them, so the map's size would count
  // too many.
  for (auto& [id, tx] : chats_) n += tx.receiver_alive() ? 1 : 0;
  return n;
}

}  // namespace zv::services
