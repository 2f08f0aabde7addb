#include "platform/protect.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zv::platform {

namespace {

constexpr std::string_view kMagic = "ZVP1";

bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

bool read_key(const std::filesystem::path& file, unsigned char key[crypto_secretbox_KEYBYTES]) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  // A key file that others can read, or that another user owns, is not ours
  // to trust.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0 || st.st_size != static_cast<off_t>(crypto_secretbox_KEYBYTES)) {
    ::close(fd);
    return false;
  }
  std::size_t got = 0;
  while (got < crypto_secretbox_KEYBYTES) {
    ssize_t r = ::read(fd, key + got, crypto_secretbox_KEYBYTES - got);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      break;
    }
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  return got == crypto_secretbox_KEYBYTES;
}

// Makes the key file when it is missing. The key is written to a private
// temporary file first and then linked into place, so two programs starting
// at once agree on one key and nobody ever sees a half-written one.
bool load_or_make_key(const std::filesystem::path& file,
                      unsigned char key[crypto_secretbox_KEYBYTES]) {
  if (read_key(file, key)) return true;
  std::error_code ec;
  auto dir = file.parent_path();
  if (!dir.empty()) {
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
  }
  // Another program may have just put its key in place (only ever whole);
  // a file that is there but still unreadable is not replaced.
  if (::access(file.c_str(), F_OK) == 0) return read_key(file, key);
  std::string tmp = file.string() + ".XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  unsigned char fresh[crypto_secretbox_KEYBYTES];
  crypto_secretbox_keygen(fresh);
  bool ok = ::write(fd, fresh, sizeof fresh) == static_cast<ssize_t>(sizeof fresh);
  ok = (::fsync(fd) == 0) && ok;
  ::close(fd);
  sodium_memzero(fresh, sizeof fresh);
  if (ok) ::link(name.data(), file.c_str());  // fails harmlessly when another won
  ::unlink(name.data());
  return read_key(file, key);
}

}  // namespace

std::filesystem::path default_protect_key_file() {
  std::filesystem::path base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = std::filesystem::path(h) / ".config";
  else base = "/tmp";
  return base / "com.zentavira.app" / "protect.key";
}

Result<std::string> protect_bytes(std::string_view plain, const std::filesystem::path& key_file) {
  const char* msg = "Windows could not protect the key.";
  if (!sodium_ready()) return fail(msg);
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!load_or_make_key(key_file, key)) return fail(msg);
  std::string out(kMagic);
  out.resize(kMagic.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  auto* nonce = reinterpret_cast<unsigned char*>(out.data() + kMagic.size());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  auto* c = nonce + crypto_secretbox_NONCEBYTES;
  int rc = crypto_secretbox_easy(c, reinterpret_cast<const unsigned char*>(plain.data()),
                                 plain.size(), nonce, key);
  sodium_memzero(key, sizeof key);
  if (rc != 0) return fail(msg);
  return out;
}

Result<std::string> unprotect_bytes(std::string_view blob, const std::filesystem::path& key_file) {
  const char* msg = "Windows could not protect the key.";
  if (!sodium_ready()) return fail(msg);
  std::size_t head = kMagic.size() + crypto_secretbox_NONCEBYTES;
  if (blob.size() < head + crypto_secretbox_MACBYTES || blob.substr(0, kMagic.size()) != kMagic)
    return fail(msg);
  unsigned char key[crypto_secretbox_KEYBYTES];
  // Opening never makes a key: a missing key file means nothing can be opened.
  if (!read_key(key_file, key)) return fail(msg);
  auto* nonce = reinterpret_cast<const unsigned char*>(blob.data() + kMagic.size());
  std::string out(blob.size() - head - crypto_secretbox_MACBYTES, '\0');
  int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()),
                                      nonce + crypto_secretbox_NONCEBYTES, blob.size() - head,
                                      nonce, key);
  sodium_memzero(key, sizeof key);
  if (rc != 0) return fail(msg);
  return out;
}

}  // namespace zv::platform
