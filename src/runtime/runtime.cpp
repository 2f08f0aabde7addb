#include "runtime/runtime.hpp"

namespace zv {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_keep)
    : max_(max_threads == 0 ? 1 : max_threads), idle_keep_(idle_keep) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  cv_.notify_all();
  // Workers are detached; wait until each has left its loop so none touches
  // the pool after it is gone. Jobs still queued run first.
  gone_cv_.wait(lock, [this] { return threads_ == 0; });
}

void BlockingPool::submit(std::function<void()> job) {
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(job));
  if (idle_ > 0) {
    cv_.notify_one();
    return;
  }
  if (threads_ < max_) {
    ++threads_;
    std::thread([this] { worker(); }).detach();
  }
}

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(mu_);
  return threads_;
}

void BlockingPool::worker() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    bool woke = cv_.wait_for(lock, idle_keep_, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (!woke) break;
  }
  --threads_;
  // Notify under the lock: the destructor may free the pool as soon as it
  // sees the count drop.
  gone_cv_.notify_all();
}

Runtime::Runtime(unsigned workers, std::size_t blocking_max)
    : io_(static_cast<int>(workers == 0 ? std::max(1u, std::thread::hardware_concurrency()) : workers)),
      pool_(blocking_max) {
  unsigned n = workers == 0 ? std::max(1u, std::thread::hardware_concurrency()) : workers;
  guard_.emplace(io_.get_executor());
  threads_.reserve(n);
  for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  guard_.reset();
  io_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

Runtime& shared_runtime() {
  static Runtime rt;
  return rt;
}

}  // namespace zv
