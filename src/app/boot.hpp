// The hand-over from the splash window to the main window: the note the
// splash shows, the two reports that make the boot ready (the main page's and
// the start-up update task's), the watchdog, and the one-time end of the boot.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "shell/shell.hpp"

namespace zv::app {

struct BootNote {
  std::string text;
  float progress = 0;
  bool ready = false;
};

// {"text":..,"progress":..,"ready":..}; progress in its shortest float form.
std::string boot_note_json(const BootNote& note);

class Boot {
 public:
  explicit Boot(std::shared_ptr<shell::WindowHost> windows);

  BootNote snapshot() const;
  // Stores the note, then sends it to the splash as "boot-note".
  void set_note(BootNote note);
  // The update code's progress on the splash; the pages' notes are dropped meanwhile.
  void backend_note(std::string text, double progress);
  void clear_backend_note();
  // The main page's start steps; dropped while the update code owns the splash.
  void page_note(std::string text, double progress);
  // The two reports: the main page's `boot_done`, the update task's end.
  void ui_finished();
  void update_finished();
  // Sets the ready note once both reports are in; ends the boot when the
  // splash is already gone.
  void mark_ready();
  // Shows, un-minimises and focuses main, then closes the splash; once only.
  void finish();

  bool finished() const { return finished_.load(); }
  bool backend_owns_note() const { return backend_note_.load(); }

  // The watchdog's body: 30 s, then up to 600 s more while the update code
  // owns the splash, then `finish`. `sleep` is the clock (injected by tests).
  using Sleep = std::function<void(std::chrono::milliseconds)>;
  void watchdog(const Sleep& sleep);

 private:
  std::shared_ptr<shell::WindowHost> windows_;
  mutable std::mutex mu_;
  BootNote note_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> ui_done_{false};
  std::atomic<bool> update_done_{false};
  std::atomic<bool> backend_note_{false};
};

// Runs the watchdog on a detached thread of its own.
void start_boot_watchdog(std::shared_ptr<Boot> boot, Boot::Sleep sleep = {});

}  // namespace zv::app
