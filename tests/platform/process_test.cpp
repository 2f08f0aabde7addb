// Processes through /proc and posix_spawn: what a snapshot lists, when a
// process counts as running, and how a start fails.
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace zv::platform;

namespace {

template <class F>
bool eventually(F&& cond) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

bool listed(std::uint32_t pid) {
  const auto all = running_processes();
  return std::any_of(all.begin(), all.end(), [&](const ProcessImage& p) { return p.pid == pid; });
}

// What a child started with its output on a pipe writes there, once it has
// exited with status 0.
zv::Result<std::string> output_of(ChildSpec spec) {
  int fds[2];
  if (::pipe(fds) != 0) return zv::fail("no pipe");
  spec.out = fds[1];
  auto pid = spawn_process(spec);
  ::close(fds[1]);
  std::string out;
  char buf[256];
  if (pid)
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  if (!pid) return zv::fail(pid.msg());
  int status = 0;
  if (::waitpid(*pid, &status, 0) != *pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return zv::fail("the child failed");
  return out;
}

fs::path temp_folder() {
  std::string pattern = (fs::temp_directory_path() / "zv-proc-XXXXXX").string();
  return ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

}  // namespace

TEST(Process, StartedChildIsListedWithItsExecutableAndEndsAsNotRunning) {
  auto pid = spawn_detached({"/bin/sleep", {"30"}, {}});
  ASSERT_TRUE(pid.ok()) << pid.msg();
  EXPECT_TRUE(process_running(*pid));
  const auto all = running_processes();
  const auto it = std::find_if(all.begin(), all.end(), [&](const ProcessImage& p) { return p.pid == *pid; });
  ASSERT_NE(it, all.end());
  EXPECT_EQ(it->exe.filename(), "sleep");
  EXPECT_EQ(process_name(*pid), "sleep");

  ::kill(static_cast<pid_t>(*pid), SIGTERM);
  EXPECT_TRUE(eventually([&] { return !process_running(*pid); }));
  EXPECT_FALSE(listed(*pid));
  EXPECT_EQ(process_name(*pid), "");
}

TEST(Process, ExitedChildIsNeverCountedAsRunning) {
  // The reaper collects it; before that it is a zombie, which counts as ended too.
  auto pid = spawn_detached({"/bin/true", {}, {}});
  ASSERT_TRUE(pid.ok());
  EXPECT_TRUE(eventually([&] { return !process_running(*pid) && !listed(*pid); }));
}

TEST(Process, UncollectedChildOfAnotherParentCountsAsEnded) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // Wait until it is a zombie without collecting it.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(process_running(static_cast<std::uint32_t>(child)));
  EXPECT_FALSE(listed(static_cast<std::uint32_t>(child)));
  ::waitpid(child, nullptr, 0);
}

TEST(Process, ChildRunsInTheGivenFolderWithItsArguments) {
  const auto dir = temp_folder();
  ASSERT_FALSE(dir.empty());
  auto pid = spawn_detached({"/bin/sh", {"-c", "pwd > out.txt; echo \"$1\" >> out.txt", "sh", "a b"}, dir});
  ASSERT_TRUE(pid.ok());
  ASSERT_TRUE(eventually([&] { return !process_running(*pid); }));
  std::ifstream in(dir / "out.txt");
  std::string where, arg;
  std::getline(in, where);
  std::getline(in, arg);
  EXPECT_EQ(fs::path(where), fs::canonical(dir));
  EXPECT_EQ(arg, "a b");
  fs::remove_all(dir);
}

TEST(Process, StartFailureCarriesTheSystemText) {
  auto missing = spawn_detached({"/nonexistent/terminal64.exe", {}, {}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.msg(), "No such file or directory (os error 2)");

  const auto dir = temp_folder();
  const auto plain = dir / "terminal64.exe";
  std::ofstream(plain) << "not a program";
  fs::permissions(plain, fs::perms::owner_all);
  auto refused = spawn_detached({plain, {}, dir});
  // A text file with execute permission and no "#!" line is refused by the kernel.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.msg(), "Exec format error (os error 8)");
  fs::remove_all(dir);
}

TEST(Process, SpawnedChildGetsOnlyTheStreamsItIsGiven) {
  // The output pipe is opened without close-on-exec: only the spawn itself keeps it from the child.
  auto listed = output_of(ChildSpec{.program = "ls", .args = {"/proc/self/fd"}});
  ASSERT_TRUE(listed) << listed.msg();
  // 0 to 2, and the listing's own descriptor of the folder.
  EXPECT_EQ(*listed, "0\n1\n2\n3\n");

  auto missing = spawn_process(ChildSpec{.program = "/no/such/program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.msg(), "No such file or directory (os error 2)");
}

TEST(Process, WindowsExecutableIsToldByItsFirstTwoBytes) {
  const auto dir = temp_folder();
  std::ofstream(dir / "pe.exe") << "MZ\x90";
  std::ofstream(dir / "elf.exe") << "\x7f" "ELF";
  std::ofstream(dir / "one.exe") << "M";
  EXPECT_TRUE(is_windows_executable(dir / "pe.exe"));
  EXPECT_FALSE(is_windows_executable(dir / "elf.exe"));
  EXPECT_FALSE(is_windows_executable(dir / "one.exe"));
  EXPECT_FALSE(is_windows_executable(dir / "missing.exe"));
  fs::remove_all(dir);
}

TEST(Process, OsErrorTextEndsWithTheNumber) {
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

TEST(Process, VariablesKeptFromChildrenAreNotHandedOn) {
  ::setenv("ZV_KEPT_HERE", "ours", 1);
  ::setenv("ZV_KEPT_HERE_TOO", "theirs", 1);
  keep_from_children("ZV_KEPT_HERE");
  auto said = output_of(ChildSpec{.program = "/bin/sh",
                                  .args = {"-c", "echo \"${ZV_KEPT_HERE-unset} ${ZV_KEPT_HERE_TOO-unset}\""}});
  ASSERT_TRUE(said) << said.msg();
  // Only the exact name is kept back; ours is untouched.
  EXPECT_EQ(*said, "unset theirs\n");
  EXPECT_STREQ(std::getenv("ZV_KEPT_HERE"), "ours");
}
