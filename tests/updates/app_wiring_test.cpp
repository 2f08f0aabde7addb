// The update commands as the pages call them, and the update service's events
// and notes reaching the windows and the boot.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "app/update_commands.hpp"
#include "support/process.hpp"
#include "updates/update_world.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Sent {
  std::string label, event, payload;
};

// Stands in for the real windows: each request succeeds, and events are recorded in the order they
// arrive. Read sent with mu held, since events may come from another thread.
class FakeWindows : public zv::shell::WindowHost {
 public:
  bool has_window(std::string_view) override { return true; }
  bool show(std::string_view) override { return true; }
  bool unminimise(std::string_view) override { return true; }
  bool focus(std::string_view) override { return true; }
  bool close(std::string_view) override { return true; }
  bool emit_to(std::string_view label, std::string_view event, std::string_view payload) override {
    std::lock_guard l(mu);
    sent.push_back({std::string(label), std::string(event), std::string(payload)});
    return true;
  }
  // Goes through emit_to with the label "*", which lets a test tell a broadcast from an event for
  // one window. The lock is taken there; taking it here too would deadlock, as std::mutex is not
  // recursive.
  void emit_all(std::string_view event, std::string_view payload) override { emit_to("*", event, payload); }
  std::mutex mu;
  std::vector<Sent> sent;
};

class FakeReply : public zv::shell::Reply {
 public:
  void resolve_json(std::string json) override { done("ok", std::move(json)); }
  void reject(std::string message) override { done("rejected", std::move(message)); }
  std::pair<std::string, std::string> wait() {
    std::unique_lock l(mu);
    // The predicate also covers an answer given before the wait began. After 20 seconds without
    // one, both strings come back empty, so the caller's check fails and the test does not hang.
    cv.wait_for(l, 20s, [&] { return !kind.empty(); });
    return {kind, text};
  }

 private:
  void done(std::string k, std::string t) {
    std::lock_guard l(mu);
    kind = std::move(k), text = std::move(t);
    cv.notify_all();
  }
  std::mutex mu;
  std::condition_variable cv;
  std::string kind, text;
};

// Sends one command as the main window would and blocks until it is answered. The reply is shared
// with the call, so it can outlive this function if the answer comes after the time limit.
std::pair<std::string, std::string> call(const std::shared_ptr<zv::updates::Updates>& u, std::string command,
                                         boost::json::object args = {}) {
  zv::shell::Call c;
  c.label = "main";
  c.command = std::move(command);
  c.args = std::move(args);
  auto reply = std::make_shared<FakeReply>();
  c.reply = reply;
  // A command that is not taken fails here but does not return, so the wait below still runs its
  // full time.
  EXPECT_TRUE(zv::app::invoke_update_command(u, c));
  return reply->wait();
}

}  // namespace

TEST(UpdateCommands, AnswerWithTheStateAndTellEveryWindow) {
  auto home = zv::test::fresh_dir("upd-app");
  ::setenv("APPDATA", home.c_str(), 1);
  auto windows = std::make_shared<FakeWindows>();
  auto boot = std::make_shared<zv::app::Boot>(windows);
  zv::app::UpdaterSettings settings;
  settings.endpoints = {"https://127.0.0.1:1/latest.json"};
  auto updates = zv::app::load_app_updates("1.0.1", settings, boot, windows);

  auto [kind, state] = call(updates, "update_state");
  EXPECT_EQ(kind, "ok");
  EXPECT_EQ(state, zv::updates::update_state_json(updates->snapshot()));
  EXPECT_NE(state.find(R"("current":"1.0.1")"), std::string::npos);

  // The setting takes a real boolean: a string and a missing argument are both refused, and
  // neither may change what is stored.
  EXPECT_EQ(call(updates, "update_set_auto", {{"on", "no"}}).first, "rejected");
  EXPECT_EQ(call(updates, "update_set_auto").first, "rejected");
  std::tie(kind, state) = call(updates, "update_set_auto", {{"on", false}});
  EXPECT_NE(state.find(R"("auto":false)"), std::string::npos);
  std::ifstream in(home / "com.zentavira.app" / "updates.json");
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The choice is on disk by the time the command has answered, in the folder under the APPDATA
  // set above.
  EXPECT_EQ(file, R"({"auto":false})");

  // Nothing listens on port 1: the check ends "failed" and the command still answers.
  std::tie(kind, state) = call(updates, "update_check");
  EXPECT_EQ(kind, "ok");
  EXPECT_NE(state.find(R"("phase":"failed")"), std::string::npos);
  EXPECT_NE(state.find("could not be reached"), std::string::npos);
  // The failed check left no update to install, so the command answers with the state still at
  // "failed".
  std::tie(kind, state) = call(updates, "update_install");
  EXPECT_NE(state.find(R"("phase":"failed")"), std::string::npos);

  std::lock_guard l(windows->mu);
  // A lower bound, so further state events in between do no harm; the loop still holds each of
  // them to the same label and event name.
  ASSERT_GE(windows->sent.size(), 3u);
  for (auto& s : windows->sent) {
    EXPECT_EQ(s.label, "*");
    EXPECT_EQ(s.event, "update-state");
  }
  // The last event carries the same JSON as the last answer. This needs the event to go out before
  // the command replies, otherwise the comparison would race.
  EXPECT_EQ(windows->sent.back().payload, state);

  // A command of another part is declined by returning false, so its reply is never waited for.
  zv::shell::Call other{"main", "boot_done", {}, std::make_shared<FakeReply>()};
  EXPECT_FALSE(zv::app::invoke_update_command(updates, other));
}

TEST(UpdateCommands, StartupTaskHandsTheBootOn) {
  auto home = zv::test::fresh_dir("upd-app-boot");
  ::setenv("APPDATA", home.c_str(), 1);
  auto windows = std::make_shared<FakeWindows>();
  auto boot = std::make_shared<zv::app::Boot>(windows);
  zv::app::UpdaterSettings settings;
  settings.endpoints = {"https://127.0.0.1:1/latest.json"};
  auto updates = zv::app::load_app_updates("1.0.1", settings, boot, windows);
  // A download note owns the splash until the task ends.
  updates->hooks().splash_note("Downloading version 1.0.2", 0.02);
  EXPECT_TRUE(boot->backend_owns_note());
  // While the update side owns the note, the page's text is not shown; the snapshot keeps the
  // download text.
  boot->page_note("Loading your chart", 0.78);
  EXPECT_EQ(boot->snapshot().text, "Downloading version 1.0.2");
  // The page finishes first, so it is the end of the startup task that has to release the note and
  // bring "Ready". That must happen even though the address set above cannot deliver an update.
  boot->ui_finished();
  zv::updates::run_startup_update(*updates);
  EXPECT_FALSE(boot->backend_owns_note());
  auto note = boot->snapshot();
  EXPECT_EQ(note.text, "Ready");
  EXPECT_TRUE(note.ready);
}

// The run-time setting of the update address: the check goes to the address it
// names, trusting the certificate authority named beside it.
TEST(UpdateCommands, TheUpdateFeedSettingNamesTheAddressChecked) {
  auto home = zv::test::fresh_dir("upd-app-feed");
  ::setenv("APPDATA", home.c_str(), 1);
  zv::updates::test::World world;
  // The local server answers with 204 and no manifest, which a check must take as a normal result
  // and not as a failure.
  world.routes({{"/feed.json", {{"status", 204}}}});
  ::setenv("ZENTAVIRA_UPDATE_FEED", world.url("/feed.json").c_str(), 1);
  ::setenv("ZENTAVIRA_UPDATE_CA", (world.dir / "ca.pem").c_str(), 1);
  auto windows = std::make_shared<FakeWindows>();
  zv::app::UpdaterSettings settings;
  settings.endpoints = {"https://127.0.0.1:1/latest.json"};  // what the setting stands above
  auto updates = zv::app::load_app_updates("1.0.1", settings, std::make_shared<zv::app::Boot>(windows), windows);
  // Both variables are set before the updates are loaded and stay until the check has answered.
  // They are then removed so that later tests in this process use their own endpoints.
  auto [kind, state] = call(updates, "update_check");
  ::unsetenv("ZENTAVIRA_UPDATE_FEED");
  ::unsetenv("ZENTAVIRA_UPDATE_CA");
  EXPECT_EQ(kind, "ok");
  // Exactly one request at the local feed shows that the variable won; the endpoint in the
  // settings would have ended the check as "failed".
  EXPECT_EQ(world.requests("/feed.json"), 1);
  // 204: the feed has nothing newer.
  EXPECT_EQ(state.find(R"("phase":"failed")"), std::string::npos) << state;
}
