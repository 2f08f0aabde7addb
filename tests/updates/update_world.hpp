// Shared by the update service tests: a real HTTPS server on loopback (test CA
// made at test time), real minisign keys and signatures, and a marker
// installer that records that it ran.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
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


namespace zv::updates::test {

// Gives the update tests a world they steer through files. One World per process, built on first
// use, holds the scratch folder, the keys and the running server, while each UpdateService test
// gets its own home folder and Recorder. A test signs package bytes with sign, publishes them with
// offer, starts the updater through make, then looks at the Recorder, the request log or the
// marker file. Routes and the package file live in the shared folder, so they stay in place for
// the next test until something rewrites them.
inline const std::string kUnreachable =
    "The update server could not be reached. Check the internet connection and try again.";
inline const std::string kUnsigned = "The update did not carry Zentavira's signature, so it was not installed.";

inline std::string read_all(const fs::path& p) {
  // A file that cannot be opened reads as an empty string, so a caller that must tell absent from
  // empty checks for existence first.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the bytes are on file before a
// command that reads them starts.
inline void write(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

inline void run(const std::string& cmd) {
  // The command goes through the shell, which is why callers put single quotes around paths.
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

inline std::string base64(std::string_view bytes) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for inputs under two bytes. "Man" is
  // 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep a byte of 0x80 or more from being sign-extended over the other bits of v.
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  // One byte left: "M" gives "TQ==". Two left: "Ma" gives "TWE=". A length that divides by three
  // takes neither branch and gets no padding.
  if (i + 1 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

inline fs::path source_dir() {
  if (const char* d = std::getenv("ZV_SOURCE_DIR")) return fs::path(d);
  // ctest does not always pass it through. The build compiles the source
  // folder in; __FILE__ would do only where no compiler cache shortened it
  // to a path relative to the build folder.
#ifdef ZV_SOURCE_DIR
  return fs::path(ZV_SOURCE_DIR);
#else
  // Three parents lead from tests/updates/update_world.hpp through updates and tests to the source
  // root.
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
#endif
}

// One HTTPS server, two minisign key pairs and a marker installer for the whole suite.
struct World {
  fs::path dir;
  zv::test::Child server;
  int port = 0;
  std::string public_key;        // the key the program trusts (Base64 of the key file)
  // Signatures made with sign(bytes, "other") belong to this key, so they do not match public_key.
  std::string other_public_key;  // a second pair's key

  World() {
    // Unset for the whole process, so proxy settings in the tester's environment cannot divert the
    // loopback requests.
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "ZENTAVIRA_UPDATE_FEED"})
      ::unsetenv(v);
    dir = zv::test::fresh_dir("upd-https");
    run("sh '" + (source_dir() / "tests/servers/make_certs.sh").string() + "' '" + dir.string() + "'");
    // -W leaves the secret key without a password, so that sign can run later with nobody to
    // answer a prompt.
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
    // Waits for the server's first line, which carries the port it listens on: "PORT 40123" gives
    // 40123. Any other line stops the suite with that line in the error.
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
    // The counter gives each call its own signed-N file and signature, so calls do not overwrite
    // each other, even from several threads.
    static std::atomic<int> n{0};
    auto file = dir / ("signed-" + std::to_string(++n));
    write(file, bytes);
    // The key name is the stem of a .key file in dir. The comment becomes the trusted comment, and
    // as it sits in single quotes in a shell command it must not contain one.
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + (dir / (key + ".key")).string() + "' -m '" +
        file.string() + "' -t '" + comment + "' >/dev/null");
    return base64(read_all(fs::path(file.string() + ".minisig")));
  }

  // Replaces the whole table, so a path missing from r loses its earlier route.
  void routes(const boost::json::object& r) { write(dir / "routes.json", boost::json::serialize(r)); }

  int requests(std::string_view path) {
    std::ifstream in(dir / "requests.log");
    int n = 0;
    // Counts lines equal to the whole path, so a logged "/pkg?x=1" does not count for "/pkg". A
    // log that does not exist yet gives 0.
    for (std::string line; std::getline(in, line);) n += line == path;
    return n;
  }
};

inline World& world() {
  static World w;
  return w;
}

// A package that is a real installer: it writes its arguments to a marker file.
inline std::string marker_installer(const fs::path& marker) {
  // echo writes at least a newline, so the marker is not empty even when the installer ran without
  // arguments; marker_appears depends on that.
  return "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n";
}

struct Recorder {
  std::mutex mu;
  std::vector<UpdateState> states;
  std::vector<std::pair<std::string, double>> notes;
  std::vector<std::string> calls;  // release_splash, startup_finished, before_exit, exit
  int exit_status = -1;

  UpdateHooks hooks() {
    // The hooks hold a pointer to this Recorder, so it must outlive whatever may still call them.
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
    // Records the status and returns, so the test process lives on and code after the hook still
    // runs.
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
    // The setting is written before load_updates so that it is there to be loaded. With auto_on
    // true no file is written and the default applies.
    if (!auto_on) write(home / "updates.json", R"({"auto":false})");
    return load_updates(std::move(c), home, rec.hooks());
  }

  // A manifest at /latest.json offering `version` with the package at /pkg under its signature.
  void offer(const std::string& version, const std::string& package, const std::string& signature,
             boost::json::object package_route = {}) {
    // The package is in place before the new routes name it. Other keys in package_route are kept,
    // but body_file is overwritten here. The signature is published as given, matching or not.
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
      // The shell creates the marker before echo fills it, so an existing but empty file means the
      // installer is still at work.
      if (fs::exists(marker) && !read_all(marker).empty()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  World* w = nullptr;
  fs::path home, marker;
  Recorder rec;
};

}  // namespace zv::updates::test
