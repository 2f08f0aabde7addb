/*
 * Opens, reads and maps disk files through Windows handles. A ReadFile owns its handle from open
 * until its destructor, and reads carry their offset with them. map_file borrows the checks of
 * ReadFile::open, then maps through a second handle; the view outlives both and ends with
 * unmap_file.
 */
#include "platform/file_read.hpp"

#include "platform/win_text.hpp"

namespace zv::platform {

std::optional<ReadFile> ReadFile::open(const std::filesystem::path& file, int* err) {
  if (err) *err = 0;
  // Sharing all three rights lets others write, rename or delete the file while it is open here;
  // without them their calls would fail with a sharing violation.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (err) *err = static_cast<int>(::GetLastError());
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size)) {
    ::CloseHandle(h);
    return std::nullopt;
  }
  return ReadFile(reinterpret_cast<std::intptr_t>(h), static_cast<std::uint64_t>(size.QuadPart));
}

// Here 0 marks an object without a handle, and the destructor tests for it, so a moved-from object
// closes nothing.
ReadFile::ReadFile(ReadFile&& other) noexcept : native_(other.native_), size_(other.size_) { other.native_ = 0; }

ReadFile::~ReadFile() {
  if (native_) ::CloseHandle(reinterpret_cast<HANDLE>(native_));
}

std::optional<std::size_t> ReadFile::read_at(void* dst, std::size_t n, std::uint64_t offset, From from) {
  // No read here returns only what memory holds.
  if (from == From::memory_only) return std::nullopt;
  OVERLAPPED at{};
  // The 64-bit offset travels in two halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  // The system's count has 32 bits, so one call asks for at most 1 GiB. A larger request comes
  // back short, and read_exact loops for the rest.
  const DWORD want = static_cast<DWORD>(n > (1u << 30) ? (1u << 30) : n);
  if (!::ReadFile(reinterpret_cast<HANDLE>(native_), dst, want, &got, &at)) {
    // With an offset given in OVERLAPPED, a read at the end of the file fails with this code; it
    // is turned into the count 0 that callers expect there.
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    return std::nullopt;
  }
  return static_cast<std::size_t>(got);
}

bool is_missing(int err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

std::optional<std::span<const char>> map_file(const std::filesystem::path& file) {
  auto f = ReadFile::open(file);
  if (!f) return std::nullopt;
  if (f->size() == 0) return std::span<const char>();
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  // The size is taken anew from h because the file may have changed since the first open, and an
  // empty file cannot be mapped.
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size) || size.QuadPart == 0) {
    ::CloseHandle(h);
    return size.QuadPart == 0 ? std::optional<std::span<const char>>(std::span<const char>()) : std::nullopt;
  }
  HANDLE mapping = ::CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ::CloseHandle(h);
  if (!mapping) return std::nullopt;
  // The view keeps the mapping alive once its handle is closed.
  const void* p = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  ::CloseHandle(mapping);
  if (!p) return std::nullopt;
  return std::span<const char>(static_cast<const char*>(p), static_cast<std::size_t>(size.QuadPart));
}

// The system needs the address at which the view begins, so pass the span map_file returned, not a
// part of it.
void unmap_file(std::span<const char> view) {
  if (!view.empty()) ::UnmapViewOfFile(view.data());
}

}  // namespace zv::platform
