// Streamed AI chats through the real curl: chunks reach the client while the
// server is still answering, cancel ends the stream with "stopped", failures
// become one "ai_error", and the key never shows on a command line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "services/child.hpp"
#include "services/services.hpp"
#include "support.hpp"

namespace zv::services {
namespace {

using namespace zv::testing;
using namespace std::chrono_literals;

// What the chat sent to its client, in order, with a way to wait for more.
struct Client {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> msgs;
  // The callback keeps a bare pointer to this Client, so the Client has to outlive the chat that
  // calls it. Chats run on the runtime's threads, hence the lock around each append.
  EmitText emit() {
    return [this](std::string t) {
      std::lock_guard l(mu);
      msgs.push_back(std::move(t));
      cv.notify_all();
    };
  }
  // Waits until `pred(msgs)` holds; false after the time limit.
  template <class P>
  bool wait(P pred, std::chrono::milliseconds limit = 30s) {
    // The predicate runs with mu held, so it may look only at the vector it is given. Calling
    // all() or wait() from inside it would lock the same non-recursive mutex again.
    std::unique_lock l(mu);
    return cv.wait_for(l, limit, [&] { return pred(msgs); });
  }
  // Accepts either kind of ending, so a true result does not mean success; callers still compare
  // the last message. The match is on serialized text and relies on there being no space after the
  // colon.
  bool ended() {
    return wait([](const auto& m) {
      return !m.empty() && (m.back().find("\"t\":\"ai_done\"") != std::string::npos ||
                            m.back().find("\"t\":\"ai_error\"") != std::string::npos);
    });
  }
  // Returns a copy, so a test can index it without the lock while the chat is still adding
  // messages.
  std::vector<std::string> all() {
    std::lock_guard l(mu);
    return msgs;
  }
};

// Frames one server-sent event; the empty line ends it. For example, sse("[DONE]") gives the line
// "data: [DONE]" followed by a blank line.
std::string sse(const std::string& data) { return "data: " + data + "\n\n"; }

class Chat : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so each test sets it again. The CA file lets
  // curl accept the test server's certificate, and clearing ZENTAVIRA_CURL undoes an override left
  // by another test.
  void SetUp() override {
    ::setenv("CURL_CA_BUNDLE", (shared_certs() / "ca.pem").c_str(), 1);
    ::unsetenv("ZENTAVIRA_CURL");
    https = std::make_unique<HttpServer>(web.path, true, shared_certs());
  }
  // Starts a chat; the returned sender cancels it.
  OneShotSender<bool> start(Client& c, const std::string& base, std::optional<std::string> key,
                            std::string body = R"({"model":"m","stream":true})", std::uint32_t id = 7) {
    // The chat takes the receiving end and the caller keeps the sender. Callers must hold the
    // returned value in a named variable, because destroying it stops the chat just as sending
    // does.
    auto [tx, rx] = make_oneshot<bool>();
    spawn_ai_chat(rt.executor(), c.emit(), id, base, std::move(key), std::move(body), std::move(rx),
                  rt.blocking());
    return std::move(tx);
  }
  // Counts entries whose names begin with zentavira-ai; rfind with position 0 is a prefix test.
  // Tests call it right after the last message arrives, so a chat has to remove its files before
  // it announces its end.
  std::size_t leftovers() {
    std::size_t n = 0;
    for (auto& d : fs::directory_iterator(*private_temp_dir()))
      if (d.path().filename().string().rfind("zentavira-ai", 0) == 0) ++n;
    return n;
  }
  // Members are destroyed in reverse order: first the server, then the directory it was given, and
  // the runtime last.
  Runtime rt{2, 16};
  TempDir web;
  std::unique_ptr<HttpServer> https;
};

TEST_F(Chat, ChunksArriveWhileTheServerIsStillSending) {
  // The server holds its second chunk until the test has seen the first.
  std::string tool =
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"set_timeframe","arguments":"{\"tf\":"}}]}}]})";
  std::string tool2 = R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"60}"}}]}}]})";
  boost::json::object route;
  route["status"] = 200;
  route["headers"] = boost::json::object{{"Content-Type", "text/event-stream"}};
  // The comment, event, id and retry lines in the first chunk must produce no message, and neither
  // must the data line holding only blanks. tool2 ends with CRLF, so the later comparison also
  // proves that the carriage return is dropped.
  route["chunks"] = boost::json::array{
      ": keep-alive\n\nevent: message\nid: 1\nretry: 10\n" + sse(R"({"choices":[{"delta":{"content":"Hel"}}]})"),
      boost::json::object{{"wait_for", "go1"}},
      "data:    \n\n" + sse(tool) + "data: " + tool2 + "\r\n\r\n",
      boost::json::object{{"wait_for", "go2"}},
      sse("[DONE]")};
  https->routes(boost::json::serialize(boost::json::object{{"/v1/chat/completions", route}}));

  Client c;
  auto cancel = start(c, https->base() + "/v1", std::string("sk-chat"));
  ASSERT_TRUE(c.wait([](const auto& m) { return m.size() >= 1; }));
  // Compared as raw text, so key order matters. The provider's JSON travels as an escaped string
  // inside data, not as a nested object.
  EXPECT_EQ(c.all()[0], R"({"data":"{\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}","id":7,"t":"ai_chunk"})");
  // Creating the file releases the server's wait_for step. Since the first message was checked
  // before this, it cannot have been held back until the answer was complete.
  write_file(web / "go1", "");
  ASSERT_TRUE(c.wait([](const auto& m) { return m.size() >= 3; }));
  EXPECT_EQ(boost::json::parse(c.all()[1]).at("data").as_string(), tool);
  EXPECT_EQ(boost::json::parse(c.all()[2]).at("data").as_string(), tool2);
  write_file(web / "go2", "");
  ASSERT_TRUE(c.ended());
  auto m = c.all();
  // Three data events and one end: the [DONE] marker closes the stream and is not forwarded as a
  // chunk.
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[3], R"({"id":7,"t":"ai_done"})");

  auto req = https->requests().back();
  EXPECT_EQ(str(req["method"]), "POST");
  EXPECT_EQ(str(req["body"]), R"({"model":"m","stream":true})");
  auto h = req["headers"].as_object();
  EXPECT_EQ(str(h["authorization"]), "Bearer sk-chat");
  EXPECT_EQ(str(h["accept"]), "text/event-stream");
  EXPECT_EQ(str(h["content-type"]), "application/json");
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(Chat, CancelStopsAnEndlessStreamAndTheKeyIsOnNoCommandLine) {
  https->routes(R"({"/v1/chat/completions":{"status":200,"chunks":["data: {\"x\":1}\n\n"],"endless":true,"delay_ms":20}})");
  Client c;
  const std::string key = "sk-never-on-a-command-line-4711";
  auto cancel = start(c, https->base() + "/v1", key);
  ASSERT_TRUE(c.wait([](const auto& m) { return !m.empty(); }));
  // While curl runs, no process on the machine shows the key in its arguments.
  std::size_t looked = 0;
  // Arguments in cmdline are separated by NUL bytes, but a key passed as an argument would still
  // be in one piece for find. Kernel threads have an empty cmdline and are skipped.
  for (auto& p : fs::directory_iterator("/proc")) {
    std::string cmd = read_file(p.path() / "cmdline");
    if (cmd.empty()) continue;
    ++looked;
    EXPECT_EQ(cmd.find(key), std::string::npos) << p.path();
    if (cmd.find("--no-buffer") != std::string::npos) {
      EXPECT_EQ(cmd.find(https->base()), std::string::npos) << "the address travels in the config";
    }
  }
  // Guards against a loop that passes only because it read no command line at all.
  EXPECT_GT(looked, 0u);
  cancel.send(true);
  ASSERT_TRUE(c.ended());
  auto m = c.all();
  EXPECT_EQ(m.back(), R"({"id":7,"stopped":true,"t":"ai_done"})");
  // A cancel must not add a second ending beside the stream's own.
  EXPECT_EQ(std::count_if(m.begin(), m.end(), [](auto& s) { return s.find("ai_done") != std::string::npos; }), 1);
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(Chat, DroppingTheCancelSenderStopsTheChatEvenOnAFailingAnswer) {
  https->routes(R"({"/v1/chat/completions":{"status":500,"chunks":["partial\n"],"endless":true,"delay_ms":20}})");
  Client c;
  {
    // The sleep lets the request get under way before the closing brace drops the sender. The
    // status 500 answer never ends, so the chat has to notice the cancel while reading a failing
    // body, and must then report "stopped" and not an ai_error.
    auto cancel = start(c, https->base() + "/v1", std::nullopt);
    std::this_thread::sleep_for(200ms);
  }  // the client's connection ended: its cancel senders are dropped
  ASSERT_TRUE(c.ended());
  EXPECT_EQ(c.all().back(), R"({"id":7,"stopped":true,"t":"ai_done"})");
}

TEST_F(Chat, AnswersAndFailures) {
  struct Case {
    std::string route;  // the route's JSON object
    // The complete expected sequence, compared exactly. A 200 body without data lines arrives
    // trimmed as one ai_body, while an empty body or a lone [DONE] gives just ai_done.
    std::vector<std::string> msgs;
  } cases[] = {
      {R"({"status":200,"body":"  {\"choices\":[{\"message\":{\"content\":\"hi\"}}]}\n "})",
       {R"({"body":"{\"choices\":[{\"message\":{\"content\":\"hi\"}}]}","id":7,"t":"ai_body"})",
        R"({"id":7,"t":"ai_done"})"}},
      {R"({"status":200,"body":""})", {R"({"id":7,"t":"ai_done"})"}},
      {R"({"status":200,"body":"data: [DONE]\n\n"})", {R"({"id":7,"t":"ai_done"})"}},
      {R"({"status":401,"body":"{\"error\":{\"message\":\"Invalid key\"}}"})",
       {R"({"id":7,"msg":"The provider refused the key. It said: Invalid key","t":"ai_error"})"}},
      {R"({"status":503,"body":""})",
       {R"({"id":7,"msg":"The provider had a problem of its own (503).","t":"ai_error"})"}},
      // A line that is not UTF-8 is read with a replacement and the stream goes on.
      {R"({"status":200,"latin1":true,"chunks":["data: caf\u00e9\n\n","data: next\n\n"]})",
       {R"({"data":"caf�","id":7,"t":"ai_chunk"})", R"({"data":"next","id":7,"t":"ai_chunk"})",
        R"({"id":7,"t":"ai_done"})"}},
  };
  for (const auto& k : cases) {
    https->routes(R"({"/v1/chat/completions":)" + k.route + "}");
    Client c;
    auto cancel = start(c, https->base() + "/v1", std::nullopt);
    ASSERT_TRUE(c.ended()) << k.route;
    EXPECT_EQ(c.all(), k.msgs) << k.route;
  }
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(Chat, EarlyFailuresSendOnlyAnError) {
  struct Case {
    std::string base;
    std::optional<std::string> key;
    // The first three cases are refused for their address or key. The last passes those rules and
    // fails on connecting to port 1, where nothing is expected to listen.
    std::string msg;
  } cases[] = {
      {"", std::nullopt, "The address must start with https://, or be a gateway on this PC (http://127.0.0.1...)."},
      {"http://example.com/v1", std::string("sk"), "The address must start with https://, or be a gateway on this PC (http://127.0.0.1...)."},
      {"https://x/v1", std::string("sk\x01"), "The key has characters in it that a key cannot have."},
      {"http://127.0.0.1:1/v1", std::nullopt, "Nothing answered at http://127.0.0.1:1/v1. Is the gateway (Pelorin) open on this PC?"},
  };
  for (const auto& k : cases) {
    Client c;
    auto cancel = start(c, k.base, k.key, "{}", 9);
    ASSERT_TRUE(c.ended());
    auto m = c.all();
    // The error is itself the ending, so no ai_done may follow it.
    ASSERT_EQ(m.size(), 1u) << k.base;
    EXPECT_EQ(boost::json::parse(m[0]).at("msg").as_string(), k.msg);
    EXPECT_EQ(boost::json::parse(m[0]).at("t").as_string(), "ai_error");
  }
  ::setenv("ZENTAVIRA_CURL", "/nonexistent/curl", 1);
  // The override stays set until the chat has ended, because the chat works on other threads and
  // could otherwise start the ordinary curl.
  Client c;
  auto cancel = start(c, "https://x/v1", std::nullopt);
  ASSERT_TRUE(c.ended());
  ::unsetenv("ZENTAVIRA_CURL");
  EXPECT_EQ(c.all().back(),
            R"js({"id":7,"msg":"The request could not be started: No such file or directory (os error 2)","t":"ai_error"})js");
  EXPECT_EQ(leftovers(), 0u);
}

}  // namespace
}  // namespace zv::services
