// Stored symbol lists, specifications and the terminal calendar of each trade server.
#include <algorithm>

#include "store/store.hpp"

namespace zv {

namespace {

// Builds one JSON array by letting `write` append each item to the same growing string, so no
// per-item strings are joined. The comma goes before every item but the first, and an empty list
// gives "[]".
template <class T>
std::string list_to_text(const std::vector<T>& items, void (*write)(const T&, std::string&)) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) text.push_back(',');
    write(items[i], text);
  }
  text.push_back(']');
  return text;
}

}  // namespace

// None stands both for a file that cannot be read and for text that does not parse, so a caller
// cannot tell the two apart.
std::optional<std::vector<SymbolInfo>> Store::load_symbols(std::string_view server) const {
  const auto bytes = read_whole_file(symbols_path(server));
  if (!bytes) return std::nullopt;
  auto parsed = parse_symbol_infos(*bytes);
  if (!parsed) return std::nullopt;
  // `*parsed` names the value inside the result, so without the move the whole list would be
  // copied into the returned optional.
  return std::move(*parsed);
}

// Replaces the server's whole list; nothing is merged with the symbols saved before. A failed
// write is logged by write_atomic_parts and not reported to the caller.
void Store::save_symbols(std::string_view server, const std::vector<SymbolInfo>& symbols) const {
  (void)write_atomic(symbols_path(server), list_to_text(symbols, &symbol_info_to_text));
}

std::optional<SymbolSpec> Store::load_spec(std::string_view server, std::string_view symbol) const {
  const auto bytes = read_whole_file(spec_path(server, symbol));
  if (!bytes) return std::nullopt;
  auto parsed = parse_symbol_spec(*bytes);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

void Store::save_spec(std::string_view server, std::string_view symbol,
                      const SymbolSpec& spec) const {
  std::string text;
  symbol_spec_to_text(spec, text);
  (void)write_atomic(spec_path(server, symbol), text);
}

std::optional<std::vector<CalendarEvent>> load_calendar_file(const std::filesystem::path& file) {
  const auto bytes = read_whole_file(file);
  if (!bytes) return std::nullopt;
  auto parsed = parse_calendar_events(*bytes);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Both ends of the range are included, and a missing or unparsable file reads as no events.
std::vector<CalendarEvent> Store::read_calendar(std::string_view server, std::int64_t from,
                                                std::int64_t to) const {
  auto events = load_calendar_file(calendar_path(server)).value_or(std::vector<CalendarEvent>{});
  std::erase_if(events, [&](const CalendarEvent& e) { return e.time < from || e.time > to; });
  return events;
}

std::vector<CalendarEvent> merged_calendar(std::vector<CalendarEvent> stored, std::int64_t from,
                                           std::int64_t to,
                                           const std::vector<CalendarEvent>& events) {
  // The answer stands for the whole requested range, so whatever was stored in
  // that range and is no longer reported has gone.
  std::erase_if(stored, [&](const CalendarEvent& e) { return e.time >= from && e.time <= to; });
  stored.insert(stored.end(), events.begin(), events.end());
  // Events sharing a time keep the order they were inserted in, because the sort is stable.
  std::stable_sort(stored.begin(), stored.end(),
                   [](const CalendarEvent& a, const CalendarEvent& b) { return a.time < b.time; });
  // After the sort the oldest events are in front, so those go first: with 40,005 events the first
  // 5 are dropped.
  if (stored.size() > max_stored_events) {
    stored.erase(stored.begin(),
                 stored.begin() + static_cast<std::ptrdiff_t>(stored.size() - max_stored_events));
  }
  return stored;
}

// Stored times 10, 20 and 30 merged with an answer for 20 to 30 holding only 25 leave 10 and 25.
void Store::merge_calendar(std::string_view server, std::int64_t from, std::int64_t to,
                           const std::vector<CalendarEvent>& events) const {
  const auto file = calendar_path(server);
  auto merged = merged_calendar(load_calendar_file(file).value_or(std::vector<CalendarEvent>{}),
                                from, to, events);
  (void)write_atomic(file, list_to_text(merged, &calendar_event_to_text));
}

}  // namespace zv
