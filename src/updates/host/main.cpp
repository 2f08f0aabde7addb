// update-host: the update commands without any window, for page tests and
// tools. It makes the update state as the desktop application does (the
// settings file in the config folder, ZENTAVIRA_UPDATE_FEED for the manifest
// address, the program's own signing key) and answers the four desktop
// commands over standard input and output, one JSON object a line:
//
//   in:  {"id":1,"cmd":"update_check","args":{}}
//   out: {"id":1,"state":{...}}              the command's answer
//        {"id":1,"error":"..."}              a command it cannot run
//        {"event":"update-state","state":{...}}  every change, as the shell sends it
//
//   update-host [--config-dir DIR] [--ca FILE] [--version V]
//
// --ca trusts that CA file instead of the system's (a loopback server's test
// CA). It prints "ready" once it reads commands and ends when its input does.
// The check and the installation run on the blocking pool, so an answer may
// come after later ones; a started installer ends the process, as in the app.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "updates/updates.hpp"

namespace {

std::mutex out_mu;

void put_line(const std::string& line) {
  std::lock_guard lock(out_mu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string id_json(const boost::json::value& id) { return boost::json::serialize(id); }

void answer(const boost::json::value& id, const std::string& state_json) {
  put_line("{\"id\":" + id_json(id) + ",\"state\":" + state_json + "}");
}

void refuse(const boost::json::value& id, const std::string& text) {
  put_line("{\"id\":" + id_json(id) + ",\"error\":" + boost::json::serialize(boost::json::string(text)) + "}");
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> config_dir;
  zv::updates::UpdaterConfig config;
  config.version = "1.0.1";
  config.build = std::string(zv::updates::release_build());
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--config-dir" && i + 1 < argc) {
      config_dir = argv[++i];
    } else if (a == "--ca" && i + 1 < argc) {
      config.ca_file = argv[++i];
    } else if (a == "--version" && i + 1 < argc) {
      config.version = argv[++i];
    } else {
      std::cerr << "usage: update-host [--config-dir DIR] [--ca FILE] [--version V]\n";
      return 2;
    }
  }

  zv::updates::UpdateHooks hooks;
  hooks.emit_state = [](const zv::updates::UpdateState& s) {
    put_line("{\"event\":\"update-state\",\"state\":" + zv::updates::update_state_json(s) + "}");
  };
  auto updates = zv::updates::load_updates(std::move(config), config_dir, std::move(hooks));
  const boost::json::object no_args;
  put_line("ready");

  for (std::string line; std::getline(std::cin, line);) {
    if (line.empty()) continue;
    boost::system::error_code ec;
    auto msg = boost::json::parse(line, ec);
    if (ec || !msg.is_object()) {
      refuse(nullptr, "not a JSON object");
      continue;
    }
    const auto& o = msg.get_object();
    boost::json::value id = o.contains("id") ? o.at("id") : boost::json::value(nullptr);
    const auto* cmd = o.if_contains("cmd");
    const std::string name = cmd && cmd->is_string() ? std::string(cmd->get_string()) : std::string();
    const auto* args = o.if_contains("args");
    zv::updates::UpdateReply reply{[id](std::string state) { answer(id, state); },
                                   [id](std::string message) { refuse(id, message); }};
    if (!zv::updates::answer_update_command(updates, name, args && args->is_object() ? args->get_object() : no_args,
                                            std::move(reply)))
      refuse(id, "Command " + name + " not found");
  }
  // Nothing to tear down in order: pending work ends with the process.
  std::fflush(stdout);
  std::_Exit(0);
}
