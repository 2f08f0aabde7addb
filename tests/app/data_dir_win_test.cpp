// The data folder on Windows: the per-user folders come from the environment
// in UTF-16 and "dataDir" from config.json in UTF-8; a user's name outside the
// system's code page must reach the folder unchanged.
#include <gtest/gtest.h>

#include <fstream>

#include "app/data_dir.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "support/temp_folder.hpp"

namespace zv::app {
namespace {

namespace fs = std::filesystem;


// Sets variables for one test and puts the old values back.
struct Env {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  void set(const std::string& name, const fs::path& value) {
    saved.emplace_back(name, platform::environment_text(name));
    platform::set_environment(name, platform::path_to_utf8(value));
  }
  ~Env() {
    for (auto& [name, value] : saved) platform::set_environment(name, value.value_or(""));
  }
};

TEST(WindowsDataDir, FoldersComeFromTheEnvironmentWhole) {
  zv::testing::TempFolder root("zv-data-dir");
  const fs::path user = root.path() / L"\u0418\u0432\u0430\u043d \u00e9\u4e2d";
  Env env;
  env.set("APPDATA", user / "AppData" / "Roaming");
  env.set("LOCALAPPDATA", user / "AppData" / "Local");
  const auto folders = app_folders();
  ASSERT_TRUE(folders.config && folders.local);
  EXPECT_EQ(*folders.config, user / "AppData" / "Roaming" / "com.zentavira.app");
  EXPECT_EQ(*folders.local, user / "AppData" / "Local" / "com.zentavira.app");
  EXPECT_EQ(resolve_data_dir(), user / "AppData" / "Local" / "com.zentavira.app" / "data");

  // The user's own choice in config.json, UTF-8 there, and the line that
  // announces it with its backslashes doubled.
  const fs::path chosen = root.path() / L"Daten \u00fc\u0416";
  fs::create_directories(*folders.config);
  const std::string text = platform::path_to_utf8(chosen);
  std::string escaped;
  for (char c : text) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  std::ofstream(*folders.config / "config.json", std::ios::binary) << "{\"dataDir\":\"" << escaped << "\"}";
  EXPECT_EQ(resolve_data_dir(), chosen);
  EXPECT_EQ(data_folder_line(chosen), "[cache] data folder: \"" + escaped + "\"");
}

}  // namespace
}  // namespace zv::app
