// The key store: names, values kept as given, deletion, and what happens to key files
// that were tampered with or sealed under another user's key.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "services/services.hpp"
#include "support.hpp"

namespace zv::services {
namespace {

using namespace zv::testing;

class Secrets : public ::testing::Test {
 protected:
  TempDir data, cfg;
  SecretStore store{data / "secrets", cfg / "protect.key"};
};

TEST_F(Secrets, RoundTripAndNeverInTheClear) {
  EXPECT_FALSE(store.has_secret("ai-openai"));
  EXPECT_FALSE(fs::exists(data / "secrets"));
  ASSERT_TRUE(store.save_secret("ai-openai", std::string("sk-live key 42")));
  EXPECT_TRUE(store.has_secret("ai-openai"));
  EXPECT_EQ(store.load_secret("ai-openai"), "sk-live key 42");
  std::string file = read_file(data / "secrets" / "ai-openai.key");
  EXPECT_EQ(file.find("sk-live"), std::string::npos);
  EXPECT_EQ(file.find("key 42"), std::string::npos);
#ifndef _WIN32
  struct stat st {};
  ::stat((data / "secrets" / "ai-openai.key").c_str(), &st);
  EXPECT_EQ(st.st_mode & 077, 0u);
#endif
  // Replaced whole by the next save; nothing else left in the folder.
  ASSERT_TRUE(store.save_secret("ai-openai", std::string("sk-2")));
  EXPECT_EQ(store.load_secret("ai-openai"), "sk-2");
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(data / "secrets")) ++n;
  EXPECT_EQ(n, 1u);
}

TEST_F(Secrets, Names) {
  const std::string msg = "That is not a name a key can be kept under.";
  for (std::string bad : {std::string(41, 'a'), std::string("Ai-x"), std::string("ai_x"),
                          std::string("ai.x"), std::string("a\\b"), std::string("../x"),
                          std::string(""), std::string("a b")}) {
    auto r = store.save_secret(bad, std::string("v"));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.msg(), msg);
    EXPECT_FALSE(store.has_secret(bad));
    EXPECT_FALSE(store.load_secret(bad));
    EXPECT_FALSE(store.key_path(bad));
  }
  for (std::string good : {std::string(40, 'z'), std::string("a"), std::string("ai-pelorin-2")}) {
    ASSERT_TRUE(store.save_secret(good, std::string("v"))) << good;
    EXPECT_TRUE(store.has_secret(good));
  }
}

// A mail password may begin or end with blanks; it has to come back as typed,
// or the mail server refuses the login.
TEST_F(Secrets, ValuesAreKeptExactlyAsGiven) {
  for (std::string value : {std::string(" pw with outer blanks "), std::string("  leading"),
                            std::string("trailing  "), std::string("\u00a0no-break\u00a0"),
                            std::string("\u3000ideographic\u2003"), std::string(" "),
                            std::string("caf\u00e9 \u00fc")}) {
    ASSERT_TRUE(store.save_secret("smtp-password", value)) << value;
    EXPECT_TRUE(store.has_secret("smtp-password")) << value;
    EXPECT_EQ(store.load_secret("smtp-password"), value);
  }
}

TEST_F(Secrets, EmptyValuesDeleteAndControlsAreRefused) {
  for (std::optional<std::string> empty : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ASSERT_TRUE(store.save_secret("ai-x", std::string("k")));
    ASSERT_TRUE(store.save_secret("ai-x", empty));
    EXPECT_FALSE(store.has_secret("ai-x"));
  }
  EXPECT_TRUE(store.save_secret("never-stored", std::nullopt));
  // Outer line ends and tabs are control characters like inner ones: refused,
  // not quietly cut off, and the key kept before stays.
  ASSERT_TRUE(store.save_secret("ai-x", std::string("k")));
  for (std::string bad : {"a\tb", "a\nb", "a\x7f", "a\xc2\x85z", "k\n", "\tk", " \t "}) {
    auto r = store.save_secret("ai-x", bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.msg(), "The key has characters in it that a key cannot have.");
  }
  EXPECT_EQ(store.load_secret("ai-x"), "k");
}

TEST_F(Secrets, TamperedForeignAndOddFiles) {
  ASSERT_TRUE(store.save_secret("ai-a", std::string("sk-a")));
  auto path = *store.key_path("ai-a");
  std::string blob = read_file(path);

  // Another user's (or PC's) key file: it is there, but it does not open.
  TempDir other_cfg;
  SecretStore other{data / "secrets", other_cfg / "protect.key"};
  ASSERT_TRUE(other.save_secret("ai-b", std::string("sk-b")));
  EXPECT_TRUE(store.has_secret("ai-b"));
#ifndef _WIN32
  // (On Windows the seal is the signed-in user's own, with no key file, so
  // another user cannot be played within one account.)
  EXPECT_FALSE(store.load_secret("ai-b"));
  EXPECT_FALSE(other.load_secret("ai-a"));
#endif

  std::string t = blob;
#ifdef _WIN32
  // A byte of the blob's signature: Wine checks the signature but not every
  // header field it covers, where Windows itself would refuse any change.
  t[t.size() - 1] ^= 1;
#else
  t[t.size() / 2] ^= 1;
#endif
  write_file(path, t);
  EXPECT_TRUE(store.has_secret("ai-a"));
  EXPECT_FALSE(store.load_secret("ai-a"));
  write_file(path, "");
  EXPECT_FALSE(store.load_secret("ai-a"));

  fs::create_directories(data / "secrets" / "ai-dir.key");
  EXPECT_FALSE(store.has_secret("ai-dir"));
  EXPECT_FALSE(store.load_secret("ai-dir"));
}

TEST_F(Secrets, SavingFailsWithTheFileSystemsReason) {
  write_file(data / "secrets", "a file where the folder should be");
  auto r = store.save_secret("ai-x", std::string("k"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.msg().rfind("The key could not be saved: ", 0), 0u) << r.msg();
}

}  // namespace
}  // namespace zv::services
