// One streamed AI chat: curl runs as a child whose output is read without
// blocking a worker, each server-sent data line goes to the client the moment
// its line feed arrives, and the cancel channel can end it at any turn.
#include <filesystem>
#include <system_error>

#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "services/child.hpp"
#include "services/services.hpp"
#include "services/text.hpp"

namespace zv::services {

std::uint32_t status_of_marker(std::string_view rest);

namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

constexpr std::size_t kCollectLimit = 4'000'000;

// Ends the child if the task goes away before it has waited for it.
struct ChildGuard {
  ChildId pid = -1;
  ~ChildGuard() {
    if (pid > 0) {
      end_child(pid, true);
      reap_later(pid);
    }
  }
};

struct Prepared {
  bool ok = false;
  std::string path_or_error;
};

}  // namespace

asio::awaitable<void> stream_ai_chat(EmitText emit, std::uint32_t chat_id, std::string base,
                                     std::optional<std::string> key, std::string body,
                                     OneShotReceiver<bool> cancel, BlockingPool& pool) {
  auto ex = co_await asio::this_coro::executor;
  auto send_error = [&](std::string msg) { emit(message_text(Out::AiError{chat_id, std::move(msg)})); };

  auto url = provider_url(base, "chat/completions");
  if (!url) {
    send_error(url.msg());
    co_return;
  }
  auto cfg = ai_curl_config(*url, key);
  if (!cfg) {
    send_error(cfg.msg());
    co_return;
  }
  auto prepare = [b = &body] {
    auto f = write_private_file("zentavira-ai", ".json", *b);
    return f ? Prepared{true, f->string()} : Prepared{false, f.msg()};
  };
  Prepared prep = co_await run_blocking(pool, prepare);
  if (!prep.ok) {
    send_error("The request could not be prepared: " + prep.path_or_error);
    co_return;
  }
  const std::string body_file = prep.path_or_error;
  std::string config = *cfg;
  config += "request = " + curl_quote("POST") + "\n";
  config += "header = " + curl_quote("Content-Type: application/json") + "\n";
  config += "header = " + curl_quote("Accept: text/event-stream") + "\n";
  config += "data-binary = " + curl_quote("@" + body_file) + "\n";

  auto sp = spawn_child(curl_path(), {"--silent", "--show-error", "--no-buffer", "--max-time", "900",
                                      "--connect-timeout", "15", "--config", "-"});
  if (!sp) {
    std::error_code removed;
    std::filesystem::remove(body_file, removed);
    send_error("The request could not be started: " + sp.msg());
    co_return;
  }
  ChildGuard guard{sp->pid};
  ChildPipe in(ex, sp->in), out(ex, sp->out), err(ex, sp->err);

  co_await asio::async_write(in, asio::buffer(config), asio::as_tuple(asio::use_awaitable));
  boost::system::error_code ignore;
  in.close(ignore);

  std::uint32_t status = 0;
  bool chunked = false, stopped = false;
  std::string collected;
  auto handle_line = [&](std::string_view raw) {
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // A line that is not valid UTF-8 is read with replacement characters and
    // the reading goes on: one bad byte must not cut the answer short.
    std::string owned;
    std::string_view line = raw;
    if (!valid_utf8(raw)) {
      owned = lossy_utf8(raw);
      line = owned;
    }
    if (line.substr(0, 5) == "data:") {
      std::string_view d = trim(line.substr(5));
      if (d.empty() || d == "[DONE]") return;
      chunked = true;
      emit(message_text(Out::AiChunk{chat_id, std::string(d)}));
      return;
    }
    if (line.size() >= 7 && line.substr(0, 7) == "[[http ") {
      status = status_of_marker(line.substr(7));
      return;
    }
    if (line.substr(0, 1) == ":" || line.substr(0, 6) == "event:" || line.substr(0, 3) == "id:" ||
        line.substr(0, 6) == "retry:")
      return;
    if (collected.size() < kCollectLimit) {
      collected.append(line);
      collected += '\n';
    }
  };

  // `pending` holds only the line not yet ended: each read is searched for
  // line feeds in its own bytes, never the held part again, so a line that
  // never ends costs its bytes once, and it may not grow past its bound.
  std::string pending;
  std::size_t received = 0;
  std::optional<std::string_view> refused;  // the sentence of a bound passed
  char buf[8192];
  for (;;) {
    auto r = co_await (out.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable)) ||
                       cancel.async_receive(asio::use_awaitable));
    if (r.index() == 1) {
      stopped = true;
      if (!try_reap(sp->pid)) {
        end_child(sp->pid, false);
      } else {
        guard.pid = -1;
      }
      break;
    }
    auto [ec, n] = std::get<0>(r);
    received += n;
    std::string_view piece(buf, n);
    for (std::size_t nl; (nl = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(nl + 1)) {
      if (pending.empty()) {
        handle_line(piece.substr(0, nl));
      } else {
        pending.append(piece.substr(0, nl));
        handle_line(pending);
        pending.clear();
      }
    }
    if (pending.size() + piece.size() > kAiStreamLine.bytes) refused = kAiStreamLine.too_large;
    else if (received > kAiStreamAnswer.bytes) refused = kAiStreamAnswer.too_large;
    if (refused) {
      if (!try_reap(sp->pid)) end_child(sp->pid, true);
      else guard.pid = -1;
      pending = std::string();
      break;
    }
    pending.append(piece);
    if (ec) {
      if (!pending.empty()) handle_line(pending);
      break;
    }
  }
  out.close(ignore);

  std::string err_text;
  {
    // curl's own error line is short; whatever a broken child writes past
    // this is not kept.
    std::string e;
    auto [ec, n] = co_await asio::async_read(err, asio::dynamic_buffer(e, 64 * 1024),
                                             asio::as_tuple(asio::use_awaitable));
    (void)ec;
    (void)n;
    if (valid_utf8(e)) err_text = std::move(e);
  }
  err.close(ignore);
  if (guard.pid > 0) {
    ChildId pid = guard.pid;
    guard.pid = -1;
    co_await run_blocking(pool, [pid] { return reap(pid); });
  }
  // A named job, not a temporary inside the co_await: g++ 12 destroys
  // temporaries with captured strings twice in that position.
  const std::string* file_ptr = &body_file;
  auto remove_file = [file_ptr] {
    std::error_code removed;
    return std::filesystem::remove(*file_ptr, removed);
  };
  co_await run_blocking(pool, remove_file);

  if (stopped) {
    emit(message_text(Out::AiDone{chat_id, true}));
  } else if (refused) {
    send_error(std::string(*refused));
  } else if (status >= 200 && status <= 299) {
    std::string_view t = trim(collected);
    if (!chunked && !t.empty()) emit(message_text(Out::AiBody{chat_id, std::string(t)}));
    emit(message_text(Out::AiDone{chat_id, false}));
  } else {
    send_error(provider_error_text(base, status, collected, err_text));
  }
}

void spawn_ai_chat(asio::any_io_executor ex, EmitText emit, std::uint32_t chat_id,
                   std::string base, std::optional<std::string> key, std::string body,
                   OneShotReceiver<bool> cancel, BlockingPool& pool) {
  // The chat races its reads against the cancel channel, which needs one
  // strand under a multi-threaded context.
  auto strand = asio::make_strand(ex);
  asio::co_spawn(strand,
                 stream_ai_chat(std::move(emit), chat_id, std::move(base), std::move(key),
                                std::move(body), std::move(cancel), pool),
                 asio::detached);
}

}  // namespace zv::services
