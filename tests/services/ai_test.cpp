// AI provider requests: the address rule that keeps keys off plain HTTP, the
// curl config, the failure texts, and the model list through the real curl.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "services/services.hpp"
#include "support.hpp"

namespace zv::services {
namespace {

using namespace zv::testing;

// Checks the provider requests from the text they are built from up to the answers they bring. The
// first tests call the pure helpers for the URL, the curl config and the error sentence, and
// compare whole strings. The Models fixture then sends list_ai_models through curl to a local
// HTTPS server whose routes are set by each test. Failures come back as results whose msg() is the
// sentence for the user, so the tests compare those texts as well.
const std::string kMust =
    "The address must start with https://, or be a gateway on this PC (http://127.0.0.1...).";
const std::string kChars = "The address has a space or a character in it that an address cannot have.";

TEST(ProviderUrl, Rules) {
  struct Case {
    std::string base;
    std::string out;  // the URL, or the message
  } cases[] = {
      {"https://api.example.com/v1/", "https://api.example.com/v1/models"},
      {"  https://api.example.com/v1/// ", "https://api.example.com/v1/models"},
      {"http://127.0.0.1:3425/v1", "http://127.0.0.1:3425/v1/models"},
      {"http://localhost/v1", "http://localhost/v1/models"},
      {"http://[::1]:3425", "http://[::1]:3425/models"},
      {"http://127.0.0.1", "http://127.0.0.1/models"},
      {"https://api.example.com/v 1", kChars},
      {"https://api.example.com/\"v1", kChars},
      {"https://api.example.com/\x01", kChars},
      {"http://localhost.example.com/v1", kMust},
      {"http://127.0.0.10/v1", kMust},
      {"http://192.168.1.5:3425/v1", kMust},
      {"HTTPS://api.example.com/v1", kMust},
      {"https://", kMust},
      {"", kMust},
      // The key must never go over plain HTTP to another host, which a
      // user part in front of a foreign host would do.
      {"http://127.0.0.1:80@evil.example/v1", kMust},
      {"http://localhost:@evil.example", kMust},
      {"http://127.0.0.1:3425x/v1", kMust},
  };
  for (const auto& c : cases) {
    auto r = provider_url(c.base, "models");
    EXPECT_EQ(r ? *r : r.msg(), c.out) << c.base;
  }
}

TEST(AiConfig, CarriesTheKeyOnlyWhenThereIsOne) {
  auto cfg = ai_curl_config("https://x/v1/models", std::string("  sk-\"q\\  "));
  ASSERT_TRUE(cfg);
  // The blanks around the key are trimmed, and its quote and backslash are escaped so that they
  // stay inside the quoted value. In write-out the config holds \\n, which curl's config reader
  // reduces to \n and write-out then prints as a line break, putting the status marker on a line
  // of its own after the body.
  EXPECT_EQ(*cfg,
            "url = \"https://x/v1/models\"\n"
            "header = \"Authorization: Bearer sk-\\\"q\\\\\"\n"
            "header = \"X-Title: Zentavira\"\n"
            "header = \"HTTP-Referer: https://zentavira.com\"\n"
            "write-out = \"\\\\n[[http %{http_code}]]\\\\n\"\n");
  // A key made only of blanks counts as no key, so no empty Bearer header is sent.
  auto blank = ai_curl_config("https://x/v1/models", std::string(" \t"));
  EXPECT_EQ(blank->find("Authorization"), std::string::npos);
  // A line break in the key would begin a new line in the config, so the key is refused and not
  // escaped.
  auto bad = ai_curl_config("https://x", std::string("sk\n-1"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.msg(), "The key has characters in it that a key cannot have.");
}

TEST(ProviderErrorText, Table) {
  std::string long_body(1000, 'x');
  struct Case {
    std::string base;
    std::uint32_t status;
    // err is curl's own error output and matters when status is 0, meaning no HTTP answer came.
    // Its "curl: (6) " prefix is dropped, and a blank err leaves the sentence without a detail.
    // From a body, the detail may be error.message, a plain error string, message or detail;
    // message wins over detail in the 404 case. The 1000-character body is cut to 300.
    std::string body, err, msg;
  } cases[] = {
      {"https://p/v1", 401, R"({"error":{"message":"bad key"}})", "",
       "The provider refused the key. It said: bad key"},
      {"https://p/v1", 403, "", "", "The provider refused the key."},
      {"https://p/v1", 402, R"({"error":"no money"})", "",
       "The provider says the account has no credit left. It said: no money"},
      {"https://p/v1", 404, R"({"message":"m","detail":"d"})", "",
       "Nothing answers at that address, or it does not know the model. Check the address (most end in /v1) and the model's name. It said: m"},
      {"https://p/v1", 429, R"({"detail":"slow"})", "",
       "The provider says to slow down, or the plan's limit is used up. It said: slow"},
      {"https://p/v1", 418, "  teapot  ", "", "The provider refused the request (418). It said: teapot"},
      {"https://p/v1", 500, "", "", "The provider had a problem of its own (500)."},
      {"https://p/v1", 400, long_body, "",
       "The provider refused the request (400). It said: " + std::string(300, 'x')},
      {"https://p/v1", 0, "", "curl: (6) Could not resolve host: p",
       "The provider could not be reached: Could not resolve host: p"},
      {"https://p/v1", 0, "", "  ", "The provider could not be reached."},
      {" http://127.0.0.1:3425/v1 ", 0, "", "curl: (7) refused",
       "Nothing answered at http://127.0.0.1:3425/v1. Is the gateway (Pelorin) open on this PC?"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(provider_error_text(c.base, c.status, c.body, c.err), c.msg) << c.status;
}

class Models : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CURL_CA_BUNDLE", (shared_certs() / "ca.pem").c_str(), 1);
    ::unsetenv("ZENTAVIRA_CURL");
    https = std::make_unique<HttpServer>(web.path, true, shared_certs());
  }
  TempDir web;
  std::unique_ptr<HttpServer> https;
};

TEST_F(Models, ListsSortedUniqueIdsAndSendsTheKey) {
  // Each path prefix serves one shape of answer. In the first, the entry without an id falls back
  // to its name, the number 5 is skipped and the second "a" is merged, which leaves a, b and c.
  https->routes(R"({
    "/a/v1/models":{"status":200,"body":"{\"data\":[{\"id\":\"b\"},{\"id\":\"a\"},{\"name\":\"c\"},{\"id\":\"a\"},5]}"},
    "/b/v1/models":{"status":200,"body":" [\"z\",\"y\",\"z\"] "},
    "/c/v1/models":{"status":200,"body":"{\"object\":\"list\"}"},
    "/d/v1/models":{"status":200,"body":"not json"},
    "/e/v1/models":{"status":401,"body":"{\"error\":{\"message\":\"Invalid API key\"}}"},
    "/f/v1/models":{"status":200,"body":"{\"models\":[\"m [[http 500]] x\"]}"}})");
  auto a = list_ai_models(https->base() + "/a/v1/", std::string("sk-test"));
  ASSERT_TRUE(a) << a.msg();
  EXPECT_EQ(*a, (std::vector<std::string>{"a", "b", "c"}));
  // back() is the latest request, so it has to be read before the next list call.
  auto req = https->requests().back();
  EXPECT_EQ(str(req["method"]), "GET");
  EXPECT_EQ(str(req["headers"].as_object()["authorization"]), "Bearer sk-test");
  EXPECT_EQ(str(req["headers"].as_object()["x-title"]), "Zentavira");

  EXPECT_EQ(*list_ai_models(https->base() + "/b/v1", std::nullopt),
            (std::vector<std::string>{"y", "z"}));
  EXPECT_FALSE(https->requests().back()["headers"].as_object().contains("authorization"));
  // Valid JSON without a list counts as an empty list; only a body that is not JSON is an error.
  EXPECT_TRUE(list_ai_models(https->base() + "/c/v1", std::nullopt)->empty());
  EXPECT_EQ(list_ai_models(https->base() + "/d/v1", std::nullopt).msg(),
            "The provider's list of models could not be read.");
  EXPECT_EQ(list_ai_models(https->base() + "/e/v1", std::nullopt).msg(),
            "The provider refused the key. It said: Invalid API key");
  // The model's name looks like the status marker that curl appends after the body. The real
  // marker is the last one, so taking the first match would turn this 200 answer into a 500.
  EXPECT_EQ(*list_ai_models(https->base() + "/f/v1", std::nullopt),
            (std::vector<std::string>{"m [[http 500]] x"}));
}

TEST_F(Models, NoAnswer) {
  // Only the process is stopped; the HttpServer object remains, so base() can still supply the
  // address.
  https->proc->stop();
  auto remote = list_ai_models(https->base() + "/v1", std::nullopt);
  ASSERT_FALSE(remote);
  // Only the start is compared, because the rest is curl's own wording.
  EXPECT_EQ(remote.msg().rfind("The provider could not be reached: ", 0), 0u) << remote.msg();
  auto local = list_ai_models("http://127.0.0.1:1/v1", std::nullopt);
  EXPECT_EQ(local.msg(), "Nothing answered at http://127.0.0.1:1/v1. Is the gateway (Pelorin) open on this PC?");
  ::setenv("ZENTAVIRA_CURL", "/nonexistent/curl", 1);
  auto none = list_ai_models("https://x/v1", std::nullopt);
  ::unsetenv("ZENTAVIRA_CURL");
  EXPECT_EQ(none.msg(), "The request could not be started: No such file or directory (os error 2)");
}

TEST_F(Models, PlainHttpGatewayOnLoopback) {
  TempDir web2;
  HttpServer http(web2.path, false);
  http.routes(R"({"/v1/models":{"status":200,"body":"{\"data\":[{\"id\":\"local\"}]}"}})");
  // A key is allowed over plain HTTP here because the host is loopback.
  auto r = list_ai_models("http://127.0.0.1:" + std::to_string(http.proc->port()) + "/v1",
                          std::string("gw-key"));
  ASSERT_TRUE(r) << r.msg();
  EXPECT_EQ(*r, std::vector<std::string>{"local"});
}

}  // namespace
}  // namespace zv::services
