// Symbol and trade-server names longer than a file name may be: they are
// filed under shortened names of their own, kept and read back like any
// other, and two of them never meet in one file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "store/store.hpp"
#include "support/temp_folder.hpp"

namespace zv {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// Every component under `root` fits the system's limit on a name.
void expect_storable(const fs::path& p, const fs::path& root) {
  for (const auto& part : p.lexically_relative(root)) {
    // The write's temporary file adds its own ending to the name.
    EXPECT_LE(part.string().size() + 40, 255u) << part;
  }
}

std::vector<double> bars_at(std::initializer_list<double> times, double close) {
  std::vector<double> v;
  for (double t : times) v.insert(v.end(), {t, 1.0, 2.0, 0.5, close, 10.0});
  return v;
}

CalendarEvent event(std::int64_t time, std::string name) {
  CalendarEvent e;
  e.time = time;
  e.currency = "USD";
  e.country = "US";
  e.importance = 3;
  e.name = std::move(name);
  return e;
}

// Mend: a name past the 255-byte limit made every write of its files fail, so
// a 300-character symbol was charted live but never stored, and a server name
// that long would have left a whole terminal unstorable.
TEST(LongNames, ASymbolAndServerOf300CharactersAreKeptAndReadBack) {
  TempFolder dir;
  const std::string server = "Broker-Live-" + std::string(288, 'S');
  const std::string symbol = "\xE2\x82\xAC" + std::string(299, 'Y');  // a euro sign, then letters
  const std::vector<SymbolInfo> symbols = {{symbol, "A long one", "Long\\Names", 5, true}};
  SymbolSpec spec;
  spec.digits = 5;
  spec.point = 0.00001;
  spec.profitCurrency = "USD";
  {
    auto store = open_store(dir.path());
    store->remember_server("T1", server);
    store->save_symbols(server, symbols);
    store->save_spec(server, symbol, spec);
    store->merge_calendar(server, 0, 100, {event(50, "Rates")});
    store->merge_bars(server, symbol, 16385, bars_at({1000, 4600}, 1.5), 0);
  }
  // A later run of the program reads all of it back.
  auto store = open_store(dir.path());
  EXPECT_EQ(store->remembered_server("T1"), server);
  EXPECT_EQ(store->load_symbols(server), symbols);
  EXPECT_EQ(store->load_spec(server, symbol), spec);
  const auto calendar = store->read_calendar(server, 0, 100);
  ASSERT_EQ(calendar.size(), 1u);
  EXPECT_EQ(calendar[0].name, "Rates");
  const auto bars = store->read_bars(server, symbol, 16385, 0, 10);
  ASSERT_EQ(bars.size(), 12u);
  EXPECT_EQ(bars[6], 4600);
  EXPECT_EQ(bars[10], 1.5);

  const auto root = dir.path();
  for (const auto& p : {store->symbols_path(server), store->spec_path(server, symbol), store->calendar_path(server),
                        store->bars_path(server, symbol, 16385),
                        new_tick_cache(root)->tick_day_path(server, symbol, 20000)})
    expect_storable(p, root);
  // The label beside a shortened name holds the full name.
  const auto bars_folder = store->bars_path(server, symbol, 16385).parent_path();
  const auto label = bars_folder.parent_path() / (bars_folder.filename().string() + ".name");
  EXPECT_EQ(read_whole_file(label), symbol);
}

TEST(LongNames, NamesThatShareALongStartNeverShareAFile) {
  TempFolder dir;
  auto store = open_store(dir.path());
  const std::string start(280, 'P');
  const std::string a = start + "_A", b = start + "_B", c = start + " A";  // c cleans like a
  for (const auto& name : {a, b, c}) store->save_symbols(name, {{name.substr(278), "", "", 2, true}});
  EXPECT_NE(store->symbols_path(a), store->symbols_path(b));
  EXPECT_NE(store->symbols_path(a), store->symbols_path(c));
  for (const auto& name : {a, b, c}) {
    auto got = store->load_symbols(name);
    ASSERT_TRUE(got) << name.substr(278);
    EXPECT_EQ(got->at(0).name, name.substr(278));
  }
}

TEST(LongNames, AShortenedNameThatAnotherNameHoldsIsPassedOver) {
  const std::string name = std::string(300, 'Q');
  TempFolder first;
  const auto taken = open_store(first.path())->symbols_path(name).filename();
  // A second data folder where that shortened name already belongs to someone
  // else, as if two digests had met.
  TempFolder second;
  auto store = open_store(second.path());
  const auto folder = second.path() / "symbols";
  fs::create_directories(folder);
  const std::string stem = taken.stem().string();
  std::ofstream(folder / (stem + ".name")) << "another server";
  std::ofstream(folder / taken) << "[]";
  const auto path = store->symbols_path(name);
  EXPECT_NE(path.filename(), taken);
  store->save_symbols(name, {{"EURUSD", "", "", 5, true}});
  EXPECT_EQ(store->load_symbols(name)->size(), 1u);
  EXPECT_EQ(read_whole_file(folder / taken), "[]") << "the other name's file is untouched";
}

// Names that fit keep the file names they always had, so what earlier
// versions stored is still found.
TEST(LongNames, NamesThatFitKeepTheirFileNames) {
  TempFolder dir;
  auto store = open_store(dir.path());
  const std::string fits(max_plain_component_bytes, 'F');
  const std::string with_space = std::string(max_plain_component_bytes - 1, 'G') + " ";
  EXPECT_EQ(store->symbols_path(fits), dir.path() / "symbols" / (fits + ".json"));
  EXPECT_EQ(store->bars_path("Demo", with_space, 1),
            dir.path() / "bars" / "Demo" / clean_path_component(with_space) / "1.bars");
  EXPECT_FALSE(fs::exists(dir.path() / "symbols")) << "a name that fits writes no label";
}

}  // namespace
}  // namespace zv
