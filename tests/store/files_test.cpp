/*
 * Checks the file side of the store: how callers' text becomes path components, how a file is
 * replaced, what opening a store removes or accepts, and when remembered servers are written. Each
 * test works in a temporary folder or on plain strings, plants files with put_file where it needs
 * a starting state, and inspects the outcome with file_text and files_below. Remembered servers
 * are read from terminals.json on opening and then answered from memory, so tests can remove or
 * block that file while a store is open, and open another store to see what really reached the
 * disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/process.hpp"
#ifdef _WIN32
#include "platform/win_text.hpp"
#endif
#include "store/store.hpp"
#include "support/temp_folder.hpp"

namespace zv {
namespace {

using testing::TempFolder;
using testing::files_below;

// Creates the parent folders first, since a stream does not, and the temporary stream closes
// before the function returns, so the bytes can be read at once. Binary mode keeps line ends
// unchanged on Windows.
void put_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The substitute text turns an unreadable file into an ordinary mismatch that shows in the test
// output, instead of an access to an empty optional.
std::string file_text(const std::filesystem::path& p) {
  return read_whole_file(p).value_or("<missing>");
}

TEST(CleanPathComponent, KeepsSafeCharactersAndReplacesEachOtherCharacterOnce) {
  struct Case {
    std::string text, cleaned;
  };
  // Some literals are split after a hex escape because the escape would otherwise take in the
  // following hex digits: "\xAC1" would be read as one number, not as a byte and the character 1.
  const Case cases[] = {
      {"EURUSD", "EURUSD"},
      {"Az09#+-._", "Az09#+-._"},
      {"a b", "a_b"},
      {"a/b", "a_b"},
      {"a\\b", "a_b"},
      {"a:b", "a_b"},
      {"US 30*", "US_30_"},
      {"\xCE\xA9\xD0\xB6", "__"},           // two non-Latin characters, two bytes each
      {"\xE2\x82\xAC" "1", "_1"},           // a three-byte character
      {"\xF0\x9F\x98\x80", "_"},            // a four-byte character
      {"\xFF" "a", "_a"},                   // a byte that begins no character
      {"a\tb\n", "a_b_"},
      {"...", "..."},
      {"../x", ".._x"},
      {".hidden", ".hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_path_component(c.text), c.cleaned) << c.text;
}

TEST(CleanPathComponent, NeverNamesTheFolderItselfOrItsParent) {
  // An empty component would vanish from the path and a dot would name the folder itself, so both
  // become an underscore; each dot of the parent name is replaced, giving two.
  EXPECT_EQ(clean_path_component(""), "_");
  EXPECT_EQ(clean_path_component("."), "_");
  EXPECT_EQ(clean_path_component(".."), "__");
}

// Every path a caller's text builds stays inside the folder its kind belongs to,
// at the depth the layout gives it.
TEST(StorePaths, NoCallerTextEscapesItsFolder) {
  TempFolder dir;
  auto store = open_store(dir.path());
  auto ticks = new_tick_cache(dir.path());
  const std::string hostile[] = {"", ".", "..", "../..", "/etc/passwd", "..\\..", "a/../../b",
                                 "C:\\Windows", "terminals"};
  // Normalizing first resolves any parent step in the middle of the path, so one that climbs out
  // shows up as a leading ".." in the relative path. The exact count also catches text that adds
  // or swallows a level: specs/a/b.json counts 2 below specs.
  const auto inside = [&](const std::filesystem::path& p, const std::filesystem::path& folder,
                          int depth) {
    const auto rel = p.lexically_normal().lexically_relative(folder);
    int parts = 0;
    for (const auto& part : rel) {
      if (part == ".." || part == "." || part.empty()) return false;
      ++parts;
    }
    return parts == depth;
  };
  const auto root = dir.path();
  for (const auto& a : hostile) {
    for (const auto& b : hostile) {
      SCOPED_TRACE("'" + a + "' '" + b + "'");
      EXPECT_TRUE(inside(store->symbols_path(a), root / "symbols", 1));
      EXPECT_TRUE(inside(store->calendar_path(a), root / "calendar", 1));
      EXPECT_TRUE(inside(store->spec_path(a, b), root / "specs", 2));
      EXPECT_TRUE(inside(store->bars_path(a, b, 16385), root / "bars", 3));
      // user_dir yields only the folder, so the file name is built here from the cleaned text.
      EXPECT_TRUE(inside(store->user_dir(a) / (clean_path_component(b) + ".json"), root / "user", 2));
      // A negative day number must still give a single plain file name.
      EXPECT_TRUE(inside(ticks->tick_day_path(a, b, -3), root / "ticks", 3));
    }
  }
}

TEST(StorePaths, FollowTheLayout) {
  TempFolder dir;
  auto store = open_store(dir.path());
  const auto root = dir.path();
  EXPECT_EQ(store->symbols_path("Demo 1"), root / "symbols" / "Demo_1.json");
  EXPECT_EQ(store->spec_path("Demo", "EUR/USD"), root / "specs" / "Demo" / "EUR_USD.json");
  EXPECT_EQ(store->calendar_path("Demo"), root / "calendar" / "Demo.json");
  EXPECT_EQ(store->bars_path("Demo", "EURUSD", 16385), root / "bars" / "Demo" / "EURUSD" / "16385.bars");
  EXPECT_EQ(store->user_dir("app"), root / "user" / "app");
  EXPECT_EQ(new_tick_cache(root)->tick_day_path("A/B", "EURUSD", 20000),
            root / "ticks" / "A_B" / "EURUSD" / "20000.ticks");
}

TEST(WriteAtomic, CreatesTheFolderChainAndLeavesNoTemporaryFile) {
  TempFolder dir;
  const auto target = dir.path() / "a" / "b" / "c" / "16385.bars";
  ASSERT_TRUE(write_atomic(target, "first"));
  EXPECT_EQ(file_text(target), "first");
  // The second write meets an existing file, so replacing is covered as well as creating.
  ASSERT_TRUE(write_atomic(target, "second"));
  EXPECT_EQ(file_text(target), "second");
  EXPECT_EQ(files_below(dir.path()), std::vector<std::string>{"a/b/c/16385.bars"});
}

TEST(WriteAtomic, FailureLeavesTheTargetAndNoTemporaryFile) {
  TempFolder dir;
  // A folder where the file should go: the rename fails.
  const auto target = dir.path() / "x.json";
  std::filesystem::create_directories(target / "inner");
  EXPECT_FALSE(write_atomic(target, "bytes"));
  EXPECT_TRUE(std::filesystem::is_directory(target));
  // The folders still exist at this point, so an empty list shows that files_below reports files
  // only and that no temporary file stayed behind.
  EXPECT_EQ(files_below(dir.path()), std::vector<std::string>{});
  // A file where a folder should go: nothing can be created.
  put_file(dir.path() / "f", "keep");
  EXPECT_FALSE(write_atomic(dir.path() / "f" / "g.json", "bytes"));
  EXPECT_EQ(file_text(dir.path() / "f"), "keep");
}

TEST(WriteAtomic, LeavesOtherFilesOfTheFolderAlone) {
  TempFolder dir;
  // An old-style temporary file of the same target belongs to nobody now.
  put_file(dir.path() / "terminals.tmp", "stale");
  ASSERT_TRUE(write_atomic(dir.path() / "terminals.json", "{}"));
  EXPECT_EQ(file_text(dir.path() / "terminals.tmp"), "stale");
  EXPECT_EQ(file_text(dir.path() / "terminals.json"), "{}");
}

TEST(WriteAtomic, AFailedWriteIsLoggedOnceWithTheSystemsReason) {
  TempFolder dir;
  auto store = open_store(dir.path());
  // A file where the settings folder should be: every settings write fails.
  put_file(dir.path() / "user", "in the way");
  ::testing::internal::CaptureStderr();
  store->set_user_entry("app", "theme", std::string("dark"));
  const std::string log = ::testing::internal::GetCapturedStderr();
#ifdef _WIN32
  // Windows reports a file on the way as a path that is not there.
  const std::string reason = platform::win::error_text(ERROR_PATH_NOT_FOUND);
#else
  const std::string reason = "Not a directory (os error 20)";
#endif
  const std::string line =
      "[cache] could not write " + (dir.path() / "user" / "app" / "theme.json").string() + ": " + reason + "\n";
  // The whole capture is compared rather than searched, so a second line or any other output would
  // fail the test.
  EXPECT_EQ(log, line);
}

TEST(OpenStore, RemovesTemporaryFilesThatAnEarlierRunLeft) {
  TempFolder dir;
  // An id other than this process's own, so the names built from it look like the leavings of
  // another process.
  const std::string other = std::to_string(platform::current_process_id() + 1);
  put_file(dir.path() / "terminals.json", "{\"T1\":\"Demo\"}");
  put_file(dir.path() / ("terminals.json." + other + "-0.tmp"), "{\"T1\":");
  put_file(dir.path() / "bars" / "Demo" / "EURUSD" / ("1.bars." + other + "-9.tmp"), "half");
  put_file(dir.path() / "ticks" / "Demo" / "EURUSD" / ("20000.ticks." + other + "-2.tmp"), "half");
  // This name ends in .tmp but lacks the number pair before it, so the cleanup must leave it
  // alone.
  put_file(dir.path() / "user" / "app" / "notes.tmp", "not one of ours");
  auto store = open_store(dir.path());
  EXPECT_EQ(store->remembered_server("T1"), "Demo");
  EXPECT_EQ(files_below(dir.path()), (std::vector<std::string>{"terminals.json", "user/app/notes.tmp"}));
}

TEST(OpenStore, StartsEmptyOnAnythingButAnObjectOfStringsAndLeavesTheFile) {
  // Some of these contain a good T1 entry, but trailing text or a trailing comma makes the whole
  // document invalid, and nothing is taken from it.
  const char* contents[] = {"", "[]", "[\"a\"]", "{\"T1\":5}", "{\"T1\":\"S\"} x", "{\"T1\":null}",
                            "nonsense", "{\"T1\":\"S\",}"};
  for (const char* content : contents) {
    SCOPED_TRACE(content);
    TempFolder dir;
    put_file(dir.path() / "terminals.json", content);
    auto store = open_store(dir.path());
    EXPECT_FALSE(store->remembered_server("T1"));
    EXPECT_EQ(file_text(dir.path() / "terminals.json"), content);
  }
}

TEST(OpenStore, ReadsTheRememberedServers) {
  TempFolder dir;
  put_file(dir.path() / "terminals.json",
           " {\"T1\" : \"Demo-1\", \"T2\":\"Live \\u00e9\", \"T1\":\"Demo-2\"}\n");
  auto store = open_store(dir.path());
  EXPECT_EQ(store->remembered_server("T1"), "Demo-2");  // the last of a repeated member
  // The JSON escape for U+00E9 comes back as its two UTF-8 bytes, C3 A9.
  EXPECT_EQ(store->remembered_server("T2"), "Live \xC3\xA9");
  EXPECT_FALSE(store->remembered_server("T3"));

  TempFolder empty;
  EXPECT_FALSE(open_store(empty.path())->remembered_server("T1"));
  // Opening a store on an empty folder creates no file.
  EXPECT_EQ(files_below(empty.path()), std::vector<std::string>{});
}

TEST(RememberServer, WritesOnlyWhenAnEntryChanges) {
  TempFolder dir;
  const auto file = dir.path() / "terminals.json";
  auto store = open_store(dir.path());

  // An empty server name is ignored: it is neither kept in memory nor written.
  store->remember_server("T1", "");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(store->remembered_server("T1"));

  store->remember_server("T1", "Demo");
  EXPECT_EQ(file_text(file), "{\"T1\":\"Demo\"}");
  // With the file gone, any write would bring it back, so its absence after the repeated call
  // shows that none took place.
  std::filesystem::remove(file);
  store->remember_server("T1", "Demo");
  EXPECT_FALSE(std::filesystem::exists(file)) << "an unchanged entry rewrote the file";

  store->remember_server("T1", "Live");
  store->remember_server("T\"2", "a\\b");
  // Members come out sorted by key, not in the order they were added: the quote in T"2 sorts
  // before the digit in T1.
  EXPECT_EQ(file_text(file), "{\"T\\\"2\":\"a\\\\b\",\"T1\":\"Live\"}");
  // A fresh store has only the file to go by, so this checks that the escaping is undone on
  // reading.
  EXPECT_EQ(open_store(dir.path())->remembered_server("T\"2"), "a\\b");
}

TEST(RememberServer, KeepsTheEntryWhenTheFileCannotBeWritten) {
  TempFolder dir;
  // A folder under the file's own name makes the write fail, yet the running store must still
  // answer from memory.
  std::filesystem::create_directories(dir.path() / "terminals.json" / "x");
  auto store = open_store(dir.path());
  store->remember_server("T1", "Demo");
  EXPECT_EQ(store->remembered_server("T1"), "Demo");
}

}  // namespace
}  // namespace zv
