// An AI chat through the whole core: the key is kept in the key store, the
// chat streams from a loopback provider as it sends, and a cancel stops it.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "services/support.hpp"
#include "support/process.hpp"
#include "support/ws_client.hpp"

namespace zv::test {
using zv::testing::HttpServer;
using zv::testing::TempDir;
using zv::testing::str;
using zv::testing::write_file;
namespace {

const std::string kToken(64, 'e');

class CoreAi : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fresh_dir("ai-data");
    env_ = {{"ZENTAVIRA_PIPE_DIR", (data_ / "pipes").string()}, {"ZENTAVIRA_ENDPOINT_TOKEN", kToken},
            {"HOME", data_.string()}, {"XDG_CONFIG_HOME", (data_ / "config").string()}};
    core_ = Child({(build_dir() / "zentavira-core").string(), "--data-dir", (data_ / "data").string()}, env_, true);
    port_ = static_cast<unsigned short>(std::stoi(core_.read_line()));
    provider_ = std::make_unique<HttpServer>(web_.path, false);
  }
  void TearDown() override {
    core_.stop();
    std::filesystem::remove_all(data_);
  }

  static boost::json::object next_json(WsClient& c) {
    auto text = c.next_text(std::chrono::seconds(20));
    return text.empty() ? boost::json::object{} : boost::json::parse(text).as_object();
  }

  std::filesystem::path data_;
  std::map<std::string, std::string> env_;
  Child core_;
  unsigned short port_ = 0;
  TempDir web_;
  std::unique_ptr<HttpServer> provider_;
};

std::string sse(const std::string& data) { return "data: " + data + "\n\n"; }

TEST_F(CoreAi, ChunksStreamAsSentAndCancelStops) {
  boost::json::object stream;
  stream["status"] = 200;
  stream["headers"] = boost::json::object{{"Content-Type", "text/event-stream"}};
  stream["chunks"] = boost::json::array{sse(R"({"n":1})"), boost::json::object{{"wait_for", "go"}},
                                        sse(R"({"n":2})"), sse("[DONE]")};
  boost::json::object endless{{"status", 200}, {"chunks", boost::json::array{sse(R"({"x":1})")}},
                              {"endless", true}, {"delay_ms", 20}};
  provider_->routes(boost::json::serialize(
      boost::json::object{{"/v1/chat/completions", stream}, {"/v2/chat/completions", endless}}));

  WsClient c(port_, "/?token=" + kToken);
  c.send_text(R"({"t":"secret_set","id":1,"name":"ai-custom","value":"sk-kept-in-the-store"})");
  auto saved = next_json(c);
  EXPECT_EQ(saved["t"], "secret");
  EXPECT_TRUE(saved["has"].as_bool());

  const std::string base = provider_->base();
  c.send_text(R"({"t":"ai_chat","id":5,"base":")" + base + R"(/v1","secret":"ai-custom","body":"{\"stream\":true}"})");
  // The first chunk arrives while the provider still holds back the second.
  auto first = next_json(c);
  EXPECT_EQ(first["t"], "ai_chunk");
  EXPECT_EQ(first["data"], R"({"n":1})");
  write_file(web_.path / "go", "");
  EXPECT_EQ(next_json(c)["data"], R"({"n":2})");
  auto done = next_json(c);
  EXPECT_EQ(done["t"], "ai_done");
  EXPECT_FALSE(done.contains("stopped"));
  auto req = provider_->requests().back();
  EXPECT_EQ(str(req["headers"].as_object()["authorization"]), "Bearer sk-kept-in-the-store");

  c.send_text(R"({"t":"ai_chat","id":6,"base":")" + base + R"(/v2","secret":"ai-custom","body":"{}"})");
  EXPECT_EQ(next_json(c)["t"], "ai_chunk");
  c.send_text(R"({"t":"ai_cancel","id":6})");
  for (;;) {
    auto m = next_json(c);
    ASSERT_FALSE(m.empty()) << "no ai_done after the cancel";
    if (m["t"] == "ai_chunk") continue;
    EXPECT_EQ(m["t"], "ai_done");
    EXPECT_EQ(m["id"].as_int64(), 6);
    EXPECT_TRUE(m["stopped"].as_bool());
    break;
  }
}

}  // namespace
}  // namespace zv::test
