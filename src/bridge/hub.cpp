// The registry of connected terminals and the per-connection maps.
#include "bridge/bridge.hpp"

namespace zv {

LiveStatus BridgeConn::live_status() const {
  std::lock_guard lock(status_mu);
  return status;
}

BridgeHub::BridgeHub() : changes_(make_broadcast<ChangeNotice>(kChangeCapacity)) {}

std::shared_ptr<BridgeHub> new_bridge_hub() { return std::make_shared<BridgeHub>(); }

std::shared_ptr<BridgeConn> BridgeHub::find_connection(std::string_view id) const {
  std::shared_lock lock(mu_);
  auto it = connections_.find(std::string(id));
  return it == connections_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<BridgeConn>> BridgeHub::connected_terminals() const {
  std::shared_lock lock(mu_);
  std::vector<std::shared_ptr<BridgeConn>> out;
  out.reserve(connections_.size());
  for (const auto& [id, conn] : connections_) out.push_back(conn);
  return out;
}

bool BridgeHub::register_connection(const std::shared_ptr<BridgeConn>& conn) {
  std::shared_ptr<BridgeConn> replaced;
  {
    std::unique_lock lock(mu_);
    auto it = connections_.find(conn->id);
    if (it != connections_.end()) {
      // An old bridge on the legacy pipe must not push aside the current one.
      if (conn->legacy_bridge && !it->second->legacy_bridge) return false;
      replaced = std::move(it->second);
      it->second = conn;
    } else {
      connections_.emplace(conn->id, conn);
    }
    // Released under the lock, so nobody finds the new entry while the old
    // one's requests still wait.
    if (replaced) close_waiters(*replaced);
  }
  return true;
}

bool BridgeHub::unregister_connection(const std::shared_ptr<BridgeConn>& conn) {
  std::unique_lock lock(mu_);
  auto it = connections_.find(conn->id);
  if (it == connections_.end() || it->second != conn) return false;
  connections_.erase(it);
  return true;
}

std::uint32_t subscribe_feed(BridgeConn& conn, std::string_view symbol, std::uint32_t timeframe,
                             Sender<FeedEvent> sink) {
  std::uint32_t id = conn.take_id();
  {
    // A sink already under this id (only after the counter wrapped) is
    // dropped, which ends that stream.
    Sender<FeedEvent> old;
    std::lock_guard lock(conn.subscriptions_mu);
    auto& slot = conn.subscriptions[id];
    old = std::move(slot);
    slot = std::move(sink);
  }
  // The sink is in place before the frame leaves, so no push can miss it.
  conn.send_frame(build_subscribe_request(id, symbol, timeframe));
  return id;
}

void unsubscribe_feed(BridgeConn& conn, std::uint32_t subscription) {
  Sender<FeedEvent> removed;
  {
    std::lock_guard lock(conn.subscriptions_mu);
    auto it = conn.subscriptions.find(subscription);
    if (it == conn.subscriptions.end()) return;
    removed = std::move(it->second);
    conn.subscriptions.erase(it);
  }
  removed.reset();
  conn.send_frame(build_unsubscribe_request(subscription));
}

void close_waiters(BridgeConn& conn) {
  // Moved out under the locks, dropped after them: dropping wakes the waiters.
  std::unordered_map<std::uint32_t, OneShotSender<BridgeReply>> pending;
  std::unordered_map<std::uint32_t, Sender<FeedEvent>> subs;
  std::shared_ptr<BarsStandby> standby;
  {
    std::lock_guard lock(conn.pending_mu);
    pending.swap(conn.pending);
    standby = std::move(conn.bars_standby);
  }
  // A thread kept ready for a reply that will not come stops looking.
  if (standby) withdraw_bars_standby(nullptr, *standby);
  {
    std::lock_guard lock(conn.subscriptions_mu);
    subs.swap(conn.subscriptions);
  }
}

}  // namespace zv

namespace zv {

FeedSubscription open_feed(const std::shared_ptr<BridgeConn>& conn, std::string_view symbol,
                           std::uint32_t timeframe, Sender<FeedEvent> sink) {
  return FeedSubscription{conn, subscribe_feed(*conn, symbol, timeframe, std::move(sink))};
}

void close_feed(const FeedSubscription& sub) {
  if (auto conn = sub.conn.lock()) unsubscribe_feed(*conn, sub.id);
}

}  // namespace zv
