// Bars files: 48-byte records of six little-endian f64 (time, open, high, low,
// close, tick volume), merged from the terminals' bars answers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>

#include "store/store.hpp"

namespace zv {

// The files hold little-endian f64 and are read and written straight from the
// value buffer; a big-endian port would swap here.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::size_t values_per_bar = 6;
constexpr std::size_t bar_bytes = values_per_bar * sizeof(double);

// Reads `count` values starting at value `first` of an open file.
bool read_values(int fd, std::size_t first, std::size_t count, std::vector<double>& out) {
  out.resize(count);
  auto* dst = reinterpret_cast<char*>(out.data());
  const std::size_t want = count * sizeof(double);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd, dst + got, want - got,
                              static_cast<off_t>(first * sizeof(double) + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The values of the file's last `last_bars` bars (all of them when it holds
// fewer); empty for a missing, unreadable or wrongly sized file.
std::vector<double> read_tail(const std::filesystem::path& file, std::size_t last_bars) {
  std::vector<double> values;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return values;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) % bar_bytes == 0) {
    const std::size_t bars = static_cast<std::size_t>(st.st_size) / bar_bytes;
    const std::size_t take = std::min(bars, last_bars);
    if (!read_values(fd, (bars - take) * values_per_bar, take * values_per_bar, values)) {
      values.clear();
    }
  }
  ::close(fd);
  return values;
}

}  // namespace

std::vector<double> read_bar_values(const std::filesystem::path& file) {
  return read_tail(file, static_cast<std::size_t>(-1));
}

std::vector<double> Store::read_bars(std::string_view server, std::string_view symbol,
                                     std::uint32_t timeframe, std::int64_t to,
                                     std::size_t count) const {
  if (count == 0) return {};
  const auto file = bars_path(server, symbol, timeframe);
  // The latest bars are the file's tail: no need to read the older part.
  if (to == 0) return read_tail(file, count);

  std::vector<double> values = read_bar_values(file);
  const std::size_t bars = values.size() / values_per_bar;
  const double limit = static_cast<double>(to);
  std::size_t end = 0;
  while (end < bars) {
    const double t = values[end * values_per_bar];
    if (t > limit || t != t) break;
    ++end;
  }
  const std::size_t start = end >= count ? end - count : 0;
  values.erase(values.begin() + static_cast<std::ptrdiff_t>(end * values_per_bar), values.end());
  values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(start * values_per_bar));
  return values;
}

std::optional<std::vector<double>> merged_bars(const std::vector<double>& stored,
                                               const std::vector<double>& batch_values,
                                               std::int64_t to) {
  // Only whole bars count: a ragged tail would make the file unreadable and so
  // lose everything stored at the next merge.
  const std::size_t nb = batch_values.size() / values_per_bar;
  if (nb == 0) return std::nullopt;
  const auto batch_begin = batch_values.begin();
  const auto batch_end = batch_begin + static_cast<std::ptrdiff_t>(nb * values_per_bar);
  const std::size_t ns = stored.size() / values_per_bar;

  std::vector<double> merged;
  if (ns == 0) {
    merged.assign(batch_begin, batch_end);
  } else {
    const double first_s = stored[0];
    const double last_s = stored[(ns - 1) * values_per_bar];
    const double first_b = batch_values[0];
    const double last_b = batch_values[(nb - 1) * values_per_bar];
    if (first_s > last_b) {
      // An older batch joins the stored run only when it was asked for right up
      // to it; otherwise there may be a gap between them.
      if (to == 0 || first_s > static_cast<double>(to) + 1.0) return std::nullopt;
      merged.reserve((nb + ns) * values_per_bar);
      merged.insert(merged.end(), batch_begin, batch_end);
      merged.insert(merged.end(), stored.begin(), stored.end());
    } else if (first_b > last_s) {
      merged.assign(batch_begin, batch_end);
    } else {
      std::size_t p = 0;
      while (p < ns && stored[p * values_per_bar] < first_b) ++p;
      std::size_t q = 0;
      while (q < ns - p && stored[(ns - 1 - q) * values_per_bar] > last_b) ++q;
      merged.reserve((p + nb + q) * values_per_bar);
      merged.insert(merged.end(), stored.begin(),
                    stored.begin() + static_cast<std::ptrdiff_t>(p * values_per_bar));
      merged.insert(merged.end(), batch_begin, batch_end);
      merged.insert(merged.end(),
                    stored.begin() + static_cast<std::ptrdiff_t>((ns - q) * values_per_bar),
                    stored.end());
    }
  }

  const std::size_t max_values = max_stored_bars * values_per_bar;
  if (merged.size() > max_values) {
    merged.erase(merged.begin(),
                 merged.begin() + static_cast<std::ptrdiff_t>(merged.size() - max_values));
  }
  // A repeated answer must not rewrite the file (NaN never compares equal).
  if (merged.size() == stored.size() && std::equal(merged.begin(), merged.end(), stored.begin())) {
    return std::nullopt;
  }
  return merged;
}

void Store::merge_bars(std::string_view server, std::string_view symbol, std::uint32_t timeframe,
                       const std::vector<double>& batch, std::int64_t to) const {
  if (batch.size() < values_per_bar) return;
  const auto file = bars_path(server, symbol, timeframe);
  const auto merged = merged_bars(read_bar_values(file), batch, to);
  if (!merged) return;
  write_atomic(file, std::string_view(reinterpret_cast<const char*>(merged->data()),
                                      merged->size() * sizeof(double)));
}

}  // namespace zv
