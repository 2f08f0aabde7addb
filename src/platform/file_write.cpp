/*
 * Recognises the temporary files of atomic writes by their names and clears away those that other
 * processes left. The sweep walks the folder tree, takes the process id out of each regular file's
 * name and spares its own.
 */
#include "platform/file_write.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "platform/process.hpp"

namespace zv::platform {

namespace fs = std::filesystem;

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

namespace {

// The process id in a temporary file's name, or none when the name is not one.
std::optional<std::string_view> temporary_owner(std::string_view name) {
  // The name is taken apart from its end, so dots in the target's name do no harm:
  // "a.b.4711-3.tmp" loses ".tmp", the last dot leaves "4711-3", and the dash gives "4711". A name
  // like ".4711-3.tmp" has no target part and is refused.
  constexpr std::string_view ending = ".tmp";
  if (name.size() <= ending.size() || !name.ends_with(ending)) return std::nullopt;
  name.remove_suffix(ending.size());
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const auto tail = name.substr(dot + 1);
  const auto dash = tail.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto pid = tail.substr(0, dash);
  if (!all_digits(pid) || !all_digits(tail.substr(dash + 1))) return std::nullopt;
  // This view points into the caller's text, which must outlive it.
  return pid;
}

}  // namespace

bool is_write_temporary(std::string_view name) { return temporary_owner(name).has_value(); }

std::size_t remove_write_leftovers(const fs::path& folder) {
  const std::string own = std::to_string(current_process_id());
  std::size_t removed = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  // An error while stepping sets ec and ends the walk; what was removed until then still counts.
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    const std::string name = it->path().filename().string();
    const auto owner = temporary_owner(name);
    // A write of this very process may be under way.
    if (!owner || *owner == own) continue;
    // A file that cannot be removed is passed over and not counted, and the walk goes on.
    std::error_code rm_ec;
    if (fs::remove(it->path(), rm_ec)) ++removed;
  }
  return removed;
}

}  // namespace zv::platform
