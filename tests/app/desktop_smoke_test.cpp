// The desktop program under Xvfb: the splash shows and main stays hidden, the
// pages reach the endpoint with the port and token the shell hands them, and
// the hand-over shows main. Screenshots land in <build>/test-artifacts/.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, Bool, Status) that clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path build_dir() { return std::getenv("ZV_BUILD_DIR") ? std::getenv("ZV_BUILD_DIR") : "."; }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& out,
            const fs::path& err, int keep_fd = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test run that was cut short
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    for (int fd = 3; fd < 256; ++fd)
      if (fd != keep_fd) close(fd);
    for (const auto& kv : env) putenv(strdup(kv.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = 0;
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = 0;
}

// Xvfb on a display it picks itself, with a window manager.
class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    artifacts = build_dir() / "test-artifacts";
    fs::create_directories(artifacts);
    name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    home = fs::temp_directory_path() / ("zv-smoke-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(home);
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                 {}, home / "xvfb.out", home / "xvfb.err", fds[1]);
    close(fds[1]);
    std::string num;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') num += c;
    close(fds[0]);
    ASSERT_FALSE(num.empty()) << read_file(home / "xvfb.err");
    display = ":" + num;
    dpy = XOpenDisplay(display.c_str());
    ASSERT_NE(dpy, nullptr);
    // Windows come and go while the tree is walked; a vanished one is no error here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    wm = spawn({"openbox"}, {"DISPLAY=" + display}, home / "openbox.out", home / "openbox.err");
    std::this_thread::sleep_for(300ms);
  }

  void TearDown() override {
    stop(feed);
    stop(app);
    stop(wm);
    if (dpy) XCloseDisplay(dpy);
    stop(xvfb);
    fs::remove_all(home);
  }

  void start(const std::string& program) {
    out = artifacts / (name + ".stdout.log");
    err = artifacts / (name + ".stderr.log");
    // Emptied here, not only in the child: a wait for a line right after a
    // restart must never find it in the output of the start before.
    std::ofstream(out, std::ios::trunc);
    std::ofstream(err, std::ios::trunc);
    app = spawn({(build_dir() / program).string()},
                {"DISPLAY=" + display, "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                 "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
                 "XDG_RUNTIME_DIR=" + (home / "run").string(), "ZENTAVIRA_PIPE_DIR=" + (home / "pipes").string(),
                 "ZENTAVIRA_SHELL_TRACE=1", "GDK_BACKEND=x11",
                 // GTK and fontconfig keep caches for the whole run; not ours to free.
                 "ASAN_OPTIONS=detect_leaks=0"},
                out, err);
  }

  bool logged(const std::string& text) { return (read_file(out) + read_file(err)).find(text) != std::string::npos; }
  ::testing::AssertionResult wait_logged(const std::string& text, std::chrono::milliseconds limit = 60s) {
    if (wait_for([&] { return logged(text); }, limit)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "never logged: " << text << "\n--- stdout\n"
                                         << read_file(out) << "\n--- stderr\n"
                                         << read_file(err);
  }

  // The program's top-level window with this role (the window's label).
  Window find(const std::string& role, Window w = 0) {
    if (!w) w = DefaultRootWindow(dpy);
    Atom prop = XInternAtom(dpy, "WM_WINDOW_ROLE", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, prop, 0, 64, False, AnyPropertyType, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
      bool match = role == reinterpret_cast<char*>(data);
      XFree(data);
      if (match) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &kids, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = find(role, kids[i]);
    if (kids) XFree(kids);
    return found;
  }

  bool viewable(const std::string& role) {
    XSync(dpy, False);
    Window w = find(role);
    if (!w) return false;
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
  }

  XWindowAttributes attributes(const std::string& role) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, find(role), &a);
    return a;
  }

  // Saves the window's picture and returns how many colours it holds.
  long screenshot(const std::string& role) {
    XSync(dpy, False);
    const Window w = find(role);
    // `import` with no window waits for a click to pick one: never ask it for a missing window.
    if (!w) return 0;
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", w);
    fs::path png = artifacts / (name + "-" + role + ".png");
    std::string cmd = "import -display " + display + " -window " + id + " " + png.string() + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return 0;
    std::string count_cmd = "convert " + png.string() + " -format %k info: 2>/dev/null";
    FILE* p = popen(count_cmd.c_str(), "r");
    if (!p) return 0;
    char buf[64] = {};
    if (!fgets(buf, sizeof buf, p)) buf[0] = 0;
    pclose(p);
    return std::atol(buf);
  }

  // How many pixels of the last picture of this window have exactly this
  // colour ("#rrggbb"): candles are filled in the theme's own colours.
  long pixels_of(const std::string& role, const std::string& colour) {
    fs::path png = artifacts / (name + "-" + role + ".png");
    std::string cmd = "convert " + png.string() + " -format %c histogram:info:- 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return 0;
    std::string want = colour;
    for (auto& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    long count = 0;
    char line[256];
    while (fgets(line, sizeof line, p))
      if (std::strstr(line, want.c_str())) count += std::atol(line);
    pclose(p);
    return count;
  }

  void click_middle(const std::string& role) {
    auto a = attributes(role);
    click_at(role, a.width / 2, a.height / 2, 1);
  }

  // A press and release of `button` at (x, y) inside the window.
  void click_at(const std::string& role, int wx, int wy, unsigned button) {
    int x, y;
    Window child;
    XTranslateCoordinates(dpy, find(role), DefaultRootWindow(dpy), wx, wy, &x, &y, &child);
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(100ms);
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    XSync(dpy, False);
  }

  // Brings the window to the front as a task bar would.
  void activate(const std::string& role) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = find(role);
    e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager: the window manager does as asked
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(dpy, False);
    wait_for([&] { return active_window() == find(role); }, 5s);
  }

  Window active_window() {
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    Window active = 0;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &n, &after, &data) == Success && data) {
      if (n == 1) active = *reinterpret_cast<Window*>(data);
      XFree(data);
    }
    return active;
  }

  void press_key(KeySym key) {
    KeyCode code = XKeysymToKeycode(dpy, key);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XSync(dpy, False);
  }

  // A menu pops up as a viewable window that the window manager does not frame.
  bool popup_shown() {
    XSync(dpy, False);
    Window root, parent, *kids = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &count)) return false;
    bool shown = false;
    for (unsigned int i = 0; i < count && !shown; ++i) {
      XWindowAttributes a;
      shown = XGetWindowAttributes(dpy, kids[i], &a) && a.override_redirect && a.map_state == IsViewable &&
              a.width > 20 && a.height > 20;
    }
    if (kids) XFree(kids);
    return shown;
  }

  // The size of the largest picture in the window's _NET_WM_ICON, or 0 when it has none.
  long icon_size(const std::string& role) {
    Atom prop = XInternAtom(dpy, "_NET_WM_ICON", False);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, find(role), prop, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) != Success || !data) {
      return 0;
    }
    auto* v = reinterpret_cast<long*>(data);
    long best = 0;
    for (unsigned long at = 0; at + 2 <= n;) {
      long w = v[at], h = v[at + 1];
      if (w <= 0 || h <= 0) break;
      best = std::max(best, w);
      at += 2 + static_cast<unsigned long>(w * h);
    }
    XFree(data);
    return best;
  }

  // Asks the window to close as its close button would, until the program says
  // it got the request (the window may still be settling in when first asked).
  void close_window(const std::string& role) {
    for (int i = 0; i < 10 && !logged("close requested " + role); ++i) {
      send_delete(role);
      wait_for([&] { return logged("close requested " + role); }, 2s);
    }
  }

  void send_delete(const std::string& role) {
    Window w = find(role);
    if (!w) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XSync(dpy, False);
  }

  std::optional<int> exit_code(std::chrono::milliseconds limit) {
    int status = 0;
    bool gone = wait_for([&] { return waitpid(app, &status, WNOHANG) == app; }, limit);
    if (!gone) return std::nullopt;
    app = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string name, display;
  fs::path artifacts, home, out, err;
  pid_t xvfb = 0, wm = 0, app = 0, feed = 0;
  Display* dpy = nullptr;
};

}  // namespace

TEST_F(Desktop, ProbePagesGoThroughTheWholeHandOver) {
  start("tests/zentavira-probe");
  ASSERT_TRUE(wait_logged("probe splash painted"));
  ASSERT_TRUE(wait_logged("probe splash ready")) << "the main page's boot_done and the update step made it ready";

  // Before the hand-over: the splash shows, centred and frameless; main is hidden.
  // The window manager frames a window while it maps it, so this waits for the look to settle.
  EXPECT_TRUE(wait_for([&] { return viewable("splash"); }, 20s));
  EXPECT_FALSE(viewable("main"));
  auto splash = attributes("splash");
  EXPECT_EQ(splash.width, 760);
  EXPECT_EQ(splash.height, 440);
  long splash_colours = 0;
  wait_for([&] { return (splash_colours = screenshot("splash")) > 2; }, 20s);
  EXPECT_GT(splash_colours, 2) << "the splash picture is blank or a single colour";

  // The main page got the port and the token from the shell and the endpoint took it.
  EXPECT_TRUE(logged("call main core_port"));
  EXPECT_TRUE(logged("call main core_token"));
  EXPECT_TRUE(logged(" token given"));
  EXPECT_TRUE(logged("probe main connected")) << "the origin zentavira://localhost and the token passed";
  EXPECT_TRUE(logged("probe splash note \"Connected\" 0.5 false")) << "main's notes reach the splash";
  // Permissions: main may not drag, the splash may not open windows.
  EXPECT_TRUE(logged("probe main drag refused"));
  EXPECT_TRUE(logged("probe splash create refused"));

  // The splash leaves on a press of its card: boot_open shows main and closes it.
  click_middle("splash");
  ASSERT_TRUE(wait_for([&] { return viewable("main") && !find("splash"); }, 30s)) << read_file(err);
  auto main = attributes("main");
  EXPECT_EQ(main.width, 1440);
  EXPECT_EQ(main.height, 900);
  long main_colours = 0;
  wait_for([&] { return (main_colours = screenshot("main")) > 2; }, 20s);
  EXPECT_GT(main_colours, 2) << "the main window's picture is blank or a single colour";

  // Further windows opened by main: a chart window ("w-" and an id) holds the
  // same built-in sets as main, any other label none; the program's own
  // commands answer every window. A page from elsewhere is never opened.
  EXPECT_TRUE(wait_logged("probe w-1 emit allowed"));
  EXPECT_TRUE(wait_logged("probe x-1 emit refused"));
  EXPECT_TRUE(wait_logged("probe x-1 port "));
  EXPECT_TRUE(logged("probe main foreign page refused"));
  EXPECT_TRUE(wait_for([&] { return viewable("w-1"); }, 20s));
  EXPECT_EQ(attributes("w-1").width, 400);

  // The windows carry the product's icon.
  EXPECT_EQ(icon_size("main"), 128);

  // A right click on the page shows no menu of the web view's own (Back,
  // Forward, Reload); on a text field the edit menu stays.
  activate("main");
  EXPECT_FALSE(popup_shown());
  click_at("main", main.width / 2, 120, 3);
  EXPECT_TRUE(wait_logged("context menu refused main"));
  EXPECT_FALSE(popup_shown()) << "a menu showed on the page";
  click_at("main", main.width - 190, main.height - 70, 3);
  EXPECT_TRUE(wait_logged("context menu kept main")) << "the right click missed the text field";
  EXPECT_TRUE(wait_for([&] { return popup_shown(); }, 10s)) << "a text field lost its edit menu";
  press_key(XK_Escape);
  EXPECT_TRUE(wait_for([&] { return !popup_shown(); }, 10s));

  // The last window closing ends the program normally.
  close_window("w-1");
  close_window("x-1");
  close_window("main");
  EXPECT_EQ(exit_code(30s), std::optional<int>(0)) << read_file(err);
}

TEST_F(Desktop, ClosingTheSplashShowsMain) {
  start("tests/zentavira-probe");
  ASSERT_TRUE(wait_logged("probe splash painted"));
  EXPECT_FALSE(viewable("main"));
  close_window("splash");
  ASSERT_TRUE(wait_for([&] { return viewable("main"); }, 30s)) << read_file(err);
  EXPECT_TRUE(wait_logged("close requested splash"));
}

// The splash window shows before WebKit has started and before the setup hook
// has run; closed at once, it still ends the boot: main shows and the program
// goes on rather than ending with its last window on show.
TEST_F(Desktop, ASplashClosedAsSoonAsItShowsStillShowsMain) {
  start("tests/zentavira-probe");
  ASSERT_TRUE(wait_for([&] { return viewable("splash"); })) << read_file(err);
  close_window("splash");
  ASSERT_TRUE(wait_logged("close requested splash"));
  ASSERT_TRUE(wait_for([&] { return viewable("main"); }, 20s)) << read_file(err);
  EXPECT_FALSE(exit_code(0ms).has_value()) << "the program ended";
  EXPECT_TRUE(wait_logged("probe main connected")) << "main's page still reaches the endpoint";
}

// The splash page's first paint is kept as a picture, which the next start
// paints at once while WebKit starts behind it, until the page has painted.
// A damaged picture is never shown and is made anew.
TEST_F(Desktop, ALaterStartShowsTheSplashsKeptPictureUntilItsPagePaints) {
  fs::path folder = home / "data" / "com.zentavira.app" / "window-pictures";
  auto kept = [&] {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) files.push_back(e.path());
    return files;
  };
  start("tests/zentavira-probe");
  ASSERT_TRUE(wait_logged("picture kept splash"));
  EXPECT_FALSE(logged("picture painted splash")) << "nothing was kept before the first start";
  auto files = kept();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().starts_with("splash-760x440-")) << files[0];
  EXPECT_EQ(read_file(files[0]).substr(0, 4), "\x89PNG");
  stop(app);

  start("tests/zentavira-probe");
  ASSERT_TRUE(wait_logged("page painted splash"));
  auto log = read_file(err);
  ASSERT_NE(log.find("picture painted splash"), std::string::npos) << log;
  EXPECT_LT(log.find("picture painted splash"), log.find("page painted splash")) << log;
  EXPECT_TRUE(wait_logged("probe splash painted")) << "the page still runs under the picture";
  stop(app);
  EXPECT_EQ(kept(), files) << "an unchanged page keeps its picture";

  std::ofstream(files[0], std::ios::binary | std::ios::trunc) << "\x89PNG cut short";
  start("tests/zentavira-probe");
  ASSERT_TRUE(wait_logged("picture kept splash"));
  EXPECT_FALSE(logged("picture painted splash")) << "a damaged picture was shown";
  EXPECT_EQ(kept(), files);
  EXPECT_EQ(read_file(files[0]).substr(0, 4), "\x89PNG");
  EXPECT_GT(fs::file_size(files[0]), 100u) << "the damaged picture was not made anew";
}

// The build ships a picture of the splash page's first paint beside the
// program: a very first start, with nothing kept yet, paints it at once, and
// the page, once painted, still keeps a picture of its own for later starts.
TEST_F(Desktop, AVeryFirstStartShowsTheSplashPictureMadeWithTheBuild) {
  std::vector<fs::path> shipped;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(build_dir() / "window-pictures", ec)) shipped.push_back(e.path());
  ASSERT_EQ(shipped.size(), 1u) << "the build made no splash picture; its output says why";
  EXPECT_TRUE(shipped[0].filename().string().starts_with("splash-760x440-")) << shipped[0];
  auto shipped_bytes = read_file(shipped[0]);

  start("zentavira");
  ASSERT_TRUE(wait_logged("page painted splash"));
  auto log = read_file(err);
  ASSERT_NE(log.find("picture from the build splash"), std::string::npos) << log;
  ASSERT_NE(log.find("picture painted splash"), std::string::npos) << log;
  EXPECT_LT(log.find("picture painted splash"), log.find("page painted splash")) << log;
  ASSERT_TRUE(wait_logged("picture kept splash")) << "the first start kept no picture of its own";
  fs::path kept = home / "data" / "com.zentavira.app" / "window-pictures" / shipped[0].filename();
  EXPECT_EQ(read_file(kept).substr(0, 4), "\x89PNG");
  EXPECT_EQ(read_file(shipped[0]), shipped_bytes) << "the program wrote over the build's picture";
  stop(app);

  // The next start paints the picture kept here, not the build's.
  start("zentavira");
  ASSERT_TRUE(wait_logged("picture painted splash"));
  EXPECT_FALSE(logged("picture from the build splash"));
}

TEST_F(Desktop, TheWebApplicationsOwnBundleStarts) {
  start("zentavira");
  ASSERT_TRUE(wait_logged("first paint splash"));
  ASSERT_TRUE(wait_logged("call main core_token"));
  EXPECT_TRUE(logged("call main core_port"));
  EXPECT_TRUE(wait_logged("[cache] data folder: \"" + (home / "data" / "com.zentavira.app" / "data").string() + "\""));
  // The real pages run the boot: the main page reports its steps and
  // boot_done once the core answers, and the splash opens main when ready.
  // The splash stands at least through its three slides, so its carousel
  // with the boot's notes is pictured before the hand-over.
  ASSERT_TRUE(wait_logged("call splash boot_state"));
  ASSERT_TRUE(wait_logged("call main boot_note"));
  long splash_colours = 0;
  wait_for([&] { return logged("call splash boot_open") || (splash_colours = screenshot("splash")) > 2; }, 20s);
  EXPECT_GT(splash_colours, 2) << "the splash picture is blank or a single colour";
  EXPECT_TRUE(wait_logged("call main boot_done"));
  EXPECT_TRUE(wait_logged("call splash boot_open"));
  EXPECT_TRUE(wait_for([&] { return viewable("main"); }, 30s));
  long colours = 0;
  wait_for([&] { return (colours = screenshot("main")) > 2; }, 20s);
  EXPECT_GT(colours, 2);

  // With a terminal connected the main window opens its first chart by itself:
  // the picture holds rising and falling candles in the light theme's colours.
  feed = spawn({(build_dir() / "simfeed").string()}, {"ZENTAVIRA_PIPE_DIR=" + (home / "pipes").string()},
               home / "simfeed.out", home / "simfeed.err");
  long up = 0, down = 0;
  bool candles = wait_for(
      [&] {
        screenshot("main");
        up = pixels_of("main", "#0f9d85");
        down = pixels_of("main", "#e5484d");
        return up > 300 && down > 300;
      },
      90s);
  EXPECT_TRUE(candles) << "rising pixels " << up << ", falling pixels " << down << "\n" << read_file(err);
}
