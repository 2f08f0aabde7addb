/*
 * Writes the package into a fresh private folder, flushes and closes it, then starts it detached
 * with that folder as its working directory. A failed write or start removes the folder; after a
 * successful start it stays, because the installer runs from it.
 */
#include "platform/update_start.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/process.hpp"

namespace zv::platform {

std::filesystem::path own_executable() {
  std::error_code ec;
  // With ec given, a failed read does not throw and yields an empty path.
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

Result<std::filesystem::path> start_update_package(std::string_view package, const std::vector<std::string>& args) {
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  // A folder only we can enter, so nobody can put another file in the
  // installer's place between the write and the start.
  std::string folder = (temp / "zentavira-update-XXXXXX").string();
  // mkdtemp replaces the X's in place, so folder holds the real name afterwards, and creates it
  // with mode 0700.
  if (!::mkdtemp(folder.data())) return fail("the installer folder could not be made: " + os_error_text(errno));
  const std::filesystem::path file = std::filesystem::path(folder) / "zentavira-installer.run";
  // O_EXCL refuses a name that already exists; mode 0700 gives the owner the execute permission
  // the start needs.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
  if (fd < 0) return fail("the installer could not be written: " + os_error_text(errno));
  bool ok = true;
  for (std::size_t done = 0; ok && done < package.size();) {
    ssize_t n = ::write(fd, package.data() + done, package.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  const int err = errno;
  if (ok && ::fsync(fd) != 0) ok = false;
  // The file must be closed before the start, since Linux refuses to execute one still open for
  // writing.
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    std::filesystem::remove_all(folder, ec);
    return fail("the installer could not be written: " + os_error_text(err));
  }
  SpawnRequest request;
  request.program = file;
  request.args = args;
  request.cwd = folder;
  auto started = spawn_detached(request);
  if (!started) {
    std::filesystem::remove_all(folder, ec);
    return fail("the installer could not be started: " + started.msg());
  }
  return file;
}

}  // namespace zv::platform
