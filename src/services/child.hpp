// Child processes with piped standard streams, and the private folder for
// the services' temporary files. Private to the services module.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace zv::services {

// A started child with the parent's ends of its pipes (-1 where not piped).
struct Spawned {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
};

struct SpawnOptions {
  bool pipe_in = true;
  bool pipe_out = true;
  bool pipe_err = true;
  // Standard error to this file instead (already open, or -1).
  int err_fd = -1;
  // A session and process group of its own.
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
// standard error together so neither pipe can stall the child, and reaps it.
ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   std::string_view input, const OutputBound& bound = {});

// Reaps a child without blocking; the exit code when it has ended.
std::optional<int> try_reap(pid_t pid);
// Blocks until the child has ended; its exit code (-1 on failure).
int reap(pid_t pid);
// Leaves the child to a background reaper so it never lingers as a zombie.
void reap_later(pid_t pid);

// A folder only this user can enter (0700), made once per process inside the
// system's temporary folder, for the mail message, request bodies and logs.
Result<std::filesystem::path> private_temp_dir();

// Creates a new file exclusively (O_EXCL, mode 0600) in the private folder,
// named `stem` + "-" + pid + "-" + nanoseconds + `ext`, retrying with a fresh
// name when one is taken, and writes `content` to it.
Result<std::filesystem::path> write_private_file(std::string_view stem, std::string_view ext,
                                                 std::string_view content);

}  // namespace zv::services
