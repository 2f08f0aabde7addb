// The curl runner: quoting, refused config values, and how curl's outcome
// becomes one sentence, with fake curl programs standing in where curl's own
// behaviour cannot be provoked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "services/services.hpp"
#include "support.hpp"

namespace zv::services {
namespace {

using zv::testing::TempDir;
using zv::testing::write_file;

// Tests how values are written into curl's config input and how a run of curl becomes either its
// output or one sentence. FakeCurl writes a shell script into a temporary folder and names it in
// ZENTAVIRA_CURL, which curl_path reads. Its destructor clears the variable, so the object must
// outlive the run_curl call it serves.
struct FakeCurl {
  TempDir dir;
  std::string path;
  explicit FakeCurl(const std::string& script) {
    path = (dir / "curl").string();
    write_file(path, "#!/bin/sh\n" + script);
    ::chmod(path.c_str(), 0755);
    ::setenv("ZENTAVIRA_CURL", path.c_str(), 1);
  }
  ~FakeCurl() { ::unsetenv("ZENTAVIRA_CURL"); }
};

// Backslashes must be doubled before quotes are escaped; the other way round, the backslash put
// before a quote would be doubled too and the quote would end the value. The third row's two
// characters become four between the outer quotes.
TEST(CurlQuote, EscapesBackslashThenQuote) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "\"\""},
      {"a\\b\"c", "\"a\\\\b\\\"c\""},
      {"\\\"", "\"\\\\\\\"\""},
      {"tab\there €", "\"tab\there €\""},
  };
  for (const auto& c : cases) EXPECT_EQ(curl_quote(c.in), c.out) << c.in;
}

TEST(CurlConfig, LineBreaksAndNulAreRefusedNotWritten) {
  EXPECT_EQ(*curl_config_line("url", "https://x/y"), "url = \"https://x/y\"\n");
  // The length 3 keeps the NUL inside the last string; without it the literal would end after the
  // a.
  for (std::string bad : {std::string("a\nurl = \"file:///etc/passwd\""), std::string("a\rb"),
                          std::string("a\0b", 3)}) {
    auto r = curl_config_line("mail-rcpt", bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.msg(), "A value of this request holds a line break, which cannot be sent.");
  }
}

TEST(CurlPath, DefaultAndOverride) {
  ::unsetenv("ZENTAVIRA_CURL");
  EXPECT_EQ(curl_path(), "/usr/bin/curl");
  ::setenv("ZENTAVIRA_CURL", "/opt/other/curl", 1);
  EXPECT_EQ(curl_path(), "/opt/other/curl");
  ::unsetenv("ZENTAVIRA_CURL");
}

// Exit 0 gives standard output, with a byte that is not UTF-8 replaced by U+FFFD. A failure gives
// the trimmed error text without curl's own prefix and number; if that text is blank, as after a
// kill, the sentence stops after "failed".
TEST(RunCurl, OutcomeTexts) {
  struct Case {
    const char* script;
    bool ok;
    std::string text;
  } cases[] = {
      {"printf 'hello'\n", true, "hello"},
      {"printf 'a\\377b'\n", true, "a\xEF\xBF\xBD" "b"},
      {"echo 'curl: (6) Could not resolve host: x' >&2; exit 6\n", false,
       "The webhook failed: Could not resolve host: x"},
      {"echo 'curl: (22) The requested URL returned error: 500 (x) y' >&2; exit 22\n", false,
       "The webhook failed: The requested URL returned error: 500 (x) y"},
      {"echo '  plain reason  ' >&2; exit 1\n", false, "The webhook failed: plain reason"},
      {"echo '   ' >&2; exit 7\n", false, "The webhook failed."},
      {"kill -9 $$\n", false, "The webhook failed."},
  };
  for (const auto& c : cases) {
    FakeCurl fake(c.script);
    auto r = run_curl({"--config", "-"}, "x", "The webhook", kWebhookAnswer);
    EXPECT_EQ(r.ok(), c.ok) << c.script;
    EXPECT_EQ(r.ok() ? *r : r.msg(), c.text) << c.script;
  }
}

TEST(RunCurl, MissingProgramSaysItCouldNotStart) {
  ::setenv("ZENTAVIRA_CURL", "/nonexistent/curl", 1);
  auto r = run_curl({"--version"}, "", "Telegram", kTelegramAnswer);
  ::unsetenv("ZENTAVIRA_CURL");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.msg(), "Could not start sending: No such file or directory (os error 2)");
}

TEST(RunCurl, ChildThatIgnoresItsInputIsNoFault) {
  // A large input to a child that exits without reading it: the write fails
  // with a broken pipe, which must neither end this program nor be reported.
  FakeCurl fake("exec 0<&-; printf done\n");
  std::string big(4 << 20, 'x');
  auto r = run_curl({"--config", "-"}, big, "Telegram", kTelegramAnswer);
  ASSERT_TRUE(r) << r.msg();
  EXPECT_EQ(*r, "done");
}

TEST(RunCurl, InputAndBothOutputsLargerThanAPipe) {
  // The child echoes its input while it is still being written, then fills the error pipe. Writing
  // the whole megabyte before reading anything would leave both sides waiting on full pipes.
  FakeCurl fake("cat; head -c 300000 /dev/zero | tr '\\0' e >&2\n");
  std::string big(1 << 20, 'y');
  auto r = run_curl({}, big, "Telegram", kTelegramAnswer);
  ASSERT_TRUE(r) << r.msg();
  EXPECT_EQ(r->size(), big.size());
}

}  // namespace
}  // namespace zv::services
