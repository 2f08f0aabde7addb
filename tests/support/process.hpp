// Child processes for whole-system tests: the real core host and the simulated
// feed, started with their own environment and ended when the test is done.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace zv::test {

inline std::filesystem::path build_dir() {
  const char* d = std::getenv("ZV_BUILD_DIR");
  if (!d) throw std::runtime_error("ZV_BUILD_DIR is not set (run through ctest)");
  return d;
}

inline std::filesystem::path fresh_dir(const std::string& stem) {
  auto base = std::filesystem::temp_directory_path() / ("zv-" + stem + "-XXXXXX");
  std::string buf = base.string();
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  return buf;
}

class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        bool capture_stdout = false) {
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
  }
  Child(Child&& o) noexcept : pid_(o.pid_), out_(o.out_) { o.pid_ = -1, o.out_ = -1; }
  Child& operator=(Child&& o) noexcept {
    stop();
    pid_ = o.pid_, out_ = o.out_;
    o.pid_ = -1, o.out_ = -1;
    return *this;
  }
  ~Child() { stop(); }

  // One line of the child's standard output ("" on end or time-out).
  std::string read_line(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    std::string line;
    auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return line;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (out_ >= 0) close(out_), out_ = -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace zv::test
