/*
 * Opens, reads and maps regular files through descriptors. A ReadFile owns its descriptor from
 * open until its destructor, and reads name their offset, so they neither use nor move a file
 * position. map_file keeps no descriptor: its view stands alone until it goes to unmap_file.
 */
#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace zv::platform {

std::optional<ReadFile> ReadFile::open(const std::filesystem::path& file, int* err) {
  if (err) *err = 0;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = errno;
    return std::nullopt;
  }
  struct stat st {};
  // Asking the open descriptor rather than the path makes the type and size those of the very file
  // that will be read.
  const bool stat_ok = ::fstat(fd, &st) == 0;
  if (!stat_ok || !S_ISREG(st.st_mode)) {
    if (err) *err = stat_ok ? EISDIR : errno;
    ::close(fd);
    return std::nullopt;
  }
  return ReadFile(fd, static_cast<std::uint64_t>(st.st_size));
}

// The moved-from object gets -1, not 0, because 0 is a valid descriptor; its destructor then
// closes nothing.
ReadFile::ReadFile(ReadFile&& other) noexcept : native_(other.native_), size_(other.size_) { other.native_ = -1; }

ReadFile::~ReadFile() {
  if (native_ >= 0) ::close(static_cast<int>(native_));
}

std::optional<std::size_t> ReadFile::read_at(void* dst, std::size_t n, std::uint64_t offset, From from) {
  const int fd = static_cast<int>(native_);
  for (;;) {
    ssize_t got;
    if (from == From::memory_only) {
      iovec iov{dst, n};
      got = ::preadv2(fd, &iov, 1, static_cast<off_t>(offset), RWF_NOWAIT);
      // A short read stopped at bytes the page cache does not hold.
      if (got >= 0 && static_cast<std::size_t>(got) < n) return std::nullopt;
    } else {
      got = ::pread(fd, dst, n, static_cast<off_t>(offset));
    }
    // A signal came before any byte was read, so the same read is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    return static_cast<std::size_t>(got);
  }
}

// ENOTDIR means that a part of the path used as a folder is something else, so the file cannot be
// there either.
bool is_missing(int err) { return err == ENOENT || err == ENOTDIR; }

std::optional<std::span<const char>> map_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // mmap refuses a length of 0, so an empty file is answered without a mapping, and unmap_file
  // skips such a view.
  if (size == 0) {
    ::close(fd);
    return std::span<const char>();
  }
  // The mapping stays valid once the descriptor is closed.
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return std::nullopt;
  return std::span<const char>(static_cast<const char*>(p), size);
}

void unmap_file(std::span<const char> view) {
  if (!view.empty()) ::munmap(const_cast<char*>(view.data()), view.size());
}

}  // namespace zv::platform
