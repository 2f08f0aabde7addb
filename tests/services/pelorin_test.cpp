// The gateway program: its address file, where it is looked for, the probe,
// and starting fake gateway programs placed on a temporary PATH.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "services/services.hpp"
#include "support.hpp"

namespace zv::services {
namespace {

using namespace zv::testing;
using namespace std::chrono_literals;

// A port that nothing listens on right now.
int free_port() {
  // The port in the address is left at zero, so bind picks a free one and getsockname reads it
  // back. The socket is closed again so that a fake gateway can bind the same port.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

class Pelorin : public ::testing::Test {
 protected:
  // PATH holds only the test's directories, with a relative entry between them, so an installed
  // Pelorin is not found through it. bin comes before bin2, which the search order test relies on.
  // The address file names a port on which nothing listens yet.
  void SetUp() override {
    ::setenv("HOME", home.path.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("PATH", (bin.path.string() + ":relative/dir:" + bin2.path.string()).c_str(), 1);
    port = free_port();
    addr_file("127.0.0.1:" + std::to_string(port));
  }
  void TearDown() override {
    // End the fake gateways this test started (they write their pid).
    for (auto& e : fs::directory_iterator(home.path))
      if (e.path().extension() == ".pid") ::kill(std::stoi(read_file(e.path())), SIGKILL);
  }
  void addr_file(const std::string& addr) {
    fs::create_directories(home / ".config/pelorin");
    write_file(home / ".config/pelorin/gateway.json", R"({"addr":")" + addr + R"("})");
  }
  // A fake program: records its arguments, then runs `then`.
  void program(const fs::path& dir, const std::string& name, const std::string& then) {
    // Each start appends the program's path and arguments to "calls", so tests can tell which
    // commands were run, or that none was.
    write_file(dir / name, "#!/bin/sh\necho \"$0 $*\" >> '" + (home / "calls").string() + "'\n" + then);
    ::chmod((dir / name).c_str(), 0755);
  }
  // Shell text that listens on the gateway port until killed.
  std::string listen(const std::string& tag) {
    // exec keeps the process id of the shell, so the id written to the file is that of the Python
    // process, which TearDown kills. The fake never accepts or answers: the system completes
    // connections to a listening socket, and that is enough for the probe. Python needs its full
    // path because PATH has no system directories.
    return "echo $$ > '" + (home / (tag + ".pid")).string() + "'\nexec /usr/bin/python3 -c \"import socket,time\n"
           "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(('127.0.0.1'," +
           std::to_string(port) + ")); s.listen(); time.sleep(60)\"\n";
  }
  // Short times, so that tests in which no gateway answers end soon.
  PelorinOptions quick{50ms, 1500ms, 20ms};
  TempDir home, bin, bin2;
  int port = 0;
};

TEST_F(Pelorin, AddressFile) {
  struct Case {
    std::string file;
    std::string addr;
  } cases[] = {
      {R"({"addr":"127.0.0.1:4000"})", "127.0.0.1:4000"},
      {R"({"addr":"127.9.8.7:1"})", "127.9.8.7:1"},
      {R"({"addr":"[::1]:3425"})", "[::1]:3425"},
      {R"({"addr":"[0:0:0:0:0:0:0:1]:3425"})", "[::1]:3425"},
      {R"({"addr":"0.0.0.0:3425"})", "127.0.0.1:3425"},
      {R"({"addr":"192.168.1.2:3425"})", "127.0.0.1:3425"},
      {R"({"addr":"localhost:3425"})", "127.0.0.1:3425"},
      {R"({"addr":"127.0.0.1"})", "127.0.0.1:3425"},
      {R"({"addr":3425})", "127.0.0.1:3425"},
      {R"([1])", "127.0.0.1:3425"},
      {"not json", "127.0.0.1:3425"},
  };
  for (const auto& c : cases) {
    write_file(home / ".config/pelorin/gateway.json", c.file);
    EXPECT_EQ(read_pelorin_addr(), c.addr) << c.file;
  }
  fs::remove(home / ".config/pelorin/gateway.json");
  EXPECT_EQ(read_pelorin_addr(), "127.0.0.1:3425");
}

TEST_F(Pelorin, FindsTheFirstProgramInOrder) {
  EXPECT_FALSE(find_pelorin());
  // Programs are added from the last place searched to the first, so each new one must win over
  // those before it. The directory counts before the name: bin/pelorin beats bin2/pelorin-cli, and
  // within one directory pelorin-cli comes first. The data directory under HOME goes before PATH.
  program(bin2.path, "pelorin-cli", "");
  EXPECT_EQ(find_pelorin(), bin2 / "pelorin-cli");
  program(bin.path, "pelorin", "");
  EXPECT_EQ(find_pelorin(), bin / "pelorin");
  program(bin.path, "pelorin-cli", "");
  EXPECT_EQ(find_pelorin(), bin / "pelorin-cli");
  fs::create_directories(home / ".local/share/pelorin");
  program(home / ".local/share/pelorin", "pelorin", "");
  EXPECT_EQ(find_pelorin(), home / ".local/share/pelorin/pelorin");
}

TEST_F(Pelorin, StatusOnlyLooks) {
  auto s = pelorin_status(quick);
  EXPECT_EQ(s, (PelorinStatus{false, false, false, "127.0.0.1:" + std::to_string(port), ""}));
  program(bin.path, "pelorin", listen("never"));
  s = pelorin_status(quick);
  EXPECT_TRUE(s.installed);
  EXPECT_FALSE(s.running);
  // The program would have written this file if it had been run, so asking for the status starts
  // nothing.
  EXPECT_FALSE(fs::exists(home / "calls"));
}

TEST_F(Pelorin, EnsureStartsTheTrayAndWaitsForTheGateway) {
  EXPECT_EQ(ensure_pelorin(quick).note, "Pelorin is not installed on this PC.");
  program(bin.path, "pelorin-cli", "sleep 0.2\n" + listen("tray"));
  auto s = ensure_pelorin(quick);
  EXPECT_EQ(s, (PelorinStatus{true, true, true, "127.0.0.1:" + std::to_string(port), ""}));
  EXPECT_NE(read_file(home / "calls").find("pelorin-cli tray"), std::string::npos);
  // Already answering: nothing more is started.
  auto again = ensure_pelorin(quick);
  // The gateway from the first call still listens, so this call reports it as running but not as
  // started by itself.
  EXPECT_TRUE(again.running);
  EXPECT_FALSE(again.started);
  EXPECT_EQ(probe_gateway("127.0.0.1:" + std::to_string(port), 100ms), true);
}

TEST_F(Pelorin, SecondTryWithAPrivateLog) {
  // "tray" fails at once; "web --no-open" writes to its log and serves.
  program(bin.path, "pelorin",
          "if [ \"$1\" = tray ]; then exit 1; fi\necho starting >&2\n" + listen("web"));
  auto s = ensure_pelorin(quick);
  EXPECT_TRUE(s.started) << s.note;
  std::string calls = read_file(home / "calls");
  EXPECT_NE(calls.find("pelorin tray"), std::string::npos);
  EXPECT_NE(calls.find("pelorin web --no-open"), std::string::npos);
}

TEST_F(Pelorin, GatewayThatNeverAnswers) {
  // The first argument names the pid file, so the "tray" and "web" tries leave separate files.
  // Both stay alive without opening the port.
  program(bin.path, "pelorin", "echo $$ > \"" + home.path.string() + "/$1.pid\"\nexec /bin/sleep 30\n");
  auto s = ensure_pelorin(quick);
  EXPECT_EQ(s, (PelorinStatus{true, false, false, "127.0.0.1:" + std::to_string(port),
                              "Pelorin was started but its gateway did not answer. Open Pelorin "
                              "yourself and check that it is signed in."}));
  // The first try keeps running; the second is ended.
  pid_t tray = std::stoi(read_file(home / "tray.pid"));
  pid_t web = std::stoi(read_file(home / "web.pid"));
  // Signal 0 delivers nothing and only checks that the process exists.
  EXPECT_EQ(::kill(tray, 0), 0);
  bool gone = false;
  // Waits up to two seconds, 200 times 10 ms. A process that has ended keeps its /proc entry until
  // its parent collects it, so this also needs the second try to be reaped.
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !fs::exists("/proc/" + std::to_string(web));
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

TEST_F(Pelorin, ProgramThatExitsCleanlyIsWaitedForAllTheSame) {
  // Exit code 0 does not end the wait: a second copy may be handing over to
  // a first one that opens the gateway a moment later.
  program(bin.path, "pelorin", "(/bin/sleep 0.3; " + std::string("exec /bin/sh '") +
                                   (home / "late.sh").string() + "') &\nexit 0\n");
  // Run through /bin/sh, so it needs no execute permission. It opens the port about 0.3 seconds
  // after the program itself has exited.
  write_file(home / "late.sh", listen("late"));
  auto s = ensure_pelorin(quick);
  EXPECT_TRUE(s.running) << s.note;
  EXPECT_TRUE(s.started);
  // The late gateway was found during the first wait, so the second command, "web", must not have
  // been run.
  EXPECT_EQ(read_file(home / "calls").find("web"), std::string::npos);
}

TEST_F(Pelorin, ProgramThatCannotStart) {
  // Mode 0644 has no execute bit. The file is still found as the program, and the failure shows
  // only when it is started, with error 13 in the note.
  write_file(bin / "pelorin", "not a program");
  ::chmod((bin / "pelorin").c_str(), 0644);
  auto s = ensure_pelorin(quick);
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.note, "Pelorin could not be started: Permission denied (os error 13)");
}

}  // namespace
}  // namespace zv::services
