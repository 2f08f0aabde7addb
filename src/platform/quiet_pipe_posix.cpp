// A connection's pipe kept off the runtime's reactor between waits.
//
// The reactor watches every handle it knows for as long as it knows it. A
// pipe that a large reply is streaming through then wakes the thread asleep
// in the reactor for every piece the peer writes, and each such wake-up hands
// a (mostly empty) readiness note to a worker and wakes one more worker to
// take the reactor's place: ten and more wake-ups per 3 MB reply, while the
// read loop is busy reading what is already there and needs none of them.
//
// Here the pipe's handle is watched by an event set of its own, armed for one
// report only when a read or a write has found nothing to do, and the
// runtime's reactor watches that set: one wake-up per real wait.
#include "platform/pipe.hpp"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zv {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// One direction's event set: the pipe in it, armed for one report per wait.
class Watch {
 public:
  Watch(asio::any_io_executor ex, int pipe_fd, std::uint32_t events)
      : set_(ex), pipe_fd_(pipe_fd), events_(events) {}

  bool open() {
    const int fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) return false;
    epoll_event ev{};
    ev.events = EPOLLONESHOT;  // registered disarmed
    if (::epoll_ctl(fd, EPOLL_CTL_ADD, pipe_fd_, &ev) != 0) {
      ::close(fd);
      return false;
    }
    error_code ec;
    set_.assign(fd, ec);
    if (ec) {
      ::close(fd);
      return false;
    }
    return true;
  }

  // Completes once the pipe is ready in this direction (or has failed or
  // closed), or with an error when cancelled. May complete early: the caller
  // tries its read or write again either way.
  asio::awaitable<error_code> wait() {
    if (!settled_) {
      // The last wait was cancelled and may have left the pipe armed, or a
      // report behind: disarm and take it, so that arming below finds the
      // set empty and so always signals a pipe that is ready by then.
      arm(EPOLLONESHOT);
      take_report();
    }
    auto token = asio::as_tuple(asio::use_awaitable);
    auto [ec] = co_await asio::async_initiate<decltype(token), void(error_code)>(
        [this](auto handler) {
          // The wait is queued before the set is armed: a report that comes
          // at once still finds it.
          set_.async_wait(asio::posix::stream_descriptor::wait_read, std::move(handler));
          arm(events_ | EPOLLONESHOT);
        },
        token);
    // The report that ended the wait is taken, which disarms the pipe; a
    // cancelled wait may have ended without one, the pipe still armed.
    const bool taken = take_report();
    settled_ = taken;
    co_return ec;
  }

  void cancel() {
    error_code ignored;
    set_.cancel(ignored);
  }

 private:
  void arm(std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ::epoll_ctl(set_.native_handle(), EPOLL_CTL_MOD, pipe_fd_, &ev);
  }
  // Whether there was one.
  bool take_report() {
    epoll_event ev{};
    for (;;) {
      const int n = ::epoll_wait(set_.native_handle(), &ev, 1, 0);
      if (n >= 0) return n > 0;
      if (errno != EINTR) return false;
    }
  }

  asio::posix::stream_descriptor set_;
  int pipe_fd_;
  std::uint32_t events_;
  bool settled_ = true;  // disarmed, with no report left in the set
};

class QuietPosixPipe final : public QuietPipe {
 public:
  QuietPosixPipe(asio::any_io_executor ex, int fd)
      : stream_(idle_, asio::local::stream_protocol(), fd),
        reads_(ex, fd, EPOLLIN | EPOLLRDHUP),
        writes_(ex, fd, EPOLLOUT) {}

  bool open() { return reads_.open() && writes_.open(); }

  PipeStream& stream() override { return stream_; }
  asio::awaitable<error_code> wait_readable() override { return reads_.wait(); }
  asio::awaitable<error_code> wait_writable() override { return writes_.wait(); }
  void cancel() override {
    reads_.cancel();
    writes_.cancel();
  }
  bool ready_soon() override {
    pollfd p{};
    p.fd = stream_.native_handle();
    p.events = POLLIN;
    for (;;) {
      const int r = ::poll(&p, 1, 1);
      if (r >= 0) return r > 0;
      if (errno != EINTR) return false;
    }
  }

 private:
  // The handle has to belong to some reactor to stay a socket object; this
  // one is never run, so nothing ever wakes for it. Only the calls that do
  // not wait (reads and writes tried at once, shutdown, close) use it.
  asio::io_context idle_{1};
  PipeStream stream_;
  Watch reads_;
  Watch writes_;
};

}  // namespace

std::unique_ptr<QuietPipe> QuietPipe::take(PipeStream& pipe) {
  auto ex = pipe.get_executor();
  error_code ec;
  const int fd = pipe.release(ec);
  if (ec) return nullptr;
  std::unique_ptr<QuietPosixPipe> quiet;
  try {
    quiet = std::make_unique<QuietPosixPipe>(ex, fd);
  } catch (...) {
    // The handle goes back where it was.
    pipe.assign(asio::local::stream_protocol(), fd, ec);
    return nullptr;
  }
  if (!quiet->open()) {
    // The socket object owns the handle now: it goes back with a fresh one.
    const int again = ::dup(fd);
    quiet.reset();
    if (again >= 0) pipe.assign(asio::local::stream_protocol(), again, ec);
    return nullptr;
  }
  return quiet;
}

}  // namespace zv
