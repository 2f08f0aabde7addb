/*
 * Checks the pages bundled into the program against the folder they come from, and the security
 * policy made for them. Files read from ZV_PROBE_PAGES are the yardstick: load_asset must return
 * the same bytes, and the policy must hold script hashes worked out here with libsodium. Request
 * paths, content types and the place of the policy in a page are checked from tables of cases, and
 * damaged or empty asset tables are built by hand.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sodium.h>

#include "shell/shell.hpp"

namespace fs = std::filesystem;
using namespace zv::shell;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives the path of the asset that answered, which may differ from the request. A failure is
// reported here and gives an empty string, so the caller's comparison fails too.
std::string served(std::string_view request) {
  auto a = load_asset(bundled_assets(), request);
  EXPECT_TRUE(a.ok()) << request;
  return a ? a->path : std::string();
}

}  // namespace

TEST(AssetTable, EveryFileOfTheFolderComesBackByteForByte) {
  fs::path root = ZV_PROBE_PAGES;
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // generic_string writes "/" on every platform, so deep/data.json becomes "/deep/data.json" as
    // in a request.
    std::string path = "/" + fs::relative(e.path(), root).generic_string();
    auto a = load_asset(bundled_assets(), path);
    ASSERT_TRUE(a.ok()) << path;
    // A path not in the table is answered with the main page and is still ok, so the path has to
    // be compared too.
    EXPECT_EQ(a->path, path);
    EXPECT_EQ(a->bytes, read_file(e.path())) << path;
  }
  // The loop shows that no file is missing from the table; equal counts show that the table has
  // nothing more.
  EXPECT_EQ(static_cast<std::size_t>(files), bundled_assets().entries.size());
}

TEST(AssetTable, RequestPathsAndTheMainPageFallback) {
  // Query and fragment are cut off before the lookup. A folder, other letter case or ".." matches
  // no entry and gets the main page.
  struct Case {
    const char* request;
    const char* served;
  } cases[] = {
      {"/splash.html", "/splash.html"},
      {"/deep/data.json", "/deep/data.json"},
      {"/sub.txt?x=1#top", "/sub.txt"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/missing.js", "/index.html"},
      {"/deep", "/index.html"},
      {"/SPLASH.HTML", "/index.html"},
      {"/../splash.html", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(served(c.request), c.served) << c.request;
}

TEST(AssetTable, ContentTypes) {
  // Unlike request paths, extensions match in any letter case: "/s.CSS" is text/css.
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {
      {"/a.html", "text/html"},         {"/assets/x-1a.js", "text/javascript"}, {"/s.CSS", "text/css"},
      {"/f.woff2", "font/woff2"},       {"/f.woff", "font/woff"},               {"/p.webp", "image/webp"},
      {"/i.svg", "image/svg+xml"},      {"/favicon.png", "image/png"},          {"/noext", "application/octet-stream"},
      {"/d.json", "application/json"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_for(c.path), c.mime) << c.path;
}

TEST(AssetTable, DamagedBrotliDataIsAFailureNotAPage) {
  static const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  // The damaged entry is the main page itself, so there is no fallback to hide the failure; the
  // empty table below has none either.
  AssetEntry entries[] = {{"/index.html", junk, sizeof junk, 10}};
  AssetTable table{entries, {}};
  EXPECT_FALSE(load_asset(table, "/index.html").ok());
  AssetTable empty{};
  EXPECT_FALSE(load_asset(empty, "/index.html").ok());
}

TEST(SecurityPolicy, CarriesTheHashOfEveryInlineScriptOfThePages) {
  ASSERT_EQ(sodium_init() >= 0, true);
  // The hashes the page's inline scripts must match, computed here independently.
  std::vector<std::string> expected;
  for (const char* page : {"index.html", "splash.html", "chart.html"}) {
    std::string html = read_file(fs::path(ZV_PROBE_PAGES) / page);
    auto open = html.find("<script type=\"module\">");
    ASSERT_NE(open, std::string::npos);
    // The hash covers exactly the text between the tags, blanks and line ends included, as a
    // browser computes it.
    open += std::string_view("<script type=\"module\">").size();
    auto close = html.find("</script>", open);
    std::string body = html.substr(open, close - open);
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    // 32 bytes of hash make 44 base64 characters and a closing zero, which fit in 64.
    char b64[64];
    sodium_bin2base64(b64, sizeof b64, d, sizeof d, sodium_base64_VARIANT_ORIGINAL);
    expected.push_back(std::string("'sha256-") + b64 + "'");
  }
  std::string csp = content_security_policy(bundled_assets());
  EXPECT_EQ(bundled_assets().script_hashes.size(), 3u);
  for (const auto& h : expected) EXPECT_NE(csp.find(h), std::string::npos) << h << "\n" << csp;
  EXPECT_NE(csp.find("script-src 'self'"), std::string::npos);
  EXPECT_NE(csp.find("connect-src 'self' ws://127.0.0.1:*"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
}

TEST(SecurityPolicy, GoesRightAfterTheHeadTag) {
  // A policy in a meta tag does not govern what stands before it, so it goes ahead of the first
  // script. The head tag is found in any letter case and with attributes; without one the policy
  // opens the page.
  struct Case {
    const char* html;
    const char* expected;
  } cases[] = {
      {"<html><head><title>x</title></head></html>",
       "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"P\"><title>x</title></head></html>"},
      {"<HTML><HEAD lang=en><script></script>",
       "<HTML><HEAD lang=en><meta http-equiv=\"Content-Security-Policy\" content=\"P\"><script></script>"},
      {"<p>no head</p>", "<meta http-equiv=\"Content-Security-Policy\" content=\"P\"><p>no head</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_policy(c.html, "P"), c.expected);
}
