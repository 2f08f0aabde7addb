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
#include <string_view>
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
// the system's process list; with `exe_name`, only those whose executable
// file has that name (ASCII letters compared without regard to case), which
// on Windows are picked by the process list's own name before any is opened.
// Processes that have ended but not yet been collected by their parent are
// left out.
std::vector<ProcessImage> running_processes(std::string_view exe_name = {});

// Whether two file names are equal with ASCII letters compared without regard
// to case (other characters exactly).
bool same_file_name(std::string_view a, std::string_view b);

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

// A variable of this program's environment as UTF-8 text, or none when it is
// not set (Windows: read in UTF-16, so no character is lost to a code page).
std::optional<std::string> environment_text(const std::string& name);
// The same as a path; none when it is not set or empty.
std::optional<std::filesystem::path> environment_path(const std::string& name);

// The user's own folder (USERPROFILE on Windows, HOME elsewhere); none when
// it is not set or not an absolute path.
std::optional<std::filesystem::path> user_profile_dir();

// The folders of the program search path (PATH), split the system's way (";"
// with double quotes grouping and removed on Windows, ":" elsewhere); only
// the absolute ones, in order.
std::vector<std::filesystem::path> search_path_dirs();

// Where a program called `name` (e.g. "Pelorin") is installed, for this user
// first and then for everyone, in the order to look: on Windows the lower-case
// name under LOCALAPPDATA's Programs, then the name under ProgramFiles and
// ProgramFiles(x86); elsewhere the lower-case name under XDG_DATA_HOME (or
// ~/.local/share) and /opt. A place whose variable is unset or not absolute is
// left out.
std::vector<std::filesystem::path> program_install_dirs(std::string_view name);

// A program's executable file name: the stem with ".exe" on Windows.
std::string executable_name(std::string_view stem);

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
