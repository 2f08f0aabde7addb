#include "platform/process.hpp"

#include "platform/win_text.hpp"

#include <io.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace zv::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> image_of(DWORD pid) {
  win::Handle h(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!h) return std::nullopt;
  std::wstring buf(32768, L'\0');
  DWORD size = static_cast<DWORD>(buf.size());
  if (!::QueryFullProcessImageNameW(h.get(), 0, buf.data(), &size)) return std::nullopt;
  buf.resize(size);
  return fs::path(buf);
}

std::vector<std::string>& kept_from_children() {
  static std::vector<std::string> names;
  return names;
}

// Our environment block without the variables kept from children; none (the
// child inherits ours) when there are none.
std::optional<std::wstring> child_environment() {
  if (kept_from_children().empty()) return std::nullopt;
  std::wstring block;
  wchar_t* env = ::GetEnvironmentStringsW();
  if (!env) return std::nullopt;
  for (const wchar_t* e = env; *e; e += std::wcslen(e) + 1) {
    const std::string entry = win::utf8(e);
    const bool kept = std::any_of(kept_from_children().begin(), kept_from_children().end(), [&](const std::string& n) {
      return entry.size() > n.size() && entry.compare(0, n.size(), n) == 0 && entry[n.size()] == '=';
    });
    if (!kept) {
      block += e;
      block.push_back(L'\0');
    }
  }
  ::FreeEnvironmentStringsW(env);
  block.push_back(L'\0');
  return block;
}

// One argument as the C runtime's command-line parser reads it back:
// quoted when needed, backslashes before a quote doubled.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line.push_back(L'"');
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') line.append(slashes * 2 + 1, L'\\');
    else line.append(slashes, L'\\');
    slashes = 0;
    line.push_back(c);
  }
  line.append(slashes * 2, L'\\');
  line.push_back(L'"');
}

// A standard stream for the child: the null device, ours, or a descriptor of ours.
HANDLE stream_handle(int given, DWORD std_id, bool for_reading, win::Handle& null_dev) {
  if (given == kStreamInherit) return ::GetStdHandle(std_id);
  if (given >= 0) return reinterpret_cast<HANDLE>(::_get_osfhandle(given));
  if (!null_dev) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    null_dev = win::Handle(::CreateFileW(L"NUL", for_reading ? GENERIC_READ : GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
  }
  return null_dev.get();
}

std::mutex& spawn_mutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

std::optional<fs::path> wine_unix_path(const std::string&) {
  // Windows paths are this system's own.
  return std::nullopt;
}

std::vector<ProcessImage> running_processes() {
  std::vector<ProcessImage> out;
  win::Handle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return out;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = ::Process32FirstW(snap.get(), &e); more; more = ::Process32NextW(snap.get(), &e)) {
    if (e.th32ProcessID == 0) continue;
    if (auto exe = image_of(e.th32ProcessID)) out.push_back(ProcessImage{e.th32ProcessID, std::move(*exe)});
  }
  return out;
}

bool process_running(std::uint32_t pid) {
  if (pid == 0) return false;
  win::Handle h(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!h) return false;
  DWORD code = 0;
  return ::GetExitCodeProcess(h.get(), &code) && code == STILL_ACTIVE;
}

std::string process_name(std::uint32_t pid) {
  if (!process_running(pid)) return {};
  auto exe = image_of(pid);
  return exe ? exe->filename().string() : std::string{};
}

void set_environment(const std::string& name, const std::string& value) {
  // The C runtime's copy (getenv) and the system's (children) both change.
  ::_putenv_s(name.c_str(), value.c_str());
  ::SetEnvironmentVariableW(win::wide(name).c_str(), win::wide(value).c_str());
}

void ignore_broken_pipe_signal() {}

fs::path system_curl() {
  const char* root = std::getenv("SystemRoot");
  return fs::path(root && *root ? root : "C:\\Windows") / "System32" / "curl.exe";
}

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

std::string os_error_text(int err) { return win::error_text(static_cast<DWORD>(err)); }

void keep_from_children(std::string name) { kept_from_children().push_back(std::move(name)); }

Result<int> spawn_process(const ChildSpec& spec) {
  std::wstring program = spec.program.wstring();
  if (spec.search_path && !spec.program.has_parent_path()) {
    std::wstring found(MAX_PATH * 4, L'\0');
    const DWORD n = ::SearchPathW(nullptr, program.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (n == 0 || n >= found.size()) return fail(win::error_text(ERROR_FILE_NOT_FOUND));
    found.resize(n);
    program = found;
  }
  std::wstring line;
  append_quoted(line, program);
  for (const auto& a : spec.args) {
    line.push_back(L' ');
    append_quoted(line, win::wide(a));
  }
  auto env = child_environment();
  win::Handle null_in, null_out;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  // Handles are made inheritable only while this child starts, so another
  // thread's child never takes them along.
  std::lock_guard lock(spawn_mutex());
  si.hStdInput = stream_handle(spec.in, STD_INPUT_HANDLE, true, null_in);
  si.hStdOutput = stream_handle(spec.out, STD_OUTPUT_HANDLE, false, null_out);
  si.hStdError = stream_handle(spec.err, STD_ERROR_HANDLE, false, null_out);
  HANDLE given[3] = {si.hStdInput, si.hStdOutput, si.hStdError};
  for (HANDLE h : given) {
    if (h && h != INVALID_HANDLE_VALUE) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  // Only the three streams go to the child, whatever else is inheritable now.
  HANDLE inherit[3];
  DWORD count = 0;
  for (HANDLE h : given) {
    if (h && h != INVALID_HANDLE_VALUE && std::find(inherit, inherit + count, h) == inherit + count) inherit[count++] = h;
  }
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attrs(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrs.data());
  const bool listed = count > 0 && ::InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                      ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                                  count * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW six{};
  six.StartupInfo = si;
  six.StartupInfo.cb = sizeof six;
  if (listed) six.lpAttributeList = list;
  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;
  if (listed) flags |= EXTENDED_STARTUPINFO_PRESENT;
  if (spec.new_session) flags |= CREATE_NEW_PROCESS_GROUP;
  const std::wstring cwd = spec.cwd.wstring();
  const BOOL ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                   env ? env->data() : nullptr, cwd.empty() ? nullptr : cwd.c_str(),
                                   &six.StartupInfo, &pi);
  const DWORD err = ok ? 0 : ::GetLastError();
  if (listed) ::DeleteProcThreadAttributeList(list);
  for (int i = 0; i < 3; ++i) {
    // Our own standard streams stay inheritable as the system made them.
    const bool ours = (i == 0 && spec.in == kStreamInherit) || (i == 1 && spec.out == kStreamInherit) ||
                      (i == 2 && spec.err == kStreamInherit);
    if (!ours && given[i] && given[i] != INVALID_HANDLE_VALUE) ::SetHandleInformation(given[i], HANDLE_FLAG_INHERIT, 0);
  }
  if (!ok) return fail(win::error_text(err));
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return static_cast<int>(pi.dwProcessId);
}

// A Windows process leaves nothing to collect once its handles are closed.
void reap_in_background(int) {}

Result<std::uint32_t> spawn_detached(const SpawnRequest& req) {
  // The program gets its own windows (a terminal shows its main window) and
  // outlives us; it writes to our standard output and error.
  std::wstring program = req.program.wstring();
  if (!req.program.has_parent_path()) {
    std::wstring found(MAX_PATH * 4, L'\0');
    const DWORD n = ::SearchPathW(nullptr, program.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (n == 0 || n >= found.size()) return fail(win::error_text(ERROR_FILE_NOT_FOUND));
    found.resize(n);
    program = found;
  }
  std::wstring line;
  append_quoted(line, program);
  for (const auto& a : req.args) {
    line.push_back(L' ');
    append_quoted(line, win::wide(a));
  }
  auto env = child_environment();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const std::wstring cwd = req.cwd.wstring();
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, env ? env->data() : nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
    return fail(win::last_error_text());
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return static_cast<std::uint32_t>(pi.dwProcessId);
}

Result<ProgramStarted> start_program(const fs::path& exe, const fs::path& cwd, FirstWindow window) {
  // The quoted path and one blank, in a buffer the call may change.
  std::wstring line = L"\"" + exe.wstring() + L"\" ";
  const std::wstring folder = cwd.wstring();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (window == FirstWindow::MinimisedInactive) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWMINNOACTIVE;
  }
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
    return fail(win::last_error_text());
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return ProgramStarted{pi.dwProcessId, true};
}

bool is_windows_executable(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[2] = {};
  return in.read(head, 2) && head[0] == 'M' && head[1] == 'Z';
}

}  // namespace zv::platform
