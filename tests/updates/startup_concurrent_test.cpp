// The update operations racing each other: the start-up task, the page's
// check and a second installation, against the loopback HTTPS server.
#include <thread>

#include "updates/update_world.hpp"

using namespace zv::updates;
using namespace zv::updates::test;

namespace {

// The page's check arrives while the start-up task is checking: it answers at
// once with the state and starts nothing; the task finishes and releases the flag.
TEST_F(UpdateService, PageCheckDuringTheStartupCheck) {
  fs::remove(w->dir / "go");
  w->routes({{"/latest.json", {{"status", 204}, {"wait_for", "go"}}}});
  const int before = w->requests("/latest.json");
  auto updates = make(config());
  std::thread task([&] { run_startup_update(*updates); });
  while (w->requests("/latest.json") == before) std::this_thread::sleep_for(5ms);
  auto answered = update_check(*updates);
  EXPECT_EQ(answered.phase, "checking");
  EXPECT_TRUE(updates->busy());
  write(w->dir / "go", "");
  task.join();
  EXPECT_EQ(w->requests("/latest.json"), before + 1);
  EXPECT_EQ(updates->snapshot().phase, "current");
  EXPECT_FALSE(updates->busy());
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"release_splash", "startup_finished"}));
}

// The page's check claims the flag before the start-up task: the task makes no
// check of its own and hands the boot on at once; the page's check still ends.
TEST_F(UpdateService, StartupTaskAfterAPageCheckClaimedTheFlag) {
  fs::remove(w->dir / "go");
  w->routes({{"/latest.json", {{"status", 204}, {"wait_for", "go"}}}});
  const int before = w->requests("/latest.json");
  auto updates = make(config());
  std::thread page([&] { update_check(*updates); });
  while (w->requests("/latest.json") == before) std::this_thread::sleep_for(5ms);
  run_startup_update(*updates);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"release_splash", "startup_finished"}));
  EXPECT_TRUE(updates->busy()) << "the page's check still holds the flag";
  write(w->dir / "go", "");
  page.join();
  EXPECT_FALSE(updates->busy());
  EXPECT_EQ(w->requests("/latest.json"), before + 1);
  EXPECT_EQ(updates->snapshot().phase, "current");
}

TEST_F(UpdateService, SecondInstallAnswersAtOnceWithTheFirstDownloadsState) {
  const std::string package = marker_installer(marker);
  fs::remove(w->dir / "go");
  offer("1.0.2", package, w->sign(package), {{"wait_for", "go"}});
  auto updates = make(config());
  ASSERT_EQ(check_for_update(*updates).outcome, CheckOutcome::Found);
  const int before = w->requests("/pkg");
  std::thread first([&] { update_install(*updates); });
  while (w->requests("/pkg") == before) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(update_install(*updates).phase, "downloading");
  write(w->dir / "go", "");
  first.join();
  EXPECT_EQ(w->requests("/pkg"), before + 1);
  EXPECT_TRUE(marker_appears());
}

}  // namespace
