// The store object, its paths and terminals.json.
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "platform/file_write.hpp"
#include "protocol/json.hpp"
#include "store/store.hpp"

namespace zv {

Store::Store(std::filesystem::path root, std::map<std::string, std::string> saved_servers)
    : root_(std::move(root)), saved_servers_(std::move(saved_servers)) {}

std::shared_ptr<Store> open_store(std::filesystem::path root) {
  // A crash between a write and its rename leaves a uniquely named temporary
  // file that no later write reuses; the start of the run is the one moment
  // none of ours can be under way.
  platform::remove_write_leftovers(root);
  // Anything but an object of strings starts an empty map; the file stays as it
  // is until the next change overwrites it.
  const auto bytes = read_whole_file(root / "terminals.json");
  std::map<std::string, std::string> servers;
  if (bytes) {
    boost::system::error_code ec;
    const boost::json::value doc = boost::json::parse(*bytes, ec);
    if (!ec && doc.is_object()) {
      for (const auto& member : doc.get_object()) {
        if (!member.value().is_string()) {
          servers.clear();
          break;
        }
        servers[std::string(member.key())] = std::string(member.value().get_string());
      }
    }
  }
  return std::make_shared<Store>(std::move(root), std::move(servers));
}

void Store::remember_server(const std::string& term, const std::string& server) {
  if (server.empty()) return;
  std::lock_guard lock(servers_mutex_);
  auto [it, added] = saved_servers_.try_emplace(term, server);
  if (!added) {
    if (it->second == server) return;
    it->second = server;
  }
  // Still under the lock, so two writes of terminals.json never overlap and the
  // file always holds one state of the map.
  write_servers_locked();
}

void Store::write_servers_locked() {
  std::string text = "{";
  bool first = true;
  for (const auto& [term, server] : saved_servers_) {
    if (!first) text.push_back(',');
    first = false;
    json::append_text(text, term);
    text.push_back(':');
    json::append_text(text, server);
  }
  text.push_back('}');
  (void)write_atomic(root_ / "terminals.json", text);
}

std::optional<std::string> Store::remembered_server(const std::string& term) const {
  std::lock_guard lock(servers_mutex_);
  const auto it = saved_servers_.find(term);
  if (it == saved_servers_.end()) return std::nullopt;
  return it->second;
}

std::filesystem::path Store::symbols_path(std::string_view server) const {
  const auto folder = root_ / "symbols";
  return folder / (stored_component(folder, server) + ".json");
}

std::filesystem::path Store::spec_path(std::string_view server, std::string_view symbol) const {
  const auto folder = root_ / "specs" / stored_component(root_ / "specs", server);
  return folder / (stored_component(folder, symbol) + ".json");
}

std::filesystem::path Store::calendar_path(std::string_view server) const {
  const auto folder = root_ / "calendar";
  return folder / (stored_component(folder, server) + ".json");
}

std::filesystem::path Store::bars_path(std::string_view server, std::string_view symbol,
                                       std::uint32_t timeframe) const {
  const auto folder = root_ / "bars" / stored_component(root_ / "bars", server);
  return folder / stored_component(folder, symbol) / (std::to_string(timeframe) + ".bars");
}

std::filesystem::path Store::user_dir(std::string_view scope) const {
  return root_ / "user" / distinct_path_component(scope);
}

std::filesystem::path Store::user_file(std::string_view scope, std::string_view key) const {
  return user_dir(scope) / (distinct_path_component(key) + ".json");
}

}  // namespace zv
