// The file the build holds and installs: a compiled service placed in
// terminal-bridge/ is copied byte for byte (and its bytes embedded), and
// without one the stand-in of fixed bytes is made. Runs the build's own
// script with cmake, as the build does.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/process.hpp"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the script; its exit status.
int make_held(const fs::path& dir, const std::string& in_file) {
  std::string cmd = std::string("'") + ZV_CMAKE + "'";
  if (!in_file.empty()) cmd += " -DIN_FILE='" + in_file + "'";
  cmd += " -DOUT_FILE='" + (dir / "held.ex5").string() + "' -DOUT_CPP='" + (dir / "held.cpp").string() + "' -P '" +
         ZV_SOURCE_DIR + "/terminal-bridge/make_standin.cmake' >/dev/null 2>&1";
  return std::system(cmd.c_str());
}

TEST(HeldBridge, ACompiledServiceIsHeldAsItIsAndTheStandInOtherwise) {
  const fs::path dir = fresh_dir("held-bridge");
  // Bytes a text file would not hold: zeros, high bytes, CR LF.
  std::string compiled = "MQL5";
  for (int i = 0; i < 3000; ++i) compiled += static_cast<char>(i * 7 % 256);
  compiled += "\r\n";
  std::ofstream(dir / "ZentaviraBridge.ex5", std::ios::binary) << compiled;
  ASSERT_EQ(make_held(dir, (dir / "ZentaviraBridge.ex5").string()), 0);
  EXPECT_EQ(slurp(dir / "held.ex5"), compiled);
  const std::string cpp = slurp(dir / "held.cpp");
  EXPECT_NE(cpp.find("0x4d,0x51,0x4c,0x35,0x00,0x07,0x0e,"), std::string::npos) << cpp.substr(0, 300);

  ASSERT_EQ(make_held(dir, ""), 0);
  const std::string standin = slurp(dir / "held.ex5");
  EXPECT_EQ(standin.size(), 29676u);
  EXPECT_EQ(standin.rfind("ZENTAVIRA BRIDGE STAND-IN\n", 0), 0u);

  // An empty file in its place is a mistake, not a bridge to hold.
  std::ofstream(dir / "empty.ex5", std::ios::binary).flush();
  EXPECT_NE(make_held(dir, (dir / "empty.ex5").string()), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zv::test
