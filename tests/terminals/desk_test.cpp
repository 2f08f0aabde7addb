// The terminal desk the endpoint asks: the merged terminal list over fixture
// terminals, live connections and the store, and the terminal operations with
// their outcomes, against the fake terminal program under a private Xvfb.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <thread>

#include "app/terminal_desk.hpp"
#include "bridge/bridge.hpp"
#include "platform/process.hpp"
#include "store/store.hpp"
#include "terminals/fixture.hpp"
// Last: Xlib's macros would clash with names above.
#include "support/x11_session.hpp"

using namespace zv;
using namespace zv::terminals;
using namespace std::chrono_literals;
using zv::testing::eventually;
using zv::testing::read_file;
using zv::testing::TempTree;
using zv::testing::utf16le;
using zv::testing::write_file;

namespace {

// Made once for the suite and null outside it, so only code that runs between SetUpTestSuite and
// TearDownTestSuite may use it. Deleting it does not stop Xvfb or openbox, which run on until the
// test process ends.
zv::testing::XSession* session = nullptr;

// Already in upper case, so the folder made under this name and the id the desk reports for it are
// the same text.
const std::string kReadyId = "0123456789ABCDEF0123456789ABCDEF";

class DeskTest : public ::testing::Test {
 protected:
  // A display that fails to come up does not fail the suite here. The constructor blocks until it
  // knows the outcome, then the tests that open windows ask x_ready() and skip, while the others
  // still run.
  static void SetUpTestSuite() { session = new zv::testing::XSession(); }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  // Runs before each test with a new tree, so no terminal, connection or remembered server carries
  // over. The hub and the store come first because the desk is built on both.
  void SetUp() override {
    const char* build = std::getenv("ZV_BUILD_DIR");
    // A path built from a null pointer is undefined, so a missing variable has to end the set-up
    // here; gtest then leaves out the test body.
    ASSERT_NE(build, nullptr);
    fake_ = fs::path(build) / "fake-terminal";
    hub_ = new_bridge_hub();
    store_ = open_store(tree_.root() / "data");
    app::TerminalDeskOptions options;
    options.appdata = tree_.root() / "Roaming";
    // Short times keep the tests that stop a terminal quick, above all the one whose terminal
    // refuses to close: 3 s of waiting leaves room for ten periods of 300 ms.
    options.times.stop_repost = 300ms;
    options.times.stop_poll = 20ms;
    options.stop_wait = 3s;
    desk_ = app::make_terminal_desk(hub_, store_, options);
  }
  // Ends what a test left running while the tree still exists, since members are destroyed after
  // this. Only a terminal whose installation path begins with this test's root is killed, so
  // others on the machine are left alone. It has to be SIGKILL because a fake with ignore_close=1
  // stays when asked to close.
  void TearDown() override {
    for (const auto& t : running_terminals()) {
      if (t.install_folder.string().rfind(tree_.root().string(), 0) == 0) ::kill(static_cast<pid_t>(t.pid), SIGKILL);
    }
  }

  // A terminal: data folder `folder` (servers as given) and installation
  // `program` holding the fake terminal.
  fs::path add(const std::string& folder, const std::string& program, std::vector<std::string> servers,
               const std::string& conf = "") {
    const auto install = tree_.root() / "Programs" / program;
    fs::create_directories(install);
    // copy_file throws when its source is missing. The check lets a test go on without the fake
    // program, with an installation folder that has no terminal64.exe.
    if (fs::exists(fake_)) fs::copy_file(fake_, install / "terminal64.exe");
    write_file(install / "fake-terminal.conf", conf);
    const auto data = tree_.root() / "Roaming" / "MetaQuotes" / "Terminal" / folder;
    // This text is the only link from the data folder to its installation; discovery reads the
    // path from it.
    write_file(data / "origin.txt", utf16le(install.string()));
    // With no servers given there is no bases folder at all, which makes the terminal one that
    // never logged in: listed, but not ready.
    for (const auto& s : servers) fs::create_directories(data / "bases" / s);
    return data;
  }
  fs::path install_of(const std::string& program) const { return tree_.root() / "Programs" / program; }

  // Puts a live connection straight into the hub, with no socket and no terminal behind it. Its id
  // is derived from the data path, so passing the path that add() returned joins it to that
  // discovered terminal, while another path gives an entry of its own.
  std::shared_ptr<BridgeConn> connect(const std::string& data_path, const std::string& company, LiveStatus status,
                                      std::uint16_t proto) {
    auto conn = std::make_shared<BridgeConn>();
    conn->id = terminal_id(data_path);
    conn->data_path = data_path;
    // Differs from each fixture installation on purpose: the list shows this path only for a
    // connection that discovery did not find.
    conn->install_path = "C:\\Elsewhere";
    conn->company = company;
    conn->proto = proto;
    conn->demo = true;
    conn->status = status;
    hub_->register_connection(conn);
    return conn;
  }

  bool x_ready() const { return session->ok() && fs::exists(fake_); }

  // Declared first and so destroyed last: the desk and the store let go before the folder that
  // holds their files.
  TempTree tree_;
  fs::path fake_;
  std::shared_ptr<BridgeHub> hub_;
  std::shared_ptr<Store> store_;
  std::shared_ptr<server::TerminalDesk> desk_;
};

}  // namespace

TEST_F(DeskTest, TerminalListMergesDiscoveryConnectionsAndTheStore) {
  const auto ready = add(kReadyId, "Ready Broker", {"Broker-Live"});
  add("NEVERLOGGEDIN", "Fresh", {});
  // The store is the only source for this terminal's server, as it has neither a bases folder nor
  // a connection.
  store_->remember_server("NEVERLOGGEDIN", "Remembered-Server");
  // Of the three connections only this one has a fixture's data path and merges with it. Two
  // discovered terminals and the two connections left over make the four entries checked below.
  connect(ready.string(), "Ready Ltd", LiveStatus{"Broker-Live", -7200, true}, 4);
  connect("DEVFEED", "Zentavira", LiveStatus{"SimServer", 7200, true}, 4);
  connect("D:\\Other\\Data", "Elsewhere Ltd", LiveStatus{"", 0, false}, 1);

  const auto list = desk_->terminal_list();
  ASSERT_EQ(list.size(), 4u);

  // Name, installation, servers and ready come from the folders; company, offset, demo and
  // protocol come from the connection. Fields not set here stay at their defaults on the expected
  // side.
  TerminalInfo a;
  a.id = kReadyId;
  a.name = "Ready Broker";
  a.installPath = install_of("Ready Broker").string();
  a.servers = {"Broker-Live"};
  a.ready = true;
  a.connected = true;
  a.online = true;
  a.cached = true;
  a.server = "Broker-Live";
  a.company = "Ready Ltd";
  a.gmtOffset = -7200;
  a.demo = true;
  a.proto = 4;
  // Follows the protocol number: true for the connections at 4, false for the one at 1.
  a.ticks = true;
  EXPECT_EQ(list[0], a);

  TerminalInfo b;
  b.id = "NEVERLOGGEDIN";
  b.name = "Fresh";
  b.installPath = install_of("Fresh").string();
  // A remembered server is enough for cached and server, though the terminal is neither ready nor
  // connected.
  b.cached = true;
  b.server = "Remembered-Server";
  EXPECT_EQ(list[1], b);

  // The connections discovery did not find, in no particular order.
  const TerminalInfo* feed = nullptr;
  const TerminalInfo* other = nullptr;
  // The conditional picks which of the two pointers is assigned. If both entries were of one kind,
  // the other pointer would stay null and the assertion below would stop the test before it is
  // used.
  for (std::size_t i = 2; i < 4; ++i) (list[i].synthetic ? feed : other) = &list[i];
  ASSERT_TRUE(feed && other);
  TerminalInfo f;
  f.id = terminal_id("DEVFEED");
  f.name = "Simulated feed";
  f.installPath = "C:\\Elsewhere";
  f.servers = {"SimServer"};
  // The simulated feed has no data folder to look into, yet it counts as ready with its bridge
  // installed, current and listed, so nothing is left to set up for it.
  f.ready = f.bridgeInstalled = f.connected = f.online = f.cached = true;
  f.server = "SimServer";
  f.company = "Zentavira";
  f.gmtOffset = 7200;
  f.demo = f.synthetic = true;
  f.proto = 4;
  f.ticks = true;
  f.serviceListed = f.bridgeCurrent = true;
  EXPECT_EQ(*feed, f);
  EXPECT_EQ(other->name, "Elsewhere Ltd");
  // The live server name is taken over as it is, so an empty name gives a list with one empty
  // string, not an empty list.
  EXPECT_EQ(other->servers, std::vector<std::string>{""});
  // No process was started for this entry; being connected is enough for it to count as running.
  EXPECT_TRUE(other->running);
  EXPECT_FALSE(other->ticks);

  // Live servers are remembered; an empty one is not.
  EXPECT_EQ(store_->remembered_server(kReadyId), "Broker-Live");
  EXPECT_EQ(store_->remembered_server(terminal_id("DEVFEED")), "SimServer");
  EXPECT_EQ(store_->remembered_server(other->id), std::nullopt);
  // Reads the file itself, to show that the name has reached the disk and is not just held in
  // memory.
  EXPECT_NE(read_file(tree_.root() / "data" / "terminals.json").find("SimServer"), std::string::npos);
}

TEST_F(DeskTest, FoldersIconsAndBridgeInstallation) {
  const auto data = add(kReadyId, "Ready Broker", {"S"});
  connect("DEVFEED", "Zentavira", LiveStatus{"SimServer", 0, true}, 4);
  EXPECT_EQ(desk_->terminal_data_dir(kReadyId), data);
  // A terminal known only by its connection has no folder here, so it is answered like an unknown
  // id.
  EXPECT_EQ(desk_->terminal_data_dir(terminal_id("DEVFEED")), std::nullopt);
  EXPECT_EQ(desk_->terminal_data_dir("UNKNOWN"), std::nullopt);
  EXPECT_EQ(desk_->terminal_icon("UNKNOWN"), std::nullopt);
  EXPECT_EQ(desk_->terminal_icon(terminal_id("DEVFEED")), std::nullopt);
  // The answer for an id stays for the run, even once an icon could be read.
  EXPECT_EQ(desk_->terminal_icon(kReadyId), std::nullopt);  // the fake is no Windows program

  auto unknown = desk_->install_bridge("UNKNOWN");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.msg(), "Terminal not found");
  ASSERT_TRUE(desk_->install_bridge(kReadyId).ok());
  const auto list = desk_->terminal_list();
  EXPECT_TRUE(list[0].bridgeInstalled);
  EXPECT_TRUE(list[0].bridgeCurrent);
  // Installing puts only the bridge file in place. The service list is written by start and setup.
  EXPECT_FALSE(list[0].serviceListed);
}

// The window operations are 0 to stop, 1 to show and 2 to hide. Each call must fail on the lookup
// with the same message, even a setup that allows a restart, so this needs neither a display nor a
// running program.
TEST_F(DeskTest, OperationsOnAnUnknownTerminal) {
  for (const auto& o : {desk_->start("NOPE", "hidden"), desk_->setup("NOPE", true, "normal"), desk_->window_op("NOPE", 0),
                        desk_->window_op("NOPE", 1), desk_->window_op("NOPE", 2)}) {
    EXPECT_EQ(o.msg, "That terminal was not found on this PC.");
    EXPECT_FALSE(o.ok);
    EXPECT_FALSE(o.needsRestart);
  }
}

TEST_F(DeskTest, StartWritesTheServiceAndChoosesTheWindowMode) {
  if (!x_ready()) GTEST_SKIP() << "no Xvfb with openbox, or no fake terminal";
  const auto ready = add(kReadyId, "Ready Broker", {"S"});
  add("FRESH", "Fresh", {});

  auto o = desk_->start(kReadyId, "Hidden");  // any text but the two is hidden
  EXPECT_TRUE(o.ok) << o.msg;
  EXPECT_TRUE(is_service_listed(*read_terminal_text(services_ini_path(ready))));
  // start() returns before the window has settled, so the state is polled, with a new list for
  // each try.
  EXPECT_TRUE(eventually([&] {
    const auto l = desk_->terminal_list();
    return l[0].running && l[0].hidden && l[0].managed;
  }));

  // Never logged in: shown whatever was asked.
  o = desk_->start("FRESH", "hidden");
  EXPECT_TRUE(o.ok) << o.msg;
  std::uint32_t pid = 0;
  EXPECT_TRUE(eventually([&] {
    // 0 stands for not running, so the windows are asked for only once there is a process.
    pid = is_terminal_running(install_of("Fresh")).value_or(0);
    if (!pid) return false;
    const auto ws = process_windows(pid);
    return !ws.empty() && ws[0].visible;
  }));
  // A hide that came late would be missed by checking at the first visible window; the pause gives
  // it time to show. Fresh is entry 1 because a terminal that is not ready comes after the ready
  // one.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(desk_->terminal_list()[1].hidden);

  // Already running: ok, nothing changes.
  o = desk_->start(kReadyId, "normal");
  EXPECT_TRUE(o.ok);
  EXPECT_TRUE(desk_->terminal_list()[0].hidden);

  // Show, hide, stop.
  EXPECT_TRUE(desk_->window_op(kReadyId, 1).ok);
  EXPECT_TRUE(eventually([&] { return !desk_->terminal_list()[0].hidden; }));
  EXPECT_TRUE(desk_->window_op(kReadyId, 2).ok);
  EXPECT_TRUE(eventually([&] { return desk_->terminal_list()[0].hidden; }));
  // Stop returns only once the process is gone, so the next line checks without polling, unlike
  // show and hide above.
  EXPECT_TRUE(desk_->window_op(kReadyId, 0).ok);
  EXPECT_FALSE(desk_->terminal_list()[0].running);
  const auto not_running = desk_->window_op(kReadyId, 1);
  EXPECT_EQ(not_running.msg, "That terminal is not running.");
  EXPECT_TRUE(desk_->window_op(kReadyId, 0).ok);  // stopping what does not run is fine
}

TEST_F(DeskTest, SetupOfARunningTerminal) {
  if (!x_ready()) GTEST_SKIP() << "no Xvfb with openbox, or no fake terminal";
  const auto data = add(kReadyId, "Ready Broker", {"S"});
  const auto install = install_of("Ready Broker");
  // Started by the user, without the bridge.
  auto user = zv::platform::spawn_detached({install / "terminal64.exe", {}, install});
  ASSERT_TRUE(user.ok());
  // The process exists before its window does, and the hide and restart below need a window to act
  // on.
  ASSERT_TRUE(eventually([&] { return !process_windows(*user).empty(); }));

  // The second argument allows a restart. Without it the bridge file is put in place, but the
  // service list is not written and the running terminal is left alone.
  auto o = desk_->setup(kReadyId, false, "normal");
  EXPECT_FALSE(o.ok);
  EXPECT_TRUE(o.needsRestart);
  EXPECT_EQ(o.msg, "The terminal is running. It reads its list of services only when it starts, so it has to be "
                   "restarted once.");
  EXPECT_TRUE(bridge_file_current(bridge_path(data)));
  EXPECT_FALSE(fs::exists(services_ini_path(data)));

  // Hidden before the restart: started hidden again, whatever "show" says.
  ASSERT_TRUE(desk_->window_op(kReadyId, 2).ok);
  ASSERT_TRUE(eventually([&] { return desk_->terminal_list()[0].hidden; }));
  o = desk_->setup(kReadyId, true, "normal");
  EXPECT_TRUE(o.ok) << o.msg;
  EXPECT_FALSE(zv::platform::process_running(*user));
  EXPECT_TRUE(is_service_listed(*read_terminal_text(services_ini_path(data))));
  std::uint32_t pid = 0;
  ASSERT_TRUE(eventually([&] { return (pid = is_terminal_running(install).value_or(0)) != 0; }));
  // A new process id, with the old process gone, proves a real restart and not a terminal that was
  // merely left running.
  EXPECT_NE(pid, *user);
  EXPECT_TRUE(eventually([&] {
    const auto l = desk_->terminal_list()[0];
    return l.hidden && l.managed;
  }));

  // Set up and not connected with an old bridge: nothing to do.
  o = desk_->setup(kReadyId, true, "normal");
  EXPECT_TRUE(o.ok);
  // The same process id as before shows that allowing a restart does not force one when nothing is
  // missing.
  EXPECT_EQ(is_terminal_running(install), pid);

  // Connected with a bridge older than 4: it needs the restart.
  connect(data.string(), "Ready Ltd", LiveStatus{"S", 0, true}, 3);
  o = desk_->setup(kReadyId, false, "normal");
  EXPECT_TRUE(o.needsRestart);
}

// The fake ignores the request to close, so stop gives up after stop_wait and reports it. It never
// kills the process; TearDown does that.
TEST_F(DeskTest, StopOfATerminalThatStays) {
  if (!x_ready()) GTEST_SKIP() << "no Xvfb with openbox, or no fake terminal";
  const auto data = add(kReadyId, "Stubborn", {"S"}, "ignore_close=1\n");
  ASSERT_TRUE(desk_->start(kReadyId, "normal").ok);
  ASSERT_TRUE(eventually([&] {
    auto pid = is_terminal_running(install_of("Stubborn"));
    return pid && !process_windows(*pid).empty();
  }));
  const auto o = desk_->window_op(kReadyId, 0);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.msg, "The terminal did not close when asked. It may be waiting for an answer in one of its own windows: "
                   "show it and look.");
  EXPECT_TRUE(desk_->terminal_list()[0].running);
  // A stop that failed must not make the desk forget that it started this terminal.
  EXPECT_TRUE(desk_->terminal_list()[0].managed);

  fs::remove(services_ini_path(data));  // so the set-up has work to do
  const auto r = desk_->setup(kReadyId, true, "normal");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.msg, "The terminal did not close when asked. Close it yourself, then try again.");
}

// The preference is read when closing, not when starting: the same terminal survives the first
// call and is closed by the second.
TEST_F(DeskTest, CloseOnExitFollowsTheLastPreference) {
  if (!x_ready()) GTEST_SKIP() << "no Xvfb with openbox, or no fake terminal";
  add(kReadyId, "Ready Broker", {"S"});
  ASSERT_TRUE(desk_->start(kReadyId, "normal").ok);
  ASSERT_TRUE(eventually([&] {
    auto pid = is_terminal_running(install_of("Ready Broker"));
    return pid && !process_windows(*pid).empty();
  }));
  desk_->set_close_on_exit(false);
  app::close_started_terminals(desk_);
  EXPECT_TRUE(is_terminal_running(install_of("Ready Broker")).has_value());
  desk_->set_close_on_exit(true);
  app::close_started_terminals(desk_);
  // Checked at once, so close_started_terminals has to wait for the process to end before it
  // returns.
  EXPECT_FALSE(is_terminal_running(install_of("Ready Broker")).has_value());
}
