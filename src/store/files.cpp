// Path cleaning, whole-file reads and the atomic write every store file goes through.
#include <algorithm>
#include <cerrno>
#include <iostream>
#include <string>
#include <system_error>

#include "platform/file_read.hpp"
#include "platform/file_write.hpp"
#include "store/file_io.hpp"
#include "store/store.hpp"

namespace zv {

namespace {

bool kept_as_is(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '#' || c == '+' || c == '-' || c == '.' || c == '_';
}

// Length of the UTF-8 sequence that starts at text[i], or 1 for a byte that does
// not begin a well-formed one (each such byte then counts as one character).
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = 0;
  if (b >= 0xC2 && b <= 0xDF) n = 2;
  else if (b >= 0xE0 && b <= 0xEF) n = 3;
  else if (b >= 0xF0 && b <= 0xF4) n = 4;
  else return 1;
  if (i + n > text.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

}  // namespace

std::string clean_path_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(kept_as_is(c) ? static_cast<char>(c) : '_');
      ++i;
    } else {
      out.push_back('_');
      i += utf8_length(text, i);
    }
  }
  // "", "." and ".." would name the folder itself or its parent: a scope of ".."
  // and a key of "terminals" would otherwise overwrite terminals.json.
  if (out.empty() || out == ".") return "_";
  if (out == "..") return "__";
  return out;
}

std::string distinct_path_component(std::string_view text) {
  std::string name = clean_path_component(text);
  if (name == text) return name;
  // FNV-1a over the original bytes: stable across runs and builds, which is
  // all a file name needs.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  static constexpr char hex[] = "0123456789abcdef";
  name.push_back('~');
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back(hex[(h >> shift) & 0xF]);
  return name;
}

std::string stored_component(const std::filesystem::path& folder, std::string_view name) {
  std::string cleaned = clean_path_component(name);
  if (cleaned.size() <= max_plain_component_bytes) return cleaned;
  // Far below the system's 255 bytes a name: the store adds ".json" or ".name",
  // and a write's temporary file adds its own ending on top.
  static constexpr std::size_t kKeptPrefix = 120;
  static constexpr char hex[] = "0123456789abcdef";
  const std::string stem = cleaned.substr(0, kKeptPrefix) + "~";
  for (std::uint64_t attempt = 0; attempt < 64; ++attempt) {
    // Two FNV-1a runs from different starts, with the attempt in them: a
    // digest of 128 bits. A clash is still possible in principle, which is
    // what the label beside each shortened name settles.
    std::uint64_t a = 0xcbf29ce484222325ull ^ attempt, b = 0x84222325cbf29ce4ull + attempt;
    for (const char c : name) {
      a = (a ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
      b = (b ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
      b ^= b >> 29;
    }
    std::string candidate = stem;
    for (const std::uint64_t h : {a, b})
      for (int shift = 60; shift >= 0; shift -= 4) candidate.push_back(hex[(h >> shift) & 0xF]);
    // The label holds the full name; a candidate is this name's when its label
    // says so, or when no name has claimed it yet.
    const auto label = folder / (candidate + ".name");
    if (const auto held = read_whole_file(label)) {
      if (*held == name) return candidate;
      continue;
    }
    (void)write_atomic(label, name);
    return candidate;
  }
  return stem;  // 64 clashes in a row do not happen; this keeps the name bounded
}

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  auto f = platform::ReadFile::open(file);
  if (!f) return std::nullopt;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(f->size()));
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(bytes.size() + 65536);  // the file grew meanwhile
    const auto n = f->read_at(bytes.data() + got, bytes.size() - got, got);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    got += *n;
  }
  bytes.resize(got);
  return bytes;
}

Result<void> write_atomic(const std::filesystem::path& target, std::string_view bytes) {
  return write_atomic_parts(target, std::span<const std::string_view>(&bytes, 1));
}

Result<void> write_atomic_parts(const std::filesystem::path& target, std::span<const std::string_view> parts) {
  auto written = platform::write_file_atomic(target, parts);
  // Nobody asked for these files by name, so nobody would otherwise hear that
  // a full disk or a lost folder is dropping what the terminals sent.
  if (!written) std::cerr << "[cache] could not write " << target.string() << ": " << written.msg() << std::endl;
  return written;
}

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& file) {
  if constexpr (!platform::kMappedFilesReplaceable) {
    auto f = platform::ReadFile::open(file);
    if (!f) return std::nullopt;
    std::vector<char> bytes(static_cast<std::size_t>(f->size()));
    if (!f->read_exact(bytes.data(), bytes.size(), 0)) return std::nullopt;
    return MappedFile(std::move(bytes));
  }
  auto view = platform::map_file(file);
  if (!view) return std::nullopt;
  return MappedFile(view->empty() ? nullptr : view->data(), view->size());
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : copy_(std::move(other.copy_)), data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

MappedFile::~MappedFile() {
  if (data_ && copy_.empty()) platform::unmap_file(std::span<const char>(data_, size_));
}

std::optional<std::vector<double>> read_f64_file(const std::filesystem::path& file,
                                                 std::size_t multiple) {
  auto f = platform::ReadFile::open(file);
  if (!f) return std::nullopt;
  std::optional<std::vector<double>> values;
  const std::size_t whole = static_cast<std::size_t>(f->size()) / sizeof(double);
  if (whole % multiple == 0) {
    values.emplace(whole);
    if (!f->read_exact(values->data(), whole * sizeof(double), 0)) values.reset();
  }
  return values;
}

}  // namespace zv
