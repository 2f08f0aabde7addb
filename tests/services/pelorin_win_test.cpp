// The gateway program on Windows: where it is looked for (the user's and
// everyone's program folders, then PATH split the Windows way), its address
// from the user profile's settings, and its start. This suite's own program
// stands in for Pelorin: copied as pelorin-cli.exe it notes its arguments and
// serves the address its settings name, for at most 20 s.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/text.hpp"
#include "platform/update_start.hpp"
#include "services/services.hpp"

namespace zv::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A scratch folder for one test, declared before Env, so the old variables are back before the
// folder is deleted. Six random bytes in the name keep runs side by side out of each other's
// folders.
struct TempRoot {
  fs::path path;
  TempRoot() {
    unsigned char salt[6];
    platform::random_bytes(salt, sizeof salt);
    std::wstring name = L"zv-pelorin-";
    for (unsigned char b : salt) name += std::to_wstring(b);
    path = fs::temp_directory_path() / name;
    fs::create_directories(path);
  }
  ~TempRoot() {
    // A stand-in still serving is ended here, by its own pid.
    for (const auto& p : platform::running_processes()) {
      // rfind with position 0 is a "starts with" test: just programs whose file lies under this
      // folder are ended. This has to come before remove_all, as Windows does not delete the file
      // of a running program.
      if (p.exe.wstring().rfind(path.wstring(), 0) != 0) continue;
      // Ending needs PROCESS_TERMINATE and the wait needs SYNCHRONIZE. A process that has gone in
      // the meantime gives a null handle and is skipped.
      if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, p.pid)) {
        ::TerminateProcess(h, 1);
        ::WaitForSingleObject(h, 5000);
        ::CloseHandle(h);
      }
    }
    // With an error code remove_all does not throw, which a destructor must not do; what cannot be
    // deleted stays behind.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Sets variables for one test (a missing value unsets) and puts the old ones back.
struct Env {
  // One entry for each call of set, restored from last to first, so a variable set twice ends with
  // its first value: LOCALAPPDATA set to A, then "Local", saves (old, A), and the way back puts A,
  // then old.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  void set(const std::string& name, const std::optional<std::string>& value) {
    saved.emplace_back(name, platform::environment_text(name));
    put(name, value);
  }
  static void put(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      platform::set_environment(name, *value);
    } else {
      // An empty value is not the same as a missing one, so the variable is removed afterwards by
      // the call with a null value. Widening the name char by char is right for ASCII names alone.
      platform::set_environment(name, "");
      ::SetEnvironmentVariableW(std::wstring(name.begin(), name.end()).c_str(), nullptr);
    }
  }
  ~Env() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) put(it->first, it->second);
  }
};

std::string u8(const fs::path& p) { return platform::path_to_utf8(p); }

// Two bytes are enough for a file that is looked for but not started.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "MZ";
}

// The places are filled from the last one searched to the first. Earlier files stay, so each new
// answer shows that the new place goes before those already filled.
TEST(WindowsPelorin, LookedForInItsProgramFoldersThenOnThePath) {
  TempRoot root;
  const auto local = root.path / "Local", all = root.path / "Program Files", all32 = root.path / "Program Files (x86)";
  // A PATH folder with ";" in its name, quoted as Windows allows.
  const auto odd = root.path / "tools;odd", plain = root.path / "bin";
  Env env;
  env.set("LOCALAPPDATA", u8(local));
  env.set("ProgramFiles", u8(all));
  env.set("ProgramFiles(x86)", u8(all32));
  // Four entries: a relative folder, the quoted one whose ";" must not split it, an empty one and
  // a plain one. The first and third must not upset the search.
  env.set("PATH", "relative\\bin;\"" + u8(odd) + "\";;" + u8(plain));

  EXPECT_FALSE(find_pelorin().has_value());
  touch(plain / "pelorin.exe");
  EXPECT_EQ(find_pelorin(), plain / "pelorin.exe");
  touch(odd / "pelorin.exe");
  EXPECT_EQ(find_pelorin(), odd / "pelorin.exe");
  touch(all32 / "Pelorin" / "pelorin.exe");
  EXPECT_EQ(find_pelorin(), all32 / "Pelorin" / "pelorin.exe");
  touch(all / "Pelorin" / "pelorin.exe");
  EXPECT_EQ(find_pelorin(), all / "Pelorin" / "pelorin.exe");
  // The per-user installation first, and in each folder pelorin-cli.exe first;
  // a folder of that name is no program.
  fs::create_directories(local / "Programs" / "pelorin" / "pelorin-cli.exe");
  touch(local / "Programs" / "pelorin" / "pelorin.exe");
  EXPECT_EQ(find_pelorin(), local / "Programs" / "pelorin" / "pelorin.exe");
  // The folder has to go first, since touch cannot open a file where a folder has the same name.
  fs::remove(local / "Programs" / "pelorin" / "pelorin-cli.exe");
  touch(local / "Programs" / "pelorin" / "pelorin-cli.exe");
  EXPECT_EQ(find_pelorin(), local / "Programs" / "pelorin" / "pelorin-cli.exe");

  // A place whose variable is not absolute is left out.
  env.set("LOCALAPPDATA", "Local");
  // Both files below Local still exist, so this answer shows that the relative variable itself
  // rules the place out.
  EXPECT_EQ(find_pelorin(), all / "Pelorin" / "pelorin.exe");
  // USERPROFILE is left as it is here, so whether a gateway answers depends on the PC; just the
  // installed flag is checked.
  const auto status = pelorin_status(PelorinOptions{.probe_timeout = 50ms});
  EXPECT_TRUE(status.installed);
}

TEST(WindowsPelorin, AddressComesFromTheUserProfile) {
  TempRoot root;
  // A Cyrillic folder name, so the profile's path has to survive the way through UTF-8 into the
  // environment and back.
  const auto profile = root.path / L"\u0418\u0432\u0430\u043d";
  const auto settings = profile / ".config" / "pelorin" / "gateway.json";
  fs::create_directories(settings.parent_path());
  Env env;
  env.set("USERPROFILE", u8(profile));
  struct Case {
    const char* file;
    const char* addr;
  };
  // Numeric loopback addresses are taken over with their port, IPv4 and IPv6 alike. Another
  // machine's address, a host name and text that is not JSON all give the default.
  for (const Case& c : {Case{R"({"addr":"127.0.0.7:4100"})", "127.0.0.7:4100"},
                        Case{R"({"addr":"[::1]:4101"})", "[::1]:4101"},
                        Case{R"({"addr":"192.168.1.5:4100"})", "127.0.0.1:3425"},
                        Case{R"({"addr":"localhost:4100"})", "127.0.0.1:3425"},
                        Case{"not json", "127.0.0.1:3425"}}) {
    // The unnamed stream truncates the file and closes it at the end of the statement, so the read
    // below sees this case whole.
    std::ofstream(settings, std::ios::binary) << c.file;
    EXPECT_EQ(read_pelorin_addr(), c.addr) << c.file;
  }
  // Valid settings again: the last case left "not json", which would give the default whatever the
  // profile is.
  std::ofstream(settings, std::ios::binary) << R"({"addr":"127.0.0.7:4100"})";
  env.set("USERPROFILE", "relative\\profile");
  EXPECT_EQ(read_pelorin_addr(), "127.0.0.1:3425");
  env.set("USERPROFILE", std::nullopt);
  EXPECT_EQ(read_pelorin_addr(), "127.0.0.1:3425");
}

// A loopback port nobody listens on now.
int free_port() {
  // Needs Winsock already started, which main does before the tests run.
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The zeroed address has port 0, which lets bind pick a free port; getsockname then tells which
  // one.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::closesocket(s);
  return ntohs(a.sin_port);
}

// A file that is missing or cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WindowsPelorin, StartedFromItsFolderAndFoundAnswering) {
  TempRoot root;
  const auto profile = root.path / "profile", local = root.path / "Local";
  const int port = free_port();
  fs::create_directories(profile / ".config" / "pelorin");
  std::ofstream(profile / ".config" / "pelorin" / "gateway.json", std::ios::binary)
      << "{\"addr\":\"127.0.0.1:" << port << "\"}";
  Env env;
  env.set("USERPROFILE", u8(profile));
  env.set("LOCALAPPDATA", u8(local));
  // Without these two, and with PATH naming an empty folder, a Pelorin really installed on the PC
  // cannot be found.
  env.set("ProgramFiles", std::nullopt);
  env.set("ProgramFiles(x86)", std::nullopt);
  fs::create_directories(root.path / "empty");
  env.set("PATH", u8(root.path / "empty"));
  const PelorinOptions quick{.probe_timeout = 350ms, .wait_limit = 15s, .poll_every = 100ms};

  auto none = ensure_pelorin(quick);
  EXPECT_FALSE(none.installed);
  EXPECT_EQ(none.note, "Pelorin is not installed on this PC.");

  const auto exe = local / "Programs" / "pelorin" / "pelorin-cli.exe";
  fs::create_directories(exe.parent_path());
  // The copy's name is what makes main act as the gateway instead of running the tests.
  fs::copy_file(platform::own_executable(), exe);
  auto s = ensure_pelorin(quick);
  EXPECT_TRUE(s.installed);
  EXPECT_TRUE(s.running);
  EXPECT_TRUE(s.started);
  EXPECT_EQ(s.note, "");
  EXPECT_EQ(s.addr, "127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(slurp(exe.parent_path() / "pelorin-args.txt"), "tray\n");
  // Found answering: nothing more is started.
  auto again = ensure_pelorin(quick);
  EXPECT_TRUE(again.running);
  EXPECT_FALSE(again.started);
  EXPECT_TRUE(pelorin_status(quick).running);
  EXPECT_EQ(slurp(exe.parent_path() / "pelorin-args.txt"), "tray\n");
}

// The stand-in: notes its arguments beside itself and serves the address of
// the profile's settings until 20 s have passed.
int serve_as_gateway(int argc, char** argv) {
  const auto self = platform::own_executable();
  {
    // The block closes the file before the port is opened, so whoever finds the gateway answering
    // can already read the whole line.
    std::ofstream args(self.parent_path() / "pelorin-args.txt", std::ios::binary | std::ios::app);
    for (int i = 1; i < argc; ++i) args << (i > 1 ? " " : "") << argv[i];
    args << "\n";
  }
  const auto profile = platform::user_profile_dir();
  if (!profile) return 2;
  const std::string settings = slurp(*profile / ".config" / "pelorin" / "gateway.json");
  const auto colon = settings.find("127.0.0.1:");
  if (colon == std::string::npos) return 2;
  const int port = std::atoi(settings.c_str() + colon + 10);
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<u_short>(port));
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 8) != 0) return 3;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end) {
    // Waiting at most 100 ms a turn keeps the time limit checked while nobody connects. A
    // connection is accepted and closed at once, without a byte sent; that is enough to count as
    // running.
    WSAPOLLFD p{s, POLLRDNORM, 0};
    if (::WSAPoll(&p, 1, 100) == 1) ::closesocket(::accept(s, nullptr, nullptr));
  }
  return 0;
}

}  // namespace
}  // namespace zv::services

// The program's own file name decides its role, before GoogleTest sees the arguments; otherwise
// the started copy would run the whole suite again.
int main(int argc, char** argv) {
  const auto name = zv::platform::own_executable().filename().string();
  if (name == "pelorin-cli.exe" || name == "pelorin.exe") return zv::services::serve_as_gateway(argc, argv);
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
