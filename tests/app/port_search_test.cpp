#include <functional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "app/core.hpp"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A run of `n` consecutive ports that are free right now on 127.0.0.1. The
// search stays below the system's ephemeral ports (which other tests' sockets
// take at random) and starts at a place of the running test's own, so that the
// tests of this file, run side by side, do not pick the same run.
std::uint16_t free_run(asio::io_context& io, int n) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::size_t salt = std::hash<std::string>{}(std::string(info->name())) % 3000;
  for (auto base = static_cast<std::uint16_t>(20000 + salt * 3); base < 32000; base += 37) {
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
      tcp::acceptor a(io);
      boost::system::error_code ec;
      a.open(tcp::v4(), ec);
      a.bind({asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(base + i)}, ec);
      ok = !ec;
    }
    if (ok) return base;
  }
  return 0;
}

std::unique_ptr<tcp::acceptor> occupy(asio::io_context& io, const char* addr, std::uint16_t port) {
  auto a = std::make_unique<tcp::acceptor>(io);
  a->open(tcp::v4());
  a->bind({asio::ip::make_address(addr), port});
  a->listen();
  return a;
}

}  // namespace

TEST(PortSearch, FirstFreePortOfTheRangeElseOneTheSystemChooses) {
  asio::io_context io;
  const std::uint16_t base = free_run(io, 3);
  ASSERT_NE(base, 0);
  struct Case {
    std::vector<int> busy;  // offsets into the range taken on 127.0.0.1
    int expected;           // offset expected, -1: outside the range (system port)
  } cases[] = {
      {{}, 0},
      {{0}, 1},
      {{0, 1}, 2},
      {{1}, 0},
      {{0, 1, 2}, -1},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<tcp::acceptor>> held;
    for (int off : c.busy) held.push_back(occupy(io, "127.0.0.1", static_cast<std::uint16_t>(base + off)));
    auto port = zv::app::find_core_port(io, base, static_cast<std::uint16_t>(base + 2));
    ASSERT_TRUE(port.ok()) << port.msg();
    if (c.expected >= 0) {
      EXPECT_EQ(port->port, base + c.expected);
    } else {
      EXPECT_TRUE(port->port < base || port->port > base + 2);
      EXPECT_NE(port->port, 0);
    }
    // The port reported is the one actually bound, on loopback only.
    auto local = port->acceptor->local_endpoint();
    EXPECT_EQ(local.port(), port->port);
    EXPECT_EQ(local.address(), asio::ip::make_address("127.0.0.1"));
  }
}

TEST(PortSearch, BusyOnAnotherLoopbackAddressStillCountsAsFreeHere) {
  asio::io_context io;
  const std::uint16_t base = free_run(io, 2);
  ASSERT_NE(base, 0);
  auto other = occupy(io, "127.0.0.2", base);
  auto port = zv::app::find_core_port(io, base, static_cast<std::uint16_t>(base + 1));
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(port->port, base);
  EXPECT_EQ(port->acceptor->local_endpoint().address(), asio::ip::make_address("127.0.0.1"));
}

// A second copy of the program takes the next port: the first copy's
// listener, set up the same way, keeps its port to itself (on Windows the
// option that lets a closing port be taken again would share it instead).
TEST(PortSearch, SecondCopyTakesTheNextPort) {
  asio::io_context io;
  const std::uint16_t base = free_run(io, 2);
  ASSERT_NE(base, 0);
  auto first = zv::app::find_core_port(io, base, static_cast<std::uint16_t>(base + 1));
  ASSERT_TRUE(first.ok()) << first.msg();
  auto second = zv::app::find_core_port(io, base, static_cast<std::uint16_t>(base + 1));
  ASSERT_TRUE(second.ok()) << second.msg();
  EXPECT_EQ(first->port, base);
  EXPECT_EQ(second->port, base + 1);
}

TEST(PortSearch, TheSocketAcceptsConnections) {
  asio::io_context io;
  const std::uint16_t base = free_run(io, 1);
  auto port = zv::app::find_core_port(io, base, base);
  ASSERT_TRUE(port.ok());
  tcp::socket client(io);
  boost::system::error_code ec;
  client.connect({asio::ip::make_address("127.0.0.1"), port->port}, ec);
  EXPECT_FALSE(ec) << ec.message();
}
