// The check, the download and installation and the start-up task against a
// real HTTPS server on loopback (test CA made at test time), with real minisign
// keys and signatures, and a marker installer that records that it ran.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <thread>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "support/process.hpp"
#include "updates/detail.hpp"
#include "updates/updates.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zv::updates;

namespace {

const std::string kUnreachable =
    "The update server could not be reached. Check the internet connection and try again.";
const std::string kUnsigned = "The update did not carry Zentavira's signature, so it was not installed.";

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

void run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

std::string base64(std::string_view bytes) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

fs::path source_dir() {
  const char* d = std::getenv("ZV_SOURCE_DIR");
  // ctest does not always pass it through; the tree around this file is the source.
  return d ? fs::path(d) : fs::path(__FILE__).parent_path().parent_path().parent_path();
}

// One HTTPS server, two minisign key pairs and a marker installer for the whole suite.
struct World {
  fs::path dir;
  zv::test::Child server;
  int port = 0;
  std::string public_key;        // the key the program trusts (Base64 of the key file)
  std::string other_public_key;  // a second pair's key

  World() {
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(v);
    dir = zv::test::fresh_dir("upd-https");
    run("sh '" + (source_dir() / "tests/servers/make_certs.sh").string() + "' '" + dir.string() + "'");
    run("minisign -G -W -p '" + (dir / "trusted.pub").string() + "' -s '" + (dir / "trusted.key").string() +
        "' >/dev/null");
    run("minisign -G -W -p '" + (dir / "other.pub").string() + "' -s '" + (dir / "other.key").string() +
        "' >/dev/null");
    public_key = base64(read_all(dir / "trusted.pub"));
    other_public_key = base64(read_all(dir / "other.pub"));
    write(dir / "routes.json", "{}");
    server = zv::test::Child({"/usr/bin/python3", (source_dir() / "tests/servers/update_server.py").string(),
                              "--dir", dir.string(), "--cert", (dir / "server.pem").string(), "--key",
                              (dir / "server.key").string()},
                             {}, true);
    auto line = server.read_line();
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("update server did not start: " + line);
    port = std::stoi(line.substr(5));
  }

  std::string url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port) + std::string(path);
  }

  // The Base64 of the minisign signature file of `bytes`, by the named key.
  std::string sign(std::string_view bytes, const std::string& key = "trusted", bool legacy = false,
                   const std::string& comment = "timestamp:1797156000\tfile:package.run") {
    static int n = 0;
    auto file = dir / ("signed-" + std::to_string(++n));
    write(file, bytes);
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + (dir / (key + ".key")).string() + "' -m '" +
        file.string() + "' -t '" + comment + "' >/dev/null");
    return base64(read_all(fs::path(file.string() + ".minisig")));
  }

  void routes(const boost::json::object& r) { write(dir / "routes.json", boost::json::serialize(r)); }

  int requests(std::string_view path) {
    std::ifstream in(dir / "requests.log");
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line == path;
    return n;
  }
};

World& world() {
  static World w;
  return w;
}

// A package that is a real installer: it writes its arguments to a marker file.
std::string marker_installer(const fs::path& marker) {
  return "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n";
}

struct Recorder {
  std::mutex mu;
  std::vector<UpdateState> states;
  std::vector<std::pair<std::string, double>> notes;
  std::vector<std::string> calls;  // release_splash, startup_finished, before_exit, exit
  int exit_status = -1;

  UpdateHooks hooks() {
    UpdateHooks h;
    h.emit_state = [this](const UpdateState& s) {
      std::lock_guard l(mu);
      states.push_back(s);
    };
    h.splash_note = [this](std::string text, double p) {
      std::lock_guard l(mu);
      notes.emplace_back(std::move(text), p);
    };
    h.release_splash = [this] { call("release_splash"); };
    h.startup_finished = [this] { call("startup_finished"); };
    h.before_exit = [this] { call("before_exit"); };
    h.exit_process = [this](int status) {
      call("exit");
      exit_status = status;
    };
    return h;
  }
  void call(std::string name) {
    std::lock_guard l(mu);
    calls.push_back(std::move(name));
  }
};

class UpdateService : public ::testing::Test {
 protected:
  void SetUp() override {
    w = &world();
    home = zv::test::fresh_dir("upd-case");
    marker = home / "installer-ran";
  }

  UpdaterConfig config(std::string manifest_path = "/latest.json") {
    UpdaterConfig c;
    c.version = "1.0.1";
    c.endpoints = {w->url(manifest_path)};
    c.public_key = w->public_key;
    c.ca_file = w->dir / "ca.pem";
    c.check_timeout = 3s;
    c.download_timeout = 10s;
    c.install_dir = home / "install";
    c.relaunch = home / "install" / "zentavira";
    return c;
  }

  std::shared_ptr<Updates> make(UpdaterConfig c, bool auto_on = true) {
    if (!auto_on) write(home / "updates.json", R"({"auto":false})");
    return load_updates(std::move(c), home, rec.hooks());
  }

  // A manifest at /latest.json offering `version` with the package at /pkg under its signature.
  void offer(const std::string& version, const std::string& package, const std::string& signature,
             boost::json::object package_route = {}) {
    write(w->dir / "pkg.bin", package);
    package_route["body_file"] = "pkg.bin";
    boost::json::object manifest{{"version", version},
                                 {"notes", "  Faster charts.\n"},
                                 {"pub_date", "2026-12-13T10:00:00Z"},
                                 {"platforms",
                                  {{"linux-x86_64-run", {{"url", w->url("/pkg")}, {"signature", signature}}}}}};
    w->routes({{"/latest.json", {{"body", boost::json::serialize(manifest)}}}, {"/pkg", package_route}});
  }

  bool marker_appears(std::chrono::milliseconds wait = 5s) {
    for (auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;) {
      if (fs::exists(marker) && !read_all(marker).empty()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  World* w = nullptr;
  fs::path home, marker;
  Recorder rec;
};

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
    if (c.phase != "failed") EXPECT_GT(s.checked_at, 0u) << c.name;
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
    if (c.reached_installing) EXPECT_EQ(s.progress, 1.0f) << c.name;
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
