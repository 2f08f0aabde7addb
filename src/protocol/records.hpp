// The records the local endpoint and the store's files carry: what a terminal
// reports about its market, the economic calendar, the terminal list, the AI
// gateway's state and one mirrored user setting. Each record is described once
// below; its readers and writers are derived from that description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "protocol/json.hpp"

namespace zv {

// --- market data ------------------------------------------------------------

struct SymbolInfo {
  std::string name;
  std::string desc;
  std::string path;
  uint8_t digits = 0;
  bool selected = false;
  bool operator==(const SymbolInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(SymbolInfo, (), (name, desc, path, digits, selected))

struct SymbolSpec {
  uint8_t digits = 0;
  double point = 0;
  double contractSize = 0;
  double tickSize = 0;
  double tickValue = 0;
  double volMin = 0;
  double volMax = 0;
  double volStep = 0;
  double marginPerLot = 0;
  double swapLong = 0;
  double swapShort = 0;
  uint32_t swapMode = 0;
  uint32_t swap3day = 0;
  uint32_t stopsLevel = 0;
  uint32_t spread = 0;
  uint32_t leverage = 0;
  double bid = 0;
  double ask = 0;
  std::string profitCurrency;
  std::string accountCurrency;
  bool operator==(const SymbolSpec&) const = default;
};
BOOST_DESCRIBE_STRUCT(SymbolSpec, (),
                      (digits, point, contractSize, tickSize, tickValue, volMin, volMax, volStep,
                       marginPerLot, swapLong, swapShort, swapMode, swap3day, stopsLevel, spread,
                       leverage, bid, ask, profitCurrency, accountCurrency))

struct CalendarEvent {
  int64_t time = 0;
  std::string currency;
  std::string country;
  uint8_t importance = 0;
  std::string name;
  std::optional<double> actual;
  std::optional<double> forecast;
  std::optional<double> previous;
  uint8_t unit = 0;
  uint8_t multiplier = 0;
  uint8_t digits = 0;
  bool operator==(const CalendarEvent&) const = default;
};
BOOST_DESCRIBE_STRUCT(CalendarEvent, (),
                      (time, currency, country, importance, name, actual, forecast, previous, unit,
                       multiplier, digits))

// Store files (members in field order).
void symbol_info_to_text(const SymbolInfo& s, std::string& out);
void symbol_spec_to_text(const SymbolSpec& s, std::string& out);
void calendar_event_to_text(const CalendarEvent& e, std::string& out);
// Endpoint messages (members in ascending byte order of their names), appended
// to the message being written.
void symbol_info_to_json(const SymbolInfo& s, json::Writer& w);
void symbol_spec_to_json(const SymbolSpec& s, json::Writer& w);
void calendar_event_to_json(const CalendarEvent& e, json::Writer& w);
// Readers of whole store files.
Result<std::vector<SymbolInfo>> parse_symbol_infos(std::string_view bytes);
Result<SymbolSpec> parse_symbol_spec(std::string_view bytes);
Result<std::vector<CalendarEvent>> parse_calendar_events(std::string_view bytes);

// --- economic calendar ------------------------------------------------------

// One entry of the downloaded weekly calendar, as the feed gives it; only read.
struct Raw {
  std::string title;
  std::string country;
  std::string date;
  std::string impact;
  std::string forecast;
  std::string previous;
  bool operator==(const Raw&) const = default;
};
BOOST_DESCRIBE_STRUCT(Raw, (), (title, country, date, impact, forecast, previous))
// The feed leaves these out when it has nothing to say.
ZV_JSON_DEFAULTS(Raw, impact, forecast, previous)

struct NewsEvent {
  int64_t time = 0;
  std::string currency;
  std::string title;
  uint8_t impact = 0;
  std::string forecast;
  std::string previous;
  bool operator==(const NewsEvent&) const = default;
};
BOOST_DESCRIBE_STRUCT(NewsEvent, (), (time, currency, title, impact, forecast, previous))

struct NewsCache {
  int64_t fetched = 0;
  std::vector<NewsEvent> events;
  bool operator==(const NewsCache&) const = default;
};
BOOST_DESCRIBE_STRUCT(NewsCache, (), (fetched, events))

Result<std::vector<Raw>> parse_raw_calendar(std::string_view text);
Result<NewsCache> parse_news_cache(std::string_view bytes);
void news_event_to_text(const NewsEvent& e, std::string& out);
std::string news_cache_to_text(const NewsCache& c);
void news_event_to_json(const NewsEvent& e, json::Writer& w);

// --- terminal list and AI gateway (only written) ----------------------------

struct TerminalInfo {
  std::string id;
  std::string name;
  std::string installPath;
  std::vector<std::string> servers;
  bool ready = false;
  bool bridgeInstalled = false;
  bool connected = false;
  bool online = false;
  bool cached = false;
  std::string server;
  std::string company;
  int32_t gmtOffset = 0;
  bool demo = false;
  bool synthetic = false;
  uint16_t proto = 0;
  bool ticks = false;
  bool legacyBridge = false;
  bool running = false;
  bool hidden = false;
  bool managed = false;
  bool serviceListed = false;
  bool bridgeCurrent = false;
  bool operator==(const TerminalInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(TerminalInfo, (),
                      (id, name, installPath, servers, ready, bridgeInstalled, connected, online,
                       cached, server, company, gmtOffset, demo, synthetic, proto, ticks,
                       legacyBridge, running, hidden, managed, serviceListed, bridgeCurrent))

struct PelorinStatus {
  bool installed = false;
  bool running = false;
  bool started = false;
  std::string addr;
  std::string note;
  bool operator==(const PelorinStatus&) const = default;
};
BOOST_DESCRIBE_STRUCT(PelorinStatus, (), (installed, running, started, addr, note))

void terminal_to_json(const TerminalInfo& t, json::Writer& w);
void pelorin_status_to_json(const PelorinStatus& p, json::Writer& w);

// --- mirrored user setting --------------------------------------------------

struct UserEntry {
  std::string key;
  std::string value;
  bool operator==(const UserEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(UserEntry, (), (key, value))

std::string user_entry_to_text(const UserEntry& e);
Result<UserEntry> parse_user_entry(std::string_view bytes);

}  // namespace zv
