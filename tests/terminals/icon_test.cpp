// The icon taken out of terminal64.exe: from real executables linked by the
// MinGW tools at test time, and from small executables written here that
// exercise the image choice and every bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "bridge/bridge.hpp"
#include "terminals/fixture.hpp"
#include "terminals/terminals.hpp"

using namespace zv::terminals;
using zv::testing::read_file;
using zv::testing::TempTree;
using zv::testing::write_file;

namespace {

// One picture as the test writes it into a file and expects it back. The data is filler rather
// than a real bitmap, which is enough because the expected icon carries these bytes unchanged.
struct Image {
  std::uint8_t width = 0;  // 0 stands for 256
  std::uint16_t bits = 32;
  std::string data;
};

// Writes little-endian at a fixed offset and lengthens the string with zero bytes when it is too
// short. It never shortens it, so fields can be set in any order and whatever is skipped reads as
// zero.
void put16(std::string& s, std::size_t at, std::uint16_t v) {
  if (s.size() < at + 2) s.resize(at + 2);
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  if (s.size() < at + 4) s.resize(at + 4);
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The group entry's first 8 bytes as an .ico directory entry has them.
std::string entry_head(const Image& img) {
  std::string e(8, '\0');
  // Width and height share one value because the test images are square. Bytes 2 and 3 stay zero,
  // and the planes and the bit count follow at 4 and 6.
  e[0] = static_cast<char>(img.width);
  e[1] = static_cast<char>(img.width);
  put16(e, 4, 1);
  put16(e, 6, img.bits);
  return e;
}

std::string expected_ico(const Image& img) {
  // The length is passed explicitly because the literal holds zero bytes, at the first of which a
  // plain C string would end. The six bytes are reserved 0, type 1 and a count of one image.
  std::string ico("\x00\x00\x01\x00\x01\x00", 6);
  ico += entry_head(img);
  std::string tail;
  put32(tail, 0, static_cast<std::uint32_t>(img.data.size()));
  // The image starts right after the 6-byte header and the single 16-byte entry, so its offset is
  // 6 + 16 = 22.
  put32(tail, 4, 22);
  return ico + tail + img.data;
}

// An .ico file holding the images, for windres.
std::string ico_file(const std::vector<Image>& images) {
  std::string f;
  put16(f, 0, 0);
  put16(f, 2, 1);
  put16(f, 4, static_cast<std::uint16_t>(images.size()));
  // Image data begins after the header and all entries: with five images at 6 + 16 * 5 = 86. Each
  // entry then adds the length of the images stored before its own.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  std::string data;
  for (const auto& img : images) {
    std::string e = entry_head(img);
    put32(e, 8, static_cast<std::uint32_t>(img.data.size()));
    put32(e, 12, offset + static_cast<std::uint32_t>(data.size()));
    f += e;
    data += img.data;
  }
  return f + data;
}

// The defaults give a well-formed file. A test changes one field at a time, so a refused icon can
// be put down to that field alone.
struct PeShape {
  bool pe32plus = true;
  std::uint32_t declared_count = 0;           // 0: the real number of group entries
  std::optional<std::uint16_t> group_image_id;  // every entry names this id instead of its own
  std::optional<std::uint32_t> resource_size;   // overrides the directory's size
  std::uint32_t pe_offset = 64;
};

// A minimal portable executable: one section holding a resource tree with the
// images (ids 1..n, type 3) and one icon group (type 14) naming them.
std::string make_pe(const std::vector<Image>& images, const PeShape& shape = {}) {
  // R is the address of the section once loaded and raw_at its place in the file. Data entries
  // store loaded addresses, so a reader has to subtract R and add the raw offset to reach the
  // bytes.
  constexpr std::uint32_t R = 0x2000, raw_at = 0x400;
  const std::uint32_t n = static_cast<std::uint32_t>(images.size());
  // Layout of the resource section.
  const std::uint32_t root = 0, icon_dir = 32, group_dir = icon_dir + 16 + 8 * n;
  const std::uint32_t langs = group_dir + 24;  // n + 1 language dirs of 24 bytes
  const std::uint32_t entries = langs + 24 * (n + 1);
  // The blobs follow the last table. With two images the icon directory is at 32, the group
  // directory at 64, the language directories at 88, the data entries at 160 and the first blob at
  // 208.
  std::uint32_t data_at = entries + 16 * (n + 1);
  std::string res;
  put16(res, root + 14, 2);
  put32(res, root + 16, 3);
  // The high bit marks the target as another directory, and the remaining bits are its offset from
  // the start of the section. Language entries leave the bit clear because they lead to a data
  // entry.
  put32(res, root + 20, 0x80000000u | icon_dir);
  put32(res, root + 24, 14);
  put32(res, root + 28, 0x80000000u | group_dir);
  put16(res, icon_dir + 14, static_cast<std::uint16_t>(n));
  put16(res, group_dir + 14, 1);
  put32(res, group_dir + 16, 1);
  // The group takes the language directory with index n, after those of the images. This must
  // match its place in blobs, where it is pushed last.
  put32(res, group_dir + 20, 0x80000000u | (langs + 24 * n));
  std::string group;
  put16(group, 2, 1);
  // Only the declared number changes here. The loop below still writes n entries, so a larger
  // count points past the end of the group.
  put16(group, 4, static_cast<std::uint16_t>(shape.declared_count ? shape.declared_count : n));
  std::vector<std::string> blobs;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string e = entry_head(images[i]);
    put32(e, 8, static_cast<std::uint32_t>(images[i].data.size()));
    // A group entry is 14 bytes: the 8-byte head, the size and a 2-byte image id. An .ico entry
    // has a 4-byte file offset in place of the id, which is why the two cannot be copied whole.
    put16(e, 12, shape.group_image_id.value_or(static_cast<std::uint16_t>(i + 1)));
    group += e;
    blobs.push_back(images[i].data);
  }
  blobs.push_back(group);
  // Runs one step past the images so that the group also gets its language directory and data
  // entry. Its entry in the group directory is already written, hence the inner check.
  for (std::uint32_t i = 0; i <= n; ++i) {
    if (i < n) {
      put32(res, icon_dir + 16 + 8 * i, i + 1);
      put32(res, icon_dir + 20 + 8 * i, 0x80000000u | (langs + 24 * i));
    }
    put16(res, langs + 24 * i + 14, 1);
    put32(res, langs + 24 * i + 16, 0x409);
    put32(res, langs + 24 * i + 20, entries + 16 * i);
    put32(res, entries + 16 * i, R + data_at);
    put32(res, entries + 16 * i + 4, static_cast<std::uint32_t>(blobs[i].size()));
    // Matters on the first pass, when the tables written so far may end before data_at. Later
    // passes find the string at exactly this length, so no blob is cut.
    res.resize(data_at);
    res += blobs[i];
    data_at = static_cast<std::uint32_t>(res.size());
  }

  std::string pe = "MZ";
  const std::uint32_t L = shape.pe_offset;
  put32(pe, 60, L);
  pe.resize(L);
  pe += std::string("PE\0\0", 4);
  // The fixed fields take 112 or 96 bytes and the sixteen 8-byte data directories 128, which gives
  // 240 or 224.
  const std::uint16_t opt_size = shape.pe32plus ? 240 : 224;
  put16(pe, L + 4, shape.pe32plus ? 0x8664 : 0x14C);
  put16(pe, L + 6, 1);
  put16(pe, L + 20, opt_size);
  const std::uint32_t opt = L + 24;
  put16(pe, opt, shape.pe32plus ? 0x20B : 0x10B);
  const std::uint32_t dirs = opt + (shape.pe32plus ? 112 : 96);
  // The resource directory is the third of the data directories, so it lies 2 * 8 = 16 bytes in.
  put32(pe, dirs + 16, R);
  put32(pe, dirs + 20, shape.resource_size.value_or(static_cast<std::uint32_t>(res.size())));
  const std::uint32_t section = opt + opt_size;
  pe.resize(section + 40);
  put32(pe, section + 8, static_cast<std::uint32_t>(res.size()));
  put32(pe, section + 12, R);
  put32(pe, section + 16, static_cast<std::uint32_t>(res.size()));
  // Moving the PE header back moves the section data by the same amount. With a header at 8192 the
  // data starts at 9216, beyond the section header's end at 8496, so the resize below never cuts
  // the headers.
  put32(pe, section + 20, raw_at + (L > 64 ? L : 0));
  pe.resize(raw_at + (L > 64 ? L : 0));
  return pe + res;
}

// Length and fill both tell the images apart: width 16 gives 56 bytes, 64 gives 54 and 0 gives 40.
// Images of equal width differ by the fill alone.
Image img(std::uint8_t width, std::uint16_t bits, char fill) { return Image{width, bits, std::string(40 + width % 50, fill)}; }

std::optional<std::string> icon_of(const TempTree& t, const std::string& exe_bytes) {
  write_file(t.root() / "terminal64.exe", exe_bytes);
  return read_terminal_icon(t.root());
}

// Asks the shell, whose exit status is 0 when the tool is on the PATH.
bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

TEST(TerminalIcon, RealExecutablesFromTheMinGWTools) {
  const std::vector<Image> images = {img(16, 32, 'a'), img(32, 32, 'b'), img(48, 32, 'c'), img(0, 32, 'd'),
                                     img(64, 32, 'e')};
  for (const char* target : {"x86_64-w64-mingw32", "i686-w64-mingw32"}) {
    const std::string windres = std::string(target) + "-windres", gcc = std::string(target) + "-gcc";
    // The skip leaves the whole test, so a missing first tool set also leaves the second target
    // untried.
    if (!have(windres.c_str()) || !have(gcc.c_str())) GTEST_SKIP() << "no " << target << " tools";
    TempTree t;
    write_file(t.root() / "app.ico", ico_file(images));
    write_file(t.root() / "app.rc", "1 ICON \"app.ico\"\n");
    write_file(t.root() / "main.c", "int main(void) { return 0; }\n");
    const std::string dir = t.root().string();
    // The command changes into the folder first because app.rc names app.ico by a relative path.
    const std::string cmd = "cd '" + dir + "' && " + windres + " app.rc -O coff -o app.res && " + gcc +
                            " -s main.c app.res -o terminal64.exe";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const auto ico = read_terminal_icon(t.root());
    ASSERT_TRUE(ico.has_value()) << target;
    EXPECT_EQ(*ico, expected_ico(images[4])) << target;  // the 64-pixel image
  }
}

TEST(TerminalIcon, ImageChoice) {
  struct Case {
    const char* name;
    std::vector<Image> images;
    // Index of the image that must be picked. Width 0 counts as 256 here, so in the first case 64
    // wins over it as the smaller of the two that are large enough.
    std::size_t chosen;
  } cases[] = {
      {"smallest of at least 64", {img(16, 32, 'a'), img(32, 32, 'b'), img(48, 32, 'c'), img(0, 32, 'd'), img(64, 32, 'e')}, 4},
      {"largest below 64", {img(16, 32, 'a'), img(32, 32, 'b'), img(48, 32, 'c')}, 2},
      {"128 over 256", {img(0, 32, 'a'), img(128, 32, 'b')}, 1},
      {"more bits at one width", {img(48, 8, 'a'), img(48, 32, 'b')}, 1},
      {"more bits first", {img(48, 32, 'a'), img(48, 8, 'b')}, 0},
      {"first of equals", {img(48, 32, 'a'), img(48, 32, 'b')}, 0},
  };
  for (const auto& c : cases) {
    // Both formats are tried because the data directories start at a different offset in each.
    for (bool plus : {true, false}) {
      TempTree t;
      PeShape shape;
      shape.pe32plus = plus;
      const auto ico = icon_of(t, make_pe(c.images, shape));
      ASSERT_TRUE(ico.has_value()) << c.name;
      EXPECT_EQ(*ico, expected_ico(c.images[c.chosen])) << c.name << (plus ? " PE32+" : " PE32");
    }
  }
}

TEST(TerminalIcon, NoIconWhenSomethingDoesNotHold) {
  const std::vector<Image> two = {img(16, 32, 'a'), img(32, 32, 'b')};
  const std::string good = make_pe(two);
  std::string no_signature = good;
  // Offset 64 is the default pe_offset, so this spoils the first letter of the signature and
  // nothing else.
  no_signature[64] = 'X';
  PeShape more;
  // The group really holds two entries, 6 + 2 * 14 = 34 bytes, while three would need 48.
  more.declared_count = 3;
  PeShape missing_id;
  missing_id.group_image_id = 9;
  PeShape empty;
  empty.resource_size = 0;
  PeShape too_big;
  // 64 * 1024 * 1024 + 1, one byte above the size that the next test expects to be read.
  too_big.resource_size = 67'108'865;
  PeShape distant;
  distant.pe_offset = 8192;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"63 bytes", good.substr(0, 63)},
      {"no PE signature", no_signature},
      {"PE header beyond the first 8192 bytes", make_pe(two, distant)},
      {"group declares more entries than it holds", make_pe(two, more)},
      {"chosen image id missing", make_pe(two, missing_id)},
      {"resource size 0", make_pe(two, empty)},
      {"resource size 64 MiB and one byte", make_pe(two, too_big)},
      {"resource section cut short", good.substr(0, good.size() - 10)},
  };
  for (const auto& c : cases) {
    TempTree t;
    EXPECT_EQ(icon_of(t, c.bytes), std::nullopt) << c.name;
  }
  TempTree t;
  EXPECT_EQ(read_terminal_icon(t.root()), std::nullopt);  // no terminal64.exe
  fs::create_directories(t.root() / "terminal64.exe");
  EXPECT_EQ(read_terminal_icon(t.root()), std::nullopt);  // a folder in its place
}

TEST(TerminalIcon, ResourceOfExactly64MiBIsRead) {
  const std::vector<Image> one = {img(32, 32, 'a')};
  PeShape shape;
  // The largest accepted size, so this test and the refused case above pin the limit from both
  // sides.
  shape.resource_size = 67'108'864;
  std::string bytes = make_pe(one, shape);
  TempTree t;
  write_file(t.root() / "terminal64.exe", bytes);
  // The file reaches to the declared end of the resources without holding it.
  fs::resize_file(t.root() / "terminal64.exe", 0x400 + 67'108'864);
  const auto ico = read_terminal_icon(t.root());
  ASSERT_TRUE(ico.has_value());
  EXPECT_EQ(*ico, expected_ico(one[0]));
}

TEST(TerminalIcon, ResourceDirectoryBounds) {
  // A 16-byte directory header and one 8-byte entry, with no byte to spare.
  std::vector<std::uint8_t> bytes(24, 0);
  bytes[14] = 1;  // one numbered entry, whose 8 bytes end at 24
  bytes[16] = 7;
  bytes[20] = 0x10;
  // Bytes 20 to 23 read as 0x80000010: the high bit says directory and the rest is the target
  // 0x10.
  bytes[23] = 0x80;
  auto dir = read_resource_dir(bytes, 0);
  ASSERT_TRUE(dir.has_value());
  ASSERT_EQ(dir->size(), 1u);
  EXPECT_EQ((*dir)[0].id, 7);
  EXPECT_EQ((*dir)[0].target, 0x10u);
  EXPECT_TRUE((*dir)[0].directory);
  // This is the top byte of the id field. Its high bit turns the field into a reference to a name,
  // which is reported as id -1.
  bytes[19] = 0x80;  // a named entry
  EXPECT_EQ((*read_resource_dir(bytes, 0))[0].id, -1);
  // Two entries would end at 16 + 2 * 8 = 32, past the 24 bytes there are.
  bytes[14] = 2;
  EXPECT_EQ(read_resource_dir(bytes, 0), std::nullopt);
  // Adding the 16-byte header to this offset wraps round to 11, which would look in range, so the
  // bound has to hold without such a sum.
  EXPECT_EQ(read_resource_dir(bytes, ~0ull - 4), std::nullopt);
}

TEST(TerminalIcon, TheCacheHoldsAnIdOnlyOnceItsTerminalIsKnown) {
  TempTree t;
  // The folder does not exist yet. The same finder and cache serve both lookups, so the second one
  // only succeeds if the first miss was not remembered.
  const TerminalFinder finder(t.root() / "Roaming");
  const auto hub = zv::new_bridge_hub();
  IconCache cache;
  const std::string id = "0123456789ABCDEF0123456789ABCDEF";
  // Any id can be asked for; one that no terminal has leaves nothing behind.
  EXPECT_EQ(cache.terminal_icon(finder, *hub, id), std::nullopt);
  // So once that terminal is installed, its icon is read.
  const auto install = t.root() / "Programs" / "Broker";
  const std::vector<Image> images = {img(32, 32, 'b')};
  write_file(install / "terminal64.exe", make_pe(images));
  write_file(t.root() / "Roaming" / "MetaQuotes" / "Terminal" / id / "origin.txt",
             zv::testing::utf16le(install.string()));
  const auto icon = cache.terminal_icon(finder, *hub, id);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(*icon, base64(expected_ico(images[0])));
}

// The lengths cover each padding: one byte left over gives two signs, two give one and three give
// none. FB FF splits into 62, 63 and 60, which checks the + and / of the standard alphabet.
TEST(TerminalIcon, Base64) {
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64(std::string("\xFB\xFF", 2)), "+/8=");
}
