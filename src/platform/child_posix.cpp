/*
 * Starts child processes on pipes, feeds and drains them from a single thread with poll, and
 * collects their exit codes; it also makes the private temporary folder and files. Spawning hands
 * the caller our pipe ends and a pid, and both must be released: the ends by closing them, the pid
 * by one of the collecting calls. run_child does all of this itself on each path. Descriptors are
 * set to -1 once closed, and that value also marks a stream as finished.
 */
#include "platform/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/process.hpp"

namespace zv::platform {

namespace {

// A write into a pipe whose reader has gone must come back as EPIPE, never
// end the program. Children get the default disposition back at spawn.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
  });
}

// Resetting to -1 makes a second close harmless, which the cleanup paths rely on. Otherwise a
// reused descriptor number could be closed by mistake.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A child killed by SIGKILL (9) reports 137, as a shell would. -1 is kept for a status that is
// neither an exit nor a signal.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Result<Spawned> spawn_child(const std::string& program, const std::vector<std::string>& args,
                            const SpawnOptions& opts) {
  ignore_sigpipe();
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in, out, err}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  // Close-on-exec keeps these ends out of other children started at the same moment; a stray copy
  // of a write end would hold back end of file.
  if ((opts.pipe_in && pipe2(in, O_CLOEXEC) != 0) || (opts.pipe_out && pipe2(out, O_CLOEXEC) != 0) ||
      (opts.pipe_err && pipe2(err, O_CLOEXEC) != 0)) {
    int e = errno;
    close_all();
    return fail(os_error_text(e));
  }

  platform::ChildSpec spec{.program = program, .args = args, .search_path = false};
  spec.in = opts.pipe_in ? in[0] : platform::kStreamNull;
  spec.out = opts.pipe_out ? out[1] : platform::kStreamNull;
  int err_file = -1;
  if (!opts.pipe_err && opts.err_file) {
    // Made fresh and private: a planted file or link at this name is never
    // written through.
    ::unlink(opts.err_file->c_str());
    err_file = ::open(opts.err_file->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  // If the error file could not be opened, standard error goes to the null stream and the child
  // still starts.
  spec.err = opts.pipe_err ? err[1] : err_file >= 0 ? err_file : platform::kStreamNull;
  spec.new_session = opts.new_session;
  auto started = platform::spawn_process(spec);
  // Our copies of the child's ends must go whether or not the start worked: while we hold out[1],
  // reading out[0] would never reach end of file.
  close_fd(err_file);
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (!started) {
    close_all();
    return started.error();
  }
  return Spawned{static_cast<ChildId>(*started), in[1], out[0], err[0]};
}

ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   std::string_view input, const OutputBound& bound) {
  ChildRun r;
  auto sp = spawn_child(program, args);
  if (!sp) {
    r.status = ChildRun::Status::StartFailed;
    r.error = sp.msg();
    return r;
  }
  Spawned c = *sp;
  // POLLOUT promises only some room. A blocking write of a large input could stall here while the
  // child is itself stuck writing output that nobody reads.
  fcntl(c.in, F_SETFL, fcntl(c.in, F_GETFL) | O_NONBLOCK);
  std::size_t written = 0;
  // With nothing to send, closing now gives the child end of file at once.
  if (input.empty()) close_fd(c.in);
  char buf[16384];
  while (c.in >= 0 || c.out >= 0 || c.err >= 0) {
    pollfd fds[3];
    int n = 0;
    int idx_in = -1, idx_out = -1, idx_err = -1;
    if (c.in >= 0) idx_in = n, fds[n++] = {c.in, POLLOUT, 0};
    if (c.out >= 0) idx_out = n, fds[n++] = {c.out, POLLIN, 0};
    if (c.err >= 0) idx_err = n, fds[n++] = {c.err, POLLIN, 0};
    int pr = ::poll(fds, static_cast<nfds_t>(n), -1);
    if (pr < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      // Closing the pipes before the wait keeps the child from blocking on a stream we no longer
      // serve.
      close_fd(c.in);
      close_fd(c.out);
      close_fd(c.err);
      reap(c.pid);
      r.status = ChildRun::Status::WaitFailed;
      r.error = os_error_text(e);
      return r;
    }
    // Any event counts, including POLLERR when the reader has gone: the write then fails and
    // closes our end, so the loop does not spin.
    if (idx_in >= 0 && fds[idx_in].revents) {
      ssize_t w = ::write(c.in, input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      // A failed write (the child has gone or closed its input) is not ours to
      // report: the exit code tells what happened.
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) close_fd(c.in);
    }
    bool too_large = false;
    // Does one read per poll round, so neither stream starves the other. Output of exactly `limit`
    // bytes is accepted. With a soft limit of 65536 and 60000 bytes held, a 16384-byte read keeps
    // 5536 and drops the rest; later reads add nothing.
    auto drain = [&](int idx, int& fd, std::string& into, std::size_t limit, bool hard) {
      if (idx < 0 || !fds[idx].revents) return;
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        const auto n = static_cast<std::size_t>(got);
        if (limit && into.size() + n > limit) {
          if (hard) too_large = true;
          else into.append(buf, limit - into.size());
        } else {
          into.append(buf, n);
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(fd);
      }
    };
    drain(idx_out, c.out, r.out, bound.max_out, true);
    drain(idx_err, c.err, r.err, bound.max_err, false);
    if (too_large) {
      // Reading on would only let the sender (or a decompression bomb) decide
      // how long this goes on; the answer is refused whole.
      ::kill(c.pid, SIGKILL);
      close_fd(c.in);
      close_fd(c.out);
      close_fd(c.err);
      reap(c.pid);
      r.status = ChildRun::Status::TooLarge;
      r.out = std::string();
      r.err = std::string();
      return r;
    }
  }
  // The streams are closed by now, but the child may still be running, so this can block.
  int code = reap(c.pid);
  if (code < 0) {
    r.status = ChildRun::Status::WaitFailed;
    r.error = os_error_text(errno ? errno : ECHILD);
    return r;
  }
  r.exit_code = code;
  return r;
}

// Empty means still running, but also a failed waitpid, for example when the child was already
// collected.
std::optional<int> try_reap(ChildId id) {
  const auto pid = static_cast<pid_t>(id);
  int status = 0;
  pid_t w = ::waitpid(pid, &status, WNOHANG);
  if (w == pid) return exit_code_of(status);
  return std::nullopt;
}

int reap(ChildId id) {
  const auto pid = static_cast<pid_t>(id);
  int status = 0;
  for (;;) {
    pid_t w = ::waitpid(pid, &status, 0);
    if (w == pid) return exit_code_of(status);
    if (w < 0 && errno == EINTR) continue;
    return -1;
  }
}

// Uses one detached thread per child, blocked until that child ends.
void reap_later(ChildId pid) {
  std::thread([pid] { reap(pid); }).detach();
}

void end_child(ChildId pid, bool now) {
  // The guard matters because kill treats 0 and negative ids as process groups or every process,
  // and an unstarted Spawned holds -1.
  if (pid > 0) ::kill(static_cast<pid_t>(pid), now ? SIGKILL : SIGTERM);
}

Result<std::filesystem::path> private_temp_dir() {
  static std::mutex mu;
  static std::optional<std::filesystem::path> made;
  std::lock_guard lock(mu);
  // The remembered folder is checked on each call, so one removed in the meantime is replaced by a
  // new one. The lock makes concurrent callers share the same folder.
  if (made && ::access(made->c_str(), W_OK) == 0) return *made;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp && *tmp) ? tmp : "/tmp";
  std::string templ = base + "/zentavira-" + std::to_string(::getuid()) + "-XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable, zero-terminated buffer.
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  // mkdtemp makes the folder with mode 0700 under a name nobody can guess.
  if (!::mkdtemp(name.data())) return fail(os_error_text(errno));
  made = std::filesystem::path(name.data());
  return *made;
}

Result<std::filesystem::path> write_private_file(std::string_view stem, std::string_view ext,
                                                 std::string_view content) {
  auto dir = private_temp_dir();
  if (!dir) return dir.error();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    if (ns < 0) ns = 0;
    // Adding the attempt number changes the name even if the clock has not moved between tries.
    std::string name = std::string(stem) + "-" + std::to_string(::getpid()) + "-" +
                       std::to_string(ns + attempt) + std::string(ext);
    auto path = *dir / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(os_error_text(errno));
    }
    std::size_t done = 0;
    // A write may take only part of the content, so it continues from `done` until all is written.
    while (done < content.size()) {
      ssize_t w = ::write(fd, content.data() + done, content.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        // Saved first, since close and unlink may overwrite errno.
        int e = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return fail(os_error_text(e));
      }
      done += static_cast<std::size_t>(w);
    }
    // Some file systems report a write error only at close, so a failure here also removes the
    // file.
    if (::close(fd) != 0) {
      int e = errno;
      ::unlink(path.c_str());
      return fail(os_error_text(e));
    }
    return path;
  }
  return fail(os_error_text(EEXIST));
}

}  // namespace zv::platform
