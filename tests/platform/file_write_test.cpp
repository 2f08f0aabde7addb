// The one atomic file write: what a reader finds after a write or a failed
// write, what the failure says, and the sweep of temporary files a crash left.
#include "platform/file_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using namespace zv::platform;
using zv::testing::files_below;
using zv::testing::read_file;
using zv::testing::TempFolder;
using zv::testing::write_file;

namespace {

TEST(FileWrite, ReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
  TempFolder dir;
  const auto target = dir.path() / "a" / "b" / "16385.bars";
  ASSERT_TRUE(write_file_atomic(target, "first"));
  const std::string_view parts[] = {"sec", "", "ond"};
  ASSERT_TRUE(write_file_atomic(target, std::span<const std::string_view>(parts)));
  EXPECT_EQ(read_file(target), "second");
  EXPECT_EQ(files_below(dir.path()), std::vector<std::string>{"a/b/16385.bars"});
}

TEST(FileWrite, ModeAndDurableWriteGiveThePrivateFile) {
  TempFolder dir;
  const auto target = dir.path() / "key.bin";
  ASSERT_TRUE(write_file_atomic(target, "k", AtomicWrite{.mode = 0600, .durable = true}));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(target), "k");
}

TEST(FileWrite, FailureCarriesTheSystemReasonAndKeepsTheOldContent) {
  struct Case {
    const char* name;
    std::string target;  // relative to the folder
    std::string reason;  // the system's text in the error
  };
  const std::vector<Case> cases = {
      // A file where a folder should be: nothing can be created below it.
      {"folder is a file", "plain/inner.json", "Not a directory (os error 20)"},
      // A folder where the file should go: the rename fails and the temporary file goes.
      {"target is a folder", "box", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    write_file(dir.path() / "plain", "old");
    write_file(dir.path() / "box" / "keep", "old");
    auto written = write_file_atomic(dir.path() / c.target, "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.msg(), c.reason);
    EXPECT_EQ(files_below(dir.path()), (std::vector<std::string>{"box/keep", "plain"}));
    EXPECT_EQ(read_file(dir.path() / "plain"), "old");
  }
}

TEST(FileWrite, TemporaryNamesAreToldApart) {
  struct Case {
    std::string name;
    bool temporary;
  };
  const std::vector<Case> cases = {
      {"terminals.json.123-0.tmp", true},
      {"16385.bars.99-12345.tmp", true},
      {"EURUSD.4242-7.tmp", true},
      {"terminals.tmp", false},
      {"terminals.json", false},
      {".123-4.tmp", false},
      {"a.12x-4.tmp", false},
      {"a.123-.tmp", false},
      {"a.-4.tmp", false},
      {"a.123-4.tmpx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_write_temporary(c.name), c.temporary) << c.name;
}

TEST(FileWrite, LeftoversOfEarlierRunsAreRemovedAtAnyDepth) {
  TempFolder dir;
  const std::string own = std::to_string(::getpid());
  const std::string other = std::to_string(::getpid() + 1);
  write_file(dir.path() / "terminals.json", "{}");
  write_file(dir.path() / ("terminals.json." + other + "-0.tmp"), "half");
  write_file(dir.path() / "bars" / "Demo" / "EURUSD" / ("1.bars." + other + "-3.tmp"), "half");
  write_file(dir.path() / "user" / "app" / ("k.json." + own + "-1.tmp"), "ours, under way");
  write_file(dir.path() / "user" / "app" / "notes.tmp", "someone else's");
  EXPECT_EQ(remove_write_leftovers(dir.path()), 2u);
  EXPECT_EQ(files_below(dir.path()),
            (std::vector<std::string>{"terminals.json", "user/app/k.json." + own + "-1.tmp", "user/app/notes.tmp"}));
  EXPECT_EQ(remove_write_leftovers(dir.path() / "missing"), 0u);
}

}  // namespace
