// Telegram, e-mail and webhook deliveries. Every secret (bot token, SMTP
// password, a webhook address that carries one) reaches curl through its
// config on standard input, never on its command line.
#include <filesystem>
#include <system_error>

#include <boost/json/value.hpp>

#include "protocol/json.hpp"
#include "services/child.hpp"
#include "services/services.hpp"
#include "services/text.hpp"

namespace zv::services {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Accepts 5 to 14 digits, the first colon, then 30 to 64 letters, digits, underscores or hyphens.
// The token is spliced into the request path, so this also keeps slashes, spaces and question
// marks out of the address.
bool bot_token_form(std::string_view t) {
  auto colon = t.find(':');
  if (colon == std::string_view::npos) return false;
  auto digits = t.substr(0, colon), rest = t.substr(colon + 1);
  if (digits.size() < 5 || digits.size() > 14 || rest.size() < 30 || rest.size() > 64) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  for (char c : rest)
    if (!is_ascii_alnum(c) && c != '_' && c != '-') return false;
  return true;
}

void replace_all(std::string& s, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // cannot loop forever.
  for (std::size_t k = s.find(what); k != std::string::npos; k = s.find(what, k + with.size()))
    s.replace(k, what.size(), with);
}

std::string compact(const boost::json::value& v) {
  std::string out;
  json::Writer w(out);
  json::write_value(w, v, json::Order::Fields);
  w.buffer();
  return out;
}

// Limits a name or start value to 1 to 64 ASCII letters, digits or underscores, so it can stand in
// a link without any escaping.
bool link_part_ok(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!is_ascii_alnum(c) && c != '_') return false;
  return true;
}

// Joins config lines, failing on the first refused value.
struct Config {
  std::string text;
  // Once set, later lines are ignored and text stays incomplete, so callers must test this before
  // they run curl with text.
  std::optional<std::string> error;
  void line(std::string_view option, std::string_view value) {
    if (error) return;
    auto l = curl_config_line(option, value);
    if (!l) error = l.msg();
    else text += *l;
  }
};

}  // namespace

Result<boost::json::value> send_telegram(std::string_view token_in, std::string_view method,
                                         const boost::json::value& body) {
  std::string token(trim(token_in));
  if (!bot_token_form(token))
    return fail(
        "That is not a bot token. Copy the whole token BotFather gave you: numbers, a colon, then "
        "letters.");
  // The method becomes part of the address, so only these three fixed names may pass.
  if (method != "getMe" && method != "getUpdates" && method != "sendMessage")
    return fail("Zentavira does not make that Telegram call.");
  std::string url = service_hosts().telegram_api + "/bot" + token + "/" + std::string(method);
  // Anything other than an object, null included, is sent as an empty object.
  std::string text = body.is_object() ? compact(body) : std::string("{}");
  Config cfg;
  cfg.line("url", url);
  cfg.line("request", "POST");
  cfg.line("header", "Content-Type: application/json");
  cfg.line("data-binary", text);
  if (cfg.error) return fail(*cfg.error);
  // There is no --fail here on purpose: Telegram explains a refusal in the JSON body of an HTTP
  // error, and --fail would discard that body before error_code could be read below.
  auto out = run_curl({"--config", "-"}, cfg.text, "Telegram", kTelegramAnswer);
  if (!out) {
    std::string m = out.msg();
    // The token is part of the address and curl's message may quote it, so it is masked before the
    // message is passed on.
    replace_all(m, token, "(token)");
    return fail(m);
  }
  auto answer = json::parse_as<boost::json::value>(*out);
  if (!answer) return fail("Telegram's answer could not be read.");
  const boost::json::value& a = *answer;
  if (a.is_object()) {
    const auto& o = a.get_object();
    if (auto* ok = o.if_contains("ok"); ok && ok->is_bool() && ok->get_bool()) {
      auto* r = o.if_contains("result");
      return r ? *r : boost::json::value(nullptr);
    }
  }
  // Stays 0 when error_code is absent, negative or not an integer; the checks below then fall
  // through to the description or the general message.
  std::uint64_t code = 0;
  std::string desc;
  if (a.is_object()) {
    const auto& o = a.get_object();
    if (auto* c = o.if_contains("error_code")) {
      if (c->is_int64() && c->get_int64() >= 0) code = static_cast<std::uint64_t>(c->get_int64());
      else if (c->is_uint64()) code = c->get_uint64();
    }
    if (auto* d = o.if_contains("description"); d && d->is_string())
      desc = std::string(d->get_string());
  }
  // Only this one kind of 400 gets its own advice; any other 400 is reported with Telegram's own
  // description further down.
  if (code == 400 && desc.find("chat not found") != std::string::npos)
    return fail("Telegram cannot find the chat. Connect Telegram again.");
  if (code == 401 || code == 404)
    return fail("Telegram does not know this bot token. Copy it again from BotFather.");
  if (code == 403)
    return fail(
        "The bot cannot write to that chat: it was blocked or removed from it. Connect Telegram "
        "again.");
  if (code == 409)
    return fail(
        "Another program is already reading this bot's messages, so Zentavira cannot see yours. "
        "Use a bot made only for Zentavira.");
  if (code == 429) return fail("Telegram asked to slow down. Try again in a moment.");
  if (!desc.empty()) return fail("Telegram said: " + desc);
  return fail("Telegram refused the request.");
}

std::optional<std::string> telegram_link(const std::optional<std::string>& bot,
                                         const std::optional<std::string>& start) {
  // Without a bot name the link leads to BotFather, where a new bot is made.
  std::string name = bot ? *bot : std::string("BotFather");
  if (!link_part_ok(name)) return std::nullopt;
  std::string link = service_hosts().telegram_links + "/" + name;
  if (start) {
    if (!link_part_ok(*start)) return std::nullopt;
    link += "?start=" + *start;
  }
  return link;
}

std::string header_line(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

Result<void> send_email(const Mail& mail) {
  std::string host(trim(mail.host)), from(trim(mail.from)), to(trim(mail.to));
  if (host.empty() || from.empty() || to.empty())
    return fail("Fill in the mail server, the address to send from and the address to send to.");
  if (has_unicode_space(host) || host.find_first_of("\"/") != std::string::npos)
    return fail("The mail server is a name like smtp.example.com.");
  std::string server = mail.port == 465 ? "smtps://" + host + ":465"
                                        : "smtp://" + host + ":" + std::to_string(mail.port);
  std::string user(trim(mail.user));

  // Everything that goes into the config is checked before the message file
  // exists, so a refusal leaves nothing behind.
  Config cfg;
  cfg.line("url", server);
  // Makes curl give up when the connection cannot be encrypted instead of sending the password and
  // message in the clear. The option takes no value, so it is appended directly and not through
  // line().
  if (!cfg.error) cfg.text += "ssl-reqd\n";
  cfg.line("mail-from", from);
  cfg.line("mail-rcpt", to);
  if (!user.empty()) cfg.line("user", user + ":" + mail.password);
  if (cfg.error) return fail("The email settings cannot hold a line break.");

  std::string body;
  {
    std::string lf;
    lf.reserve(mail.body.size());
    for (std::size_t i = 0; i < mail.body.size(); ++i) {
      // Pairs are reduced to a bare line feed first, so the next loop can expand each line feed
      // once; "a\r\nb" would otherwise end up as "a\r\r\nb".
      if (mail.body[i] == '\r' && i + 1 < mail.body.size() && mail.body[i + 1] == '\n') continue;
      lf += mail.body[i];
    }
    for (char c : lf) {
      if (c == '\n') body += "\r\n";
      else body += c;
    }
  }
  // Line breaks inside the address and subject values become spaces, so a subject cannot start a
  // header of its own. The doubled line end after Content-Type separates the headers from the
  // body.
  std::string msg = "From: Zentavira <" + header_line(from) + ">\r\n" + "To: <" + header_line(to) +
                    ">\r\n" + "Subject: " + header_line(mail.subject) + "\r\n" +
                    "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
  auto file = write_private_file("zentavira-mail", ".txt", msg);
  if (!file) return fail("Could not prepare the email: " + file.msg());
  cfg.line("upload-file", file->string());
  // A file path refused by the config skips the sending but still reaches the removal below, so
  // from here on there must be no return before the file is gone.
  Result<std::string> sent = cfg.error ? Result<std::string>(fail("The email settings cannot hold a line break."))
                                       : run_curl({"--config", "-"}, cfg.text, "The email", kEmailAnswer);
  std::error_code removed;
  // The error_code form does not throw, and a file that could not be removed does not turn a sent
  // message into a failure.
  std::filesystem::remove(*file, removed);
  if (!sent) return fail(sent.msg());
  return {};
}

Result<void> send_webhook(std::string_view url_in, std::string_view body) {
  std::string url(trim(url_in));
  bool scheme = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
  if (!scheme || has_unicode_space(url) || has_control(url))
    return fail("The webhook address must start with https:// or http://.");
  // The address often holds a secret, so it goes through the config, not the
  // command line; the body goes in a private file because standard input
  // carries the config.
  auto file = write_private_file("zentavira-hook", ".json", body);
  if (!file) return fail("Could not prepare the webhook: " + file.msg());
  Config cfg;
  cfg.line("url", url);
  cfg.line("request", "POST");
  cfg.line("header", "Content-Type: application/json");
  // The leading @ tells curl to read the body from that file, and data-binary sends it byte for
  // byte, line breaks included.
  cfg.line("data-binary", "@" + file->string());
  // Unlike the Telegram call this uses --fail, so an HTTP status of 400 or more counts as a failed
  // delivery. --globoff makes curl take brackets and braces in the address literally instead of
  // expanding them as patterns.
  Result<std::string> sent =
      cfg.error ? Result<std::string>(fail("The webhook address must start with https:// or http://."))
                : run_curl({"--fail", "--location", "--globoff", "--config", "-"}, cfg.text,
                           "The webhook", kWebhookAnswer);
  std::error_code removed;
  std::filesystem::remove(*file, removed);
  if (!sent) return fail(sent.msg());
  return {};
}

}  // namespace zv::services
