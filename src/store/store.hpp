// The data folder: everything connected terminals sent (symbols, specifications,
// the terminal calendar, bars and ticks), filed under each terminal's trade server,
// and the settings the user interface mirrors. Serves the request handlers, so a
// terminal that is not running can still be charted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "protocol/records.hpp"
#include "protocol/series_frame.hpp"

namespace zv {

// ---- files and paths ------------------------------------------------------

// Keeps ASCII letters, digits and # + - . _; every other character (one per
// Unicode scalar, not per byte) becomes '_'. A component that would still name
// a folder itself or its parent ("", ".", "..") is rewritten to underscores, so
// no caller text can leave its folder.
std::string clean_path_component(std::string_view text);

// The cleaned text when cleaning changed nothing; otherwise the cleaned text, a
// '~' and a digest of the text itself (16 hex digits), so that two texts that
// clean alike ("chart/EURUSD" and "chart_EURUSD") never name one file. '~' is
// never kept by cleaning, so a digested name cannot meet an undigested one.
std::string distinct_path_component(std::string_view text);

// The longest cleaned component kept as its file or folder name.
inline constexpr std::size_t max_plain_component_bytes = 220;

// The name under which `name` is filed in `folder`: its cleaned text, or, when
// that is longer than max_plain_component_bytes (a name the system could not
// take with the store's endings), a shortened name of its own: the cleaned
// text's start, '~' and a digest. The full name is kept beside it in a label
// file (the shortened name and ".name") that later look-ups read back, so two
// long names never share a file. The label is written when the name is first
// looked up.
std::string stored_component(const std::filesystem::path& folder, std::string_view name);

// Writes the whole file through a temporary file with a name of its own in the
// target's folder, then renames it over the target. On failure the target keeps
// its previous content and the failure is logged once with the system's reason.
Result<void> write_atomic(const std::filesystem::path& target, std::string_view bytes);

// The whole file, or none when it is missing or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

// ---- bars ------------------------------------------------------------------

inline constexpr std::size_t max_stored_bars = 400'000;
inline constexpr std::size_t max_stored_events = 40'000;
inline constexpr std::size_t max_user_key_bytes = 200;
inline constexpr std::size_t max_user_value_bytes = 16'777'216;

// A bars file's values, six per bar; empty when missing or not a whole number of bars.
std::vector<double> read_bar_values(const std::filesystem::path& file);

// ---- the store -------------------------------------------------------------

class Store {
 public:
  explicit Store(std::filesystem::path root, std::map<std::string, std::string> saved_servers = {});

  const std::filesystem::path& root() const { return root_; }

  // terminals.json: the trade server each terminal id last reported.
  void remember_server(const std::string& term, const std::string& server);
  std::optional<std::string> remembered_server(const std::string& term) const;

  std::filesystem::path symbols_path(std::string_view server) const;
  std::filesystem::path spec_path(std::string_view server, std::string_view symbol) const;
  std::filesystem::path calendar_path(std::string_view server) const;
  std::filesystem::path bars_path(std::string_view server, std::string_view symbol,
                                  std::uint32_t timeframe) const;
  std::filesystem::path user_dir(std::string_view scope) const;

  std::optional<std::vector<SymbolInfo>> load_symbols(std::string_view server) const;
  void save_symbols(std::string_view server, const std::vector<SymbolInfo>& symbols) const;
  std::optional<SymbolSpec> load_spec(std::string_view server, std::string_view symbol) const;
  void save_spec(std::string_view server, std::string_view symbol, const SymbolSpec& spec) const;
  std::vector<CalendarEvent> read_calendar(std::string_view server, std::int64_t from,
                                           std::int64_t to) const;
  void merge_calendar(std::string_view server, std::int64_t from, std::int64_t to,
                      const std::vector<CalendarEvent>& events) const;

  // The last `count` bars up to and including `to` (0: the latest bars), six values each.
  SeriesValues read_bars(std::string_view server, std::string_view symbol,
                         std::uint32_t timeframe, std::int64_t to, std::size_t count) const;
  // The same as read_bars when the page cache holds every byte it needs, so it
  // never waits for the disk and may run on an I/O thread; none when it would
  // have to wait, and for bars up to a time (`to` not 0).
  std::optional<SeriesValues> read_cached_bars(std::string_view server, std::string_view symbol,
                                               std::uint32_t timeframe, std::int64_t to,
                                               std::size_t count) const;
  // Merges one bars answer of a terminal, given the `to` it was requested with.
  void merge_bars(std::string_view server, std::string_view symbol, std::uint32_t timeframe,
                  std::span<const double> batch, std::int64_t to) const;

  // The file of one setting: the key's distinct path component and ".json" in
  // the scope's folder.
  std::filesystem::path user_file(std::string_view scope, std::string_view key) const;
  std::map<std::string, std::string> list_user_entries(std::string_view scope) const;
  // A value of none deletes the key. A key stored under its merely cleaned name
  // by an earlier version moves to its distinct name at its next change.
  void set_user_entry(std::string_view scope, std::string_view key,
                      const std::optional<std::string>& value) const;

 private:
  void write_servers_locked();

  std::filesystem::path root_;
  mutable std::mutex servers_mutex_;
  std::map<std::string, std::string> saved_servers_;
};

// Reads terminals.json; a missing or unreadable one starts an empty map.
std::shared_ptr<Store> open_store(std::filesystem::path root);

// The pure merge rules, kept apart from the files so benchmarks and tests can
// look at them directly. merged_bars gives none when the file is to stay as it is.
std::optional<std::vector<double>> merged_bars(const std::vector<double>& stored,
                                               const std::vector<double>& batch,
                                               std::int64_t to);

std::optional<std::vector<CalendarEvent>> load_calendar_file(const std::filesystem::path& file);
std::vector<CalendarEvent> merged_calendar(std::vector<CalendarEvent> stored, std::int64_t from,
                                           std::int64_t to,
                                           const std::vector<CalendarEvent>& events);

// ---- ticks -----------------------------------------------------------------

inline constexpr std::int64_t ms_per_day = 86'400'000;
inline constexpr std::size_t remembered_tick_days = 6;
inline constexpr std::int64_t max_days_per_tick_request = 10;

// Day number of a tick time in ms: rounded towards minus infinity.
std::int64_t tick_day_of(std::int64_t time_ms);
// [start, end) of a day in ms, saturating at the ends of the 64-bit range.
std::int64_t tick_day_start(std::int64_t day);
std::int64_t tick_day_end(std::int64_t day);
// A tick time held as f64, as a signed 64-bit integer: saturating, NaN as 0.
std::int64_t tick_time_to_i64(double t);

// One day of ticks, three values per tick (time ms, bid, ask), shared read-only.
using TickValues = std::shared_ptr<const std::vector<double>>;

struct HeldTickDay {
  TickValues values;
  // False while the day was held as "today" (the terminal may still add ticks)
  // or when its fetch stopped at the page limit: it is completed from the
  // terminal before it is served as a whole past day.
  bool complete = false;
};

class TickCache {
 public:
  // Unix time in whole seconds; injectable so tests can move the day boundary.
  using Clock = std::function<std::int64_t()>;

  TickCache(std::filesystem::path data_dir, Clock clock);

  const std::filesystem::path& dir() const { return dir_; }
  std::int64_t now_seconds() const { return clock_(); }

  std::filesystem::path tick_day_path(std::string_view server, std::string_view symbol,
                                      std::int64_t day) const;
  // Stores the day as the newest entry, replacing one with the same key and
  // pushing out the oldest beyond six.
  void remember_tick_day(std::string key, HeldTickDay day);
  std::optional<HeldTickDay> find_tick_day(const std::string& key) const;
  // Keys held, oldest first (for tests and diagnostics).
  std::vector<std::string> held_keys() const;

 private:
  struct Entry {
    std::string key;
    HeldTickDay day;
  };
  std::filesystem::path dir_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::deque<Entry> recent_;
};

std::shared_ptr<TickCache> new_tick_cache(const std::filesystem::path& data_dir,
                                          TickCache::Clock clock = {});

std::string tick_day_key(std::string_view server, std::string_view symbol, std::int64_t day);

// What one paged fetch brought: the ticks in time order, and whether it stopped
// at the page limit while the terminal had more, so the range is not whole.
struct FetchedTicks {
  std::vector<double> values;
  bool cut_short = false;
};

// A connected terminal as a tick request sees it. The bridge supplies it; the
// store never talks to a pipe itself.
struct TickTerminal {
  std::string server;
  std::int64_t gmt_offset = 0;  // seconds east of UTC on the trade-server clock
  // The ticks of [from, to) in ms for the symbol, every page gathered, or the
  // failure text of the request.
  std::function<boost::asio::awaitable<Result<FetchedTicks>>(std::string symbol, std::int64_t from,
                                                             std::int64_t to)>
      request_ticks;
};

// Looks a terminal id up among the connected terminals.
using FindTickTerminal = std::function<std::optional<TickTerminal>(const std::string& term)>;

class BridgeHub;
struct BridgeTimeouts;

// The connected terminals of the hub as tick requests see them: each fetch is
// the bridge's paged tick request on that connection.
FindTickTerminal tick_terminals_of(std::shared_ptr<BridgeHub> hub);
FindTickTerminal tick_terminals_of(std::shared_ptr<BridgeHub> hub, const BridgeTimeouts& limits);

// Answers one "ticks" request (times in ms of the trade-server clock) day by day
// from memory, day files or the terminal. The values (three per tick) go into a
// kind-3 series frame; a failure's text goes into "bars_error".
boost::asio::awaitable<Result<std::vector<double>>> handle_ticks(
    std::string term, std::string symbol, std::int64_t from, std::int64_t to,
    std::shared_ptr<TickCache> cache, std::shared_ptr<Store> store,
    FindTickTerminal find_terminal);

}  // namespace zv
