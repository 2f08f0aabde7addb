/*
 * Answers requests about terminals by looking each one up afresh and passing the action to the
 * desk's one launcher. Start, and setup of a terminal that is down, both go through the private
 * launch step. Setup of a running terminal is a stop, an edit of its service list and a new start,
 * in that order. Each of these reports a text, a success flag and a flag saying that a restart is
 * needed.
 */
#include "app/terminal_desk.hpp"

#include "bridge/bridge.hpp"
#include "store/store.hpp"

namespace zv::app {

namespace {

namespace tm = terminals;

constexpr std::string_view kNotFound = "That terminal was not found on this PC.";
constexpr std::string_view kMustRestart =
    "The terminal is running. It reads its list of services only when it starts, so it has to be restarted once.";
constexpr std::string_view kRestartRefused =
    "The terminal did not close when asked. Close it yourself, then try again.";
constexpr std::string_view kStopRefused =
    "The terminal did not close when asked. It may be waiting for an answer in one of its own windows: show it "
    "and look.";

// Success carries no text and failure carries the result's own message. The last flag stays false
// here, as only setup asks for a restart.
server::TermOutcome outcome_of(const Result<void>& r) {
  if (r) return {"", true, false};
  return {r.msg(), false, false};
}

server::TermOutcome failed(std::string_view msg) { return {std::string(msg), false, false}; }

class Desk final : public server::TerminalDesk {
 public:
  Desk(std::shared_ptr<BridgeHub> hub, std::shared_ptr<Store> store, TerminalDeskOptions options)
      : hub_(std::move(hub)),
        store_(std::move(store)),
        finder_(options.appdata),
        launcher_(std::make_shared<tm::Launcher>(options.times)),
        stop_wait_(options.stop_wait) {}

  const tm::Launcher& launcher() const { return *launcher_; }

  std::vector<TerminalInfo> terminal_list() override {
    return tm::build_terminal_list(finder_.discover(), *hub_, *store_, *launcher_);
  }

  std::optional<std::string> terminal_icon(const std::string& term) override {
    return icons_.terminal_icon(finder_, *hub_, term);
  }

  std::optional<std::filesystem::path> terminal_data_dir(const std::string& term) override {
    return tm::terminal_dirs(finder_, *hub_, term).data;
  }

  std::vector<std::string> indicator_files(const std::filesystem::path& data_dir) override {
    return tm::list_indicator_files(data_dir);
  }

  Result<void> install_bridge(const std::string& term) override { return finder_.install_bridge_for(term); }

  void set_close_on_exit(bool on) override { launcher_->set_close_on_exit(on); }

  server::TermOutcome start(const std::string& term, const std::string& show) override {
    auto t = finder_.find_terminal(term);
    if (!t) return failed(kNotFound);
    return launch(*t, show);
  }

  server::TermOutcome setup(const std::string& term, bool restart, const std::string& show) override {
    // The connection is looked at once, before the work; a reconnect meanwhile
    // does not change what this set-up decided.
    bool connected = false;
    // Stays 0 without a connection, so it means something only together with `connected`.
    std::uint16_t proto = 0;
    if (auto conn = hub_->find_connection(term)) {
      connected = true;
      proto = conn->proto;
    }
    auto t = finder_.find_terminal(term);
    if (!t) return failed(kNotFound);
    if (!tm::is_terminal_running(t->install_dir())) return launch(*t, show);
    // A live connection below protocol 4 counts as not set up even when the service is listed and
    // the bridge is current: proto 3 leads on to the restart, proto 4 does not. Without a
    // connection the two stored facts decide alone.
    const bool set_up = t->service_listed && t->bridge_current && !(connected && proto < 4);
    if (set_up) return {"", true, false};
    // Without leave to restart, the running terminal is left open and only the bridge installation
    // is attempted. The true flag tells the caller to come back with `restart` set.
    if (!restart) {
      (void)finder_.install_bridge_for(term);
      return {std::string(kMustRestart), false, true};
    }
    // Read before the stop, because afterwards there is no window left to ask about. A terminal
    // that was hidden comes back hidden, whatever `show` says.
    const auto windows = tm::terminal_windows(*launcher_, tm::running_terminals(), t->install_dir());
    const bool was_hidden = windows && windows->hidden;
    if (!tm::stop_terminal(*launcher_, t->install_dir(), stop_wait_)) return failed(kRestartRefused);
    // Has to fall between the stop and the start, since a terminal reads its service list only
    // while starting.
    if (auto enabled = tm::enable_bridge_service(t->data_dir()); !enabled) return outcome_of(enabled);
    const auto mode = was_hidden ? tm::StartMode::Hidden : tm::start_mode_of(show);
    return outcome_of(tm::start_terminal(*launcher_, t->install_dir(), mode));
  }

  // 2 hides and 1 shows; every other value, 0 included, asks the terminal to close and waits up to
  // `stop_wait_`.
  server::TermOutcome window_op(const std::string& term, int op) override {
    auto t = finder_.find_terminal(term);
    if (!t) return failed(kNotFound);
    if (op == 2) return outcome_of(tm::hide_terminal(*launcher_, t->install_dir()));
    if (op == 1) return outcome_of(tm::show_terminal(*launcher_, t->install_dir()));
    if (!tm::stop_terminal(*launcher_, t->install_dir(), stop_wait_)) return failed(kStopRefused);
    return {"", true, false};
  }

 private:
  // A terminal already running counts as success and its window is left as it is, so `show`
  // matters only for a real start.
  server::TermOutcome launch(const tm::Terminal& t, const std::string& show) {
    if (tm::is_terminal_running(t.install_dir())) return {"", true, false};
    if (auto enabled = tm::enable_bridge_service(t.data_dir()); !enabled) return outcome_of(enabled);
    // A terminal that has never logged in needs its window for the login.
    const auto mode = t.ready ? tm::start_mode_of(show) : tm::StartMode::Normal;
    return outcome_of(tm::start_terminal(*launcher_, t.install_dir(), mode));
  }

  std::shared_ptr<BridgeHub> hub_;
  std::shared_ptr<Store> store_;
  tm::TerminalFinder finder_;
  std::shared_ptr<tm::Launcher> launcher_;
  std::chrono::milliseconds stop_wait_;
  tm::IconCache icons_;
};

}  // namespace

std::shared_ptr<server::TerminalDesk> make_terminal_desk(std::shared_ptr<BridgeHub> hub, std::shared_ptr<Store> store,
                                                         TerminalDeskOptions options) {
  return std::make_shared<Desk>(std::move(hub), std::move(store), std::move(options));
}

void close_started_terminals(const std::shared_ptr<server::TerminalDesk>& desk) {
  // The cast gives null for a null desk as well as for another implementation, so both are passed
  // over.
  if (auto* d = dynamic_cast<Desk*>(desk.get())) tm::close_started_terminals(d->launcher());
}

}  // namespace zv::app
