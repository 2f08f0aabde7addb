// Loopback servers and scratch folders for the services tests: the scripted
// HTTP(S) server, the SMTP server and a test CA made on the spot.
// The servers are Python programs and the CA is made by a shell script: a
// Windows program under Wine can start neither with its pipes and process
// handle, so the Windows tree has only the folders and file helpers.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "support/folders.hpp"

#ifndef _WIN32
extern char** environ;
#endif

namespace zv::testing {

namespace fs = std::filesystem;

inline fs::path source_dir() {
  if (const char* s = std::getenv("ZV_SOURCE_DIR")) return fs::path(s);
#ifdef ZV_SOURCE_DIR
  return fs::path(ZV_SOURCE_DIR);  // __FILE__ may be relative to the build folder
#else
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
#endif
}
inline fs::path servers_dir() { return source_dir() / "tests" / "servers"; }

struct TempDir {
  fs::path path;
  TempDir() : path(make_fresh_folder("zv-svc")) {}
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path operator/(const std::string& s) const { return path / s; }
};

inline void write_file(const fs::path& p, const std::string& text) {
  std::ofstream o(p, std::ios::binary | std::ios::trunc);
  o << text;
}
inline std::string read_file(const fs::path& p) {
  std::ifstream i(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(i)), std::istreambuf_iterator<char>());
}

#ifndef _WIN32
// A child program that prints "PORT <n>" when it is ready; ended with SIGTERM.
class ServerProcess {
 public:
  ServerProcess(const std::vector<std::string>& argv) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    int rc = posix_spawnp(&pid_, a[0], &fa, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    if (rc != 0) {
      ::close(p[0]);
      throw std::runtime_error("cannot start " + argv[0]);
    }
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd f{p[0], POLLIN, 0};
      if (::poll(&f, 1, 100) == 1) {
        char c[256];
        ssize_t n = ::read(p[0], c, sizeof c);
        if (n <= 0) break;
        line.append(c, static_cast<std::size_t>(n));
      }
    }
    ::close(p[0]);
    if (line.rfind("PORT ", 0) != 0) {
      stop();
      throw std::runtime_error("server did not start: " + argv[1] + " said '" + line + "'");
    }
    port_ = std::stoi(line.substr(5));
  }
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  int port() const { return port_; }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st;
      ::waitpid(pid_, &st, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Test CA and server certificate in `dir`; curl trusts the CA through
// CURL_CA_BUNDLE, which the tests set for themselves.
inline void make_certs(const fs::path& dir, const std::vector<std::string>& extra_ips = {}) {
  std::string cmd = "sh '" + (servers_dir() / "make_certs.sh").string() + "' '" + dir.string() + "'";
  for (const auto& ip : extra_ips) cmd += " " + ip;
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make_certs failed");
}
// One CA per test program: making keys is the slow part of a fixture.
inline const fs::path& shared_certs() {
  static TempDir dir;
  static bool made = (make_certs(dir.path), true);
  (void)made;
  return dir.path;
}

// The scripted HTTP(S) server answering from dir/routes.json.
struct HttpServer {
  fs::path dir;
  std::unique_ptr<ServerProcess> proc;
  bool tls = false;
  HttpServer(const fs::path& d, bool with_tls, const fs::path& certs = {}) : dir(d), tls(with_tls) {
    std::vector<std::string> argv = {"/usr/bin/python3", (servers_dir() / "http_server.py").string(),
                                     "--dir", dir.string()};
    if (tls) {
      argv.insert(argv.end(), {"--cert", (certs / "server.pem").string(), "--key",
                               (certs / "server.key").string()});
    }
    proc = std::make_unique<ServerProcess>(argv);
  }
  std::string base() const {
    return std::string(tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(proc->port());
  }
  void routes(const std::string& json_text) const { write_file(dir / "routes.json", json_text); }
  // Every request so far, oldest first.
  std::vector<boost::json::object> requests() const {
    std::vector<boost::json::object> out;
    std::istringstream in(read_file(dir / "requests.log"));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(boost::json::parse(line).as_object());
    return out;
  }
  void clear_log() const { std::filesystem::remove(dir / "requests.log"); }
};

#endif  // _WIN32

inline std::string str(const boost::json::value& v) { return std::string(v.as_string()); }

}  // namespace zv::testing
