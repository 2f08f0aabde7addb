// The compiled indicators a terminal holds, by the names its indicator
// requests use.
#include <algorithm>

#include "platform/text.hpp"
#include "terminals/terminals.hpp"

namespace zv::terminals {

namespace {

// The root is depth 0, so files up to six folders below it are listed. The limit also ends a walk
// through links that lead back to a parent folder.
constexpr int kMaxDepth = 7;
// Tested when a folder is entered, not per file, so the list can end up longer than this.
constexpr std::size_t kMaxNames = 3000;

// Case is ignored, so "Zig.EX5" passes, while a bare ".ex5" has no name before the dot and fails.
bool has_ex5_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const auto ext = name.substr(dot + 1);
  if (ext.size() != 3) return false;
  auto lo = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return lo(ext[0]) == 'e' && lo(ext[1]) == 'x' && ext[2] == '5';
}

void walk(const fs::path& root, const fs::path& folder, int depth, std::vector<std::string>& names) {
  if (depth == kMaxDepth || names.size() >= kMaxNames) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    std::error_code sec;
    if (fs::is_directory(path, sec) && !sec) {
      walk(root, path, depth + 1, names);
      continue;
    }
    if (!has_ex5_extension(platform::path_to_utf8(path.filename()))) continue;
    // Names are relative to the root, without extension and with backslashes: Examples/Zig.ex5
    // becomes Examples\Zig.
    auto name = platform::path_to_utf8(path.lexically_relative(root).replace_extension());
    std::replace(name.begin(), name.end(), '/', '\\');
    names.push_back(std::move(name));
  }
}

}  // namespace

std::vector<std::string> list_indicator_files(const fs::path& data_dir) {
  const auto root = data_dir / "MQL5" / "Indicators";
  std::vector<std::string> names;
  walk(root, root, 0, names);
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  // std::move only casts here; n is emptied when the pair is built, after unicode_lower has read
  // it.
  for (auto& n : names) keyed.emplace_back(unicode_lower(n), std::move(n));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

}  // namespace zv::terminals
