#include "platform/process.hpp"

#include "platform/text.hpp"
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

std::vector<ProcessImage> running_processes(std::string_view exe_name) {
  std::vector<ProcessImage> out;
  win::Handle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return out;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = ::Process32FirstW(snap.get(), &e); more; more = ::Process32NextW(snap.get(), &e)) {
    if (e.th32ProcessID == 0) continue;
    // The list's own name first: no other process is opened.
    if (!exe_name.empty() && !same_file_name(win::utf8(e.szExeFile), exe_name)) continue;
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

std::optional<std::string> environment_text(const std::string& name) {
  const std::wstring wname = win::wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return win::utf8(value);
    }
    value.resize(n);  // the size it needs, its terminating zero counted
  }
}

std::optional<fs::path> environment_path(const std::string& name) {
  const std::wstring wname = win::wide(name);
  const DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n <= 1) return std::nullopt;
  std::wstring value(n, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  if (got == 0 || got >= n) return std::nullopt;
  value.resize(got);
  return fs::path(value);
}

namespace {

std::optional<fs::path> absolute_env(const std::string& name) {
  auto p = environment_path(name);
  if (!p || !p->is_absolute()) return std::nullopt;
  return p;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::optional<fs::path> user_profile_dir() { return absolute_env("USERPROFILE"); }

std::vector<fs::path> search_path_dirs() {
  std::vector<fs::path> dirs;
  const auto value = environment_path("PATH");
  if (!value) return dirs;
  // ";" separates; a double quote starts or ends a part in which ";" is text.
  std::wstring part;
  bool quoted = false;
  auto take = [&] {
    fs::path p(part);
    if (!part.empty() && p.is_absolute()) dirs.push_back(std::move(p));
    part.clear();
  };
  for (wchar_t c : value->native()) {
    if (c == L'"') quoted = !quoted;
    else if (c == L';' && !quoted) take();
    else part.push_back(c);
  }
  take();
  return dirs;
}

std::vector<fs::path> program_install_dirs(std::string_view name) {
  std::vector<fs::path> dirs;
  const fs::path own = path_from_utf8(name);
  if (auto local = absolute_env("LOCALAPPDATA")) {
    dirs.push_back(*local / "Programs" / path_from_utf8(ascii_lower(name)));
  }
  if (auto all = absolute_env("ProgramFiles")) dirs.push_back(*all / own);
  if (auto all32 = absolute_env("ProgramFiles(x86)")) dirs.push_back(*all32 / own);
  return dirs;
}

std::string executable_name(std::string_view stem) { return std::string(stem) + ".exe"; }

void set_environment(const std::string& name, const std::string& value) {
  // The C runtime's copy (getenv) and the system's (children) both change.
  ::_putenv_s(name.c_str(), value.c_str());
  ::SetEnvironmentVariableW(win::wide(name).c_str(), win::wide(value).c_str());
}

void ignore_broken_pipe_signal() {}

fs::path system_curl() {
  // A set but empty SystemRoot would make the path relative to the current
  // folder, where anybody's curl.exe could stand: the Windows folder serves.
  const auto root = environment_path("SystemRoot");
  return (root ? *root : fs::path(L"C:\\Windows")) / "System32" / "curl.exe";
}

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

std::string os_error_text(int err) { return win::error_text(static_cast<DWORD>(err)); }

void keep_from_children(std::string name) { kept_from_children().push_back(std::move(name)); }

namespace {

// The program's path (a bare name looked for along PATH when `search`) and
// its command line: the path and each argument quoted as the C runtime reads
// them back.
struct CommandLine {
  std::wstring program;
  std::wstring line;
};
Result<CommandLine> command_line(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 bool search) {
  CommandLine out{program.wstring(), {}};
  if (search && !program.has_parent_path()) {
    std::wstring found(MAX_PATH * 4, L'\0');
    const DWORD n =
        ::SearchPathW(nullptr, out.program.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (n == 0 || n >= found.size()) return fail(win::error_text(ERROR_FILE_NOT_FOUND));
    found.resize(n);
    out.program = found;
  }
  win::append_argument(out.line, out.program);
  for (const auto& a : args) {
    out.line.push_back(L' ');
    win::append_argument(out.line, win::wide(a));
  }
  return out;
}

}  // namespace

Result<int> spawn_process(const ChildSpec& spec) {
  auto command = command_line(spec.program, spec.args, spec.search_path);
  if (!command) return command.error();
  std::wstring& program = command->program;
  std::wstring& line = command->line;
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
  auto command = command_line(req.program, req.args, true);
  if (!command) return command.error();
  std::wstring& program = command->program;
  std::wstring& line = command->line;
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
