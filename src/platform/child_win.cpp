#include "platform/child.hpp"

#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/win_text.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace zv::platform {

namespace {

namespace fs = std::filesystem;

// The handles of the children started here, until they are collected.
std::mutex children_mu;
std::map<ChildId, HANDLE> children;

HANDLE child_handle(ChildId pid) {
  std::lock_guard lock(children_mu);
  auto it = children.find(pid);
  return it == children.end() ? nullptr : it->second;
}

void forget(ChildId pid) {
  std::lock_guard lock(children_mu);
  auto it = children.find(pid);
  if (it == children.end()) return;
  ::CloseHandle(it->second);
  children.erase(it);
}

// One pipe for a child's stream: our end opened for overlapped I/O (so the
// runtime can wait on it), the child's end inheritable and plain. Anonymous
// pipes have no overlapped mode, so each is a named pipe of a name of its own.
bool make_pipe(bool child_reads, HANDLE& ours, HANDLE& theirs) {
  static std::atomic<std::uint64_t> counter{0};
  unsigned char salt[8];
  random_bytes(salt, sizeof salt);
  std::uint64_t s = 0;
  for (unsigned char b : salt) s = (s << 8) | b;
  const std::wstring name = L"\\\\.\\pipe\\zentavira-child-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(s);
  const DWORD our_dir = child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
  ours = ::CreateNamedPipeW(name.c_str(), our_dir | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1 << 16,
                            1 << 16, 0, nullptr);
  if (ours == INVALID_HANDLE_VALUE) return false;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  theirs = ::CreateFileW(name.c_str(), child_reads ? GENERIC_READ : GENERIC_WRITE, 0, &sa, OPEN_EXISTING, 0, nullptr);
  if (theirs == INVALID_HANDLE_VALUE) {
    ::CloseHandle(ours);
    return false;
  }
  return true;
}

// A whole transfer on an overlapped handle, waited for on this thread.
bool transfer(HANDLE h, void* data, DWORD n, bool write, DWORD& done) {
  OVERLAPPED ov{};
  ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BOOL ok = write ? ::WriteFile(h, data, n, nullptr, &ov) : ::ReadFile(h, data, n, nullptr, &ov);
  if (!ok && ::GetLastError() != ERROR_IO_PENDING) {
    ::CloseHandle(ov.hEvent);
    return false;
  }
  ok = ::GetOverlappedResult(h, &ov, &done, TRUE);
  ::CloseHandle(ov.hEvent);
  return ok != FALSE;
}

// Reads the pipe to its end, holding at most `limit` bytes (0: no bound).
// Past the bound a `hard` read stops at once and says so; otherwise the rest
// is read and dropped, so the child never stalls on a full pipe.
bool drain(HANDLE h, std::string& into, std::size_t limit, bool hard) {
  char buf[16384];
  DWORD got = 0;
  while (transfer(h, buf, sizeof buf, false, got) && got > 0) {
    if (limit && into.size() + got > limit) {
      if (hard) return false;
      into.append(buf, limit - into.size());
    } else {
      into.append(buf, got);
    }
  }
  return true;
}

}  // namespace

Result<Spawned> spawn_child(const std::string& program, const std::vector<std::string>& args,
                            const SpawnOptions& opts) {
  HANDLE ours[3] = {nullptr, nullptr, nullptr}, theirs[3] = {nullptr, nullptr, nullptr};
  auto close_all = [&] {
    for (int i = 0; i < 3; ++i) {
      if (ours[i]) ::CloseHandle(ours[i]);
      if (theirs[i]) ::CloseHandle(theirs[i]);
      ours[i] = theirs[i] = nullptr;
    }
  };
  const bool piped[3] = {opts.pipe_in, opts.pipe_out, opts.pipe_err};
  for (int i = 0; i < 3; ++i) {
    if (piped[i] && !make_pipe(i == 0, ours[i], theirs[i])) {
      const DWORD e = ::GetLastError();
      close_all();
      return fail(win::error_text(e));
    }
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  for (int i = 0; i < 3; ++i) {
    if (theirs[i]) continue;
    if (i == 2 && opts.err_file) {
      // Made fresh: whatever was at the name goes first; the file is the
      // user's own under the system's default rights.
      ::DeleteFileW(opts.err_file->c_str());
      theirs[i] = ::CreateFileW(opts.err_file->c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (theirs[i] == INVALID_HANDLE_VALUE) theirs[i] = nullptr;
    }
    if (!theirs[i]) {
      theirs[i] = ::CreateFileW(L"NUL", i == 0 ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &sa, OPEN_EXISTING, 0, nullptr);
      if (theirs[i] == INVALID_HANDLE_VALUE) theirs[i] = nullptr;
    }
  }
  std::wstring line;
  const std::wstring exe = win::wide(program);
  win::append_argument(line, exe);
  for (const auto& a : args) {
    line.push_back(L' ');
    win::append_argument(line, win::wide(a));
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = theirs[0];
  si.StartupInfo.hStdOutput = theirs[1];
  si.StartupInfo.hStdError = theirs[2];
  // Only these three handles go to the child: another child started at the
  // same moment must not take this one's pipe ends along and hold them open.
  HANDLE inherit[3];
  DWORD count = 0;
  for (HANDLE h : theirs) {
    if (h && std::find(inherit, inherit + count, h) == inherit + count) inherit[count++] = h;
  }
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attrs(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrs.data());
  const bool listed = ::InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                      ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                                  count * sizeof(HANDLE), nullptr, nullptr);
  if (listed) si.lpAttributeList = list;
  PROCESS_INFORMATION pi{};
  // No console window of its own; a started gateway also gets its own group.
  DWORD flags = CREATE_NO_WINDOW;
  if (listed) flags |= EXTENDED_STARTUPINFO_PRESENT;
  if (opts.new_session) flags |= CREATE_NEW_PROCESS_GROUP;
  const BOOL ok = ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                   &si.StartupInfo, &pi);
  const DWORD e = ok ? 0 : ::GetLastError();
  if (listed) ::DeleteProcThreadAttributeList(list);
  for (auto& h : theirs) {
    if (h) ::CloseHandle(h);
    h = nullptr;
  }
  if (!ok) {
    close_all();
    return fail(win::error_text(e));
  }
  ::CloseHandle(pi.hThread);
  {
    std::lock_guard lock(children_mu);
    children[pi.dwProcessId] = pi.hProcess;
  }
  return Spawned{static_cast<ChildId>(pi.dwProcessId), ours[0] ? ours[0] : kNoPipe, ours[1] ? ours[1] : kNoPipe,
                 ours[2] ? ours[2] : kNoPipe};
}

ChildRun run_child(const std::string& program, const std::vector<std::string>& args, std::string_view input,
                   const OutputBound& bound) {
  ChildRun r;
  auto sp = spawn_child(program, args);
  if (!sp) {
    r.status = ChildRun::Status::StartFailed;
    r.error = sp.msg();
    return r;
  }
  const Spawned c = *sp;
  // Standard input, output and error each on a thread of their own, so no
  // pipe can stall the child while another is full.
  std::thread writer([h = static_cast<HANDLE>(c.in), input] {
    std::size_t written = 0;
    DWORD put = 0;
    while (written < input.size() &&
           transfer(h, const_cast<char*>(input.data() + written),
                    static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 1 << 20)), true, put) &&
           put > 0) {
      written += put;
    }
    // A child that stops reading early is no error: its exit code tells.
    ::CloseHandle(h);
  });
  std::string err;
  std::thread err_reader(
      [&err, h = static_cast<HANDLE>(c.err), limit = bound.max_err] { drain(h, err, limit, false); });
  const bool within = drain(static_cast<HANDLE>(c.out), r.out, bound.max_out, true);
  if (!within) {
    // Reading on would only let the sender (or a decompression bomb) decide
    // how long this goes on: the child is ended, which also ends the writer's
    // and the error reader's transfers, and the answer is refused whole.
    end_child(c.pid, true);
  }
  err_reader.join();
  writer.join();
  r.err = std::move(err);
  ::CloseHandle(static_cast<HANDLE>(c.out));
  ::CloseHandle(static_cast<HANDLE>(c.err));
  if (!within) {
    reap(c.pid);
    r.status = ChildRun::Status::TooLarge;
    r.out = std::string();
    r.err = std::string();
    return r;
  }
  const int code = reap(c.pid);
  if (code < 0) {
    r.status = ChildRun::Status::WaitFailed;
    r.error = win::last_error_text();
    return r;
  }
  r.exit_code = code;
  return r;
}

std::optional<int> try_reap(ChildId pid) {
  HANDLE h = child_handle(pid);
  if (!h || ::WaitForSingleObject(h, 0) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(h, &code);
  forget(pid);
  return static_cast<int>(code);
}

int reap(ChildId pid) {
  HANDLE h = child_handle(pid);
  if (!h) return -1;
  if (::WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  const bool ok = ::GetExitCodeProcess(h, &code);
  forget(pid);
  return ok ? static_cast<int>(code) : -1;
}

void reap_later(ChildId pid) {
  std::thread([pid] { reap(pid); }).detach();
}

void end_child(ChildId pid, bool) {
  // Windows has no polite request for a program without a window.
  if (HANDLE h = child_handle(pid)) ::TerminateProcess(h, 1);
}

Result<fs::path> private_temp_dir() {
  static std::mutex mu;
  static std::optional<fs::path> made;
  std::lock_guard lock(mu);
  std::error_code ec;
  if (made && fs::is_directory(*made, ec)) return *made;
  wchar_t base[MAX_PATH + 1] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
  if (n == 0) return fail(win::last_error_text());
  // The user's temporary folder is the user's own; the folder in it gets a
  // name nobody can guess.
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char salt[8];
    random_bytes(salt, sizeof salt);
    std::wstring name = L"zentavira-";
    for (unsigned char b : salt) name += L"0123456789abcdef"[b >> 4], name += L"0123456789abcdef"[b & 15];
    const fs::path dir = fs::path(base) / name;
    if (::CreateDirectoryW(dir.c_str(), nullptr)) {
      made = dir;
      return dir;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return fail(win::last_error_text());
  }
  return fail(win::error_text(ERROR_ALREADY_EXISTS));
}

Result<fs::path> write_private_file(std::string_view stem, std::string_view ext, std::string_view content) {
  auto dir = private_temp_dir();
  if (!dir) return dir.error();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    if (ns < 0) ns = 0;
    const std::string name = std::string(stem) + "-" + std::to_string(current_process_id()) + "-" +
                             std::to_string(ns + attempt) + std::string(ext);
    const auto path = *dir / name;
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return fail(win::last_error_text());
    }
    std::size_t done = 0;
    DWORD err = 0;
    while (done < content.size()) {
      DWORD put = 0;
      if (!::WriteFile(h, content.data() + done,
                       static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1 << 30)), &put, nullptr)) {
        err = ::GetLastError();
        break;
      }
      done += put;
    }
    if (!::CloseHandle(h) && err == 0) err = ::GetLastError();
    if (err != 0) {
      ::DeleteFileW(path.c_str());
      return fail(win::error_text(err));
    }
    return path;
  }
  return fail(win::error_text(ERROR_FILE_EXISTS));
}

}  // namespace zv::platform
