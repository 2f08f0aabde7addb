#include "platform/process.hpp"
#include "platform/text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

extern char** environ;

namespace zv::platform {

namespace fs = std::filesystem;

namespace {


// The state letter of /proc/PID/stat; the command name in parentheses may hold
// anything, so the letter is found after its last ')'.
char process_state(std::uint32_t pid) {
  auto stat = read_file_bytes("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return 0;
  const auto close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return 0;
  return (*stat)[close + 2];
}

bool has_ended(char state) { return state == 0 || state == 'Z' || state == 'X' || state == 'x'; }

fs::path wine_prefix() {
  if (const char* p = std::getenv("WINEPREFIX"); p && *p) return p;
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".wine";
  return {};
}

// A Windows path such as C:\Program Files\X\terminal64.exe, mapped through
// the prefix's dosdevices links ("c:" -> ../drive_c, "z:" -> /).
}  // namespace

std::optional<fs::path> wine_unix_path(const std::string& win) {
  if (win.size() < 3 || win[1] != ':' || (win[2] != '\\' && win[2] != '/')) return std::nullopt;
  const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(win[0])));
  if (drive < 'a' || drive > 'z') return std::nullopt;
  const auto prefix = wine_prefix();
  if (prefix.empty()) return std::nullopt;
  std::error_code ec;
  const auto root = fs::canonical(prefix / "dosdevices" / std::string{drive, ':'}, ec);
  if (ec) return std::nullopt;
  std::string rest = win.substr(3);
  for (auto& c : rest) {
    if (c == '\\') c = '/';
  }
  return root / rest;
}

namespace {

std::optional<fs::path> exe_of(std::uint32_t pid) {
  const auto base = "/proc/" + std::to_string(pid);
  std::error_code ec;
  fs::path exe = fs::read_symlink(base + "/exe", ec);
  if (ec) return std::nullopt;
  // Wine runs every Windows program inside its own loader; the program it runs
  // is the first word of the command line, in Windows form.
  const auto loader = exe.filename().string();
  if (loader.rfind("wine", 0) == 0) {
    if (auto cmd = read_file_bytes(base + "/cmdline")) {
      const std::string argv0 = cmd->substr(0, cmd->find('\0'));
      if (auto mapped = wine_unix_path(argv0)) return mapped;
    }
  }
  return exe;
}

void reap_when_done(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

std::vector<ProcessImage> running_processes(std::string_view exe_name) {
  std::vector<ProcessImage> out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return out;
  while (const dirent* e = ::readdir(dir.get())) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(e->d_name, &end, 10);
    if (*e->d_name == 0 || *end != 0 || pid == 0 || pid > 0xFFFFFFFFul) continue;
    const auto id = static_cast<std::uint32_t>(pid);
    if (has_ended(process_state(id))) continue;
    auto exe = exe_of(id);
    if (!exe || (!exe_name.empty() && !same_file_name(exe->filename().string(), exe_name))) continue;
    out.push_back(ProcessImage{id, std::move(*exe)});
  }
  return out;
}

bool process_running(std::uint32_t pid) {
  if (pid == 0) return false;
  return !has_ended(process_state(pid));
}

std::string process_name(std::uint32_t pid) {
  if (!process_running(pid)) return {};
  auto exe = exe_of(pid);
  return exe ? exe->filename().string() : std::string{};
}

std::optional<std::string> environment_text(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<fs::path> environment_path(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v || !*v) return std::nullopt;
  return fs::path(v);
}

namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || *v != '/') return std::nullopt;
  return fs::path(v);
}

}  // namespace

std::optional<fs::path> user_profile_dir() { return absolute_env("HOME"); }

std::vector<fs::path> search_path_dirs() {
  std::vector<fs::path> dirs;
  const char* path = std::getenv("PATH");
  if (!path) return dirs;
  std::string_view p = path;
  for (;;) {
    const auto c = p.find(':');
    const std::string_view d = p.substr(0, c);
    if (!d.empty() && d.front() == '/') dirs.emplace_back(std::string(d));
    if (c == std::string_view::npos) break;
    p.remove_prefix(c + 1);
  }
  return dirs;
}

std::vector<fs::path> program_install_dirs(std::string_view name) {
  std::string lower(name);
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::vector<fs::path> dirs;
  if (auto d = absolute_env("XDG_DATA_HOME")) dirs.push_back(*d / lower);
  else if (auto h = absolute_env("HOME")) dirs.push_back(*h / ".local" / "share" / lower);
  dirs.push_back(fs::path("/opt") / lower);
  return dirs;
}

std::string executable_name(std::string_view stem) { return std::string(stem); }

void set_environment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ignore_broken_pipe_signal() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
}

fs::path system_curl() { return "/usr/bin/curl"; }

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::string os_error_text(int err) {
  std::string text = std::strerror(err);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text + " (os error " + std::to_string(err) + ")";
}

namespace {

std::vector<std::string>& kept_from_children() {
  static std::vector<std::string> names;
  return names;
}

// Our environment without the variables kept from children; `environ` itself
// when there are none.
std::vector<char*> child_environment() {
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const bool kept = std::any_of(kept_from_children().begin(), kept_from_children().end(), [&](const std::string& name) {
      return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
    });
    if (!kept) env.push_back(*e);
  }
  env.push_back(nullptr);
  return env;
}

}  // namespace

void keep_from_children(std::string name) { kept_from_children().push_back(std::move(name)); }

Result<int> spawn_process(const ChildSpec& spec) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  const auto stream = [&](int target, int given, int null_flags) {
    if (given == kStreamNull) posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_flags, 0);
    else if (given >= 0) posix_spawn_file_actions_adddup2(&actions, given, target);
  };
  stream(0, spec.in, O_RDONLY);
  stream(1, spec.out, O_WRONLY);
  stream(2, spec.err, O_WRONLY);
  // Nothing else of this program (sockets, other children's pipes, the pipe
  // server's lock) is handed on, whatever flags it was opened with.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd.c_str());

  // Default signal handling and an empty mask, whatever the thread that starts
  // the child happens to block or ignore (SIGPIPE is ignored in this program).
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (spec.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> words;
  words.push_back(spec.program.string());
  words.insert(words.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  auto env = child_environment();
  pid_t pid = -1;
  const bool search = spec.search_path && !spec.program.has_parent_path();
  const int rc = search ? ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), env.data())
                        : ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(os_error_text(rc));
  return static_cast<int>(pid);
}

Result<std::uint32_t> spawn_detached(const SpawnRequest& req) {
  // A session of its own, so that it outlives us and never sees our terminal's
  // signals; it writes to our standard output and error.
  auto pid = spawn_process(ChildSpec{.program = req.program, .args = req.args, .cwd = req.cwd,
                                     .new_session = true});
  if (!pid) return pid.error();
  reap_when_done(*pid);
  return static_cast<std::uint32_t>(*pid);
}

void reap_in_background(int pid) { reap_when_done(pid); }

Result<ProgramStarted> start_program(const fs::path& exe, const fs::path& cwd, FirstWindow) {
  // A Windows program runs through Wine; anything else (a native build, or a
  // test's stand-in) runs as it is. No show command reaches the program: the
  // caller minimises its window itself.
  SpawnRequest req;
  if (is_windows_executable(exe)) {
    req.program = "wine";
    req.args = {exe.string()};
  } else {
    req.program = exe;
  }
  req.cwd = cwd;
  auto pid = spawn_detached(req);
  if (!pid) return pid.error();
  return ProgramStarted{*pid, false};
}

bool is_windows_executable(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[2] = {};
  const bool mz = ::read(fd, head, 2) == 2 && head[0] == 'M' && head[1] == 'Z';
  ::close(fd);
  return mz;
}

}  // namespace zv::platform
