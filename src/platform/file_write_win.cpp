/*
 * Replaces a file by writing a new one beside it and moving that over the target. The first error
 * is kept in err, which makes the later steps skip themselves, and the temporary file is then
 * deleted.
 */
#include "platform/file_write.hpp"

#include <atomic>
#include <string>
#include <system_error>

#include "platform/process.hpp"
#include "platform/win_text.hpp"

namespace zv::platform {

namespace fs = std::filesystem;

namespace {

// Atomic because writes on several threads draw their numbers from it; the process id in the name
// keeps processes apart.
std::atomic<std::uint64_t> temp_counter{0};

}  // namespace

Result<void> write_file_atomic(const fs::path& target, std::span<const std::string_view> parts,
                               const AtomicWrite& how) {
  const auto folder = target.parent_path();
  if (how.make_folder && !folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
  }
  // A temporary name of its own for every write (see the other systems' form);
  // the permission bits have no meaning here: the file takes its folder's rights.
  const std::string prefix = target.filename().string() + "." + std::to_string(current_process_id()) + "-";
  fs::path temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  // Only a name already taken leads to another try, each with the next number; such a file can
  // stem from an earlier process that had the same id.
  for (int attempt = 0; attempt < 16 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = target;
    temp.replace_filename(prefix + std::to_string(temp_counter.fetch_add(1)) + ".tmp");
    h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return fail(win::last_error_text());
  }
  if (h == INVALID_HANDLE_VALUE) return fail(win::error_text(ERROR_FILE_EXISTS));

  DWORD err = 0;
  for (const auto& part : parts) {
    std::size_t done = 0;
    // Once err is set, this loop is not entered for the remaining parts.
    while (err == 0 && done < part.size()) {
      DWORD put = 0;
      // WriteFile takes a 32-bit count, so a part of 3 GiB goes out in at least three calls.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(part.size() - done, 1u << 30));
      if (!::WriteFile(h, part.data() + done, want, &put, nullptr)) err = ::GetLastError();
      else if (put == 0) err = ERROR_WRITE_FAULT;
      done += put;
    }
  }
  // The flush must come before the move, so that the target's name never points to bytes still
  // waiting to reach the disk.
  if (err == 0 && how.durable && !::FlushFileBuffers(h)) err = ::GetLastError();
  // The file was opened without sharing, so it has to be closed before it can be moved. An earlier
  // error is not overwritten by one from closing.
  if (!::CloseHandle(h) && err == 0) err = ::GetLastError();
  DWORD move_flags = MOVEFILE_REPLACE_EXISTING;
  if (how.durable) move_flags |= MOVEFILE_WRITE_THROUGH;
  if (err == 0 && !::MoveFileExW(temp.c_str(), target.c_str(), move_flags)) err = ::GetLastError();
  if (err != 0) {
    ::DeleteFileW(temp.c_str());
    return fail(win::error_text(err));
  }
  return {};
}

Result<void> write_file_atomic(const fs::path& target, std::string_view bytes, const AtomicWrite& how) {
  return write_file_atomic(target, std::span<const std::string_view>(&bytes, 1), how);
}

}  // namespace zv::platform
