/*
 * Turns the shared records into JSON and back by handing each one to the generic json templates;
 * no field is named here, so a record's members are settled by its type alone. Writers fill a
 * caller's string, return a new one or continue in a Writer the caller already holds, while
 * parsers return a Result.
 */
#include "protocol/records.hpp"

namespace zv {

void symbol_info_to_text(const SymbolInfo& s, std::string& out) {
  json::Writer w(out);
  json::write_fields(w, s);
}
void symbol_spec_to_text(const SymbolSpec& s, std::string& out) {
  json::Writer w(out);
  json::write_fields(w, s);
}
void calendar_event_to_text(const CalendarEvent& e, std::string& out) {
  json::Writer w(out);
  json::write_fields(w, e);
}

// Goes through write_sorted where the text form above uses write_fields, so don't count on the two
// giving the same bytes for one record.
void symbol_info_to_json(const SymbolInfo& s, json::Writer& w) { json::write_sorted(w, s); }
void symbol_spec_to_json(const SymbolSpec& s, json::Writer& w) { json::write_sorted(w, s); }
void calendar_event_to_json(const CalendarEvent& e, json::Writer& w) { json::write_sorted(w, e); }

// The list is parsed as one value: a failure gives the caller an error in place of the vector, not
// the items read before it.
Result<std::vector<SymbolInfo>> parse_symbol_infos(std::string_view bytes) {
  return json::parse_as<std::vector<SymbolInfo>>(bytes);
}
Result<SymbolSpec> parse_symbol_spec(std::string_view bytes) {
  return json::parse_as<SymbolSpec>(bytes);
}
Result<std::vector<CalendarEvent>> parse_calendar_events(std::string_view bytes) {
  return json::parse_as<std::vector<CalendarEvent>>(bytes);
}

Result<std::vector<Raw>> parse_raw_calendar(std::string_view text) {
  return json::parse_as<std::vector<Raw>>(text);
}
Result<NewsCache> parse_news_cache(std::string_view bytes) { return json::parse_as<NewsCache>(bytes); }

void news_event_to_text(const NewsEvent& e, std::string& out) {
  json::Writer w(out);
  json::write_fields(w, e);
}
std::string news_cache_to_text(const NewsCache& c) { return json::to_text(c); }
void news_event_to_json(const NewsEvent& e, json::Writer& w) { json::write_sorted(w, e); }

void terminal_to_json(const TerminalInfo& t, json::Writer& w) { json::write_sorted(w, t); }
void pelorin_status_to_json(const PelorinStatus& p, json::Writer& w) { json::write_sorted(w, p); }

// Writing and parsing both work from UserEntry, so a change to that type alters the text produced
// here and the text parse_user_entry accepts.
std::string user_entry_to_text(const UserEntry& e) { return json::to_text(e); }
Result<UserEntry> parse_user_entry(std::string_view bytes) { return json::parse_as<UserEntry>(bytes); }

}  // namespace zv
