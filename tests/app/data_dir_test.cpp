/*
 * Checks which data folder is chosen from the files on disk and from the environment. A string
 * dataDir in config.json comes first, and a legacy config is copied into place beforehand if there
 * is no current one. Otherwise the legacy data folder is used as long as nothing stands at the
 * default path, and the default after that. The fixture hands in its own folders, so its tests
 * stay inside one temporary tree; the environment test changes variables of the whole process.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/data_dir.hpp"

namespace fs = std::filesystem;
using namespace zv::app;

namespace {

// A fresh tree standing for the per-user folders:
//   <root>/roaming/com.zentavira.app   (config.json)
//   <root>/local/com.zentavira.app     (data)
//   <root>/tmp
class DataDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep parallel runs apart; the removal below clears what
    // an earlier process with the same id may have left.
    root = fs::temp_directory_path() / ("zv-data-dir-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    // Only the temporary folder is made. The roaming and local ones stay absent, so a test can
    // tell what the code under test created.
    fs::create_directories(root / "tmp");
    folders.config = root / "roaming" / kIdentifier;
    folders.local = root / "local" / kIdentifier;
    folders.temp = root / "tmp";
  }
  void TearDown() override { fs::remove_all(root); }

  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before anything reads it.
    std::ofstream(p, std::ios::binary) << text;
  }
  // This and default_data dereference an optional, so neither may be called once a test has reset
  // the folder it uses. The legacy paths start at root and do not depend on that.
  fs::path config_json() const { return *folders.config / "config.json"; }
  fs::path legacy_config_json() const { return root / "roaming" / kLegacyIdentifier / "config.json"; }
  fs::path default_data() const { return *folders.local / "data"; }
  fs::path legacy_data() const { return root / "local" / kLegacyIdentifier / "data"; }

  fs::path root;
  AppFolders folders;
};

}  // namespace

TEST_F(DataDir, ConfigJsonDecidesOnlyWithAStringDataDir) {
  struct Case {
    const char* config;  // nullptr: no file
    const char* expected;  // nullptr: the default folder
  } cases[] = {
      {R"({"dataDir":"D:\\Charts"})", "D:\\Charts"},
      {R"({"dataDir":"/srv/charts","other":1})", "/srv/charts"},
      {R"({"dataDir":"relative/dir"})", "relative/dir"},
      {R"({"dataDir":" padded "})", " padded "},
      {R"({"dataDir":""})", ""},
      {R"({"dataDir":5})", nullptr},
      {R"({"dataDir":null})", nullptr},
      {R"({"dataDir":true})", nullptr},
      {R"({"dataDir":["x"]})", nullptr},
      {R"({"dataDir":{"a":"b"}})", nullptr},
      {R"({"DataDir":"/x"})", nullptr},
      {R"(["/x"])", nullptr},
      {R"("/x")", nullptr},
      {"not json", nullptr},
      {R"({"dataDir":"/x")", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  // A value that is not a string, a key in another case, a document that is not an object and
  // broken JSON all fall back to the default without an error. An accepted string is taken as it
  // stands: padding is kept and a relative path stays relative.
  for (const auto& c : cases) {
    fs::remove(config_json());
    if (c.config) write(config_json(), c.config);
    fs::path expected = c.expected ? fs::path(c.expected) : default_data();
    EXPECT_EQ(resolve_data_dir(folders), expected) << (c.config ? c.config : "(no file)");
  }
  EXPECT_FALSE(fs::exists(default_data())) << "the data folder is never created here";
}

TEST_F(DataDir, LegacyConfigIsCopiedAndDecidesAtTheSameStart) {
  write(legacy_config_json(), R"({"dataDir":"/old/charts"})");
  // One call both copies the legacy file and reads the choice from it, so the user's folder is not
  // missed at the first start.
  EXPECT_EQ(resolve_data_dir(folders), fs::path("/old/charts"));
  ASSERT_TRUE(fs::is_regular_file(config_json()));
  EXPECT_TRUE(fs::is_regular_file(legacy_config_json())) << "the legacy file stays";
  // Nothing but config.json is left behind in the configuration folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(*folders.config)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(DataDir, BothConfigsPresentTheCurrentOneDecides) {
  write(legacy_config_json(), R"({"dataDir":"/old"})");
  write(config_json(), R"({"dataDir":"/new"})");
  EXPECT_EQ(resolve_data_dir(folders), fs::path("/new"));
  std::ifstream in(config_json());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The current file must keep its content, as a copy made without looking first would overwrite
  // it.
  EXPECT_EQ(text, R"({"dataDir":"/new"})");
}

TEST_F(DataDir, LegacyConfigThatIsAFolderIsNotCopied) {
  // This makes config.json itself a folder, so a check for mere existence would accept it; only a
  // regular file may be copied.
  fs::create_directories(legacy_config_json());
  EXPECT_EQ(resolve_data_dir(folders), default_data());
  EXPECT_FALSE(fs::exists(config_json()));
}

TEST_F(DataDir, LegacyDataFolderIsUsedInPlaceUntilTheDefaultExists) {
  struct Case {
    bool default_exists, default_is_file, legacy_dir, legacy_is_file;
    bool expect_legacy;
  } cases[] = {
      {false, false, false, false, false},
      {false, false, true, false, true},
      {true, false, true, false, false},   // an empty default folder wins
      {true, true, true, false, false},    // anything at the default path wins
      {false, false, false, true, false},  // a legacy "data" that is a file is not a folder
  };
  for (const auto& c : cases) {
    // Clears both the current and the legacy folder, so each row starts from nothing.
    fs::remove_all(root / "local");
    if (c.default_exists) {
      if (c.default_is_file)
        write(default_data(), "x");
      else
        fs::create_directories(default_data());
    }
    if (c.legacy_dir) fs::create_directories(legacy_data());
    if (c.legacy_is_file) write(legacy_data(), "x");
    EXPECT_EQ(resolve_data_dir(folders), c.expect_legacy ? legacy_data() : default_data())
        << c.default_exists << c.default_is_file << c.legacy_dir << c.legacy_is_file;
    // The path is only chosen: even when the default is the answer it must not appear on disk, or
    // the next start would no longer find the legacy folder eligible.
    EXPECT_EQ(fs::exists(default_data()), c.default_exists) << "nothing is copied or created";
  }
}

TEST_F(DataDir, ADataDirFromConfigIgnoresTheLegacyDataFolder) {
  // With no default folder present this one would be chosen, so the result shows that config.json
  // is asked first.
  fs::create_directories(legacy_data());
  write(config_json(), R"({"dataDir":"/mine"})");
  EXPECT_EQ(resolve_data_dir(folders), fs::path("/mine"));
}

TEST_F(DataDir, WithoutALocalFolderTheTemporaryFolderIsUsed) {
  folders.local.reset();
  // The fallback sits under a plain "zentavira" folder, not under the identifier used elsewhere.
  // The legacy name keeps its identifier here too, and wins once its folder exists.
  EXPECT_EQ(resolve_data_dir(folders), root / "tmp" / "zentavira" / "data");
  fs::create_directories(root / "tmp" / kLegacyIdentifier / "data");
  EXPECT_EQ(resolve_data_dir(folders), root / "tmp" / kLegacyIdentifier / "data");
}

TEST_F(DataDir, WithoutAConfigurationFolderThereIsNoSettingsFile) {
  // The legacy file is there, but without a configuration folder it is neither copied nor read, so
  // its "/old" has no effect.
  write(legacy_config_json(), R"({"dataDir":"/old"})");
  folders.config.reset();
  EXPECT_EQ(resolve_data_dir(folders), default_data());
}

TEST(AppFolders, FromTheEnvironment) {
  struct Case {
    const char *appdata, *localappdata, *xdg_config, *xdg_data, *home;
    const char *config, *local;  // nullptr: absent
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "/home/u", "/home/u/.config", "/home/u/.local/share"},
      {nullptr, nullptr, "/cfg", "/dat", "/home/u", "/cfg", "/dat"},
      {nullptr, nullptr, "relative", "", "/home/u", "/home/u/.config", "/home/u/.local/share"},
      {"/roam", "/loc", "/cfg", "/dat", "/home/u", "/roam", "/loc"},
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  // A null value removes the variable, which is not the same as setting it to an empty one.
  auto set = [](const char* name, const char* v) {
    if (v)
      ::setenv(name, v, 1);
    else
      ::unsetenv(name);
  };
  const char* saved_home = std::getenv("HOME");
  // A copy is needed because the pointer from getenv may no longer be valid once HOME is changed
  // below.
  std::string home_copy = saved_home ? saved_home : "";
  for (const auto& c : cases) {
    set("APPDATA", c.appdata);
    set("LOCALAPPDATA", c.localappdata);
    set("XDG_CONFIG_HOME", c.xdg_config);
    set("XDG_DATA_HOME", c.xdg_data);
    set("HOME", c.home);
    // Each folder is looked up on its own: APPDATA or LOCALAPPDATA first, then the XDG variable if
    // its path is absolute, then HOME. So "relative" is passed over for /home/u/.config, and with
    // none of them set the folder is absent.
    auto f = app_folders();
    if (c.config)
      EXPECT_EQ(f.config, fs::path(c.config) / kIdentifier);
    else
      EXPECT_FALSE(f.config.has_value());
    if (c.local)
      EXPECT_EQ(f.local, fs::path(c.local) / kIdentifier);
    else
      EXPECT_FALSE(f.local.has_value());
  }
  for (const char* n : {"APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) ::unsetenv(n);
  set("HOME", saved_home ? home_copy.c_str() : nullptr);
}

TEST(DataFolderLine, QuotesAndEscapesThePath) {
  struct Case {
    std::string path, line;
  } cases[] = {
      {"C:\\Data", R"([cache] data folder: "C:\\Data")"},
      {"/home/u/.local/share/com.zentavira.app/data", R"([cache] data folder: "/home/u/.local/share/com.zentavira.app/data")"},
      {"", R"([cache] data folder: "")"},
      {"with \"quotes\"", R"([cache] data folder: "with \"quotes\"")"},
      {"tab\there", R"([cache] data folder: "tab\there")"},
      {"line\nbreak", R"([cache] data folder: "line\nbreak")"},
      {"bell\x07", R"([cache] data folder: "bell\u{7}")"},
      {"it's", R"([cache] data folder: "it's")"},
      {"Daten/Ü/图表", R"([cache] data folder: "Daten/Ü/图表")"},
      {"bad\xff", R"([cache] data folder: "bad\xFF")"},
  };
  for (const auto& c : cases) EXPECT_EQ(data_folder_line(c.path), c.line) << c.path;
}
