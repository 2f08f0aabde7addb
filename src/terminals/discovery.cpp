// Finding the installed terminals through their data folders under
// APPDATA/MetaQuotes/Terminal, and the lookups by terminal id.
#include <algorithm>
#include <cstdlib>

#include "platform/process.hpp"
#include "platform/text.hpp"
#include "terminals/terminals.hpp"

namespace zv::terminals {

namespace {

// Only the bytes a to z change, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string ascii_upper(std::string s) {
  for (auto& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

std::string ascii_lower(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// origin.txt: white space off both ends, then any byte-order marks in front.
std::string clean_origin(std::string_view text) {
  auto s = trim_white_space(text);
  while (s.rfind("\xEF\xBB\xBF", 0) == 0) s.remove_prefix(3);
  return std::string(s);
}

// The folder origin.txt names, as a path on this system: a terminal run by
// Wine writes its Windows path, which is found through the prefix's drives.
fs::path install_folder_of(const std::string& text) {
  // A text that maps to a Unix path through Wine uses that path; any other text is taken as a path
  // as it stands.
  if (auto unix_path = platform::wine_unix_path(text)) return *unix_path;
  return platform::path_from_utf8(text);
}

// Accepts both separators and ignores trailing ones: for "C:\Apps\MT5\" end is 10 and start is 7,
// so three characters from 8 give "MT5". A path made only of separators comes back unchanged.
std::string last_component(const std::string& path) {
  auto end = path.find_last_not_of("/\\");
  if (end == std::string::npos) return path;
  const auto start = path.find_last_of("/\\", end);
  const auto name = path.substr(start == std::string::npos ? 0 : start + 1,
                                end - (start == std::string::npos ? 0 : start + 1) + 1);
  return name.empty() ? path : name;
}

// A missing or unreadable "bases" folder gives an empty list, which discover_terminals turns into
// a terminal that is not ready.
std::vector<std::string> server_folders(const fs::path& data_dir) {
  std::vector<std::string> servers;
  std::error_code ec;
  fs::directory_iterator it(data_dir / "bases", ec);
  if (ec) return servers;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // The entry check has its own error code, so one unreadable entry is skipped without ending
    // the walk.
    std::error_code sec;
    if (!fs::is_directory(it->path(), sec) || sec) continue;
    auto name = platform::path_to_utf8(it->path().filename());
    const auto lower = ascii_lower(name);
    // These folder names, in any ASCII case, do not count as servers, so a terminal holding
    // nothing else stays not ready.
    if (lower == "chats" || lower == "custom" || lower == "default" || lower == "signals") continue;
    servers.push_back(std::move(name));
  }
  // Directory iteration has no fixed order; sorting keeps the list the same from call to call.
  std::sort(servers.begin(), servers.end());
  return servers;
}

}  // namespace

fs::path Terminal::install_dir() const { return platform::path_from_utf8(install_path); }
fs::path Terminal::data_dir() const { return platform::path_from_utf8(data_path); }

// APPDATA wins; without it the path is built inside a Wine prefix. With HOME=/home/u, USER=u and
// no WINEPREFIX the result is /home/u/.wine/drive_c/users/u/AppData/Roaming. A variable that is
// set but empty counts as unset in this fallback.
std::optional<fs::path> appdata_folder() {
  if (auto v = platform::environment_path("APPDATA")) return v;
  fs::path prefix;
  if (const char* p = std::getenv("WINEPREFIX"); p && *p) {
    prefix = p;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    prefix = fs::path(h) / ".wine";
  } else {
    return std::nullopt;
  }
  const char* user = std::getenv("USER");
  if (!user || !*user) return std::nullopt;
  return prefix / "drive_c" / "users" / user / "AppData" / "Roaming";
}

// Reads each data folder's origin.txt to find its install folder and keeps the pair only when
// terminal64.exe is there. A folder that fails either test is skipped, and no APPDATA folder gives
// an empty list.
std::vector<Terminal> discover_terminals(const std::optional<fs::path>& appdata) {
  std::vector<Terminal> out;
  if (!appdata) return out;
  std::error_code ec;
  fs::directory_iterator it(*appdata / "MetaQuotes" / "Terminal", ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path data_dir = it->path();
    auto origin = read_terminal_text(data_dir / "origin.txt");
    if (!origin) continue;
    const auto install = install_folder_of(clean_origin(*origin));
    std::error_code sec;
    const auto exe_status = fs::status(install / "terminal64.exe", sec);
    if (sec || !fs::exists(exe_status) || fs::is_directory(exe_status)) continue;

    Terminal t;
    t.install_path = platform::path_to_utf8(install);
    t.name = last_component(t.install_path);
    // The id is the data folder's name in upper case. find_terminal compares ids exactly, so
    // callers must pass it in this form.
    t.id = ascii_upper(platform::path_to_utf8(data_dir.filename()));
    t.data_path = platform::path_to_utf8(data_dir);
    t.servers = server_folders(data_dir);
    t.ready = !t.servers.empty();
    const auto bridge = bridge_path(data_dir);
    const auto bridge_status = fs::status(bridge, sec);
    // A failed status, a missing file and a folder of that name all count as not installed.
    t.bridge_installed = !sec && fs::exists(bridge_status) && !fs::is_directory(bridge_status);
    if (auto services = read_terminal_text(services_ini_path(data_dir))) {
      t.service_listed = is_service_listed(*services);
    }
    t.bridge_current = bridge_file_current(bridge);
    out.push_back(std::move(t));
  }
  std::vector<std::string> keys;
  // Sorts indexes rather than terminals: keys[i] belongs to out[i], so out must keep its order
  // until the sort is done. Each name is lower-cased once and each terminal is moved once.
  std::vector<std::size_t> order(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    order[i] = i;
    keys.push_back(unicode_lower(out[i].name));
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Ready terminals come first whatever their names, so a ready "Zeta" stands before an unready
    // "Alpha". Equal names keep the order in which they were found.
    if (out[a].ready != out[b].ready) return out[a].ready;
    return keys[a] < keys[b];
  });
  std::vector<Terminal> sorted;
  sorted.reserve(out.size());
  for (auto i : order) sorted.push_back(std::move(out[i]));
  return sorted;
}

std::vector<Terminal> discover_terminals() { return discover_terminals(appdata_folder()); }

std::vector<Terminal> TerminalFinder::discover() const {
  // Without a folder of its own the finder looks at the environment again on each call.
  return discover_terminals(appdata_ ? appdata_ : appdata_folder());
}

// Scans the disk anew on each call, so the answer follows terminals being installed or removed, at
// the cost of a full discovery per lookup.
std::optional<Terminal> TerminalFinder::find_terminal(std::string_view id) const {
  for (auto& t : discover()) {
    if (t.id == id) return std::move(t);
  }
  return std::nullopt;
}

std::optional<fs::path> TerminalFinder::terminal_data_dir(std::string_view id) const {
  if (auto t = find_terminal(id)) return t->data_dir();
  return std::nullopt;
}

std::optional<fs::path> TerminalFinder::terminal_install_dir(std::string_view id) const {
  if (auto t = find_terminal(id)) return t->install_dir();
  return std::nullopt;
}

// The id is resolved to a discovered data folder first, so an unknown id fails before anything is
// installed.
Result<void> TerminalFinder::install_bridge_for(std::string_view id) const {
  auto t = find_terminal(id);
  if (!t) return fail("Terminal not found");
  return install_bridge(t->data_dir());
}

}  // namespace zv::terminals
