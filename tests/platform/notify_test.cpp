// Desktop notifications through libnotify to a fake notification service on
// a private D-Bus session, and the application's registration files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include <boost/json/parse.hpp>

#include "platform/app_register.hpp"
#include "platform/notify.hpp"
#include "services/support.hpp"

namespace zv::platform {
namespace {

using namespace zv::testing;

TEST(Notify, ShowsSilentNotificationsUnderTheApplicationsEntry) {
  TempDir dir;
  std::string address = "unix:path=" + (dir / "bus").string();
  ServerProcess service({"/usr/bin/python3", (servers_dir() / "notify_server.py").string(), "--dir",
                         dir.path.string(), "--address", address});
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  ASSERT_TRUE(notify_show("Gold above 1900", "XAUUSD crossed 1900.00"));
  ASSERT_TRUE(notify_show("", ""));
  ASSERT_TRUE(notify_show("Second", "in quick succession"));
  std::istringstream log(read_file(dir / "notes.log"));
  std::vector<boost::json::object> notes;
  for (std::string line; std::getline(log, line);) notes.push_back(boost::json::parse(line).as_object());
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0]["app"].as_string(), "Zentavira");
  EXPECT_EQ(notes[0]["summary"].as_string(), "Gold above 1900");
  EXPECT_EQ(notes[0]["body"].as_string(), "XAUUSD crossed 1900.00");
  EXPECT_EQ(notes[0]["hints"].as_object()["desktop-entry"].as_string(), "com.zentavira.app");
  EXPECT_EQ(notes[0]["hints"].as_object()["suppress-sound"].as_bool(), true);
  EXPECT_EQ(notes[1]["summary"].as_string(), "");
}

TEST(Notify, WithoutANotificationServiceItFailsWithASentence) {
  TempDir dir;
  std::string address = "unix:path=" + (dir / "nobody").string();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  auto r = notify_show("t", "b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.msg().rfind("Desktop notification error: ", 0), 0u) << r.msg();
}

TEST(AppRegister, WritesTheIconAndTheDesktopEntry) {
  TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
  auto folder = dir / "local" / "com.zentavira.app";
  write_file(dir / "placeholder", "");
  fs::create_directories(folder);
  write_file(folder / "notification-icon.png", "old content");
  register_app_id(folder);
  std::string png = read_file(folder / "notification-icon.png");
  ASSERT_EQ(png, notification_icon_png());
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // IHDR: 128 x 128, 8-bit RGBA.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x80\0\0\0\x80", 8));
  EXPECT_EQ(png.substr(24, 2), std::string("\x08\x06", 2));
  std::string entry = read_file(dir / "share" / "applications" / "com.zentavira.app.desktop");
  EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=Zentavira\n"), std::string::npos);
  EXPECT_NE(entry.find("Icon=" + (folder / "notification-icon.png").string() + "\n"), std::string::npos);
  EXPECT_NE(entry.find("Exec=\""), std::string::npos);

  // A missing folder is made; nothing stray is left beside the files.
  TempDir other;
  register_app_id(other / "a" / "b");
  EXPECT_TRUE(fs::exists(other / "a" / "b" / "notification-icon.png"));
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir / "share" / "applications")) ++n;
  EXPECT_EQ(n, 1u);
}

}  // namespace
}  // namespace zv::platform
