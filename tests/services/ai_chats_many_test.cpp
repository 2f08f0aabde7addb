// Several chats of one client at once on a multi-threaded runtime: each
// keeps its own order, every one ends exactly once, cancels land on the
// right chat.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include <boost/json/parse.hpp>

#include "services/handlers.hpp"
#include "support.hpp"

namespace zv::services {
namespace {

using namespace zv::testing;
using namespace std::chrono_literals;

// Runs nine chats from one AiChats object against a plain HTTP server: six that finish by
// themselves and three endless ones that are cancelled by id. All of them report through one reply
// callback into a shared vector guarded by a mutex. The test waits for nine endings, then sorts
// the messages by id, since only the order within a chat is fixed.
TEST(ChatsTogether, OrderPerChatAndOneEndEach) {
  TempDir web, data, home;
  HttpServer http(web.path, false);
  std::string chunks;
  // Builds the items of a JSON array, with a comma before each but the first. The doubled
  // backslashes leave \n escapes for the JSON parser to turn into line breaks.
  for (int i = 0; i < 40; ++i) chunks += std::string(i ? "," : "") + "\"data: " + std::to_string(i) + "\\n\\n\"";
  http.routes(R"({"/v1/chat/completions":{"status":200,"chunks":[)" + chunks +
              R"(]},"/slow/v1/chat/completions":{"status":200,"chunks":["data: x\n\n"],"endless":true,"delay_ms":5}})");
  Runtime rt(4, 32);
  ServiceContext ctx{std::make_shared<SecretStore>(data / "secrets", home / "k"), {}, &rt.blocking()};
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> msgs;
  Reply reply = [&](std::string t) {
    std::lock_guard l(mu);
    msgs.push_back(std::move(t));
    cv.notify_all();
  };
  const std::string base = "http://127.0.0.1:" + std::to_string(http.proc->port());
  AiChats chats;
  for (std::uint32_t id = 1; id <= 6; ++id) chats.start(rt.executor(), ctx, {id, base + "/v1", std::nullopt, "{}"}, reply);
  for (std::uint32_t id = 7; id <= 9; ++id) chats.start(rt.executor(), ctx, {id, base + "/slow/v1", std::nullopt, "{}"}, reply);
  std::this_thread::sleep_for(100ms);
  for (std::uint32_t id = 7; id <= 9; ++id) chats.cancel(id);

  // Held from here to the end of the test, so msgs cannot change while it is sorted and checked;
  // wait_for releases it only while waiting.
  std::unique_lock l(mu);
  auto ends = [&] {
    return std::count_if(msgs.begin(), msgs.end(), [](const std::string& m) {
      return m.find("ai_done") != std::string::npos || m.find("ai_error") != std::string::npos;
    });
  };
  ASSERT_TRUE(cv.wait_for(l, 60s, [&] { return ends() >= 9; }));
  std::map<std::int64_t, std::vector<std::string>> per;
  for (auto& m : msgs) {
    auto v = boost::json::parse(m).as_object();
    per[v["id"].as_int64()].push_back(m);
  }
  for (std::int64_t id = 1; id <= 6; ++id) {
    auto& got = per[id];
    // Forty chunks plus one ai_done.
    ASSERT_EQ(got.size(), 41u) << id;
    for (int i = 0; i < 40; ++i)
      EXPECT_EQ(boost::json::parse(got[i]).at("data").as_string(), std::to_string(i));
    EXPECT_EQ(got.back(), "{\"id\":" + std::to_string(id) + ",\"t\":\"ai_done\"}");
  }
  for (std::int64_t id = 7; id <= 9; ++id)
    EXPECT_EQ(per[id].back(), "{\"id\":" + std::to_string(id) + ",\"stopped\":true,\"t\":\"ai_done\"}");
}

}  // namespace
}  // namespace zv::services
