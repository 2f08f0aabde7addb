#include <gtest/gtest.h>

#include <fstream>

#include "store/store.hpp"
#include "store/temp_folder.hpp"

namespace zv {
namespace {

using testing::TempFolder;
using testing::files_below;
using Entries = std::map<std::string, std::string>;

void put_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(UserEntries, KeyAndValueLimits) {
  struct Case {
    const char* name;
    std::string key;
    std::size_t value_bytes;
    bool stored;
  };
  const Case cases[] = {
      {"a key of 200 bytes", std::string(200, 'k'), 5, true},
      {"a key of 201 bytes", std::string(201, 'k'), 5, false},
      {"an empty key", "", 5, false},
      {"a value of 16 MiB", "big", max_user_value_bytes, true},
      {"a value of 16 MiB and one byte", "big", max_user_value_bytes + 1, false},
      {"an empty value", "empty", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    auto store = open_store(dir.path());
    store->set_user_entry("app", c.key, std::string("earlier"));
    const std::string value(c.value_bytes, 'v');
    store->set_user_entry("app", c.key, value);
    const auto entries = store->list_user_entries("app");
    if (c.stored) {
      EXPECT_EQ(entries, (Entries{{c.key, value}}));
    } else if (!c.key.empty() && c.key.size() <= max_user_key_bytes) {
      EXPECT_EQ(entries, (Entries{{c.key, "earlier"}})) << "an oversized value replaced the key";
    } else {
      EXPECT_TRUE(entries.empty());
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "user"));
    }
  }
}

TEST(UserEntries, MultiByteKeysCountBytes) {
  TempFolder dir;
  auto store = open_store(dir.path());
  const std::string omega = "\xCE\xA9";  // two bytes
  std::string k200, k202;
  for (int i = 0; i < 100; ++i) k200 += omega;
  k202 = k200 + omega;
  store->set_user_entry("app", k200, std::string("a"));
  store->set_user_entry("app", k202, std::string("b"));
  EXPECT_EQ(store->list_user_entries("app"), (Entries{{k200, "a"}}));
}

TEST(UserEntries, NoneDeletesAndAnEmptyStringIsAValue) {
  TempFolder dir;
  auto store = open_store(dir.path());
  store->set_user_entry("app", "zentavira.theme.v1", std::string(""));
  EXPECT_EQ(store->list_user_entries("app"), (Entries{{"zentavira.theme.v1", ""}}));
  store->set_user_entry("app", "zentavira.theme.v1", std::nullopt);
  EXPECT_TRUE(store->list_user_entries("app").empty());
  store->set_user_entry("app", "never.written", std::nullopt);
  store->set_user_entry("nowhere", "never.written", std::nullopt);
  EXPECT_TRUE(store->list_user_entries("app").empty());
  EXPECT_TRUE(store->list_user_entries("never").empty());
}

TEST(UserEntries, FileNamesAreCleanedButKeysComeFromTheFiles) {
  TempFolder dir;
  auto store = open_store(dir.path());
  store->set_user_entry("app", "my key/1", std::string("x"));
  EXPECT_TRUE(std::filesystem::exists(store->user_dir("app") / "my_key_1.json"));
  EXPECT_EQ(store->list_user_entries("app"), (Entries{{"my key/1", "x"}}));
  // Keys that clean to the same name share one file: the later write wins.
  store->set_user_entry("app", "my:key?1", std::string("y"));
  EXPECT_EQ(store->list_user_entries("app"), (Entries{{"my:key?1", "y"}}));
  EXPECT_EQ(read_whole_file(store->user_dir("app") / "my_key_1.json"),
            "{\"key\":\"my:key?1\",\"value\":\"y\"}");
}

TEST(UserEntries, ListsOnlyReadableJsonEntries) {
  TempFolder dir;
  auto store = open_store(dir.path());
  store->set_user_entry("app", "good", std::string("1"));
  const auto folder = store->user_dir("app");
  put_file(folder / "good.1234-5.tmp", "{\"key\":\"temp\",\"value\":\"x\"}");
  put_file(folder / "other.txt", "{\"key\":\"txt\",\"value\":\"x\"}");
  put_file(folder / "caps.JSON", "{\"key\":\"caps\",\"value\":\"x\"}");
  put_file(folder / ".json", "{\"key\":\"dotonly\",\"value\":\"x\"}");
  put_file(folder / "null.json", "{\"key\":\"null\",\"value\":null}");
  put_file(folder / "missing.json", "{\"key\":\"missing\"}");
  put_file(folder / "broken.json", "{\"key\":");
  put_file(folder / "array.json", "[\"arr\",\"2\"]");
  put_file(folder / "extra.json", " {\"key\":\"extra\",\"value\":\"3\",\"more\":[1]}\n");
  std::filesystem::create_directories(folder / "dir.json");
  EXPECT_EQ(store->list_user_entries("app"),
            (Entries{{"good", "1"}, {"arr", "2"}, {"extra", "3"}}));
}

TEST(UserEntries, NoScopeOrKeyReachesOutsideItsFolder) {
  TempFolder dir;
  auto store = open_store(dir.path());
  store->remember_server("T1", "Demo");
  const auto before = read_whole_file(dir.path() / "terminals.json");
  for (const std::string scope : {"..", ".", "", "../..", "/"}) {
    for (const std::string key : {"terminals", "..", ".", "../terminals", "../../terminals"}) {
      store->set_user_entry(scope, key, std::string("overwritten"));
    }
  }
  EXPECT_EQ(read_whole_file(dir.path() / "terminals.json"), before);
  for (const auto& f : files_below(dir.path())) {
    if (f != "terminals.json") {
      EXPECT_EQ(f.rfind("user/", 0), 0u) << f;
    }
  }
  EXPECT_EQ(store->list_user_entries("..").at("terminals"), "overwritten");
  EXPECT_EQ(store->list_user_entries("..").size(), 5u);
}

}  // namespace
}  // namespace zv
