/*
 * Lets identical bars requests share one answer, through a mutex-guarded map from question to
 * waiting slots. An entry means the question is being asked, even while its list is empty. The
 * first join creates it; finish or abandon removes it.
 */
#include "server/bars_in_flight.hpp"

namespace zv::server {

std::optional<OneShotReceiver<SharedBars>> BarsInFlight::join(const BarsQuestion& q) {
  std::lock_guard lock(mu_);
  auto it = waiting_.find(q);
  if (it == waiting_.end()) {
    waiting_.emplace(q, std::vector<OneShotSender<SharedBars>>{});
    return std::nullopt;
  }
  auto [slot, answer] = make_oneshot<SharedBars>();
  it->second.push_back(std::move(slot));
  return std::move(answer);
}

std::size_t BarsInFlight::finish(const BarsQuestion& q, const SharedBars& answer) {
  std::vector<OneShotSender<SharedBars>> joined;
  {
    std::lock_guard lock(mu_);
    auto it = waiting_.find(q);
    if (it == waiting_.end()) return 0;
    joined = std::move(it->second);
    waiting_.erase(it);
  }
  // The entry is already gone, so sending needs no lock.
  for (auto& slot : joined) slot.send(answer);
  return joined.size();
}

void BarsInFlight::abandon(const BarsQuestion& q) {
  // Declared before the lock, hence destroyed after it.
  std::vector<OneShotSender<SharedBars>> joined;  // closed outside the lock
  std::lock_guard lock(mu_);
  auto it = waiting_.find(q);
  if (it == waiting_.end()) return;
  joined = std::move(it->second);
  waiting_.erase(it);
}

std::size_t BarsInFlight::joined(const BarsQuestion& q) {
  std::lock_guard lock(mu_);
  auto it = waiting_.find(q);
  return it == waiting_.end() ? 0 : it->second.size();
}

}  // namespace zv::server
