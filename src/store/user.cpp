// Mirrored user settings: one file per key, one folder per scope.
#include "store/store.hpp"

namespace zv {

namespace {

// An earlier version named a key's file by the cleaned key alone, where keys
// that clean alike met. That file is this key's only when the key inside says so.
void remove_former_file(const std::filesystem::path& folder, std::string_view key) {
  const std::string former = clean_path_component(key);
  if (former == key) return;  // the name never moved
  const auto file = folder / (former + ".json");
  const auto bytes = read_whole_file(file);
  if (!bytes) return;
  const auto entry = parse_user_entry(*bytes);
  if (!entry || entry->key != key) return;
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

}  // namespace

void Store::set_user_entry(std::string_view scope, std::string_view key,
                           const std::optional<std::string>& value) const {
  if (key.empty() || key.size() > max_user_key_bytes) return;
  const auto file = user_file(scope, key);
  if (!value) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    remove_former_file(file.parent_path(), key);
    return;
  }
  if (value->size() > max_user_value_bytes) return;
  if (write_atomic(file, user_entry_to_text(UserEntry{std::string(key), *value}))) {
    remove_former_file(file.parent_path(), key);
  }
}

std::map<std::string, std::string> Store::list_user_entries(std::string_view scope) const {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(user_dir(scope), ec);
  if (ec) return entries;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.compare(dot + 1, std::string::npos, "json") != 0) {
      continue;
    }
    const auto bytes = read_whole_file(it->path());
    if (!bytes) continue;
    auto entry = parse_user_entry(*bytes);
    if (!entry) continue;
    entries[std::move(entry->key)] = std::move(entry->value);
  }
  return entries;
}

}  // namespace zv
