// Child processes for whole-system tests: the real core host and the simulated
// feed, started with their own environment and ended when the test is done.
// On Windows they are started with CreateProcessW, their standard output read
// through an anonymous pipe, and ended with TerminateProcess (Windows has no
// signal to ask a console program to stop).
#pragma once

#ifdef _WIN32
#include "platform/win_text.hpp"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/folders.hpp"

#ifndef _WIN32
extern char** environ;
#endif

namespace zv::test {

inline std::filesystem::path build_dir() {
  const char* d = std::getenv("ZV_BUILD_DIR");
  if (!d) throw std::runtime_error("ZV_BUILD_DIR is not set (run through ctest)");
  return d;
}

// One of the tree's own programs ("zentavira-core", "simfeed") by its file
// name on this system.
inline std::filesystem::path program_path(const std::string& name) {
#ifdef _WIN32
  return build_dir() / (name + ".exe");
#else
  return build_dir() / name;
#endif
}

inline std::filesystem::path fresh_dir(const std::string& stem) { return zv::testing::make_fresh_folder("zv-" + stem); }


class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        bool capture_stdout = false) {
#ifdef _WIN32
    // Windows keeps variable names case-blind: an override replaces the
    // inherited entry whatever its case.
    std::map<std::string, std::string> merged;
    auto upper = [](std::string s) {
      for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return s;
    };
    std::map<std::string, std::string> names;  // upper-case name -> name as written
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
      for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) {
        const std::string kv = zv::platform::win::utf8(std::wstring_view(e, std::wcslen(e)));
        const auto eq = kv.find('=', 1);  // "=C:=C:\..." entries start with '='
        if (eq == std::string::npos) continue;
        names[upper(kv.substr(0, eq))] = kv.substr(0, eq);
        merged[upper(kv.substr(0, eq))] = kv.substr(eq + 1);
      }
      ::FreeEnvironmentStringsW(block);
    }
    for (auto& [k, v] : env) {
      names[upper(k)] = k;
      merged[upper(k)] = v;
    }
    std::wstring block;
    for (auto& [k, v] : merged) {
      block += zv::platform::win::wide(names[k] + "=" + v);
      block.push_back(L'\0');
    }
    block.push_back(L'\0');
    std::wstring line;
    for (const auto& a : argv) {
      if (!line.empty()) line.push_back(L' ');
      zv::platform::win::append_argument(line, zv::platform::win::wide(a));
    }

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_write = nullptr;
    if (capture_stdout) {
      if (!::CreatePipe(&out_, &out_write, &inherit, 1 << 16)) throw std::runtime_error("CreatePipe failed");
      ::SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    }
    HANDLE null_in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE err = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_ERROR_HANDLE), ::GetCurrentProcess(), &err, 0, TRUE,
                      DUPLICATE_SAME_ACCESS);
    HANDLE out = out_write;
    if (!out) {
      ::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_OUTPUT_HANDLE), ::GetCurrentProcess(), &out, 0, TRUE,
                        DUPLICATE_SAME_ACCESS);
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const std::wstring program = zv::platform::win::wide(argv.at(0));
    // No console at all (its streams are the handles above): under Wine a
    // child given a hidden console of its own starts a console host, which
    // outlives a child stopped early and keeps this suite's output open, so
    // CTest waits on it until its time limit.
    const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, block.data(), nullptr, &si, &pi);
    for (HANDLE h : {null_in, err, out}) {
      if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    if (!started) throw std::runtime_error("could not start " + argv[0] + " (error " + std::to_string(::GetLastError()) + ")");
    ::CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
#else
    std::vector<std::string> envs;
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (auto& [k, v] : env) merged[k] = v;
    for (auto& [k, v] : merged) envs.push_back(k + "=" + v);
    std::vector<char*> cenv, cargv;
    for (auto& s : envs) cenv.push_back(s.data());
    cenv.push_back(nullptr);
    std::vector<std::string> args = argv;
    for (auto& s : args) cargv.push_back(s.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int fds[2] = {-1, -1};
    if (capture_stdout) {
      if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
      posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
      posix_spawn_file_actions_addclose(&fa, fds[0]);
    }
    int rc = posix_spawn(&pid_, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    if (capture_stdout) {
      close(fds[1]);
      out_ = fds[0];
    }
    if (rc != 0) throw std::runtime_error("could not start " + argv[0]);
#endif
  }
  Child(Child&& o) noexcept { take(o); }
  Child& operator=(Child&& o) noexcept {
    stop();
    take(o);
    return *this;
  }
  ~Child() { stop(); }

  // One line of the child's standard output ("" on end or time-out).
  std::string read_line(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    std::string line;
    auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
#ifdef _WIN32
      DWORD ready = 0;
      if (!::PeekNamedPipe(out_, nullptr, 0, nullptr, &ready, nullptr)) break;  // the writer has gone
      if (ready == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      char c;
      DWORD got = 0;
      if (!::ReadFile(out_, &c, 1, &got, nullptr) || got != 1) break;
      if (c == '\r') continue;
#else
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) break;
#endif
      if (c == '\n') return line;
      line.push_back(c);
    }
    return line;
  }

  void stop() {
#ifdef _WIN32
    if (process_) {
      ::TerminateProcess(process_, 1);
      ::WaitForSingleObject(process_, INFINITE);
      ::CloseHandle(process_);
      process_ = nullptr;
      pid_ = 0;
    }
    if (out_) ::CloseHandle(out_), out_ = nullptr;
#else
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (out_ >= 0) close(out_), out_ = -1;
#endif
  }

#ifdef _WIN32
  std::uint32_t pid() const { return pid_; }
#else
  pid_t pid() const { return pid_; }
#endif

 private:
#ifdef _WIN32
  void take(Child& o) {
    process_ = o.process_, out_ = o.out_, pid_ = o.pid_;
    o.process_ = nullptr, o.out_ = nullptr, o.pid_ = 0;
  }
  HANDLE process_ = nullptr;
  HANDLE out_ = nullptr;
  std::uint32_t pid_ = 0;
#else
  void take(Child& o) {
    pid_ = o.pid_, out_ = o.out_;
    o.pid_ = -1, o.out_ = -1;
  }
  pid_t pid_ = -1;
  int out_ = -1;
#endif
};

}  // namespace zv::test
