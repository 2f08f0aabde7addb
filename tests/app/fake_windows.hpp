// Windows as the boot sees them, for the boot's tests.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/boot.hpp"

namespace zv::app::testing {
// Windows as the boot sees them, with a log of every request in order.
class FakeWindows : public zv::shell::WindowHost {
 public:
  bool has_window(std::string_view label) override {
    std::lock_guard l(mu);
    return (label == "main" && main) || (label == "splash" && splash);
  }
  bool show(std::string_view l) override { return act("show", l); }
  bool unminimise(std::string_view l) override { return act("unminimise", l); }
  bool focus(std::string_view l) override { return act("focus", l); }
  bool close(std::string_view l) override {
    bool ok = act("close", l);
    std::lock_guard g(mu);
    if (l == "splash") splash = false;
    return ok;
  }
  bool emit_to(std::string_view label, std::string_view event, std::string_view payload) override {
    std::lock_guard g(mu);
    events.push_back(std::string(label) + " " + std::string(event) + " " + std::string(payload));
    return true;
  }
  void emit_all(std::string_view, std::string_view) override {}

  bool act(const char* what, std::string_view label) {
    std::lock_guard g(mu);
    log.push_back(std::string(what) + " " + std::string(label));
    return true;
  }
  std::vector<std::string> requests() {
    std::lock_guard g(mu);
    return log;
  }
  std::string last_event() {
    std::lock_guard g(mu);
    return events.empty() ? "" : events.back();
  }

  std::mutex mu;
  bool main = true;
  bool splash = true;
  std::vector<std::string> log;
  std::vector<std::string> events;
};

inline const std::vector<std::string> kHandOver = {"show main", "unminimise main", "focus main", "close splash"};

struct Fixture {
  std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
  std::shared_ptr<Boot> boot = std::make_shared<Boot>(windows);
};

}  // namespace zv::app::testing
