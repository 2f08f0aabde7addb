// Local pipes between the core and the terminal-side bridges. A Windows pipe
// name `\\.\pipe\NAME` becomes the Unix stream socket NAME in the pipe folder
// ($ZENTAVIRA_PIPE_DIR, else $XDG_RUNTIME_DIR/zentavira), which is kept at
// mode 0700. A lock file beside each socket keeps a second copy of the program
// from taking a name that is already served, and only a peer running as the
// same user is accepted.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include "platform/result.hpp"

namespace zv {

// One connected pipe: both ends of the byte stream.
using PipeStream = boost::asio::local::stream_protocol::socket;

// The folder that holds the pipe sockets (not created here).
std::string pipe_dir();
// The socket path for a pipe name; `\\.\pipe\` in front is optional.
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
  PipeListener(boost::asio::local::stream_protocol::acceptor acc, int lock_fd, std::string path);
  boost::asio::local::stream_protocol::acceptor acceptor_;
  int lock_fd_ = -1;
  std::string path_;
};

// The client side: connects to a pipe name served by another process.
boost::asio::awaitable<Result<PipeStream>> connect_pipe(boost::asio::any_io_executor ex,
                                                        std::string_view pipe_name);

}  // namespace zv
