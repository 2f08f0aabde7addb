// Local pipes between the core and the terminal-side bridges.
// On Windows these are named pipes `\\.\pipe\NAME`: byte-mode instances with
// 1 MiB buffers each way, remote clients refused, one instance always waiting,
// overlapped I/O on the runtime; the first instance's creation fails when
// another program already serves the name.
// Elsewhere a pipe name becomes the Unix stream socket NAME in the pipe folder
// ($ZENTAVIRA_PIPE_DIR, else $XDG_RUNTIME_DIR/zentavira), which is kept at
// mode 0700. A lock file beside each socket keeps a second copy of the program
// from taking a name that is already served, and only a peer running as the
// same user is accepted.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#ifdef _WIN32
#include <boost/asio/windows/stream_handle.hpp>
#else
#include <boost/asio/local/stream_protocol.hpp>
#endif

#include "platform/result.hpp"

namespace zv {

// One connected pipe: both ends of the byte stream.
#ifdef _WIN32
using PipeStream = boost::asio::windows::stream_handle;
#else
using PipeStream = boost::asio::local::stream_protocol::socket;
#endif

// The folder that holds the pipe sockets (not created here). On Windows the
// pipes have no folder: the variable, when set, becomes a part of every pipe
// name instead, so that tests running side by side do not meet.
std::string pipe_dir();
// The socket path (on Windows the full pipe name) for a pipe name; `\\.\pipe\`
// in front is optional.
std::string pipe_path(std::string_view pipe_name);

// The serving side of one pipe name.
class PipeListener {
 public:
  // Takes the name for this process: creates the folder (0700), takes the
  // name's lock, replaces a stale socket and listens. Fails when another
  // process holds the name, or the folder or socket cannot be made.
  static Result<std::unique_ptr<PipeListener>> open(boost::asio::any_io_executor ex,
                                                    std::string_view pipe_name);
  ~PipeListener();
  PipeListener(const PipeListener&) = delete;
  PipeListener& operator=(const PipeListener&) = delete;

  // Waits for the next client. A client that runs as another user is closed
  // at once and reported as a failure of this one accept; the listener stays
  // usable after any failure of a single accept.
  boost::asio::awaitable<Result<PipeStream>> accept();

  const std::string& path() const { return path_; }

 private:
  struct State;
  PipeListener(std::unique_ptr<State> state, std::string path);
  std::unique_ptr<State> state_;
  std::string path_;
};

// The client side: connects to a pipe name served by another process.
boost::asio::awaitable<Result<PipeStream>> connect_pipe(boost::asio::any_io_executor ex,
                                                        std::string_view pipe_name);

// Ends our sending side (the peer reads the end of the stream) or, with
// `both`, the whole connection, while the object stays valid for the tasks
// still using it. A Windows pipe cannot be half-closed: it is closed whole.
void pipe_shutdown(PipeStream& pipe, bool both);

// A transfer tried without waiting: the bytes moved (0 when the pipe has
// nothing to read or no room now), or the end of the stream, or a failure
// with the system's text.
struct PipeNow {
  std::size_t bytes = 0;
  bool ended = false;
  std::string error;
};
// Reads what the pipe holds now, into `into`. Where the system offers no
// read without waiting on an overlapped pipe, nothing is read and the caller
// waits on the runtime as it would for an empty pipe.
PipeNow pipe_read_now(PipeStream& pipe, boost::asio::mutable_buffer into);
// Writes what the pipe takes now of the pieces, in order (the same fallback).
PipeNow pipe_write_now(PipeStream& pipe, std::span<const boost::asio::const_buffer> pieces);

}  // namespace zv
