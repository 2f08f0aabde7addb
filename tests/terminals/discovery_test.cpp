// Discovery over fixture trees made here: several terminals, origin.txt in
// each encoding, missing parts; the id lookups; and indicator files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "terminals/fixture.hpp"
#include "terminals/terminals.hpp"

using namespace zv::terminals;
using zv::testing::TempTree;
using zv::testing::utf16le;
using zv::testing::write_file;

namespace {

// Built with an explicit length, so zero bytes in the held file do not cut it short. Tests write
// it whole for a current bridge, or without its first byte for one that is installed but differs.
std::string held_text() {
  auto h = held_bridge();
  return std::string(reinterpret_cast<const char*>(h.data()), h.size());
}

// The path helpers only put names together and create nothing, so a test can also name folders
// that are missing. The application data folder is passed to discovery by hand, which keeps the
// machine's own terminals out.
class Discovery : public ::testing::Test {
 protected:
  fs::path appdata() const { return tree_.root() / "Roaming"; }
  fs::path data_dir(const std::string& name) const { return appdata() / "MetaQuotes" / "Terminal" / name; }
  fs::path install(const std::string& name) const { return tree_.root() / "Programs" / name; }

  // A data folder whose origin.txt holds `origin` and an installation folder
  // with its terminal64.exe.
  fs::path add(const std::string& folder, const std::string& program, const std::string& origin) {
    // The content does not matter, as discovery never runs the program; it only has to be a
    // regular file of this name.
    write_file(install(program) / "terminal64.exe", "program");
    write_file(data_dir(folder) / "origin.txt", origin);
    return data_dir(folder);
  }

  TempTree tree_;
};

const std::string kListed =
    "<service>\r\npath=Services\\ZentaviraBridge.ex5\r\nenabled=1\r\n</service>\r\n";

}  // namespace

TEST_F(Discovery, FindsTerminalsWithServersBridgeStateAndOrder) {
  // The folder name is in lower case to show that the id is turned to upper case. The space in
  // front and the line end after the path must be trimmed, or the installation would not be found.
  const auto beta = add("0a1b2c3d4e5f60718293a4b5c6d7e8f9", "Beta Broker MT5",
                        utf16le(" " + install("Beta Broker MT5").string() + "\r\n"));
  // The first four are not servers, whatever their case, so only the two broker folders may be
  // reported. servers.dat below is left out too, being a file and not a folder.
  for (const char* f : {"Default", "Signals", "CHATS", "custom", "Broker-Demo", "broker-Live"}) {
    fs::create_directories(beta / "bases" / f);
  }
  write_file(beta / "bases" / "servers.dat", "x");
  write_file(bridge_path(beta), held_text());
  write_file(services_ini_path(beta), utf16le(kListed));

  const auto alpha = add("AAAA", "alpha", "\xEF\xBB\xBF" + install("alpha").string() + "\r\n");
  fs::create_directories(alpha / "bases" / "Srv");
  // One byte short: the file is there, so the bridge counts as installed, but it does not match
  // the held one and is not current.
  write_file(bridge_path(alpha), held_text().substr(1));
  // A UTF-8 mark in front hides the first block from the listed test.
  write_file(services_ini_path(alpha), "\xEF\xBB\xBF" + kListed);

  add("CCCC", "Aardvark", install("Aardvark").string() + "\r\n");  // no bases: not ready

  // From here on come five entries that must be passed over without an error: no program, a folder
  // in the program's place, no origin.txt, a file among the data folders, and a folder named
  // origin.txt. That leaves three of eight.
  add("NOEXE", "Empty", (tree_.root() / "Programs" / "Nowhere").string());
  write_file(data_dir("EXEFOLDER") / "origin.txt", install("Folder").string());
  fs::create_directories(install("Folder") / "terminal64.exe");
  fs::create_directories(data_dir("NOORIGIN") / "bases" / "X");
  write_file(data_dir("plainfile"), "not a folder");
  fs::create_directories(data_dir("ORIGINDIR") / "origin.txt");  // cannot be read as a file

  const auto list = discover_terminals(appdata());
  ASSERT_EQ(list.size(), 3u);
  // Ready terminals come first, then names regardless of case: by plain bytes "Beta" would stand
  // before "alpha", and by name alone Aardvark would lead.
  EXPECT_EQ(list[0].name, "alpha");
  EXPECT_EQ(list[1].name, "Beta Broker MT5");
  EXPECT_EQ(list[2].name, "Aardvark");  // not ready: after every ready one

  const auto& b = list[1];
  EXPECT_EQ(b.id, "0A1B2C3D4E5F60718293A4B5C6D7E8F9");
  EXPECT_EQ(b.install_path, install("Beta Broker MT5").string());
  // Only the id changes case; the path keeps the folder's own spelling, as the file system may
  // tell the two apart.
  EXPECT_EQ(b.data_path, beta.string());
  EXPECT_EQ(b.servers, (std::vector<std::string>{"Broker-Demo", "broker-Live"}));
  EXPECT_TRUE(b.ready);
  EXPECT_TRUE(b.bridge_installed);
  EXPECT_TRUE(b.bridge_current);
  EXPECT_TRUE(b.service_listed);

  const auto& a = list[0];
  EXPECT_EQ(a.id, "AAAA");
  EXPECT_EQ(a.install_path, install("alpha").string());
  EXPECT_EQ(a.servers, std::vector<std::string>{"Srv"});
  EXPECT_TRUE(a.bridge_installed);
  EXPECT_FALSE(a.bridge_current);
  EXPECT_FALSE(a.service_listed);

  const auto& c = list[2];
  EXPECT_EQ(c.install_path, install("Aardvark").string());
  EXPECT_TRUE(c.servers.empty());
  EXPECT_FALSE(c.ready);
  EXPECT_FALSE(c.bridge_installed);
  EXPECT_FALSE(c.bridge_current);
  EXPECT_FALSE(c.service_listed);
}

// The last part of a path that ends in a separator is empty in std::filesystem, so taking it
// directly would give a terminal without a name.
TEST_F(Discovery, NameIsTheLastFolderEvenWithATrailingSeparator) {
  add("T1", "Trailing", install("Trailing").string() + "/");
  const auto list = discover_terminals(appdata());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Trailing");
}

TEST_F(Discovery, NothingToFind) {
  EXPECT_TRUE(discover_terminals(std::nullopt).empty());
  EXPECT_TRUE(discover_terminals(appdata()).empty());  // no MetaQuotes/Terminal
}

TEST_F(Discovery, LookupsAreByExactId) {
  const auto dir = add("abcdef", "Gamma", install("Gamma").string());
  TerminalFinder finder(appdata());
  EXPECT_TRUE(finder.find_terminal("ABCDEF").has_value());
  // The folder on disk is spelled like this, but ids are upper case and the lookup does not
  // convert what it is given.
  EXPECT_FALSE(finder.find_terminal("abcdef").has_value());
  EXPECT_EQ(finder.terminal_data_dir("ABCDEF"), dir);
  EXPECT_EQ(finder.terminal_install_dir("ABCDEF"), install("Gamma"));
  EXPECT_EQ(finder.terminal_install_dir("abcdef"), std::nullopt);

  auto missing = finder.install_bridge_for("abcdef");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.msg(), "Terminal not found");
  ASSERT_TRUE(finder.install_bridge_for("ABCDEF").ok());
  // The same finder must see the bridge it has just installed, so it cannot answer from a listing
  // made earlier.
  EXPECT_TRUE(finder.find_terminal("ABCDEF")->bridge_current);
  EXPECT_FALSE(fs::exists(services_ini_path(dir)));  // the service list is not touched
}

TEST_F(Discovery, AppdataFromTheEnvironmentElseTheWinePrefix) {
  const char* saved = std::getenv("APPDATA");
  // Copied, because the pointer from getenv may no longer hold once the variable is changed.
  const std::string keep = saved ? saved : "";
  ::setenv("APPDATA", appdata().c_str(), 1);
  EXPECT_EQ(appdata_folder(), appdata());
  ::unsetenv("APPDATA");
  ::setenv("WINEPREFIX", "/prefix", 1);
  ::setenv("USER", "trader", 1);
  // Nothing exists at /prefix, so the path is put together from the two variables without looking
  // at the disk.
  EXPECT_EQ(appdata_folder(), fs::path("/prefix/drive_c/users/trader/AppData/Roaming"));
  ::unsetenv("WINEPREFIX");
  if (saved) ::setenv("APPDATA", keep.c_str(), 1);
}

TEST_F(Discovery, IndicatorFiles) {
  const auto root = tree_.root() / "data" / "MQL5" / "Indicators";
  // Covers the limits: a bare ".ex5" has no name, the extension matches in either case, and a file
  // six folders down is found while one seven down is not.
  for (const char* f : {"MACD.ex5", ".ex5", "notes.ex5.bak", "Examples/RSI.EX5", "Examples/RSI.mq5", "zeta.ex5",
                        "a/b/c/d/e/f/Six.ex5", "a/b/c/d/e/f/g/Seven.ex5"}) {
    write_file(root / f, "x");
  }
  // Names are relative, with backslashes and no extension, and sorted regardless of case: by plain
  // bytes "a" would come after "MACD".
  EXPECT_EQ(list_indicator_files(tree_.root() / "data"),
            (std::vector<std::string>{"a\\b\\c\\d\\e\\f\\Six", "Examples\\RSI", "MACD", "zeta"}));
  EXPECT_TRUE(list_indicator_files(tree_.root() / "none").empty());
}

TEST_F(Discovery, WindowsInstallPathIsFoundThroughTheWinePrefix) {
  const auto prefix = tree_.root() / "wine";
  fs::create_directories(prefix / "dosdevices");
  // The target is relative to the folder that holds the link, so c: leads to drive_c beside
  // dosdevices.
  fs::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
  write_file(prefix / "drive_c" / "Program Files" / "MetaTrader 5" / "terminal64.exe", "program");
  write_file(data_dir("W") / "origin.txt", utf16le("C:\\Program Files\\MetaTrader 5"));
  ::setenv("WINEPREFIX", prefix.c_str(), 1);
  // The variable is needed only during this call and is removed before the first assertion, which
  // would leave the test early on failure.
  const auto list = discover_terminals(appdata());
  ::unsetenv("WINEPREFIX");
  ASSERT_EQ(list.size(), 1u);
  // The expected path goes through canonical because the result has the drive link resolved, as
  // would be any link above the temporary folder.
  EXPECT_EQ(list[0].install_path, (fs::canonical(prefix / "drive_c") / "Program Files/MetaTrader 5").string());
  EXPECT_EQ(list[0].name, "MetaTrader 5");
}
