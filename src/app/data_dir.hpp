// Where the program keeps its settings file and its data folder: the per-user
// folders named after the application identifier, the user's own choice in
// config.json, and the folders of the program's former identifier. Used by the
// desktop application and the windowless core host alike.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zv::app {

inline constexpr std::string_view kIdentifier = "com.zentavira.app";
inline constexpr std::string_view kLegacyIdentifier = "com.vrexcharts.app";

// The per-user folders joined with the identifier; a folder is absent when the
// environment cannot name it.
struct AppFolders {
  std::optional<std::filesystem::path> config;  // roaming: config.json lives here
  std::optional<std::filesystem::path> local;   // local: the default data folder's parent
  std::filesystem::path temp;                   // the system's temporary folder
};

// From the environment: APPDATA / LOCALAPPDATA when set, else the XDG folders
// (XDG_CONFIG_HOME or ~/.config, XDG_DATA_HOME or ~/.local/share).
AppFolders app_folders();

// The data folder. Never fails and never creates it; copies a former
// config.json over when the current one is missing.
std::filesystem::path resolve_data_dir(const AppFolders& folders);
std::filesystem::path resolve_data_dir();
inline std::filesystem::path choose_data_dir() { return resolve_data_dir(); }

// A path as the log shows it: in double quotes, backslashes and quotes escaped,
// control characters written as escapes.
std::string debug_path(const std::filesystem::path& p);

// The start-up line that announces the data folder, without its line end.
std::string data_folder_line(const std::filesystem::path& data_dir);

}  // namespace zv::app
