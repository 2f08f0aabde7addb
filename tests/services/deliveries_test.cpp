// Telegram, webhook and e-mail deliveries through the real curl against
// loopback servers with a test CA made for the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "services/child.hpp"
#include "services/services.hpp"
#include "support.hpp"

namespace zv::services {
namespace {

using namespace zv::testing;

// Sends Telegram calls, webhooks and e-mails through the public send functions and checks both
// what arrived and the sentence returned. The Deliveries fixture starts a loopback HTTPS server,
// makes curl trust its certificate and points the Telegram address at it; Email adds SMTP servers
// that store messages as files in `box`. Some tests put a script in curl's place through
// ZENTAVIRA_CURL to record the command line. That variable, CURL_CA_BUNDLE and the service hosts
// belong to the whole process, so a test has to set or reset what it relies on.
const std::string kToken = "123456789:AAbbCCddEEffGGhhIIjjKKllMMnnOOppQQ_-";

class Deliveries : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CURL_CA_BUNDLE", (certs / "ca.pem").c_str(), 1);
    ::unsetenv("ZENTAVIRA_CURL");
    http = std::make_unique<HttpServer>(web.path, true, certs);
    ServiceHosts h;
    h.telegram_api = http->base();
    set_service_hosts(h);
  }
  // Files left in the private temporary folder (mail messages, bodies).
  std::size_t leftovers() const {
    // Regular files are counted through all subfolders, while the folders themselves may stay
    // behind.
    std::size_t n = 0;
    for (auto& d : fs::recursive_directory_iterator(*private_temp_dir()))
      if (d.is_regular_file()) ++n;
    return n;
  }
  const fs::path& certs = shared_certs();
  TempDir web;
  std::unique_ptr<HttpServer> http;
};

// The HTTP status is 200 even for refusals, so the outcome has to be read from ok and error_code
// in the body. The answer travels as a JSON string, which lets a case send text that is not JSON.
std::string tg_route(const std::string& method, const std::string& answer) {
  return "\"/bot" + kToken + "/" + method + "\":{\"status\":200,\"body\":" +
         boost::json::serialize(boost::json::value(answer)) + "}";
}

TEST_F(Deliveries, TelegramSendsTheCallAndReturnsItsResult) {
  http->routes("{" + tg_route("sendMessage", R"({"ok":true,"result":{"message_id":7}})") + "," +
               tg_route("getMe", R"({"ok":true})") + "}");
  boost::json::value body = boost::json::parse(R"({"chat_id":5,"text":"Gold \"crossed\"\n1900"})");
  // The blanks and line break around the token must be trimmed, or the request path would not
  // match the route.
  auto r = send_telegram("  " + kToken + "\n", "sendMessage", body);
  ASSERT_TRUE(r) << r.msg();
  EXPECT_EQ(boost::json::serialize(*r), R"({"message_id":7})");
  auto reqs = http->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(str(reqs[0]["method"]), "POST");
  EXPECT_EQ(str(reqs[0]["headers"].as_object()["content-type"]), "application/json");
  EXPECT_EQ(boost::json::parse(str(reqs[0]["body"])), body);

  // "ok" without "result" is a null result; a body that is no object goes as {}.
  auto me = send_telegram(kToken, "getMe", boost::json::parse("[1,2]"));
  ASSERT_TRUE(me) << me.msg();
  EXPECT_TRUE(me->is_null());
  EXPECT_EQ(str(http->requests().back()["body"]), "{}");
}

// Code 400 has its own sentence when the description says the chat was not found; other text is
// quoted unchanged, down to a trailing blank. A code written 400.0 is not taken for the number
// 400, so its description is quoted too. With neither a known code nor a description the general
// refusal remains, and an answer that is not JSON is called unreadable.
TEST_F(Deliveries, TelegramRefusalsBecomeSentences) {
  struct Case {
    std::string answer, msg;
  } cases[] = {
      {R"({"ok":false,"error_code":400,"description":"Bad Request: chat not found"})",
       "Telegram cannot find the chat. Connect Telegram again."},
      {R"({"ok":false,"error_code":400,"description":"Bad Request: message is empty "})",
       "Telegram said: Bad Request: message is empty "},
      {R"({"ok":false,"error_code":401,"description":"Unauthorized"})",
       "Telegram does not know this bot token. Copy it again from BotFather."},
      {R"({"ok":false,"error_code":404})",
       "Telegram does not know this bot token. Copy it again from BotFather."},
      {R"({"ok":false,"error_code":403})",
       "The bot cannot write to that chat: it was blocked or removed from it. Connect Telegram again."},
      {R"({"ok":false,"error_code":409})",
       "Another program is already reading this bot's messages, so Zentavira cannot see yours. Use a bot made only for Zentavira."},
      {R"({"ok":false,"error_code":429})", "Telegram asked to slow down. Try again in a moment."},
      {R"({"ok":false,"error_code":400.0,"description":"chat not found"})",
       "Telegram said: chat not found"},
      {R"({"ok":false,"error_code":-1})", "Telegram refused the request."},
      {R"({"ok":false})", "Telegram refused the request."},
      {"", "Telegram's answer could not be read."},
      {"<html>", "Telegram's answer could not be read."},
  };
  for (const auto& c : cases) {
    http->routes("{" + tg_route("sendMessage", c.answer) + "}");
    auto r = send_telegram(kToken, "sendMessage", boost::json::object{});
    ASSERT_FALSE(r) << c.answer;
    EXPECT_EQ(r.msg(), c.msg) << c.answer;
  }
}

// The token is checked before the method: the last row has both wrong and must get the token's
// message. Unlike the token, the method is taken exactly as given, so another letter case or a
// leading blank refuses it.
TEST_F(Deliveries, TelegramChecksTokenThenMethodBeforeSending) {
  const std::string token_msg =
      "That is not a bot token. Copy the whole token BotFather gave you: numbers, a colon, then "
      "letters.";
  // Both sides of each length limit: tails of 30 and 64 characters pass the token check, 29 and 65
  // do not. Before the colon 5 digits pass, 4 and 15 do not.
  std::string tail30(30, 'a'), tail29(29, 'a'), tail64(64, 'a'), tail65(65, 'a');
  struct Case {
    std::string token, method, msg;
  } cases[] = {
      {"1234:" + tail30, "getMe", token_msg},
      {"123456789012345:" + tail30, "getMe", token_msg},
      {"12345:" + tail29, "getMe", token_msg},
      {"12345:" + tail65, "getMe", token_msg},
      {"12345:" + tail30 + ":", "getMe", token_msg},
      {"12345:" + tail30 + "é", "getMe", token_msg},
      {"12345" + tail30, "getMe", token_msg},
      {"12345:" + tail64, "getme", "Zentavira does not make that Telegram call."},
      {"12345:" + tail30, " getMe", "Zentavira does not make that Telegram call."},
      {"bad", "deleteWebhook", token_msg},
  };
  for (const auto& c : cases) {
    auto r = send_telegram(c.token, c.method, nullptr);
    ASSERT_FALSE(r) << c.token;
    EXPECT_EQ(r.msg(), c.msg) << c.token;
  }
  EXPECT_TRUE(http->requests().empty());
}

TEST_F(Deliveries, TelegramHidesTheTokenInCurlsMessages) {
  ServiceHosts h;
  h.telegram_api = "https://127.0.0.1:1";  // nothing listens there
  set_service_hosts(h);
  // The token is part of the request path, so an error text that quoted the address would show it.
  // A refused connection brings a real message from curl to check.
  auto r = send_telegram(kToken, "getMe", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.msg().rfind("Telegram failed: ", 0), 0u) << r.msg();
  EXPECT_EQ(r.msg().find(kToken), std::string::npos);
}

// An absent bot name and an empty one differ: absent leads to BotFather, empty gives no link. A
// start value is checked even without a bot name, bot names of 64 characters pass and 65 fail, and
// an underscore is allowed where a hyphen is not.
TEST(TelegramLink, Rules) {
  // Other tests leave a loopback address in the shared hosts, so the defaults are put back first.
  set_service_hosts({});
  struct Case {
    std::optional<std::string> bot, start, link;
  } cases[] = {
      {std::nullopt, std::nullopt, "https://t.me/BotFather"},
      {"zv_alerts_bot", "Ab_9", "https://t.me/zv_alerts_bot?start=Ab_9"},
      {"zv-bot", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {std::string(64, 'b'), std::nullopt, "https://t.me/" + std::string(64, 'b')},
      {std::string(65, 'b'), std::nullopt, std::nullopt},
      {std::nullopt, std::string(65, 's'), std::nullopt},
      {std::nullopt, "a-b", std::nullopt},
      {std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(telegram_link(c.bot, c.start), c.link);
}

TEST_F(Deliveries, WebhookPostsTheBodyAndKeepsTheAddressOffTheCommandLine) {
  http->routes(R"({"/hook/abc[1]{2}?key=s3cret":{"status":200,"body":"fine"},
                   "/moved":{"status":302,"headers":{"Location":"/hook/abc[1]{2}?key=s3cret"}},
                   "/broken":{"status":500,"body":"no"}})");
  // A spy in curl's place records its command line, then runs the real curl.
  TempDir spy;
  // The script appends, so the file gathers the arguments of all three runs below. exec leaves
  // standard input in place for the real curl.
  write_file(spy / "curl", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (spy / "args").string() +
                               "'\nexec /usr/bin/curl \"$@\"\n");
  ::chmod((spy / "curl").c_str(), 0755);
  ::setenv("ZENTAVIRA_CURL", (spy / "curl").c_str(), 1);

  const std::string body = "{\"alert\":\"gold\",\n\"price\":1900.5}";
  auto r = send_webhook("\n  " + http->base() + "/hook/abc[1]{2}?key=s3cret \n", body);
  ASSERT_TRUE(r) << r.msg();
  auto reqs = http->requests();
  // curl reads brackets and braces in an address as patterns, and {2} would turn into 2; exactly
  // one request with the path unchanged shows that this is switched off.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(str(reqs[0]["path"]), "/hook/abc[1]{2}?key=s3cret");
  EXPECT_EQ(str(reqs[0]["body"]), body);
  EXPECT_EQ(str(reqs[0]["headers"].as_object()["content-type"]), "application/json");

  // Redirections are followed; an empty body is posted empty.
  ASSERT_TRUE(send_webhook(http->base() + "/moved", ""));
  EXPECT_EQ(str(http->requests().back()["path"]), "/hook/abc[1]{2}?key=s3cret");
  EXPECT_EQ(str(http->requests().back()["body"]), "");

  auto bad = send_webhook(http->base() + "/broken", "{}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.msg(), "The webhook failed: The requested URL returned error: 500");

  ::unsetenv("ZENTAVIRA_CURL");
  std::string args = read_file(spy / "args");
  EXPECT_EQ(args.find("s3cret"), std::string::npos) << args;
  EXPECT_NE(args.find("--globoff"), std::string::npos) << args;
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(Deliveries, WebhookAddressRules) {
  const std::string msg = "The webhook address must start with https:// or http://.";
  for (std::string bad : {"ftp://x/y", "HTTPS://x/y", "https://x/a b", "x", "", "https://x/\u00a0y"}) {
    auto r = send_webhook(bad, "{}");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.msg(), msg) << bad;
  }
  // A bare scheme passes the address rules, so it is curl that fails and the sentence differs.
  auto only = send_webhook("http://", "{}");
  ASSERT_FALSE(only);
  EXPECT_EQ(only.msg().rfind("The webhook failed", 0), 0u) << only.msg();
  EXPECT_TRUE(http->requests().empty());
}

class Email : public Deliveries {
 protected:
  // Blanks around host and recipient must be trimmed, while those of the password belong to it.
  // The subject's line break and the body's mixed line endings are there to be turned into a valid
  // message.
  Mail mail(const std::string& host, uint16_t port) {
    Mail m;
    m.host = "  " + host + " ";
    m.port = port;
    m.user = "alice";
    m.password = " secret ";
    m.from = "alerts@example.com";
    m.to = " me@example.com ";
    m.subject = "Gold\r\nabove 1900";
    m.body = "line one\nline two\r\nline three";
    return m;
  }
  // Port 0 lets the system pick a free port, which the caller reads from port().
  std::unique_ptr<ServerProcess> smtp(const std::string& mode, const std::string& host, int port,
                                      const std::string& password = " secret ") {
    return std::make_unique<ServerProcess>(std::vector<std::string>{
        "/usr/bin/python3", (servers_dir() / "smtp_server.py").string(), "--dir", box.path.string(),
        "--mode", mode, "--host", host, "--port", std::to_string(port), "--cert",
        (certs / "server.pem").string(), "--key", (certs / "server.key").string(), "--password",
        password});
  }
  boost::json::object received(int n = 1) {
    return boost::json::parse(read_file(box / ("mail-" + std::to_string(n) + ".json"))).as_object();
  }
  TempDir box;
};

TEST_F(Email, StartTlsDeliversTheMessage) {
  auto server = smtp("starttls", "127.0.0.1", 0);
  auto r = send_email(mail("localhost", static_cast<uint16_t>(server->port())));
  ASSERT_TRUE(r) << r.msg();
  auto m = received();
  EXPECT_EQ(str(m["from"]), "alerts@example.com");
  EXPECT_EQ(str(m["to"].as_array()[0]), "me@example.com");
  EXPECT_EQ(str(m["login"]), "alice");
  std::string content = str(m["content"]);
  // CR and LF in the subject each become a blank, hence the two before "above", so the subject
  // cannot start a new header. Body lines all end in CRLF, and the last one gains the ending it
  // lacked.
  EXPECT_NE(content.find("From: Zentavira <alerts@example.com>\r\n"
                         "To: <me@example.com>\r\n"
                         "Subject: Gold  above 1900\r\n"
                         "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                         "line one\r\nline two\r\nline three\r\n"),
            std::string::npos)
      << content;
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(Email, ImplicitTlsOnPort465) {
  // Port 465 is what selects implicit TLS, so the server takes it on an
  // address of its own inside 127/8 where no other test can collide.
  std::string ip = "127." + std::to_string(10 + ::getpid() % 200) + ".0." +
                   std::to_string(1 + ::getpid() % 250);
  // The certificate must name the address curl connects to, and this one depends on the process
  // id: pid 12345 gives 127.155.0.96. So the test makes its own CA and cannot use smtp(), which
  // passes the shared certificate.
  TempDir certs2;
  make_certs(certs2.path, {ip});
  ::setenv("CURL_CA_BUNDLE", (certs2 / "ca.pem").c_str(), 1);
  std::unique_ptr<ServerProcess> server;
  try {
    server = std::make_unique<ServerProcess>(std::vector<std::string>{
        "/usr/bin/python3", (servers_dir() / "smtp_server.py").string(), "--dir", box.path.string(),
        "--mode", "implicit", "--host", ip, "--port", "465", "--cert",
        (certs2 / "server.pem").string(), "--key", (certs2 / "server.key").string(), "--password",
        " secret "});
  } catch (const std::exception& e) {
    // Port 465 lies below 1024, where Linux normally asks for a privilege to listen, so being
    // unable to is a skip and no failure.
    GTEST_SKIP() << "cannot listen on " << ip << ":465 here: " << e.what();
  }
  auto r = send_email(mail(ip, 465));
  ASSERT_TRUE(r) << r.msg();
  EXPECT_EQ(str(received()["login"]), "alice");
}

TEST_F(Email, TlsIsRequiredAndFailuresSaySo) {
  auto plain = smtp("plain", "127.0.0.1", 0);
  auto r = send_email(mail("localhost", static_cast<uint16_t>(plain->port())));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.msg().rfind("The email failed", 0), 0u) << r.msg();
  EXPECT_FALSE(fs::exists(box / "mail-1.json"));

  // Nothing listening: curl's reason comes through, the password never does.
  plain->stop();
  auto gone = send_email(mail("localhost", static_cast<uint16_t>(plain->port())));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.msg().rfind("The email failed: ", 0), 0u) << gone.msg();
  EXPECT_EQ(gone.msg().find("secret"), std::string::npos);
  EXPECT_EQ(leftovers(), 0u);
}

// Each row spoils one field of a valid mail. A line break is refused in the fields that become
// config lines, where it would start a new option; the subject in mail() holds one and is
// accepted, since it goes into the message.
TEST_F(Email, ChecksBeforeAnythingIsWritten) {
  Mail m = mail("smtp.example.com", 587);
  struct Case {
    std::function<void(Mail&)> change;
    std::string msg;
  } cases[] = {
      {[](Mail& x) { x.host = "  "; }, "Fill in the mail server, the address to send from and the address to send to."},
      {[](Mail& x) { x.to = ""; }, "Fill in the mail server, the address to send from and the address to send to."},
      {[](Mail& x) { x.host = "smtp example.com"; }, "The mail server is a name like smtp.example.com."},
      {[](Mail& x) { x.host = "smtp.example.com/x"; }, "The mail server is a name like smtp.example.com."},
      {[](Mail& x) { x.to = "me@example.com\nmail-rcpt = \"x@evil\""; }, "The email settings cannot hold a line break."},
      {[](Mail& x) { x.password = "pw\nupload-file = \"/etc/passwd\""; }, "The email settings cannot hold a line break."},
      {[](Mail& x) { x.user = "al\rice"; }, "The email settings cannot hold a line break."},
  };
  for (const auto& c : cases) {
    Mail x = m;
    c.change(x);
    auto r = send_email(x);
    ASSERT_FALSE(r) << c.msg;
    EXPECT_EQ(r.msg(), c.msg);
  }
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(Email, ConfigCarriesTheSecretsAndTheCommandLineDoesNot) {
  // A fake curl that keeps its arguments and its config input.
  TempDir spy;
  write_file(spy / "curl", "#!/bin/sh\nprintf '%s\\n' \"$*\" > '" + (spy / "args").string() +
                               "'\ncat > '" + (spy / "config").string() + "'\n");
  ::chmod((spy / "curl").c_str(), 0755);
  ::setenv("ZENTAVIRA_CURL", (spy / "curl").c_str(), 1);
  Mail m = mail("smtp.example.com", 587);
  // A blank user must not stop the delivery. The script overwrites its files, so what is checked
  // below is the second run's input.
  m.user = "   ";
  ASSERT_TRUE(send_email(m));
  m.user = "bob";
  m.port = 465;
  ASSERT_TRUE(send_email(m));
  ::unsetenv("ZENTAVIRA_CURL");
  std::string args = read_file(spy / "args");
  EXPECT_EQ(args, "--silent --show-error --max-time 20 --config -\n");
  std::string cfg = read_file(spy / "config");
  // Port 465 turns the scheme into smtps, and ssl-reqd is still written. User and password are
  // joined by a colon with the password's blanks kept. The comparison stops where the upload path
  // begins, because the test does not know the file's name.
  EXPECT_EQ(cfg.rfind("url = \"smtps://smtp.example.com:465\"\nssl-reqd\n"
                      "mail-from = \"alerts@example.com\"\nmail-rcpt = \"me@example.com\"\n"
                      "user = \"bob: secret \"\nupload-file = \"",
                      0),
            0u)
      << cfg;
  EXPECT_EQ(leftovers(), 0u);
}

}  // namespace
}  // namespace zv::services
