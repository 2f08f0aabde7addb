/*
 * Checks which built-in commands a window may call, judged by its label alone: each row is tried
 * with the main, a chart and the splash label, then with labels that belong to none of them.
 */
#include <gtest/gtest.h>

#include "shell/shell.hpp"

using zv::shell::builtin_allowed;

TEST(Permissions, BuiltInCommandsByWindowLabel) {
  // Columns: main, w-<id>, splash, any other label.
  struct Row {
    const char* command;
    bool main, chart, splash, other;
  } rows[] = {
      {"event_emit", true, true, true, false},
      {"window_is_fullscreen", true, true, true, false},
      {"window_set_fullscreen", true, true, false, false},
      {"window_start_dragging", false, false, true, false},
      {"webview_create", true, true, false, false},
      {"notification_permission", true, true, false, false},
      {"notification_request", true, true, false, false},
      {"notification_show", true, true, false, false},
      {"download_folder", true, true, false, false},
      {"no_such_command", false, false, false, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(builtin_allowed("main", r.command), r.main) << r.command;
    EXPECT_EQ(builtin_allowed("w-4f2a", r.command), r.chart) << r.command;
    EXPECT_EQ(builtin_allowed("splash", r.command), r.splash) << r.command;
    // Near misses: other letter case, "w" without its dash, a longer "splash2" and an empty label
    // are all refused, so a label that merely resembles a known one gains nothing.
    for (const char* other : {"other", "Main", "w", "x-1", "splash2", ""})
      EXPECT_EQ(builtin_allowed(other, r.command), r.other) << r.command << " " << other;
  }
}
