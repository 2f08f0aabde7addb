/*
 * Serves and reaches local pipes over Unix stream sockets, with a lock file deciding who owns a
 * name. Opening a listener prepares the folder, takes the lock and only then replaces the socket
 * file; that order keeps a running owner's socket from being unlinked. Accepting and connecting
 * are coroutines that return errors as values and both end in a stream with enlarged buffers. The
 * read and write helpers work on the same descriptor with per-call flags, and report "nothing now"
 * so that the caller can go back to waiting on the runtime.
 */
#include "platform/pipe.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zv {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;

namespace {

constexpr std::string_view kPipePrefix = R"(\\.\pipe\)";

std::string sys_text(int err) { return std::strerror(err); }

// Creates the folder when missing and makes sure only this user can enter it.
// A folder owned by someone else is refused rather than used.
Result<void> ensure_private_dir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    // The parent may be missing too (a fresh runtime folder): make it first.
    auto slash = dir.find_last_of('/');
    // Recursion happens only on ENOENT, so a parent that already exists is neither checked nor
    // changed. It stops at the root or at a name without a slash: for "/a/b" with both missing,
    // "/a" is made first, then "/a/b".
    if (errno == ENOENT && slash != std::string::npos && slash > 0) {
      auto parent = ensure_private_dir(dir.substr(0, slash));
      if (!parent) return parent;
      if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail("Could not create the pipe folder " + dir + ": " + sys_text(errno));
      }
    } else {
      return fail("Could not create the pipe folder " + dir + ": " + sys_text(errno));
    }
  }
  struct stat st {};
  // lstat does not follow links, so a symbolic link in the folder's place fails the folder test
  // below.
  if (::lstat(dir.c_str(), &st) != 0) {
    return fail("Could not read the pipe folder " + dir + ": " + sys_text(errno));
  }
  if (!S_ISDIR(st.st_mode)) return fail("The pipe folder " + dir + " is not a folder.");
  if (st.st_uid != ::geteuid()) {
    return fail("The pipe folder " + dir + " belongs to another user.");
  }
  // An existing folder of ours with a wider mode, say 0755, is narrowed to 0700 here.
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    return fail("Could not protect the pipe folder " + dir + ": " + sys_text(errno));
  }
  return {};
}

}  // namespace

std::string pipe_dir() {
  // A variable that is set but empty counts as unset.
  if (const char* d = std::getenv("ZENTAVIRA_PIPE_DIR"); d && *d) return d;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) return std::string(r) + "/zentavira";
  return "/tmp/zentavira-" + std::to_string(::geteuid());
}

std::string pipe_path(std::string_view pipe_name) {
  if (pipe_name.substr(0, kPipePrefix.size()) == kPipePrefix) pipe_name.remove_prefix(kPipePrefix.size());
  return pipe_dir() + "/" + std::string(pipe_name);
}

struct PipeListener::State {
  local::acceptor acceptor;
  // The flock lasts as long as this descriptor stays open, so it must live as long as the
  // listener.
  int lock_fd = -1;
};

PipeListener::PipeListener(std::unique_ptr<State> state, std::string path)
    : state_(std::move(state)), path_(std::move(path)) {}

PipeListener::~PipeListener() {
  boost::system::error_code ec;
  // Listening ends before the lock is released, so two owners never serve the name at once.
  state_->acceptor.close(ec);
  // The socket file stays: removing it could race a second copy that takes
  // the name the moment the lock goes; the next owner replaces it anyway.
  if (state_->lock_fd >= 0) ::close(state_->lock_fd);
}

Result<std::unique_ptr<PipeListener>> PipeListener::open(asio::any_io_executor ex,
                                                         std::string_view pipe_name) {
  std::string dir = pipe_dir();
  auto made = ensure_private_dir(dir);
  if (!made) return made.error();
  std::string path = pipe_path(pipe_name);
  // ">=" keeps one byte of sun_path for the terminating zero.
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    return fail("The pipe path " + path + " is too long.");
  }

  std::string lock_path = path + ".lock";
  // The lock file may remain from an earlier run; holding the lock, not the file's existence,
  // marks the owner.
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("Could not open " + lock_path + ": " + sys_text(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      return fail("Access is denied: another program already serves " + path);
    }
    return fail("Could not lock " + lock_path + ": " + sys_text(err));
  }

  // We hold the name now, so whatever socket file is there was left behind.
  ::unlink(path.c_str());
  local::acceptor acc(ex);
  boost::system::error_code ec;
  acc.open(local(), ec);
  if (!ec) acc.bind(local::endpoint(path), ec);
  // Set between bind and listen, so the mode is in place before any client can connect.
  if (!ec) ::chmod(path.c_str(), 0600);
  if (!ec) acc.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    ::close(fd);
    return fail("Could not serve " + path + ": " + ec.message());
  }
  return std::unique_ptr<PipeListener>(
      new PipeListener(std::make_unique<State>(State{std::move(acc), fd}), std::move(path)));
}

namespace {

// Windows gives each pipe instance 1 MiB of buffer each way; so do we, which
// also lets a large reply cross in few wake-ups.
void set_pipe_buffers(PipeStream& s) {
  // Errors are dropped: the pipe also works with the system's default sizes.
  boost::system::error_code ec;
  s.set_option(asio::socket_base::send_buffer_size(1 << 20), ec);
  s.set_option(asio::socket_base::receive_buffer_size(1 << 20), ec);
}

}  // namespace

asio::awaitable<Result<PipeStream>> PipeListener::accept() {
  auto [ec, sock] = co_await state_->acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return fail(ec.message());
  // The kernel supplies the peer's user id, so the check needs no bytes from the client. On
  // refusal, `sock` closes as it goes out of scope.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(sock.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    co_return fail("Could not check the pipe client: " + sys_text(errno));
  }
  if (cred.uid != ::geteuid()) {
    co_return fail("Refused a pipe client of another user (uid " + std::to_string(cred.uid) + ")");
  }
  set_pipe_buffers(sock);
  co_return std::move(sock);
}

asio::awaitable<Result<PipeStream>> connect_pipe(asio::any_io_executor ex, std::string_view pipe_name) {
  PipeStream sock(ex);
  boost::system::error_code open_ec;
  // Opened by hand so the buffers are set before connecting. A failure here needs no return:
  // async_connect opens a closed socket itself and reports the error.
  sock.open(local(), open_ec);
  if (!open_ec) set_pipe_buffers(sock);
  auto [ec] = co_await sock.async_connect(local::endpoint(pipe_path(pipe_name)),
                                          asio::as_tuple(asio::use_awaitable));
  if (ec) co_return fail("Could not connect to " + pipe_path(pipe_name) + ": " + ec.message());
  co_return std::move(sock);
}

// `into` must not be empty: a zero-length recv returns 0, which is reported here as the end of the
// stream.
PipeNow pipe_read_now(PipeStream& pipe, asio::mutable_buffer into) {
  for (;;) {
    const auto got = ::recv(pipe.native_handle(), into.data(), into.size(), MSG_DONTWAIT);
    if (got > 0) return PipeNow{.bytes = static_cast<std::size_t>(got)};
    if (got == 0) return PipeNow{.ended = true};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return PipeNow{};
    return PipeNow{.error = sys_text(errno)};
  }
}

// The count runs from the front and may end inside a piece: with pieces of 100 and 200 bytes and
// 150 taken, the caller resumes 50 bytes into the second. At most 512 pieces go out per call, so
// of 600 the last 88 need another call.
PipeNow pipe_write_now(PipeStream& pipe, std::span<const asio::const_buffer> pieces) {
  constexpr std::size_t kMaxPieces = 512;
  iovec iov[kMaxPieces];
  const std::size_t n = std::min(pieces.size(), kMaxPieces);
  for (std::size_t j = 0; j < n; ++j) {
    iov[j].iov_base = const_cast<void*>(pieces[j].data());
    iov[j].iov_len = pieces[j].size();
  }
  msghdr mh{};
  mh.msg_iov = iov;
  mh.msg_iovlen = n;
  for (;;) {
    // MSG_NOSIGNAL turns a vanished reader into an EPIPE error text instead of SIGPIPE.
    const auto put = ::sendmsg(pipe.native_handle(), &mh, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (put >= 0) return PipeNow{.bytes = static_cast<std::size_t>(put)};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return PipeNow{};
    return PipeNow{.error = sys_text(errno)};
  }
}

void pipe_shutdown(PipeStream& pipe, bool both) {
  boost::system::error_code ignored;
  // Shutdown leaves the descriptor open, and an error, such as a peer already gone, is ignored.
  pipe.shutdown(both ? PipeStream::shutdown_both : PipeStream::shutdown_send, ignored);
}

}  // namespace zv
