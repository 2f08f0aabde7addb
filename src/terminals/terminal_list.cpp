// The terminal list the user interface shows: installed terminals merged with
// the live bridge connections, the running processes and the servers the
// store remembers; and each terminal's folders and icon.
#include <unordered_map>

#include "bridge/bridge.hpp"
#include "platform/text.hpp"
#include "store/store.hpp"
#include "terminals/terminals.hpp"

namespace zv::terminals {

// Merges in two passes over one map of live connections. The first fills an entry for each
// discovered terminal and erases the connection it matched, so the second adds only the
// connections that are left. The folder lookup further down asks the hub before discovery, and the
// icon cache builds on that lookup, reading and encoding an icon only for an id whose install
// folder it finds.
std::vector<TerminalInfo> build_terminal_list(const std::vector<Terminal>& discovered, BridgeHub& hub, Store& store,
                                              const Launcher& launcher) {
  std::unordered_map<std::string, std::shared_ptr<BridgeConn>> live;
  std::vector<std::string> live_order;
  for (auto& conn : hub.connected_terminals()) {
    // A repeated id keeps its first place in the order, while the map keeps its last connection:
    // A, B, A gives the order A, B with the second A live.
    if (!live.count(conn->id)) live_order.push_back(conn->id);
    live[conn->id] = conn;
  }
  // Taken once, so that every terminal below is checked against the same set of processes.
  const auto running = running_terminals();

  std::vector<TerminalInfo> list;
  list.reserve(discovered.size() + live.size());
  for (const auto& t : discovered) {
    TerminalInfo info;
    info.id = t.id;
    info.name = t.name;
    info.installPath = t.install_path;
    info.servers = t.servers;
    info.ready = t.ready;
    info.bridgeInstalled = t.bridge_installed;
    info.serviceListed = t.service_listed;
    info.bridgeCurrent = t.bridge_current;
    if (auto w = terminal_windows(launcher, running, t.install_dir())) {
      info.running = true;
      info.hidden = w->hidden;
      info.managed = w->managed;
    }
    if (auto it = live.find(t.id); it != live.end()) {
      // Copies the shared pointer, because the erase below destroys the map's own element and a
      // reference into it would dangle.
      const auto conn = it->second;
      live.erase(it);
      const auto status = conn->live_status();
      store.remember_server(t.id, status.server);
      info.connected = true;
      info.online = status.online;
      info.server = status.server;
      info.company = conn->company;
      info.gmtOffset = status.gmt_offset;
      info.demo = conn->demo;
      info.proto = conn->proto;
      info.legacyBridge = conn->legacy_bridge;
    }
    // Asked after the live server was handed to the store, so the answer can already reflect this
    // connection.
    const auto remembered = store.remembered_server(t.id);
    info.cached = remembered.has_value();
    // A live server wins; the remembered one only fills in for a terminal that is not connected.
    if (!info.connected && remembered) info.server = *remembered;
    info.ticks = info.proto >= 2;
    list.push_back(std::move(info));
  }

  // Walks the vector because an unordered_map has no defined order, which could shuffle these
  // entries between calls.
  for (const auto& id : live_order) {
    const auto it = live.find(id);
    // The first pass already listed this id and erased it.
    if (it == live.end()) continue;
    const auto& conn = it->second;
    const auto status = conn->live_status();
    store.remember_server(conn->id, status.server);
    const bool feed = conn->is_simulated_feed();
    TerminalInfo info;
    info.id = conn->id;
    info.name = feed ? std::string(kSimulatedFeedName) : conn->company;
    info.installPath = conn->install_path;
    info.servers = {status.server};
    info.ready = true;
    info.bridgeInstalled = true;
    info.connected = true;
    info.online = status.online;
    info.cached = true;
    info.server = status.server;
    info.company = conn->company;
    info.gmtOffset = status.gmt_offset;
    info.demo = conn->demo;
    info.synthetic = feed;
    info.proto = conn->proto;
    info.ticks = conn->proto >= 2;
    info.legacyBridge = conn->legacy_bridge;
    // Inferred from the connection, not from the process list, so hidden and managed keep their
    // defaults here.
    info.running = !feed;
    info.serviceListed = true;
    info.bridgeCurrent = true;
    list.push_back(std::move(info));
  }
  return list;
}

TerminalDirs terminal_dirs(const TerminalFinder& finder, const BridgeHub& hub, const std::string& term) {
  if (auto conn = hub.find_connection(term)) {
    // Returns before the discovery run, with both folders empty, so the icon cache gives none for
    // a simulated feed and stores nothing.
    if (conn->is_simulated_feed()) return {};
    return {platform::path_from_utf8(conn->data_path), platform::path_from_utf8(conn->install_path)};
  }
  TerminalDirs dirs;
  if (auto t = finder.find_terminal(term)) {
    dirs.data = t->data_dir();
    dirs.install = t->install_dir();
  }
  return dirs;
}

std::optional<std::string> IconCache::terminal_icon(const TerminalFinder& finder, const BridgeHub& hub,
                                                    const std::string& term) {
  {
    std::lock_guard lock(mu_);
    // A stored none is a hit too, so a terminal without a readable icon is not read again.
    if (auto it = icons_.find(term); it != icons_.end()) return it->second;
  }
  // Only terminals found on this PC or connected are held: any id can be asked
  // for, and remembering every unknown one would let the cache grow without end.
  const auto install = terminal_dirs(finder, hub, term).install;
  if (!install) return std::nullopt;
  std::optional<std::string> icon;
  if (auto ico = read_terminal_icon(*install)) icon = base64(*ico);
  // The lock is released during the lookup and the file read, so a slow disk does not block other
  // callers. Two threads may both miss and do the work; the later one overwrites the entry.
  std::lock_guard lock(mu_);
  icons_[term] = icon;
  return icon;
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte from 0x80 up would sign-extend and spoil the
    // higher bits. "Man" gives 0x4D616E, which splits into 19, 22, 5, 46, or "TWFu".
    const std::uint32_t v = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                            (static_cast<std::uint8_t>(bytes[i + 1]) << 8) | static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left, and zero bits fill the group: "M" becomes "TQ==" and "Ma" becomes
  // "TWE=".
  if (const auto rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace zv::terminals
