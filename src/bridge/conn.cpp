// Pipe servers, one task per connection, its writer and its read loop.
#include <cstring>
#include <iostream>
#include <thread>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "bridge/bridge.hpp"

namespace zv {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using Clock = std::chrono::steady_clock;

void log_to_stderr(std::string_view line) {
  std::string l(line);
  l += '\n';
  std::cerr << l << std::flush;
}

namespace {

// One deadline per connection, moved forward after every frame. A watcher
// wakes at the deadline and, if it has not moved, cancels the pipe's pending
// read. This costs one timer wake per limit, not one timer per frame.
struct Deadline {
  explicit Deadline(asio::any_io_executor ex) : timer(ex) {}
  asio::steady_timer timer;
  Clock::time_point at;
  bool fired = false;
  bool stopped = false;
};

awaitable<void> watch_deadline(PipeStream& pipe, std::shared_ptr<Deadline> d) {
  while (!d->stopped) {
    d->timer.expires_at(d->at);
    co_await d->timer.async_wait(asio::as_tuple(use_awaitable));
    if (d->stopped) break;
    if (Clock::now() >= d->at) {
      d->fired = true;
      boost::system::error_code ec;
      pipe.cancel(ec);
      break;
    }
  }
}

void stop_deadline(Deadline& d) {
  d.stopped = true;
  d.timer.cancel();
}

// Ends the straight sends into a connection's pipe, at the latest when the
// connection's task lets go of the pipe, however it ends.
struct StraightSends {
  BridgeConn& conn;
  bool closed = false;
  void close() {
    std::lock_guard lock(conn.send_mu);
    conn.send_pipe = nullptr;
    closed = true;
  }
  ~StraightSends() { close(); }
};

// Writes every queued frame whole and in order; several queued frames go out
// in one write. Ends when the queue ends, a write fails or it is cancelled.
// While it waits with nothing queued, senders write into the pipe themselves.
awaitable<void> bridge_write_loop(Receiver<FrameBytes> outbox, PipeStream& pipe, StraightSends& sends) {
  std::deque<FrameBytes> queued;
  std::vector<FrameBytes> batch;
  constexpr std::size_t kBatchBytes = 1 << 20;
  for (;;) {
    if (queued.empty()) {
      {
        std::lock_guard lock(sends.conn.send_mu);
        outbox.try_receive_all(queued);
        if (queued.empty() && !sends.closed) sends.conn.send_pipe = &pipe;
      }
      if (queued.empty()) {
        auto first = co_await outbox.async_receive();
        {
          // Whoever queued this frame has already stopped the straight sends;
          // a cancelled wait has not.
          std::lock_guard lock(sends.conn.send_mu);
          sends.conn.send_pipe = nullptr;
        }
        if (!first) co_return;
        queued.push_back(std::move(*first));
        outbox.try_receive_all(queued);
      }
    }
    batch.clear();
    std::size_t bytes = 0;
    while (!queued.empty() && (batch.empty() || bytes < kBatchBytes)) {
      bytes += queued.front().size();
      batch.push_back(std::move(queued.front()));
      queued.pop_front();
    }
    auto written = co_await write_frames(pipe, batch);
    if (!written) co_return;
  }
}

}  // namespace

bool BridgeConn::send_frame(FrameBytes frame) {
  std::unique_lock lock(send_mu, std::try_to_lock);
  if (!lock.owns_lock()) {
    // Senders meeting here are a burst: the writer sends it in few writes.
    lock.lock();
    send_pipe = nullptr;
  }
  if (send_pipe) {
    const asio::const_buffer whole(frame.data(), frame.size());
    const auto put = pipe_write_now(*send_pipe, std::span<const asio::const_buffer>(&whole, 1));
    if (put.error.empty() && put.bytes == frame.size()) return true;
    // The rest goes first in the writer's queue; a failure is left for the
    // writer to meet as it would have met it.
    if (put.error.empty()) frame.erase(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(put.bytes));
    send_pipe = nullptr;
  }
  return frame_outbox.send(std::move(frame));
}

namespace {

void deliver(BridgeConn& conn, BridgeHub& hub, Incoming in) {
  if (auto* r = std::get_if<IncomingReply>(&in)) {
    bool is_error = std::holds_alternative<BridgeReply::Error>(r->reply.value);
    std::lock_guard pending_lock(conn.pending_mu);
    // A thread kept ready for a large reply that came whole (an error, fewer
    // bars than asked) has nothing to convert.
    withdraw_bars_standby_for(conn, r->id);
    auto it = conn.pending.find(r->id);
    if (it != conn.pending.end()) {
      auto slot = std::move(it->second);
      conn.pending.erase(it);
      slot.send(std::move(r->reply));
      return;
    }
    if (!is_error) return;
    // An error under a subscription's id ends that subscription; its
    // subscriber only sees the stream end. Lock order: pending, then this.
    Sender<FeedEvent> dropped;
    std::lock_guard sub_lock(conn.subscriptions_mu);
    auto sit = conn.subscriptions.find(r->id);
    if (sit != conn.subscriptions.end()) {
      dropped = std::move(sit->second);
      conn.subscriptions.erase(sit);
    }
    return;
  }
  if (auto* p = std::get_if<IncomingPush>(&in)) {
    Sender<FeedEvent> gone;
    std::lock_guard lock(conn.subscriptions_mu);
    auto it = conn.subscriptions.find(p->subscription);
    if (it == conn.subscriptions.end()) return;
    if (!it->second.send(std::move(p->event))) {
      gone = std::move(it->second);
      conn.subscriptions.erase(it);
    }
    return;
  }
  auto& pushed = std::get<LiveStatus>(in);
  bool changed;
  {
    std::lock_guard lock(conn.status_mu);
    changed = !(conn.status == pushed);
    conn.status = std::move(pushed);
  }
  if (changed) hub.notify_change();
}

// Hands a run of ticks for one subscription over under one lookup, in order.
void deliver_ticks(BridgeConn& conn, std::uint32_t subscription, std::vector<FeedEvent>& run) {
  Sender<FeedEvent> gone;
  std::lock_guard lock(conn.subscriptions_mu);
  auto it = conn.subscriptions.find(subscription);
  if (it == conn.subscriptions.end()) return;
  if (!it->second.send_all(run)) {
    // The subscriber has gone: the run goes with it.
    gone = std::move(it->second);
    conn.subscriptions.erase(it);
  }
}

// Delivers the frames of one connection in the order they came. Tick pushes,
// the bulk of a live stream, are decoded where they lie and gathered while
// they follow each other for the same subscription; the run is handed over
// before anything else is delivered, so nothing overtakes anything.
class Delivery {
 public:
  Delivery(BridgeConn& conn, BridgeHub& hub) : conn_(conn), hub_(hub) { run_.reserve(1024); }

  // The text the connection ends with when this frame ends it.
  std::optional<std::string> frame(std::uint16_t kind, std::span<const std::uint8_t> payload) {
    if (kind == static_cast<std::uint16_t>(FrameKind::Tick) && payload.size() >= 28) {
      std::uint32_t id;
      FeedEvent::Tick t;
      std::memcpy(&id, payload.data(), 4);
      std::memcpy(&t.time, payload.data() + 4, 8);
      std::memcpy(&t.bid, payload.data() + 12, 8);
      std::memcpy(&t.ask, payload.data() + 20, 8);
      if (!run_.empty() && id != run_id_) flush();
      run_id_ = id;
      run_.push_back(FeedEvent{t});
      return std::nullopt;
    }
    flush();
    auto decoded = decode_incoming(kind, payload);
    if (!decoded) return std::nullopt;  // unknown kinds and second hellos only reset the limit
    if (!*decoded) return decoded->msg();
    hand_over(std::move(**decoded));
    return std::nullopt;
  }
  void rates(RatesFrame f) {
    flush();
    if (f.kind == static_cast<std::uint16_t>(FrameKind::BarsReply)) {
      hand_over(IncomingReply{f.id, BridgeReply{BridgeReply::Bars{std::move(f.values)}}});
    } else {
      hand_over(IncomingPush{f.id, FeedEvent{FeedEvent::Bars{std::move(f.values)}}});
    }
  }
  void flush() {
    if (run_.empty()) return;
    deliver_ticks(conn_, run_id_, run_);
    run_.clear();
  }

 private:
  void hand_over(Incoming in) { deliver(conn_, hub_, std::move(in)); }

  BridgeConn& conn_;
  BridgeHub& hub_;
  std::uint32_t run_id_ = 0;
  std::vector<FeedEvent> run_;
};

// A bars reply turned into values on the thread of the request waiting for
// it, while this connection's thread reads it. The reader's thread then only
// copies the bytes out of the pipe, as fast as the terminal writes them, and
// the conversion runs beside it on another core; the request is woken where
// the last values are written, with no hand-over between threads at the end.
//
// The records the reader had read ahead with the frame's head are converted
// where they lie, in the buffer it lends (copying up to a megabyte out of it
// would hold the reader up as long as reading it did); it reads the rest into
// one buffer and says how far it has got after each read; the converter
// follows it. When the converter has caught up it keeps looking for a moment
// (more bytes are usually on their way, and a wake-up costs more than the
// wait), then lets its thread go; the reader's next report posts it again.
// Once the whole frame is in, the reader takes the request's slot out of the
// waiting list, as a reply delivered here would, and the converter answers
// through it. A reply that ends early is abandoned: its request stays waiting
// and fails as before, when the connection ends.
class BarsConversion : public std::enable_shared_from_this<BarsConversion> {
 public:
  // `lent` holds the records' first bytes (the reader's read-ahead), if any.
  BarsConversion(std::size_t records, std::optional<LentReadAhead> lent, asio::any_io_executor ex)
      : lent_(std::move(lent)),
        lent_records_(lent_ ? std::min(lent_->bytes().size() / kRecordSize, records) : 0),
        tail_(lent_ ? lent_->bytes().size() - lent_records_ * kRecordSize : 0),
        records_((records - lent_records_) * kRecordSize),
        values_(records * 6),
        total_(records),
        ex_(std::move(ex)),
        arrived_(tail_) {
    // A record cut by the end of the lent bytes is put together here.
    if (tail_ > 0) std::memcpy(records_.data(), lent_->bytes().data() + lent_records_ * kRecordSize, tail_);
  }

  // Where the reader puts the rest of the records.
  std::span<std::uint8_t> rest() { return std::span<std::uint8_t>(records_).subspan(tail_); }
  void start() { asio::post(ex_, [self = shared_from_this()] { self->run(); }); }
  // Starts on the calling thread, one of the executor's.
  void start_here() { run(); }
  // `bytes` of rest() are in.
  void arrived(std::size_t bytes) {
    arrived_.store(tail_ + bytes);
    wake();
  }
  // The whole frame is in; `slot` is empty when the request has gone.
  void finish(OneShotSender<BridgeReply> slot) {
    if (!slot) {
      abandon();
      return;
    }
    slot_ = std::move(slot);
    finished_.store(true);
    wake();
  }
  void abandon() { abandoned_.store(true); }

 private:
  // How long a converter that has caught up looks for more before it lets
  // its thread go, and how long it may look in all for one reply: a terminal
  // writing slowly, a little at a time, would otherwise keep a core looking
  // for as long as the reply takes.
  static constexpr std::chrono::microseconds kKeepLooking{100};
  static constexpr std::chrono::microseconds kLookingBudget{2'000};

  void wake() {
    bool parked = true;
    if (parked_.load() && parked_.compare_exchange_strong(parked, false)) start();
  }

  // Records in hand: those lent, and the whole ones read after them.
  std::size_t in_hand() const { return std::min(lent_records_ + arrived_.load() / kRecordSize, total_); }

  void run() {
    if (lent_) {
      // The first run starts with the lent records, then gives their buffer
      // back for the reader's next loan.
      if (!abandoned_.load()) convert_rates_past_cache(lent_->bytes().data(), lent_records_, values_.data());
      done_ = lent_records_;
      lent_.reset();
    }
    std::optional<Clock::time_point> caught_up_at;
    for (;;) {
      if (abandoned_.load()) return;
      const std::size_t whole = in_hand();
      if (done_ < whole) {
        if (caught_up_at) looked_ += Clock::now() - *caught_up_at;
        caught_up_at.reset();
        convert_rates_past_cache(records_.data() + (done_ - lent_records_) * kRecordSize, whole - done_,
                                 values_.data() + done_ * 6);
        done_ = whole;
        continue;
      }
      if (done_ == total_ && finished_.load()) {
        // The request resumes on this thread once the scope ends.
        ContinuationScope scope;
        slot_.send(BridgeReply{BridgeReply::Bars{std::move(values_)}});
        return;
      }
      const auto now = Clock::now();
      if (!caught_up_at) caught_up_at = now;
      if (now - *caught_up_at >= kKeepLooking || looked_ + (now - *caught_up_at) >= kLookingBudget) {
        looked_ += now - *caught_up_at;
        caught_up_at.reset();
        // Once the flag is up, a report may start another run that owns
        // done_ and looked_ from then on: this run is done with them first.
        const std::size_t done = done_;
        parked_.store(true);
        // A report made before the flag was up found nobody to post: take
        // it here, unless that reader has posted us again already.
        const bool more = in_hand() > done || finished_.load() || abandoned_.load();
        bool parked = true;
        if (more && parked_.compare_exchange_strong(parked, false)) continue;
        return;
      }
      pause();
    }
  }

  // Not a yield: a yield hands the core to any thread ready on it, one of a
  // low-priority background program too, which then keeps it until the
  // scheduler's next tick, milliseconds later. With such work on every core
  // a yielding look held each 50,000-bar reply up several times over.
  static void pause() {
#if defined(__SSE2__) || defined(_M_X64)
    _mm_pause();
#endif
  }

  std::optional<LentReadAhead> lent_;  // the converter's own once started
  const std::size_t lent_records_;      // whole records in lent_
  const std::size_t tail_;              // bytes of a record cut by the end of lent_
  PayloadBytes records_;                // the records after those lent, from the cut one on
  SeriesValues values_;
  const std::size_t total_;  // records
  std::size_t done_ = 0;     // records converted; the converter's own
  Clock::duration looked_{};  // time spent looking for more; the converter's own
  OneShotSender<BridgeReply> slot_;  // set before finished_
  asio::any_io_executor ex_;
  std::atomic<std::size_t> arrived_{0};  // bytes
  std::atomic<bool> finished_{false};
  std::atomic<bool> abandoned_{false};
  std::atomic<bool> parked_{false};
};

}  // namespace

// A thread of a large bars request's runtime, looking for the reply from the
// moment the request waits. Waking a thread takes tens of microseconds and,
// on a machine whose cores doze while idle, often over a hundred: longer than
// the terminal needs to write the reply's first megabyte. The request goes
// out well before its first bytes come back (the terminal copies its answer
// first), so the looking costs that thread little, and the reader hands the
// conversion over without waking anyone. The looking is bounded: a terminal
// slow to answer finds the standby gone, and its reply starts a conversion
// as any other.
class BarsStandby {
 public:
  // On a thread of the request's runtime, for up to `look_for`.
  void look(std::chrono::microseconds look_for) {
    const auto until = Clock::now() + look_for;
    for (;;) {
      const int state = state_.load(std::memory_order_acquire);
      if (state == kOffered) {
        std::shared_ptr<BarsConversion> c = std::move(offered_);
        c->start_here();
        return;
      }
      if (state == kGone) return;
      // Once claimed, the conversion is on its way: it is made at once.
      if (state == kWaiting && Clock::now() >= until) {
        int waiting = kWaiting;
        if (state_.compare_exchange_strong(waiting, kGone)) return;
        continue;
      }
#if defined(__SSE2__) || defined(_M_X64)
      _mm_pause();
#endif
    }
  }
  // The reader, on reading the reply's head: true when the standby is still
  // there and will start the conversion, which `offer` then hands it.
  bool claim() {
    int waiting = kWaiting;
    return state_.compare_exchange_strong(waiting, kClaimed);
  }
  // After a claim; none when the conversion could not be made.
  void offer(std::shared_ptr<BarsConversion> c) {
    const int state = c ? kOffered : kGone;
    offered_ = std::move(c);
    state_.store(state, std::memory_order_release);
  }
  // The reply will not be converted here (it came another way, or the
  // request has ended): stop looking, if still at it.
  void withdraw() {
    int waiting = kWaiting;
    state_.compare_exchange_strong(waiting, kGone);
  }
  bool gone() const { return state_.load() == kGone; }

 private:
  static constexpr int kWaiting = 0, kClaimed = 1, kOffered = 2, kGone = 3;
  std::atomic<int> state_{kWaiting};
  std::shared_ptr<BarsConversion> offered_;  // the looker's once offered
};

namespace {

// Bars replies up to this size are converted where their request waits.
// Their records are held whole for a moment, in a buffer sized from the
// frame's head; a 50,000-bar reply, the most the core asks for, needs 3 MB.
// Anything larger is converted here as it comes and never held whole.
constexpr std::size_t kConvertElsewhereBytes = 4 * 1024 * 1024;
// The most read from the pipe at once into such a reply, so that the
// converter can follow closely.
constexpr std::size_t kConvertElsewherePiece = 256 * 1024;
// The request's standby, out of the connection's slot (under pending_mu).
std::shared_ptr<BarsStandby> take_bars_standby(BridgeConn& conn, std::uint32_t id) {
  if (!conn.bars_standby || conn.bars_standby_id != id) return nullptr;
  return std::move(conn.bars_standby);
}

}  // namespace

void withdraw_bars_standby_for(BridgeConn& conn, std::uint32_t id) {
  if (auto standby = take_bars_standby(conn, id)) standby->withdraw();
}

std::shared_ptr<BarsStandby> stand_by_for_bars(BridgeConn& conn, std::uint32_t id, std::uint32_t count,
                                               const asio::any_io_executor& ex,
                                               std::chrono::microseconds look_for) {
  // A reply that fits in the read-ahead is taken whole and handed over as
  // it is; one too large is converted by the reader.
  const std::size_t records = std::size_t{count} * kRecordSize;
  if (4 + 2 + 8 + records <= kReadAheadBytes || records > kConvertElsewhereBytes) return nullptr;
  if (&asio::query(ex, asio::execution::context) == conn.reader_context) return nullptr;
  auto standby = std::make_shared<BarsStandby>();
  {
    std::lock_guard lock(conn.pending_mu);
    // The replies come in turn, and a second thread would only look while
    // the first reply comes in: one thread taken from the runtime is enough,
    // unless it has given up (a terminal slow to answer).
    if (conn.bars_standby && !conn.bars_standby->gone()) return nullptr;
    conn.bars_standby = standby;
    conn.bars_standby_id = id;
  }
  // Deferred: where the executor allows it, this thread runs the look once
  // the request's task waits for its reply, after sending it; elsewhere (a
  // strand, Windows' completion port) another thread is woken for it now,
  // long before the reply comes, rather than when it does.
  try {
    asio::defer(ex, [standby, look_for] { standby->look(look_for); });
  } catch (...) {
    withdraw_bars_standby(&conn, *standby);
    throw;
  }
  return standby;
}

void withdraw_bars_standby(BridgeConn* conn, BarsStandby& standby) {
  standby.withdraw();
  if (!conn) return;
  std::lock_guard lock(conn->pending_mu);
  if (conn->bars_standby.get() == &standby) conn->bars_standby.reset();
}

namespace {

// A conversion for a bars reply with this head, started on the executor its
// request waits on; none when the reply is small enough or too large, when
// nobody waits for it, or when its request waits on this very context. It
// takes the records already read ahead where they lie.
std::shared_ptr<BarsConversion> convert_elsewhere(BridgeConn& conn, FrameReader& reader, const RatesHead& head,
                                                  const asio::execution_context& own) {
  const bool fits = head.records > 0 && head.records * kRecordSize <= kConvertElsewhereBytes;
  std::optional<asio::any_io_executor> ex;
  std::shared_ptr<BarsStandby> standby;
  {
    std::lock_guard lock(conn.pending_mu);
    if (auto it = conn.pending.find(head.id); fits && it != conn.pending.end()) ex = it->second.waiting_executor();
    standby = take_bars_standby(conn, head.id);
  }
  if (!ex || &asio::query(*ex, asio::execution::context) == &own) {
    if (standby) standby->withdraw();
    return nullptr;
  }
  const bool claimed = standby && standby->claim();
  std::shared_ptr<BarsConversion> c;
  try {
    c = std::make_shared<BarsConversion>(head.records, reader.lend_read_ahead(head.records * kRecordSize),
                                         std::move(*ex));
  } catch (...) {
    if (claimed) standby->offer(nullptr);
    throw;
  }
  if (claimed) {
    standby->offer(c);
  } else {
    c->start();
  }
  return c;
}

// The request's slot, out of the waiting list (as deliver takes it).
OneShotSender<BridgeReply> take_reply_slot(BridgeConn& conn, std::uint32_t id) {
  std::lock_guard lock(conn.pending_mu);
  auto it = conn.pending.find(id);
  if (it == conn.pending.end()) return {};
  auto slot = std::move(it->second);
  conn.pending.erase(it);
  return slot;
}

// Bytes handed over without the loop waiting once, after which it lets its
// thread go (see below).
constexpr std::size_t kHandOverBudget = 1024 * 1024;

// Reads frames until the pipe fails, the bridge falls silent or a reply is
// malformed; returns the text the connection ends with. Every frame already
// read ahead is delivered before the loop waits again, and the silence limit
// runs only while it waits: from the end of one frame to the end of the next.
//
// Whoever the frames of one step wake (a request's reply, a subscriber) is
// handed over once the step ends: on this loop's own context they then run on
// this thread, while the values are still in its cache, instead of waking
// another thread for each; on another context (the core's bridge thread and
// the shared runtime) they go over together, one wake-up for the lot. While
// bytes keep coming the loop may go on for long without waiting; after a
// budget of bytes handed over it lets the thread go, so those it woke are
// never held back by a busy pipe.
awaitable<std::string> bridge_read_loop(FrameReader& reader, Deadline& deadline, std::chrono::milliseconds silence,
                                        BridgeConn& conn, BridgeHub& hub) {
  Delivery out(conn, hub);
  const auto& own = asio::query(co_await asio::this_coro::executor, asio::execution::context);
  std::size_t unwaited = 0;
  std::uint64_t waits = reader.waits();
  for (;;) {
    {
      ContinuationScope scope;
      while (auto view = reader.try_view()) {
        std::optional<std::string> ended;
        if (!*view) {
          ended = view->msg();
        } else {
          ended = out.frame((*view)->kind, (*view)->payload);
          unwaited += (*view)->payload.size() + 6;
        }
        if (ended) {
          out.flush();
          co_return std::move(*ended);
        }
      }
      out.flush();
    }
    if (reader.waits() != waits) {
      waits = reader.waits();
      unwaited = 0;
    }
    if (unwaited >= kHandOverBudget) {
      unwaited = 0;
      co_await asio::post(co_await asio::this_coro::executor, use_awaitable);
    }
    deadline.at = Clock::now() + silence;
    auto waited = co_await reader.wait_frame();
    if (!waited) co_return deadline.fired ? std::string("bridge stopped responding") : waited.msg();
    auto large = reader.large_kind();
    if (!large) continue;
    if (*large == static_cast<std::uint16_t>(FrameKind::BarsReply) ||
        *large == static_cast<std::uint16_t>(FrameKind::BarUpdate)) {
      auto head = co_await reader.read_rates_head();
      if (!head) co_return deadline.fired ? std::string("bridge stopped responding") : head.msg();
      std::shared_ptr<BarsConversion> elsewhere;
      if (head->kind == static_cast<std::uint16_t>(FrameKind::BarsReply)) {
        elsewhere = convert_elsewhere(conn, reader, *head, own);
      }
      if (elsewhere) {
        auto read = co_await reader.read_bytes(elsewhere->rest(), kConvertElsewherePiece,
                                               [&](std::size_t n) { elsewhere->arrived(n); });
        if (read) read = co_await reader.skip(head->after);
        if (!read) {
          elsewhere->abandon();
          co_return deadline.fired ? std::string("bridge stopped responding") : read.msg();
        }
        elsewhere->finish(take_reply_slot(conn, head->id));
        unwaited += head->records * kRecordSize;
        continue;
      }
      auto rates = co_await reader.read_rates(*head);
      if (!rates) co_return deadline.fired ? std::string("bridge stopped responding") : rates.msg();
      unwaited += rates->values.size() * sizeof(double);
      ContinuationScope scope;
      out.rates(std::move(*rates));
      continue;
    }
    auto frame = co_await reader.read();
    if (!frame) co_return deadline.fired ? std::string("bridge stopped responding") : frame.msg();
    unwaited += frame->payload.size() + 6;
    ContinuationScope scope;
    if (auto ended = out.frame(frame->kind, frame->payload)) co_return std::move(*ended);
  }
}

}  // namespace

awaitable<std::string> serve_bridge_conn(PipeStream pipe, std::shared_ptr<BridgeHub> hub, bool legacy,
                                         BridgeTimeouts limits, BridgeLog log) {
  auto ex = co_await asio::this_coro::executor;
  auto deadline = std::make_shared<Deadline>(ex);
  deadline->at = Clock::now() + limits.hello;
  asio::co_spawn(ex, watch_deadline(pipe, deadline), asio::detached);
  FrameReader reader(pipe);

  auto ended = co_await [&]() -> awaitable<std::string> {
    auto first = co_await reader.read();
    if (!first) co_return deadline->fired ? std::string("no hello") : first.msg();
    if (first->kind != static_cast<std::uint16_t>(FrameKind::Hello)) co_return std::string("expected hello");
    auto hello = decode_hello(first->payload);
    if (!hello) co_return hello.msg();

    auto [outbox_tx, outbox_rx] = make_queue<FrameBytes>();
    auto conn = std::make_shared<BridgeConn>();
    conn->id = terminal_id(hello->data_path);
    conn->data_path = hello->data_path;
    conn->install_path = hello->install_path;
    conn->company = hello->company;
    conn->proto = hello->proto;
    conn->demo = hello->demo;
    conn->legacy_bridge = legacy;
    conn->reader_context = &asio::query(ex, asio::execution::context);
    conn->frame_outbox = std::move(outbox_tx);
    conn->status = LiveStatus{hello->server, hello->gmt_offset, hello->online};

    StraightSends sends{*conn};
    auto watch = watch_requests(conn, ex);
    log("[bridge] " + conn->company + " connected (" + conn->id + ")");
    hub->register_connection(conn);
    hub->notify_change();

    asio::cancellation_signal stop_writer;
    auto [done_tx, done_rx] = make_oneshot<bool>();
    asio::co_spawn(
        ex,
        [](Receiver<FrameBytes> rx, PipeStream& p, StraightSends& sends, OneShotSender<bool> done) -> awaitable<void> {
          co_await bridge_write_loop(std::move(rx), p, sends);
          done.send(true);
        }(std::move(outbox_rx), pipe, sends, std::move(done_tx)),
        asio::bind_cancellation_slot(stop_writer.slot(), asio::detached));

    std::string why = co_await bridge_read_loop(reader, *deadline, limits.silence, *conn, *hub);

    sends.close();
    stop_writer.emit(asio::cancellation_type::terminal);
    // The writer uses the pipe; wait until it has let go of it.
    co_await done_rx.async_receive();
    stop_watching_requests(*watch);
    close_waiters(*conn);
    hub->unregister_connection(conn);
    hub->notify_change();
    log("[bridge] " + conn->company + " disconnected");
    co_return why;
  }();

  stop_deadline(*deadline);
  log("[bridge] connection ended: " + ended);
  co_return ended;
}

awaitable<void> bridge_accept_loop(std::string_view pipe_name, std::shared_ptr<BridgeHub> hub, bool legacy,
                                   BridgeTimeouts limits, BridgeLog log) {
  auto ex = co_await asio::this_coro::executor;
  auto listener = PipeListener::open(ex, pipe_name);
  if (!listener) {
    log("[bridge] pipe server stopped: " + listener.msg());
    co_return;
  }
  asio::steady_timer pause(ex);
  for (;;) {
    auto client = co_await (*listener)->accept();
    if (!client) {
      // One client that failed (left early, another user, a passing error)
      // must not end the server for everyone after it.
      log("[bridge] pipe client not accepted: " + client.msg());
      pause.expires_after(limits.accept_retry);
      co_await pause.async_wait(asio::as_tuple(use_awaitable));
      continue;
    }
    asio::co_spawn(asio::make_strand(ex), serve_bridge_conn(std::move(*client), hub, legacy, limits, log),
                   asio::detached);
  }
}

Runtime& bridge_runtime() {
  // The shared runtime is made first, so it is torn down after this one stops.
  shared_runtime();
  static Runtime* rt = new Runtime(1, 1);
  static struct Stop {
    ~Stop() { rt->stop(); }
  } stop;
  return *rt;
}

void start_bridge_servers(asio::any_io_executor ex, std::shared_ptr<BridgeHub> hub, BridgeTimeouts limits,
                          BridgeLog log) {
  for (const auto& pipe : kBridgePipes) {
    asio::co_spawn(ex, bridge_accept_loop(pipe.name, hub, pipe.legacy, limits, log), asio::detached);
  }
}

}  // namespace zv
