// Loading the windows' module: a missing or foreign file is refused with a
// sentence naming it, and the module the build makes carries an entry this
// program accepts, exported and nothing else.
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <sodium.h>

#include "shell/shell.hpp"

namespace fs = std::filesystem;
using namespace zv::shell;

namespace {

fs::path build_dir() { return std::getenv("ZV_BUILD_DIR") ? std::getenv("ZV_BUILD_DIR") : "."; }

// A shared object that is certainly loadable but not ours.
fs::path foreign_library() {
  Dl_info info{};
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&sodium_init), &info), 0);
  return info.dli_fname ? fs::path(info.dli_fname) : fs::path();
}

}  // namespace

TEST(ShellModule, AMissingOrForeignFileIsRefusedWithItsName) {
  bool ran = false;
  ShellConfig config;
  config.setup = [&](std::shared_ptr<WindowHost>) -> zv::Result<void> {
    ran = true;
    return {};
  };
  struct Case {
    fs::path path;
    const char* says;
  } cases[] = {
      {fs::temp_directory_path() / "zv-no-such-folder" / std::string(kShellModuleFile), "cannot load the desktop shell"},
      {foreign_library(), "does not belong to this program"},
  };
  for (const auto& c : cases) {
    char name[] = "zentavira";
    char* argv[] = {name, nullptr};
    auto r = run_shell_module(c.path, config, 1, argv);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_NE(r.msg().find(c.says), std::string::npos) << r.msg();
    EXPECT_NE(r.msg().find(c.path.string()), std::string::npos) << r.msg();
  }
  EXPECT_FALSE(ran);
}

TEST(ShellModule, TheBuiltModuleExportsOnlyAnEntryOfThisLayout) {
  fs::path module = build_dir() / std::string(kShellModuleFile);
  ASSERT_TRUE(fs::exists(module)) << module;
  void* handle = dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  using Entry = const ShellModule* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, kShellModuleEntry));
  ASSERT_NE(entry, nullptr);
  const ShellModule* m = entry();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->version, kShellModuleVersion);
  EXPECT_EQ(m->config_size, sizeof(ShellConfig));
  EXPECT_NE(m->run, nullptr);
  // Opening it brings in the toolkit but not yet the web engine, which the
  // module opens itself once the windows on show have painted.
  link_map* loaded = nullptr;
  ASSERT_EQ(dlinfo(handle, RTLD_DI_LINKMAP, &loaded), 0);
  while (loaded && loaded->l_prev) loaded = loaded->l_prev;
  bool gtk = false;
  for (; loaded; loaded = loaded->l_next) {
    std::string_view name = loaded->l_name ? loaded->l_name : "";
    EXPECT_EQ(name.find("libwebkit2gtk"), std::string_view::npos) << name;
    gtk = gtk || name.find("libgtk-3") != std::string_view::npos;
  }
  EXPECT_TRUE(gtk);
  // The module's own functions stay inside it.
  for (const char* hidden : {"_ZN2zv5shell10load_assetERKNS0_10AssetTableESt17basic_string_viewIcSt11char_traitsIcEE",
                             "_ZN2zv5shell15window_icon_pngEv"})
    EXPECT_EQ(dlsym(handle, hidden), nullptr) << hidden;
}
