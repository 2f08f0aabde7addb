// File primitives the store's files share: a read-only mapping for the big bar
// files, whole-value reads of f64 files and the atomic write of several parts.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace zv {

// Writes the parts one after another as one file, atomically (see write_atomic).
Result<void> write_atomic_parts(const std::filesystem::path& target, std::span<const std::string_view> parts);

// A whole regular file mapped read-only. Store files are only ever replaced by
// rename, never changed in place, so a mapping keeps seeing one whole version.
// Where a mapped file cannot be replaced (Windows), the file is read into
// memory instead: a merge writes its file from this view, and a read must not
// stop a write of the same file.
class MappedFile {
 public:
  static std::optional<MappedFile> open(const std::filesystem::path& file);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile();

  const char* data() const { return copy_.empty() ? data_ : copy_.data(); }
  std::size_t size() const { return size_; }

 private:
  MappedFile(const char* data, std::size_t size) : data_(data), size_(size) {}
  explicit MappedFile(std::vector<char> copy) : copy_(std::move(copy)), size_(copy_.size()) {}
  std::vector<char> copy_;  // the file's bytes, where it is read instead of mapped
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// The file's whole 8-byte values, read straight into place; trailing bytes that
// do not fill a value are left out. None when the file cannot be read or its
// number of whole values is not a multiple of `multiple`.
std::optional<std::vector<double>> read_f64_file(const std::filesystem::path& file,
                                                 std::size_t multiple);

}  // namespace zv
