/*
 * Tests how bar series are merged, stored and read back, through the in-memory merged_bars and
 * through a store opened on a temporary folder. Bars travel as flat runs of six doubles: values_of
 * builds a run and stamps its origin into the close, bars_of reduces a run to time and origin, and
 * describe turns that into a string the case tables can spell out. Whether a merge wrote to disk
 * is judged by the file's identity before and after. The last test also encodes the result of a
 * read as a frame and compares it with the raw file bytes.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "protocol/series_frame.hpp"
#include "store/store.hpp"
#include "support/file_identity.hpp"
#include "support/temp_folder.hpp"

namespace zv {
namespace {

using testing::TempFolder;

// A bar at `time` whose close marks where it came from: 1 stored, 2 the batch.
struct Bar {
  double time;
  int from;
  bool operator==(const Bar&) const = default;
};

// The origin goes into the fifth slot, index 4, where bars_of looks for it. One time gives six
// doubles, so a bar takes 48 bytes, the unit behind the file sizes checked below.
std::vector<double> values_of(const std::vector<double>& times, int from) {
  std::vector<double> v;
  for (double t : times) v.insert(v.end(), {t, 1.0, 2.0, 0.5, static_cast<double>(from), 10.0});
  return v;
}

std::vector<Bar> bars_of(std::span<const double> v) {
  std::vector<Bar> out;
  // The bound skips an incomplete tail: 13 values give bars at 0 and 6, and the lone value at 12
  // is ignored.
  for (std::size_t i = 0; i + 6 <= v.size(); i += 6) out.push_back({v[i], static_cast<int>(v[i + 4])});
  return out;
}

// Each bar ends in a space, which the expected strings must carry too: a stored 1000 and a batch
// 1060 give "S1000 B1060 ".
std::string describe(const std::vector<Bar>& bars) {
  std::string s;
  for (const auto& b : bars) s += (b.from == 1 ? "S" : "B") + std::to_string(static_cast<long>(b.time)) + " ";
  return s;
}

// The tests take a changed identity as the sign that the file was written anew, even where its
// content would look the same.
std::uint64_t inode_of(const std::filesystem::path& p) { return testing::file_identity(p); }

// The expected strings and the limits in the case tables are worked out from these four times, so
// changing one means reworking them.
const std::vector<double> stored_times = {1000, 1060, 1120, 1180};

TEST(MergeBars, FollowsTheMergeCases) {
  struct Case {
    const char* name;
    std::vector<double> batch;
    // The upper time the batch was asked for, with 0 for the latest bars. It settles what happens
    // to an older batch: 999 reaches right up to the first stored time, 1000, so the batch joins,
    // while 998 leaves a gap and the batch is dropped.
    std::int64_t to;
    std::optional<std::string> result;  // none: the file stays as it is
  };
  const Case cases[] = {
      {"older batch asked for the latest bars is dropped", {880, 940}, 0, std::nullopt},
      {"older batch asked up to 2 s before the stored run is dropped", {880, 940}, 998, std::nullopt},
      {"older batch asked up to the first stored time minus 1 goes in front", {880, 940}, 999,
       "B880 B940 S1000 S1060 S1120 S1180 "},
      {"older batch asked beyond the stored run goes in front", {880, 940}, 5000,
       "B880 B940 S1000 S1060 S1120 S1180 "},
      {"disjoint newer batch replaces the stored run", {1300, 1360}, 0, "B1300 B1360 "},
      {"batch inside the run replaces only its span", {1060, 1120}, 0, "S1000 B1060 B1120 S1180 "},
      {"batch between stored times splices in", {1090}, 0, "S1000 S1060 B1090 S1120 S1180 "},
      {"batch overlapping the start", {940, 1000, 1060}, 0, "B940 B1000 B1060 S1120 S1180 "},
      {"batch overlapping the end", {1120, 1180, 1240}, 0, "S1000 S1060 B1120 B1180 B1240 "},
      {"batch starting at the last stored time", {1180, 1240}, 0, "S1000 S1060 S1120 B1180 B1240 "},
      {"batch covering the whole run", {940, 1000, 1060, 1120, 1180, 1240}, 0,
       "B940 B1000 B1060 B1120 B1180 B1240 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto merged = merged_bars(values_of(stored_times, 1), values_of(c.batch, 2), c.to);
    // This must stop the test on a mismatch, since the comparison below dereferences c.result
    // whenever merged holds a value.
    ASSERT_EQ(merged.has_value(), c.result.has_value());
    if (merged) {
      EXPECT_EQ(describe(bars_of(*merged)), *c.result);
    }

    // The same through the file.
    TempFolder dir;
    auto store = open_store(dir.path());
    store->merge_bars("Demo", "EURUSD", 1, values_of(stored_times, 1), 0);
    const auto file = store->bars_path("Demo", "EURUSD", 1);
    // Taken after the stored run is in place and before the batch arrives, so a difference later
    // can only come from the second merge.
    const std::uint64_t before = inode_of(file);
    store->merge_bars("Demo", "EURUSD", 1, values_of(c.batch, 2), c.to);
    const auto after = bars_of(read_bar_values(file));
    if (c.result) {
      EXPECT_EQ(describe(after), *c.result);
    } else {
      // The content alone could not tell a skipped write from one that put the same bytes back, so
      // the identity is compared as well.
      EXPECT_EQ(inode_of(file), before) << "the file was rewritten";
      EXPECT_EQ(describe(after), "S1000 S1060 S1120 S1180 ");
    }
  }
}

TEST(MergeBars, TheSameBatchTwiceWritesOnce) {
  TempFolder dir;
  auto store = open_store(dir.path());
  const auto file = store->bars_path("Demo", "EURUSD", 16385);
  store->merge_bars("Demo", "EURUSD", 16385, values_of(stored_times, 1), 0);
  store->merge_bars("Demo", "EURUSD", 16385, values_of({1120, 1180, 1240}, 2), 0);
  const std::uint64_t first = inode_of(file);
  ASSERT_NE(first, 0u);
  // The file already holds 1000 and 1060 from the stored run and 1120, 1180 and 1240 from the
  // batch, so merging the batch again changes no value and must not write.
  store->merge_bars("Demo", "EURUSD", 16385, values_of({1120, 1180, 1240}, 2), 0);
  EXPECT_EQ(inode_of(file), first);
  // A value that is not a number never compares equal, so such a file is rewritten.
  auto odd = values_of({1240}, 2);
  // Index 1 is the value after the time, so the bar keeps its valid time 1240 and replaces the
  // stored bar there.
  odd[1] = std::nan("");
  store->merge_bars("Demo", "EURUSD", 16385, odd, 0);
  const std::uint64_t second = inode_of(file);
  EXPECT_NE(second, first);
  store->merge_bars("Demo", "EURUSD", 16385, odd, 0);
  EXPECT_NE(inode_of(file), second);
}

TEST(MergeBars, SmallBatchesAndMissingFiles) {
  TempFolder dir;
  auto store = open_store(dir.path());
  const auto file = store->bars_path("Demo", "EURUSD", 1);
  // Five values are one short of a bar, so the batch counts as empty and no file appears.
  store->merge_bars("Demo", "EURUSD", 1, std::vector<double>{1, 2, 3, 4, 5}, 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  store->merge_bars("Demo", "EURUSD", 1, values_of({1000}, 2), 0);
  EXPECT_EQ(std::filesystem::file_size(file), 48u);
  // A ragged tail of a batch is left out rather than making the file unreadable.
  auto ragged = values_of({1000, 1060}, 2);
  // This makes 13 values, of which the first 12, two whole bars, are to be stored.
  ragged.push_back(7);
  store->merge_bars("Demo", "EURUSD", 1, ragged, 0);
  EXPECT_EQ(describe(bars_of(read_bar_values(file))), "B1000 B1060 ");
}

TEST(MergeBars, WronglySizedFilesReadAsNoBarsAndAreReplaced) {
  // One byte either side of a single 48-byte bar, so both a cut-off bar and a whole bar with a
  // surplus byte are covered.
  for (std::size_t size : {47u, 49u}) {
    TempFolder dir;
    auto store = open_store(dir.path());
    const auto file = store->bars_path("Demo", "EURUSD", 1);
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before it is read.
    std::ofstream(file, std::ios::binary) << std::string(size, '\0');
    EXPECT_TRUE(read_bar_values(file).empty());
    EXPECT_TRUE(store->read_bars("Demo", "EURUSD", 1, 0, 10).empty());
    store->merge_bars("Demo", "EURUSD", 1, values_of({1000}, 2), 0);
    // Exactly one bar: nothing of the wrongly sized content was carried over into the merge.
    EXPECT_EQ(std::filesystem::file_size(file), 48u);
  }
}

TEST(MergeBars, KeepsTheNewest400000Bars) {
  std::vector<double> times(max_stored_bars);
  for (std::size_t i = 0; i < times.size(); ++i) times[i] = 1000.0 + 60.0 * static_cast<double>(i);
  const auto stored = values_of(times, 1);
  const double last = times.back();
  // The batch replaces the last stored bar and adds one after it, which makes one bar more than
  // the limit. The bar at 1000 is dropped and 1060 becomes the first.
  const auto merged = merged_bars(stored, values_of({last, last + 60}, 2), 0);
  ASSERT_TRUE(merged);
  const auto bars = bars_of(*merged);
  ASSERT_EQ(bars.size(), max_stored_bars);
  EXPECT_EQ(bars.front().time, 1060.0);  // the oldest bar went
  EXPECT_EQ(bars.back(), (Bar{last + 60, 2}));

  TempFolder dir;
  auto store = open_store(dir.path());
  store->merge_bars("Demo", "X", 1, stored, 0);
  store->merge_bars("Demo", "X", 1, values_of({last, last + 60}, 2), 0);
  EXPECT_EQ(std::filesystem::file_size(store->bars_path("Demo", "X", 1)), max_stored_bars * 48);
  // With a count of 1 the reply is the newest bar alone, and its first value is the time.
  EXPECT_EQ(store->read_bars("Demo", "X", 1, 0, 1)[0], last + 60);
}

TEST(ReadBars, TakesTheLastCountBarsUpToTo) {
  TempFolder dir;
  auto store = open_store(dir.path());
  store->merge_bars("Demo", "EURUSD", 5, values_of(stored_times, 1), 0);
  struct Case {
    // An inclusive upper bound, except that 0 means the newest bars whatever their times. With
    // 1119 the bar at 1120 is already too late, so 1000 and 1060 remain; the count then keeps the
    // last of those.
    std::int64_t to;
    std::size_t count;
    std::string bars;
  };
  const Case cases[] = {
      {0, 10, "S1000 S1060 S1120 S1180 "}, {0, 2, "S1120 S1180 "},
      {0, 0, ""},                           {999, 10, ""},
      {1060, 10, "S1000 S1060 "},          {1060, 1, "S1060 "},
      {1119, 10, "S1000 S1060 "},          {99999, 3, "S1060 S1120 S1180 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(bars_of(store->read_bars("Demo", "EURUSD", 5, c.to, c.count))), c.bars)
        << "to " << c.to << " count " << c.count;
  }
  EXPECT_TRUE(store->read_bars("Demo", "GBPUSD", 5, 0, 10).empty());
  // The bars are the stored values, all six of each.
  EXPECT_EQ(store->read_bars("Demo", "EURUSD", 5, 0, 1),
            (std::vector<double>{1180, 1.0, 2.0, 0.5, 1.0, 10.0}));
}

TEST(ReadBars, StopsAtABarWhoseTimeIsNotANumber) {
  TempFolder dir;
  auto store = open_store(dir.path());
  auto values = values_of({1000, 1060, 1120}, 1);
  // Index 6 is the time of the second bar. The read returns only the six values of the first,
  // although 1120, after the bad bar, would also lie below the limit of 5000.
  values[6] = std::nan("");
  store->merge_bars("Demo", "EURUSD", 5, values, 0);
  EXPECT_EQ(store->read_bars("Demo", "EURUSD", 5, 5000, 10).size(), 6u);
}

// Whether this file system reads from the page cache without waiting
// (RWF_NOWAIT): where it cannot, the cache-only read always declines. Windows
// has no such read.
bool page_cache_reads_work([[maybe_unused]] const std::filesystem::path& file) {
#ifdef _WIN32
  return false;
#else
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char byte;
  iovec iov{&byte, 1};
  // Only a result of exactly 1 counts: an error gives -1 and an empty file gives 0. The probe
  // therefore has to run on a file that already holds data.
  const bool works = ::preadv2(fd, &iov, 1, 0, RWF_NOWAIT) == 1;
  ::close(fd);
  return works;
#endif
}

// A reply from the store is the file's bytes behind the frame header, bit for
// bit (values that are not numbers and negative zero included), and the same
// bytes a frame encoded from a copy of the values has.
TEST(ReadBars, AStoreReplyIsTheFileBytesBehindTheHeader) {
  TempFolder dir;
  auto store = open_store(dir.path());
  auto values = values_of({1000, 1060, 1120, 1180, 1240}, 1);
  // Indexes 7, 8 and 15 are not multiples of six, so the odd values stay out of the time slots and
  // do not cut a read short.
  values[7] = -0.0;
  values[8] = std::nan("0x5a5a");
  values[15] = std::numeric_limits<double>::infinity();
  store->merge_bars("Demo", "EURUSD", 5, values, 0);
  const auto file = store->bars_path("Demo", "EURUSD", 5);
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(stored.size(), values.size() * 8);

  struct Case {
    const char* name;
    std::int64_t to;
    std::size_t count;
    // Counted from 0. The last 3 of 5 bars start at bar 2; up to 1120, the third bar, a count of 2
    // gives bars 1 and 2.
    std::size_t first_bar, bars;  // which bars of the file the reply holds
  };
  const Case cases[] = {
      {"the latest bars (the file's tail)", 0, 3, 2, 3},
      {"more than the file holds", 0, 50, 0, 5},
      {"bars up to a time (through the mapping)", 1120, 2, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = store->read_bars("Demo", "EURUSD", 5, c.to, c.count);
    // The copy has to be encoded first, because the next line moves the values out of read.
    const auto copied = encode_series_frame(SeriesFrame::kBars, 9, std::vector<double>(read.begin(), read.end()));
    const auto frame = encode_series_frame(SeriesFrame::kBars, 9, std::move(read));
    const std::string got(reinterpret_cast<const char*>(frame.data()), frame.size());
    ASSERT_EQ(got.size(), 16 + c.bars * 48);
    // The second word is the 9 given to the encoder and the third the number of bars. Comparing
    // the array's memory expects the frame to hold these words in the host's byte order.
    const std::uint32_t head[4] = {1, 9, static_cast<std::uint32_t>(c.bars), 0};
    EXPECT_EQ(got.substr(0, 16), std::string(reinterpret_cast<const char*>(head), 16));
    EXPECT_EQ(got.substr(16), stored.substr(c.first_bar * 48, c.bars * 48));
    EXPECT_EQ(got, std::string(reinterpret_cast<const char*>(copied.data()), copied.size()));

    // The read that takes the bytes from the page cache only (the file was
    // just written, so the cache holds it) gives the same reply; bars up to
    // a time are always left to the read that may wait.
    auto cached = store->read_cached_bars("Demo", "EURUSD", 5, c.to, c.count);
    if (c.to != 0) {
      EXPECT_FALSE(cached);
    } else if (page_cache_reads_work(file)) {
      ASSERT_TRUE(cached);
      const auto from_cache = encode_series_frame(SeriesFrame::kBars, 9, std::move(*cached));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(from_cache.data()), from_cache.size()), got);
    }
  }
  // Nothing stored: a header alone, whichever read answers.
  auto nothing_cached = store->read_cached_bars("Demo", "GBPUSD", 5, 0, 10);
  // Stops the test here if there is no value, because the next line dereferences it.
  ASSERT_TRUE(nothing_cached) << "a missing file needs no disk to tell";
  SeriesValues reads[] = {store->read_bars("Demo", "GBPUSD", 5, 0, 10), std::move(*nothing_cached)};
  for (auto& read : reads) {
    const auto empty = encode_series_frame(SeriesFrame::kBars, 4, std::move(read));
    ASSERT_EQ(empty.size(), 16u);
    const std::uint32_t head[4] = {1, 4, 0, 0};
    EXPECT_EQ(std::memcmp(empty.data(), head, 16), 0);
  }
}

}  // namespace
}  // namespace zv
