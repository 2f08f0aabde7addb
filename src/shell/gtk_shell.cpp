// The shell on GTK 3 and WebKitGTK 4.1. Everything that touches GTK runs on the
// main thread; other threads reach it through `on_main`, which queues in call
// order. One shell per process.
#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "shell/shell.hpp"

namespace zv::shell {

namespace {

namespace json = boost::json;

// WebKitGTK is loaded only once the windows on show have painted: it more
// than doubles the libraries the toolkit loads, and none of it is needed to
// show a window and its kept picture. Its functions are reached through this
// table, filled when it loads; the names below stand for its entries.
#define ZV_WEBKIT_FUNCTIONS(X) \
  X(jsc_value_get_context) \
  X(jsc_value_new_from_json) \
  X(jsc_value_to_json) \
  X(soup_message_headers_append) \
  X(soup_message_headers_new) \
  X(webkit_application_info_new) \
  X(webkit_application_info_set_name) \
  X(webkit_application_info_unref) \
  X(webkit_automation_session_set_application_info) \
  X(webkit_download_set_destination) \
  X(webkit_hit_test_result_context_is_editable) \
  X(webkit_script_message_reply_ref) \
  X(webkit_script_message_reply_return_error_message) \
  X(webkit_script_message_reply_return_value) \
  X(webkit_script_message_reply_unref) \
  X(webkit_security_manager_register_uri_scheme_as_cors_enabled) \
  X(webkit_security_manager_register_uri_scheme_as_secure) \
  X(webkit_settings_set_enable_developer_extras) \
  X(webkit_settings_set_enable_write_console_messages_to_stdout) \
  X(webkit_uri_scheme_request_finish_error) \
  X(webkit_uri_scheme_request_finish_with_response) \
  X(webkit_uri_scheme_request_get_path) \
  X(webkit_uri_scheme_request_get_uri) \
  X(webkit_uri_scheme_response_new) \
  X(webkit_uri_scheme_response_set_content_type) \
  X(webkit_uri_scheme_response_set_http_headers) \
  X(webkit_user_content_manager_add_script) \
  X(webkit_user_content_manager_new) \
  X(webkit_user_content_manager_register_script_message_handler_in_world) \
  X(webkit_user_content_manager_register_script_message_handler_with_reply) \
  X(webkit_user_script_new_for_world) \
  X(webkit_user_script_unref) \
  X(webkit_web_context_get_default) \
  X(webkit_web_context_get_security_manager) \
  X(webkit_web_context_set_automation_allowed) \
  X(webkit_web_context_register_uri_scheme) \
  X(webkit_web_view_call_async_javascript_function) \
  X(webkit_web_view_call_async_javascript_function_finish) \
  X(webkit_web_view_evaluate_javascript) \
  X(webkit_web_view_get_settings) \
  X(webkit_web_view_get_snapshot) \
  X(webkit_web_view_get_snapshot_finish) \
  X(webkit_web_view_get_type) \
  X(webkit_web_view_get_uri) \
  X(webkit_web_view_get_user_content_manager) \
  X(webkit_web_view_load_uri) \
  X(webkit_web_view_set_background_color)

struct WebKitFunctions {
#define ZV_WEBKIT_ENTRY(name) decltype(&::name) name = nullptr;
  ZV_WEBKIT_FUNCTIONS(ZV_WEBKIT_ENTRY)
#undef ZV_WEBKIT_ENTRY
};

WebKitFunctions g_webkit;

// Empty when WebKit and every function above are there, else what is missing.
std::string load_webkit() {
  void* lib = dlopen("libwebkit2gtk-4.1.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    return why ? why : "libwebkit2gtk-4.1.so.0 not found";
  }
  std::string missing;
#define ZV_WEBKIT_LOOKUP(name)                                                    \
  g_webkit.name = reinterpret_cast<decltype(g_webkit.name)>(dlsym(lib, #name)); \
  if (!g_webkit.name) missing += (missing.empty() ? "missing " : ", ") + std::string(#name);
  ZV_WEBKIT_FUNCTIONS(ZV_WEBKIT_LOOKUP)
#undef ZV_WEBKIT_LOOKUP
  return missing;
}

#define jsc_value_get_context g_webkit.jsc_value_get_context
#define jsc_value_new_from_json g_webkit.jsc_value_new_from_json
#define jsc_value_to_json g_webkit.jsc_value_to_json
#define soup_message_headers_append g_webkit.soup_message_headers_append
#define soup_message_headers_new g_webkit.soup_message_headers_new
#define webkit_application_info_new g_webkit.webkit_application_info_new
#define webkit_application_info_set_name g_webkit.webkit_application_info_set_name
#define webkit_application_info_unref g_webkit.webkit_application_info_unref
#define webkit_automation_session_set_application_info g_webkit.webkit_automation_session_set_application_info
#define webkit_download_set_destination g_webkit.webkit_download_set_destination
#define webkit_hit_test_result_context_is_editable g_webkit.webkit_hit_test_result_context_is_editable
#define webkit_script_message_reply_ref g_webkit.webkit_script_message_reply_ref
#define webkit_script_message_reply_return_error_message g_webkit.webkit_script_message_reply_return_error_message
#define webkit_script_message_reply_return_value g_webkit.webkit_script_message_reply_return_value
#define webkit_script_message_reply_unref g_webkit.webkit_script_message_reply_unref
#define webkit_security_manager_register_uri_scheme_as_cors_enabled g_webkit.webkit_security_manager_register_uri_scheme_as_cors_enabled
#define webkit_security_manager_register_uri_scheme_as_secure g_webkit.webkit_security_manager_register_uri_scheme_as_secure
#define webkit_settings_set_enable_developer_extras g_webkit.webkit_settings_set_enable_developer_extras
#define webkit_settings_set_enable_write_console_messages_to_stdout g_webkit.webkit_settings_set_enable_write_console_messages_to_stdout
#define webkit_uri_scheme_request_finish_error g_webkit.webkit_uri_scheme_request_finish_error
#define webkit_uri_scheme_request_finish_with_response g_webkit.webkit_uri_scheme_request_finish_with_response
#define webkit_uri_scheme_request_get_path g_webkit.webkit_uri_scheme_request_get_path
#define webkit_uri_scheme_request_get_uri g_webkit.webkit_uri_scheme_request_get_uri
#define webkit_uri_scheme_response_new g_webkit.webkit_uri_scheme_response_new
#define webkit_uri_scheme_response_set_content_type g_webkit.webkit_uri_scheme_response_set_content_type
#define webkit_uri_scheme_response_set_http_headers g_webkit.webkit_uri_scheme_response_set_http_headers
#define webkit_user_content_manager_add_script g_webkit.webkit_user_content_manager_add_script
#define webkit_user_content_manager_new g_webkit.webkit_user_content_manager_new
#define webkit_user_content_manager_register_script_message_handler_in_world g_webkit.webkit_user_content_manager_register_script_message_handler_in_world
#define webkit_user_content_manager_register_script_message_handler_with_reply g_webkit.webkit_user_content_manager_register_script_message_handler_with_reply
#define webkit_user_script_new_for_world g_webkit.webkit_user_script_new_for_world
#define webkit_user_script_unref g_webkit.webkit_user_script_unref
#define webkit_web_context_get_default g_webkit.webkit_web_context_get_default
#define webkit_web_context_get_security_manager g_webkit.webkit_web_context_get_security_manager
#define webkit_web_context_set_automation_allowed g_webkit.webkit_web_context_set_automation_allowed
#define webkit_web_context_register_uri_scheme g_webkit.webkit_web_context_register_uri_scheme
#define webkit_web_view_call_async_javascript_function g_webkit.webkit_web_view_call_async_javascript_function
#define webkit_web_view_call_async_javascript_function_finish g_webkit.webkit_web_view_call_async_javascript_function_finish
#define webkit_web_view_evaluate_javascript g_webkit.webkit_web_view_evaluate_javascript
#define webkit_web_view_get_settings g_webkit.webkit_web_view_get_settings
#define webkit_web_view_get_snapshot g_webkit.webkit_web_view_get_snapshot
#define webkit_web_view_get_snapshot_finish g_webkit.webkit_web_view_get_snapshot_finish
#define webkit_web_view_get_type g_webkit.webkit_web_view_get_type
#define webkit_web_view_get_uri g_webkit.webkit_web_view_get_uri
#define webkit_web_view_get_user_content_manager g_webkit.webkit_web_view_get_user_content_manager
#define webkit_web_view_load_uri g_webkit.webkit_web_view_load_uri
#define webkit_web_view_set_background_color g_webkit.webkit_web_view_set_background_color

void on_main(std::function<void()> fn) {
  auto* p = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      p, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

// Always queued, never run in place: a window must not be closed or torn down
// from inside one of its own view's signal handlers (a page's call that ends
// with its own window closing).
void post_main(std::function<void()> fn) {
  auto* p = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      p, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

struct Win {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool fullscreen = false;
  bool committed = false;
  bool painted = false;         // the page's first picture
  bool window_painted = false;  // the window's first picture, its background
  bool closed = false;          // destroyed; only its entry is left, removed soon
  // What the web view goes into: the window itself, or the overlay that holds
  // the picture of the page's last first paint above it until the page paints.
  GtkWidget* holder = nullptr;
  GtkWidget* picture_area = nullptr;
  cairo_surface_t* picture = nullptr;
  std::string picture_file;  // where this page's first picture is kept; empty: none
  bool picture_kept = false;    // the picture shown is the one kept here, not the build's
  bool picture_painted = false;
  // The last button press on the page, where a window drag starts from.
  double press_x = 0, press_y = 0;
  guint32 press_time = GDK_CURRENT_TIME;
  guint press_button = 1;
  // Key presses handed to this view that its page has not yet seen, and when the last one was
  // handed over or seen (see `on_input`).
  int keys_unseen = 0;
  gint64 keys_moved_us = 0;
};

struct State;
State* g_state = nullptr;

class Host;

struct State {
  ShellConfig config;
  std::string policy;
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<Win>, std::less<>> windows;  // main thread only
  std::mutex labels_mu;
  std::set<std::string, std::less<>> labels;  // any thread
  std::shared_ptr<Host> host;
  int exit_code = 0;
  // Start-up steps, each taken once: the pages of the windows on show, then
  // the hidden windows and the setup hook.
  bool pages_started = false;
  bool hidden_started = false;
  // Pages on show may call, and windows be closed, before the setup hook has
  // run; those calls and close requests wait for it, in order.
  bool setup_done = false;
  std::vector<Call> held_calls;
  std::vector<RunEvent> held_events;
  // The windows may be driven by a WebDriver client (see kAutomationSwitch).
  bool automation = false;
  // Test switch for the start-up benchmark: the windows on show open a static
  // page with no script in place of their own, so a start can be timed to
  // WebKit's own floor of a first paint in the same window.
  bool static_pages = false;
  // Test switch for the desktop benchmark's idle cost: the main window opens a
  // reference page with a live-looking canvas in place of its own (see
  // kLiveReference below), so the cost of a live chart can be set beside what
  // any page updated as often pays in the same program.
  int live_reference = 0;
  // Input held back until the pages have seen the keys typed before it, in the order it came.
  std::deque<GdkEvent*> held_input;
  guint held_timer = 0;
};

// The page the test switch shows: the window's size, no script, no style sheet.
constexpr std::string_view kStaticPagePath = "/static-reference.html";
constexpr std::string_view kStaticPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\" /><meta name=\"color-scheme\" content=\"dark\" />"
    "<title>Zentavira</title></head><body><p>Zentavira</p></body></html>";

// The page the live reference switch shows in the main window, and its script:
// one canvas of a chart pane's size and place per chart asked for (side by side
// when two), whose newest bar's column and price label change four times a
// second, a legend-sized text box above each changing with them, and a clock
// at the window's foot turning once a second. It reports the boot done as the
// main page does, so the program shows the window as it shows its own.
constexpr std::string_view kLiveReferencePath = "/live-reference.html";
constexpr std::string_view kLiveReferenceScriptPath = "/live-reference.js";
constexpr std::string_view kLiveReference =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\" /><title>Zentavira</title>"
    "<style>html,body{margin:0;height:100%;overflow:hidden;background:#eef0f3;font:13px system-ui,sans-serif;color:#131722}"
    "canvas{position:absolute}.legend{position:absolute;height:20px;line-height:20px;white-space:nowrap}"
    ".clock{position:absolute;left:1256px;top:876px;height:15px;line-height:15px}</style>"
    "<script type=\"module\" src=\"/live-reference.js\"></script></head><body></body></html>";
constexpr std::string_view kLiveReferenceScript = R"js(
const charts = Number(new URLSearchParams(location.search).get("charts")) || 1;
// The chart's place in the main window's one-chart layout; two share its width.
const X = 58, Y = 82, W = 1336, H = 786;
const w = Math.floor((W - (charts - 1) * 4) / charts);
const panes = [];
for (let k = 0; k < charts; k++) {
  const x = X + k * (w + 4);
  const main = document.createElement("canvas");
  const over = document.createElement("canvas");
  for (const c of [main, over]) {
    c.width = w;
    c.height = H;
    c.style.left = `${x}px`;
    c.style.top = `${Y}px`;
    document.body.append(c);
  }
  const ctx = main.getContext("2d", { alpha: false });
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(0, 0, w, H);
  ctx.fillStyle = "#f0f3fa";
  for (let gx = 0; gx < w - 60; gx += 90) ctx.fillRect(gx, 0, 1, H);
  for (let gy = 0; gy < H; gy += 60) ctx.fillRect(0, gy, w - 60, 1);
  const legend = document.createElement("div");
  legend.className = "legend";
  legend.style.left = `${x + 8}px`;
  legend.style.top = `${Y + 30}px`;
  document.body.append(legend);
  const back = document.createElement("canvas");
  back.width = 80;
  back.height = 300;
  panes.push({ ctx, back: back.getContext("2d", { alpha: false }), legend, n: k * 7 });
}
const clock = document.createElement("span");
clock.className = "clock";
document.body.append(clock);
const two = (v) => String(v).padStart(2, "0");
const turnClock = () => {
  const d = new Date();
  clock.textContent = `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
};
const tick = (p) => {
  p.n++;
  const close = 1.085 + 0.0004 * Math.sin(p.n / 5);
  const y = Math.round(400 - (close - 1.085) * 250000);
  const { back } = p;
  // The newest bar's column and the price label on the axis, drawn apart and copied in as one
  // rectangle: the page takes a text drawn on a canvas as a change of the whole canvas.
  back.fillStyle = "#ffffff";
  back.fillRect(0, 0, 80, 300);
  back.fillStyle = p.n % 3 ? "#089981" : "#f23645";
  back.fillRect(0, Math.min(y, 400) - 250, 9, Math.abs(400 - y) + 1);
  back.fillRect(20, y - 259, 60, 18);
  back.fillStyle = "#ffffff";
  back.font = "11px system-ui, sans-serif";
  back.fillText(close.toFixed(5), 24, y - 246);
  p.ctx.drawImage(back.canvas, w - 80, 250);
  p.legend.textContent = `O 1.08500  H 1.08540  L 1.08460  C ${close.toFixed(5)}  ${(close - 1.085 >= 0 ? "+" : "")}${(close - 1.085).toFixed(5)}`;
};
turnClock();
panes.forEach((p, k) => setTimeout(() => setInterval(() => tick(p), 250), 60 * k));
setTimeout(() => setInterval(turnClock, 1000), 1000 - (Date.now() % 1000));
window.webkit?.messageHandlers?.zentavira?.postMessage({ cmd: "boot_done", args: {} });
)js";

void trace(const char* fmt, const std::string& a, const std::string& b = {}) {
  if (!g_state || !g_state->config.trace) return;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                   g_state->config.started);
  std::fprintf(stderr, "[shell] %lld ms ", static_cast<long long>(ms.count()));
  std::fprintf(stderr, fmt, a.c_str(), b.c_str());
  std::fputc('\n', stderr);
}

Win* find_win(std::string_view label) {
  auto it = g_state->windows.find(label);
  return it == g_state->windows.end() ? nullptr : it->second.get();
}

void deliver_event(Win& w, std::string_view event, std::string_view payload) {
  if (!w.view) return;  // its page is not there yet
  std::string script = "window.__zentaviraEvent && window.__zentaviraEvent(";
  script += json::serialize(json::string(event));
  script += ", ";
  script += payload.empty() ? std::string_view("null") : payload;
  script += ");";
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

class Host final : public WindowHost {
 public:
  bool has_window(std::string_view label) override {
    std::lock_guard lock(g_state->labels_mu);
    return g_state->labels.contains(label);
  }
  bool show(std::string_view label) override {
    return act(label, [](Win& w) {
      gtk_widget_show(GTK_WIDGET(w.window));
      trace("window %s shown", w.label);
    });
  }
  bool unminimise(std::string_view label) override {
    return act(label, [](Win& w) { gtk_window_deiconify(w.window); });
  }
  bool focus(std::string_view label) override {
    return act(label, [](Win& w) { gtk_window_present(w.window); });
  }
  bool close(std::string_view label) override {
    return act(label, [](Win& w) { gtk_window_close(w.window); });
  }
  bool emit_to(std::string_view label, std::string_view event, std::string_view payload) override {
    return act(label, [e = std::string(event), p = std::string(payload)](Win& w) { deliver_event(w, e, p); });
  }
  void emit_all(std::string_view event, std::string_view payload) override {
    post_main([e = std::string(event), p = std::string(payload)] {
      for (auto& [_, w] : g_state->windows) deliver_event(*w, e, p);
    });
  }

 private:
  template <class F>
  bool act(std::string_view label, F f) {
    if (!has_window(label)) return false;
    post_main([l = std::string(label), f = std::move(f)] {
      if (Win* w = find_win(l); w && !w->closed) f(*w);
    });
    return true;
  }
};

// The page's promise for one call. Answered once, on the main thread; a call
// that nobody answers is rejected when its last holder lets go.
class PageReply final : public Reply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* ctx)
      : reply_(webkit_script_message_reply_ref(reply)), ctx_(static_cast<JSCContext*>(g_object_ref(ctx))) {}
  ~PageReply() override {
    auto* r = reply_;
    auto* c = ctx_;
    bool done = answered_;
    on_main([r, c, done] {
      if (!done) webkit_script_message_reply_return_error_message(r, "The command gave no answer.");
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
  void resolve_json(std::string text) override {
    if (answered_.exchange(true)) return;
    auto* r = webkit_script_message_reply_ref(reply_);
    auto* c = static_cast<JSCContext*>(g_object_ref(ctx_));
    on_main([r, c, text = std::move(text)] {
      JSCValue* v = jsc_value_new_from_json(c, text.c_str());
      webkit_script_message_reply_return_value(r, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
  void reject(std::string message) override {
    if (answered_.exchange(true)) return;
    auto* r = webkit_script_message_reply_ref(reply_);
    on_main([r, m = std::move(message)] {
      webkit_script_message_reply_return_error_message(r, m.c_str());
      webkit_script_message_reply_unref(r);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
  std::atomic<bool> answered_{false};
};

Win* create_window(const WindowSpec& spec);
void drop_picture(Win& w);
void keep_picture(Win& w);
void start_pages();
void start_hidden_windows();
void dispatch(Call& call);

std::string text_arg(const json::object& args, std::string_view key) {
  auto* v = args.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

int int_arg(const json::object& args, std::string_view key, int fallback) {
  auto* v = args.if_contains(key);
  if (!v) return fallback;
  if (v->is_int64()) return static_cast<int>(v->get_int64());
  if (v->is_uint64()) return static_cast<int>(v->get_uint64());
  if (v->is_double()) return static_cast<int>(v->get_double());
  return fallback;
}

bool valid_label(std::string_view label) {
  if (label.empty()) return false;
  for (unsigned char c : label)
    if (!(std::isalnum(c) || c == '-' || c == '_' || c == '/' || c == ':')) return false;
  return true;
}

// A page path relative to our origin: no scheme, no other host, no escape.
bool valid_page(std::string_view url) {
  if (url.starts_with("//") || url.find('\\') != std::string_view::npos) return false;
  auto colon = url.find(':');
  auto cut = url.find_first_of("/?#");
  return colon == std::string_view::npos || (cut != std::string_view::npos && cut < colon);
}

// Where a page's downloads (a chart saved as a picture) go: the desktop's downloads folder when
// there is one, else the home folder. The page names the folder in what it says.
std::string download_folder(bool& downloads) {
  std::error_code ec;
  if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); d && *d && std::filesystem::is_directory(d, ec)) {
    downloads = true;
    return d;
  }
  downloads = false;
  return g_get_home_dir();
}

// The suggested name in that folder, its directory part dropped; a file there already is kept
// and the new one takes " (2)", " (3)" ... before its extension.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  namespace fs = std::filesystem;
  bool downloads = false;
  fs::path dir = download_folder(downloads);
  fs::path name = fs::path(suggested ? suggested : "").filename();
  if (name.empty() || name == "." || name == "..") name = "download";
  fs::path target = dir / name;
  std::error_code ec;
  for (int n = 2; fs::exists(target, ec) && n < 10000; ++n)
    target = dir / (name.stem().string() + " (" + std::to_string(n) + ")" + name.extension().string());
  webkit_download_set_destination(download, target.c_str());
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

void run_builtin(Win& w, Call& call) {
  const auto& cmd = call.command;
  auto& args = call.args;
  if (cmd == "event_emit") {
    auto* payload = args.if_contains("payload");
    auto* event = args.if_contains("event");
    if (!event || !event->is_string()) return call.reply->reject("event_emit needs \"event\" as a text.");
    g_state->host->emit_all(event->get_string(), payload ? json::serialize(*payload) : "null");
    return call.reply->resolve(nullptr);
  }
  if (cmd == "window_is_fullscreen") return call.reply->resolve(w.fullscreen);
  if (cmd == "download_folder") {
    bool downloads = false;
    std::string folder = download_folder(downloads);
    return call.reply->resolve(json::object{{"folder", folder}, {"downloads", downloads}});
  }
  if (cmd == "window_set_fullscreen") {
    auto* on = args.if_contains("on");
    if (!on || !on->is_bool()) return call.reply->reject("window_set_fullscreen needs \"on\" as a boolean.");
    if (on->get_bool())
      gtk_window_fullscreen(w.window);
    else
      gtk_window_unfullscreen(w.window);
    return call.reply->resolve(nullptr);
  }
  if (cmd == "window_start_dragging") {
    gtk_window_begin_move_drag(w.window, static_cast<gint>(w.press_button), static_cast<gint>(w.press_x),
                               static_cast<gint>(w.press_y), w.press_time);
    return call.reply->resolve(nullptr);
  }
  if (cmd == "webview_create") {
    WindowSpec spec;
    spec.label = text_arg(args, "label");
    spec.page = text_arg(args, "url");
    spec.title = text_arg(args, "title");
    spec.width = int_arg(args, "width", 1200);
    spec.height = int_arg(args, "height", 800);
    spec.min_width = int_arg(args, "minWidth", 0);
    spec.min_height = int_arg(args, "minHeight", 0);
    spec.background = 0xeef0f3;
    if (!valid_label(spec.label)) return call.reply->reject("A window needs a label of letters, digits and -/:_.");
    if (find_win(spec.label)) return call.reply->reject("A window labelled " + spec.label + " is already open.");
    if (!valid_page(spec.page)) return call.reply->reject("A window can only show one of the program's own pages.");
    while (spec.page.starts_with('/')) spec.page.erase(0, 1);
    create_window(spec);
    return call.reply->resolve(nullptr);
  }
  auto& notify = g_state->config.notify;
  if (cmd == "notification_permission") return call.reply->resolve(static_cast<bool>(notify));
  if (cmd == "notification_request") return call.reply->resolve(notify ? "granted" : "denied");
  if (cmd == "notification_show") {
    if (!notify) return call.reply->reject("Desktop notifications are not available.");
    auto r = notify(text_arg(args, "title"), text_arg(args, "body"));
    if (!r) return call.reply->reject(r.msg());
    return call.reply->resolve(nullptr);
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Win*>(data);
  auto r = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
  // A page from anywhere but our own origin (a link followed inside the view)
  // must never reach the program's commands.
  const char* uri = webkit_web_view_get_uri(w->view);
  std::string origin = std::string(kPageOrigin) + "/";
  if (!uri || std::string_view(uri).substr(0, origin.size()) != origin) {
    r->reject("Calls are taken only from the program's own pages.");
    return TRUE;
  }
  char* text = jsc_value_to_json(value, 0);
  json::value msg;
  boost::system::error_code ec;
  if (text) msg = json::parse(text, ec);
  g_free(text);
  const json::object* obj = (!ec && msg.is_object()) ? &msg.get_object() : nullptr;
  const json::value* cmd = obj ? obj->if_contains("cmd") : nullptr;
  if (!cmd || !cmd->is_string()) {
    r->reject("A call needs a command name.");
    return TRUE;
  }
  Call call{w->label, std::string(cmd->get_string()), {}, r};
  if (auto* a = obj->if_contains("args"); a && a->is_object()) call.args = a->get_object();
  if (!g_state->setup_done) {
    g_state->held_calls.push_back(std::move(call));
    return TRUE;
  }
  dispatch(call);
  return TRUE;
}

// A window that went before its call was answered leaves the call unanswered:
// its reply is rejected when dropped.
void dispatch(Call& call) {
  trace("call %s %s", call.label, call.command);
  Win* w = find_win(call.label);
  if (!w || w->closed) return;
  if (is_builtin_command(call.command)) {
    if (!builtin_allowed(w->label, call.command))
      call.reply->reject("The command " + call.command + " is not allowed in the window " + w->label + ".");
    else
      run_builtin(*w, call);
    return;
  }
  if (!g_state->config.invoke || !g_state->config.invoke(call))
    call.reply->reject("Unknown command " + call.command + ".");
}

void run_event(RunEvent event) {
  if (!g_state->setup_done) return g_state->held_events.push_back(std::move(event));
  if (g_state->config.on_run_event) g_state->config.on_run_event(event);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  trace("close requested %s", w->label);
  run_event(RunEvent{RunEventKind::CloseRequested, w->label});
  return FALSE;  // never vetoed
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  w->closed = true;
  std::string label = w->label;
  trace("window %s closed", label);
  {
    std::lock_guard lock(g_state->labels_mu);
    g_state->labels.erase(label);
  }
  // Nothing may reach this Win any more; it is freed once this handler is over.
  if (w->view) {
    g_signal_handlers_disconnect_by_data(w->view, w);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view), w);
  }
  g_signal_handlers_disconnect_by_data(w->window, w);
  if (w->picture_area) g_signal_handlers_disconnect_by_data(w->picture_area, w);
  w->picture_area = nullptr;  // goes with the window
  if (w->picture) cairo_surface_destroy(w->picture);
  w->picture = nullptr;
  // A window on show that goes before its page painted must not hold up the rest.
  post_main([] { start_hidden_windows(); });
  post_main([label] {
    g_state->windows.erase(label);
    // Before the hidden windows exist, the last window on show going is not the end.
    if (g_state->windows.empty() && g_state->hidden_started) gtk_main_quit();
  });
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  static_cast<Win*>(data)->fullscreen = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

gboolean on_press(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* w = static_cast<Win*>(data);
  w->press_x = e->x_root;
  w->press_y = e->y_root;
  w->press_time = e->time;
  w->press_button = e->button;
  return FALSE;
}

// A click must never reach a page before the keys typed ahead of it. WebKit hands a view's key
// presses to its web process one at a time, each once the page has handled the one before, while
// pointer events go over at once by a way of their own: on a busy machine the click on "Create"
// was handled before the last digits typed into the field, and the value saved was not the value
// shown. So every key press given to a view is counted until its page sees the key (a keydown
// listener of our own reports each one), and a button press that comes while a page is behind
// is held, with all input after it, until the pages have caught up. A key that never reaches a
// page (the first half of a dead key, a key an input method keeps) must not hold a click for
// long: a page that has seen nothing of what it was given for `kKeysAtMostMs` counts as caught up.
constexpr gint64 kKeysAtMostMs = 700;
constexpr const char* kKeysWorld = "zentavira-keys";
constexpr const char* kKeysHandler = "keys";
// In a world of its own, so that the pages can neither see nor imitate it; it posts to `kKeysHandler`.
constexpr const char* kKeysScript =
    "addEventListener('keydown', () => webkit.messageHandlers.keys.postMessage(0), { capture: true });";

// The view whose page a key press goes to: the focus of our window that has the key.
Win* key_target(const GdkEvent* e) {
  // A key an input method sends again after its own round (IBus marks those) is the same key.
  constexpr guint kInputMethodAgain = (1u << 24) | (1u << 25);
  if (!e->key.window || (e->key.state & kInputMethodAgain)) return nullptr;
  GdkWindow* top = gdk_window_get_toplevel(e->key.window);
  for (auto& [_, w] : g_state->windows)
    if (!w->closed && w->view && gtk_widget_get_window(GTK_WIDGET(w->window)) == top &&
        gtk_window_get_focus(w->window) == GTK_WIDGET(w->view))
      return w.get();
  return nullptr;
}

bool pages_behind() {
  gint64 now = g_get_monotonic_time();
  for (auto& [_, w] : g_state->windows)
    if (w->keys_unseen > 0 && now - w->keys_moved_us < kKeysAtMostMs * 1000) return true;
  return false;
}

bool is_press(GdkEventType t) {
  return t == GDK_BUTTON_PRESS || t == GDK_2BUTTON_PRESS || t == GDK_3BUTTON_PRESS || t == GDK_TOUCH_BEGIN;
}

// Input whose order against a held press matters; the rest (paint, resize, focus) never waits.
bool is_input(GdkEventType t) {
  switch (t) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_SCROLL:
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
      return true;
    default:
      return false;
  }
}

// Hands `e` on; false when it is a press that must wait for the pages.
bool hand_on(GdkEvent* e) {
  if (e->type == GDK_KEY_PRESS) {
    if (Win* w = key_target(e)) {
      ++w->keys_unseen;
      w->keys_moved_us = g_get_monotonic_time();
    }
  } else if (is_press(e->type) && pages_behind()) {
    return false;
  }
  gtk_main_do_event(e);
  return true;
}

void schedule_held_check();

// Hands on what was held, in order, up to the next press that must still wait.
void release_held() {
  auto& held = g_state->held_input;
  while (!held.empty()) {
    GdkEvent* e = held.front();
    // The toolkit follows the press of a double or triple click with one of its own kind, and
    // the view drops the plain press when it finds that one next in the display's queue; held
    // here, the view would not find it and the page would see the press twice.
    bool doubled = e->type == GDK_BUTTON_PRESS && held.size() > 1 &&
                   (held[1]->type == GDK_2BUTTON_PRESS || held[1]->type == GDK_3BUTTON_PRESS);
    if (!doubled && !hand_on(e)) return schedule_held_check();
    held.pop_front();
    gdk_event_free(e);
  }
}

// Should a page never see its keys, the held press goes once it has been quiet for the bound.
void schedule_held_check() {
  if (g_state->held_timer) return;
  g_state->held_timer = g_timeout_add(kKeysAtMostMs / 4, [](gpointer) -> gboolean {
    g_state->held_timer = 0;
    if (!pages_behind())
      for (auto& [_, w] : g_state->windows) w->keys_unseen = 0;  // those keys will not come
    release_held();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

// Every event from the display passes here first (in place of GTK's own handler, which it calls).
// With nothing held and no page behind, an event goes straight on.
void on_input(GdkEvent* e, gpointer) {
  auto& held = g_state->held_input;
  if (held.empty()) {
    if (hand_on(e)) return;
    held.push_back(gdk_event_copy(e));
    return schedule_held_check();
  }
  if (is_input(e->type))
    held.push_back(gdk_event_copy(e));
  else
    gtk_main_do_event(e);
}

void on_key_seen(WebKitUserContentManager*, gpointer, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->keys_unseen > 0) --w->keys_unseen;
  w->keys_moved_us = g_get_monotonic_time();
  if (!g_state->held_input.empty() && !pages_behind()) post_main(release_held);
}

// The web view's own menu offers Back, Forward, Stop and Reload, which would
// take the application's page away from under it. Text fields keep their
// edit menu (cut, copy, paste); everywhere else a page shows its own menus.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (webkit_hit_test_result_context_is_editable(hit)) {
    trace("context menu kept %s", w->label);
    return FALSE;
  }
  trace("context menu refused %s", w->label);
  return TRUE;
}

void on_load(WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (ev == WEBKIT_LOAD_COMMITTED) {
    w->committed = true;
    trace("page committed %s", w->label);
  }
  if (ev == WEBKIT_LOAD_FINISHED) trace("page loaded %s", w->label);
}

// Nothing to keep, and the view shows rather than the picture.
void page_will_not_paint(Win& w) {
  w.picture_file.clear();
  post_main([label = w.label] {
    if (Win* w = find_win(label); w && !w->closed) drop_picture(*w);
  });
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  trace("page failed %s", w->label);
  page_will_not_paint(*w);
  post_main([] { start_hidden_windows(); });
  return FALSE;
}

// A page whose web process went never paints: the window shows its view, not
// a picture of a page that is no longer there.
void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* w = static_cast<Win*>(data);
  trace("web process gone %s", w->label);
  w->keys_unseen = 0;  // its keys went with it
  page_will_not_paint(*w);
}

// The page's first picture; the hidden windows' pages start behind it, so
// they do not compete with it for the processor.
gboolean on_draw(GtkWidget*, cairo_t*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->committed && !w->painted) {
    w->painted = true;
    trace("page painted %s", w->label);
    // The test switch's page is not the window's own: no picture of it is kept for the next start.
    bool keep = !w->picture_kept && !w->picture_file.empty() && !g_state->static_pages;
    post_main([label = w->label, keep] {
      if (Win* w = find_win(label); w && !w->closed) {
        drop_picture(*w);
        if (keep) keep_picture(*w);
      }
    });
    post_main([] { start_hidden_windows(); });
  }
  return FALSE;
}

// The window's first picture: its background colour, the same the page
// starts on, shown before WebKit has started at all.
gboolean on_window_draw(GtkWidget*, cairo_t*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (!w->window_painted) {
    w->window_painted = true;
    trace("first paint %s", w->label);
    post_main([] { start_pages(); });
  }
  return FALSE;
}

// ---------------------------------------------------------------- first pictures
//
// WebKit's own start (its context, the web process, the page) takes longer
// than a trader should wait for the splash's content. So a window on show at
// start keeps a picture of its page as first painted, and at the next start
// paints that picture natively at once, above the web view, until the page
// itself has painted. The picture belongs to the page as built and to the
// window's size: another build or size makes a new one. The build ships one
// made the same way on a display of its own, so the very first start, with
// nothing kept yet, shows the splash's content as early as the later ones.

std::string picture_name(const WindowSpec& spec) {
  auto page = load_asset(*g_state->config.assets, "/" + spec.page);
  if (!page) return {};
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a of the page's HTML, which names its hashed scripts
  for (unsigned char c : page->bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  std::string name = spec.label;
  for (auto& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  char rest[64];
  std::snprintf(rest, sizeof rest, "-%dx%d-%016llx.png", spec.width, spec.height, static_cast<unsigned long long>(h));
  return name + rest;
}

gboolean on_picture_draw(GtkWidget* area, cairo_t* cr, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (!w->picture) return FALSE;
  double pw = cairo_image_surface_get_width(w->picture);
  double ph = cairo_image_surface_get_height(w->picture);
  cairo_save(cr);
  if (pw > 0 && ph > 0)
    cairo_scale(cr, gtk_widget_get_allocated_width(area) / pw, gtk_widget_get_allocated_height(area) / ph);
  cairo_set_source_surface(cr, w->picture, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  if (!w->picture_painted) {
    w->picture_painted = true;
    trace("picture painted %s", w->label);
  }
  return TRUE;
}

// A picture file that reads whole, or null.
cairo_surface_t* read_picture(const std::filesystem::path& file) {
  cairo_surface_t* picture = cairo_image_surface_create_from_png(file.c_str());
  if (cairo_surface_status(picture) == CAIRO_STATUS_SUCCESS) return picture;
  cairo_surface_destroy(picture);
  return nullptr;
}

// The kept picture, when there is one that reads, else the one made with the
// build (a start that has kept none yet: the very first), in an overlay the
// web view will go under.
void show_picture(Win& w, const WindowSpec& spec) {
  const auto& kept = g_state->config.pictures;
  const auto& shipped = g_state->config.shipped_pictures;
  if (kept.empty() && shipped.empty()) return;
  auto name = picture_name(spec);
  if (name.empty()) return;
  cairo_surface_t* picture = nullptr;
  if (!kept.empty()) {
    w.picture_file = (kept / name).string();
    picture = read_picture(w.picture_file);  // none yet, or damaged: the page's first paint makes a new one
    w.picture_kept = picture != nullptr;
  }
  if (!picture && !shipped.empty()) {
    // Made from the same page at the same size (the name says so), on another
    // display: the page still keeps its own picture here when it paints.
    picture = read_picture(shipped / name);
    if (picture) trace("picture from the build %s", w.label);
  }
  if (!picture) return;
  w.picture = picture;
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(w.window), overlay);
  w.picture_area = gtk_drawing_area_new();
  g_signal_connect(w.picture_area, "draw", G_CALLBACK(on_picture_draw), &w);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), w.picture_area);
  gtk_widget_show_all(overlay);
  w.holder = overlay;
}

// The page has painted (or failed): it shows from now on.
void drop_picture(Win& w) {
  if (w.picture_area) gtk_widget_destroy(w.picture_area);
  w.picture_area = nullptr;
  if (w.picture) cairo_surface_destroy(w.picture);
  w.picture = nullptr;
}

// Written beside under another name and renamed over, so a picture is whole
// or absent; the pictures of this window's earlier builds and sizes, and
// anything a cut-short write left, go.
bool save_picture(cairo_surface_t* picture, const std::string& file) {
  namespace fs = std::filesystem;
  fs::path path(file);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::string name = path.filename().string();
  std::string prefix = name.substr(0, name.find('-') + 1);
  for (const auto& entry : fs::directory_iterator(path.parent_path(), ec)) {
    std::string other = entry.path().filename().string();
    if (other != name && other.starts_with(prefix)) fs::remove(entry.path(), ec);
  }
  fs::path temp = path;
  temp += ".tmp" + std::to_string(getpid());
  if (cairo_surface_write_to_png(picture, temp.c_str()) == CAIRO_STATUS_SUCCESS) {
    fs::rename(temp, path, ec);
    if (!ec) return true;
  }
  std::fprintf(stderr, "[shell] could not keep the picture %s\n", file.c_str());
  fs::remove(temp, ec);
  return false;
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> label(static_cast<std::string*>(data));
  GError* error = nullptr;
  cairo_surface_t* picture = webkit_web_view_get_snapshot_finish(reinterpret_cast<WebKitWebView*>(source), result, &error);
  if (error) g_error_free(error);
  if (!picture) return;
  if (Win* w = find_win(*label); w && !w->closed && !w->picture_file.empty())
    if (save_picture(picture, w->picture_file)) trace("picture kept %s", w->label);
  cairo_surface_destroy(picture);
}

// The page's first picture as the trader sees it, once its fonts are in (a
// picture in a stand-in font would change at the hand-over).
void keep_picture(Win& w) {
  webkit_web_view_call_async_javascript_function(
      w.view, "await document.fonts.ready; return true;", -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(reinterpret_cast<WebKitWebView*>(source), result, &error))
          g_object_unref(v);
        if (error) g_error_free(error);
        Win* w = find_win(*static_cast<std::string*>(data));
        if (!w || w->closed || w->view != reinterpret_cast<WebKitWebView*>(source)) {
          delete static_cast<std::string*>(data);  // the window went meanwhile
          return;
        }
        webkit_web_view_get_snapshot(w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                     on_snapshot, data);
      },
      new std::string(w.label));
}

GdkRGBA rgba(std::uint32_t rgb) {
  return GdkRGBA{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
}

// The window alone, painted in its background colour; shown at once when it
// is on show. Its page comes with `load_page`.
Win* open_window(const WindowSpec& spec) {
  auto owned = std::make_unique<Win>();
  Win* w = owned.get();
  w->label = spec.label;

  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window, spec.title.c_str());
  gtk_window_set_role(w->window, spec.label.c_str());  // lets tests and tools tell the windows apart
  gtk_window_set_default_size(w->window, spec.width, spec.height);
  gtk_window_set_resizable(w->window, spec.resizable);
  gtk_window_set_decorated(w->window, spec.decorations);
  if (spec.centred) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER_ALWAYS);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry g{};
    g.min_width = spec.min_width;
    g.min_height = spec.min_height;
    gtk_window_set_geometry_hints(w->window, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (!spec.maximisable || !spec.minimisable) gtk_window_set_type_hint(w->window, GDK_WINDOW_TYPE_HINT_DIALOG);
  char css[64];
  std::snprintf(css, sizeof css, "window { background-color: #%06x; }", spec.background & 0xffffff);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w->window)), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);

  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), w);
  g_signal_connect_after(w->window, "draw", G_CALLBACK(on_window_draw), w);

  {
    std::lock_guard lock(g_state->labels_mu);
    g_state->labels.insert(spec.label);
  }
  g_state->windows.emplace(spec.label, std::move(owned));
  if (spec.visible) {
    show_picture(*w, spec);
    gtk_widget_show(GTK_WIDGET(w->window));
    trace("window %s shown", w->label);
  } else {
    gtk_widget_realize(GTK_WIDGET(w->window));
    trace("window %s created hidden", w->label);
  }
  return w;
}

void on_view_close(WebKitWebView*, gpointer data) {
  post_main([label = static_cast<Win*>(data)->label] {
    if (Win* w = find_win(label); w && !w->closed) gtk_window_close(w->window);
  });
}

// The window's web view, in the same background colour, and its page.
void load_page(Win& win, const WindowSpec& spec) {
  Win* w = &win;
  // One content manager per view, so a call always knows its window.
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "zentavira", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::zentavira", G_CALLBACK(on_message), w);
  webkit_user_content_manager_register_script_message_handler_in_world(ucm, kKeysHandler, kKeysWorld);
  g_signal_connect(ucm, (std::string("script-message-received::") + kKeysHandler).c_str(), G_CALLBACK(on_key_seen), w);
  WebKitUserScript* keys = webkit_user_script_new_for_world(kKeysScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kKeysWorld,
                                                            nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, keys);
  webkit_user_script_unref(keys);
  w->view = static_cast<WebKitWebView*>(g_object_new(webkit_web_view_get_type(), "web-context", g_state->context,
                                         "user-content-manager", ucm, "is-controlled-by-automation",
                                         static_cast<gboolean>(g_state->automation), nullptr));
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_state->config.trace);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  GdkRGBA bg = rgba(spec.background);
  webkit_web_view_set_background_color(w->view, &bg);

  gtk_container_add(GTK_CONTAINER(w->holder ? w->holder : GTK_WIDGET(w->window)), GTK_WIDGET(w->view));
  gtk_widget_show(GTK_WIDGET(w->view));
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_press), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load), w);
  g_signal_connect(w->view, "load-failed", G_CALLBACK(on_load_failed), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_gone), w);
  g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), w);
  g_signal_connect_after(w->view, "draw", G_CALLBACK(on_draw), w);
  // Under automation, WebDriver's Close Window closes the window as its close button does.
  if (g_state->automation) g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), w);

  std::string uri = std::string(kPageOrigin) + "/" + spec.page;
  if (g_state->static_pages && spec.visible) uri = std::string(kPageOrigin) + std::string(kStaticPagePath);
  if (g_state->live_reference > 0 && spec.label == "main")
    uri = std::string(kPageOrigin) + std::string(kLiveReferencePath) + "?charts=" + std::to_string(g_state->live_reference);
  webkit_web_view_load_uri(w->view, uri.c_str());
}

Win* create_window(const WindowSpec& spec) {
  Win* w = open_window(spec);
  load_page(*w, spec);
  return w;
}

void serve(WebKitURISchemeRequest* req, gpointer) {
  auto fail_with = [req](const std::string& msg) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, msg.c_str());
    webkit_uri_scheme_request_finish_error(req, e);
    g_error_free(e);
  };
  std::string origin = std::string(kPageOrigin) + "/";
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  if (!uri || std::string_view(uri).substr(0, origin.size()) != origin) return fail_with("Unknown host.");
  const char* path = webkit_uri_scheme_request_get_path(req);
  std::string body;
  std::string type;
  // The page's own policy, except for the script worker's file, which carries the worker's.
  std::string policy = g_state->policy;
  if (g_state->static_pages && path && path == kStaticPagePath) {
    body = with_policy(std::string(kStaticPage), g_state->policy);
    type = "text/html";
  } else if (g_state->live_reference > 0 && path && path == kLiveReferencePath) {
    body = with_policy(std::string(kLiveReference), g_state->policy);
    type = "text/html";
  } else if (g_state->live_reference > 0 && path && path == kLiveReferenceScriptPath) {
    body = std::string(kLiveReferenceScript);
    type = "text/javascript";
  } else {
    auto asset = load_asset(*g_state->config.assets, path ? path : "/");
    if (!asset) return fail_with(asset.msg());
    body = asset->mime == "text/html" ? with_policy(asset->bytes, g_state->policy) : std::move(asset->bytes);
    type = asset->mime;
    policy = policy_for(asset->path, g_state->policy);
  }
  if (type.starts_with("text/") || type == "application/json") type += "; charset=utf-8";
  auto* holder = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(req, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Every window carries the product's icon rather than the desktop's generic one.
void set_window_icon() {
  auto png = window_icon_png();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

// A WebDriver session (WebKitWebDriver) drives the windows we already have:
// its first browsing context is the main window's page, or the splash's while
// the main page is not there yet; every other window is listed beside it.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer) {
  for (const char* label : {"main", "splash"})
    if (Win* w = find_win(label); w && !w->closed && w->view) return w->view;
  for (auto& [_, w] : g_state->windows)
    if (!w->closed && w->view) return w->view;
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  trace("automation session started%s", "");
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "zentavira");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), nullptr);
}

// WebKit's context with our scheme: made when the first page is wanted, since
// making it starts WebKit's own processes.
bool start_web_context() {
  if (g_state->context) return true;
  if (auto missing = load_webkit(); !missing.empty()) {
    std::fprintf(stderr, "[shell] cannot load WebKit: %s\n", missing.c_str());
    return false;
  }
  trace("webkit loaded%s", "");
  g_state->context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(g_state->context, "zentavira", serve, nullptr, nullptr);
  g_signal_connect(g_state->context, "download-started", G_CALLBACK(on_download_started), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(g_state->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "zentavira");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zentavira");
  if (g_state->automation) {
    webkit_web_context_set_automation_allowed(g_state->context, TRUE);
    g_signal_connect(g_state->context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    std::fprintf(stderr, "[shell] automation allowed (%s)\n", kAutomationSwitch);
  }
  return true;
}

// The hidden windows with their pages, then the setup hook: once the first
// page on show has painted (or failed, or its window went), or after a while
// in any case.
void start_hidden_windows() {
  if (!g_state->pages_started || g_state->hidden_started) return;
  g_state->hidden_started = true;
  for (const auto& spec : g_state->config.windows)
    if (!spec.visible) create_window(spec);
  if (g_state->config.setup) {
    auto r = g_state->config.setup(g_state->host);
    if (!r) {
      std::fprintf(stderr, "[shell] start-up failed: %s\n", r.msg().c_str());
      g_state->exit_code = 1;
      g_state->held_calls.clear();  // each is rejected as it goes
      gtk_main_quit();
      return;
    }
  }
  g_state->setup_done = true;
  for (auto& e : std::exchange(g_state->held_events, {})) run_event(std::move(e));
  for (auto& c : std::exchange(g_state->held_calls, {})) dispatch(c);
  if (g_state->windows.empty()) gtk_main_quit();
}

constexpr guint kHiddenWindowsAtLatestMs = 3000;

// The pages of the windows on show, once those have shown their first
// picture (or after a short while, should the picture never come).
void start_pages() {
  if (g_state->pages_started) return;
  g_state->pages_started = true;
  if (!start_web_context()) {
    g_state->exit_code = 1;
    gtk_main_quit();
    return;
  }
  trace("web context made%s", "");
  bool any = false;
  for (const auto& spec : g_state->config.windows)
    if (spec.visible)
      if (Win* w = find_win(spec.label); w && !w->closed) {
        load_page(*w, spec);
        any = true;
      }
  trace("pages started%s", "");
  if (!any) return start_hidden_windows();
  g_timeout_add(kHiddenWindowsAtLatestMs, [](gpointer) -> gboolean {
    start_hidden_windows();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

constexpr guint kPagesAtLatestMs = 200;

// True when argv holds `name`, which is taken out so that the toolkit never sees it.
bool take_switch(int& argc, char** argv, std::string_view name) {
  bool found = false;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && name == argv[i])
      found = true;
    else
      argv[out++] = argv[i];
  }
  if (out < argc) argv[out] = nullptr;
  argc = out;
  return found;
}

gboolean on_ready(gpointer) {
  // The windows on show come first, in their background colour, before
  // WebKit starts: the trader sees the splash while WebKit's processes load.
  bool any = false;
  for (const auto& spec : g_state->config.windows)
    if (spec.visible) {
      open_window(spec);
      any = true;
    }
  if (!any) {
    start_pages();
    return G_SOURCE_REMOVE;
  }
  g_timeout_add(kPagesAtLatestMs, [](gpointer) -> gboolean {
    start_pages();
    return G_SOURCE_REMOVE;
  }, nullptr);
  return G_SOURCE_REMOVE;
}

Result<int> run(ShellConfig config, int argc, char** argv) {
  static State state;
  g_state = &state;
  state.config = std::move(config);
  state.policy = content_security_policy(*state.config.assets);
  state.host = std::make_shared<Host>();
  state.automation = take_switch(argc, argv, kAutomationSwitch);
  const char* static_pages = std::getenv("ZENTAVIRA_SHELL_STATIC_PAGES");
  state.static_pages = static_pages && *static_pages && std::string_view(static_pages) != "0";
  // The number of reference charts: 1 or 2 (anything else leaves the pages as they are).
  if (const char* live = std::getenv("ZENTAVIRA_SHELL_LIVE_REFERENCE"); live && (*live == '1' || *live == '2') && !live[1])
    state.live_reference = *live - '0';

  trace("shell module loaded%s", "");
  g_set_prgname("zentavira");
  if (!gtk_init_check(&argc, &argv)) return fail("cannot open the display");
  gdk_event_handler_set(on_input, nullptr, nullptr);
  trace("display open%s", "");
  set_window_icon();
  g_idle_add(on_ready, nullptr);
  gtk_main();
  if (state.exit_code == 0 && state.config.on_run_event) state.config.on_run_event(RunEvent{RunEventKind::Exit, {}});
  return Result<int>(state.exit_code);
}

const ShellModule kModule{kShellModuleVersion, sizeof(ShellConfig), run};

}  // namespace

}  // namespace zv::shell

// The module's only exported symbol (see the version script beside it).
extern "C" __attribute__((visibility("default"))) const zv::shell::ShellModule* zentavira_shell_module() {
  return &zv::shell::kModule;
}
