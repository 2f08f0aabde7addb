// The key store: names, trimming, deletion, and what happens to key files
// that were tampered with or sealed under another user's key.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST_F(Secrets, RoundTripTrimmedAndNeverInTheClear) {
  EXPECT_FALSE(store.has_secret("ai-openai"));
  EXPECT_FALSE(fs::exists(data / "secrets"));
  ASSERT_TRUE(store.save_secret("ai-openai", std::string(" \tsk-live key 42\u00a0\n")));
  EXPECT_TRUE(store.has_secret("ai-openai"));
  EXPECT_EQ(store.load_secret("ai-openai"), "sk-live key 42");
  std::string file = read_file(data / "secrets" / "ai-openai.key");
  EXPECT_EQ(file.find("sk-live"), std::string::npos);
  EXPECT_EQ(file.find("key 42"), std::string::npos);
  struct stat st {};
  ::stat((data / "secrets" / "ai-openai.key").c_str(), &st);
  EXPECT_EQ(st.st_mode & 077, 0u);
  // Replaced whole by the next save; nothing else left in the folder.
  ASSERT_TRUE(store.save_secret("ai-openai", std::string("sk-2")));
  EXPECT_EQ(store.load_secret("ai-openai"), "sk-2");
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(data / "secrets")) ++n;
  EXPECT_EQ(n, 1u);
}

// A password's outer blanks are part of it; a key's are what a paste brought.
TEST_F(Secrets, PasswordsKeepTheirBlanksKeysDoNot) {
  struct Case {
    const char* name;
    std::string value;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {"smtp-password", "  pass word \u00a0", "  pass word \u00a0"},
      {"smtp-password", "   ", "   "},
      {"smtp-password", "", std::nullopt},
      {"telegram-bot", " 123:abc\n", "123:abc"},
      {"ai-openai", "\u00a0sk-1 ", "sk-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " '" + c.value + "'");
    ASSERT_TRUE(store.save_secret(c.name, c.value));
    EXPECT_EQ(store.load_secret(c.name), c.kept);
    EXPECT_EQ(store.has_secret(c.name), c.kept.has_value());
  }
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

TEST_F(Secrets, EmptyValuesDeleteAndControlsAreRefused) {
  for (std::optional<std::string> empty :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(" \t ")}) {
    ASSERT_TRUE(store.save_secret("ai-x", std::string("k")));
    ASSERT_TRUE(store.save_secret("ai-x", empty));
    EXPECT_FALSE(store.has_secret("ai-x"));
  }
  EXPECT_TRUE(store.save_secret("never-stored", std::nullopt));
  for (std::string bad : {"a\tb", "a\nb", "a\x7f", "a\xc2\x85z"}) {
    auto r = store.save_secret("ai-x", bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.msg(), "The key has characters in it that a key cannot have.");
  }
  EXPECT_FALSE(store.has_secret("ai-x"));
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
  EXPECT_FALSE(store.load_secret("ai-b"));
  EXPECT_FALSE(other.load_secret("ai-a"));

  std::string t = blob;
  t[t.size() / 2] ^= 1;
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
