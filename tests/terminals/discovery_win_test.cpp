// Discovery on Windows: the folders come from the environment and from the
// terminals' own UTF-16 files, and must keep every character a user's name or
// a broker's folder holds, also those outside the system's code page.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>

#include "platform/process.hpp"
#include "platform/text.hpp"
#include "support/temp_folder.hpp"
#include "terminals/terminals.hpp"

using namespace zv::terminals;

namespace {


// origin.txt as a terminal writes it: UTF-16LE after the bytes FF FE, with a line end.
void write_origin(const fs::path& data_dir, const std::wstring& install) {
  std::ofstream out(data_dir / "origin.txt", std::ios::binary);
  out << "\xFF\xFE";
  for (wchar_t c : install + L"\r\n") out.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
}

TEST(WindowsDiscovery, FoldersOutsideTheCodePageAreFoundAndUsed) {
  zv::testing::TempFolder root("zv-discovery");
  // A Russian user's roaming folder and a broker's installation with letters
  // of two scripts: nothing of them fits one Windows code page.
  const fs::path appdata = root.path() / L"\u0418\u0432\u0430\u043d" / L"AppData" / L"Roaming";
  const fs::path install = root.path() / L"Program Files" / L"\u0411\u0440\u043e\u043a\u0435\u0440 \u00c4 MetaTrader 5";
  const std::string hex = "0123456789abcdef0123456789abcdef";
  const fs::path data = appdata / "MetaQuotes" / "Terminal" / hex;
  fs::create_directories(data / "bases" / L"Broker-\u0414\u0435\u043c\u043e");
  fs::create_directories(install);
  std::ofstream(install / "terminal64.exe", std::ios::binary) << "MZ";
  write_origin(data, install.wstring());

  const auto saved = zv::platform::environment_text("APPDATA");
  zv::platform::set_environment("APPDATA", zv::platform::path_to_utf8(appdata));
  EXPECT_EQ(appdata_folder(), appdata);
  const auto found = discover_terminals();
  zv::platform::set_environment("APPDATA", saved.value_or(""));

  ASSERT_EQ(found.size(), 1u);
  const Terminal& t = found[0];
  EXPECT_EQ(t.id, "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(t.install_path, zv::platform::path_to_utf8(install));
  EXPECT_EQ(t.name, "\xD0\x91\xD1\x80\xD0\xBE\xD0\xBA\xD0\xB5\xD1\x80 \xC3\x84 MetaTrader 5");
  EXPECT_EQ(t.install_dir(), install);
  EXPECT_EQ(t.data_dir(), data);
  ASSERT_EQ(t.servers.size(), 1u);
  EXPECT_EQ(t.servers[0], "Broker-\xD0\x94\xD0\xB5\xD0\xBC\xD0\xBE");
  EXPECT_TRUE(t.ready);

  // The lookups hand the same folders on, and the bridge lands in this data folder.
  TerminalFinder finder(appdata);
  EXPECT_EQ(finder.terminal_install_dir(t.id), install);
  EXPECT_EQ(finder.terminal_data_dir(t.id), data);
  ASSERT_TRUE(finder.install_bridge_for(t.id).ok());
  EXPECT_TRUE(fs::is_regular_file(bridge_path(data)));
  const auto again = finder.find_terminal(t.id);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->bridge_installed);
  EXPECT_TRUE(again->bridge_current);
}

TEST(WindowsDiscovery, NoAppDataMeansNoTerminals) {
  const auto saved = zv::platform::environment_text("APPDATA");
  ::SetEnvironmentVariableW(L"APPDATA", nullptr);
  ::_wputenv_s(L"APPDATA", L"");
  EXPECT_FALSE(appdata_folder().has_value());
  EXPECT_TRUE(discover_terminals().empty());
  if (saved) zv::platform::set_environment("APPDATA", *saved);
}

}  // namespace
