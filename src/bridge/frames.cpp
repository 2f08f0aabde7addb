// Frame layout, field codecs and the payloads of every kind.
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "bridge/bridge.hpp"

namespace zv {

namespace asio = boost::asio;

namespace {

// Turns bridge messages into bytes and back, and moves those bytes over a pipe. A frame is a
// 4-byte length, a 2-byte kind and a payload; the length counts the kind and the payload but not
// itself. Encoders append fields through FrameBuilder, and finish() fills in the length. Decoders
// take the fields in the same order through FrameCursor, whose failure flag sticks, so one ok()
// check covers a run of reads. FrameReader keeps unread bytes between begin_ and end_ of one
// buffer, hands out whole frames from it and streams larger ones. Field order and width are
// written down nowhere else, so an encoder and its decoder must change together.
static_assert(std::endian::native == std::endian::little, "frames are copied as little-endian memory");

// Copies instead of casting the pointer, because fields sit at odd offsets in a frame and a direct
// read through a wider type would need alignment. The caller must know that sizeof(T) bytes are
// there.
template <class T>
T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Grows the buffer by the size of T and copies the value's memory, so the argument's type sets the
// width on the wire: a std::uint16_t adds two bytes, a std::uint64_t eight.
template <class T>
void store(FrameBytes& buf, T v) {
  auto at = buf.size();
  buf.resize(at + sizeof v);
  std::memcpy(buf.data() + at, &v, sizeof v);
}

}  // namespace

// --- cursor -----------------------------------------------------------------

bool FrameCursor::take(std::size_t n) {
  // Subtracting on this side cannot wrap, since pos_ never passes the end, whereas pos_ + n could
  // for a huge n. Once a read fails, later ones fail too, even if they would fit.
  if (!ok_ || n > data_.size() - pos_) {
    ok_ = false;
    return false;
  }
  return true;
}

// Like the wider reads below, yields zero without moving once the data has run out. A zero is
// therefore no proof of a field, and callers must ask ok() before they use what they read.
std::uint8_t FrameCursor::u8() {
  if (!take(1)) return 0;
  return data_[pos_++];
}
std::uint16_t FrameCursor::u16() {
  if (!take(2)) return 0;
  auto v = load<std::uint16_t>(data_.data() + pos_);
  pos_ += 2;
  return v;
}
std::uint32_t FrameCursor::u32() {
  if (!take(4)) return 0;
  auto v = load<std::uint32_t>(data_.data() + pos_);
  pos_ += 4;
  return v;
}
std::uint64_t FrameCursor::u64() {
  if (!take(8)) return 0;
  auto v = load<std::uint64_t>(data_.data() + pos_);
  pos_ += 8;
  return v;
}
// Goes through u64() so that the bit pattern is kept exactly, NaN payloads included; a failed read
// gives 0.0.
double FrameCursor::f64() { return std::bit_cast<double>(u64()); }

// Returns a view into the frame's own memory, not a copy, so it must not outlive the payload the
// cursor was built on.
std::span<const std::uint8_t> FrameCursor::bytes(std::size_t n) {
  if (!take(n)) return {};
  auto s = data_.subspan(pos_, n);
  pos_ += n;
  return s;
}

std::string FrameCursor::string() {
  // The count and the bytes must both fit, or the position stays put.
  if (!take(2)) return {};
  // Peeks at the count without moving. With the bytes 05 00 61 62 left, n is 5, the next take asks
  // for 7 of 4 and fails, and the position still points at the count.
  std::size_t n = load<std::uint16_t>(data_.data() + pos_);
  if (!take(2 + n)) return {};
  pos_ += 2;
  auto s = decode_utf8_lossy(data_.subspan(pos_, n));
  pos_ += n;
  return s;
}

// Runs one read and turns the cursor's sticky flag into an error. A cursor that had already failed
// before this call gives the error as well.
template <class T, class F>
static Result<T> read_one(FrameCursor& c, F f) {
  T v = f();
  if (!c.ok()) return fail(std::string(kTruncatedFrame));
  return v;
}
Result<std::uint8_t> read_frame_u8(FrameCursor& c) {
  return read_one<std::uint8_t>(c, [&] { return c.u8(); });
}
Result<std::uint32_t> read_frame_u32(FrameCursor& c) {
  return read_one<std::uint32_t>(c, [&] { return c.u32(); });
}
Result<std::uint64_t> read_frame_u64(FrameCursor& c) {
  return read_one<std::uint64_t>(c, [&] { return c.u64(); });
}
Result<std::string> read_frame_string(FrameCursor& c) {
  return read_one<std::string>(c, [&] { return c.string(); });
}

// Maximal-subpart substitution as the Unicode standard describes it: a
// sequence is cut at the first byte that cannot continue it, and each cut
// piece (or lone bad byte) becomes one U+FFFD.
std::string decode_utf8_lossy(std::span<const std::uint8_t> s) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  // Enough for valid text. A bad byte becomes three bytes, so damaged input can still make the
  // string grow.
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    std::uint8_t b = s[i];
    if (b < 0x80) {
      // Copy a run of ASCII at once.
      std::size_t j = i + 1;
      while (j < n && s[j] < 0x80) ++j;
      out.append(reinterpret_cast<const char*>(s.data() + i), j - i);
      i = j;
      continue;
    }
    std::size_t need;
    // The range allowed for the first continuation byte. Some lead bytes narrow it below; later
    // continuation bytes use the full 0x80 to 0xBF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII, so they
    // fall to the last branch along with stray continuation bytes and 0xF5 upwards.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // After 0xE0 a byte below 0xA0 would be an overlong form, and after 0xED one above 0x9F
      // would encode a surrogate.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      // After 0xF0 a byte below 0x90 would be overlong, and after 0xF4 one above 0x8F would pass
      // U+10FFFF.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t got = 0;
    while (got < need && j < n) {
      std::uint8_t c = s[j];
      std::uint8_t l = got == 0 ? lo : 0x80, h = got == 0 ? hi : 0xBF;
      // The byte that does not fit is not consumed. For E2 82 41 the loop stops at 41 with got at
      // 1 of 2, so E2 82 becomes one U+FFFD and 41 is then copied as the letter A.
      if (c < l || c > h) break;
      ++j;
      ++got;
    }
    if (got == need) {
      out.append(reinterpret_cast<const char*>(s.data() + i), j - i);
    } else {
      out += kReplacement;
    }
    // j is at least i + 1, so the scan moves on even when no continuation byte matched.
    i = j;
  }
  return out;
}

// --- builder ----------------------------------------------------------------

FrameBuilder::FrameBuilder(FrameKind kind, std::size_t reserve) {
  // The 6 bytes are the length and the kind; `reserve` is the expected payload size. It is just a
  // hint, and a low guess costs a reallocation but changes no output.
  buf_.reserve(6 + reserve);
  // Holds the place of the length, which finish() writes once the size is known.
  buf_.resize(4, 0);
  store(buf_, static_cast<std::uint16_t>(kind));
}
FrameBuilder& FrameBuilder::u8(std::uint8_t v) {
  buf_.push_back(v);
  return *this;
}
FrameBuilder& FrameBuilder::u16(std::uint16_t v) {
  store(buf_, v);
  return *this;
}
FrameBuilder& FrameBuilder::u32(std::uint32_t v) {
  store(buf_, v);
  return *this;
}
FrameBuilder& FrameBuilder::u64(std::uint64_t v) {
  store(buf_, v);
  return *this;
}
FrameBuilder& FrameBuilder::f64(double v) { return u64(std::bit_cast<std::uint64_t>(v)); }
FrameBuilder& FrameBuilder::string(std::string_view s) {
  // The cut is made by bytes and may fall inside a UTF-8 character; FrameCursor::string then
  // decodes the stump as U+FFFD.
  std::size_t n = std::min(s.size(), kMaxStringBytes);
  u16(static_cast<std::uint16_t>(n));
  buf_.insert(buf_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  return *this;
}
FrameBuilder& FrameBuilder::raw(std::span<const std::uint8_t> bytes) {
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
  return *this;
}
// Callable on an rvalue alone, because it moves the buffer out and leaves the builder spent. A
// payload of one 4-byte id makes a 10-byte buffer and a length of 6.
FrameBytes FrameBuilder::finish() && {
  auto len = static_cast<std::uint32_t>(buf_.size() - 4);
  std::memcpy(buf_.data(), &len, 4);
  return std::move(buf_);
}

// --- reading and writing frames ----------------------------------------------

namespace {

constexpr std::string_view kBadLength = "bad frame length";
constexpr std::string_view kEarlyEof = "early eof";

std::string read_error_text(const boost::system::error_code& ec) {
  // A Windows pipe whose other end closed reports a broken pipe on read.
  if (ec == asio::error::eof || ec == asio::error::broken_pipe) return std::string(kEarlyEof);
  return ec.message();
}

// Readers subtract the 2 bytes of the kind from an accepted length, so the lower bound must stay
// at 2 or more or that subtraction would wrap.
bool length_ok(std::uint32_t len) { return len >= kMinFrameLength && len <= kMaxFrameLength; }

// Reads the rest of a payload of `want` bytes whose first `have` bytes are
// already in it. Beyond the first room the buffer grows as the bytes arrive,
// never ahead of them by more than it already holds: a length field alone,
// which any peer may fill in, must not make the core set aside 64 MB. The
// first room holds a whole 50,000-bar answer, so the common big frame is read
// into one buffer, once, with nothing moved or zero-filled on the way.
asio::awaitable<Result<void>> read_payload(PipeStream& pipe, PayloadBytes& payload, std::size_t have,
                                           std::size_t want) {
  constexpr std::size_t kFirstRoom = 4 * 1024 * 1024;
  // When more than the first room has already arrived, the size follows `have`, so bytes in the
  // payload are not cut off.
  if (payload.size() < std::min(want, std::max(have, kFirstRoom))) {
    payload.resize(std::min(want, std::max(have, kFirstRoom)));
  }
  while (have < want) {
    // The room is full, so it doubles, up to `want`. A payload of 10 MiB starting from nothing is
    // read into 4, then 8, then 10 MiB.
    if (have == payload.size()) payload.resize(std::min(want, payload.size() * 2));
    // Fills the room there is in one composed read: a resumption per system
    // call would cost a large frame ten times its time on a busy machine.
    auto [ec, n] = co_await asio::async_read(pipe, asio::buffer(payload.data() + have, payload.size() - have),
                                             asio::as_tuple(asio::use_awaitable));
    if (ec) co_return fail(read_error_text(ec));
    have += n;
  }
  payload.resize(want);
  co_return Result<void>{};
}

}  // namespace

// Reads one frame straight from the pipe with no read-ahead, so nothing beyond the frame is taken.
// It must not be mixed with a FrameReader that holds unread bytes of the same pipe.
asio::awaitable<Result<BridgeFrame>> read_frame(PipeStream& pipe) {
  std::uint8_t head[6];
  auto [ec, n] = co_await asio::async_read(pipe, asio::buffer(head, 4), asio::as_tuple(asio::use_awaitable));
  if (ec) co_return fail(read_error_text(ec));
  auto len = load<std::uint32_t>(head);
  // Checked before the kind is read, so a bad length is reported on four bytes without waiting for
  // more.
  if (!length_ok(len)) co_return fail(std::string(kBadLength));
  auto [ec1, n1] = co_await asio::async_read(pipe, asio::buffer(head + 4, 2), asio::as_tuple(asio::use_awaitable));
  if (ec1) co_return fail(read_error_text(ec1));
  BridgeFrame f;
  f.kind = load<std::uint16_t>(head + 4);
  auto got = co_await read_payload(pipe, f.payload, 0, len - 2);
  if (!got) co_return got.error();
  co_return f;
}

// From this size on, a rates frame's values are written past the cache.
constexpr std::size_t kPastCacheBytes = 1024 * 1024;

// The floor of 64 bytes keeps a whole 60-byte bar record, or the 14 bytes of a rates head, inside
// the buffer. With less room, read_rates could never complete a record and would keep filling a
// full buffer.
FrameReader::FrameReader(PipeStream& pipe, std::size_t chunk) : pipe_(pipe), buf_(std::max<std::size_t>(chunk, 64)) {}

// Moves what is left of a partial frame to the front and reads more after it.
// A read is first tried without waiting; only a pipe with nothing in it
// suspends the task.
asio::awaitable<Result<void>> FrameReader::fill(std::size_t at_most) {
  // Everything handed out as a view into the buffer becomes invalid here, both through the move
  // and through the bytes read after it.
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const auto now = pipe_read_now(pipe_, asio::buffer(buf_.data() + end_, std::min(at_most, buf_.size() - end_)));
  // Looked at first, so an end or an error counts just when no bytes came.
  if (now.bytes > 0) {
    end_ += now.bytes;
    co_return Result<void>{};
  }
  if (now.ended) co_return fail(std::string(kEarlyEof));
  if (!now.error.empty()) co_return fail(now.error);
  // Counts the reads that had to suspend, here and in read_bytes.
  ++waits_;
  auto [ec, n] = co_await pipe_.async_read_some(asio::buffer(buf_.data() + end_, std::min(at_most, buf_.size() - end_)),
                                                asio::as_tuple(asio::use_awaitable));
  if (ec) co_return fail(read_error_text(ec));
  end_ += n;
  co_return Result<void>{};
}

// Empty means that more bytes are needed; an error means the length is bad. A bad length is not
// consumed, so asking again gives the same error.
std::optional<Result<FrameView>> FrameReader::try_view() {
  std::size_t have = end_ - begin_;
  if (have < 4) return std::nullopt;
  auto len = load<std::uint32_t>(buf_.data() + begin_);
  if (!length_ok(len)) return Result<FrameView>(fail(std::string(kBadLength)));
  // A frame larger than the buffer can never pass this test. large_kind() recognises such a frame,
  // and read() or read_rates() takes it in pieces.
  if (have < 4 + static_cast<std::size_t>(len)) return std::nullopt;
  FrameView v;
  v.kind = load<std::uint16_t>(buf_.data() + begin_ + 4);
  v.payload = std::span<const std::uint8_t>(buf_.data() + begin_ + 6, len - 2);
  // Consumes length, kind and payload together. For a length of 6 that is 10 bytes, of which the
  // view covers the last 4.
  begin_ += 4 + len;
  // The bytes stay where they are until the next fill, so the view holds.
  if (begin_ == end_) begin_ = end_ = 0;
  return Result<FrameView>(v);
}

// Copies the payload out of the read-ahead, so unlike the view from try_view() the frame survives
// the next fill.
std::optional<Result<BridgeFrame>> FrameReader::try_read() {
  auto v = try_view();
  if (!v) return std::nullopt;
  if (!*v) return Result<BridgeFrame>(v->error());
  BridgeFrame f;
  f.kind = (*v)->kind;
  f.payload.assign((*v)->payload.begin(), (*v)->payload.end());
  return Result<BridgeFrame>(std::move(f));
}

// Gives the kind of a pending frame that cannot fit in the buffer, so a caller can pick a
// streaming read before anything is consumed. It is empty for frames that fit, for bad lengths and
// while fewer than 6 bytes are there.
std::optional<std::uint16_t> FrameReader::large_kind() const {
  if (end_ - begin_ < 6) return std::nullopt;
  auto len = load<std::uint32_t>(buf_.data() + begin_);
  if (!length_ok(len) || 4 + static_cast<std::size_t>(len) <= buf_.size()) return std::nullopt;
  return load<std::uint16_t>(buf_.data() + begin_ + 4);
}

// Returns once try_view() can succeed or, for a frame too large for the buffer, once its length
// and kind are there. It consumes nothing, so the caller decides how to take the frame.
asio::awaitable<Result<void>> FrameReader::wait_frame() {
  for (;;) {
    std::size_t have = end_ - begin_;
    // A bad length is refused as soon as it is known (a frame has at least
    // 6 bytes, so waiting for the kind first would hang on a 4-byte stream).
    if (have >= 4) {
      auto len = load<std::uint32_t>(buf_.data() + begin_);
      if (!length_ok(len)) co_return fail(std::string(kBadLength));
      std::size_t whole = 4 + static_cast<std::size_t>(len);
      // A frame that fits must be complete, while a larger one needs its first 6 bytes. In both
      // cases the buffer still has free room whenever the loop goes on to fill().
      if (whole <= buf_.size() ? have >= whole : have >= 6) co_return Result<void>{};
    }
    auto got = co_await fill();
    if (!got) co_return got;
  }
}

asio::awaitable<Result<BridgeFrame>> FrameReader::read() {
  // Frames already read ahead are returned without touching the pipe.
  if (auto ready = try_read()) co_return std::move(*ready);
  auto waited = co_await wait_frame();
  if (!waited) co_return waited.error();
  if (auto ready = try_read()) co_return std::move(*ready);
  // A frame larger than what is read ahead: the payload gets its own buffer
  // and the rest comes straight from the pipe into it.
  auto len = load<std::uint32_t>(buf_.data() + begin_);
  BridgeFrame f;
  f.kind = load<std::uint16_t>(buf_.data() + begin_ + 4);
  begin_ += 6;
  std::size_t want = len - 2;
  // The frame is larger than the whole buffer, so every byte after the header belongs to it and
  // the indexes can be reset below without losing part of a next frame.
  std::size_t have = std::min<std::size_t>(want, end_ - begin_);
  f.payload.assign(buf_.data() + begin_, buf_.data() + begin_ + have);
  begin_ = end_ = 0;
  auto got = co_await read_payload(pipe_, f.payload, have, want);
  if (!got) co_return got.error();
  co_return f;
}

asio::awaitable<Result<RatesHead>> FrameReader::read_rates_head() {
  // Only a frame too large for the read-ahead comes here, so its id and
  // count are inside it; they may still be on their way.
  while (end_ - begin_ < 14) {
    auto got = co_await fill();
    if (!got) co_return got.error();
  }
  auto len = load<std::uint32_t>(buf_.data() + begin_);
  RatesHead h;
  h.kind = load<std::uint16_t>(buf_.data() + begin_ + 4);
  h.id = load<std::uint32_t>(buf_.data() + begin_ + 6);
  auto n = load<std::uint32_t>(buf_.data() + begin_ + 10);
  begin_ += 14;
  std::size_t left = static_cast<std::size_t>(len) - 10;  // records, and whatever follows them
  // The count is trusted no further than the frame's length allows. With 60-byte records, 625
  // bytes left and a count of 12, records is 10 and after is 25; with a count of 9, after is 85.
  h.records = std::min<std::size_t>(n, left / kRecordSize);
  h.after = left - h.records * kRecordSize;
  co_return h;
}

asio::awaitable<Result<RatesFrame>> FrameReader::read_rates() {
  auto head = co_await read_rates_head();
  if (!head) co_return head.error();
  co_return co_await read_rates(*head);
}

// Continues right after read_rates_head(), with the reader standing at the first record. Records
// are converted straight from the read-ahead into their final place, so the raw frame is never
// held as a whole.
asio::awaitable<Result<RatesFrame>> FrameReader::read_rates(const RatesHead& head) {
  RatesFrame f;
  f.kind = head.kind;
  f.id = head.id;
  const std::size_t m = head.records;
  std::size_t left = m * kRecordSize + head.after;  // records, and whatever follows them
  f.values = SeriesValues(m * 6);
  double* q = f.values.data();
  // Values of more bars than a core's cache holds are written past it: what
  // is not read first costs no read of the lines it lands in.
  const bool past_cache = m * 6 * sizeof(double) >= kPastCacheBytes;
  std::size_t done = 0;
  for (;;) {
    // Limited by what is left of this frame, because the buffer may already hold the start of the
    // next one.
    std::size_t avail = std::min(end_ - begin_, left);
    // Whole records alone are converted. A record cut by the end of the buffer gives its missing
    // part after fill() has moved it to the front.
    std::size_t recs = std::min(avail / kRecordSize, m - done);
    if (past_cache) {
      convert_rates_past_cache(buf_.data() + begin_, recs, q);
    } else {
      convert_rates(buf_.data() + begin_, recs, q);
    }
    q += recs * 6;
    done += recs;
    begin_ += recs * kRecordSize;
    left -= recs * kRecordSize;
    avail -= recs * kRecordSize;
    if (done == m) {
      // Records beyond the count and bytes after the last whole record are
      // read and let go.
      begin_ += avail;
      left -= avail;
    }
    if (left == 0) break;
    auto got = co_await fill();
    if (!got) co_return got.error();
  }
  if (begin_ == end_) begin_ = end_ = 0;
  co_return f;
}

// Fills `into` with exactly its size, first from the read-ahead and then directly from the pipe,
// so large data is not copied twice. It knows nothing of frame borders: the caller must ask for no
// more than belongs to it. `arrived` gets the running total, not the size of the latest piece, and
// is not called for an empty `into`.
asio::awaitable<Result<void>> FrameReader::read_bytes(std::span<std::uint8_t> into, std::size_t piece,
                                                      const std::function<void(std::size_t)>& arrived) {
  // A piece of zero would ask for no bytes and make no progress.
  piece = std::max<std::size_t>(piece, 1);
  std::size_t have = std::min(end_ - begin_, into.size());
  if (have > 0) std::memcpy(into.data(), buf_.data() + begin_, have);
  begin_ += have;
  if (begin_ == end_) begin_ = end_ = 0;
  if (have > 0) arrived(have);
  while (have < into.size()) {
    // Reads stop at the end of `into`, so nothing of a following frame is pulled in here.
    const auto room = asio::buffer(into.data() + have, std::min(into.size() - have, piece));
    // A read is first tried without waiting; only an empty pipe suspends.
    const auto now = pipe_read_now(pipe_, room);
    std::size_t got = now.bytes;
    if (got == 0) {
      if (now.ended) co_return fail(std::string(kEarlyEof));
      if (!now.error.empty()) co_return fail(now.error);
      ++waits_;
      auto [ec, n] = co_await pipe_.async_read_some(room, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return fail(read_error_text(ec));
      got = n;
    }
    have += got;
    arrived(have);
  }
  co_return Result<void>{};
}

// Returns the lent buffer to the reader's pool, or frees it when a spare is already there. home_
// is cleared at the end, so a second call does nothing.
void LentReadAhead::give_back() {
  if (!home_) return;
  // Declared outside the locked block so that a surplus buffer is freed after the mutex is
  // released.
  std::vector<std::uint8_t> dropped;
  {
    std::lock_guard lock(home_->mu);
    // One spare is kept; a second loan out at once is freed when it is back.
    if (home_->spare.empty()) {
      home_->spare.swap(buffer_);
    } else {
      dropped.swap(buffer_);
    }
  }
  bytes_ = {};
  home_.reset();
}

// Hands over the whole read-ahead buffer with its unread bytes instead of copying them, and goes
// on with another one. It gives nothing, and changes nothing, when there are no unread bytes or
// more than `at_most`.
std::optional<LentReadAhead> FrameReader::lend_read_ahead(std::size_t at_most) {
  const std::size_t have = end_ - begin_;
  if (have == 0 || have > at_most) return std::nullopt;
  std::vector<std::uint8_t> next;
  {
    std::lock_guard lock(lent_home_->mu);
    next.swap(lent_home_->spare);
  }
  // The spare may be empty because none has come back yet. The reader's buffer must keep its size,
  // since large_kind() and wait_frame() judge by it whether a frame fits.
  if (next.size() != buf_.size()) next = std::vector<std::uint8_t>(buf_.size());
  const std::span<const std::uint8_t> bytes(buf_.data() + begin_, have);
  // A moved vector keeps its storage, so the span stays where the bytes are.
  LentReadAhead lent(std::move(buf_), bytes, lent_home_);
  buf_ = std::move(next);
  // The unread bytes now belong to the loan, so the reader counts them as consumed.
  begin_ = end_ = 0;
  return lent;
}

// Drops `n` bytes, filling the buffer as often as needed. Bytes read beyond them stay buffered for
// the next frame.
asio::awaitable<Result<void>> FrameReader::skip(std::size_t n) {
  for (;;) {
    std::size_t gone = std::min(end_ - begin_, n);
    begin_ += gone;
    n -= gone;
    if (begin_ == end_) begin_ = end_ = 0;
    if (n == 0) co_return Result<void>{};
    auto got = co_await fill();
    if (!got) co_return got;
  }
}

namespace {

// Writes as much as the pipe takes at once, from frame `i` at offset `off`
// on; moves both past what went out. False with `err` set on a failure.
// Reaching the end, or a full pipe, returns true.
bool write_now(PipeStream& pipe, std::span<const FrameBytes> frames, std::size_t& i, std::size_t& off,
               std::string& err) {
  constexpr std::size_t kMaxPieces = 512;
  asio::const_buffer pieces[kMaxPieces];
  while (i < frames.size()) {
    std::size_t n = 0;
    for (std::size_t j = i; j < frames.size() && n < kMaxPieces; ++j) {
      // Just the first frame can be partly sent; those after it go from their start.
      std::size_t skip = j == i ? off : 0;
      pieces[n++] = asio::const_buffer(frames[j].data() + skip, frames[j].size() - skip);
    }
    const auto put = pipe_write_now(pipe, std::span<const asio::const_buffer>(pieces, n));
    if (!put.error.empty()) {
      err = put.error;
      return false;
    }
    // A full pipe is no error: `i` and `off` say where the caller has to go on.
    if (put.bytes == 0) return true;
    auto left = put.bytes;
    // Equality counts as sent, so `off` never rests at the end of a frame. For frames of 10 and 20
    // bytes and 15 written, the first is passed, 5 are left, and the next write starts at offset 5
    // of the second.
    while (i < frames.size() && left >= frames[i].size() - off) {
      left -= frames[i].size() - off;
      off = 0;
      ++i;
    }
    off += left;
  }
  return true;
}

}  // namespace

// What fits in the pipe goes at once, without a trip through the scheduler
// (most writes are a few requests); only the rest waits for room.
asio::awaitable<Result<void>> write_frames(PipeStream& pipe, std::span<const FrameBytes> frames) {
  // The buffers built below point into `frames`, so the caller must keep the frames alive and
  // unchanged until this task has finished.
  std::size_t i = 0, off = 0;
  std::string err;
  if (!write_now(pipe, frames, i, off, err)) co_return fail(err);
  if (i == frames.size()) co_return Result<void>{};
  std::vector<asio::const_buffer> bufs;
  bufs.reserve(frames.size() - i);
  // The first frame left resumes at `off`, so bytes that already went out are not sent again.
  for (std::size_t j = i; j < frames.size(); ++j) bufs.emplace_back(asio::buffer(frames[j]) + (j == i ? off : 0));
  auto [ec, n] = co_await asio::async_write(pipe, bufs, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return fail(ec.message());
  co_return Result<void>{};
}

// --- hello --------------------------------------------------------------------

FrameBytes encode_hello(const Hello& h) {
  // decode_hello() reads these fields by position, so the order here is the format; the reserved
  // ones keep their places.
  FrameBuilder b(FrameKind::Hello);
  b.u16(h.proto)
      .string(h.data_path)
      .string(h.install_path)
      .string(h.company)
      .string(h.reserved_text)
      .string(h.server)
      .u64(h.reserved_u64)
      .u32(h.reserved_u32)
      .i32(h.gmt_offset)
      .flag(h.online)
      .flag(h.demo);
  return std::move(b).finish();
}

Result<Hello> decode_hello(std::span<const std::uint8_t> payload) {
  FrameCursor c(payload);
  Hello h;
  h.proto = c.u16();
  h.data_path = c.string();
  h.install_path = c.string();
  h.company = c.string();
  h.reserved_text = c.string();
  h.server = c.string();
  h.reserved_u64 = c.u64();
  h.reserved_u32 = c.u32();
  h.gmt_offset = c.i32();
  h.online = c.flag();
  h.demo = c.flag();
  // One check is enough, because a failed read makes the later ones fail too. Bytes after the last
  // field are ignored.
  if (!c.ok()) return fail(std::string(kTruncatedFrame));
  return h;
}

// --- terminal records ------------------------------------------------------------

void append_rates(FrameBuilder& b, const MqlRates& r) {
  // Writes 60 bytes without padding: time at 0, the four prices from 8, tick volume at 40, spread
  // at 48 and real volume at 52. convert_rates() relies on these offsets.
  b.i64(r.time).f64(r.open).f64(r.high).f64(r.low).f64(r.close).i64(r.tick_volume).i32(r.spread).i64(
      r.real_volume);
}

void append_tick(FrameBuilder& b, const MqlTick& t) {
  // Also 60 bytes, so ticks and bars share kRecordSize. ticks_to_values() picks bid at 8, ask at
  // 16 and the millisecond time at 40.
  b.i64(t.time).f64(t.bid).f64(t.ask).f64(t.last).u64(t.volume).i64(t.time_msc).u32(t.flags).f64(t.volume_real);
}

// Writes six doubles per record: time, open, high, low, close and tick volume. Spread and real
// volume are dropped. The caller must provide `count` whole records at `p` and room for count * 6
// values at `q`.
void convert_rates(const std::uint8_t* p, std::size_t count, double* q) {
  for (std::size_t i = 0; i < count; ++i, p += kRecordSize, q += 6) {
    // Integers up to 2^53 in size stay exact as doubles.
    q[0] = static_cast<double>(load<std::int64_t>(p));
    std::memcpy(q + 1, p + 8, 32);  // open, high, low, close: little-endian f64 as the frame has them
    q[5] = static_cast<double>(load<std::int64_t>(p + 40));
  }
}

// Gives the same values as convert_rates() but with non-temporal stores, which go around the
// cache. Those stores need 16-byte alignment; other addresses, and builds without SSE2, take the
// plain loop.
void convert_rates_past_cache(const std::uint8_t* p, std::size_t count, double* q) {
#if defined(__SSE2__) || defined(_M_X64)
  // Each bar's six values are three aligned pairs when `q` is aligned.
  if (reinterpret_cast<std::uintptr_t>(q) % 16 == 0) {
    // A bar advances `q` by 48 bytes, a multiple of 16, so alignment checked once holds for the
    // whole run.
    for (std::size_t i = 0; i < count; ++i, p += kRecordSize, q += 6) {
      const double time = static_cast<double>(load<std::int64_t>(p));
      const double volume = static_cast<double>(load<std::int64_t>(p + 40));
      // _mm_set_pd takes the high half first, so time lands in q[0] and open in q[1].
      _mm_stream_pd(q, _mm_set_pd(load<double>(p + 8), time));
      _mm_stream_pd(q + 2, _mm_loadu_pd(reinterpret_cast<const double*>(p + 16)));
      _mm_stream_pd(q + 4, _mm_set_pd(volume, load<double>(p + 32)));
    }
    // Streamed stores are ordered with nothing else: they are made visible
    // before the values can be handed to another thread.
    _mm_sfence();
    return;
  }
#endif
  convert_rates(p, count, q);
}

SeriesValues rates_to_bars(std::span<const std::uint8_t> records, std::uint32_t n) {
  // A count larger than the data shortens the result instead of failing: a count of 5 with 130
  // bytes gives 2 bars, and the 10 bytes left over are ignored.
  std::size_t m = std::min<std::size_t>(n, records.size() / kRecordSize);
  // Sized, not zeroed: every value is written once, where the frame sends it.
  SeriesValues out(m * 6);
  convert_rates(records.data(), m, out.data());
  return out;
}

// Keeps three values per tick, in the order millisecond time, bid, ask. As with bars, a count
// beyond the whole records present is cut down.
std::vector<double> ticks_to_values(std::span<const std::uint8_t> records, std::uint32_t n) {
  std::size_t m = std::min<std::size_t>(n, records.size() / kRecordSize);
  std::vector<double> out;
  out.reserve(m * 3);
  const std::uint8_t* p = records.data();
  for (std::size_t i = 0; i < m; ++i, p += kRecordSize) {
    out.push_back(static_cast<double>(load<std::int64_t>(p + 40)));
    out.push_back(load<double>(p + 8));
    out.push_back(load<double>(p + 16));
  }
  return out;
}

// --- replies and pushes ---------------------------------------------------------

namespace {

// These caps limit what is reserved up front, not how many entries are accepted: the count comes
// from the frame and could claim billions.
constexpr std::size_t kSymbolRoomCap = 100'000;
constexpr std::size_t kEventRoomCap = 10'000;

// Values the terminal marks as "none" come as infinities, NaN or huge numbers.
bool usable(double v) { return std::isfinite(v) && std::fabs(v) < 1e300; }

Result<Incoming> truncated() { return fail(std::string(kTruncatedFrame)); }

Result<Incoming> decode_symbols(FrameCursor& c) {
  std::uint32_t id = c.u32();
  std::uint32_t n = c.u32();
  if (!c.ok()) return truncated();
  BridgeReply::Symbols s;
  s.list.reserve(std::min<std::size_t>(n, kSymbolRoomCap));
  // A count that is too high ends at the first entry that cannot be read, and the whole reply is
  // then refused rather than returned in part.
  for (std::uint32_t i = 0; i < n; ++i) {
    SymbolInfo info;
    info.name = c.string();
    info.desc = c.string();
    info.path = c.string();
    info.digits = c.u8();
    info.selected = c.flag();
    if (!c.ok()) return truncated();
    s.list.push_back(std::move(info));
  }
  return Incoming{IncomingReply{id, BridgeReply{std::move(s)}}};
}

// Reads in exactly the order encode_spec_reply() writes. The fields differ in width, so one
// swapped line would shift all that follow.
Result<Incoming> decode_spec(FrameCursor& c) {
  std::uint32_t id = c.u32();
  auto spec = std::make_shared<SymbolSpec>();
  spec->digits = c.u8();
  spec->point = c.f64();
  spec->contractSize = c.f64();
  spec->tickSize = c.f64();
  spec->tickValue = c.f64();
  spec->volMin = c.f64();
  spec->volMax = c.f64();
  spec->volStep = c.f64();
  spec->marginPerLot = c.f64();
  spec->swapLong = c.f64();
  spec->swapShort = c.f64();
  spec->swapMode = c.u32();
  spec->swap3day = c.u32();
  spec->stopsLevel = c.u32();
  spec->spread = c.u32();
  spec->leverage = c.u32();
  spec->bid = c.f64();
  spec->ask = c.f64();
  spec->profitCurrency = c.string();
  spec->accountCurrency = c.string();
  if (!c.ok()) return truncated();
  return Incoming{IncomingReply{id, BridgeReply{BridgeReply::Spec{std::move(spec)}}}};
}

Result<Incoming> decode_calendar(FrameCursor& c) {
  std::uint32_t id = c.u32();
  std::uint32_t n = c.u32();
  if (!c.ok()) return truncated();
  BridgeReply::Calendar cal;
  cal.events.reserve(std::min<std::size_t>(n, kEventRoomCap));
  // Turns the terminal's "none" marks into an empty optional. encode_calendar_reply() sends an
  // empty value as NaN, which comes back as empty here.
  auto keep = [](double v) { return usable(v) ? std::optional<double>(v) : std::nullopt; };
  for (std::uint32_t i = 0; i < n; ++i) {
    CalendarEvent e;
    e.time = c.i64();
    e.currency = c.string();
    e.country = c.string();
    e.importance = c.u8();
    e.name = c.string();
    e.actual = keep(c.f64());
    e.forecast = keep(c.f64());
    e.previous = keep(c.f64());
    e.unit = c.u8();
    e.multiplier = c.u8();
    e.digits = c.u8();
    if (!c.ok()) return truncated();
    cal.events.push_back(std::move(e));
  }
  return Incoming{IncomingReply{id, BridgeReply{std::move(cal)}}};
}

// The values lie column by column: `n` times first, then `k` buffers of `n` values each. For n = 3
// and k = 2 that makes 9 values in 72 bytes, with the second buffer starting at index 6.
Result<Incoming> decode_indicator(FrameCursor& c) {
  std::uint32_t id = c.u32();
  std::uint32_t n = c.u32();
  std::uint8_t k = c.u8();
  if (!c.ok()) return truncated();
  // 64-bit arithmetic: (k + 1) * n * 8 cannot wrap.
  std::uint64_t need = (static_cast<std::uint64_t>(k) + 1) * n * 8;
  // Tested before the resize, so the memory set aside is bounded by the bytes that really came and
  // not by the count. The loops below may then read without checks of their own.
  if (need > c.remaining()) return fail("truncated indicator frame");
  BridgeReply::Indicator ind;
  ind.count = n;
  ind.buffers = k;
  ind.values.resize(static_cast<std::size_t>(n) * (k + 1u));
  auto rest = c.rest();
  const std::uint8_t* p = rest.data();
  for (std::uint32_t i = 0; i < n; ++i, p += 8) ind.values[i] = static_cast<double>(load<std::int64_t>(p));
  for (std::size_t i = n; i < ind.values.size(); ++i, p += 8) {
    double v = load<double>(p);
    // Unusable values become NaN instead of being dropped, so each buffer stays in step with the
    // times.
    ind.values[i] = usable(v) ? v : std::numeric_limits<double>::quiet_NaN();
  }
  return Incoming{IncomingReply{id, BridgeReply{std::move(ind)}}};
}

}  // namespace

// Separates two outcomes: an empty optional means a kind not handled here, while an error inside
// it means a known kind whose payload could not be read.
std::optional<Result<Incoming>> decode_incoming(std::uint16_t kind, std::span<const std::uint8_t> payload) {
  FrameCursor c(payload);
  switch (static_cast<FrameKind>(kind)) {
    case FrameKind::SymbolsReply:
      return decode_symbols(c);
    case FrameKind::BarsReply:
    case FrameKind::BarUpdate: {
      // Both kinds carry the same payload. In a reply the id is that of the request, in an update
      // that of the subscription.
      std::uint32_t id = c.u32();
      std::uint32_t n = c.u32();
      if (!c.ok()) return truncated();
      auto values = rates_to_bars(c.rest(), n);
      if (kind == static_cast<std::uint16_t>(FrameKind::BarsReply)) {
        return Result<Incoming>(Incoming{IncomingReply{id, BridgeReply{BridgeReply::Bars{std::move(values)}}}});
      }
      return Result<Incoming>(Incoming{IncomingPush{id, FeedEvent{FeedEvent::Bars{std::move(values)}}}});
    }
    case FrameKind::Tick: {
      std::uint32_t id = c.u32();
      FeedEvent::Tick t;
      t.time = c.i64();
      t.bid = c.f64();
      t.ask = c.f64();
      if (!c.ok()) return truncated();
      return Result<Incoming>(Incoming{IncomingPush{id, FeedEvent{t}}});
    }
    case FrameKind::Error: {
      std::uint32_t id = c.u32();
      std::string msg = c.string();
      if (!c.ok()) return truncated();
      return Result<Incoming>(Incoming{IncomingReply{id, BridgeReply{BridgeReply::Error{std::move(msg)}}}});
    }
    case FrameKind::Status: {
      LiveStatus s;
      s.online = c.flag();
      s.gmt_offset = c.i32();
      // Read and thrown away to move the cursor on to the server name.
      c.u64();  // reserved
      s.server = c.string();
      if (!c.ok()) return truncated();
      return Result<Incoming>(Incoming{std::move(s)});
    }
    case FrameKind::TicksReply: {
      std::uint32_t id = c.u32();
      std::uint32_t n = c.u32();
      bool more = c.flag();
      if (!c.ok()) return truncated();
      // Braced initialisers are evaluated from left to right, and `more` was read before the
      // records, as the frame has them.
      BridgeReply::Ticks t{ticks_to_values(c.rest(), n), more};
      return Result<Incoming>(Incoming{IncomingReply{id, BridgeReply{std::move(t)}}});
    }
    case FrameKind::SpecReply:
      return decode_spec(c);
    case FrameKind::CalendarReply:
      return decode_calendar(c);
    case FrameKind::IndicatorReply:
      return decode_indicator(c);
    default:
      return std::nullopt;
  }
}

FrameBytes encode_symbols_reply(std::uint32_t id, std::span<const SymbolInfo> symbols) {
  // Eight bytes for id and count are exact; 48 per symbol is an estimate, since names and texts
  // vary in length.
  FrameBuilder b(FrameKind::SymbolsReply, 8 + symbols.size() * 48);
  b.u32(id).u32(static_cast<std::uint32_t>(symbols.size()));
  for (const auto& s : symbols) b.string(s.name).string(s.desc).string(s.path).u8(s.digits).flag(s.selected);
  return std::move(b).finish();
}

static FrameBytes encode_rates(FrameKind kind, std::uint32_t id, std::span<const MqlRates> bars) {
  // Exact: 4 bytes of id, 4 of count and the records, so the buffer does not grow while bars are
  // appended.
  FrameBuilder b(kind, 8 + bars.size() * kRecordSize);
  b.u32(id).u32(static_cast<std::uint32_t>(bars.size()));
  for (const auto& r : bars) append_rates(b, r);
  return std::move(b).finish();
}
FrameBytes encode_bars_reply(std::uint32_t id, std::span<const MqlRates> bars) {
  return encode_rates(FrameKind::BarsReply, id, bars);
}
FrameBytes encode_bar_update(std::uint32_t subscription, std::span<const MqlRates> bars) {
  return encode_rates(FrameKind::BarUpdate, subscription, bars);
}

FrameBytes encode_tick_push(std::uint32_t subscription, std::int64_t time_ms, double bid, double ask) {
  FrameBuilder b(FrameKind::Tick, 28);
  b.u32(subscription).i64(time_ms).f64(bid).f64(ask);
  return std::move(b).finish();
}

FrameBytes encode_error_reply(std::uint32_t id, std::string_view msg) {
  FrameBuilder b(FrameKind::Error, 6 + msg.size());
  b.u32(id).string(msg);
  return std::move(b).finish();
}

FrameBytes encode_status(const LiveStatus& s) {
  FrameBuilder b(FrameKind::Status);
  // The zero fills the reserved eight bytes that decode_incoming() skips.
  b.flag(s.online).i32(s.gmt_offset).u64(0).string(s.server);
  return std::move(b).finish();
}

FrameBytes encode_ticks_reply(std::uint32_t id, std::span<const MqlTick> ticks, bool more) {
  FrameBuilder b(FrameKind::TicksReply, 9 + ticks.size() * kRecordSize);
  b.u32(id).u32(static_cast<std::uint32_t>(ticks.size())).flag(more);
  for (const auto& t : ticks) append_tick(b, t);
  return std::move(b).finish();
}

FrameBytes encode_spec_reply(std::uint32_t id, const SymbolSpec& s) {
  // The numbers and the two string counts take 125 bytes, which leaves 35 for the currency texts
  // before the buffer has to grow.
  FrameBuilder b(FrameKind::SpecReply, 160);
  b.u32(id)
      .u8(s.digits)
      .f64(s.point)
      .f64(s.contractSize)
      .f64(s.tickSize)
      .f64(s.tickValue)
      .f64(s.volMin)
      .f64(s.volMax)
      .f64(s.volStep)
      .f64(s.marginPerLot)
      .f64(s.swapLong)
      .f64(s.swapShort)
      .u32(s.swapMode)
      .u32(s.swap3day)
      .u32(s.stopsLevel)
      .u32(s.spread)
      .u32(s.leverage)
      .f64(s.bid)
      .f64(s.ask)
      .string(s.profitCurrency)
      .string(s.accountCurrency);
  return std::move(b).finish();
}

FrameBytes encode_calendar_reply(std::uint32_t id, std::span<const CalendarEvent> events) {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  FrameBuilder b(FrameKind::CalendarReply, 8 + events.size() * 64);
  b.u32(id).u32(static_cast<std::uint32_t>(events.size()));
  for (const auto& e : events) {
    b.i64(e.time)
        .string(e.currency)
        .string(e.country)
        .u8(e.importance)
        .string(e.name)
        .f64(e.actual.value_or(kNone))
        .f64(e.forecast.value_or(kNone))
        .f64(e.previous.value_or(kNone))
        .u8(e.unit)
        .u8(e.multiplier)
        .u8(e.digits);
  }
  return std::move(b).finish();
}

// Writes the column layout that decode_indicator() reads, with times.size() setting the length of
// every column. The number of buffers travels in one byte, so a frame can describe at most 255.
FrameBytes encode_indicator_reply(std::uint32_t id, std::span<const std::int64_t> times,
                                  std::span<const std::vector<double>> buffers) {
  FrameBuilder b(FrameKind::IndicatorReply, 9 + times.size() * 8 * (buffers.size() + 1));
  b.u32(id).u32(static_cast<std::uint32_t>(times.size())).u8(static_cast<std::uint8_t>(buffers.size()));
  for (auto t : times) b.i64(t);
  for (const auto& buf : buffers) {
    // A short buffer is padded with NaN at its end and a long one is cut, since the decoder
    // expects columns of equal length.
    for (std::size_t i = 0; i < times.size(); ++i) b.f64(i < buf.size() ? buf[i] : std::nan(""));
  }
  return std::move(b).finish();
}

// --- requests ---------------------------------------------------------------------

std::uint32_t capped_bar_count(std::uint32_t requested) {
  // A request for no bars is raised to one, so the count sent lies between 1 and kMaxBarCount.
  if (requested == 0) return 1;
  return std::min(requested, kMaxBarCount);
}

FrameBytes build_symbols_request(std::uint32_t id) {
  FrameBuilder b(FrameKind::Symbols, 4);
  b.u32(id);
  return std::move(b).finish();
}
FrameBytes build_bars_request(std::uint32_t id, std::string_view symbol, std::uint32_t timeframe, std::int64_t to,
                              std::uint32_t count) {
  // 22 bytes are the id (4), the string's count (2), the timeframe (4), the end time (8) and the
  // bar count (4). The other requests size their buffers the same way.
  FrameBuilder b(FrameKind::Bars, 22 + symbol.size());
  b.u32(id).string(symbol).u32(timeframe).i64(to).u32(capped_bar_count(count));
  return std::move(b).finish();
}
FrameBytes build_subscribe_request(std::uint32_t id, std::string_view symbol, std::uint32_t timeframe) {
  FrameBuilder b(FrameKind::Subscribe, 10 + symbol.size());
  b.u32(id).string(symbol).u32(timeframe);
  return std::move(b).finish();
}
FrameBytes build_unsubscribe_request(std::uint32_t id) {
  FrameBuilder b(FrameKind::Unsubscribe, 4);
  b.u32(id);
  return std::move(b).finish();
}
FrameBytes build_ticks_request(std::uint32_t id, std::string_view symbol, std::int64_t from_ms, std::int64_t to_ms,
                               std::uint32_t max_ticks) {
  // Unlike the bar requests, the tick limit is sent as given, without capped_bar_count().
  FrameBuilder b(FrameKind::Ticks, 26 + symbol.size());
  b.u32(id).string(symbol).i64(from_ms).i64(to_ms).u32(max_ticks);
  return std::move(b).finish();
}
FrameBytes build_spec_request(std::uint32_t id, std::string_view symbol) {
  FrameBuilder b(FrameKind::Spec, 6 + symbol.size());
  b.u32(id).string(symbol);
  return std::move(b).finish();
}
FrameBytes build_calendar_request(std::uint32_t id, std::int64_t from, std::int64_t to) {
  FrameBuilder b(FrameKind::Calendar, 20);
  b.u32(id).i64(from).i64(to);
  return std::move(b).finish();
}
FrameBytes build_indicator_request(std::uint32_t id, std::string_view symbol, std::uint32_t timeframe,
                                   std::string_view indicator, std::int64_t to, std::uint32_t count) {
  FrameBuilder b(FrameKind::Indicator, 24 + symbol.size() + indicator.size());
  b.u32(id).string(symbol).u32(timeframe).string(indicator).i64(to).u32(capped_bar_count(count));
  return std::move(b).finish();
}

Result<BridgeRequest> decode_request(std::uint16_t kind, std::span<const std::uint8_t> payload) {
  FrameCursor c(payload);
  BridgeRequest r;
  r.kind = static_cast<FrameKind>(kind);
  // The id comes first in every request, so it is read before the kind decides on the rest.
  r.id = c.u32();
  switch (r.kind) {
    case FrameKind::Symbols:
    case FrameKind::Unsubscribe:
      break;
    case FrameKind::Bars:
      r.symbol = c.string();
      r.timeframe = c.u32();
      r.to = c.i64();
      // Taken as sent: the cap is applied where requests are built, not here.
      r.count = c.u32();
      break;
    case FrameKind::Subscribe:
      r.symbol = c.string();
      r.timeframe = c.u32();
      break;
    case FrameKind::Ticks:
      r.symbol = c.string();
      r.from = c.i64();
      r.to = c.i64();
      r.count = c.u32();
      break;
    case FrameKind::Spec:
      r.symbol = c.string();
      break;
    case FrameKind::Calendar:
      r.from = c.i64();
      r.to = c.i64();
      break;
    case FrameKind::Indicator:
      r.symbol = c.string();
      r.timeframe = c.u32();
      r.indicator = c.string();
      r.to = c.i64();
      r.count = c.u32();
      break;
    default:
      // An unknown kind is reported as such even if the payload is too short for an id, because
      // the truncation check comes after the switch.
      return fail("unknown request kind " + std::to_string(kind));
  }
  if (!c.ok()) return fail(std::string(kTruncatedFrame));
  return r;
}

// --- terminal id ------------------------------------------------------------------

std::string terminal_id(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  // Trailing separators are gone by now, so the last part is a real name and "x/" and "x" give the
  // same id.
  auto cut = path.find_last_of("\\/");
  std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
  auto is_hex = [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
  };
  // A folder name of 32 hex digits serves as the id by itself, whatever path leads to it. It is
  // put in upper case so that both spellings agree.
  if (last.size() == 32 && std::all_of(last.begin(), last.end(), is_hex)) {
    std::string id(last);
    for (auto& ch : id) {
      if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return id;
  }
  // Other paths are hashed with 64-bit FNV-1a over the whole path, not just its last part, so
  // equally named folders in different places normally get different ids.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char ch : path) {
    auto b = static_cast<std::uint8_t>(ch);
    // Folds ASCII letters alone, so case does not change the id there. Slash and backslash remain
    // different bytes and hash differently.
    if (b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b - 'A' + 'a');
    h ^= b;
    h *= 0x100000001b3ull;
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // The letter P and 16 digits make 17 characters, so a hashed id cannot equal a 32-digit one.
  std::string id(17, '0');
  id[0] = 'P';
  // Fills from the right, lowest four bits first, and so keeps leading zeros. An empty path leaves
  // the start value unhashed and gives PCBF29CE484222325.
  for (int i = 16; i >= 1; --i) {
    id[static_cast<std::size_t>(i)] = kDigits[h & 0xF];
    h >>= 4;
  }
  return id;
}

}  // namespace zv
