// Opening a page: the address reaches the opener as one argument, unread by
// any shell, and the call never waits for it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/open_url.hpp"
#include "services/support.hpp"

namespace zv::platform {
namespace {

using namespace zv::testing;
using namespace std::chrono_literals;

TEST(OpenUrl, PassesTheAddressAsOneArgument) {
  TempDir bin;
  write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" +
                                   (bin / "opened").string() + "'\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  ::setenv("PATH", bin.path.c_str(), 1);
  const std::string tricky = "https://t.me/zv_bot?start=a&b=$(touch x);c d";
  open_url("https://zentavira.com");
  open_url(tricky);
  open_url("--help");
  std::string opened;
  for (int i = 0; i < 300; ++i) {
    opened = read_file(bin / "opened");
    if (std::count(opened.begin(), opened.end(), '\n') >= 2) break;
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(50ms);
  opened = read_file(bin / "opened");
  EXPECT_NE(opened.find("1|https://zentavira.com\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find("1|" + tricky + "\n"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("--help"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

TEST(OpenUrl, MissingOpenerIsIgnored) {
  TempDir empty;
  ::setenv("PATH", empty.path.c_str(), 1);
  open_url("https://zentavira.com");
  SUCCEED();
}

}  // namespace
}  // namespace zv::platform
