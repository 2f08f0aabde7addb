// Reading regular files: an open file read at given offsets (folders and
// other kinds of file refused), and a read-only mapping of a whole file.
// Serves the store's bar files, the terminals' files and executables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace zv::platform {

class ReadFile {
 public:
  // None when the file cannot be opened or is not a regular file; `err`, when
  // given, gets the system's error code (0 for "not a regular file").
  static std::optional<ReadFile> open(const std::filesystem::path& file, int* err = nullptr);
  ReadFile(ReadFile&& other) noexcept;
  ReadFile& operator=(ReadFile&&) = delete;
  ReadFile(const ReadFile&) = delete;
  ~ReadFile();

  // The size when it was opened.
  std::uint64_t size() const { return size_; }

  // Where a read may take its bytes from: the disk if need be, or only what
  // the system already holds in memory, so that it never waits (a system
  // without such a read reports every byte as not held).
  enum class From { any, memory_only };
  // Reads up to `n` bytes at `offset`: the count read (0 at the end), or none
  // on a failure or, with memory_only, when not every byte is held.
  std::optional<std::size_t> read_at(void* dst, std::size_t n, std::uint64_t offset, From from = From::any);
  // Reads exactly `n` bytes at `offset`; false on a failure or an early end.
  bool read_exact(void* dst, std::size_t n, std::uint64_t offset, From from = From::any);

 private:
  ReadFile(std::intptr_t native, std::uint64_t size) : native_(native), size_(size) {}
  std::intptr_t native_;
  std::uint64_t size_;
};

// Whether an error code of ReadFile::open means the file (or its folder) is not there.
bool is_missing(int err);

// Whether a file stays replaceable (by a rename over it) while a view of it is
// mapped. Windows refuses to replace or remove a file that has a mapped view.
#ifdef _WIN32
inline constexpr bool kMappedFilesReplaceable = false;
#else
inline constexpr bool kMappedFilesReplaceable = true;
#endif

// A read-only view of a whole regular file: none when it cannot be opened or
// mapped; an empty file gives an empty view.
std::optional<std::span<const char>> map_file(const std::filesystem::path& file);
void unmap_file(std::span<const char> view);

}  // namespace zv::platform
