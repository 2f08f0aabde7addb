// Loading the windows' module. It is opened once, on the main thread, after the
// core's endpoint is listening, and stays loaded for the rest of the run (GTK
// and WebKitGTK cannot be unloaded).
#include <dlfcn.h>
#include <unistd.h>

#include <system_error>

#include "shell/shell.hpp"

namespace zv::shell {

namespace {

// Set while the program's static objects are made, before main runs.
const auto kStart = std::chrono::steady_clock::now();

}  // namespace

std::filesystem::path program_folder() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

long long ms_since_start() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kStart).count();
}

Result<int> run_shell_module(const std::filesystem::path& module, ShellConfig config, int argc, char** argv) {
  // Local: the module's libraries stay out of the program's own symbol lookup.
  void* handle = dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return fail("cannot load the desktop shell " + module.string() + ": " + (why ? why : "unknown error"));
  }
  using Entry = const ShellModule* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, kShellModuleEntry));
  const ShellModule* m = entry ? entry() : nullptr;
  if (!m || m->version != kShellModuleVersion || m->config_size != sizeof(ShellConfig) || !m->run) {
    dlclose(handle);
    return fail("the desktop shell " + module.string() + " does not belong to this program");
  }
  if (config.started == std::chrono::steady_clock::time_point{}) config.started = kStart;
  return m->run(std::move(config), argc, argv);
}

Result<int> run_shell(ShellConfig config, int argc, char** argv) {
  return run_shell_module(program_folder() / kShellModuleFile, std::move(config), argc, argv);
}

}  // namespace zv::shell
