// The async primitives every task of the core uses to talk to another task,
// and the shared runtime they run on: one multi-threaded io_context plus a
// bounded pool for blocking work. Serves the bridge, the endpoint and services.
//
// All channels hand results to coroutines through Asio's completion tokens
// (`co_await rx.async_receive(asio::use_awaitable)`) and support per-operation
// cancellation, so a receive can be raced against a timer with the awaitable
// operators. As with Asio's own sockets, a coroutine that cancels a receive
// must run on a strand (or a one-thread context) when its context has several
// threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/result.hpp"

namespace zv {

namespace asio = boost::asio;

namespace detail {

// A parked receive: the handler, a work guard on its executor so the context
// does not run dry while it waits, and a ticket that tells a late cancellation
// apart from the wait it was meant for.
template <class Sig>
struct Parked {
  asio::any_completion_handler<Sig> handler;
  asio::any_io_executor work;
  std::uint64_t ticket = 0;
};

// The executor is taken from the concrete handler, before its type is erased,
// so that posting to it can require a non-blocking hand-off: a receive that
// finds an item ready must never resume its coroutine inline.
template <class Sig, class Handler>
Parked<Sig> park(Handler&& h, std::uint64_t ticket) {
  auto ex = asio::get_associated_executor(h, asio::system_executor());
  asio::any_io_executor work(asio::prefer(ex, asio::execution::outstanding_work.tracked));
  return Parked<Sig>{asio::any_completion_handler<Sig>(std::forward<Handler>(h)), std::move(work),
                     ticket};
}

// How many ContinuationScopes live on this thread.
inline thread_local int continuation_scopes = 0;

// The completions made while a ContinuationScope lives on this thread, in
// order, handed to their executors when the outermost scope ends. The list
// lives in that scope; the thread only points at it (a thread-local object
// with a destructor would have to be torn down as each thread ends, which
// MinGW's runtime does not manage for threads joined while the process exits).
struct Gathered {
  asio::any_io_executor ex;
  asio::any_completion_handler<void()> run;
};
inline thread_local std::vector<Gathered>* gathering = nullptr;

// Hands each executor its gathered completions as one handler that runs them
// in order: one hand-off (one thread woken, when the executor belongs to
// another context) however many tasks a step woke.
inline void hand_over_gathered(std::vector<Gathered>& list) {
  auto items = std::move(list);
  list.clear();
  std::vector<bool> taken(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (taken[i]) continue;
    std::vector<asio::any_completion_handler<void()>> batch;
    batch.push_back(std::move(items[i].run));
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      if (!taken[j] && items[j].ex == items[i].ex) {
        batch.push_back(std::move(items[j].run));
        taken[j] = true;
      }
    }
    if (batch.size() == 1) {
      asio::defer(items[i].ex, std::move(batch.front()));
      continue;
    }
    asio::defer(items[i].ex, [ex = items[i].ex, batch = std::move(batch)]() mutable {
      for (std::size_t k = 0; k < batch.size(); ++k) {
        try {
          std::move(batch[k])();
        } catch (...) {
          // The rest still run, each on its own, and the failure goes on.
          for (++k; k < batch.size(); ++k) asio::post(ex, std::move(batch[k]));
          throw;
        }
      }
    });
  }
}

// Completes a handler later on its own executor. A cancellation handler left
// in the slot stays harmless: it holds only a weak reference and a ticket.
// Inside a ContinuationScope the completion waits for the scope to end and
// is handed over together with the others made in it (see ContinuationScope).
template <class Sig, class... Args>
void complete_later(Parked<Sig> p, Args&&... args) {
  auto ex = p.work;
  auto run = [h = std::move(p.handler), w = std::move(p.work),
              tup = std::make_tuple(std::forward<Args>(args)...)]() mutable {
    std::apply([&](auto&&... a) { std::move(h)(std::move(a)...); }, std::move(tup));
    (void)w;
  };
  if (auto* list = gathering) {
    list->push_back(Gathered{std::move(ex), asio::any_completion_handler<void()>(std::move(run))});
  } else {
    asio::post(ex, std::move(run));
  }
}

template <class Sig, class Handler, class... Args>
void complete_now_later(Handler&& h, Args&&... args) {
  complete_later(park<Sig>(std::forward<Handler>(h), 0), std::forward<Args>(args)...);
}

// State shared by the unbounded queue and the one-shot: items, how many
// senders are left, whether the receiver still exists, and one parked receive.
//
// The items live in one vector read from `head` on, which keeps its room
// once it has emptied: a stream of bursts reuses the same memory instead of
// allocating and freeing a block per few items, and taking a whole burst into
// an empty vector swaps the two buffers. A queue nobody sends to allocates
// nothing (a one-shot whose value goes straight to its waiter, for one).
template <class T>
struct ChannelState {
  using Sig = void(std::optional<T>);
  std::mutex mu;
  std::vector<T> items;  // the queue is items[head..]
  std::size_t head = 0;
  std::size_t senders = 1;
  bool receiver_alive = true;
  std::optional<Parked<Sig>> waiter;
  std::uint64_t next_ticket = 1;

  // Under the lock.
  bool queue_empty() const { return head == items.size(); }
  T pop_front() {
    T v = std::move(items[head]);
    if (++head == items.size()) {
      items.clear();
      head = 0;
    }
    return v;
  }
  // Under the lock, before adding: once the items taken one at a time make up
  // half the vector, the rest moves to the front, so a receiver that never
  // quite catches up does not make the vector grow without end (each item
  // moves at most once per time the queue doubles: constant cost per item).
  void compact() {
    if (head == 0 || head * 2 < items.size()) return;
    if constexpr (std::is_move_assignable_v<T>) {
      items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(head));
    } else {
      std::vector<T> rest;
      rest.reserve(items.size() - head);
      for (auto i = head; i < items.size(); ++i) rest.push_back(std::move(items[i]));
      items.swap(rest);
    }
    head = 0;
  }

  // Returns false when nobody can receive any more; the item is dropped.
  bool push(T value) {
    std::unique_lock lock(mu);
    if (!receiver_alive) return false;
    if (waiter) {
      auto p = std::move(*waiter);
      waiter.reset();
      lock.unlock();
      complete_later(std::move(p), std::optional<T>(std::move(value)));
      return true;
    }
    compact();
    items.push_back(std::move(value));
    return true;
  }

  // Pushes a run of items in order under one lock, with at most one wake-up.
  // The items are moved out of `values`; when the receiver is gone they are
  // left as they are and false comes back. Should the queue fail to grow
  // part-way, the items before the failure stay queued in order, a parked
  // receive still gets the first of them, and the exception goes on.
  template <class Range>
  bool push_all(Range& values) {
    std::unique_lock lock(mu);
    if (!receiver_alive) return false;
    auto it = values.begin();
    if (it == values.end()) return true;
    std::optional<Parked<Sig>> p;
    std::optional<T> first;
    if (waiter) {
      // A parked receive means nothing is queued: it takes the first item.
      first.emplace(std::move(*it));
      ++it;
      p.emplace(std::move(*waiter));
      waiter.reset();
    }
    try {
      compact();
      if constexpr (std::is_same_v<Range, std::vector<T>>) {
        // Room for the whole run at once, still doubling at the least.
        std::size_t want = items.size() + static_cast<std::size_t>(values.end() - it);
        if (want > items.capacity()) items.reserve(std::max(want, 2 * items.capacity()));
      }
      for (; it != values.end(); ++it) items.push_back(std::move(*it));
    } catch (...) {
      lock.unlock();
      if (p) complete_later(std::move(*p), std::move(first));
      throw;
    }
    lock.unlock();
    if (p) complete_later(std::move(*p), std::move(first));
    return true;
  }

  void sender_gone() {
    std::unique_lock lock(mu);
    if (--senders > 0 || !waiter) return;
    auto p = std::move(*waiter);
    waiter.reset();
    lock.unlock();
    complete_later(std::move(p), std::optional<T>());
  }

  void receiver_gone() {
    std::vector<T> dropped;  // freed after the lock
    std::unique_lock lock(mu);
    receiver_alive = false;
    dropped.swap(items);
    head = 0;
  }

  // Moves every queued item to the end of `out` under one lock. An empty
  // vector trades buffers with the queue: the receiver gets the items
  // without a copy and the queue keeps the room the receiver had.
  template <class Out>
  std::size_t take_all(Out& out) {
    std::lock_guard lock(mu);
    std::size_t n = items.size() - head;
    if (n == 0) return 0;
    if constexpr (std::is_same_v<Out, std::vector<T>>) {
      if (out.empty() && head == 0) {
        out.swap(items);
        return n;
      }
    }
    for (; head < items.size(); ++head) out.push_back(std::move(items[head]));  // a throw keeps the rest queued
    items.clear();
    head = 0;
    return n;
  }

  std::optional<T> try_take() {
    std::lock_guard lock(mu);
    if (queue_empty()) return std::nullopt;
    return pop_front();
  }

  void cancel(std::uint64_t ticket) {
    std::unique_lock lock(mu);
    if (!waiter || waiter->ticket != ticket) return;
    auto p = std::move(*waiter);
    waiter.reset();
    lock.unlock();
    complete_later(std::move(p), std::optional<T>());
  }

  template <class Token>
  auto async_take(std::shared_ptr<ChannelState> self, Token&& token) {
    return asio::async_initiate<Token, Sig>(
        [self](auto handler) {
          auto slot = asio::get_associated_cancellation_slot(handler);
          std::unique_lock lock(self->mu);
          if (!self->queue_empty() || self->senders == 0) {
            std::optional<T> v;
            if (!self->queue_empty()) v.emplace(self->pop_front());
            lock.unlock();
            complete_now_later<Sig>(std::move(handler), std::move(v));
            return;
          }
          // One receiver means at most one parked receive at a time.
          std::uint64_t ticket = self->next_ticket++;
          self->waiter.emplace(park<Sig>(std::move(handler), ticket));
          lock.unlock();
          if (slot.is_connected()) {
            std::weak_ptr<ChannelState> weak = self;
            slot.assign([weak, ticket](asio::cancellation_type) {
              if (auto s = weak.lock()) s->cancel(ticket);
            });
          }
        },
        token);
  }
};

}  // namespace detail

// For a task that is about to suspend right after it sends: the receivers it
// wakes while a scope lives are handed over when the outermost scope ends,
// those of one executor together as one handler. Those whose executor runs on
// this thread's context then run here once the task's current step ends,
// rather than each waking a thread of its own; those of another context
// (a reply read on the bridge's thread for a request waiting on the shared
// runtime) wake one of its threads for the lot, not one per receiver. A woken
// receiver is only queued behind the running handler, never run inside it, so
// a chain of wake-ups does not grow the stack. Never hold one across a
// suspension point: the task may resume on another thread. A task that goes
// on for long without suspending should give its thread up now and then, or
// what it woke waits.
class ContinuationScope {
 public:
  ContinuationScope() : count_(&detail::continuation_scopes) {
    if ((*count_)++ == 0) detail::gathering = &gathered_;
  }
  ~ContinuationScope() {
    assert(count_ == &detail::continuation_scopes && "a ContinuationScope was held across a suspension");
    if (--*count_ > 0) return;
    detail::gathering = nullptr;
    if (!gathered_.empty()) detail::hand_over_gathered(gathered_);
  }
  ContinuationScope(const ContinuationScope&) = delete;
  ContinuationScope& operator=(const ContinuationScope&) = delete;

 private:
  int* count_;
  std::vector<detail::Gathered> gathered_;  // used by the outermost scope only
};

template <class T>
class Receiver;

// Sending end of an unbounded queue. Copies share the queue; when the last
// copy goes, the receiver sees the end once it has taken what is queued.
template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& o) : s_(o.s_) {
    if (s_) {
      std::lock_guard lock(s_->mu);
      ++s_->senders;
    }
  }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { reset(); }

  // Never waits. False when the receiver is gone (the item is dropped).
  bool send(T value) const { return s_ && s_->push(std::move(value)); }
  // Sends every item of `values` in order, as one burst: one lock and at
  // most one wake-up of the receiver. The items are moved from. False when
  // the receiver is gone (then nothing is sent and `values` is untouched).
  template <class Range>
  bool send_all(Range& values) const {
    return s_ && s_->push_all(values);
  }
  bool closed() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mu);
    return !s_->receiver_alive;
  }
  void reset() {
    if (s_) s_->sender_gone();
    s_.reset();
  }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_queue();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::ChannelState<T>> s_;
};

// Receiving end of an unbounded queue; dropping it closes the queue for every
// sender.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      reset();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~Receiver() { reset(); }

  // Completes with the next item, or with nothing once every sender is gone
  // and the queue is empty (or when the wait is cancelled).
  template <class Token = const asio::use_awaitable_t<>&>
  auto async_receive(Token&& token = asio::use_awaitable) {
    return s_->async_take(s_, std::forward<Token>(token));
  }
  std::optional<T> try_receive() { return s_ ? s_->try_take() : std::nullopt; }
  // Takes everything queued at once (one lock for a whole burst); returns how
  // many items were appended to `out`. A receiver that takes bursts into a
  // vector it empties between them allocates nothing in the long run: the
  // queue and the receiver trade the same two buffers.
  std::size_t try_receive_all(std::deque<T>& out) { return s_ ? s_->take_all(out) : 0; }
  std::size_t try_receive_all(std::vector<T>& out) { return s_ ? s_->take_all(out) : 0; }
  // True once every sender is gone and nothing is left to take.
  bool finished() const {
    std::lock_guard lock(s_->mu);
    return s_->senders == 0 && s_->queue_empty();
  }
  void reset() {
    if (s_) s_->receiver_gone();
    s_.reset();
  }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_queue();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_queue() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

template <class T>
class OneShotReceiver;

// A slot for exactly one value. Dropping the sender without sending closes the
// slot: the receiver then completes with nothing.
template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& o) noexcept {
    if (this != &o) {
      reset();
      s_ = std::move(o.s_);
      expected_ = std::move(o.expected_);
    }
    return *this;
  }
  ~OneShotSender() { reset(); }

  // False when the receiver is gone. The slot is used up either way.
  bool send(T value) {
    if (!s_) return false;
    bool ok = s_->push(std::move(value));
    reset();
    return ok;
  }
  bool receiver_alive() const {
    if (!s_) return false;
    std::lock_guard lock(s_->mu);
    return s_->receiver_alive;
  }
  // The executor the receive waiting now resumes on; before one waits, the
  // one the receiver is known to be about to wait on (see expect_receive_on);
  // none otherwise, nor once the value has gone or the receiver has.
  // Work handed there runs where the value will be taken.
  std::optional<asio::any_io_executor> waiting_executor() const {
    if (!s_) return std::nullopt;
    std::lock_guard lock(s_->mu);
    if (s_->waiter) return asio::prefer(s_->waiter->work, asio::execution::outstanding_work.untracked);
    if (!s_->receiver_alive) return std::nullopt;
    return expected_;
  }
  // Says where the receiver is going to wait, for a receiver that waits right
  // after handing this sender on (a request sent, then awaited): an answer
  // arriving in between is still worked on where it will be taken.
  void expect_receive_on(const asio::any_io_executor& ex) {
    expected_ = asio::prefer(ex, asio::execution::outstanding_work.untracked);
  }
  void reset() {
    if (s_) s_->sender_gone();
    s_.reset();
  }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  template <class U>
  friend std::pair<OneShotSender<U>, OneShotReceiver<U>> make_oneshot();
  explicit OneShotSender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::ChannelState<T>> s_;
  std::optional<asio::any_io_executor> expected_;
};

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& o) noexcept {
    if (this != &o) {
      reset();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~OneShotReceiver() { reset(); }

  // Completes with the value, or with nothing when the sender went without
  // sending (or the wait was cancelled).
  template <class Token = const asio::use_awaitable_t<>&>
  auto async_receive(Token&& token = asio::use_awaitable) {
    return s_->async_take(s_, std::forward<Token>(token));
  }
  std::optional<T> try_receive() { return s_ ? s_->try_take() : std::nullopt; }
  void reset() {
    if (s_) s_->receiver_gone();
    s_.reset();
  }

 private:
  template <class U>
  friend std::pair<OneShotSender<U>, OneShotReceiver<U>> make_oneshot();
  explicit OneShotReceiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {OneShotSender<T>(s), OneShotReceiver<T>(s)};
}

// What a broadcast receive yields: a value, the number of values this receiver
// missed because it fell more than the capacity behind, or the end.
template <class T>
struct BroadcastItem {
  enum class Kind { Value, Lagged, Closed };
  Kind kind = Kind::Closed;
  std::optional<T> value;
  std::uint64_t missed = 0;

  bool is_value() const { return kind == Kind::Value; }
  bool lagged() const { return kind == Kind::Lagged; }
  bool closed() const { return kind == Kind::Closed; }
};

namespace detail {

template <class T>
struct BroadcastState {
  using Sig = void(BroadcastItem<T>);
  struct Listener {
    std::uint64_t pos = 0;
    std::optional<Parked<Sig>> waiter;
  };

  explicit BroadcastState(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}

  std::mutex mu;
  const std::size_t capacity;
  std::deque<T> ring;          // the last `capacity` values
  std::uint64_t next_seq = 0;  // sequence number of the next value sent
  std::size_t senders = 1;
  std::map<std::uint64_t, Listener> listeners;
  std::uint64_t next_listener = 1;
  std::uint64_t next_ticket = 1;

  std::uint64_t oldest() const { return next_seq - ring.size(); }

  // Called under the lock: what the listener gets next, if anything is ready.
  std::optional<BroadcastItem<T>> next_for(Listener& l) {
    if (l.pos < oldest()) {
      BroadcastItem<T> item;
      item.kind = BroadcastItem<T>::Kind::Lagged;
      item.missed = oldest() - l.pos;
      l.pos = oldest();
      return item;
    }
    if (l.pos < next_seq) {
      BroadcastItem<T> item;
      item.kind = BroadcastItem<T>::Kind::Value;
      item.value.emplace(ring[l.pos - oldest()]);
      ++l.pos;
      return item;
    }
    if (senders == 0) return BroadcastItem<T>{};
    return std::nullopt;
  }

  std::size_t send(T value) {
    std::vector<std::pair<Parked<Sig>, BroadcastItem<T>>> wake;
    std::size_t n;
    {
      std::lock_guard lock(mu);
      ring.push_back(std::move(value));
      if (ring.size() > capacity) ring.pop_front();
      ++next_seq;
      n = listeners.size();
      for (auto& [id, l] : listeners) {
        if (!l.waiter) continue;
        auto item = next_for(l);
        if (!item) continue;
        wake.emplace_back(std::move(*l.waiter), std::move(*item));
        l.waiter.reset();
      }
    }
    for (auto& [p, item] : wake) complete_later(std::move(p), std::move(item));
    return n;
  }

  void sender_gone() {
    std::vector<Parked<Sig>> wake;
    {
      std::lock_guard lock(mu);
      if (--senders > 0) return;
      for (auto& [id, l] : listeners) {
        // Values still in the ring stay readable; only idle waits end now.
        if (l.waiter && l.pos >= next_seq) {
          wake.push_back(std::move(*l.waiter));
          l.waiter.reset();
        }
      }
    }
    for (auto& p : wake) complete_later(std::move(p), BroadcastItem<T>{});
  }

  std::uint64_t add_listener() {
    std::lock_guard lock(mu);
    std::uint64_t id = next_listener++;
    listeners[id].pos = next_seq;
    return id;
  }
  void remove_listener(std::uint64_t id) {
    std::optional<Parked<Sig>> p;
    std::lock_guard lock(mu);
    auto it = listeners.find(id);
    if (it == listeners.end()) return;
    p = std::move(it->second.waiter);
    listeners.erase(it);
  }

  void cancel(std::uint64_t id, std::uint64_t ticket) {
    std::unique_lock lock(mu);
    auto it = listeners.find(id);
    if (it == listeners.end() || !it->second.waiter || it->second.waiter->ticket != ticket) return;
    auto p = std::move(*it->second.waiter);
    it->second.waiter.reset();
    lock.unlock();
    complete_later(std::move(p), BroadcastItem<T>{});
  }

  template <class Token>
  auto async_take(std::shared_ptr<BroadcastState> self, std::uint64_t id, Token&& token) {
    return asio::async_initiate<Token, Sig>(
        [self, id](auto handler) {
          auto slot = asio::get_associated_cancellation_slot(handler);
          std::unique_lock lock(self->mu);
          Listener& l = self->listeners[id];
          if (auto item = self->next_for(l)) {
            lock.unlock();
            complete_now_later<Sig>(std::move(handler), std::move(*item));
            return;
          }
          std::uint64_t ticket = self->next_ticket++;
          l.waiter.emplace(park<Sig>(std::move(handler), ticket));
          lock.unlock();
          if (slot.is_connected()) {
            std::weak_ptr<BroadcastState> weak = self;
            slot.assign([weak, id, ticket](asio::cancellation_type) {
              if (auto s = weak.lock()) s->cancel(id, ticket);
            });
          }
        },
        token);
  }
};

}  // namespace detail

template <class T>
class BroadcastReceiver;

// Sending end of a broadcast that keeps the last `capacity` values. Sending
// never waits; a value sent while nobody listens is simply lost.
template <class T>
class BroadcastSender {
 public:
  BroadcastSender() = default;
  BroadcastSender(const BroadcastSender& o) : s_(o.s_) {
    if (s_) {
      std::lock_guard lock(s_->mu);
      ++s_->senders;
    }
  }
  BroadcastSender(BroadcastSender&& o) noexcept : s_(std::move(o.s_)) {}
  BroadcastSender& operator=(BroadcastSender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~BroadcastSender() {
    if (s_) s_->sender_gone();
  }

  // Returns how many receivers exist right now.
  std::size_t send(T value) const { return s_ ? s_->send(std::move(value)) : 0; }
  // A new receiver sees only the values sent after this call.
  BroadcastReceiver<T> subscribe() const;

 private:
  template <class U>
  friend BroadcastSender<U> make_broadcast(std::size_t capacity);
  explicit BroadcastSender(std::shared_ptr<detail::BroadcastState<T>> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::BroadcastState<T>> s_;
};

template <class T>
class BroadcastReceiver {
 public:
  BroadcastReceiver() = default;
  BroadcastReceiver(BroadcastReceiver&& o) noexcept : s_(std::move(o.s_)), id_(o.id_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& o) noexcept {
    if (this != &o) {
      reset();
      s_ = std::move(o.s_);
      id_ = o.id_;
    }
    return *this;
  }
  ~BroadcastReceiver() { reset(); }

  // Completes with the next value; with a lag report when values were lost
  // (the receive after it yields the oldest value still kept); with the end
  // once every sender is gone and everything kept has been read, or when the
  // wait is cancelled.
  template <class Token = const asio::use_awaitable_t<>&>
  auto async_receive(Token&& token = asio::use_awaitable) {
    return s_->async_take(s_, id_, std::forward<Token>(token));
  }
  void reset() {
    if (s_) s_->remove_listener(id_);
    s_.reset();
  }

 private:
  friend class BroadcastSender<T>;
  BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> s, std::uint64_t id)
      : s_(std::move(s)), id_(id) {}
  std::shared_ptr<detail::BroadcastState<T>> s_;
  std::uint64_t id_ = 0;
};

template <class T>
BroadcastReceiver<T> BroadcastSender<T>::subscribe() const {
  return BroadcastReceiver<T>(s_, s_->add_listener());
}

template <class T>
BroadcastSender<T> make_broadcast(std::size_t capacity) {
  return BroadcastSender<T>(std::make_shared<detail::BroadcastState<T>>(capacity));
}

// Threads for work that blocks (child processes, file system walks). Threads
// are started on demand up to the cap; a thread that has been idle for
// `idle_keep` leaves. Jobs beyond the cap wait in order.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 512,
                        std::chrono::milliseconds idle_keep = std::chrono::seconds(10));
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(std::function<void()> job);
  std::size_t threads() const;
  std::size_t max_threads() const { return max_; }

 private:
  void worker();

  const std::size_t max_;
  const std::chrono::milliseconds idle_keep_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable gone_cv_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

namespace detail {
// What accompanies an exception in the completion: never looked at, but the
// signature needs a value, and an error-carrying result has no default.
template <class R>
R placeholder_result() {
  if constexpr (std::is_default_constructible_v<R>) {
    return R{};
  } else {
    return R(Error{});
  }
}
}  // namespace detail

// Runs `fn` on the pool and completes with its result on the caller's
// executor. An exception thrown by `fn` is rethrown to the awaiting coroutine.
template <class F, class Token = const asio::use_awaitable_t<>&>
auto run_blocking(BlockingPool& pool, F fn, Token&& token = asio::use_awaitable) {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    return asio::async_initiate<Token, void(std::exception_ptr)>(
        [&pool](auto handler, F f) {
          auto p = std::make_shared<detail::Parked<void(std::exception_ptr)>>(
              detail::park<void(std::exception_ptr)>(std::move(handler), 0));
          pool.submit([p, f = std::move(f)]() mutable {
            std::exception_ptr e;
            try {
              f();
            } catch (...) {
              e = std::current_exception();
            }
            detail::complete_later(std::move(*p), e);
          });
        },
        token, std::move(fn));
  } else {
    return asio::async_initiate<Token, void(std::exception_ptr, R)>(
        [&pool](auto handler, F f) {
          auto p = std::make_shared<detail::Parked<void(std::exception_ptr, R)>>(
              detail::park<void(std::exception_ptr, R)>(std::move(handler), 0));
          pool.submit([p, f = std::move(f)]() mutable {
            std::exception_ptr e;
            std::optional<R> r;
            try {
              r.emplace(f());
            } catch (...) {
              e = std::current_exception();
            }
            if (r) {
              detail::complete_later(std::move(*p), e, std::move(*r));
            } else {
              detail::complete_later(std::move(*p), e, detail::placeholder_result<R>());
            }
          });
        },
        token, std::move(fn));
  }
}

// The process's asynchronous runtime: one io_context run by one worker thread
// per processor, and the blocking pool.
class Runtime {
 public:
  explicit Runtime(unsigned workers = 0, std::size_t blocking_max = 512);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::io_context::executor_type executor() { return io_.get_executor(); }
  BlockingPool& blocking() { return pool_; }
  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

  // Stops the workers and waits for them; pending tasks are dropped.
  void stop();

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  BlockingPool pool_;
  std::vector<std::thread> threads_;
};

// The runtime shared by the whole process, created on first use.
Runtime& shared_runtime();

}  // namespace zv
