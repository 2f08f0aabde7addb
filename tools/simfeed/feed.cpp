#include "feed.hpp"

#include <array>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "codec.hpp"
#include "runtime/runtime.hpp"
#include "wire.hpp"

namespace zv::simfeed {
namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using Socket = asio::local::stream_protocol::socket;

FeedClock::FeedClock(std::optional<std::int64_t> start_s, std::int32_t gmt_offset)
    : start_s_(start_s), gmt_offset_(gmt_offset), began_(std::chrono::steady_clock::now()) {}

std::int64_t FeedClock::now_ms() const {
  using namespace std::chrono;
  if (start_s_)
    return *start_s_ * 1000 + duration_cast<milliseconds>(steady_clock::now() - began_).count();
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() +
         static_cast<std::int64_t>(gmt_offset_) * 1000;
}

namespace {

void log(const std::string& line) { std::cerr << "[simfeed] " << line << std::endl; }

constexpr std::uint32_t kMaxFrameLength = 67108864;
constexpr std::uint32_t kLivePushTicks = 2000;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Socket socket, const Options& o, const Market& market, const FeedClock& clock)
      : socket_(std::move(socket)), o_(o), market_(market), clock_(clock), online_(o.online) {
    auto [tx, rx] = make_queue<Bytes>();
    tx_ = std::move(tx);
    rx_ = std::move(rx);
  }

  awaitable<std::string> run() {
    auto self = shared_from_this();
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, [self]() { return self->write_loop(); }, asio::detached);
    start();
    std::string reason = co_await read_loop();
    closed_ = true;
    tx_.reset();
    boost::system::error_code ignored;
    socket_.close(ignored);
    for (auto* t : timers_) t->cancel();
    co_return reason;
  }

 private:
  // What is sent before any request arrives, by fault.
  void start() {
    HelloFields h{o_.proto, o_.data_path, o_.install_path, o_.company, o_.server, o_.gmt_offset, o_.online, o_.demo};
    if (o_.no_hello) {
      quiet_ = true;
      return;
    }
    if (o_.wrong_first_frame) {
      send(status_frame({online_, o_.gmt_offset, o_.server}));
      quiet_ = true;
      return;
    }
    if (o_.cut_frame) {
      Bytes f = hello_frame(h);
      f.resize(f.size() / 2);
      send(std::move(f));
      close_after_writes_ = true;
      tx_.reset();
      quiet_ = true;
      return;
    }
    if (o_.cut_hello) {
      send(truncate_frame(hello_frame(h)));
      quiet_ = true;
      return;
    }
    send(hello_frame(h));
    if (o_.silent) {
      quiet_ = true;
      return;
    }
    if (o_.bad_length) {
      FrameBuilder f(7);
      Bytes b = f.bytes();  // length field and kind only
      for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(*o_.bad_length >> (8 * i));
      send(std::move(b), false);
    }
    auto self = shared_from_this();
    auto ex = socket_.get_executor();
    asio::co_spawn(ex, [self]() { return self->status_loop(); }, asio::detached);
    asio::co_spawn(ex, [self]() { return self->live_loop(); }, asio::detached);
  }

  void send(Bytes frame, bool may_truncate = true) {
    if (may_truncate && o_.truncate.count(frame_kind(frame))) frame = truncate_frame(frame);
    tx_.send(std::move(frame));
  }

  awaitable<void> write_loop() {
    auto self = shared_from_this();
    for (;;) {
      auto frame = co_await rx_.async_receive();
      if (!frame) break;
      boost::system::error_code ec;
      co_await asio::async_write(socket_, asio::buffer(*frame), asio::redirect_error(use_awaitable, ec));
      if (ec) break;
    }
    if (close_after_writes_) {
      boost::system::error_code ignored;
      socket_.shutdown(Socket::shutdown_send, ignored);
    }
  }

  awaitable<std::string> read_loop() {
    std::array<std::uint8_t, 6> head{};
    for (;;) {
      boost::system::error_code ec;
      co_await asio::async_read(socket_, asio::buffer(head), asio::redirect_error(use_awaitable, ec));
      if (ec) co_return ec == asio::error::eof ? std::string("the core closed the pipe") : ec.message();
      const std::uint32_t len = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<std::uint32_t>(head[3]) << 24);
      if (len < 2 || len > kMaxFrameLength) co_return "bad frame length";
      const auto kind = static_cast<std::uint16_t>(head[4] | (head[5] << 8));
      Bytes payload(len - 2);
      co_await asio::async_read(socket_, asio::buffer(payload), asio::redirect_error(use_awaitable, ec));
      if (ec) co_return ec == asio::error::eof ? std::string("the core closed the pipe") : ec.message();
      if (closing_) continue;
      handle(kind, payload);
    }
  }

  void handle(std::uint16_t kind, const Bytes& payload) {
    if (quiet_ || kind < 101 || kind > 108) return;
    auto req = decode_request(kind, payload);
    if (!req) {
      log("request of kind " + std::to_string(kind) + " unreadable: " + req.msg());
      return;
    }
    if (kind == 104) {
      subs_.erase(req->id);
      return;
    }
    if (kind == 103) {
      subscribe(*req);
      return;
    }
    if (o_.close_pending) {
      // Leave it unanswered; once enough wait, drop the pipe under them.
      if (++unanswered_ >= o_.close_pending) {
        closing_ = true;
        boost::system::error_code ignored;
        socket_.shutdown(Socket::shutdown_both, ignored);
      }
      return;
    }
    auto it = o_.delay_ms.find(kind);
    if (it == o_.delay_ms.end() || it->second == 0) {
      send(answer(*req));
      return;
    }
    auto self = shared_from_this();
    asio::co_spawn(socket_.get_executor(),
                   [self, r = *req, ms = it->second]() -> awaitable<void> {
                     asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
                     self->timers_.push_back(&t);
                     boost::system::error_code ec;
                     co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
                     std::erase(self->timers_, &t);
                     if (!self->closed_) self->send(self->answer(r));
                   },
                   asio::detached);
  }

  Bytes answer(const Request& r) {
    if (auto e = o_.error_reply.find(r.kind); e != o_.error_reply.end()) return error_frame(r.id, e->second);
    if (auto w = o_.wrong_reply.find(r.kind); w != o_.wrong_reply.end()) return empty_reply_frame(w->second, r.id);
    const std::int64_t now = clock_.now_ms();
    switch (r.kind) {
      case 101:
        return symbols_frame(r.id, market_.symbols());
      case 102: {
        auto bars = market_.bars(r.symbol, r.timeframe, r.to, r.count, now);
        return bars ? bars_frame(3, r.id, *bars) : error_frame(r.id, bars.msg());
      }
      case 105: {
        if (o_.proto < 2) return error_frame(r.id, "Ticks need a newer bridge");
        auto page = market_.ticks(r.symbol, r.from, r.to, r.count, now);
        return page ? ticks_frame(r.id, page->ticks, page->more || o_.more_always) : error_frame(r.id, page.msg());
      }
      case 106: {
        auto spec = market_.spec(r.symbol, now);
        return spec ? spec_frame(r.id, *spec) : error_frame(r.id, spec.msg());
      }
      case 107:
        return calendar_frame(r.id, market_.calendar(r.from, r.to, now));
      case 108: {
        auto series = market_.indicator(r.symbol, r.timeframe, r.indicator, r.to, r.count, now);
        return series ? indicator_frame(r.id, *series) : error_frame(r.id, series.msg());
      }
      default:
        return error_frame(r.id, "Unknown request");
    }
  }

  void subscribe(const Request& r) {
    if (!market_.find(r.symbol)) {
      send(error_frame(r.id, "Unknown symbol " + r.symbol));
      return;
    }
    if (!timeframe_from_code(r.timeframe)) {
      send(error_frame(r.id, "Unknown timeframe " + std::to_string(r.timeframe)));
      return;
    }
    subs_[r.id] = Sub{r.symbol, r.timeframe, clock_.now_ms(), std::nullopt};
    push_live(r.id, subs_[r.id], clock_.now_ms());
  }

  struct Sub {
    std::string symbol;
    std::uint32_t timeframe;
    std::int64_t last_tick_ms;
    std::optional<std::int64_t> bar_time;
  };

  // New ticks since the last push, then the bar they changed (and the bar
  // before it when a new one has just begun).
  void push_live(std::uint32_t id, Sub& s, std::int64_t now) {
    auto page = market_.ticks(s.symbol, s.last_tick_ms + 1, now, kLivePushTicks, now);
    if (!page) return;
    for (const auto& t : page->ticks) send(tick_push_frame(id, t));
    if (!page->ticks.empty()) s.last_tick_ms = page->ticks.back().time_ms;
    if (page->more) s.last_tick_ms = now;
    if (page->ticks.empty() && s.bar_time) return;
    auto bars = market_.bars(s.symbol, s.timeframe, now / 1000, 2, now);
    if (!bars || bars->empty()) return;
    std::vector<Bar> push;
    if (s.bar_time && *s.bar_time != bars->back().time && bars->size() == 2) push.push_back(bars->front());
    push.push_back(bars->back());
    s.bar_time = bars->back().time;
    send(bars_frame(4, id, push));
  }

  awaitable<void> live_loop() {
    auto self = shared_from_this();
    asio::steady_timer t(co_await asio::this_coro::executor);
    timers_.push_back(&t);
    while (!closed_) {
      t.expires_after(std::chrono::milliseconds(o_.live_ms));
      boost::system::error_code ec;
      co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
      if (closed_ || closing_) break;
      const std::int64_t now = clock_.now_ms();
      for (auto& [id, sub] : subs_) push_live(id, sub, now);
    }
    std::erase(timers_, &t);
  }

  awaitable<void> status_loop() {
    auto self = shared_from_this();
    asio::steady_timer t(co_await asio::this_coro::executor);
    timers_.push_back(&t);
    while (!closed_) {
      t.expires_after(std::chrono::milliseconds(o_.status_ms));
      boost::system::error_code ec;
      co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
      if (closed_ || closing_) break;
      if (o_.toggle_online) online_ = !online_;
      send(status_frame({online_, o_.gmt_offset, o_.server}));
    }
    std::erase(timers_, &t);
  }

  Socket socket_;
  const Options& o_;
  const Market& market_;
  const FeedClock& clock_;
  Sender<Bytes> tx_;
  Receiver<Bytes> rx_;
  std::vector<asio::steady_timer*> timers_;
  std::map<std::uint32_t, Sub> subs_;
  bool online_;
  bool quiet_ = false;  // a fault that leaves the feed mute after its opening
  bool closed_ = false;
  bool closing_ = false;
  bool close_after_writes_ = false;
  std::uint32_t unanswered_ = 0;
};

awaitable<int> connect_loop(const Options& o) {
  auto ex = co_await asio::this_coro::executor;
  const Market market(o.seed);
  const FeedClock clock(o.clock, o.gmt_offset);
  const std::string path = feed_pipe_path(o);
  for (;;) {
    Socket s(ex);
    boost::system::error_code ec;
    co_await s.async_connect(asio::local::stream_protocol::endpoint(path), asio::redirect_error(use_awaitable, ec));
    if (ec) {
      log("cannot reach the core at " + path + ": " + ec.message());
      if (o.once) co_return 1;
    } else {
      log("connected to " + path);
      auto session = std::make_shared<Session>(std::move(s), o, market, clock);
      const std::string reason = co_await session->run();
      log("connection ended: " + reason);
      if (o.once) co_return 0;
    }
    asio::steady_timer t(ex, std::chrono::milliseconds(o.retry_ms));
    co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
  }
}

}  // namespace

std::string feed_pipe_path(const Options& o) {
  std::string dir = o.pipe_dir;
  if (dir.empty()) {
    if (const char* d = std::getenv("ZENTAVIRA_PIPE_DIR"); d && *d) dir = d;
    else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) dir = std::string(x) + "/zentavira";
    else dir = "/tmp/zentavira-" + std::to_string(::getuid());
  }
  return dir + "/" + (o.legacy_pipe ? "vrexcharts.bridge.v1" : "zentavira.bridge.v1");
}

int run_feed(asio::io_context& io, const Options& o) {
  int rc = 0;
  asio::co_spawn(io, connect_loop(o), [&](std::exception_ptr e, int r) {
    rc = e ? 2 : r;
    io.stop();
  });
  io.run();
  return rc;
}

}  // namespace zv::simfeed
