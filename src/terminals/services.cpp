// The bridge file in a terminal's Services folder and the bridge's entry in
// the terminal's services.ini, which the terminal reads when it starts.
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/file_read.hpp"
#include "platform/file_write.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "terminals/terminals.hpp"

namespace zv::terminals {

extern const std::uint8_t kHeldBridgeBytes[];
extern const std::size_t kHeldBridgeSize;

namespace {

std::string could_not(std::string_view what, const fs::path& p, std::string_view reason) {
  return std::string("Could not ") + std::string(what) + " " + platform::path_to_utf8(p) + ": " + std::string(reason);
}

std::string could_not(std::string_view what, const fs::path& p, int err) {
  return could_not(what, p, platform::os_error_text(err));
}

// The text of a failure the standard library reports. Its portable codes are
// the C library's error numbers, which only on POSIX systems are the
// system's own: on Windows os_error_text would read 20 ("Not a directory")
// as the system's error 20 ("The system cannot find the device specified").
std::string could_not(std::string_view what, const fs::path& p, const std::error_code& ec) {
  if (ec.category() == std::system_category()) return could_not(what, p, ec.value());
  return could_not(what, p, ec.message() + " (os error " + std::to_string(ec.value()) + ")");
}

// Reads the whole file; the system's error code on a failure.
Result<std::string> read_bytes(const fs::path& file, int& err) {
  err = 0;
  auto f = platform::ReadFile::open(file, &err);
  if (!f) return fail(platform::os_error_text(err));
  std::string out;
  char buf[65536];
  for (std::uint64_t at = 0;;) {
    const auto n = f->read_at(buf, sizeof buf, at);
    if (!n) {
      // (The C library's number: its text is not the system's error 5 on Windows.)
      err = EIO;
      return fail(std::generic_category().message(err) + " (os error " + std::to_string(err) + ")");
    }
    if (*n == 0) break;
    out.append(buf, *n);
    at += *n;
  }
  return out;
}

// Lines split at LF, each with every CR at its end removed.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto lf = text.find('\n', start);
    const auto end = lf == std::string_view::npos ? text.size() : lf;
    auto line = text.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lo = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lo(a[i]) != lo(b[i])) return false;
  }
  return true;
}

bool is_enabled_line(std::string_view line) { return line.size() >= 8 && line.substr(0, 8) == "enabled="; }

}  // namespace

std::span<const std::uint8_t> held_bridge() { return {kHeldBridgeBytes, kHeldBridgeSize}; }

fs::path bridge_path(const fs::path& data_dir) { return data_dir / "MQL5" / "Services" / kBridgeFileName; }

fs::path services_ini_path(const fs::path& data_dir) { return data_dir / "config" / "services.ini"; }

bool bridge_file_current(const fs::path& file) {
  int err = 0;
  auto bytes = read_bytes(file, err);
  if (!bytes) return false;
  const auto held = held_bridge();
  return bytes->size() == held.size() && std::memcmp(bytes->data(), held.data(), held.size()) == 0;
}

Result<void> write_file_atomically(const fs::path& target, std::string_view bytes) {
  auto written = platform::write_file_atomic(target, bytes, platform::AtomicWrite{.make_folder = false});
  if (!written) return fail(could_not("write", target, written.msg()));
  return {};
}

Result<void> install_bridge(const fs::path& data_dir) {
  const auto file = bridge_path(data_dir);
  std::error_code ec;
  fs::remove(file.parent_path() / kLegacyBridgeFileName, ec);
  if (bridge_file_current(file)) return {};
  const auto folder = file.parent_path();
  fs::create_directories(folder, ec);
  if (ec) return fail(could_not("create", folder, ec));
  const auto held = held_bridge();
  return write_file_atomically(file, std::string_view(reinterpret_cast<const char*>(held.data()), held.size()));
}

std::vector<ServiceBlock> service_blocks(std::string_view text) {
  std::vector<ServiceBlock> blocks;
  std::optional<ServiceBlock> open;
  for (auto line : split_lines(text)) {
    const auto trimmed = trim_white_space(line);
    if (trimmed == "<service>") {
      open = ServiceBlock{std::string(line)};
    } else if (trimmed == "</service>") {
      if (open) {
        open->emplace_back(line);
        blocks.push_back(std::move(*open));
        open.reset();
      }
    } else if (open) {
      open->emplace_back(line);
    }
  }
  return blocks;
}

bool block_path_is(const ServiceBlock& block, std::string_view file_name) {
  for (const auto& line : block) {
    if (trim_white_space(line) == "<inputs>") return false;
    if (line.rfind("path=", 0) == 0) {
      std::string_view value = std::string_view(line).substr(5);
      const auto sep = value.find_last_of("\\/");
      if (sep != std::string_view::npos) value = value.substr(sep + 1);
      return ascii_iequal(value, file_name);
    }
  }
  return false;
}

bool is_service_listed(std::string_view text) {
  for (const auto& block : service_blocks(text)) {
    if (!block_path_is(block, kBridgeFileName)) continue;
    for (const auto& line : block) {
      if (trim_white_space(line) == "<inputs>") break;
      if (is_enabled_line(line)) {
        if (line == "enabled=1") return true;
        break;
      }
    }
  }
  return false;
}

std::optional<std::string> services_with_bridge(std::string_view text) {
  const auto blocks = service_blocks(text);
  bool legacy = false;
  for (const auto& b : blocks) legacy = legacy || block_path_is(b, kLegacyBridgeFileName);
  if (is_service_listed(text) && !legacy) return std::nullopt;

  // Marks at the front go: the rewrite writes its own.
  while (text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);
  std::string out;
  bool bridge_written = false;
  for (auto block : service_blocks(text)) {
    if (block_path_is(block, kLegacyBridgeFileName)) continue;
    if (block_path_is(block, kBridgeFileName)) {
      if (bridge_written) continue;
      bool replaced = false;
      for (auto& line : block) {
        if (trim_white_space(line) == "<inputs>") break;
        if (is_enabled_line(line)) {
          line = "enabled=1";
          replaced = true;
        }
      }
      if (!replaced) block.insert(block.begin() + 1, "enabled=1");
      bridge_written = true;
    }
    out += "\r\n";
    for (std::size_t i = 0; i < block.size(); ++i) {
      if (i) out += "\r\n";
      out += block[i];
    }
    out += "\r\n";
  }
  if (!bridge_written) out += kBridgeServiceEntry;
  return out;
}

Result<void> enable_bridge_service(const fs::path& data_dir) {
  if (auto installed = install_bridge(data_dir); !installed) return installed;
  const auto file = services_ini_path(data_dir);
  int err = 0;
  auto bytes = read_bytes(file, err);
  if (!bytes && !platform::is_missing(err)) return fail(could_not("read", file, err));
  const std::string raw = bytes ? std::move(*bytes) : std::string();
  auto rewritten = services_with_bridge(decode_terminal_text(raw));
  if (!rewritten) return {};
  // A list whose bytes do not decode cleanly would lose the other services'
  // entries in the rewrite; it is left as the user or the terminal made it.
  auto exact = decode_terminal_text_exactly(raw);
  if (!exact) {
    return fail("Could not read " + platform::path_to_utf8(file) + ": it is neither UTF-16 nor UTF-8 text.");
  }
  rewritten = services_with_bridge(*exact);
  if (!rewritten) return {};
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail(could_not("create", file.parent_path(), ec));
  return write_file_atomically(file, encode_utf16le_with_bom(*rewritten));
}

}  // namespace zv::terminals
