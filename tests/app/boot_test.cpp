/*
 * Drives the boot on one thread against windows that record their requests, then through the
 * command handler. Both ui_finished and update_finished are needed for the ready note, and finish
 * then hands over from the splash to main; an early close of the splash and the watchdog end in
 * the same hand-over. Notes are compared as exact JSON, so key order and number format count. The
 * watchdog sleeps on a fake clock, so waits of minutes cost no real time.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "app/boot.hpp"
#include "app/commands.hpp"
#include "fake_windows.hpp"

using namespace zv::app;
using namespace std::chrono_literals;

namespace {

using namespace zv::app::testing;

std::string note_of(const Boot& b) { return boot_note_json(b.snapshot()); }

}  // namespace

TEST(Boot, HandOverNeedsBothReportsThenTheSplashOpensMain) {
  struct Case {
    const char* name;
    bool ui_first;
  } cases[] = {{"page first", true}, {"update task first", false}};
  // Either order must give the same result, so a report may not assume that the other has come
  // before it.
  for (const auto& c : cases) {
    Fixture f;
    if (c.ui_first)
      f.boot->ui_finished();
    else
      f.boot->update_finished();
    EXPECT_FALSE(f.boot->snapshot().ready) << c.name;
    EXPECT_TRUE(f.windows->requests().empty()) << c.name;
    if (c.ui_first)
      f.boot->update_finished();
    else
      f.boot->ui_finished();
    EXPECT_EQ(note_of(*f.boot), R"({"text":"Ready","progress":1,"ready":true})") << c.name;
    EXPECT_EQ(f.windows->last_event(), R"(splash boot-note {"text":"Ready","progress":1,"ready":true})");
    EXPECT_TRUE(f.windows->requests().empty()) << "the splash still shows its slides: " << c.name;
    f.boot->finish();  // boot_open
    EXPECT_EQ(f.windows->requests(), kHandOver) << c.name;
    f.boot->finish();  // a second boot_open
    // The request list grows over the whole test, so a repeated hand-over would show here as a
    // longer list.
    EXPECT_EQ(f.windows->requests(), kHandOver) << c.name;
  }
}

TEST(Boot, SplashClosedEarlyShowsMainAndLaterReportsOnlySetTheNote) {
  Fixture f;
  f.windows->splash = false;  // the user closed it; its close request ended the boot
  f.boot->finish();
  EXPECT_EQ(f.windows->requests(), (std::vector<std::string>{"show main", "unminimise main", "focus main"}));
  f.boot->ui_finished();
  f.boot->update_finished();
  EXPECT_TRUE(f.boot->snapshot().ready);
  // Becoming ready with no splash would normally end the boot, as the next test shows. Here finish
  // has already run, so main is not shown and focused a second time.
  EXPECT_EQ(f.windows->requests().size(), 3u);
}

TEST(Boot, ReadyWhileTheSplashIsGoneEndsTheBootAtOnce) {
  Fixture f;
  // With the splash gone no boot_open can come from it, so the second report has to end the boot
  // itself.
  f.windows->splash = false;
  f.boot->update_finished();
  f.boot->ui_finished();
  EXPECT_TRUE(f.boot->finished());
  EXPECT_EQ(f.windows->requests(), (std::vector<std::string>{"show main", "unminimise main", "focus main"}));
}

TEST(Boot, MissingMainIsSkipped) {
  Fixture f;
  f.windows->main = false;
  f.boot->finish();
  // The splash is still closed, and none of the three requests for main is made for a window that
  // does not exist.
  EXPECT_EQ(f.windows->requests(), (std::vector<std::string>{"close splash"}));
}

TEST(Boot, NotesAreClampedAndDroppedWhileTheUpdateCodeOwnsTheSplash) {
  Fixture f;
  EXPECT_EQ(note_of(*f.boot), R"({"text":"","progress":0,"ready":false})");
  struct Case {
    double in;
    const char* json;
  } cases[] = {
      {0.22, R"({"text":"step","progress":0.22,"ready":false})"},
      {1.5, R"({"text":"step","progress":1,"ready":false})"},
      {-0.2, R"({"text":"step","progress":0,"ready":false})"},
      {1e300, R"({"text":"step","progress":1,"ready":false})"},
  };
  // Progress is held to 0 through 1 before it is stored and sent: 1.5 becomes 1 and -0.2 becomes
  // 0, both written without a decimal point. The stored note and the event must carry the same
  // JSON.
  for (const auto& c : cases) {
    f.boot->page_note("step", c.in);
    EXPECT_EQ(note_of(*f.boot), c.json) << c.in;
    EXPECT_EQ(f.windows->last_event(), std::string("splash boot-note ") + c.json);
  }
  f.boot->backend_note("Downloading version 1.0.2", 0.4);
  // The page's note is dropped whole, text and progress, while a backend note stands; it is sent
  // again after the clear, when it does get through.
  f.boot->page_note("Loading your chart", 0.78);
  EXPECT_EQ(note_of(*f.boot), R"({"text":"Downloading version 1.0.2","progress":0.4,"ready":false})");
  f.boot->clear_backend_note();
  f.boot->page_note("Loading your chart", 0.78);
  EXPECT_EQ(f.boot->snapshot().text, "Loading your chart");
}

namespace {

// A clock that only advances when the watchdog sleeps; `at` runs at given
// moments so the update code can start and stop owning the splash.
struct FakeClock {
  std::chrono::milliseconds now{0};
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> at;
  // The returned function holds a pointer to this clock, so the clock must stay in place until the
  // watchdog has returned.
  Boot::Sleep sleep() {
    return [this](std::chrono::milliseconds d) {
      // An entry is due when it lies after now and no later than until. A first sleep of 30 s runs
      // entries at 5 s and 10 s, while one at 31 s waits for a later sleep.
      auto until = now + d;
      // Due entries run in list order, not by time, so they must be added in time order. Each is
      // emptied after its call and runs once.
      for (auto& [t, fn] : at)
        if (fn && t > now && t <= until) {
          fn();
          fn = nullptr;
        }
      now = until;
    };
  }
};

}  // namespace

TEST(BootWatchdog, EndsTheBootAtThirtySecondsOrWhenTheDownloadLetsGo) {
  struct Case {
    const char* name;
    std::optional<long> download_from_s, download_until_s;
    // A download holds the boot open past 30 s, but for 600 s more at the longest, hence 630. The
    // clear at 10000 s in the last row is never reached.
    long ends_at_s;
  } cases[] = {
      {"no download", {}, {}, 30},
      {"download ends after five minutes", 10, 330, 330},
      {"download ends just after thirty seconds", 5, 31, 31},
      {"download still running at 630 s", 5, 10000, 630},
  };
  for (const auto& c : cases) {
    Fixture f;
    FakeClock clock;
    if (c.download_from_s) {
      clock.at.push_back({std::chrono::seconds(*c.download_from_s), [&] { f.boot->backend_note("Downloading", 0.1); }});
      clock.at.push_back({std::chrono::seconds(*c.download_until_s), [&] { f.boot->clear_backend_note(); }});
    }
    f.boot->watchdog(clock.sleep());
    // The clock must land on 31 s exactly, so once 30 s have passed the watchdog has to look again
    // in steps that do not jump over that second.
    EXPECT_EQ(clock.now, std::chrono::seconds(c.ends_at_s)) << c.name;
    EXPECT_TRUE(f.boot->finished()) << c.name;
    EXPECT_EQ(f.windows->requests(), kHandOver) << c.name;
  }
}

TEST(BootWatchdog, AfterAnEarlierHandOverItChangesNothing) {
  Fixture f;
  f.boot->ui_finished();
  f.boot->update_finished();
  f.boot->finish();
  FakeClock clock;
  f.boot->watchdog(clock.sleep());
  EXPECT_EQ(f.windows->requests(), kHandOver);
}

// ---------------------------------------------------------------- commands

namespace {

// Keeps the reply as raw JSON text: a string value still has its quotes, and a command with
// nothing to return gives the text null. Both fields stay empty when nobody answered.
struct Captured : zv::shell::Reply {
  std::optional<std::string> value, error;
  void resolve_json(std::string json) override { value = std::move(json); }
  void reject(std::string m) override { error = std::move(m); }
};

struct Outcome {
  bool handled;
  std::shared_ptr<Captured> reply;
};

// The arguments must parse to a JSON object, since as_object throws on any other kind. The reply
// is shared with the caller, so it can be read after the call is gone.
Outcome call(AppState& state, const char* cmd, const char* args = "{}", const char* label = "main") {
  auto reply = std::make_shared<Captured>();
  zv::shell::Call c{label, cmd, boost::json::parse(args).as_object(), reply};
  bool handled = invoke_handler(state, c);
  return {handled, reply};
}

// The state shares the fixture's boot, so what a command does can be checked through f.boot and
// f.windows.
struct CommandFixture : Fixture {
  AppState state;
  CommandFixture() {
    state.core_port = 47823;
    state.core_token = "ab12";
    state.boot = boot;
  }
};

}  // namespace

TEST(DesktopCommands, RepliesAndRejections) {
  struct Case {
    const char* cmd;
    const char* args;
    const char* value;  // nullptr: rejected
  } cases[] = {
      {"core_port", "{}", "47823"},
      {"core_port", R"({"extra":1})", "47823"},
      {"core_token", "{}", R"("ab12")"},
      {"boot_state", "{}", R"({"text":"","progress":0,"ready":false})"},
      {"boot_note", R"({"text":"Starting Zentavira","progress":0.1})", "null"},
      {"boot_note", R"({"text":"x"})", nullptr},
      {"boot_note", R"({"text":"x","progress":"0.5"})", nullptr},
      {"boot_note", R"({"progress":0.5})", nullptr},
      {"boot_note", R"({"text":7,"progress":0.5})", nullptr},
      {"notify", R"({"body":"b"})", nullptr},
      {"notify", R"({"title":"t"})", nullptr},
  };
  for (const auto& c : cases) {
    // A new fixture for each row keeps a note accepted in one from showing up in the check that a
    // rejected one changed nothing.
    CommandFixture f;
    auto out = call(f.state, c.cmd, c.args);
    EXPECT_TRUE(out.handled) << c.cmd << c.args;
    if (c.value) {
      EXPECT_EQ(out.reply->value, std::optional<std::string>(c.value)) << c.cmd << c.args;
    } else {
      // Arguments are checked by type and not converted: the string "0.5" is no progress and the
      // number 7 is no text. Unknown extra keys are ignored.
      EXPECT_TRUE(out.reply->error.has_value()) << c.cmd << c.args;
      EXPECT_FALSE(out.reply->value.has_value());
      EXPECT_EQ(note_of(*f.boot), R"({"text":"","progress":0,"ready":false})") << "no note changes";
    }
  }
}

TEST(DesktopCommands, BootNoteClampsAndTheCommandsDriveTheHandOver) {
  CommandFixture f;
  call(f.state, "boot_note", R"({"text":"Loading","progress":2})");
  EXPECT_EQ(call(f.state, "boot_state").reply->value, R"({"text":"Loading","progress":1,"ready":false})");
  f.boot->update_finished();
  // This command supplies the page's half of the two reports, so the boot becomes ready here but
  // hands over only on boot_open.
  EXPECT_EQ(call(f.state, "boot_done").reply->value, "null");
  EXPECT_TRUE(f.boot->snapshot().ready);
  EXPECT_TRUE(f.windows->requests().empty());
  call(f.state, "boot_done");  // again: only the ready note is set again
  EXPECT_EQ(call(f.state, "boot_open").reply->value, "null");
  EXPECT_EQ(call(f.state, "boot_open").reply->value, "null");
  EXPECT_EQ(f.windows->requests(), kHandOver);
}

TEST(DesktopCommands, NotifyGoesThroughTheNotificationServiceAndCarriesItsFailure) {
  CommandFixture f;
  std::vector<std::string> shown;
  f.state.notify = [&](const std::string& t, const std::string& b) -> zv::Result<void> {
    if (t == "fail") return zv::fail("The notification service is not running.");
    shown.push_back(t + "|" + b);
    return {};
  };
  EXPECT_EQ(call(f.state, "notify", R"({"title":"Alert","body":"EURUSD crossed 1.1"})").reply->value, "null");
  EXPECT_EQ(shown, (std::vector<std::string>{"Alert|EURUSD crossed 1.1"}));
  // The service's own message arrives unchanged, which also shows that an empty body passes the
  // argument check.
  EXPECT_EQ(call(f.state, "notify", R"({"title":"fail","body":""})").reply->error,
            "The notification service is not running.");
}

TEST(DesktopCommands, OtherNamesAreNotHandledHere) {
  CommandFixture f;
  for (const char* name : {"no_such_command", "event_emit", "CORE_PORT", ""}) {
    auto out = call(f.state, name);
    EXPECT_FALSE(out.handled) << name;
    // An unknown name must leave the reply untouched, so that the caller can still answer it.
    // Names match by exact case.
    EXPECT_FALSE(out.reply->value || out.reply->error) << name;
  }
}
