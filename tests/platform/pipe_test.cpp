#include "platform/pipe.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zv {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

struct Env {
  std::string root;
  Env() {
    char tmpl[] = "/tmp/zv-pipe-test-XXXXXX";
    root = ::mkdtemp(tmpl);
    ::setenv("ZENTAVIRA_PIPE_DIR", (root + "/pipes").c_str(), 1);
  }
  ~Env() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

mode_t mode_of(const std::string& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(PipePaths, NamesMapIntoThePipeFolder) {
  Env env;
  EXPECT_EQ(pipe_path(R"(\\.\pipe\zentavira.bridge.v1)"), env.root + "/pipes/zentavira.bridge.v1");
  EXPECT_EQ(pipe_path("vrexcharts.bridge.v1"), env.root + "/pipes/vrexcharts.bridge.v1");
  ::unsetenv("ZENTAVIRA_PIPE_DIR");
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(pipe_dir(), "/run/user/1000/zentavira");
}

TEST(PipeListener, MakesAPrivateFolderAndServesTheName) {
  Env env;
  asio::io_context io;
  auto l = PipeListener::open(io.get_executor(), R"(\\.\pipe\zentavira.bridge.v1)");
  ASSERT_TRUE(l.ok()) << l.msg();
  EXPECT_EQ(mode_of(env.root + "/pipes"), 0700u);
  EXPECT_TRUE(fs::is_socket(pipe_path("zentavira.bridge.v1")));

  bool served = false;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto client = co_await connect_pipe(ex, "zentavira.bridge.v1");
    EXPECT_TRUE(client.ok());
    auto server = co_await (*l)->accept();
    EXPECT_TRUE(server.ok());
    if (!client || !server) co_return;
    co_await asio::async_write(*client, asio::buffer("ping", 4), asio::use_awaitable);
    char got[4];
    co_await asio::async_read(*server, asio::buffer(got), asio::use_awaitable);
    served = std::string(got, 4) == "ping";
  }, asio::detached);
  io.run();
  EXPECT_TRUE(served);
}

TEST(PipeListener, TightensAnOpenFolderAndReplacesAStaleSocket) {
  Env env;
  fs::create_directories(env.root + "/pipes");
  ::chmod((env.root + "/pipes").c_str(), 0755);
  {
    asio::io_context io;
    auto first = PipeListener::open(io.get_executor(), "n");
    ASSERT_TRUE(first.ok());
  }
  // The first owner has gone but left its socket file behind.
  EXPECT_TRUE(fs::exists(pipe_path("n")));
  asio::io_context io;
  auto second = PipeListener::open(io.get_executor(), "n");
  ASSERT_TRUE(second.ok()) << second.msg();
  EXPECT_EQ(mode_of(env.root + "/pipes"), 0700u);
}

TEST(PipeListener, RefusesAFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  Env env;
  fs::create_directories(env.root + "/pipes");
  ASSERT_EQ(::chown((env.root + "/pipes").c_str(), 65534, 65534), 0);
  asio::io_context io;
  auto l = PipeListener::open(io.get_executor(), "n");
  ASSERT_FALSE(l.ok());
  EXPECT_NE(l.msg().find("belongs to another user"), std::string::npos) << l.msg();
}

TEST(PipeListener, ANameHeldByAnotherProcessCannotBeTaken) {
  Env env;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    asio::io_context io;
    auto l = PipeListener::open(io.get_executor(), "zentavira.bridge.v1");
    char c = l.ok() ? 1 : 0;
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 1);
  asio::io_context io;
  auto l = PipeListener::open(io.get_executor(), "zentavira.bridge.v1");
  ASSERT_FALSE(l.ok());
  EXPECT_EQ(l.msg(), "Access is denied: another program already serves " + pipe_path("zentavira.bridge.v1"));
  // The holder's socket is still there and still its own.
  EXPECT_TRUE(fs::is_socket(pipe_path("zentavira.bridge.v1")));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Once the holder is gone the name is free again.
  auto after = PipeListener::open(io.get_executor(), "zentavira.bridge.v1");
  EXPECT_TRUE(after.ok()) << after.msg();
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(ConnectPipe, FailsWhenNobodyServesTheName) {
  Env env;
  asio::io_context io;
  std::optional<bool> ok;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto c = co_await connect_pipe(co_await asio::this_coro::executor, "nobody");
    ok = c.ok();
  }, asio::detached);
  io.run();
  EXPECT_EQ(ok, std::optional<bool>(false));
}

}  // namespace
}  // namespace zv
