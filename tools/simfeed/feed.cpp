/*
 * Plays the terminal's side of the bridge. run_feed drives connect_loop, which dials the core's
 * pipe, gives each connection to a Session and dials again when it ends, unless once is set. In a
 * Session, read_loop takes requests while status_loop and live_loop push on timers; their frames
 * pass through one queue that write_loop alone writes to the socket. Options can inject faults
 * along the way. Session state has no lock, so the io_context must run on a single thread, as it
 * does in run_feed.
 */
#include "feed.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "bridge/bridge.hpp"
#include "runtime/runtime.hpp"
#include "wire.hpp"

namespace zv::simfeed {
namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using Socket = PipeStream;

FeedClock::FeedClock(std::optional<std::int64_t> start_s, std::int32_t gmt_offset)
    : start_s_(start_s), gmt_offset_(gmt_offset), began_(std::chrono::steady_clock::now()) {}

std::int64_t FeedClock::now_ms() const {
  using namespace std::chrono;
  // A given start is already in server time, so no offset is added, and it runs on at real speed:
  // a start of 1000 s reads 1,000,250 ms after a quarter of a second. Without one, the offset is
  // added to the system clock.
  if (start_s_)
    return *start_s_ * 1000 + duration_cast<milliseconds>(steady_clock::now() - began_).count();
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() +
         static_cast<std::int64_t>(gmt_offset_) * 1000;
}

namespace {

void log(const std::string& line) { std::cerr << "[simfeed] " << line << std::endl; }

constexpr std::uint32_t kLivePushTicks = 2000;
// The core asks for at most 50,000 bars and 200,000 ticks; larger counts are
// capped so that a reply always fits one frame (60 bytes a record, 64 MiB).
constexpr std::uint32_t kMaxBarsPerReply = 100'000;
// At 60 bytes each, 1,000,000 ticks take 60,000,000 bytes, under the 67,108,864 of 64 MiB.
constexpr std::uint32_t kMaxTicksPerReply = 1'000'000;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Socket socket, const Options& o, const Market& market, const FeedClock& clock)
      : socket_(std::move(socket)), o_(o), market_(market), clock_(clock), online_(o.online) {
    auto [tx, rx] = make_queue<FrameBytes>();
    tx_ = std::move(tx);
    rx_ = std::move(rx);
  }

  awaitable<std::string> run() {
    auto self = shared_from_this();
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, [self]() { return self->write_loop(); }, asio::detached);
    start();
    std::string reason = co_await read_loop();
    // closed_ is set first so that the coroutines woken below see it and stop. Dropping tx_ ends
    // write_loop's wait for frames, closing the socket ends a write still under way, and
    // cancelling the timers wakes the sleeping loops and delayed answers, which hold the session
    // alive until they finish.
    closed_ = true;
    tx_.reset();
    boost::system::error_code ignored;
    socket_.close(ignored);
    for (auto* t : timers_) t->cancel();
    co_return reason;
  }

 private:
  LiveStatus status() const { return LiveStatus{o_.server, o_.gmt_offset, online_}; }

  // What goes out before any request arrives, by fault.
  void start() {
    Hello h;
    h.proto = o_.proto;
    h.data_path = o_.data_path;
    h.install_path = o_.install_path;
    h.company = o_.company;
    h.server = o_.server;
    h.gmt_offset = o_.gmt_offset;
    h.online = o_.online;
    h.demo = o_.demo;
    // The first fault that matches wins. Each one that returns early sets quiet_, so requests are
    // ignored, and the status and live loops are never started. bad_length differs: its header
    // follows a good hello and the session carries on.
    if (o_.no_hello) {
      quiet_ = true;
      return;
    }
    if (o_.wrong_first_frame) {
      send(encode_status(status()));
      quiet_ = true;
      return;
    }
    if (o_.cut_frame) {
      // Half the bytes go out under a length field that still promises all of them. Dropping tx_
      // lets write_loop send this last frame and then shut the pipe down. quiet_ must be set too,
      // as nothing may send once tx_ is gone.
      FrameBytes f = encode_hello(h);
      f.resize(f.size() / 2);
      send(std::move(f), false);
      shutdown_after_writes_ = true;
      tx_.reset();
      quiet_ = true;
      return;
    }
    if (o_.cut_hello) {
      send(truncate_frame(encode_hello(h)), false);
      quiet_ = true;
      return;
    }
    send(encode_hello(h));
    if (o_.silent) {
      quiet_ = true;
      return;
    }
    if (o_.bad_length) send(bad_length_header(*o_.bad_length), false);
    auto self = shared_from_this();
    auto ex = socket_.get_executor();
    asio::co_spawn(ex, [self]() { return self->status_loop(); }, asio::detached);
    asio::co_spawn(ex, [self]() { return self->live_loop(); }, asio::detached);
  }

  void send(FrameBytes frame, bool may_truncate = true) {
    // Callers pass false for frames that are already damaged, so they are not cut a second time.
    if (may_truncate && o_.truncate.count(frame_kind(frame))) frame = truncate_frame(frame);
    tx_.send(std::move(frame));
  }

  // Frames already queued go out together in one write.
  awaitable<void> write_loop() {
    auto self = shared_from_this();
    std::vector<FrameBytes> batch;
    for (;;) {
      auto frame = co_await rx_.async_receive();
      if (!frame) break;
      batch.clear();
      batch.push_back(std::move(*frame));
      // After waiting for one frame, takes whatever else is ready without waiting, up to 256
      // frames a write.
      while (batch.size() < 256)
        if (auto more = rx_.try_receive()) batch.push_back(std::move(*more));
        else break;
      auto r = co_await write_frames(socket_, batch);
      if (!r) break;
    }
    // Reached only when the queue has ended or a write has failed, so the frames queued before the
    // cut have had their turn.
    if (shutdown_after_writes_) {
      pipe_shutdown(socket_, false);
    }
  }

  awaitable<std::string> read_loop() {
    FrameReader reader(socket_);
    for (;;) {
      auto frame = co_await reader.read();
      if (!frame) co_return frame.msg();
      // After closing_ is set, frames are still read but dropped, until the reader fails and its
      // message becomes the reason the session ended.
      if (!closing_) handle(frame->kind, frame->payload);
    }
  }

  void handle(std::uint16_t kind, std::span<const std::uint8_t> payload) {
    // Kinds outside 101 to 108 are not requests and are dropped without a reply.
    if (quiet_ || kind < 101 || kind > 108) return;
    auto req = decode_request(kind, payload);
    if (!req) {
      log("request of kind " + std::to_string(kind) + " unreadable: " + req.msg());
      return;
    }
    // Subscribe and Unsubscribe are dealt with before the faults below, so they are neither
    // delayed nor counted as unanswered.
    if (req->kind == FrameKind::Unsubscribe) {
      subs_.erase(req->id);
      return;
    }
    if (req->kind == FrameKind::Subscribe) {
      subscribe(*req);
      return;
    }
    if (o_.close_pending) {
      // Leave it unanswered; once enough wait, drop the pipe under them.
      if (++unanswered_ >= o_.close_pending) {
        closing_ = true;
        pipe_shutdown(socket_, true);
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
                     // The timer lives in this coroutine, so its address is listed only while it
                     // exists: run can cancel it, and it must be erased before the coroutine ends.
                     self->timers_.push_back(&t);
                     boost::system::error_code ec;
                     co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
                     std::erase(self->timers_, &t);
                     // A cancelled wait also arrives here, when tx_ is already gone. The answer is
                     // worked out now, so it uses the time after the delay.
                     if (!self->closed_) self->send(self->answer(r));
                   },
                   asio::detached);
  }

  FrameBytes answer(const BridgeRequest& r) {
    const auto kind = static_cast<std::uint16_t>(r.kind);
    // Forced replies come before any market lookup, and an error wins when both are set for a
    // kind.
    if (auto e = o_.error_reply.find(kind); e != o_.error_reply.end()) return encode_error_reply(r.id, e->second);
    if (auto w = o_.wrong_reply.find(kind); w != o_.wrong_reply.end()) return empty_reply_frame(w->second, r.id);
    const std::int64_t now = clock_.now_ms();
    switch (r.kind) {
      case FrameKind::Symbols:
        return symbols_frame(r.id, market_.symbols());
      case FrameKind::Bars: {
        auto bars = market_.bars(r.symbol, r.timeframe, r.to, std::min(r.count, kMaxBarsPerReply), now);
        return bars ? bars_frame(FrameKind::BarsReply, r.id, *bars) : encode_error_reply(r.id, bars.msg());
      }
      case FrameKind::Ticks: {
        const std::uint32_t asked = std::min(r.count, kMaxTicksPerReply);
        // A page_ticks of 0 sets no page limit. With 500, a request for 1000 gets at most 500 and
        // one for 200 at most 200. more_always claims further pages even after the last one.
        const std::uint32_t max = o_.page_ticks ? std::min(o_.page_ticks, asked) : asked;
        auto page = market_.ticks(r.symbol, r.from, r.to, max, now);
        return page ? ticks_frame(r.id, page->ticks, page->more || o_.more_always)
                    : encode_error_reply(r.id, page.msg());
      }
      case FrameKind::Spec: {
        auto spec = market_.spec(r.symbol, now);
        return spec ? spec_frame(r.id, *spec) : encode_error_reply(r.id, spec.msg());
      }
      case FrameKind::Calendar:
        return calendar_frame(r.id, market_.calendar(r.from, r.to, now));
      case FrameKind::Indicator: {
        auto series =
            market_.indicator(r.symbol, r.timeframe, r.indicator, r.to, std::min(r.count, kMaxBarsPerReply), now);
        return series ? indicator_frame(r.id, *series) : encode_error_reply(r.id, series.msg());
      }
      default:
        return encode_error_reply(r.id, "Unknown request");
    }
  }

  void subscribe(const BridgeRequest& r) {
    if (!market_.find(r.symbol)) {
      send(encode_error_reply(r.id, "Unknown symbol " + r.symbol));
      return;
    }
    if (!timeframe_from_code(r.timeframe)) {
      send(encode_error_reply(r.id, "Unknown timeframe " + std::to_string(r.timeframe)));
      return;
    }
    const std::int64_t now = clock_.now_ms();
    // Starting at now leaves out earlier ticks, and the empty bar time makes the push below send
    // the current bar at once. An id already in use has its subscription replaced.
    auto& sub = subs_[r.id] = Sub{r.symbol, r.timeframe, now, std::nullopt};
    push_live(r.id, sub, now);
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
    // Starts one millisecond after the last tick sent, so that tick is not repeated.
    auto page = market_.ticks(s.symbol, s.last_tick_ms + 1, now, kLivePushTicks, now);
    if (!page) return;
    for (const auto& t : page->ticks) send(encode_tick_push(id, t.time_ms, t.bid, t.ask));
    if (!page->ticks.empty()) s.last_tick_ms = page->ticks.back().time_ms;
    // When over 2000 ticks are waiting, the rest are skipped and the next push starts from now, so
    // a busy symbol does not fall behind.
    if (page->more) s.last_tick_ms = now;
    if (page->ticks.empty() && s.bar_time) return;
    // Bars are asked for in seconds, while ticks and the clock use milliseconds.
    auto bars = market_.bars(s.symbol, s.timeframe, now / 1000, 2, now);
    if (!bars || bars->empty()) return;
    std::vector<Bar> push;
    // If the last push showed the 10:00 bar and the newest is now 10:01, the 10:00 bar goes first
    // in its final form, then the 10:01 bar.
    if (s.bar_time && *s.bar_time != bars->back().time && bars->size() == 2) push.push_back(bars->front());
    push.push_back(bars->back());
    s.bar_time = bars->back().time;
    send(bars_frame(FrameKind::BarUpdate, id, push));
  }

  awaitable<void> live_loop() {
    auto self = shared_from_this();
    asio::steady_timer t(co_await asio::this_coro::executor);
    timers_.push_back(&t);
    while (!closed_) {
      t.expires_after(std::chrono::milliseconds(o_.live_ms));
      boost::system::error_code ec;
      co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
      // The wait's error is ignored, so these flags tell a cancelled timer from one that ran out.
      if (closed_ || closing_) break;
      const std::int64_t now = clock_.now_ms();
      // push_live never suspends, so handle cannot change subs_ during this walk.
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
      // Flips before sending, so the first status already differs from what the hello said.
      if (o_.toggle_online) online_ = !online_;
      send(encode_status(status()));
    }
    std::erase(timers_, &t);
  }

  Socket socket_;
  // These three are borrowed from connect_loop and its caller and must outlive the session.
  const Options& o_;
  const Market& market_;
  const FeedClock& clock_;
  Sender<FrameBytes> tx_;
  Receiver<FrameBytes> rx_;
  std::vector<asio::steady_timer*> timers_;
  std::map<std::uint32_t, Sub> subs_;
  bool online_;
  bool quiet_ = false;  // a fault that leaves the feed mute after its opening
  bool closed_ = false;
  bool closing_ = false;
  bool shutdown_after_writes_ = false;
  std::uint32_t unanswered_ = 0;
};

awaitable<int> connect_loop(const Options& o) {
  auto ex = co_await asio::this_coro::executor;
  // Market and clock are made once and shared by every session, so a reconnect does not restart a
  // fixed clock.
  const Market market(o.seed);
  const FeedClock clock(o.clock, o.gmt_offset);
  const std::string path = feed_pipe_path(o);
  boost::system::error_code ec;
  std::string last_failure;  // said once per streak of failed attempts, not every retry
  for (;;) {
    auto pipe = co_await connect_pipe(ex, feed_pipe_name(o));
    if (!pipe) {
      if (pipe.msg() != last_failure) log("cannot reach the core at " + path + ": " + pipe.msg());
      last_failure = pipe.msg();
      // With once set, the result is 1 if the pipe could not be reached and 0 after a session has
      // ended, whatever the reason.
      if (o.once) co_return 1;
    } else {
      last_failure.clear();
      log("connected to " + path);
      auto session = std::make_shared<Session>(std::move(*pipe), o, market, clock);
      const std::string reason = co_await session->run();
      log("connection ended: " + reason);
      if (o.once) co_return 0;
    }
    asio::steady_timer t(ex, std::chrono::milliseconds(o.retry_ms));
    co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
  }
}

}  // namespace

std::string_view feed_pipe_name(const Options& o) {
  return o.legacy_pipe ? kBridgePipes[1].name : kBridgePipes[0].name;
}

std::string feed_pipe_path(const Options& o) { return pipe_path(feed_pipe_name(o)); }

int run_feed(asio::io_context& io, const Options& o) {
  int rc = 0;
  asio::co_spawn(io, connect_loop(o), [&](std::exception_ptr e, int r) {
    // An exception that escapes connect_loop gives 2. Stopping the context lets run return even if
    // detached session coroutines are still waiting.
    rc = e ? 2 : r;
    io.stop();
  });
  io.run();
  return rc;
}

}  // namespace zv::simfeed
