// The Windows process functions, with this test program itself as the child:
// started with --echo it copies its standard input to its standard output and
// an error line to standard error, then exits with the code it was given;
// started with --note it acts as an installer that notes what it was given.
#include "platform/child.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/update_start.hpp"
#include "platform/win_text.hpp"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

std::string self() { return own_executable().string(); }

TEST(WindowsProcess, OwnProcessIsListedWithItsImage) {
  const auto me = current_process_id();
  EXPECT_TRUE(process_running(me));
  bool found = false;
  for (const auto& p : running_processes()) {
    if (p.pid == me) {
      found = true;
      EXPECT_EQ(fs::path(p.exe).filename(), own_executable().filename());
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(process_name(me), own_executable().filename().string());
  // Picked by name, in any ASCII letter case; a name that only resembles it is not.
  std::string upper = own_executable().filename().string();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto named = running_processes(upper);
  EXPECT_TRUE(std::any_of(named.begin(), named.end(), [&](const ProcessImage& p) { return p.pid == me; }));
  for (const auto& p : named) EXPECT_TRUE(same_file_name(p.exe.filename().string(), upper)) << p.exe;
  auto resembling = running_processes(upper + ".exe");
  EXPECT_TRUE(std::none_of(resembling.begin(), resembling.end(), [&](const ProcessImage& p) { return p.pid == me; }));
  EXPECT_FALSE(process_running(0));
}

TEST(WindowsProcess, CurlIsTheSystemOne) {
  platform::set_environment("SystemRoot", "C:\\Windows");
  EXPECT_EQ(system_curl().string(), "C:\\Windows\\System32\\curl.exe");
}

// Input that does not fit any pipe buffer goes in while both outputs come
// back, so no stream can stall the child.
TEST(WindowsChild, RunChildFeedsAndCollectsEveryStream) {
  std::string input(600 * 1024, 'x');
  input += " end \"quoted\" \\ and more";
  const auto r = run_child(self(), {"--echo", "7", "an argument with spaces", "a \"quote\""}, input);
  ASSERT_EQ(r.status, ChildRun::Status::Exited) << r.error;
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.out, input);
  EXPECT_EQ(r.err, "args: an argument with spaces|a \"quote\"\n");
}

TEST(WindowsChild, MissingProgramFailsToStart) {
  const auto r = run_child("C:\\no\\such\\program.exe", {}, "");
  EXPECT_EQ(r.status, ChildRun::Status::StartFailed);
  EXPECT_NE(r.error.find("os error"), std::string::npos) << r.error;
}

TEST(WindowsChild, PipesWorkOnTheRuntimeAndAChildCanBeEnded) {
  auto sp = spawn_child(self(), {"--echo", "0"});
  ASSERT_TRUE(sp) << sp.msg();
  boost::asio::io_context io;
  // Our ends stay open until the child has been ended: closing its input
  // would let it finish by itself first.
  ChildPipe in(io, sp->in), out(io, sp->out), err(io, sp->err);
  std::string got;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        co_await boost::asio::async_write(in, boost::asio::buffer(std::string("ping")), boost::asio::use_awaitable);
        got.resize(4);
        co_await boost::asio::async_read(out, boost::asio::buffer(got), boost::asio::use_awaitable);
      },
      [](std::exception_ptr) {});
  io.run_for(std::chrono::seconds(20));
  EXPECT_EQ(got, "ping");
  // Still running: it waits for the end of its input.
  EXPECT_FALSE(try_reap(sp->pid).has_value());
  end_child(sp->pid, true);
  EXPECT_EQ(reap(sp->pid), 1);
}

TEST(WindowsChild, PrivateFilesAreNewAndKeepTheirContent) {
  auto a = write_private_file("zv-test", ".txt", "first");
  auto b = write_private_file("zv-test", ".txt", "second");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), b->parent_path());
  std::error_code ec;
  EXPECT_EQ(fs::file_size(*a, ec), 5u);
  fs::remove(*a, ec);
  fs::remove(*b, ec);
}

// The update package is started through the shell in its own new folder,
// with every argument arriving whole.
TEST(WindowsUpdateStart, PackageStartsInItsFolderWithItsArgumentsWhole) {
  std::ifstream in(own_executable(), std::ios::binary);
  const std::string package((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto note = fs::temp_directory_path() / ("zv-installer-note-" + std::to_string(current_process_id()) + ".txt");
  std::error_code ec;
  fs::remove(note, ec);
  const std::vector<std::string> args = {"--note",    note.string(),          "--passive",
                                         "--target",  "C:\\Program Files\\Zentavira\\",
                                         "--relaunch", "a \"quoted\" \\\\ name", "\xC3\x84\xD0\x96 folder"};
  auto started = start_update_package(package, args);
  ASSERT_TRUE(started) << started.msg();
  EXPECT_EQ(started->filename(), "zentavira-installer.exe");
  EXPECT_EQ(started->parent_path().filename().string().rfind("zentavira-update-", 0), 0u);
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream f(note, std::ios::binary);
    got.assign(std::istreambuf_iterator<char>(f), {});
    if (got.find("end\n") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string want = "cwd " + path_to_utf8(started->parent_path()) + "\n";
  for (std::size_t i = 2; i < args.size(); ++i) want += "arg " + args[i] + "\n";
  EXPECT_EQ(got, want + "end\n");
  fs::remove(note, ec);
  fs::remove_all(started->parent_path(), ec);
}

}  // namespace
}  // namespace zv::platform

// The child mode first; every other start runs the tests.
int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--note") == 0) {
    // As an installer: notes its folder and its arguments from the third on,
    // as the system handed them over (in UTF-16, not the code page's argv).
    int n = 0;
    wchar_t** wargv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    std::ofstream note(argv[2], std::ios::binary);
    note << "cwd " << zv::platform::path_to_utf8(std::filesystem::current_path()) << "\n";
    for (int i = 3; i < n; ++i) note << "arg " << zv::platform::win::utf8(wargv[i]) << "\n";
    note << "end\n";
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "--echo") == 0) {
    // Bytes as they are: no line-end translation either way.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::string args;
    for (int i = 3; i < argc; ++i) args += (i > 3 ? "|" : "") + std::string(argv[i]);
    std::fprintf(stderr, "args: %s\n", args.c_str());
    std::fflush(stderr);
    // What arrives goes out at once, not when a buffer is full.
    char buf[65536];
    int n;
    while ((n = _read(0, buf, sizeof buf)) > 0) {
      for (int done = 0; done < n;) {
        const int put = _write(1, buf + done, static_cast<unsigned>(n - done));
        if (put <= 0) return 3;
        done += put;
      }
    }
    return std::atoi(argv[2]);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
