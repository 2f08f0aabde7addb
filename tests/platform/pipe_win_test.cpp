// The Windows bridge pipes: real named pipes, served and connected on the
// runtime as the core and a terminal-side bridge do.
#include "platform/pipe.hpp"
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace zv {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;

// A pipe name no other test (or run) uses.
std::string unique_name(const char* what) {
  static std::atomic<int> n{0};
  return std::string("zv-test-") + what + "-" + std::to_string(platform::current_process_id()) + "-" +
         std::to_string(n++);
}

// Runs the coroutine to its end on a fresh runtime, with a deadline.
template <class F>
void run(F body) {
  asio::io_context io;
  bool done = false;
  std::exception_ptr error;
  asio::co_spawn(io, body(io.get_executor()), [&](std::exception_ptr e) {
    error = e;
    done = true;
  });
  io.run_for(std::chrono::seconds(30));
  ASSERT_TRUE(done) << "timed out";
  if (error) std::rethrow_exception(error);
}

TEST(WindowsPipe, NameCarriesTheTestFolderOnlyWhenSet) {
  platform::set_environment("ZENTAVIRA_PIPE_DIR", "");
  EXPECT_EQ(pipe_path(R"(\\.\pipe\zentavira.bridge.v1)"), R"(\\.\pipe\zentavira.bridge.v1)");
  EXPECT_EQ(pipe_path("zentavira.bridge.v1"), R"(\\.\pipe\zentavira.bridge.v1)");
  platform::set_environment("ZENTAVIRA_PIPE_DIR", R"(C:\tmp\run 1)");
  EXPECT_EQ(pipe_path("zentavira.bridge.v1"), R"(\\.\pipe\C:/tmp/run 1/zentavira.bridge.v1)");
  platform::set_environment("ZENTAVIRA_PIPE_DIR", "");
}

// Wine does not keep the first-instance flag (a second server gets the name).
bool under_wine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(WindowsPipe, SecondServerOfANameIsRefused) {
  if (under_wine()) GTEST_SKIP() << "Wine gives a second server the name (FILE_FLAG_FIRST_PIPE_INSTANCE is not kept)";
  run([](asio::any_io_executor ex) -> awaitable<void> {
    const auto name = unique_name("first");
    auto first = PipeListener::open(ex, name);
    EXPECT_TRUE(first) << first.msg();
    auto second = PipeListener::open(ex, name);
    EXPECT_FALSE(second);
    if (!second) {
      EXPECT_NE(second.msg().find("(os error 5)"), std::string::npos) << second.msg();
    }
    co_return;
  });
}

// Every client finds an instance waiting, also while earlier ones stay
// connected, and each connection carries bytes both ways on its own.
TEST(WindowsPipe, ManyClientsEachTalkBothWays) {
  run([](asio::any_io_executor ex) -> awaitable<void> {
    const auto name = unique_name("many");
    auto listener = PipeListener::open(ex, name);
    EXPECT_TRUE(listener) << listener.msg();
    if (!listener) co_return;
    constexpr int kClients = 4;
    std::vector<PipeStream> served, clients;
    for (int i = 0; i < kClients; ++i) {
      // The waiting instance takes the client before the server asks for it.
      auto client = co_await connect_pipe(ex, name);
      EXPECT_TRUE(client) << client.msg();
      auto server = co_await (*listener)->accept();
      EXPECT_TRUE(server) << server.msg();
      if (!client || !server) co_return;
      clients.push_back(std::move(*client));
      served.push_back(std::move(*server));
    }
    for (int i = 0; i < kClients; ++i) {
      // A message of many reads' size fits the pipe's 1 MiB buffer whole.
      std::string out(900 * 1024 + i, static_cast<char>('a' + i));
      std::string in(out.size(), '\0');
      co_await asio::async_write(clients[i], asio::buffer(out), use_awaitable);
      co_await asio::async_read(served[i], asio::buffer(in), use_awaitable);
      EXPECT_EQ(in, out);
      std::string reply = "reply " + std::to_string(i), got(reply.size(), '\0');
      co_await asio::async_write(served[i], asio::buffer(reply), use_awaitable);
      co_await asio::async_read(clients[i], asio::buffer(got), use_awaitable);
      EXPECT_EQ(got, reply);
    }
  });
}

// The instance options as the system reports them to a client: a byte pipe,
// 255 instances, 1 MiB each way; and a client finds the next instance waiting
// at once, before the server asks for it.
TEST(WindowsPipe, InstancesCarryTheBridgeOptions) {
  run([](asio::any_io_executor ex) -> awaitable<void> {
    const auto name = unique_name("options");
    auto listener = PipeListener::open(ex, name);
    EXPECT_TRUE(listener) << listener.msg();
    if (!listener) co_return;
    auto client = co_await connect_pipe(ex, name);
    auto server = co_await (*listener)->accept();
    EXPECT_TRUE(client && server);
    if (!client || !server) co_return;
    DWORD flags = 0, out_size = 0, in_size = 0, instances = 0;
    EXPECT_TRUE(::GetNamedPipeInfo(server->native_handle(), &flags, &out_size, &in_size, &instances));
    EXPECT_EQ(flags & PIPE_TYPE_MESSAGE, 0u);
    EXPECT_EQ(flags & PIPE_SERVER_END, static_cast<DWORD>(PIPE_SERVER_END));
    EXPECT_EQ(out_size, 1u << 20);
    EXPECT_EQ(in_size, 1u << 20);
    // Unlimited: Windows reports 255, Wine all bits set.
    EXPECT_TRUE(instances == PIPE_UNLIMITED_INSTANCES || instances == ~DWORD{0}) << instances;
    const std::string path = pipe_path(name);
    const std::wstring full(path.begin(), path.end());
    EXPECT_TRUE(::WaitNamedPipeW(full.c_str(), 1)) << "no instance waiting";
  });
}

TEST(WindowsPipe, ClosedClientIsTheEndOfTheStream) {
  run([](asio::any_io_executor ex) -> awaitable<void> {
    const auto name = unique_name("end");
    auto listener = PipeListener::open(ex, name);
    EXPECT_TRUE(listener) << listener.msg();
    if (!listener) co_return;
    auto client = co_await connect_pipe(ex, name);
    auto server = co_await (*listener)->accept();
    EXPECT_TRUE(client && server);
    if (!client || !server) co_return;
    co_await asio::async_write(*client, asio::buffer(std::string("half")), use_awaitable);
    pipe_shutdown(*client, false);
    char buf[16];
    auto [ec, n] = co_await asio::async_read(*server, asio::buffer(buf), asio::as_tuple(use_awaitable));
    EXPECT_EQ(n, 4u);
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::broken_pipe) << ec.message();
  });
}

TEST(WindowsPipe, ConnectingToANameNobodyServesFails) {
  run([](asio::any_io_executor ex) -> awaitable<void> {
    auto client = co_await connect_pipe(ex, unique_name("nobody"));
    EXPECT_FALSE(client);
    if (!client) {
      EXPECT_NE(client.msg().find("Could not connect to \\\\.\\pipe\\zv-test-nobody"), std::string::npos)
          << client.msg();
    }
  });
}

}  // namespace
}  // namespace zv
