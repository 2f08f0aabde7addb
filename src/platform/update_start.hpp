// Starting a downloaded update package: written into a new folder only this
// user can enter (so nobody can put another file in its place between the
// write and the start), then started on its own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace zv::platform {

// This system as update manifests name it, and the kind of package that
// installs the program here: a Windows setup program (an NSIS installer), a
// self-extracting installer elsewhere.
#ifdef _WIN32
inline constexpr std::string_view kUpdateTarget = "windows";
inline constexpr std::string_view kUpdatePackageKind = "nsis";
#else
inline constexpr std::string_view kUpdateTarget = "linux";
inline constexpr std::string_view kUpdatePackageKind = "run";
#endif

// The running program's own executable file (empty when unknown).
std::filesystem::path own_executable();

// Writes the package as an executable file in a fresh private folder and
// starts it with the arguments, in that folder, on its own: on Windows through
// the shell (ShellExecuteW, "open", shown normally), which also asks for the
// administrator's consent when the installer needs it; each argument is quoted
// by the command-line rules where it needs it. The installer's path, or the
// failure as a sentence ("the installer could not be ...: ").
Result<std::filesystem::path> start_update_package(std::string_view package, const std::vector<std::string>& args);

}  // namespace zv::platform
