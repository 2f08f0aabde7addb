// Child processes with piped standard streams, and a private folder for
// temporary files handed to them. Serves the outside-service runners (curl,
// the AI gateway).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <boost/asio/windows/stream_handle.hpp>
#else
#include <boost/asio/posix/stream_descriptor.hpp>
#endif

#include "platform/result.hpp"

namespace zv::platform {

#ifdef _WIN32
// The process id; the process's handle is kept here until it is collected.
using ChildId = std::int64_t;
// Our end of a child's pipe: a handle open for overlapped I/O.
using PipeEnd = void*;
inline const PipeEnd kNoPipe = nullptr;
// Our end of a child's pipe on the runtime.
using ChildPipe = boost::asio::windows::stream_handle;
#else
using ChildId = std::int64_t;
using PipeEnd = int;
inline constexpr PipeEnd kNoPipe = -1;
using ChildPipe = boost::asio::posix::stream_descriptor;
#endif

// A started child with our ends of its pipes (kNoPipe where not piped).
struct Spawned {
  ChildId pid = -1;
  PipeEnd in = kNoPipe;
  PipeEnd out = kNoPipe;
  PipeEnd err = kNoPipe;
};

struct SpawnOptions {
  bool pipe_in = true;
  bool pipe_out = true;
  bool pipe_err = true;
  // Standard error (when not piped) to this file instead, made fresh and
  // private to this user: whatever was at the name before is removed first.
  std::optional<std::filesystem::path> err_file;
  // A session and process group of its own, so it outlives us.
  bool new_session = false;
};

// Starts `program` with `args` (not counting argv[0]). The error is the
// system's text for the start failure, e.g. a missing program.
Result<Spawned> spawn_child(const std::string& program, const std::vector<std::string>& args,
                            const SpawnOptions& opts = {});

struct ChildRun {
  // TooLarge: the output passed the caller's bound; the child was ended and
  // nothing of its output is kept.
  enum class Status { Exited, StartFailed, WaitFailed, TooLarge };
  Status status = Status::Exited;
  std::string error;  // for StartFailed / WaitFailed
  int exit_code = 0;  // 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

// How much of a child's output is held. Outside services decide how much they
// send (and curl decompresses what they send), so the standard output is
// counted as it arrives: past `max_out` the child is killed at once rather
// than read to its end. Standard error past `max_err` is read and dropped, so
// a chatty child never stalls on it.
struct OutputBound {
  std::size_t max_out = 0;  // 0: no bound
  std::size_t max_err = 64 * 1024;
};

// Runs the child to its end: writes `input` to its standard input (a child
// that stops reading early is no error), closes it, reads standard output and
// standard error together so neither pipe can stall the child, and collects it.
ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   std::string_view input, const OutputBound& bound = {});

// Collects a child without blocking; the exit code when it has ended.
std::optional<int> try_reap(ChildId pid);
// Blocks until the child has ended; its exit code (-1 on failure).
int reap(ChildId pid);
// Leaves the child to a background collector so it never lingers.
void reap_later(ChildId pid);
// Asks the child to end (SIGTERM where there are signals), or ends it at
// once (`now`); it must still be collected.
void end_child(ChildId pid, bool now);

// A folder only this user can enter, made once per process inside the
// system's temporary folder, for the mail message, request bodies and logs.
Result<std::filesystem::path> private_temp_dir();

// Creates a new file exclusively (only this user may read it) in the private
// folder, named `stem` + "-" + pid + "-" + nanoseconds + `ext`, retrying with a
// fresh name when one is taken, and writes `content` to it.
Result<std::filesystem::path> write_private_file(std::string_view stem, std::string_view ext,
                                                 std::string_view content);

}  // namespace zv::platform
