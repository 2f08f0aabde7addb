// Data protection: sealed bytes open only with the same user's key file, the
// key file is private, and a changed byte is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/protect.hpp"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

struct Dir {
  fs::path p;
  Dir() {
    std::string t = (fs::temp_directory_path() / "zv-protect-XXXXXX").string();
    std::vector<char> b(t.begin(), t.end());
    b.push_back('\0');
    p = ::mkdtemp(b.data());
  }
  ~Dir() { fs::remove_all(p); }
};

TEST(Protect, RoundTripMakesAPrivateKeyFile) {
  Dir d;
  auto key = d.p / "cfg" / "protect.key";
  for (std::string plain : {std::string(), std::string("sk-live-123"), std::string(5000, 'k'),
                            std::string("a\0b", 3)}) {
    auto blob = protect_bytes(plain, key);
    ASSERT_TRUE(blob) << blob.msg();
    EXPECT_EQ(blob->find(plain.empty() ? "\x01\x02\x03" : plain), std::string::npos);
    auto back = unprotect_bytes(*blob, key);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plain);
  }
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(key.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  // Sealing twice gives different blobs (fresh nonce each time).
  EXPECT_NE(*protect_bytes("same", key), *protect_bytes("same", key));
}

TEST(Protect, RefusesTamperingAndForeignKeys) {
  Dir d;
  auto mine = d.p / "mine.key", theirs = d.p / "theirs.key";
  auto blob = *protect_bytes("sk-secret", mine);
  for (std::size_t i = 0; i < blob.size(); ++i) {
    std::string t = blob;
    t[i] = static_cast<char>(t[i] ^ 0x20);
    EXPECT_FALSE(unprotect_bytes(t, mine)) << "byte " << i;
  }
  EXPECT_FALSE(unprotect_bytes(blob.substr(0, blob.size() - 1), mine));
  EXPECT_FALSE(unprotect_bytes("", mine));
  ASSERT_TRUE(protect_bytes("other", theirs));
  auto foreign = unprotect_bytes(blob, theirs);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.msg(), "Windows could not protect the key.");
  // Opening never makes a key: without the key file nothing opens.
  EXPECT_FALSE(unprotect_bytes(blob, d.p / "missing.key"));
  EXPECT_FALSE(fs::exists(d.p / "missing.key"));
}

TEST(Protect, KeyFileReadableByOthersIsNotTrusted) {
  Dir d;
  auto key = d.p / "k.key";
  auto blob = *protect_bytes("x", key);
  ::chmod(key.c_str(), 0644);
  EXPECT_FALSE(unprotect_bytes(blob, key));
  EXPECT_FALSE(protect_bytes("y", key));
}

TEST(Protect, ProgramsStartingTogetherAgreeOnOneKey) {
  Dir d;
  auto key = d.p / "k.key";
  std::vector<std::string> blobs(8);
  std::vector<std::thread> ts;
  for (std::size_t i = 0; i < blobs.size(); ++i)
    ts.emplace_back([&, i] { blobs[i] = protect_bytes("v" + std::to_string(i), key).value(); });
  for (auto& t : ts) t.join();
  for (std::size_t i = 0; i < blobs.size(); ++i)
    EXPECT_EQ(*unprotect_bytes(blobs[i], key), "v" + std::to_string(i));
  for (auto& e : fs::directory_iterator(d.p)) EXPECT_EQ(e.path().filename(), "k.key");
}

TEST(Protect, DefaultKeyFileLivesInTheUsersConfigFolder) {
  ::setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
  EXPECT_EQ(default_protect_key_file(), fs::path("/home/u/.cfg/com.zentavira.app/protect.key"));
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(default_protect_key_file(), fs::path("/home/u/.config/com.zentavira.app/protect.key"));
}

}  // namespace
}  // namespace zv::platform
