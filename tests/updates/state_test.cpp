// The update state, its setting file, the wording of failures, versions, the
// manifest's forms and the download's whole-percent reports.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>

#include "support/process.hpp"
#include "updates/detail.hpp"
#include "updates/updates.hpp"

namespace fs = std::filesystem;
using namespace zv::updates;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

UpdaterConfig config_with(std::string version) {
  UpdaterConfig c;
  c.version = std::move(version);
  return c;
}

}  // namespace

TEST(UpdateState, FreshStateAndJsonForm) {
  auto dir = zv::test::fresh_dir("upd-state");
  auto updates = load_updates(config_with("1.0.1"), dir, {});
  auto s = updates->snapshot();
  EXPECT_EQ(s.phase, "idle");
  EXPECT_EQ(s.current, "1.0.1");
  EXPECT_TRUE(s.auto_install);
  EXPECT_TRUE(s.supported);
  EXPECT_EQ(update_state_json(s),
            R"({"phase":"idle","current":"1.0.1","version":"","notes":"","published":0,"progress":0,)"
            R"("error":"","checkedAt":0,"auto":true,"supported":true})");
  s.progress = 0.25f;
  s.notes = "a \"b\"\n";
  s.progress = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(update_state_json(s).find(R"("notes":"a \"b\"\n","published":0,"progress":null,)"), std::string::npos);
  s.progress = 0.1f;
  EXPECT_NE(update_state_json(s).find(R"("progress":0.1,)"), std::string::npos);
}

TEST(UpdateState, SettingFileReadings) {
  struct Case {
    const char* name;
    std::optional<std::string> content;
    bool expected;
  } cases[] = {
      {"auto false", R"({"auto":false})", false},
      {"auto true", R"({"auto":true})", true},
      {"with other members", R"( {"x":1, "auto": false} )", false},
      {"auto a text", R"({"auto":"false"})", true},
      {"auto a number", R"({"auto":0})", true},
      {"an array", R"([{"auto":false}])", true},
      {"empty file", "", true},
      {"not UTF-8", "{\"auto\":false, \"\xff\":1}", true},
      {"not JSON", "auto=false", true},
      {"no file", std::nullopt, true},
  };
  for (const auto& c : cases) {
    auto dir = zv::test::fresh_dir("upd-file");
    if (c.content) write(dir / "updates.json", *c.content);
    EXPECT_EQ(load_updates(config_with("1.0.1"), dir, {})->snapshot().auto_install, c.expected) << c.name;
  }
}

TEST(UpdateState, SetAutoWritesTheCompactFileAtomically) {
  auto dir = zv::test::fresh_dir("upd-auto");
  auto folder = dir / "deep" / "com.zentavira.app";
  std::vector<UpdateState> events;
  UpdateHooks hooks;
  hooks.emit_state = [&](const UpdateState& s) { events.push_back(s); };
  auto updates = load_updates(config_with("1.0.1"), folder, hooks);
  auto s = update_set_auto(*updates, false);
  EXPECT_FALSE(s.auto_install);
  EXPECT_EQ(read_all(folder / "updates.json"), R"({"auto":false})");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], s);
  update_set_auto(*updates, true);
  EXPECT_EQ(read_all(folder / "updates.json"), R"({"auto":true})");
  // Only the file itself is left: every write went through a renamed temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_TRUE(load_updates(config_with("1.0.1"), folder, {})->snapshot().auto_install);
}

TEST(UpdateState, UnwritableFolderKeepsTheSettingForThisRunOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder is made read-only through its access list on Windows, which Wine does not enforce";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  auto dir = zv::test::fresh_dir("upd-ro");
  write(dir / "updates.json", R"({"auto":true})");
  ::chmod(dir.c_str(), 0500);
  auto updates = load_updates(config_with("1.0.1"), dir, {});
  EXPECT_FALSE(update_set_auto(*updates, false).auto_install);
  EXPECT_TRUE(load_updates(config_with("1.0.1"), dir, {})->snapshot().auto_install);
  ::chmod(dir.c_str(), 0700);
#endif
}

TEST(UpdateState, SettingFileInAPlaceThatCannotHoldIt) {
  // The config "folder" is a file: nothing can be written, the command still answers.
  auto dir = zv::test::fresh_dir("upd-blocked");
  write(dir / "blocker", "x");
  auto updates = load_updates(config_with("1.0.1"), dir / "blocker", {});
  EXPECT_FALSE(update_set_auto(*updates, false).auto_install);
  EXPECT_TRUE(load_updates(config_with("1.0.1"), dir / "blocker", {})->snapshot().auto_install);
}

TEST(UpdateState, SettersSendTheStateTheyReturn) {
  std::vector<UpdateState> events;
  UpdateHooks hooks;
  hooks.emit_state = [&](const UpdateState& s) { events.push_back(s); };
  hooks.now = [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1234567)); };
  Updates updates(config_with("1.0.1"), "/nonexistent/updates.json", true, hooks);
  FoundUpdate found;
  found.version = "1.0.2";
  found.notes = "  fixes\n";
  found.published = 1700000000;
  std::vector<UpdateState> returned = {
      updates.set_checking(),    updates.set_available(found), updates.set_downloading(),
      updates.set_progress(0.5f), updates.set_installing(),    updates.set_failed("bad"),
      updates.set_checking(),    updates.set_current(),
  };
  ASSERT_EQ(events, returned);
  EXPECT_EQ(returned[1].notes, "fixes");
  EXPECT_EQ(returned[1].published, 1700000000);
  EXPECT_EQ(returned[1].checked_at, 1234567u);
  EXPECT_EQ(returned[5].progress, 1.0f);
  EXPECT_EQ(returned[5].error, "bad");
  EXPECT_EQ(returned[6].error, "");
  // A later "current" empties the version and notes but keeps the publication time.
  EXPECT_EQ(returned[7].version, "");
  EXPECT_EQ(returned[7].notes, "");
  EXPECT_EQ(returned[7].published, 1700000000);
}

TEST(UpdateState, BusyFlagIsClaimedOnce) {
  Updates updates(config_with("1.0.1"), "/nonexistent/updates.json", true, {});
  EXPECT_TRUE(updates.claim());
  EXPECT_FALSE(updates.claim());
  // A command that finds the flag set answers with the state and leaves the flag alone.
  EXPECT_EQ(update_check(updates).phase, "idle");
  EXPECT_EQ(update_install(updates).phase, "idle");
  EXPECT_TRUE(updates.busy());
  updates.release();
  EXPECT_TRUE(updates.claim());
}

TEST(UpdateErrorText, Wording) {
  const std::string unreachable = "The update server could not be reached. Check the internet connection and try again.";
  const std::string unsigned_text = "The update did not carry Zentavira's signature, so it was not installed.";
  struct Case {
    const char* error;
    std::string expected;
  } cases[] = {
      {"error sending request for url (x)", unreachable},
      {"CONNECTION reset", unreachable},
      {"Disconnected", unreachable},
      {"DNS error", unreachable},
      {"operation Timed Out", unreachable},
      {"timeout", unreachable},
      {"connect failed: bad signature", unreachable},
      {"the update's SIGNATURE does not match", unsigned_text},
      {"minisign key", unsigned_text},
      {"Download request failed with status: 404", "The update could not be completed: Download request failed with status: 404"},
      {"Odd CAPITALS", "The update could not be completed: Odd CAPITALS"},
  };
  for (const auto& c : cases) EXPECT_EQ(update_error_text(c.error), c.expected) << c.error;
}

TEST(Versions, Precedence) {
  using zv::updates::detail::compare_versions;
  using zv::updates::detail::parse_version;
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"1.0.1", "1.0.1", 0},
      {"1.0.2", "1.0.1", 1},
      {"1.0.1-beta", "1.0.1", -1},
      {"1.0.2-beta", "1.0.1", 1},
      {"1.0.1-alpha", "1.0.1-alpha.1", -1},
      {"1.0.1-alpha.1", "1.0.1-alpha.beta", -1},
      {"1.0.1-beta.2", "1.0.1-beta.11", -1},
      {"1.0.1-rc.1", "1.0.1-beta.11", 1},
      {"1.10.0", "1.9.9", 1},
      // The build part counts: a program that carries it is not offered itself again.
      {"1.0.1+20261213", "1.0.1+20261213", 0},
      {"1.0.1+20261213", "1.0.1", 1},
      {"1.0.1+20261214", "1.0.1+20261213", 1},
      {"1.0.1+9", "1.0.1+10", -1},
  };
  for (const auto& c : cases) {
    auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare_versions(*a, *b), c.expected) << c.a << " vs " << c.b;
  }
  for (const char* bad : {"1.0", "1.0.1.2", "01.0.1", "1.0.1-", "1.0.1-01", "1.0.1+", "v1.0.1", "1.0.x", ""})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(Versions, RunningVersionCarriesTheBuildPart) {
  UpdaterConfig c = config_with("1.0.1");
  EXPECT_EQ(running_version(c), "1.0.1");
  c.build = "20261213.1";
  EXPECT_EQ(running_version(c), "1.0.1+20261213.1");
}

// This system's platform keys in update manifests, and another system's.
#ifdef _WIN32
const std::string kOs = "windows", kBundle = "nsis", kOtherKey = "linux-x86_64";
#else
const std::string kOs = "linux", kBundle = "run", kOtherKey = "windows-x86_64";
#endif

// The text with @first@, @key@ and @other@ as this system's keys.
std::string keyed(std::string text) {
  const std::pair<std::string, std::string> keys[] = {
      {"@first@", kOs + "-x86_64-" + kBundle}, {"@key@", kOs + "-x86_64"}, {"@other@", kOtherKey}};
  for (const auto& [mark, key] : keys) {
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + key.size())) {
      text.replace(at, mark.size(), key);
    }
  }
  return text;
}

TEST(Manifest, Placeholders) {
  using zv::updates::detail::fill_placeholders;
  EXPECT_EQ(fill_placeholders("https://h/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}", "1.0.1+b\x01"),
            "https://h/" + kOs + "/x86_64/" + kBundle + "/1.0.1%2Bb%01");
  EXPECT_EQ(fill_placeholders("https://h/%7B%7Btarget%7D%7D-%7B%7Bcurrent_version%7D%7D", "1.0.1"),
            "https://h/" + kOs + "-1.0.1");
}

TEST(Manifest, Forms) {
  using namespace zv::updates::detail;
  struct Case {
    const char* name;
    const char* json;
    std::string error_start;  // empty: reads and has a platform entry
    std::string target = "";
  } cases[] = {
      {"top-level url and signature", R"({"version":"1.0.2","url":"https://h/p","signature":"s"})", "", "@key@"},
      {"first key", R"({"version":"1.0.2","platforms":{"@first@":{"url":"https://h/a","signature":"s"},"@key@":{"url":"https://h/b","signature":"s"}}})", "", "@first@"},
      {"second key only", R"({"version":"1.0.2","platforms":{"@key@":{"url":"https://h/b","signature":"s"}}})", "", "@key@"},
      {"first key without signature", R"({"version":"1.0.2","platforms":{"@first@":{"url":"https://h/a"},"@key@":{"url":"https://h/b","signature":"s"}}})", "", "@key@"},
      {"other platforms only", R"({"version":"1.0.2","platforms":{"@other@":{"url":"https://h/b","signature":"s"}}})", "the platform `@first@` or `@key@` was not found in the response `platforms` object"},
      {"no url", R"({"version":"1.0.2","signature":"s"})", "the `url` field was not set on the updater response"},
      {"no signature", R"({"version":"1.0.2","url":"https://h/p"})", "the `signature` field was not set on the updater response"},
      {"no version", R"({"url":"https://h/p","signature":"s"})", "the `version` field was not set"},
      {"bad version", R"({"version":"one","url":"https://h/p","signature":"s"})", "invalid value for `version`"},
      {"bad pub_date", R"({"version":"1.0.2","pub_date":"yesterday","url":"https://h/p","signature":"s"})", "invalid value for `pub_date`: "},
      {"plain http package", R"({"version":"1.0.2","url":"http://h/p","signature":"s"})", "the package address `http://h/p` is not an https address"},
      {"file package", R"({"version":"1.0.2","url":"file:///etc/passwd","signature":"s"})", "the package address"},
  };
  for (const auto& c : cases) {
    auto m = read_manifest(keyed(c.json));
    zv::Result<zv::updates::FoundUpdate> found = m ? choose_platform(*m) : zv::Result<zv::updates::FoundUpdate>(m.error());
    if (c.error_start.empty()) {
      ASSERT_TRUE(found) << c.name << ": " << found.msg();
      EXPECT_EQ(found->target, keyed(c.target)) << c.name;
    } else {
      ASSERT_FALSE(found) << c.name;
      const std::string error_start = keyed(c.error_start);
      EXPECT_EQ(found.msg().substr(0, error_start.size()), error_start) << c.name;
    }
  }
}

TEST(Manifest, PublicationDates) {
  using zv::updates::detail::parse_rfc3339;
  EXPECT_EQ(*parse_rfc3339("2026-12-13T10:00:00Z"), 1797156000);
  EXPECT_EQ(*parse_rfc3339("2026-12-13T12:00:00.123+02:00"), 1797156000);
  EXPECT_EQ(*parse_rfc3339("2026-12-13t09:30:00-00:30"), 1797156000);
  EXPECT_EQ(*parse_rfc3339("1970-01-01T00:00:00Z"), 0);
  for (const char* bad : {"2026-12-13", "2026-02-30T00:00:00Z", "2026-12-13T10:00:00", "2026-12-13T25:00:00Z",
                          "2026-12-13T10:00:00Zx"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

TEST(DownloadProgress, WholePercentReports) {
  using zv::updates::detail::DownloadProgress;
  {
    DownloadProgress p;
    int reports = 0;
    for (int i = 0; i < 1000; ++i)
      if (p.piece(1, 1000)) ++reports;
    EXPECT_EQ(reports, 101);
  }
  {
    DownloadProgress p;  // the first piece reports even at 0 percent
    auto r = p.piece(1, 1000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->percent, 0);
    EXPECT_FLOAT_EQ(r->fraction, 0.001f);
  }
  {
    DownloadProgress p;  // more than announced: 100 percent once, the fraction held at 1
    auto r = p.piece(200, 100);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->percent, 100);
    EXPECT_EQ(r->fraction, 1.0f);
    EXPECT_FALSE(p.piece(50, 100));
  }
  {
    DownloadProgress p;  // no total: nothing to report
    EXPECT_FALSE(p.piece(10, std::nullopt));
    EXPECT_FALSE(p.piece(10, 0));
    EXPECT_EQ(p.downloaded, 20u);
  }
}
