// The terminals' text files, the bridge file and the bridge's entry in
// services.ini: reading in both encodings, the listed test, and rewrites
// compared byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#ifdef _WIN32
#include "platform/win_text.hpp"
#endif
#include "support/file_identity.hpp"
#include "terminals/fixture.hpp"
#include "terminals/terminals.hpp"

using namespace zv::terminals;
using zv::testing::read_file;
using zv::testing::TempTree;
using zv::testing::utf16le;
using zv::testing::write_file;

namespace {

// Built from pointer and length, so zero bytes in the bridge do not cut the string short and it
// can be compared with read_file byte for byte.
std::string held_text() {
  auto h = held_bridge();
  return std::string(reinterpret_cast<const char*>(h.data()), h.size());
}

// Serves as input and as expected output. Its lines must end in CR LF and keep this order, because
// the rewrite cases expect this very block back after one empty line.
const std::string kEnabledBlock =
    "<service>\r\nname=ZentaviraBridge\r\npath=Services\\ZentaviraBridge.ex5\r\nexpertmode=0\r\nenabled=1\r\n"
    "<inputs>\r\n</inputs>\r\n</service>\r\n";

const std::string kOtherBlock = "<service>\r\nname=Other\r\npath=Services\\Other.ex5\r\nenabled=1\r\n</service>\r\n";

}  // namespace

// The UTF-16 mark is dropped in reading, but the UTF-8 mark stays as three bytes at the front of
// the text. A missing file gives no value, which callers can tell from an empty text.
TEST(TerminalText, ThreeEncodingsReadAsOneText) {
  TempTree t;
  write_file(t.root() / "a.txt", utf16le("C:\\MT5\r\n"));
  write_file(t.root() / "b.txt", "\xEF\xBB\xBF" "C:\\MT5\r\n");
  write_file(t.root() / "c.txt", "C:\\MT5\r\n");
  EXPECT_EQ(read_terminal_text(t.root() / "a.txt"), "C:\\MT5\r\n");
  EXPECT_EQ(read_terminal_text(t.root() / "b.txt"), "\xEF\xBB\xBF" "C:\\MT5\r\n");
  EXPECT_EQ(read_terminal_text(t.root() / "c.txt"), "C:\\MT5\r\n");
  EXPECT_EQ(read_terminal_text(t.root() / "missing.txt"), std::nullopt);
}

// The surrogate cases hold zero bytes and so need an explicit length. FF FE 00 D8 61 00 is the
// mark, the unit D800 without a partner and the letter a, which decodes to U+FFFD and a.
TEST(TerminalText, DecodingEdges) {
  struct Case {
    std::string bytes;
    std::string text;
    bool exact;
  } cases[] = {
      {utf16le("ab") + "c", "ab", true},                                 // odd last byte ignored
      {std::string("\xFF\xFE\x00\xD8" "a\x00", 6), "\xEF\xBF\xBD" "a", false},  // lone high surrogate
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80", true},    // pair: U+1F600
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", false},                          // invalid UTF-8
      {"\xFE\xFF\x00\x41", "\xEF\xBF\xBD\xEF\xBF\xBD\x00" "A", false},   // big-endian is not recognised
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_terminal_text(c.bytes), c.text);
    // The exact decoder gives no value once a replacement character had to stand in. An ignored
    // odd last byte and an empty input still count as exact.
    EXPECT_EQ(decode_terminal_text_exactly(c.bytes).has_value(), c.exact);
  }
  // The letter a is 61 00 and U+1F600 becomes the pair D83D DE00, stored as 3D D8 00 DE. With the
  // two bytes of the mark that makes the 8 given here.
  EXPECT_EQ(encode_utf16le_with_bom("a\xF0\x9F\x98\x80"), std::string("\xFF\xFE" "a\x00\x3D\xD8\x00\xDE", 8));
}

TEST(TerminalText, TrimAndLower) {
  // Trimming goes by Unicode: U+3000 at the front and U+00A0 at the end are removed, while the
  // blank between x and y stays.
  EXPECT_EQ(trim_white_space("\xE3\x80\x80 \t x y\r\n\xC2\xA0"), "x y");
  EXPECT_EQ(trim_white_space("\xEF\xBB\xBF x"), "\xEF\xBB\xBF x");  // U+FEFF is not white space
  EXPECT_EQ(unicode_lower("MetaTrader \xC3\x84\xC3\x96"), "metatrader \xC3\xA4\xC3\xB6");
  // Lowering can lengthen a text: U+0130, two bytes, becomes i and the combining dot U+0307, three
  // bytes, so offsets into the result need not fit the input.
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");
}

// The second, indented opening line starts the block afresh, so name=A is lost and the indent is
// kept. The stray closing line is skipped, and the last block is dropped because it never closes.
TEST(ServiceList, BlocksAndPaths) {
  const std::string text =
      "junk\r\n<service>\r\nname=A\r\n  <service>\r\npath=services/zentavirabridge.EX5\r\nenabled=1\r\n\r\r\n"
      "</service>\r\nbetween\n</service>\n<service>\npath=X\\Other.ex5\npath=Services\\ZentaviraBridge.ex5\n"
      "</service>\n<service>\npath=open.ex5";
  const auto blocks = service_blocks(text);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], (ServiceBlock{"  <service>", "path=services/zentavirabridge.EX5", "enabled=1", "", "</service>"}));
  // The path matches by its file name, whatever its case, and a forward slash before it does as
  // well as a backslash.
  EXPECT_TRUE(block_path_is(blocks[0], kBridgeFileName));
  EXPECT_FALSE(block_path_is(blocks[1], kBridgeFileName));  // only the first path= line counts
  EXPECT_TRUE(is_service_listed(text));
}

TEST(ServiceList, ListedTest) {
  struct Case {
    const char* name;
    std::string text;
    bool listed;
  } cases[] = {
      {"enabled", kEnabledBlock, true},
      {"disabled", "<service>\npath=ZentaviraBridge.ex5\nenabled=0\n</service>\n", false},
      {"enabled after inputs", "<service>\npath=ZentaviraBridge.ex5\n<inputs>\nenabled=1\n</service>\n", false},
      {"path after inputs", "<service>\n<inputs>\npath=ZentaviraBridge.ex5\nenabled=1\n</service>\n", false},
      {"upper-case key", "<service>\npath=ZentaviraBridge.ex5\nEnabled=1\n</service>\n", false},
      {"second enabled line ignored", "<service>\npath=ZentaviraBridge.ex5\nenabled=0\nenabled=1\n</service>\n", false},
      {"enabled with blank after", "<service>\npath=ZentaviraBridge.ex5\nenabled=1 \n</service>\n", false},
      {"utf-8 mark hides the first block", "\xEF\xBB\xBF<service>\npath=ZentaviraBridge.ex5\nenabled=1\n</service>\n", false},
      {"second block qualifies", "<service>\npath=ZentaviraBridge.ex5\nenabled=0\n</service>\n" + kEnabledBlock, true},
      {"unclosed", "<service>\npath=ZentaviraBridge.ex5\nenabled=1\n", false},
  };
  // A block counts when its first path line names the bridge and its first enabled line is exactly
  // enabled=1, both ahead of the inputs, and a closing line follows. One such block is enough,
  // even after a disabled one.
  for (const auto& c : cases) EXPECT_EQ(is_service_listed(c.text), c.listed) << c.name;
}

// A rewrite puts an empty line before each block it keeps and drops text outside blocks. The
// bridge's block is changed where it stands; without one, the standard entry goes at the end. In
// the third case the indented enabled=0, Enabled=0 and the enabled=0 among the inputs are not
// taken for the setting, so enabled=1 is inserted directly under the opening line.
TEST(ServiceList, RewritesByteForByte) {
  struct Case {
    const char* name;
    std::string before;  // file bytes; empty means no file
    std::string after_text;
  } cases[] = {
      {"no file", "", std::string(kBridgeServiceEntry)},
      {"disabled in utf-16",
       utf16le("<service>\r\nname=ZentaviraBridge\r\npath=Services\\ZentaviraBridge.ex5\r\nenabled=0\r\n</service>\r\n") +
           utf16le(kOtherBlock, false),
       "\r\n<service>\r\nname=ZentaviraBridge\r\npath=Services\\ZentaviraBridge.ex5\r\nenabled=1\r\n</service>\r\n"
       "\r\n" + kOtherBlock},
      {"no enabled line, utf-8 with mark, text around blocks",
       "\xEF\xBB\xBFhead\n<service>\nname=Z\npath=Services\\ZentaviraBridge.ex5\n  enabled=0\nEnabled=0\n<inputs>\n"
       "enabled=0\n</inputs>\n</service>\nmiddle\n" + kOtherBlock + "<service>\nname=cut",
       "\r\n<service>\r\nenabled=1\r\nname=Z\r\npath=Services\\ZentaviraBridge.ex5\r\n  enabled=0\r\nEnabled=0\r\n"
       "<inputs>\r\nenabled=0\r\n</inputs>\r\n</service>\r\n\r\n" + kOtherBlock},
      {"legacy and duplicate dropped",
       "<service>\npath=Services\\VrexBridge.ex5\nenabled=1\n</service>\n" + kEnabledBlock +
           "<service>\npath=ZentaviraBridge.ex5\nenabled=0\n</service>\n",
       "\r\n" + kEnabledBlock},
      {"other services only, CR CR LF line",
       "<service>\r\nname=Other\r\r\n</service>\r\n",
       "\r\n<service>\r\nname=Other\r\n</service>\r\n" + std::string(kBridgeServiceEntry)},
  };
  // Being listed does not by itself spare a file: the legacy case already holds an enabled bridge
  // block and is still rewritten to lose the other two.
  for (const auto& c : cases) {
    TempTree t;
    const auto ini = services_ini_path(t.root());
    if (!c.before.empty()) write_file(ini, c.before);
    ASSERT_TRUE(enable_bridge_service(t.root()).ok()) << c.name;
    EXPECT_EQ(read_file(ini), encode_utf16le_with_bom(c.after_text)) << c.name;
    EXPECT_EQ(read_file(bridge_path(t.root())), held_text()) << c.name;
    EXPECT_TRUE(is_service_listed(*read_terminal_text(ini))) << c.name;
  }
}

TEST(ServiceList, ListedFileIsLeftUntouchedInEitherEncoding) {
  for (const std::string& bytes : {kEnabledBlock, utf16le(kEnabledBlock)}) {
    TempTree t;
    const auto ini = services_ini_path(t.root());
    write_file(ini, bytes);
    ASSERT_TRUE(enable_bridge_service(t.root()).ok());
    // A rewrite would show in both rounds: it puts an empty line before the block, and it would
    // turn the first file into UTF-16.
    EXPECT_EQ(read_file(ini), bytes);
  }
}

// E9 followed by a line feed is not valid UTF-8, and 00 DC is a low surrogate with no high one
// before it. Writing such a file back would put replacement characters in place of the user's own
// text, so enabling fails instead.
TEST(ServiceList, UndecodableFileIsLeftUntouchedAndReported) {
  for (const std::string& bytes : {std::string("<service>\nname=Caf\xE9\npath=Other.ex5\n</service>\n"),
                                   std::string("\xFF\xFE\x00\xDC<\x00", 6)}) {
    TempTree t;
    const auto ini = services_ini_path(t.root());
    write_file(ini, bytes);
    auto r = enable_bridge_service(t.root());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.msg(), "Could not read " + ini.string() + ": it is neither UTF-16 nor UTF-8 text.");
    EXPECT_EQ(read_file(ini), bytes);
  }
}

TEST(ServiceList, UnreadableFileIsLeftUntouchedAndReported) {
  TempTree t;
  const auto ini = services_ini_path(t.root());
  std::filesystem::create_directories(ini / "inner");  // a folder where the file should be
  auto r = enable_bridge_service(t.root());
  ASSERT_FALSE(r.ok());
#ifdef _WIN32
  // Windows refuses to open a folder as a file.
  EXPECT_EQ(r.msg(), "Could not read " + ini.string() + ": " + zv::platform::win::error_text(ERROR_ACCESS_DENIED));
#else
  // Linux lets a folder be opened for reading and fails the read with EISDIR, 21. Unlike a missing
  // file, this must not be taken for an empty list and written over.
  EXPECT_EQ(r.msg(), "Could not read " + ini.string() + ": Is a directory (os error 21)");
#endif
  EXPECT_TRUE(std::filesystem::is_directory(ini / "inner"));
}

// The bridge file is installed before the list is touched, so a failed install cannot leave
// services.ini naming a bridge that is not there.
TEST(ServiceList, BridgeFailureStopsBeforeTheList) {
  TempTree t;
  write_file(t.root() / "MQL5", "a file where the folder should be");
  auto r = enable_bridge_service(t.root());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.msg(), "Could not create " + (t.root() / "MQL5" / "Services").string() + ": Not a directory (os error 20)");
  EXPECT_FALSE(std::filesystem::exists(services_ini_path(t.root())));
}

TEST(BridgeFile, InstallWritesOnlyWhenNotCurrentAndAlwaysDropsTheLegacyFile) {
  TempTree t;
  const auto file = bridge_path(t.root());
  const auto legacy = file.parent_path() / "VrexBridge.ex5";
  ASSERT_TRUE(install_bridge(t.root()).ok());  // creates the folder chain
  EXPECT_EQ(read_file(file), held_text());
  // Pins the size of the held bridge; exchanging the bridge means changing this number too.
  EXPECT_EQ(held_bridge().size(), 29'676u);

  // Current: nothing written (the inode stays), the legacy file still goes.
  write_file(legacy, "old");
  const auto before = zv::testing::file_identity(file);
  ASSERT_TRUE(install_bridge(t.root()).ok());
  EXPECT_EQ(zv::testing::file_identity(file), before);
  EXPECT_FALSE(std::filesystem::exists(legacy));

  std::string changed = held_text();
  // One flipped bit keeps the length, so a comparison of sizes alone would miss it. The other two
  // variants are one byte too long and one too short.
  changed[100] ^= 1;
  for (const std::string& bytes : {changed, held_text() + "x", held_text().substr(1)}) {
    write_file(file, bytes);
    EXPECT_FALSE(bridge_file_current(file));
    ASSERT_TRUE(install_bridge(t.root()).ok());
    EXPECT_EQ(read_file(file), held_text());
    EXPECT_TRUE(bridge_file_current(file));
  }
  // No temporary file is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(BridgeFile, WriteFailureNamesTheFileAndLeavesIt) {
  TempTree t;
  const auto file = bridge_path(t.root());
  std::filesystem::create_directories(file / "busy");  // cannot be replaced by a file
  auto r = install_bridge(t.root());
  ASSERT_FALSE(r.ok());
  // Just the front of the message is compared, as the system's reason after it may differ.
  EXPECT_EQ(r.msg().rfind("Could not write " + file.string() + ": ", 0), 0u) << r.msg();
  EXPECT_TRUE(std::filesystem::is_directory(file / "busy"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(file.parent_path())) ++entries;
  // The folder in the way is the single entry, so a failed write has to clear up its temporary
  // file as well.
  EXPECT_EQ(entries, 1u);
}
