// The fake terminal behind the MQL5 functions of mql5.hpp: who it is, which
// market it shows (the simulated feed's synthetic one) and its clock. The host
// program sets it up before it runs the bridge's OnStart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mql::host {

struct Terminal {
  std::string data_path;     // TERMINAL_DATA_PATH
  std::string install_path;  // TERMINAL_PATH
  std::string company;       // ACCOUNT_COMPANY and TERMINAL_COMPANY
  std::string server;        // ACCOUNT_SERVER
  std::int32_t gmt_offset = 0;  // the trade server's offset from UTC, seconds
  bool online = true;           // TERMINAL_CONNECTED
  bool demo = true;             // ACCOUNT_TRADE_MODE
  long leverage = 100;          // ACCOUNT_LEVERAGE
  std::string account_currency = "USD";
  std::uint64_t seed = 0;                 // the synthetic market's seed
  std::optional<std::int64_t> clock;      // server-clock seconds to start from instead of now
  // The resolution of tick times in milliseconds: with more than 1, ticks
  // close together share one time_msc, as a busy real symbol's often do.
  std::int64_t tick_time_step_ms = 1;
  // The terminal stops the service once its first pipe has ended, or the
  // first attempt to open one has failed (a test's one-shot run).
  bool stop_when_pipe_ends = false;
};

// Must be called once before anything of mql5.hpp is used.
void open_terminal(const Terminal& t);
// IsStopped() turns true (safe from a signal handler).
void request_stop();

}  // namespace mql::host
