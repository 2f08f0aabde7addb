// The boot hand-over. Notes go to the splash after the lock is released; the
// end of the boot is decided by one atomic exchange, whoever gets there first.
#include "app/boot.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace zv::app {

namespace {

float clamp_progress(double p) {
  if (std::isnan(p)) return 0;
  return static_cast<float>(std::clamp(p, 0.0, 1.0));
}

}  // namespace

std::string boot_note_json(const BootNote& note) {
  char num[32];
  auto end = std::to_chars(num, num + sizeof num, note.progress).ptr;
  std::string out = "{\"text\":";
  out += boost::json::serialize(boost::json::string(note.text));
  out += ",\"progress\":";
  out.append(num, end);
  out += ",\"ready\":";
  out += note.ready ? "true" : "false";
  out += '}';
  return out;
}

Boot::Boot(std::shared_ptr<shell::WindowHost> windows) : windows_(std::move(windows)) {}

BootNote Boot::snapshot() const {
  std::lock_guard lock(mu_);
  return note_;
}

void Boot::set_note(BootNote note) {
  std::string payload = boot_note_json(note);
  {
    std::lock_guard lock(mu_);
    note_ = std::move(note);
  }
  windows_->emit_to("splash", "boot-note", payload);
}

void Boot::backend_note(std::string text, double progress) {
  backend_note_.exchange(true);
  set_note(BootNote{std::move(text), clamp_progress(progress), false});
}

void Boot::clear_backend_note() { backend_note_.exchange(false); }

void Boot::page_note(std::string text, double progress) {
  if (backend_note_.load()) return;
  set_note(BootNote{std::move(text), clamp_progress(progress), false});
}

void Boot::ui_finished() {
  ui_done_.exchange(true);
  mark_ready();
}

void Boot::update_finished() {
  update_done_.exchange(true);
  mark_ready();
}

void Boot::mark_ready() {
  if (!ui_done_.load() || !update_done_.load()) return;
  set_note(BootNote{"Ready", 1.0f, true});
  if (!windows_->has_window("splash")) finish();
}

void Boot::finish() {
  if (finished_.exchange(true)) return;
  if (windows_->has_window("main")) {
    windows_->show("main");
    windows_->unminimise("main");
    windows_->focus("main");
  }
  if (windows_->has_window("splash")) windows_->close("splash");
}

void Boot::watchdog(const Sleep& sleep) {
  using namespace std::chrono_literals;
  sleep(30s);
  for (int i = 0; i < 600 && backend_note_.load(); ++i) sleep(1s);
  finish();
}

void start_boot_watchdog(std::shared_ptr<Boot> boot, Boot::Sleep sleep) {
  if (!sleep) sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  std::thread([boot = std::move(boot), sleep = std::move(sleep)] { boot->watchdog(sleep); }).detach();
}

}  // namespace zv::app
