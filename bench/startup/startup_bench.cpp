// Time from exec of `zentavira` to (a) the local endpoint accepting a TCP
// connection, (b) the splash window's first paint, (c) the splash page's own
// first paint on a first start (nothing kept from an earlier run), (d) the
// splash's content first shown on such a very first start (the picture shipped
// with the build, or the page itself when that comes first) and (e) the
// splash's content first shown on a later start (the picture kept from the
// page's first paint, or the page itself when that comes first), on a private
// Xvfb display.
// The reference is fork + exec + exit of /bin/true in the same run; the splash
// page's first paint is also timed beside the same program opening a static
// page with no script in the same window.
// `--program=PATH` times another build of the program with the same rows.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string g_display;
fs::path g_program;
fs::path g_home;

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int err_fd, int keep_fd = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err_fd >= 0 ? err_fd : null, 2);
    for (int fd = 3; fd < 256; ++fd)
      if (fd != keep_fd) close(fd);
    for (const auto& kv : env) putenv(strdup(kv.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// One start of the program; returns seconds from exec to the moment `until`
// says so, reading the program's trace lines as they come.
// `fresh`: a first start, with nothing left from an earlier one.
template <class Until>
double one_start(Until until, bool fresh = true, std::chrono::seconds wait = std::chrono::seconds(60),
                 std::vector<std::string> extra_env = {}) {
  if (fresh) fs::remove_all(g_home);
  fs::create_directories(g_home / "run");
  fs::permissions(g_home / "run", fs::perms::owner_all);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  auto t0 = Clock::now();
  std::vector<std::string> env{"DISPLAY=" + g_display, "HOME=" + g_home.string(), "XDG_CONFIG_HOME=" + (g_home / "c").string(),
                               "XDG_DATA_HOME=" + (g_home / "d").string(), "XDG_RUNTIME_DIR=" + (g_home / "run").string(),
                               "ZENTAVIRA_PIPE_DIR=" + (g_home / "p").string(), "ZENTAVIRA_SHELL_TRACE=1",
                               "ASAN_OPTIONS=detect_leaks=0"};
  for (auto& e : extra_env) env.push_back(std::move(e));
  pid_t pid = spawn({g_program.string()}, env, fds[1]);
  close(fds[1]);
  std::string text;
  double seconds = -1;
  auto limit = t0 + wait;
  while (Clock::now() < limit) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 5) > 0) {
      char buf[4096];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    if (until(text)) {
      seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      break;
    }
  }
  close(fds[0]);
  stop(pid);
  if (seconds < 0 && wait >= std::chrono::seconds(60))
    std::fprintf(stderr, "startup bench: the program said:\n%s\n", text.c_str());
  return seconds;
}

void report(benchmark::State& state, double seconds) {
  if (seconds < 0) {
    state.SkipWithError("the program never got there");
    return;
  }
  state.SetIterationTime(seconds);
}

void BM_ExecToEndpointAccepting(benchmark::State& state) {
  for (auto _ : state) {
    report(state, one_start([](const std::string& text) {
             auto at = text.find("[app] core port ");
             if (at == std::string::npos) return false;
             return accepts(std::atoi(text.c_str() + at + 16));
           }));
  }
}

// The splash window's first picture: its background, before WebKit has started.
void BM_ExecToSplashFirstPaint(benchmark::State& state) {
  for (auto _ : state)
    report(state, one_start([](const std::string& text) { return text.find("first paint splash") != std::string::npos; }));
}

// The splash page's own first picture, drawn by WebKit over that background.
void BM_ExecToSplashPagePaint(benchmark::State& state) {
  for (auto _ : state)
    report(state, one_start([](const std::string& text) { return text.find("page painted splash") != std::string::npos; }));
}

bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The splash page's own first paint beside the same program's window showing a
// static page of the same size with no script (the shell's test switch), first
// starts taking turns so a machine busy for a while slows both alike. The
// reference is the same program and window rather than a small WebKitGTK
// program of our own: it keeps everything the page does not choose (the
// shell's start, its web context and scheme, the window and its settings, the
// picture shipped with the build), so the difference is what the splash page
// itself costs before its first paint.
void BM_SplashPagePaintBesideStaticPage(benchmark::State& state) {
  auto painted = [](const std::string& text) { return has(text, "page painted splash"); };
  std::vector<double> page, still;
  bool failed = false;
  for (auto _ : state) {
    double s = one_start(painted, true, std::chrono::seconds(60), {"ZENTAVIRA_SHELL_STATIC_PAGES=1"});
    double p = one_start(painted);
    if (s < 0 || p < 0) failed = true;
    still.push_back(s);
    page.push_back(p);
    state.SetIterationTime(p);
  }
  if (failed) return state.SkipWithError("the program never got there");
  double p = median(page), s = median(still);
  state.counters["page_ms"] = p * 1e3;
  state.counters["static_ms"] = s * 1e3;
  state.counters["ratio"] = s > 0 ? p / s : 0;
  std::printf("splash page's first paint %.0f ms (median of %zu), a static page with no script in the same window %.0f ms: %.2fx (goal 1.25x)\n",
              p * 1e3, page.size(), s * 1e3, s > 0 ? p / s : 0.0);
}

bool splash_content_shown(const std::string& text) {
  return has(text, "picture painted splash") || has(text, "page painted splash");
}

// A very first start: nothing kept, so the first of the picture made with the
// build (a build that ships none has only the page) and the page painting.
void BM_ExecToSplashContentFirstStart(benchmark::State& state) {
  for (auto _ : state) report(state, one_start(splash_content_shown));
}

// A later start: one start first keeps the splash page's picture (a build
// that keeps none is given 20 s to), then each start is timed to the first of
// the kept picture and the page painting.
void BM_ExecToSplashContentLaterStart(benchmark::State& state) {
  one_start([](const std::string& text) { return has(text, "picture kept splash"); }, true, std::chrono::seconds(20));
  for (auto _ : state) report(state, one_start(splash_content_shown, false));
}

void BM_Reference_ExecTrue(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = Clock::now();
    pid_t pid = spawn({"/bin/true"}, {}, -1);
    waitpid(pid, nullptr, 0);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}

BENCHMARK(BM_Reference_ExecTrue)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ExecToEndpointAccepting)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExecToSplashFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExecToSplashPagePaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SplashPagePaintBesideStaticPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_ExecToSplashContentFirstStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExecToSplashContentLaterStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  g_program = fs::canonical("/proc/self/exe").parent_path().parent_path() / "zentavira";
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with("--program=")) g_program = fs::absolute(argv[i] + 10);
  g_home = fs::temp_directory_path() / ("zv-startup-bench-" + std::to_string(getpid()));
  int fds[2];
  if (pipe(fds) != 0) return 1;
  pid_t xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                     {}, -1, fds[1]);
  close(fds[1]);
  std::string num;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') num += c;
  close(fds[0]);
  if (num.empty()) {
    std::fprintf(stderr, "startup bench: Xvfb did not start\n");
    return 1;
  }
  g_display = ":" + num;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stop(xvfb);
  fs::remove_all(g_home);
  return 0;
}
