// Command-line switches of the simulated feed: what it says in its hello, how it
// reaches the core, and which misbehaviour it shows so every error path of the
// core's bridge can be driven from outside.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace zv::simfeed {

struct Options {
  // Connection.
  bool legacy_pipe = false;  // connect to vrexcharts.bridge.v1 instead of zentavira.bridge.v1
  std::string pipe_dir;      // empty: the pipe layer's default
  bool once = false;         // exit instead of reconnecting
  int retry_ms = 1000;

  // Hello.
  std::uint16_t proto = 4;
  std::string server = "Zentavira-Simulated";
  std::int32_t gmt_offset = 7200;
  std::string company = "Zentavira Simulated Markets";
  std::string data_path = "DEVFEED";
  std::string install_path;
  bool demo = true;
  bool online = true;

  // Market and pushes.
  std::uint64_t seed = 0;
  std::optional<std::int64_t> clock;  // server-clock seconds to start from instead of now
  int status_ms = 30000;
  int live_ms = 250;
  bool toggle_online = false;

  // Faults.
  bool no_hello = false;
  bool wrong_first_frame = false;
  bool cut_hello = false;
  bool cut_frame = false;
  std::optional<std::uint32_t> bad_length;
  std::set<std::uint16_t> truncate;                  // frame kinds sent cut short
  std::map<std::uint16_t, int> delay_ms;             // request kind -> delay
  std::map<std::uint16_t, std::uint16_t> wrong_reply;  // request kind -> reply kind sent
  std::map<std::uint16_t, std::string> error_reply;  // request kind -> error text
  bool silent = false;
  std::uint32_t close_pending = 0;
  bool more_always = false;
  std::uint32_t page_ticks = 0;  // most ticks per reply page; 0: as many as asked

  bool help = false;
};

// Reads the switches (without the program name). Fails with a sentence naming the
// switch that is unknown, lacks its value or has a value out of range.
Result<Options> parse_options(const std::vector<std::string>& args);

// The text printed by --help.
std::string usage_text();

}  // namespace zv::simfeed
