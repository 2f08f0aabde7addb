// The handles every client task and request task of the local endpoint gets,
// and the seam to terminal management: the terminal list, icons, the bridge
// installation and the launcher's operations are answered through
// `TerminalDesk`, which the application wires to terminal management.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "bridge/bridge.hpp"
#include "platform/result.hpp"
#include "protocol/records.hpp"
#include "server/bars_in_flight.hpp"
#include "store/store.hpp"

namespace zv::services {
class SecretStore;
}

namespace zv::server {

// The outcome of a terminal operation, sent as "term_result".
struct TermOutcome {
  std::string msg;
  bool ok = false;
  bool needsRestart = false;
};

// What the endpoint needs of terminal management. Every call may block on the
// file system or processes; the endpoint runs the operations on the blocking pool.
class TerminalDesk {
 public:
  virtual ~TerminalDesk() = default;
  // The full "terminals" list: discovered terminals first, then the connected
  // ones that discovery did not find. Also keeps terminals.json up to date.
  virtual std::vector<TerminalInfo> terminal_list() = 0;
  // Base64 of the terminal's icon file, or none.
  virtual std::optional<std::string> terminal_icon(const std::string& term) = 0;
  // The terminal's data folder, when known (not for the simulated feed).
  virtual std::optional<std::filesystem::path> terminal_data_dir(const std::string& term) = 0;
  // The indicator files under a data folder's MQL5/Indicators, relative, sorted.
  virtual std::vector<std::string> indicator_files(const std::filesystem::path& data_dir) = 0;
  virtual Result<void> install_bridge(const std::string& term) = 0;
  virtual void set_close_on_exit(bool on) = 0;
  // show: "hidden", "minimised" or "normal".
  virtual TermOutcome start(const std::string& term, const std::string& show) = 0;
  virtual TermOutcome setup(const std::string& term, bool restart, const std::string& show) = 0;
  // op: 0 stop, 1 show, 2 hide.
  virtual TermOutcome window_op(const std::string& term, int op) = 0;
};

struct ServerContext {
  std::filesystem::path news_cache;  // calendar/forexfactory.json in the data folder
  std::shared_ptr<BridgeHub> hub;
  std::shared_ptr<TickCache> ticks;
  std::shared_ptr<Store> store;
  std::shared_ptr<TerminalDesk> terminals;      // also holds the icon cache and the launcher
  std::shared_ptr<services::SecretStore> secrets;
  // Live bars requests on their way, shared by every client of this core.
  std::shared_ptr<BarsInFlight> bars_in_flight = std::make_shared<BarsInFlight>();
  BridgeTimeouts limits;                        // shrunk by tests
  std::chrono::milliseconds spec_retry{300};    // pause before asking a spec again
};

}  // namespace zv::server
