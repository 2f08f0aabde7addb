// Other programs' processes: a snapshot of the running processes with their
// executable paths, whether one process still runs, and starting a program
// that runs on by itself. On Linux this is /proc and posix_spawn; every child
// started here is reaped as soon as it exits, so an ended child never looks
// alive. Serves terminal management's launcher.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace zv::platform {

struct ProcessImage {
  std::uint32_t pid = 0;
  // The process's executable file, as the system reports its full path. A
  // program run by Wine reports the Windows program it runs, mapped back to
  // the Unix path through the Wine prefix's drive links.
  std::filesystem::path exe;
};

// Every running process whose executable path can be read, in the order of
// the system's process list. Processes that have ended but not yet been
// collected by their parent are left out.
std::vector<ProcessImage> running_processes();

// Whether the process still runs (it exists and has not ended).
bool process_running(std::uint32_t pid);

// The file name of a process's executable as the system lists it (without the
// folder), or empty when the process is gone.
std::string process_name(std::uint32_t pid);

// A child's standard stream: one of these, or an open descriptor of ours that
// becomes the stream.
inline constexpr int kStreamNull = -1;     // /dev/null
inline constexpr int kStreamInherit = -2;  // ours

struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> args;        // after argv[0]
  std::filesystem::path cwd;            // the child's current folder (empty: ours)
  bool search_path = true;              // a program without a folder is looked for on PATH
  int in = kStreamNull;
  int out = kStreamInherit;
  int err = kStreamInherit;
  bool new_session = false;             // a session and process group of its own
};

// The one way this program starts another: posix_spawn with every signal at its
// default and none blocked, whatever the starting thread had, and no descriptor
// of ours but the three streams handed on. The caller collects the child. The
// error text is the system's message for the failure (see os_error_text).
Result<int> spawn_process(const ChildSpec& spec);

// Keeps a variable of this program's environment from every child started
// here: for settings this program makes for itself alone. Call before any
// thread starts.
void keep_from_children(std::string name);

// Collects a child started by spawn_process when it ends, on a thread of its
// own, so it never lingers as a zombie.
void reap_in_background(int pid);

struct SpawnRequest {
  std::filesystem::path program;        // run directly; found on PATH when it has no folder
  std::vector<std::string> args;        // after argv[0]
  std::filesystem::path cwd;            // the child's current folder (empty: ours)
};

// Starts the program in a session of its own with standard input from
// /dev/null; it inherits our standard output and error. A reaper thread
// collects it when it exits. The error text is the system's message for the
// failure, followed by " (os error N)".
Result<std::uint32_t> spawn_detached(const SpawnRequest& req);

// How the first window of a program started with start_program comes up.
enum class FirstWindow { AsItChooses, MinimisedInactive };

struct ProgramStarted {
  std::uint32_t pid = 0;
  // Whether the system brings the first window up as asked (Windows hands the
  // show command to the program in its start-up information); where it does
  // not, the caller sees to the window itself.
  bool window_as_asked = false;
};

// Starts another program's executable as a user would: its command line is
// the quoted path followed by one blank, its current folder `cwd`, none of
// our handles, our environment, no console or process group of ours; it runs
// on by itself (nothing is kept of it but its id). Elsewhere a Windows
// executable runs through Wine. The error is the system's message for the
// failure, followed by " (os error N)".
Result<ProgramStarted> start_program(const std::filesystem::path& exe, const std::filesystem::path& cwd,
                                     FirstWindow window);

// The system's curl program: curl.exe in System32 under the folder named by
// SystemRoot on Windows, /usr/bin/curl elsewhere.
std::filesystem::path system_curl();

// Sets a variable of this program's environment (seen by children too).
void set_environment(const std::string& name, const std::string& value);

// A write into a pipe or socket whose reader has gone comes back as an error
// instead of ending the program (where such a signal exists).
void ignore_broken_pipe_signal();

// This process's id.
std::uint32_t current_process_id();

// The system's message for an error number, trailing white space removed,
// followed by " (os error N)".
std::string os_error_text(int err);

// A Windows path ("C:\\Program Files\\...") as the Unix path it has in the Wine
// prefix ($WINEPREFIX, else ~/.wine) through the prefix's drive links; none
// when it is not such a path or the drive is not linked.
std::optional<std::filesystem::path> wine_unix_path(const std::string& windows_path);

// Whether the file starts with the two bytes "MZ" of a Windows executable.
bool is_windows_executable(const std::filesystem::path& file);

}  // namespace zv::platform
