// What the launcher tests ask of a terminal's windows, on Linux (the fake
// terminal under Xvfb) and on Windows (under Wine) alike.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "terminals/terminals.hpp"

namespace zv::testing::window_checks {

// The terminal window of the process, if it has one now.
inline std::optional<terminals::WindowFacts> main_window(std::uint32_t pid) {
  for (const auto& w : terminals::process_windows(pid)) {
    if (w.terminal_class) return w;
  }
  return std::nullopt;
}

// Whether the pid's main window is there and `holds` of it. A window that has
// gone (its program ended, the display lost) holds nothing, so a check that
// waits for it fails plainly.
template <class F>
bool main_window_is(std::uint32_t pid, F holds) {
  const auto w = main_window(pid);
  return w && holds(*w);
}
inline constexpr auto shown = [](const terminals::WindowFacts& w) { return w.visible; };
inline constexpr auto withdrawn = [](const terminals::WindowFacts& w) { return !w.visible; };
inline constexpr auto iconic = [](const terminals::WindowFacts& w) { return w.iconic; };
inline constexpr auto restored = [](const terminals::WindowFacts& w) { return w.visible && !w.iconic; };

// Whether the launcher counts the terminal's windows hidden; none when it
// finds no window of it.
inline std::optional<bool> windows_hidden(terminals::Launcher& launcher, const std::filesystem::path& dir) {
  const auto state = terminals::terminal_windows(launcher, terminals::running_terminals(), dir);
  return state ? std::optional<bool>(state->hidden) : std::nullopt;
}

}  // namespace zv::testing::window_checks
