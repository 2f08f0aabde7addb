/*
 * Creates a randomly named folder under the temporary path, writes the package there and hands it
 * to the shell to start. Each step depends on the one before, and a failure once the folder exists
 * removes it again; on success the folder stays for the running installer.
 */
#include "platform/update_start.hpp"

#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/win_text.hpp"

#include <shellapi.h>

#include <system_error>

namespace zv::platform {

std::filesystem::path own_executable() {
  std::wstring buf(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  // A result as large as the buffer means the path was cut short, so it counts as unknown.
  if (n == 0 || n >= buf.size()) return {};
  buf.resize(n);
  return std::filesystem::path(buf);
}

Result<std::filesystem::path> start_update_package(std::string_view package, const std::vector<std::string>& args) {
  wchar_t base[MAX_PATH + 1] = {};
  if (::GetTempPathW(MAX_PATH + 1, base) == 0)
    return fail("the installer folder could not be made: " + win::last_error_text());
  // The user's temporary folder is the user's own; the new folder in it has a
  // name nobody can guess and must not exist before.
  std::filesystem::path folder;
  // Only a name already taken leads to another try with new salt, up to 17 tries in all; other
  // errors end the search at once.
  for (int attempt = 0; folder.empty(); ++attempt) {
    unsigned char salt[8];
    random_bytes(salt, sizeof salt);
    std::wstring name = L"zentavira-update-";
    // Each byte gives two hex digits, high half first: 0xA7 adds a7, so the salt adds 16
    // characters.
    for (unsigned char b : salt) name += L"0123456789abcdef"[b >> 4], name += L"0123456789abcdef"[b & 15];
    const auto candidate = std::filesystem::path(base) / name;
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) folder = candidate;
    else if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt >= 16)
      return fail("the installer folder could not be made: " + win::last_error_text());
  }
  const auto file = folder / "zentavira-installer.exe";
  // CREATE_NEW fails if the file exists, and share mode 0 keeps others from opening it until the
  // handle is closed.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::error_code ec;
  if (h == INVALID_HANDLE_VALUE) {
    // The error text is taken before remove_all, whose own system calls may replace the last
    // error.
    const auto why = win::last_error_text();
    std::filesystem::remove_all(folder, ec);
    return fail("the installer could not be written: " + why);
  }
  DWORD err = 0;
  for (std::size_t done = 0; err == 0 && done < package.size();) {
    DWORD put = 0;
    // WriteFile takes a 32-bit length, so one call gets at most 1 GiB.
    if (!::WriteFile(h, package.data() + done, static_cast<DWORD>(std::min<std::size_t>(package.size() - done, 1 << 30)),
                     &put, nullptr))
      err = ::GetLastError();
    done += put;
  }
  if (err == 0 && !::FlushFileBuffers(h)) err = ::GetLastError();
  // The handle is closed even after a failure, and the first error is the one kept; the shell
  // could not open the file while this handle denied sharing.
  if (!::CloseHandle(h) && err == 0) err = ::GetLastError();
  if (err != 0) {
    std::filesystem::remove_all(folder, ec);
    return fail("the installer could not be written: " + win::error_text(err));
  }
  // The shell starts it as a user's double click would: shown normally, and
  // with the consent prompt when the installer asks to run as administrator
  // (which CreateProcessW would refuse).
  std::wstring params;
  for (const auto& a : args) {
    if (!params.empty()) params.push_back(L' ');
    win::append_argument(params, win::wide(a));
  }
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", file.c_str(), params.c_str(), folder.c_str(), SW_SHOWNORMAL));
  // ShellExecuteW signals success with a value above 32; lower ones are error codes.
  if (result <= 32) {
    std::filesystem::remove_all(folder, ec);
    return fail("the installer could not be started: ShellExecuteW failed with code " + std::to_string(result));
  }
  return file;
}

}  // namespace zv::platform
