// Every stored-record reader on arbitrary bytes: none may crash, and whatever
// one accepts must come back equal after being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/records.hpp"

namespace {

template <class T, class Parse>
void round_trip(std::string_view in, Parse parse) {
  auto first = parse(in);
  if (!first.ok()) return;
  std::string text = zv::json::to_text(*first);
  auto second = parse(text);
  if (!second.ok() || !(*second == *first)) {
    std::fprintf(stderr, "round trip lost: %s\n", text.c_str());
    std::abort();
  }
  // The sorted writer must produce text the reader takes as well.
  auto third = parse(zv::json::to_message(*first));
  if (!third.ok() || !(*third == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the reader, so one corpus serves them all.
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0: round_trip<std::vector<zv::SymbolInfo>>(in, zv::parse_symbol_infos); break;
    case 1: round_trip<zv::SymbolSpec>(in, zv::parse_symbol_spec); break;
    case 2: round_trip<std::vector<zv::CalendarEvent>>(in, zv::parse_calendar_events); break;
    case 3: round_trip<std::vector<zv::Raw>>(in, zv::parse_raw_calendar); break;
    case 4: round_trip<zv::NewsCache>(in, zv::parse_news_cache); break;
    case 5: round_trip<zv::UserEntry>(in, zv::parse_user_entry); break;
  }
  return 0;
}
