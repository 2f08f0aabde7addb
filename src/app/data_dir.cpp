// The data folder choice: config.json's "dataDir", else "data" under the local
// folder, with the former identifier's settings copied and its data used in place.
#include "app/data_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include <boost/json/parse.hpp>

#include "platform/process.hpp"
#include "platform/text.hpp"

namespace zv::app {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_dir(const char* name) { return platform::environment_path(name); }

// XDG base folders must be absolute; a relative value is ignored.
std::optional<fs::path> xdg_dir(const char* name, const char* under_home) {
  if (auto v = env_dir(name); v && v->is_absolute()) return v;
  if (auto home = env_dir("HOME")) return *home / under_home;
  return std::nullopt;
}

bool anything_at(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Copies through a temporary file beside the target, so a broken copy never
// leaves a half-written config.json behind.
void copy_atomic(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  std::random_device rd;
  auto tmp = to;
  tmp += ".tmp-" + std::to_string(rd());
  if (!fs::copy_file(from, tmp, ec) || ec) {
    fs::remove(tmp, ec);
    return;
  }
  fs::rename(tmp, to, ec);
  if (ec) fs::remove(tmp, ec);
}

std::optional<fs::path> configured_dir(const fs::path& config_dir) {
  std::ifstream in(config_dir / "config.json", std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  auto v = boost::json::parse(text.str(), ec);
  if (ec || !v.is_object()) return std::nullopt;
  auto* dir = v.get_object().if_contains("dataDir");
  if (!dir || !dir->is_string()) return std::nullopt;
  return platform::path_from_utf8(std::string_view(dir->get_string()));
}

}  // namespace

AppFolders app_folders() {
  AppFolders f;
  auto config = env_dir("APPDATA");
  if (!config) config = xdg_dir("XDG_CONFIG_HOME", ".config");
  auto local = env_dir("LOCALAPPDATA");
  if (!local) local = xdg_dir("XDG_DATA_HOME", ".local/share");
  if (config) f.config = *config / kIdentifier;
  if (local) f.local = *local / kIdentifier;
  std::error_code ec;
  f.temp = fs::temp_directory_path(ec);
  if (ec) f.temp = "/tmp";
  return f;
}

fs::path resolve_data_dir(const AppFolders& folders) {
  if (folders.config && folders.config->has_parent_path()) {
    const fs::path& config = *folders.config;
    auto current = config / "config.json";
    auto legacy = config.parent_path() / kLegacyIdentifier / "config.json";
    if (!anything_at(current) && is_file(legacy)) {
      std::error_code ec;
      fs::create_directories(config, ec);
      copy_atomic(legacy, current);
    }
  }
  if (folders.config)
    if (auto dir = configured_dir(*folders.config)) return *dir;

  fs::path base = folders.local ? *folders.local : folders.temp / "zentavira";
  fs::path data = base / "data";
  if (!base.has_parent_path()) return data;
  fs::path legacy = base.parent_path() / kLegacyIdentifier / "data";
  if (anything_at(data)) return data;
  if (is_dir(legacy)) return legacy;
  return data;
}

fs::path resolve_data_dir() { return resolve_data_dir(app_folders()); }

std::string debug_path(const fs::path& p) {
  const std::string s = platform::path_to_utf8(p);
  std::string out = "\"";
  char buf[16];
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Length of a well-formed UTF-8 sequence at i, or 0.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len > 1) {
      if (i + len > s.size()) len = 0;
      for (std::size_t k = 1; len && k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) len = 0;
    }
    if (len == 0) {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
      ++i;
      continue;
    }
    if (len == 1) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            std::snprintf(buf, sizeof buf, "\\u{%x}", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
    } else if (len == 2 && c == 0xc2 && static_cast<unsigned char>(s[i + 1]) < 0xa0) {
      // C1 control characters
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned char>(s[i + 1]));
      out += buf;
    } else {
      out.append(s, i, len);
    }
    i += len;
  }
  return out + "\"";
}

std::string data_folder_line(const fs::path& data_dir) { return "[cache] data folder: " + debug_path(data_dir); }

}  // namespace zv::app
