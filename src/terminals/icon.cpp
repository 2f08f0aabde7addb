// The application icon of a terminal's executable, taken out of its Windows
// resources and written as a one-image .ico file. Every field read is checked
// against what was actually read; anything out of bounds gives no icon.
#include <cstring>

#include "platform/file_read.hpp"
#include "terminals/terminals.hpp"

namespace zv::terminals {

namespace {

// The headers and the section table, as far as it is searched, must lie within these first bytes;
// otherwise no icon is returned.
constexpr std::size_t kHeadBytes = 8192;
// 64 MiB. The resource size comes from the file and sets the size of a buffer, so it is capped
// before the allocation.
constexpr std::uint64_t kMaxResourceBytes = 67'108'864;
constexpr std::uint32_t kIconType = 3;
constexpr std::uint32_t kIconGroupType = 14;

// Little-endian, with no bounds check of its own: callers must first make sure that both bytes
// exist. The bytes 0B 02 give 0x20B.
std::uint16_t u16(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Each byte is widened before its shift, since shifting a high byte as a signed int could reach
// the sign bit. Callers check the four bytes first.
std::uint32_t u32(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Whether [at, at + len) lies within n bytes; an offset so large that the sum
// would wrap counts as outside.
bool within(std::uint64_t at, std::uint64_t len, std::uint64_t n) { return at <= n && len <= n - at; }

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Reads one directory level: a 16-byte header whose last two fields count the named and the
// numbered entries, then 8 bytes per entry. Offsets run from the start of the resource data. One
// entry out of bounds rejects the whole directory.
std::optional<std::vector<ResourceEntry>> read_resource_dir(std::span<const std::uint8_t> bytes,
                                                            std::uint64_t offset) {
  if (!within(offset, 16, bytes.size())) return std::nullopt;
  const std::uint32_t count = static_cast<std::uint32_t>(u16(bytes, offset + 12)) + u16(bytes, offset + 14);
  std::vector<ResourceEntry> entries;
  entries.reserve(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint64_t at = offset + 16 + 8ull * k;
    if (!within(at, 8, bytes.size())) return std::nullopt;
    const std::uint32_t name = u32(bytes, at);
    const std::uint32_t target = u32(bytes, at + 4);
    // The top bit of the target marks a subdirectory and the other 31 bits are its offset. A top
    // bit in the name means a text name; it becomes -1, which no unsigned id can equal.
    entries.push_back(ResourceEntry{target & 0x7FFFFFFFu,
                                    (name & 0x80000000u) ? -1 : static_cast<std::int64_t>(name),
                                    (target & 0x80000000u) != 0});
  }
  return entries;
}

// Walks the three fixed levels of type, name and language, so offsets that point back at a
// directory cannot make it loop. Without an id the first name is taken, and the first language
// always is. The result is a view into bytes and lives no longer than that buffer.
std::optional<std::span<const std::uint8_t>> find_resource(std::span<const std::uint8_t> bytes,
                                                           std::uint32_t base, std::uint32_t type,
                                                           std::optional<std::uint32_t> id) {
  auto types = read_resource_dir(bytes, 0);
  if (!types) return std::nullopt;
  const ResourceEntry* type_entry = nullptr;
  for (const auto& e : *types) {
    if (e.id == type && e.directory) {
      type_entry = &e;
      break;
    }
  }
  if (!type_entry) return std::nullopt;
  auto names = read_resource_dir(bytes, type_entry->target);
  if (!names || names->empty()) return std::nullopt;
  const ResourceEntry* name_entry = nullptr;
  if (!id) {
    name_entry = &names->front();
  } else {
    for (const auto& e : *names) {
      if (e.id == static_cast<std::int64_t>(*id)) {
        name_entry = &e;
        break;
      }
    }
  }
  if (!name_entry || !name_entry->directory) return std::nullopt;
  auto languages = read_resource_dir(bytes, name_entry->target);
  if (!languages || languages->empty() || languages->front().directory) return std::nullopt;
  const std::uint64_t o = languages->front().target;
  if (!within(o, 8, bytes.size())) return std::nullopt;
  // The data entry holds an address in the loaded image, not an offset into bytes, so base is
  // taken off: 0x5100 with base 0x5000 gives 0x100.
  const std::uint32_t data = u32(bytes, o);
  const std::uint32_t size = u32(bytes, o + 4);
  // The test against base comes first because the unsigned subtraction would wrap for a smaller
  // address.
  if (data < base || !within(static_cast<std::uint64_t>(data) - base, size, bytes.size())) return std::nullopt;
  return bytes.subspan(data - base, size);
}

std::optional<std::string> read_executable_icon(const fs::path& exe) {
  auto file = platform::ReadFile::open(exe);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> head(kHeadBytes);
  std::size_t got = 0;
  // A read may return fewer bytes than asked, so it repeats until the buffer is full or the file
  // ends. A short file is allowed; later checks use the count actually read.
  while (got < head.size()) {
    const auto r = file->read_at(head.data() + got, head.size() - got, got);
    if (!r || *r == 0) break;
    got += *r;
  }
  // The header offset read next occupies bytes 60 to 63.
  if (got < 64) return std::nullopt;
  const std::uint64_t n = static_cast<std::uint64_t>(got);
  std::span<const std::uint8_t> h(head.data(), n);

  const std::uint64_t pe = u32(h, 60);
  if (!within(pe, 4, n) || std::memcmp(&h[pe], "PE\0\0", 4) != 0) return std::nullopt;
  if (!within(pe + 6, 2, n) || !within(pe + 20, 2, n) || !within(pe + 24, 2, n)) return std::nullopt;
  const std::uint64_t optional = pe + 24;
  // The 64-bit header form, marked 0x20B, puts its data directories at 112 instead of 96. Each
  // takes 8 bytes, and the third, at 16, holds the resources' address and size.
  const std::uint64_t dirs = optional + (u16(h, optional) == 0x20B ? 112 : 96);
  if (!within(dirs, 24, n)) return std::nullopt;
  const std::uint32_t R = u32(h, dirs + 16);
  const std::uint32_t S = u32(h, dirs + 20);
  if (R == 0 || S == 0 || S > kMaxResourceBytes) return std::nullopt;

  const std::uint16_t sections = u16(h, pe + 6);
  const std::uint16_t optional_size = u16(h, pe + 20);
  if (sections == 0) return std::nullopt;
  std::optional<std::uint32_t> file_offset;
  for (std::uint32_t i = 0; i < sections; ++i) {
    // Section headers are 40 bytes each and follow the optional header, whose length the file
    // itself states.
    const std::uint64_t at = optional + optional_size + 40ull * i;
    if (!within(at, 24, n)) return std::nullopt;
    const std::uint32_t vsize = u32(h, at + 8);
    const std::uint32_t A = u32(h, at + 12);
    const std::uint32_t raw = u32(h, at + 16);
    const std::uint32_t P = u32(h, at + 20);
    const std::uint32_t end = A + std::max(vsize, raw);  // wraps as the format's 32-bit sums do
    if (A <= R && R < end) {
      // Turns the loaded address into a file offset: R 0x5000 in a section at A 0x4000 with file
      // data at P 0x2400 gives 0x3400.
      file_offset = R - A + P;
      break;
    }
  }
  if (!file_offset) return std::nullopt;

  std::vector<std::uint8_t> res(S);
  if (!file->read_exact(res.data(), S, *file_offset)) return std::nullopt;
  std::span<const std::uint8_t> bytes(res.data(), res.size());

  auto group = find_resource(bytes, R, kIconGroupType, std::nullopt);
  if (!group || group->size() < 6) return std::nullopt;
  const std::uint16_t count = u16(*group, 4);
  // The first entry starts out as the choice, and its width and bit depth reach up to byte 13.
  if (count == 0 || group->size() < 14) return std::nullopt;
  // Width is stored in one byte, where 0 stands for 256.
  auto width = [&](std::uint64_t at) { return (*group)[at] == 0 ? 256u : static_cast<unsigned>((*group)[at]); };
  std::uint64_t chosen = 6;
  for (std::uint32_t k = 1; k < count; ++k) {
    const std::uint64_t at = 6 + 14ull * k;
    if (at >= group->size() || !within(at, 8, group->size())) return std::nullopt;
    const unsigned w = width(at), cw = width(chosen);
    const unsigned bits = u16(*group, at + 6), cbits = u16(*group, chosen + 6);
    // Settles on the smallest width of at least 64, or the widest if none gets there; equal widths
    // go to the greater bit depth. Widths 16, 48, 256, 64 are chosen in turn and end at 64.
    if ((w == cw && bits > cbits) || (cw < 64 && w > cw) || (cw >= 64 && w >= 64 && w < cw)) chosen = at;
  }
  // The loop checked only 8 bytes of an entry; the image id sits in its last two, so all 14 are
  // needed here.
  if (!within(chosen, 14, group->size())) return std::nullopt;
  const std::uint16_t image_id = u16(*group, chosen + 12);
  auto image = find_resource(bytes, R, kIconType, image_id);
  if (!image) return std::nullopt;

  std::string ico;
  ico.reserve(22 + image->size());
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, 1);
  // A group entry and an .ico entry share their first 8 bytes. After them the group has a shorter
  // size and id, while the file needs a 4-byte size and a 4-byte offset.
  ico.append(reinterpret_cast<const char*>(group->data() + chosen), 8);
  put32(ico, static_cast<std::uint32_t>(image->size()));
  // The image starts right after the 6-byte header and the one 16-byte entry, 22 bytes in.
  put32(ico, 22);
  ico.append(reinterpret_cast<const char*>(image->data()), image->size());
  return ico;
}

std::optional<std::string> read_terminal_icon(const fs::path& install_dir) {
  return read_executable_icon(install_dir / "terminal64.exe");
}

}  // namespace zv::terminals
