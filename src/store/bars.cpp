// Bars files: 48-byte records of six little-endian f64 (time, open, high, low,
// close, tick volume), merged from the terminals' bars answers.
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>

#include "platform/file_read.hpp"
#include "store/file_io.hpp"
#include "store/store.hpp"

namespace zv {

// The files hold little-endian f64 and are read and written straight from the
// value buffers; a big-endian port would swap here.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::size_t values_per_bar = 6;
constexpr std::size_t bar_bytes = values_per_bar * sizeof(double);

// How a read may get its bytes: from the disk if need be, or from the page
// cache only, so that it never waits (for a caller on an I/O thread).
enum class Source { any, page_cache };

// Reads `count` values starting at value `first` of an open file into `dst`.
// False when the file ends early, on an error, or when the page cache does
// not hold every byte and only the cache may be read.
bool read_values(platform::ReadFile& file, std::size_t first, std::size_t count, double* dst_values, Source source) {
  return file.read_exact(dst_values, count * sizeof(double), first * sizeof(double),
                         source == Source::page_cache ? platform::ReadFile::From::memory_only
                                                      : platform::ReadFile::From::any);
}

// The values of the file's last `last_bars` bars (all of them when it holds
// fewer); empty for a missing, unreadable or wrongly sized file. They are read
// once, straight into the buffer the reply frame is sent from. None only when
// the page cache alone may be read and does not hold them.
std::optional<SeriesValues> read_tail(const std::filesystem::path& file, std::size_t last_bars,
                                      Source source) {
  std::optional<SeriesValues> values(std::in_place);
  auto f = platform::ReadFile::open(file);
  if (!f) return values;
  if (static_cast<std::size_t>(f->size()) % bar_bytes == 0) {
    const std::size_t bars = static_cast<std::size_t>(f->size()) / bar_bytes;
    const std::size_t take = std::min(bars, last_bars);
    SeriesValues read(take * values_per_bar);
    if (read_values(*f, (bars - take) * values_per_bar, take * values_per_bar, read.data(), source)) {
      values = std::move(read);
    } else if (source == Source::page_cache) {
      values.reset();
    }
  }
  return values;
}

// A bars file's values in place, or an empty span when it holds no whole bars.
std::span<const double> bars_in(const std::optional<MappedFile>& map) {
  if (!map || map->size() % bar_bytes != 0 || map->size() == 0) return {};
  return {reinterpret_cast<const double*>(map->data()), map->size() / sizeof(double)};
}

// The merged content as up to three runs taken from the stored values and the
// batch, so a merge into a full file copies nothing before it is written.
struct MergePlan {
  std::array<std::span<const double>, 3> parts;
  std::size_t count = 0;

  void add(std::span<const double> part) {
    if (!part.empty()) parts[count++] = part;
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) n += parts[i].size();
    return n;
  }
  void drop_front(std::size_t values) {
    std::size_t i = 0;
    while (values > 0 && i < count) {
      const std::size_t cut = std::min(values, parts[i].size());
      parts[i] = parts[i].subspan(cut);
      values -= cut;
      ++i;
    }
  }
  // Compares as numbers: a value that is not a number never equals anything.
  bool equals(std::span<const double> stored) const {
    if (size() != stored.size()) return false;
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!std::equal(parts[i].begin(), parts[i].end(), stored.begin() + static_cast<std::ptrdiff_t>(at))) {
        return false;
      }
      at += parts[i].size();
    }
    return true;
  }
};

// None when the file is to stay as it is.
std::optional<MergePlan> plan_merge(std::span<const double> stored, std::span<const double> batch_values,
                                    std::int64_t to) {
  // Only whole bars count: a ragged tail would make the file unreadable and so
  // lose everything stored at the next merge.
  const std::size_t nb = batch_values.size() / values_per_bar;
  if (nb == 0) return std::nullopt;
  const auto batch = batch_values.first(nb * values_per_bar);
  const std::size_t ns = stored.size() / values_per_bar;

  MergePlan plan;
  if (ns == 0) {
    plan.add(batch);
  } else {
    const double first_s = stored[0];
    const double last_s = stored[(ns - 1) * values_per_bar];
    const double first_b = batch[0];
    const double last_b = batch[(nb - 1) * values_per_bar];
    if (first_s > last_b) {
      // An older batch joins the stored run only when it was asked for right up
      // to it; otherwise there may be a gap between them.
      if (to == 0 || first_s > static_cast<double>(to) + 1.0) return std::nullopt;
      plan.add(batch);
      plan.add(stored);
    } else if (first_b > last_s) {
      plan.add(batch);
    } else {
      std::size_t p = 0;
      while (p < ns && stored[p * values_per_bar] < first_b) ++p;
      std::size_t q = 0;
      while (q < ns - p && stored[(ns - 1 - q) * values_per_bar] > last_b) ++q;
      plan.add(stored.first(p * values_per_bar));
      plan.add(batch);
      plan.add(stored.last(q * values_per_bar));
    }
  }

  const std::size_t max_values = max_stored_bars * values_per_bar;
  if (plan.size() > max_values) plan.drop_front(plan.size() - max_values);
  // A repeated answer must not rewrite the file.
  if (plan.equals(stored)) return std::nullopt;
  return plan;
}

}  // namespace

std::vector<double> read_bar_values(const std::filesystem::path& file) {
  return read_tail(file, static_cast<std::size_t>(-1), Source::any)->to_vector();
}

SeriesValues Store::read_bars(std::string_view server, std::string_view symbol,
                                     std::uint32_t timeframe, std::int64_t to,
                                     std::size_t count) const {
  if (count == 0) return {};
  const auto file = bars_path(server, symbol, timeframe);
  // The latest bars are the file's tail: no need to read the older part.
  if (to == 0) return std::move(*read_tail(file, count, Source::any));

  const auto map = MappedFile::open(file);
  const auto values = bars_in(map);
  const std::size_t bars = values.size() / values_per_bar;
  const double limit = static_cast<double>(to);
  std::size_t end = 0;
  while (end < bars) {
    const double t = values[end * values_per_bar];
    if (t > limit || t != t) break;
    ++end;
  }
  const std::size_t start = end >= count ? end - count : 0;
  return SeriesValues::copy_of(values.subspan(start * values_per_bar, (end - start) * values_per_bar));
}

std::optional<SeriesValues> Store::read_cached_bars(std::string_view server, std::string_view symbol,
                                                   std::uint32_t timeframe, std::int64_t to,
                                                   std::size_t count) const {
  if (count == 0) return SeriesValues{};
  // Bars up to a time are looked for through the whole file: left to read_bars.
  if (to != 0) return std::nullopt;
  return read_tail(bars_path(server, symbol, timeframe), count, Source::page_cache);
}

std::optional<std::vector<double>> merged_bars(const std::vector<double>& stored,
                                               const std::vector<double>& batch,
                                               std::int64_t to) {
  const std::span<const double> whole_bars(stored.data(), stored.size() - stored.size() % values_per_bar);
  const auto plan = plan_merge(whole_bars, batch, to);
  if (!plan) return std::nullopt;
  std::vector<double> merged;
  merged.reserve(plan->size());
  for (std::size_t i = 0; i < plan->count; ++i) {
    merged.insert(merged.end(), plan->parts[i].begin(), plan->parts[i].end());
  }
  return merged;
}

void Store::merge_bars(std::string_view server, std::string_view symbol, std::uint32_t timeframe,
                       std::span<const double> batch, std::int64_t to) const {
  if (batch.size() < values_per_bar) return;
  const auto file = bars_path(server, symbol, timeframe);
  // The stored file is read through a mapping and the new file written from the
  // mapping and the batch: a merge into a full file makes no copy of its own.
  const auto map = MappedFile::open(file);
  const auto plan = plan_merge(bars_in(map), batch, to);
  if (!plan) return;
  std::array<std::string_view, 3> parts;
  for (std::size_t i = 0; i < plan->count; ++i) {
    parts[i] = std::string_view(reinterpret_cast<const char*>(plan->parts[i].data()),
                                plan->parts[i].size_bytes());
  }
  (void)write_atomic_parts(file, std::span<const std::string_view>(parts.data(), plan->count));
}

}  // namespace zv
