// The endpoint's outside-service requests, ready for the dispatcher: each
// function takes the parsed request and a Reply that queues one message text
// on the client's outgoing queue. Part of the services module's public face.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "protocol/messages.hpp"
#include "runtime/runtime.hpp"
#include "services/services.hpp"

namespace zv::services {

// Queues one JSON text message for the client; dropped when the client has gone.
using Reply = std::function<void(std::string json_text)>;

struct ServiceContext {
  std::shared_ptr<const SecretStore> secrets;
  // The data folder's "calendar/forexfactory.json".
  std::filesystem::path calendar_cache;
  BlockingPool* pool = nullptr;
};

// Request tasks: start each as its own detached task (co_spawn) and go on
// reading; each queues exactly one reply. The slow work runs on the pool.
boost::asio::awaitable<void> handle_news(ServiceContext ctx, In::News req, Reply reply);
boost::asio::awaitable<void> handle_headlines(ServiceContext ctx, In::Headlines req, Reply reply);
boost::asio::awaitable<void> handle_pelorin(ServiceContext ctx, In::Pelorin req, Reply reply);
boost::asio::awaitable<void> handle_telegram(ServiceContext ctx, In::Telegram req, Reply reply);
boost::asio::awaitable<void> handle_webhook(ServiceContext ctx, In::Webhook req, Reply reply);
boost::asio::awaitable<void> handle_email(ServiceContext ctx, In::Email req, Reply reply);
// Reads the named key on the calling task before the request task starts.
boost::asio::awaitable<void> handle_ai_models(ServiceContext ctx, In::AiModels req, Reply reply);

// Answered on the client task itself, in order.
void handle_secret_set(const ServiceContext& ctx, const In::SecretSet& req, const Reply& reply);
void handle_secret_has(const ServiceContext& ctx, const In::SecretHas& req, const Reply& reply);
void handle_open_site();
void handle_open_telegram(const In::OpenTelegram& req);

// One client's running chats ("ai_chats"). Dropping it (the connection ended)
// stops every chat it started.
class AiChats {
 public:
  // "ai_chat": reads the key, replaces (and so stops) a chat kept under the
  // same id, and starts the chat on its own strand of `ex`.
  void start(boost::asio::any_io_executor ex, const ServiceContext& ctx, In::AiChat req,
             Reply reply);
  // "ai_cancel": stops the chat kept under the id; nothing when there is none.
  void cancel(std::uint32_t id);
  std::size_t running();

 private:
  std::mutex mu_;
  std::map<std::uint32_t, OneShotSender<bool>> chats_;
};

}  // namespace zv::services
