// A connection's pipe taken off the runtime's reactor: its waits end when the
// pipe is ready, whenever that happened, and a cancelled wait leaves nothing
// behind that would hold up or fake the next one.
#include "bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/pipe_pair.hpp"

namespace zv {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

#ifndef _WIN32

struct Quiet {
  asio::io_context io;
  PipeStream peer{io}, ours{io};
  std::unique_ptr<QuietPipe> pipe;
  Quiet() {
    testing::connect_pipe_pair(io, peer, ours);
    pipe = QuietPipe::take(ours);
  }

  // Runs `body` as a task on the context until it ends.
  void run(std::function<asio::awaitable<void>()> body) {
    bool done = false;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      co_await body();
      done = true;
    }, asio::detached);
    io.run();
    io.restart();
    ASSERT_TRUE(done);
  }

  std::string read_now() {
    char buf[64];
    auto got = pipe_read_now(pipe->stream(), asio::buffer(buf));
    if (got.ended) return "<end>";
    return std::string(buf, got.bytes);
  }
};

TEST(QuietPipe, TakesTheHandleOverAndLeavesThePipeEmpty) {
  Quiet q;
  ASSERT_TRUE(q.pipe);
  EXPECT_FALSE(q.ours.is_open());
  EXPECT_TRUE(q.pipe->stream().is_open());
  // The handle still carries bytes both ways.
  asio::write(q.peer, asio::buffer(std::string("ping")));
  q.run([&]() -> asio::awaitable<void> {
    EXPECT_FALSE(co_await q.pipe->wait_readable());
    co_return;
  });
  EXPECT_EQ(q.read_now(), "ping");
  std::vector<FrameBytes> frames{encode_tick_push(1, 2, 1.5, 1.6)};
  q.run([&]() -> asio::awaitable<void> {
    EXPECT_TRUE((co_await write_frames(*q.pipe, frames)).ok());
  });
  FrameBytes got(frames[0].size());
  asio::read(q.peer, asio::buffer(got));
  EXPECT_EQ(got, frames[0]);
}

// A wait ends for whatever made the pipe readable, whether it came before the
// wait began or while it waited, from this thread or another.
TEST(QuietPipe, ReadWaitsEndWhenThePipeBecomesReadable) {
  struct Case {
    const char* name;
    std::function<void(Quiet&)> before;  // done before the wait
    std::function<void(Quiet&)> during;  // done by another thread once it waits
    std::string then;                    // what a read finds afterwards
  };
  const Case cases[] = {
      {"bytes already waiting", [](Quiet& q) { asio::write(q.peer, asio::buffer(std::string("ab"))); }, nullptr,
       "ab"},
      {"bytes written while it waits", nullptr,
       [](Quiet& q) { asio::write(q.peer, asio::buffer(std::string("cd"))); }, "cd"},
      {"the peer closes", nullptr, [](Quiet& q) { q.peer.close(); }, "<end>"},
      {"the peer closed before", [](Quiet& q) { q.peer.close(); }, nullptr, "<end>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Quiet q;
    ASSERT_TRUE(q.pipe);
    if (c.before) c.before(q);
    std::thread other;
    q.run([&]() -> asio::awaitable<void> {
      if (c.during) {
        // The other thread acts once the wait has been queued: the wait is
        // started first and the thread after it, from within this task's
        // next step.
        other = std::thread([&] { c.during(q); });
      }
      EXPECT_FALSE(co_await q.pipe->wait_readable());
    });
    if (other.joinable()) other.join();
    EXPECT_EQ(q.read_now(), c.then);
  }
}

// A wait cut short leaves no report behind: bytes that come after it wake the
// next wait, and once they are read the pipe is waited on afresh.
TEST(QuietPipe, ACancelledWaitDoesNotHoldUpTheNext) {
  Quiet q;
  ASSERT_TRUE(q.pipe);
  std::optional<error_code> first;
  q.run([&]() -> asio::awaitable<void> {
    asio::co_spawn(q.io, [&]() -> asio::awaitable<void> { first = co_await q.pipe->wait_readable(); },
                   asio::detached);
    // The waiting task has started and suspended by the time this one goes on.
    co_await asio::post(q.io, asio::use_awaitable);
    q.pipe->cancel();
  });
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, asio::error::operation_aborted);

  for (std::string word : {"one", "two", "three"}) {
    SCOPED_TRACE(word);
    std::thread writer;
    q.run([&]() -> asio::awaitable<void> {
      writer = std::thread([&] { asio::write(q.peer, asio::buffer(word)); });
      EXPECT_FALSE(co_await q.pipe->wait_readable());
    });
    writer.join();
    // A wait may end early; the bytes are then read after the next one.
    std::string got = q.read_now();
    while (got.size() < word.size()) {
      q.run([&]() -> asio::awaitable<void> { EXPECT_FALSE(co_await q.pipe->wait_readable()); });
      got += q.read_now();
    }
    EXPECT_EQ(got, word);
  }
}

// The moment's wait a reader takes on its own thread in the middle of a frame
// says yes for bytes waiting or a closed peer, and no, within its bound, for
// a pipe where nothing comes.
TEST(QuietPipe, ReadySoonSaysWhetherBytesAreThere) {
  Quiet q;
  ASSERT_TRUE(q.pipe);
  EXPECT_FALSE(q.pipe->ready_soon());
  asio::write(q.peer, asio::buffer(std::string("x")));
  EXPECT_TRUE(q.pipe->ready_soon());
  EXPECT_EQ(q.read_now(), "x");
  EXPECT_FALSE(q.pipe->ready_soon());
  q.peer.close();
  EXPECT_TRUE(q.pipe->ready_soon());
  EXPECT_EQ(q.read_now(), "<end>");
}

// A full pipe: the write wait ends once the peer has made room.
TEST(QuietPipe, WriteWaitsEndOnceThePeerMakesRoom) {
  Quiet q;
  ASSERT_TRUE(q.pipe);
  std::vector<char> block(64 * 1024, 'x');
  std::size_t queued = 0;
  for (;;) {
    asio::const_buffer piece = asio::buffer(block);
    auto put = pipe_write_now(q.pipe->stream(), std::span<const asio::const_buffer>(&piece, 1));
    ASSERT_TRUE(put.error.empty());
    if (put.bytes == 0) break;
    queued += put.bytes;
  }
  std::thread reader;
  q.run([&]() -> asio::awaitable<void> {
    reader = std::thread([&] {
      std::vector<char> sink(queued);
      asio::read(q.peer, asio::buffer(sink));
    });
    EXPECT_FALSE(co_await q.pipe->wait_writable());
  });
  reader.join();
  asio::const_buffer piece = asio::buffer(block);
  EXPECT_GT(pipe_write_now(q.pipe->stream(), std::span<const asio::const_buffer>(&piece, 1)).bytes, 0u);
}

#else

TEST(QuietPipe, NotTakenWhereWaitsOnlyHappenWhenAskedFor) {
  asio::io_context io;
  PipeStream a{io}, b{io};
  testing::connect_pipe_pair(io, a, b);
  EXPECT_EQ(QuietPipe::take(b), nullptr);
  EXPECT_TRUE(b.is_open());
}

#endif

}  // namespace
}  // namespace zv
