#include "platform/file_write.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/process.hpp"

namespace zv::platform {

namespace {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> temp_counter{0};

// The whole of every part, through as few system calls as the iovec limit allows;
// 0 or the errno of the failure.
int write_all(int fd, std::span<const std::string_view> parts) {
  std::vector<iovec> iov;
  for (const auto& part : parts) {
    if (!part.empty()) iov.push_back(iovec{const_cast<char*>(part.data()), part.size()});
  }
  std::size_t first = 0;
  while (first < iov.size()) {
    const int batch = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
    const ssize_t n = ::writev(fd, iov.data() + first, batch);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    auto left = static_cast<std::size_t>(n);
    while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
    if (left > 0) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
      iov[first].iov_len -= left;
    }
  }
  return 0;
}

void sync_folder(const fs::path& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

}  // namespace

Result<void> write_file_atomic(const fs::path& target, std::span<const std::string_view> parts,
                               const AtomicWrite& how) {
  const auto folder = target.parent_path();
  if (how.make_folder && !folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
  }

  // Each write gets a temporary name of its own, so two writes of one target at
  // the same moment never rename each other's half-written file into place. The
  // ".tmp" ending keeps it out of the way of any reader that lists the folder.
  const std::string prefix = target.filename().string() + "." + std::to_string(current_process_id()) + "-";
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = target;
    temp.replace_filename(prefix + std::to_string(temp_counter.fetch_add(1)) + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, how.mode);
    if (fd < 0 && errno != EEXIST) return fail(os_error_text(errno));
  }
  if (fd < 0) return fail(os_error_text(EEXIST));

  int err = write_all(fd, parts);
  if (err == 0 && how.durable && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    // Unique names would pile up, so a failed write takes its temporary file with it.
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  }
  if (how.durable) sync_folder(folder);
  return {};
}

Result<void> write_file_atomic(const fs::path& target, std::string_view bytes, const AtomicWrite& how) {
  return write_file_atomic(target, std::span<const std::string_view>(&bytes, 1), how);
}

}  // namespace zv::platform
