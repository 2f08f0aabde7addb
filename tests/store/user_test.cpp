/*
 * Exercises the store's user entries, string values filed under a scope and a key, through the
 * real file system. Tests open a store on a temporary folder of their own, change entries with
 * set_user_entry and compare what list_user_entries reads back. Where the on-disk form matters,
 * they ask user_dir and user_file for paths, or plant files by hand with put_file before listing.
 * Together they pin down the size limits, deletion, the mapping from keys to file names, and the
 * confinement of entries to the "user" folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "store/store.hpp"
#include "support/temp_folder.hpp"

namespace zv {
namespace {

using testing::TempFolder;
using testing::files_below;
using Entries = std::map<std::string, std::string>;

// Plants raw bytes behind the store's back, for contents the store might not write itself. Parent
// folders are made first because the scope's folder need not exist yet. The stream is a temporary,
// so the file is flushed and closed before the function returns.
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
    // A first, small value makes a refusal visible: after an oversized write the key must still
    // hold "earlier". With a bad key this write is refused as well, so nothing is left to list.
    store->set_user_entry("app", c.key, std::string("earlier"));
    const std::string value(c.value_bytes, 'v');
    store->set_user_entry("app", c.key, value);
    const auto entries = store->list_user_entries("app");
    if (c.stored) {
      EXPECT_EQ(entries, (Entries{{c.key, value}}));
    } else if (!c.key.empty() && c.key.size() <= max_user_key_bytes) {
      // The key "big" is fine and only its value is one byte over, so the refused write must leave
      // the previous entry untouched.
      EXPECT_EQ(entries, (Entries{{c.key, "earlier"}})) << "an oversized value replaced the key";
    } else {
      EXPECT_TRUE(entries.empty());
      // A refused key must fail before anything reaches the disk, so not even the "user" folder
      // appears.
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
  // 101 characters but 202 bytes, against 100 characters and 200 bytes for k200. A limit counted
  // in characters would let both through.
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
  // nullopt deletes, whereas the empty string above was stored and listed as a value.
  store->set_user_entry("app", "zentavira.theme.v1", std::nullopt);
  EXPECT_TRUE(store->list_user_entries("app").empty());
  // Deleting what was never stored, in a used scope or an unused one, must be harmless and create
  // no entry.
  store->set_user_entry("app", "never.written", std::nullopt);
  store->set_user_entry("nowhere", "never.written", std::nullopt);
  EXPECT_TRUE(store->list_user_entries("app").empty());
  EXPECT_TRUE(store->list_user_entries("never").empty());
}

TEST(UserEntries, FileNamesAreCleanedButKeysComeFromTheFiles) {
  TempFolder dir;
  auto store = open_store(dir.path());
  store->set_user_entry("app", "my key/1", std::string("x"));
  store->set_user_entry("app", "plain.key-1", std::string("p"));
  // A name that cleaning leaves alone stays as it is, so files written before stay found.
  EXPECT_EQ(store->user_file("app", "plain.key-1"), store->user_dir("app") / "plain.key-1.json");
  EXPECT_EQ(store->user_dir("app"), dir.path() / "user" / "app");
  const auto moved = store->user_file("app", "my key/1").filename().string();
  // The space and the slash each become '_', and a '~' follows to set the name apart from that of
  // a key literally called "my_key_1". Only the prefix is checked, so the rest of the suffix is
  // free to change.
  EXPECT_EQ(moved.rfind("my_key_1~", 0), 0u) << moved;
  // "my key/1" cannot be recovered from its cleaned file name, so the listing has to take it from
  // the file's contents.
  EXPECT_EQ(store->list_user_entries("app"), (Entries{{"my key/1", "x"}, {"plain.key-1", "p"}}));
}

TEST(UserEntries, KeysAndScopesThatCleanAlikeStayApart) {
  struct Case {
    std::string first, second;
  };
  const Case keys[] = {{"chart/EURUSD", "chart_EURUSD"}, {"~", "."}, {"layout 1", "layout_1"},
                       {"a:b?", "a?b:"}, {"\xCE\xA9", "\xD0\xB6"}};
  for (const auto& c : keys) {
    SCOPED_TRACE(c.first + " / " + c.second);
    TempFolder dir;
    auto store = open_store(dir.path());
    store->set_user_entry("app", c.first, std::string("1"));
    store->set_user_entry("app", c.second, std::string("2"));
    EXPECT_EQ(store->list_user_entries("app"), (Entries{{c.first, "1"}, {c.second, "2"}}));
    // Removing one key of the pair must not take its lookalike along.
    store->set_user_entry("app", c.second, std::nullopt);
    EXPECT_EQ(store->list_user_entries("app"), (Entries{{c.first, "1"}}));
  }
  // Scopes become folder names, so they need the same separation: "." and "" must be neither the
  // "user" folder itself nor each other.
  const Case scopes[] = {{"app/x", "app_x"}, {".", ""}, {"/", "."}};
  for (const auto& c : scopes) {
    SCOPED_TRACE(c.first + " / " + c.second);
    TempFolder dir;
    auto store = open_store(dir.path());
    store->set_user_entry(c.first, "k", std::string("1"));
    store->set_user_entry(c.second, "k", std::string("2"));
    EXPECT_EQ(store->list_user_entries(c.first), (Entries{{"k", "1"}}));
    EXPECT_EQ(store->list_user_entries(c.second), (Entries{{"k", "2"}}));
  }
}

TEST(UserEntries, AKeyStoredUnderItsCleanedNameMovesAtItsNextChange) {
  TempFolder dir;
  auto store = open_store(dir.path());
  const auto folder = store->user_dir("app");
  // As an earlier version left them: "my key" under its cleaned name, beside
  // the key "my_key" itself, which owns that name.
  put_file(folder / "my_key.json", "{\"key\":\"my key\",\"value\":\"old\"}");
  put_file(folder / "other_.json", "{\"key\":\"other_\",\"value\":\"kept\"}");
  EXPECT_EQ(store->list_user_entries("app"), (Entries{{"my key", "old"}, {"other_", "kept"}}));

  store->set_user_entry("app", "my key", std::string("new"));
  // The old file has to go with the write; left behind, two files would claim "my key" with
  // different values.
  EXPECT_FALSE(std::filesystem::exists(folder / "my_key.json"));
  EXPECT_EQ(store->list_user_entries("app"), (Entries{{"my key", "new"}, {"other_", "kept"}}));

  // "other?" cleans to the name of "other_", whose file is not its own to remove.
  store->set_user_entry("app", "other?", std::string("mine"));
  // The deletion may remove a file under the cleaned name only if the key inside matches. Here
  // other_.json holds "other_", so it stays.
  store->set_user_entry("app", "other?", std::nullopt);
  EXPECT_EQ(store->list_user_entries("app"), (Entries{{"my key", "new"}, {"other_", "kept"}}));

  put_file(folder / "gone_.json", "{\"key\":\"gone!\",\"value\":\"old\"}");
  // Only the file under the cleaned name exists, so deletion must look there too, or "gone!" would
  // stay listed.
  store->set_user_entry("app", "gone!", std::nullopt);
  EXPECT_EQ(store->list_user_entries("app"), (Entries{{"my key", "new"}, {"other_", "kept"}}));
}

TEST(UserEntries, ListsOnlyReadableJsonEntries) {
  TempFolder dir;
  auto store = open_store(dir.path());
  store->set_user_entry("app", "good", std::string("1"));
  const auto folder = store->user_dir("app");
  put_file(folder / "good.1234-5.tmp", "{\"key\":\"temp\",\"value\":\"x\"}");
  put_file(folder / "other.txt", "{\"key\":\"txt\",\"value\":\"x\"}");
  put_file(folder / "caps.JSON", "{\"key\":\"caps\",\"value\":\"x\"}");
  // To std::filesystem a name that is just ".json" is a stem without an extension.
  put_file(folder / ".json", "{\"key\":\"dotonly\",\"value\":\"x\"}");
  put_file(folder / "null.json", "{\"key\":\"null\",\"value\":null}");
  put_file(folder / "missing.json", "{\"key\":\"missing\"}");
  put_file(folder / "broken.json", "{\"key\":");
  // A two-string array is read as key and value, so this one is listed.
  put_file(folder / "array.json", "[\"arr\",\"2\"]");
  // Surrounding white space and unknown members do not disqualify an entry.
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
  // Joined naively, scope ".." and key "terminals" would give user/../terminals.json, the very
  // file read above.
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
  // All five keys, "." and ".." included, keep entries of their own within the one scope.
  EXPECT_EQ(store->list_user_entries("..").size(), 5u);
}

}  // namespace
}  // namespace zv
