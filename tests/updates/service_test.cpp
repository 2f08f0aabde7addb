// The check, the download and installation and the start-up task against a
// real HTTPS server on loopback.
#include "updates/update_world.hpp"

using namespace zv::updates;
using namespace zv::updates::test;

namespace {

// ------------------------------------------------------------------ check

TEST_F(UpdateService, CheckOutcomes) {
  struct Case {
    const char* name;
    boost::json::object route;
    std::string phase;
    std::string error;
    std::string version = "";
  };
  auto manifest = [&](boost::json::object m) { return boost::json::object{{"body", boost::json::serialize(m)}}; };
  boost::json::object entry{{"url", w->url("/pkg")}, {"signature", "c2ln"}};
  std::vector<Case> cases = {
      {"no update (204)", {{"status", 204}}, "current", ""},
      {"equal version", manifest({{"version", "1.0.1"}, {"platforms", {{"linux-x86_64-run", entry}}}}), "current", ""},
      {"newer patch", manifest({{"version", "1.0.2"}, {"platforms", {{"linux-x86_64-run", entry}}}}), "available", "", "1.0.2"},
      {"pre-release of the running version",
       manifest({{"version", "1.0.1-beta.1"}, {"platforms", {{"linux-x86_64-run", entry}}}}), "current", ""},
      {"pre-release of the next patch",
       manifest({{"version", "1.0.2-beta.1"}, {"platforms", {{"linux-x86_64-run", entry}}}}), "available", "", "1.0.2-beta.1"},
      {"only the second platform key", manifest({{"version", "1.0.2"}, {"platforms", {{"linux-x86_64", entry}}}}),
       "available", "", "1.0.2"},
      {"only other platforms", manifest({{"version", "1.0.2"}, {"platforms", {{"windows-x86_64", entry}}}}),
       "failed",
       "The update could not be completed: the platform `linux-x86_64-run` or `linux-x86_64` was not found in "
       "the response `platforms` object"},
      {"missing signature", manifest({{"version", "1.0.2"}, {"url", w->url("/pkg")}}), "failed", kUnsigned},
      {"missing signature in the platform entry",
       manifest({{"version", "1.0.2"}, {"platforms", {{"linux-x86_64-run", {{"url", w->url("/pkg")}}}}}}), "failed",
       "The update could not be completed: the platform `linux-x86_64-run` or `linux-x86_64` was not found in "
       "the response `platforms` object"},
      {"plain http package address",
       manifest({{"version", "1.0.2"}, {"url", "http://127.0.0.1:1/pkg"}, {"signature", "c2ln"}}), "failed",
       "The update could not be completed: the package address `http://127.0.0.1:1/pkg` is not an https address"},
      {"not JSON", {{"body", "<html>"}}, "failed", "The update could not be completed: the update manifest is not JSON"},
      {"server error", {{"status", 500}}, "failed",
       "The update could not be completed: Could not fetch a valid release JSON from the remote"},
  };
  for (auto& c : cases) {
    w->routes({{"/latest.json", c.route}});
    auto updates = make(config());
    auto result = check_for_update(*updates);
    auto s = updates->snapshot();
    EXPECT_EQ(s.phase, c.phase) << c.name;
    EXPECT_EQ(s.error.substr(0, c.error.size()), c.error) << c.name << ": " << s.error;
    EXPECT_EQ(s.version, c.version) << c.name;
    EXPECT_EQ(result.outcome == CheckOutcome::Found, c.phase == "available") << c.name;
    EXPECT_EQ(updates->pending().has_value(), c.phase == "available") << c.name;
    if (c.phase != "failed") {
      EXPECT_GT(s.checked_at, 0u) << c.name;
    }
    ASSERT_FALSE(rec.states.empty());
    EXPECT_EQ(rec.states.front().phase, "checking") << c.name;
    rec.states.clear();
  }
}

TEST_F(UpdateService, FoundReleaseCarriesNotesAndDateAndSurvivesAFailedCheck) {
  offer("1.0.2", "x", "c2ln");
  auto updates = make(config());
  ASSERT_EQ(check_for_update(*updates).outcome, CheckOutcome::Found);
  auto s = updates->snapshot();
  EXPECT_EQ(s.notes, "Faster charts.");
  EXPECT_EQ(s.published, 1797156000);
  w->routes({{"/latest.json", {{"status", 500}}}});
  EXPECT_EQ(check_for_update(*updates).outcome, CheckOutcome::Failed);
  s = updates->snapshot();
  EXPECT_EQ(s.phase, "failed");
  EXPECT_EQ(s.version, "1.0.2");
  ASSERT_TRUE(updates->pending());
  // A later 204 drops it; the publication time stays.
  w->routes({{"/latest.json", {{"status", 204}}}});
  EXPECT_EQ(check_for_update(*updates).outcome, CheckOutcome::NotFound);
  EXPECT_FALSE(updates->pending());
  EXPECT_EQ(updates->snapshot().published, 1797156000);
}

TEST_F(UpdateService, ReleaseOfTheRunningBuildIsNotOfferedAgain) {
  offer("1.0.1+20261213", "x", "c2ln");
  auto c = config();
  c.build = "20261213";
  auto updates = make(c);
  EXPECT_EQ(check_for_update(*updates).outcome, CheckOutcome::NotFound);
  c.build = "20261201";
  EXPECT_EQ(check_for_update(*make(c)).outcome, CheckOutcome::Found);
}

TEST_F(UpdateService, UnreachableServers) {
  struct Case {
    const char* name;
    std::string endpoint;
    fs::path ca;
  } cases[] = {
      {"nothing listens", "https://127.0.0.1:1/latest.json", w->dir / "ca.pem"},
      {"name does not resolve", "https://no-such-host.invalid/latest.json", w->dir / "ca.pem"},
      // With the system's CAs only, the test CA's certificate is not trusted.
      {"certificate not trusted", w->url("/latest.json"), fs::path()},
  };
  w->routes({{"/latest.json", {{"status", 204}}}});
  for (const auto& c : cases) {
    auto cfg = config();
    cfg.endpoints = {c.endpoint};
    cfg.ca_file = c.ca;
    auto updates = make(cfg);
    EXPECT_EQ(check_for_update(*updates).outcome, CheckOutcome::Failed) << c.name;
    EXPECT_EQ(updates->snapshot().error, kUnreachable) << c.name;
  }
}

TEST_F(UpdateService, CheckTimeOut) {
  w->routes({{"/latest.json", {{"status", 204}, {"wait_for", "never"}}}});
  auto cfg = config();
  cfg.check_timeout = 300ms;
  auto updates = make(cfg);
  EXPECT_EQ(check_for_update(*updates).outcome, CheckOutcome::Failed);
  EXPECT_EQ(updates->snapshot().error, kUnreachable);
}

TEST_F(UpdateService, EndpointsAskedInOrder) {
  w->routes({{"/a.json", {{"status", 404}}}, {"/b.json", {{"status", 204}}}});
  auto cfg = config();
  cfg.endpoints = {w->url("/a.json"), w->url("/b.json")};
  EXPECT_EQ(check_for_update(*make(cfg)).outcome, CheckOutcome::NotFound);
  cfg.endpoints = {};
  auto updates = make(cfg);
  check_for_update(*updates);
  EXPECT_EQ(updates->snapshot().error, "The update could not be completed: Updater does not have any endpoints set.");
}

// The manifest address can be set when the program starts, for a mirror or a
// loopback server; it replaces the configured addresses, and the rules for
// them (https only) still hold.
TEST_F(UpdateService, FeedAddressFromTheEnvironment) {
  offer("1.0.2", "x", "c2ln");
  struct Case {
    const char* name;
    const char* feed;  // null: not set
    std::vector<std::string> endpoints;
    std::string phase;
    std::string error;
  };
  const std::string configured = "https://127.0.0.1:1/latest.json";  // nothing listens there
  const std::string feed = w->url("/latest.json");
  const std::string plain = "http://127.0.0.1:" + std::to_string(w->port) + "/latest.json";
  const std::vector<Case> cases = {
      {"not set", nullptr, {configured}, "failed", kUnreachable},
      {"empty", "", {configured}, "failed", kUnreachable},
      {"the loopback server", feed.c_str(), {feed}, "available", ""},
      {"plain http", plain.c_str(), {plain}, "failed",
       "The update could not be completed: the update address `" + plain + "` is not an https address"},
  };
  const int asked = w->requests("/latest.json");
  for (const auto& c : cases) {
    if (c.feed)
      ::setenv("ZENTAVIRA_UPDATE_FEED", c.feed, 1);
    else
      ::unsetenv("ZENTAVIRA_UPDATE_FEED");
    auto cfg = config();
    cfg.endpoints = {configured};
    auto updates = make(cfg);
    ::unsetenv("ZENTAVIRA_UPDATE_FEED");
    EXPECT_EQ(updates->config().endpoints, c.endpoints) << c.name;
    check_for_update(*updates);
    auto s = updates->snapshot();
    EXPECT_EQ(s.phase, c.phase) << c.name;
    EXPECT_EQ(s.error, c.error) << c.name;
    if (c.phase == "available") {
      EXPECT_EQ(s.version, "1.0.2") << c.name;
    }
  }
  EXPECT_EQ(w->requests("/latest.json"), asked + 1);
}

// ------------------------------------------------------------------ download and installation

TEST_F(UpdateService, VerifiedPackageIsWrittenPrivatelyAndRun) {
  for (bool legacy : {false, true}) {
    fs::remove(marker);
    rec.calls.clear();
    auto package = marker_installer(marker);
    offer("1.0.2", package, w->sign(package, "trusted", legacy));
    auto updates = make(config());
    ASSERT_EQ(check_for_update(*updates).outcome, CheckOutcome::Found);
    EXPECT_EQ(update_install(*updates).phase, "installing");
    ASSERT_TRUE(marker_appears()) << "legacy " << legacy;
    EXPECT_EQ(read_all(marker), "--passive --update --target " + (home / "install").string() + " --relaunch " +
                                    (home / "install" / "zentavira").string() + "\n");
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"before_exit", "exit"}));
    EXPECT_EQ(rec.exit_status, 0);
    EXPECT_FALSE(updates->busy());
  }
}

TEST_F(UpdateService, InstallerFileIsPrivateAndExactlyTheVerifiedBytes) {
  std::string package = "#!/bin/sh\ncp \"$0\" '" + (home / "copy").string() + "'\nstat -c %a \"$0\" \"$(dirname \"$0\")\" > '" +
                        marker.string() + "'\n";
  auto started = detail::start_installer(package, config());
  ASSERT_TRUE(started) << started.msg();
  ASSERT_TRUE(marker_appears());
  EXPECT_EQ(read_all(marker), "700\n700\n");
  EXPECT_EQ(read_all(home / "copy"), package);
}

TEST_F(UpdateService, DownloadProgressWithAndWithoutLength) {
  std::string package = marker_installer(marker);
  package.resize(1000, '#');
  package.back() = '\n';
  const auto signature = w->sign(package);
  for (bool with_length : {true, false}) {
    fs::remove(marker);
    rec.states.clear();
    rec.notes.clear();
    offer("1.0.2", package, signature, {{"length", with_length}, {"piece", 1}});
    auto updates = make(config());
    ASSERT_EQ(check_for_update(*updates).outcome, CheckOutcome::Found);
    rec.states.clear();
    run_startup_update(*updates);
    ASSERT_TRUE(marker_appears()) << with_length;

    std::vector<UpdateState> downloading;
    for (auto& s : rec.states)
      if (s.phase == "downloading") downloading.push_back(s);
    ASSERT_FALSE(downloading.empty());
    EXPECT_EQ(downloading.front().progress, 0.0f);
    EXPECT_LE(downloading.size(), 102u) << "one for the start, at most 101 reports";
    if (!with_length) {
      for (auto& s : downloading) EXPECT_EQ(s.progress, 0.0f);
      EXPECT_EQ(rec.notes.size(), 2u);
    } else {
      EXPECT_GT(downloading.size(), 2u);
      EXPECT_EQ(downloading.back().progress, 1.0f);
      for (std::size_t i = 1; i < downloading.size(); ++i) EXPECT_GE(downloading[i].progress, downloading[i - 1].progress);
      EXPECT_EQ(rec.notes[rec.notes.size() - 2].first, "Downloading version 1.0.2  100%");
    }
    EXPECT_EQ(rec.notes.front(), (std::pair<std::string, double>{"Downloading version 1.0.2", 0.02}));
    EXPECT_EQ(rec.notes.back(), (std::pair<std::string, double>{"Installing version 1.0.2. Zentavira will reopen", 1.0}));
    EXPECT_EQ(rec.states.back().phase, "installing");
    EXPECT_EQ(rec.states.back().progress, 1.0f);
  }
}

TEST_F(UpdateService, BadPackagesNeverRun) {
  const std::string package = marker_installer(marker);
  const std::string good = w->sign(package);
  auto sig_text = *detail::base64_decode(good);
  auto changed_comment = sig_text;
  changed_comment.replace(changed_comment.find("trusted comment: ") + 17, 9, "timestamp");
  changed_comment.replace(changed_comment.find("timestamp:"), 10, "timestamp=");
  // Another key's signature carrying our key id: only the Ed25519 check can catch it.
  auto other_text = *detail::base64_decode(w->sign(package, "other"));
  auto our_line = sig_text.substr(sig_text.find('\n') + 1, 100);
  auto other_line_start = other_text.find('\n') + 1;
  auto our_sig = *detail::base64_decode(our_line.substr(0, our_line.find('\n')));
  auto other_sig = *detail::base64_decode(other_text.substr(other_line_start, other_text.find('\n', other_line_start) - other_line_start));
  other_sig.replace(2, 8, our_sig.substr(2, 8));
  auto forged_text = other_text;
  forged_text.replace(other_line_start, other_text.find('\n', other_line_start) - other_line_start, base64(other_sig));
  std::string flipped = package;
  flipped[5] ^= 1;

  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    boost::json::object route;
    std::string error;
    bool reached_installing;
  } cases[] = {
      {"signed by another key", package, w->sign(package, "other"), {}, kUnsigned, true},
      {"another key under our key id", package, base64(forged_text), {}, kUnsigned, true},
      {"one byte flipped", flipped, good, {}, kUnsigned, true},
      {"trusted comment changed", package, base64(changed_comment), {}, kUnsigned, true},
      {"signature not Base64", package, "%%%", {}, kUnsigned, true},
      {"cut short with a length", package, good, {{"cut", 10}},
       "The update could not be completed: the answer from ", false},
      {"cut short without a length", package, good, {{"cut", 10}, {"length", false}},
       "The update could not be completed: the answer from ", false},
      {"not found", package, good, {{"status", 404}},
       "The update could not be completed: Download request failed with status: 404", false},
  };
  for (auto& c : cases) {
    rec.states.clear();
    write(w->dir / "pkg.bin", c.served);
    auto route = c.route;
    route["body_file"] = "pkg.bin";
    boost::json::object manifest{{"version", "1.0.2"}, {"url", w->url("/pkg")}, {"signature", c.signature}};
    w->routes({{"/latest.json", {{"body", boost::json::serialize(manifest)}}}, {"/pkg", route}});
    auto updates = make(config());
    ASSERT_EQ(check_for_update(*updates).outcome, CheckOutcome::Found) << c.name;
    auto s = update_install(*updates);
    EXPECT_EQ(s.phase, "failed") << c.name;
    EXPECT_EQ(s.error.substr(0, c.error.size()), c.error) << c.name << ": " << s.error;
    bool installing = std::any_of(rec.states.begin(), rec.states.end(), [](auto& x) { return x.phase == "installing"; });
    EXPECT_EQ(installing, c.reached_installing) << c.name;
    if (c.reached_installing) {
      EXPECT_EQ(s.progress, 1.0f) << c.name;
    }
    EXPECT_TRUE(updates->pending()) << c.name << ": the release stays pending";
    EXPECT_FALSE(updates->busy());
    EXPECT_TRUE(rec.calls.empty()) << c.name;
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(UpdateService, OversizedPackageIsRefused) {
  const std::string package = marker_installer(marker) + std::string(5000, '#');
  for (bool with_length : {true, false}) {
    offer("1.0.2", package, w->sign(package), {{"length", with_length}, {"piece", 512}});
    auto cfg = config();
    cfg.max_package_bytes = 4096;
    auto updates = make(cfg);
    ASSERT_EQ(check_for_update(*updates).outcome, CheckOutcome::Found);
    auto s = update_install(*updates);
    EXPECT_EQ(s.phase, "failed");
    EXPECT_EQ(s.error,
              "The update could not be completed: the update package is larger than the 4096 bytes this program accepts");
  }
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(UpdateService, NothingPendingChangesNothing) {
  auto updates = make(config());
  auto before = updates->snapshot();
  EXPECT_EQ(update_install(*updates), before);
  EXPECT_TRUE(rec.states.empty());
}

// ------------------------------------------------------------------ start-up task

TEST_F(UpdateService, StartupWithAutomaticUpdatesOff) {
  const std::string package = marker_installer(marker);
  offer("1.0.2", package, w->sign(package));
  const int before = w->requests("/pkg");
  auto updates = make(config(), false);
  run_startup_update(*updates);
  EXPECT_EQ(updates->snapshot().phase, "available");
  EXPECT_TRUE(rec.notes.empty());
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"release_splash", "startup_finished"}));
  EXPECT_EQ(w->requests("/pkg"), before);
  EXPECT_FALSE(updates->busy());
}

TEST_F(UpdateService, StartupWithNoUpdateOrAFailedCheck) {
  for (boost::json::object route : {boost::json::object{{"status", 204}}, boost::json::object{{"body", "nope"}}}) {
    rec.calls.clear();
    w->routes({{"/latest.json", route}});
    auto updates = make(config());
    run_startup_update(*updates);
    EXPECT_TRUE(rec.notes.empty());
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"release_splash", "startup_finished"}));
  }
}

TEST_F(UpdateService, StartupSignatureFailureHandsTheBootOn) {
  const std::string package = marker_installer(marker);
  offer("1.0.2", package, w->sign(package, "other"));
  auto updates = make(config());
  run_startup_update(*updates);
  auto s = updates->snapshot();
  EXPECT_EQ(s.phase, "failed");
  EXPECT_EQ(s.error, kUnsigned);
  EXPECT_EQ(rec.notes.back().first, "Installing version 1.0.2. Zentavira will reopen");
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"release_splash", "startup_finished"}));
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
