// The request handlers the dispatcher calls: exact reply texts, ids kept,
// stored keys reaching the provider, and the per-client chat registry.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/parse.hpp>

#include "services/handlers.hpp"
#include "support.hpp"

namespace zv::services {
namespace {

using namespace zv::testing;
using namespace std::chrono_literals;

// Collects the replies of handlers that may run on several threads. The function from reply()
// keeps a pointer to this object, so a test should wait for the replies it expects before it ends.
// Each call to reply() gives a new function that feeds the same list.
struct Outbox {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> msgs;
  Reply reply() {
    return [this](std::string t) {
      std::lock_guard l(mu);
      msgs.push_back(std::move(t));
      cv.notify_all();
    };
  }
  // Returns a copy once n messages are there, or whatever has arrived after 30 seconds. A timeout
  // is not reported, so callers must check the size themselves.
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock l(mu);
    cv.wait_for(l, 30s, [&] { return msgs.size() >= n; });
    return msgs;
  }
};

class Handlers : public ::testing::Test {
 protected:
  // HOME points to a temporary directory, so the handlers find none of the user's own files there.
  // The calendar feed is led to the test's server, and the context borrows the blocking pool of
  // the runtime.
  void SetUp() override {
    ::setenv("CURL_CA_BUNDLE", (shared_certs() / "ca.pem").c_str(), 1);
    ::unsetenv("ZENTAVIRA_CURL");
    ::setenv("HOME", home.path.c_str(), 1);
    https = std::make_unique<HttpServer>(web.path, true, shared_certs());
    ctx.secrets = std::make_shared<SecretStore>(data / "secrets", home / "protect.key");
    ctx.calendar_cache = data / "calendar" / "forexfactory.json";
    ctx.pool = &rt.blocking();
    ServiceHosts h;
    h.calendar_feed = https->base() + "/ff.json";
    set_service_hosts(h);
  }
  // The coroutine runs on the runtime's threads, and detached drops its result and any exception.
  // The message in the Outbox is therefore the only sign that it finished.
  template <class A>
  void spawn(A a) {
    boost::asio::co_spawn(rt.executor(), std::move(a), boost::asio::detached);
  }
  // Declared first so that it is destroyed after ctx, which holds a pointer to its pool.
  Runtime rt{2, 16};
  TempDir web, data, home;
  std::unique_ptr<HttpServer> https;
  ServiceContext ctx;
  Outbox out;
};

// These handlers are plain calls that reply before they return, so the messages can be read
// without waiting and their order is fixed. Setting a key to nullopt removes it, which is why id 3
// answers false. A name that is not allowed is an error when setting, but a plain false when
// asking.
TEST_F(Handlers, SecretsAnswerInOrder) {
  auto r = out.reply();
  handle_secret_set(ctx, {1, "ai-openai", std::string("sk-1")}, r);
  handle_secret_has(ctx, {2, "ai-openai"}, r);
  handle_secret_set(ctx, {3, "ai-openai", std::nullopt}, r);
  handle_secret_set(ctx, {4, "AI", std::string("x")}, r);
  handle_secret_has(ctx, {5, "AI"}, r);
  EXPECT_EQ(out.msgs, (std::vector<std::string>{
                          R"({"has":true,"id":1,"t":"secret"})", R"({"has":true,"id":2,"t":"secret"})",
                          R"({"has":false,"id":3,"t":"secret"})",
                          R"({"id":4,"msg":"That is not a name a key can be kept under.","t":"request_error"})",
                          R"({"has":false,"id":5,"t":"secret"})"}));
}

TEST_F(Handlers, RequestTasksReplyOnceWithTheirOwnIds) {
  https->routes(R"({"/hook/a":{"status":200,"body":""},"/hook/b":{"status":404,"body":""},
                    "/ff.json":{"status":200,"body":"[{\"title\":\"CPI\",\"country\":\"usd\",\"date\":\"2024-01-08T08:30:00Z\",\"impact\":\"High\"}]"},
                    "/p/v1/models":{"status":200,"body":"{\"data\":[{\"id\":\"gpt\"}]}"}})");
  ASSERT_TRUE(ctx.secrets->save_secret("ai-custom", std::string("sk-stored")));
  // The six requests run side by side and may answer in any order, so the replies are sorted by id
  // before they are compared.
  spawn(handle_webhook(ctx, {11, https->base() + "/hook/a", "{}"}, out.reply()));
  spawn(handle_webhook(ctx, {12, https->base() + "/hook/b", "{}"}, out.reply()));
  spawn(handle_news(ctx, {13}, out.reply()));
  spawn(handle_ai_models(ctx, {14, https->base() + "/p/v1", std::string("ai-custom")}, out.reply()));
  // With false the handler only reports the state. HOME is an empty directory without an address
  // file, so the default address is expected.
  spawn(handle_pelorin(ctx, {15, false}, out.reply()));
  // "nope" does not have the form of a bot token, and the reply must be an error; only its type is
  // compared.
  spawn(handle_telegram(ctx, {16, "nope", "getMe", nullptr}, out.reply()));
  auto msgs = out.wait_for(6);
  ASSERT_EQ(msgs.size(), 6u);
  std::map<std::int64_t, std::string> by_id;
  for (auto& m : msgs) by_id[boost::json::parse(m).at("id").as_int64()] = m;
  EXPECT_EQ(by_id[11], R"({"id":11,"t":"sent"})");
  EXPECT_EQ(by_id[12], R"({"id":12,"msg":"The webhook failed: The requested URL returned error: 404","t":"request_error"})");
  // The currency is put in upper case, "High" becomes 3, and 08:30 UTC becomes 1704702600. Only
  // the beginning is compared because the fetch time that follows differs on each run.
  EXPECT_EQ(by_id[13].rfind(R"({"error":null,"events":[{"currency":"USD","forecast":"","impact":3,"previous":"","time":1704702600,"title":"CPI"}],"fetched":)", 0), 0u) << by_id[13];
  EXPECT_EQ(by_id[14], R"({"id":14,"list":["gpt"],"t":"ai_models"})");
  EXPECT_EQ(by_id[15], R"({"id":15,"state":{"addr":"127.0.0.1:3425","installed":false,"note":"","running":false,"started":false},"t":"pelorin"})");
  EXPECT_EQ(boost::json::parse(by_id[16]).at("t").as_string(), "request_error");
  // The request named only the entry "ai-custom", so the stored key in this header shows that the
  // handler looked it up itself.
  for (auto& r : https->requests())
    if (str(r["path"]) == "/p/v1/models")
      EXPECT_EQ(str(r["headers"].as_object()["authorization"]), "Bearer sk-stored");
}

TEST_F(Handlers, StoredBotTokenAndMailPasswordStayNative) {
  const std::string token = "123456789:AAbbCCddEEffGGhhIIjjKKllMMnnOOppQQ";
  // The token is part of the request path, so this route answers only if the stored token was
  // sent.
  https->routes(R"({"/bot)" + token + R"(/getMe":{"status":200,"body":"{\"ok\":true,\"result\":{\"username\":\"zbot\"}}"}})");
  ServiceHosts h;
  h.telegram_api = https->base();
  set_service_hosts(h);
  ASSERT_TRUE(ctx.secrets->save_secret("telegram", token));
  // Outer blanks belong to the password: the server accepts only the whole of it.
  const std::string password = " pw kept ";
  ASSERT_TRUE(ctx.secrets->save_secret("smtp", password));
  TempDir box;
  // Port 0 lets the system choose a free port, which smtp.port() then gives. The server gets the
  // password with its outer blanks, so a trimmed one would fail to log in.
  ServerProcess smtp({"/usr/bin/python3", (servers_dir() / "smtp_server.py").string(), "--dir",
                      box.path.string(), "--mode", "starttls", "--host", "127.0.0.1", "--port", "0",
                      "--cert", (shared_certs() / "server.pem").string(), "--key",
                      (shared_certs() / "server.key").string(), "--password", password});
  // The password field stays empty; it must be filled from the "smtp" entry.
  Mail m{"localhost", static_cast<uint16_t>(smtp.port()), "alice", "", "a@example.com",
         "b@example.com", "Test", "Body"};

  // The page names the entries; the stored values go out, whatever it sent.
  spawn(handle_telegram(ctx, {31, "", "getMe", nullptr, std::string("telegram")}, out.reply()));
  spawn(handle_email(ctx, {32, m, std::string("smtp")}, out.reply()));
  // No entry has this name, so the handler must answer with an error and send nothing. The check
  // below for exactly one web request covers that.
  spawn(handle_telegram(ctx, {33, "", "getMe", nullptr, std::string("telegram-none")}, out.reply()));
  auto msgs = out.wait_for(3);
  ASSERT_EQ(msgs.size(), 3u);
  std::map<std::int64_t, std::string> by_id;
  for (auto& x : msgs) by_id[boost::json::parse(x).at("id").as_int64()] = x;
  EXPECT_EQ(by_id[31], R"({"id":31,"result":{"username":"zbot"},"t":"telegram"})");
  EXPECT_EQ(by_id[32], R"({"id":32,"t":"sent"})");
  EXPECT_EQ(by_id[33],
            R"({"id":33,"msg":"No Telegram bot token is kept on this PC. Connect Telegram again.","t":"request_error"})");
  auto mail = boost::json::parse(read_file(box / "mail-1.json")).as_object();
  EXPECT_EQ(str(mail["login"]), "alice");
  auto reqs = https->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(str(reqs[0]["path"]), "/bot" + token + "/getMe");
}

TEST_F(Handlers, ChatRegistryReplacesCancelsAndStopsOnDrop) {
  // The stream never ends by itself, so a chat can finish here only by being stopped.
  https->routes(R"({"/v1/chat/completions":{"status":200,"chunks":["data: {}\n\n"],"endless":true,"delay_ms":20}})");
  auto chats = std::make_unique<AiChats>();
  auto base = https->base() + "/v1";
  chats->start(rt.executor(), ctx, {21, base, std::nullopt, "{}"}, out.reply());
  // Waiting for the first message makes sure that the first chat is really running when the second
  // one replaces it.
  ASSERT_GE(out.wait_for(1).size(), 1u);
  // A second chat under the same id stops the first one.
  chats->start(rt.executor(), ctx, {21, base, std::nullopt, "{}"}, out.reply());
  // Counts equal messages instead of looking for one, because both chats under id 21 end with the
  // same text. The first comes from the replacement and the second from cancel(21).
  auto has = [&](const std::string& text, std::size_t times) {
    std::unique_lock l(out.mu);
    return out.cv.wait_for(l, 30s, [&] {
      return static_cast<std::size_t>(std::count(out.msgs.begin(), out.msgs.end(), text)) >= times;
    });
  };
  const std::string stopped21 = R"({"id":21,"stopped":true,"t":"ai_done"})";
  ASSERT_TRUE(has(stopped21, 1));
  chats->start(rt.executor(), ctx, {22, base, std::nullopt, "{}"}, out.reply());
  chats->cancel(99);  // never started: nothing happens
  chats->cancel(21);
  ASSERT_TRUE(has(stopped21, 2));
  // Chat 22 was never cancelled, so its "stopped" message can only come from destroying the
  // registry.
  chats.reset();  // the connection ended
  ASSERT_TRUE(has(R"({"id":22,"stopped":true,"t":"ai_done"})", 1));
}

}  // namespace
}  // namespace zv::services
