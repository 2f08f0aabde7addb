/*
 * Checks the frame codecs, the pipe reader and writer and the reply decoders against exact bytes
 * and exact error texts. The first tests compare built frames with hand-written hex, or strip a
 * frame's head and decode the rest. The middle ones send bytes through a connected pair of pipes:
 * typically a plain thread does blocking I/O on one end while a coroutine on the pair's io_context
 * works the other, and the thread is joined before results are compared. Because run() returns
 * once the coroutine has finished, a reader that loops until failure needs the far end closed. The
 * last tests decode whole, shortened or altered frames straight from memory.
 */
#include "bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <iterator>
#include <limits>
#include <thread>

#include "rates_frame.hpp"
#include "support/pipe_pair.hpp"

namespace zv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns pairs of hex digits into bytes. Spaces may stand between bytes but not inside a pair, and
// a single digit left at the end is dropped by the loop's bound.
Bytes hex(std::string_view s) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    while (s[i] == ' ') ++i;
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Drops the head, four bytes of length and two of kind, which is the form the decoders take. The
// frame must hold at least those six bytes, or the range would start past its end.
Bytes payload_of(const FrameBytes& f) { return Bytes(f.begin() + 6, f.end()); }

// The length field counts what follows it, not itself: 2 for the kind, 4 for the id, 2 + 6 for the
// counted symbol and 4 for the timeframe make 18 (0x12), and the four length bytes bring the frame
// to 22. Numbers are little-endian, so 16385 (0x4001) goes out as 01 40 00 00.
TEST(FrameGolden, SubscribeFrameIsTwentyTwoBytes) {
  auto f = build_subscribe_request(7, "EURUSD", 16385);
  Bytes want = hex("12000000 6700 07000000 0600") ;
  for (char c : std::string("EURUSD")) want.push_back(static_cast<std::uint8_t>(c));
  auto tail = hex("01400000");
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(f.size(), 22u);
  EXPECT_EQ(f, want);
}

TEST(FrameGolden, UnsubscribeFrameIsSixBytesAfterTheLength) {
  EXPECT_EQ(build_unsubscribe_request(7), hex("06000000 6800 07000000"));
}

TEST(FrameGolden, RequestLayoutsAndCountCaps) {
  // bars: id, symbol, timeframe, to (i64), count
  auto bars = build_bars_request(2, "X", 1, -5, 0);
  // 0x19 is 25: kind 2, id 4, symbol 2 + 1, timeframe 4, end time 8, count 4. The time is signed,
  // so -5 is sent in two's complement as FB followed by seven FF bytes, and the asked count of 0
  // goes out as 1.
  EXPECT_EQ(bars, hex("19000000 6600 02000000 0100 58 01000000 FBFFFFFFFFFFFFFF 01000000"));
  // The builders clamp the count into 1 to 50,000: 0 is raised to 1, 70,000 is lowered to 50,000,
  // and both limits themselves pass unchanged.
  struct Case { std::uint32_t asked, sent; };
  for (auto c : {Case{0, 1}, Case{1, 1}, Case{50'000, 50'000}, Case{70'000, 50'000}}) {
    // 102 is the 0x66 seen in the bars frame above. The kind is passed by hand because payload_of
    // strips it together with the length.
    auto b = decode_request(102, payload_of(build_bars_request(1, "S", 1, 0, c.asked)));
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->count, c.sent) << "bars asked " << c.asked;
    auto i = decode_request(108, payload_of(build_indicator_request(1, "S", 1, "Simulated\\Momentum", 0, c.asked)));
    ASSERT_TRUE(i.ok());
    EXPECT_EQ(i->count, c.sent) << "indicator asked " << c.asked;
    EXPECT_EQ(i->indicator, "Simulated\\Momentum");
  }
  auto ticks = decode_request(105, payload_of(build_ticks_request(9, "EURUSD", 1000, 2000)));
  ASSERT_TRUE(ticks.ok());
  EXPECT_EQ(ticks->id, 9u);
  EXPECT_EQ(ticks->from, 1000);
  EXPECT_EQ(ticks->to, 2000);
  // The caller gives no count for ticks; the builder itself puts 200,000 in the request.
  EXPECT_EQ(ticks->count, 200'000u);
  auto cal = decode_request(107, payload_of(build_calendar_request(4, -1, 99)));
  ASSERT_TRUE(cal.ok());
  EXPECT_EQ(cal->from, -1);
  EXPECT_EQ(cal->to, 99);
  EXPECT_EQ(build_symbols_request(3), hex("06000000 6500 03000000"));
  // The id is whole, but the symbol announces five bytes and only one follows, so the decoder must
  // refuse it and not return a shorter name.
  EXPECT_FALSE(decode_request(106, hex("01000000 0500 41")).ok()) << "a symbol cut short";
}

// A string is preceded by a 16-bit length, so 65,535 bytes is the most it can carry. The cut
// counts bytes and not characters: bytes 0 to 65,534 are kept, which leaves 0xC3 as the last one
// without its second half. The receiving side therefore has to cope with a broken character at the
// end.
TEST(FrameCodecs, LongStringsAreCutAtTheByteLimit) {
  std::string sym(70'000, 'a');
  sym[65'534] = '\xC3';  // the cut falls inside a two-byte character
  sym[65'535] = '\xA9';
  auto f = build_spec_request(1, sym);
  FrameCursor c(std::span<const std::uint8_t>(f).subspan(6));
  EXPECT_EQ(c.u32(), 1u);
  EXPECT_EQ(c.u16(), 65'535);
  EXPECT_EQ(c.remaining(), 65'535u);
  EXPECT_EQ(f.back(), 0xC3);
}

// A failed read must consume nothing, so that the position still marks the field that did not fit.
// After the u16, three bytes are left where a u32 needs four, and the position stays at 2.
TEST(FrameCursor, FieldsThatDoNotFitFailAndLeaveThePosition) {
  Bytes p = hex("0100 AABBCC");
  FrameCursor c(p);
  EXPECT_EQ(c.u16(), 1);
  auto bad = read_frame_u32(c);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.msg(), "truncated frame");
  EXPECT_EQ(c.pos(), 2u);

  Bytes s = hex("0500 4142");  // count 5, two bytes present
  FrameCursor cs(s);
  auto str = read_frame_string(cs);
  ASSERT_FALSE(str.ok());
  EXPECT_EQ(str.msg(), "truncated frame");
  // The two length bytes had already been read when the text turned out too short, so the string
  // reader has to go back over them as well: 0, not 2.
  EXPECT_EQ(cs.pos(), 0u);

  // An empty string takes up just its two length bytes; the 0xFF behind it must still be there for
  // the next read.
  Bytes empty = hex("0000 FF");
  FrameCursor ce(empty);
  EXPECT_EQ(*read_frame_string(ce), "");
  EXPECT_EQ(*read_frame_u8(ce), 0xFF);
  Bytes eight = hex("0102030405060708");
  FrameCursor c8(eight);
  EXPECT_EQ(*read_frame_u64(c8), 0x0807060504030201ull);
}

// Invalid input never fails the decoding: each maximal ill-formed piece becomes one U+FFFD. E2 82
// is a valid beginning of a character and counts as one piece, while in ED A0 80 the A0 may not
// follow ED, so the three bytes are replaced one by one.
TEST(FrameCodecs, StringsAreReadLeniently) {
  struct Case { const char* in; std::string out; };
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"", ""},
      {"\xFF", R},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xC3", R},                      // cut short
      {"\xE2\x82", R},                  // one maximal subpart
      {"\xE2\x82" "A", R + "A"},
      {"\xED\xA0\x80", R + R + R},      // surrogates are not UTF-8
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
      {"\xC0\xAF", R + R},              // overlong
  };
  for (const auto& c : cases) {
    std::string in(c.in);
    Bytes b(in.begin(), in.end());
    EXPECT_EQ(decode_utf8_lossy(b), c.out) << "input of " << in.size() << " bytes";
  }
}

// The id comes from the last path component once trailing separators of either kind are removed.
// Exactly 32 hex digits are used as they are, in upper case; anything else gives "P" and 16 digits
// computed from the path. A path made of separators alone ends up with the same id as the empty
// path.
TEST(TerminalId, DerivedFromTheDataFolder) {
  struct Case { std::string path, id; };
  const Case cases[] = {
      {"C:\\Users\\a\\AppData\\Roaming\\MetaQuotes\\Terminal\\0123456789abcdef0123456789ABCDEF",
       "0123456789ABCDEF0123456789ABCDEF"},
      {"C:\\T\\0123456789abcdef0123456789ABCDEF\\\\//", "0123456789ABCDEF0123456789ABCDEF"},
      {"0123456789abcdef0123456789abcdef", "0123456789ABCDEF0123456789ABCDEF"},
      {"", "PCBF29CE484222325"},
      {"\\\\//", "PCBF29CE484222325"},
      {"DEVFEED", "PC8A5A192975387C8"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal_id(c.path), c.id) << c.path;

  // Not exactly 32 hex digits: hashed, "P" and 16 digits.
  for (std::string last : {std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "g"}) {
    // These names miss the rule narrowly: one digit too few, one too many, and the right length
    // with a letter that is not a hex digit.
    auto id = terminal_id("C:\\T\\" + last);
    EXPECT_EQ(id.size(), 17u);
    EXPECT_EQ(id[0], 'P');
  }
  // Case and trailing separators do not matter; the kind of inner separator does.
  EXPECT_EQ(terminal_id("C:\\Program Files\\Broker"), terminal_id("c:\\program files\\BROKER\\/"));
  // Inner separators are part of what is hashed and are not unified, so one folder written in two
  // styles gets two ids.
  EXPECT_NE(terminal_id("C:\\a\\b"), terminal_id("C:/a/b"));
}

// --- reading frames from a real socket pair ------------------------------

struct Pair {
  // The context is declared before the pipes because members are destroyed in reverse order, and
  // the pipes must go while their context still exists.
  asio::io_context io;
  PipeStream a{io}, b{io};
  Pair() { testing::connect_pipe_pair(io, a, b); }

  // The writer runs on its own thread: a large frame does not fit in the
  // socket buffer before the reader starts.
  Result<BridgeFrame> read_after(const Bytes& sent, bool close_after) {
    // The thread uses the caller's bytes by reference, which holds because it is joined before the
    // function returns. The write takes an error code: an exception leaving the thread's function
    // would end the whole test program.
    std::thread writer([&] {
      boost::system::error_code ec;
      asio::write(a, asio::buffer(sent), ec);
      // Closing gives the reader an end of stream after the last byte. The pipe is not opened
      // again, so a pair used this way serves one call.
      if (close_after) a.close();
    });
    std::optional<Result<BridgeFrame>> got;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> { got.emplace(co_await read_frame(b)); },
                   asio::detached);
    io.run();
    // After run() has run out of work the context counts as stopped, and a later run() would
    // return at once without this.
    io.restart();
    writer.join();
    return std::move(*got);
  }
};

// The announced length and the real size of the body are independent, so a frame can lie about
// itself. The bytes of the kind start as zero, and the length is copied in the machine's own byte
// order, which has to be little-endian to match the format.
Bytes frame_with_length(std::uint32_t len, std::size_t body) {
  Bytes f(4 + body, 0);
  std::memcpy(f.data(), &len, 4);
  return f;
}

TEST(ReadFrame, LengthBounds) {
  {
    Pair p;
    // The smallest legal frame: a length of 2 covers the kind alone and leaves an empty payload.
    auto r = p.read_after(hex("02000000 0700"), false);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->kind, 7);
    EXPECT_TRUE(r->payload.empty());
  }
  // 0 and 1 cannot cover the two-byte kind, and 67,108,865 is one more than the largest length
  // allowed. Only the four length bytes are sent and the pipe stays open, so the refusal has to
  // come from the length itself, without waiting for a body.
  for (std::uint32_t bad : {0u, 1u, 67'108'865u, 0xFFFFFFFFu}) {
    Pair p;
    auto r = p.read_after(frame_with_length(bad, 0), false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.msg(), "bad frame length") << bad;
  }
  {
    Pair p;
    auto f = frame_with_length(67'108'864, 67'108'864);
    f[4] = 3;
    auto r = p.read_after(f, false);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->kind, 3);
    // The length includes the kind, so the largest frame carries 67,108,864 - 2 bytes of payload.
    EXPECT_EQ(r->payload.size(), 67'108'862u);
  }
}

TEST(ReadFrame, StreamEndingEarly) {
  // The first input stops inside the length field; the second announces 8 bytes and delivers 4.
  // Both need the writer to close, since an open pipe would leave the reader waiting for the rest.
  for (Bytes sent : {hex("020000"), hex("08000000 0300 0102")}) {
    Pair p;
    auto r = p.read_after(sent, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.msg(), "early eof") << sent.size();
  }
}

TEST(ReadFrame, ReaderKeepsFramesApartWhenManyArriveInOneRead) {
  Pair p;
  Bytes all;
  for (std::uint32_t i = 0; i < 100; ++i) {
    auto f = encode_tick_push(i, i * 10, 1.5, 1.6);
    all.insert(all.end(), f.begin(), f.end());
  }
  // The hundred ticks take 34 bytes each, 3,400 in all, so they can share one 4,096-byte read with
  // the beginning of this frame, which is itself far larger than the read-ahead.
  auto big = encode_bars_reply(5, std::vector<MqlRates>(5000));
  all.insert(all.end(), big.begin(), big.end());
  std::thread writer([&] {
    asio::write(p.a, asio::buffer(all));
    p.a.close();
  });
  int ticks = 0;
  std::string end;
  asio::co_spawn(p.io, [&]() -> asio::awaitable<void> {
    FrameReader reader(p.b, 4096);
    for (;;) {
      auto f = co_await reader.read();
      // The loop has no count to stop at; it ends with the failure that follows the close. That
      // text is kept, so that a stream ending for another reason is noticed.
      if (!f) {
        end = f.msg();
        co_return;
      }
      auto in = decode_incoming(f->kind, f->payload);
      // There are two layers here: an empty optional means a kind that is ignored, and a failed
      // result means a payload that did not decode. Skipped frames still show up, because the tick
      // numbers and the final count would no longer fit.
      if (!in || !*in) continue;
      if (auto* push = std::get_if<IncomingPush>(&**in)) {
        // The subscription number was set to the frame's index, so this checks the order as well
        // as the contents.
        EXPECT_EQ(push->subscription, static_cast<std::uint32_t>(ticks));
        ++ticks;
      } else if (auto* rep = std::get_if<IncomingReply>(&**in)) {
        EXPECT_EQ(std::get<BridgeReply::Bars>(rep->reply.value).values.size(), 5000u * 6);
      }
    }
  }, asio::detached);
  p.io.run();
  writer.join();
  EXPECT_EQ(ticks, 100);
  EXPECT_EQ(end, "early eof");
}

TEST(WriteFrames, EveryByteGoesOutInOrderWhateverThePipeTakesAtOnce) {
  // More frames than one system call takes, and a frame larger than the
  // socket buffer in the middle: part goes at once, the rest once the reader
  // makes room, and the reader sees the frames whole and in order.
  Pair p;
  std::vector<FrameBytes> frames;
  for (std::uint32_t i = 0; i < 1500; ++i) frames.push_back(encode_tick_push(i, i, 1.5, 1.6));
  std::vector<MqlRates> bars(60'000);
  for (std::size_t i = 0; i < bars.size(); ++i) bars[i].time = static_cast<std::int64_t>(i);
  frames.push_back(encode_bars_reply(9, bars));
  for (std::uint32_t i = 0; i < 700; ++i) frames.push_back(encode_tick_push(i, i, 2.5, 2.6));
  Bytes want;
  for (const auto& f : frames) want.insert(want.end(), f.begin(), f.end());

  // Sized beforehand because the blocking read returns when the buffer is full. Nobody closes the
  // pipe in this part, so a larger buffer would keep the thread waiting.
  Bytes got(want.size());
  std::thread reader([&] {
    boost::system::error_code ec;
    asio::read(p.b, asio::buffer(got), ec);
  });
  std::optional<Result<void>> written;
  asio::co_spawn(p.io, [&]() -> asio::awaitable<void> { written.emplace(co_await write_frames(p.a, frames)); },
                 asio::detached);
  p.io.run();
  reader.join();
  ASSERT_TRUE(written && written->ok());
  EXPECT_TRUE(got == want);

  // A pipe whose reader has gone fails the write with the system's text.
  p.b.close();
  // The first run() left the context stopped; without the restart the second write would never
  // start and `written` would stay empty.
  p.io.restart();
  written.reset();
  asio::co_spawn(p.io, [&]() -> asio::awaitable<void> { written.emplace(co_await write_frames(p.a, frames)); },
                 asio::detached);
  p.io.run();
  ASSERT_TRUE(written.has_value());
  ASSERT_FALSE(written->ok());
#ifdef _WIN32
  // A named pipe whose server end has closed: "the pipe is being closed".
  EXPECT_EQ(written->msg(), boost::system::error_code(ERROR_NO_DATA, boost::system::system_category()).message());
#else
  EXPECT_EQ(written->msg(), boost::system::error_code(EPIPE, boost::system::system_category()).message());
#endif
}

// Writes `all` in pieces of sizes that fall across records and across the
// length field of the frame that follows.
void write_in_uneven_pieces(PipeStream& to, const Bytes& all) {
  std::size_t at = 0;
  // The steps run 1, 8, 57, 400, 1258, 1092 and so on. The remainder is at most 1542 and 1 is
  // added, so a step is never 0 and the loop always moves forward.
  for (std::size_t step = 1; at < all.size(); step = step * 7 % 1543 + 1) {
    std::size_t n = std::min(step, all.size() - at);
    asio::write(to, asio::buffer(all.data() + at, n));
    at += n;
  }
}

// A bars reply larger than the read-ahead is turned into values piece by
// piece as it is read; whatever the pieces, the values are those of the whole
// payload decoded at once, and the frame after it is read intact.
TEST(ReadFrame, LargeBarsRepliesDecodeTheSameWhereverTheReadsCutThem) {
  struct Case {
    const char* name;
    std::size_t records;    // records sent
    std::uint32_t announced;  // the count field
    std::size_t extra;      // bytes after the last whole record
    std::uint16_t kind;
  };
  const Case cases[] = {
      {"announced count matches", 700, 700, 0, 3},
      {"fewer records than announced, extra bytes", 700, 5000, 37, 3},
      {"more records than announced", 700, 250, 0, 4},
      {"a bar update with extra bytes", 1000, 1000, 59, 4},
      {"more values than a cache holds, written past it", 25'000, 25'000, 11, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MqlRates> bars(c.records);
    for (std::size_t i = 0; i < c.records; ++i) {
      // The values are ones that a careless conversion changes: a negative zero, a NaN, an
      // infinity and, for the first seven records, a negative integer.
      bars[i] = {static_cast<std::int64_t>(1'600'000'000 + 60 * i), 1.0 + i, -0.0, std::nan(""),
                 std::numeric_limits<double>::infinity(), static_cast<std::int64_t>(i) - 7, 3, 9};
    }
    auto frame = with_count_and_surplus(c.kind == 3 ? encode_bars_reply(77, bars) : encode_bar_update(77, bars),
                                        c.announced, c.extra);
    // The reference result. The records start at byte 14: length 4, kind 2, id 4, count 4. The
    // announced count is passed along with all the bytes present, so whichever is smaller decides
    // the number of bars.
    auto whole = rates_to_bars(std::span<const std::uint8_t>(frame).subspan(14), c.announced);
    auto after = encode_tick_push(5, 123, 1.5, 1.6);

    Pair p;
    std::thread writer([&] {
      Bytes all(frame.begin(), frame.end());
      all.insert(all.end(), after.begin(), after.end());
      write_in_uneven_pieces(p.a, all);
    });
    std::optional<Result<RatesFrame>> got;
    std::optional<Result<BridgeFrame>> next;
    asio::co_spawn(p.io, [&]() -> asio::awaitable<void> {
      // A read-ahead smaller than the frame and not a multiple of a record.
      FrameReader reader(p.b, 4096);
      // The order matters: wait_frame brings in enough to know the frame, large_kind then tells
      // which kind of oversized frame is waiting, and read_rates consumes it.
      auto waited = co_await reader.wait_frame();
      EXPECT_TRUE(waited.ok());
      EXPECT_EQ(reader.large_kind(), std::optional<std::uint16_t>(c.kind));
      got.emplace(co_await reader.read_rates());
      // Reading one more frame proves that the surplus bytes were consumed. Had any been left,
      // they would be taken for the next length field.
      next.emplace(co_await reader.read());
    }, asio::detached);
    p.io.run();
    writer.join();
    ASSERT_TRUE(got && got->ok());
    EXPECT_EQ((*got)->kind, c.kind);
    EXPECT_EQ((*got)->id, 77u);
    ASSERT_EQ((*got)->values.size(), whole.size());
    // Compared as bytes because == would call the NaNs different and would accept 0.0 for -0.0.
    // The size check before it keeps memcmp inside both arrays.
    EXPECT_EQ(std::memcmp((*got)->values.data(), whole.data(), whole.size() * sizeof(double)), 0)
        << "the same bits, NaN and -0 included";
    ASSERT_TRUE(next && next->ok());
    EXPECT_EQ((*next)->kind, 5);
    EXPECT_EQ(Bytes((*next)->payload.begin(), (*next)->payload.end()), payload_of(after));
  }
}

// The same frames read in steps, their records as bytes: whatever the pieces,
// the bytes are the records the head counts, each read reports how many are
// in (rising, ending at the whole), the bytes after them are let go and the
// frame after it is read intact; a pipe that ends inside the records fails.
TEST(ReadFrame, LargeBarsRepliesReadAsBytesReportTheirProgressAndKeepTheStreamInStep) {
  struct Case {
    const char* name;
    std::size_t records;      // records sent
    std::uint32_t announced;  // the count field
    std::size_t extra;        // bytes after the last whole record
    std::size_t piece;        // the most read at once
    bool cut;                 // the pipe ends half-way
  };
  const Case cases[] = {
      {"announced count matches", 700, 700, 0, 256 * 1024, false},
      {"more records than announced, small reads", 1000, 250, 59, 1000, false},
      {"fewer records than announced, extra bytes", 700, 5000, 37, 4096, false},
      {"the pipe ends in the records", 700, 700, 0, 4096, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MqlRates> bars(c.records);
    for (std::size_t i = 0; i < c.records; ++i) {
      bars[i] = {static_cast<std::int64_t>(1'600'000'000 + 60 * i), 1.0 + i, 2, 0.5, 1.5, 7, 3, 9};
    }
    auto frame = with_count_and_surplus(encode_bars_reply(77, bars), c.announced, c.extra);
    // What the head should report: the smaller of the announced count and the whole records
    // present, the division dropping a partial one. With 1000 records sent and 250 announced it is
    // 250, and the other 750 records and the 59 extra bytes count as surplus.
    const std::size_t kept = std::min<std::size_t>(c.announced, (frame.size() - 14) / kRecordSize);
    auto after = encode_tick_push(5, 123, 1.5, 1.6);

    Pair p;
    std::thread writer([&] {
      Bytes all(frame.begin(), frame.end());
      all.insert(all.end(), after.begin(), after.end());
      // Half the frame still contains the head, so read_rates_head succeeds and the failure comes
      // from read_bytes.
      if (c.cut) all.resize(frame.size() / 2);
      write_in_uneven_pieces(p.a, all);
      if (c.cut) p.a.close();
    });
    std::optional<Result<RatesHead>> head;
    std::optional<Result<void>> read;
    std::optional<Result<BridgeFrame>> next;
    Bytes records;
    std::vector<std::size_t> reports;
    asio::co_spawn(p.io, [&]() -> asio::awaitable<void> {
      FrameReader reader(p.b, 4096);
      EXPECT_TRUE((co_await reader.wait_frame()).ok());
      head.emplace(co_await reader.read_rates_head());
      if (!head->ok()) co_return;
      // The buffer gets its full size before the read, since read_bytes fills exactly the span it
      // is given.
      records.resize((*head)->records * kRecordSize);
      // The callback receives the total number of bytes in so far, not the size of the latest
      // piece.
      read.emplace(co_await reader.read_bytes(records, c.piece, [&](std::size_t n) { reports.push_back(n); }));
      // Leaves the failure in `read` for the checks below; going on would overwrite it with the
      // result of the skip.
      if (!read->ok()) co_return;
      // The surplus has to be passed over before the next read, which expects a length field at
      // the current position.
      read.emplace(co_await reader.skip((*head)->after));
      if (!read->ok()) co_return;
      next.emplace(co_await reader.read());
    }, asio::detached);
    p.io.run();
    writer.join();
    ASSERT_TRUE(head && head->ok());
    EXPECT_EQ((*head)->kind, 3);
    EXPECT_EQ((*head)->id, 77u);
    EXPECT_EQ((*head)->records, kept);
    EXPECT_EQ((*head)->after, frame.size() - 14 - kept * kRecordSize);
    ASSERT_TRUE(read.has_value());
    if (c.cut) {
      ASSERT_FALSE(read->ok());
      EXPECT_EQ(read->msg(), "early eof");
      continue;
    }
    ASSERT_TRUE(read->ok()) << read->msg();
    EXPECT_EQ(records, Bytes(frame.begin() + 14, frame.begin() + 14 + static_cast<std::ptrdiff_t>(kept * kRecordSize)));
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    // Sorted and without equal neighbours together mean strictly rising, so each report has to
    // bring new bytes.
    EXPECT_EQ(std::adjacent_find(reports.begin(), reports.end()), reports.end()) << "a report with nothing new";
    EXPECT_EQ(reports.back(), records.size());
    ASSERT_TRUE(next && next->ok());
    EXPECT_EQ((*next)->kind, 5);
    EXPECT_EQ(Bytes((*next)->payload.begin(), (*next)->payload.end()), payload_of(after));
  }
}

// The records read ahead with a large frame's head can be lent out where they
// lie: a loan holds exactly those bytes, and they stay as they were while the
// reader goes on reading the rest of the frame and the frames after it, and
// lends again, with earlier loans still out. A read-ahead holding more than a
// loan may take is not lent.
TEST(ReadFrame, ReadAheadLentWithLargeFramesStaysIntactWhileTheReaderGoesOn) {
  std::vector<MqlRates> bars(700);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    bars[i] = {static_cast<std::int64_t>(1'600'000'000 + 60 * i), 1.0 + i, 2, 0.5, 1.5, 7, 3, 9};
  }
  struct Sent {
    FrameBytes frame;
    bool lendable;
  };
  const std::vector<Sent> sent = {
      {encode_bars_reply(1, bars), true},
      {encode_bars_reply(2, bars), true},
      // Records beyond the count: more is read ahead than a loan may take.
      {with_count_and_surplus(encode_bars_reply(3, bars), 10, 0), false},
      {encode_bars_reply(4, bars), true},
  };
  std::vector<FrameBytes> ticks;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    ticks.push_back(encode_tick_push(static_cast<std::uint32_t>(i), 123, 1.5, 1.6));
  }
  // Each frame's first bytes go in one write once the reader has read all
  // before them, so that they are what it has read ahead when it lends; the
  // rest, and a tick after it, once it has lent them.
  constexpr std::size_t kFirst = 2000;
  // Two signals per frame keep the sides in step: `ready` lets the writer send the first part, and
  // `lent_out` lets it send the rest. Without the second, more bytes could be read ahead before
  // the loan and its size could not be predicted.
  std::vector<std::promise<void>> ready(sent.size()), lent_out(sent.size());
  Pair p;
  std::thread writer([&] {
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const auto& f = sent[i].frame;
      ready[i].get_future().wait();
      asio::write(p.a, asio::buffer(f.data(), kFirst));
      lent_out[i].get_future().wait();
      Bytes rest(f.begin() + kFirst, f.end());
      rest.insert(rest.end(), ticks[i].begin(), ticks[i].end());
      write_in_uneven_pieces(p.a, rest);
    }
  });
  std::vector<LentReadAhead> loans;
  std::vector<Bytes> lent_bytes;
  asio::co_spawn(p.io, [&]() -> asio::awaitable<void> {
    FrameReader reader(p.b, 4096);
    for (std::size_t i = 0; i < sent.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& f = sent[i].frame;
      ready[i].set_value();
      EXPECT_TRUE((co_await reader.wait_frame()).ok());
      auto head = co_await reader.read_rates_head();
      if (!head) {
        ADD_FAILURE() << head.msg();
        co_return;
      }
      // The limit for the loan. For the third frame it covers ten records, while the first write
      // already brought in 1,986 bytes of records, so nothing may be lent.
      const std::size_t records = head->records * kRecordSize;
      auto lent = reader.lend_read_ahead(records);
      std::size_t at = 0;
      if (!sent[i].lendable) {
        EXPECT_FALSE(lent.has_value());
      } else if (!lent) {
        ADD_FAILURE() << "nothing lent";
      } else {
        at = lent->bytes().size();
        // 2,000 bytes went out first and the head takes 14 of them, so 1,986 bytes of records are
        // lent.
        EXPECT_EQ(at, kFirst - 14);
        // The expected bytes are copied from the sent frame and not from the loan, so that a loan
        // overwritten later can be told apart.
        lent_bytes.emplace_back(f.begin() + 14, f.begin() + 14 + static_cast<std::ptrdiff_t>(at));
        EXPECT_EQ(Bytes(lent->bytes().begin(), lent->bytes().end()), lent_bytes.back());
        // The loans are kept outside the coroutine and outlive the reader, which is gone when they
        // are compared at the end. They must keep their bytes alive on their own.
        loans.push_back(std::move(*lent));
      }
      lent_out[i].set_value();
      // Lent bytes count as consumed, so just the remainder is read here. If nothing was lent,
      // `at` is 0 and the bytes read ahead arrive through read_bytes instead.
      Bytes rest(records - at);
      EXPECT_TRUE((co_await reader.read_bytes(rest, 1000, [](std::size_t) {})).ok());
      EXPECT_EQ(rest, Bytes(f.begin() + 14 + static_cast<std::ptrdiff_t>(at),
                            f.begin() + 14 + static_cast<std::ptrdiff_t>(records)));
      EXPECT_TRUE((co_await reader.skip(head->after)).ok());
      auto tick = co_await reader.read();
      EXPECT_TRUE(tick.ok() && Bytes(tick->payload.begin(), tick->payload.end()) == payload_of(ticks[i]));
    }
  }, asio::detached);
  p.io.run();
  writer.join();
  // Three of the four frames were lendable. A loan and its expected bytes are stored in the same
  // pass, so the two lists share their indexes.
  ASSERT_EQ(loans.size(), 3u);
  for (std::size_t i = 0; i < loans.size(); ++i) {
    EXPECT_EQ(Bytes(loans[i].bytes().begin(), loans[i].bytes().end()), lent_bytes[i])
        << "loan " << i << " written over";
  }
}

TEST(ConvertRates, PastTheCacheGivesTheSameBitsAlignedOrNot) {
  std::vector<MqlRates> bars(257);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    bars[i] = {static_cast<std::int64_t>(1'600'000'000 + 60 * i), 1.0 + i, -0.0, std::nan(""),
               -std::numeric_limits<double>::infinity(), static_cast<std::int64_t>(i) - 7, 3, 9};
  }
  auto frame = encode_bars_reply(1, bars);
  const auto* records = frame.data() + 14;
  // Each bar becomes six doubles. The ordinary conversion serves as the reference for the one that
  // writes past the cache.
  std::vector<double> plain(bars.size() * 6);
  convert_rates(records, bars.size(), plain.data());
  // Room for the values at a 16-byte boundary and 8 bytes past one.
  alignas(16) static double room[257 * 6 + 2];
  for (std::size_t shift : {0, 1}) {
    SCOPED_TRACE(shift);
    // Cleared for each round: values left from the round before could hide a missing write, and
    // the element after the last value has to be zero for the check below.
    std::fill(std::begin(room), std::end(room), 0.0);
    convert_rates_past_cache(records, bars.size(), room + shift);
    EXPECT_EQ(std::memcmp(room + shift, plain.data(), plain.size() * sizeof(double)), 0);
    // The array has two spare elements, so this one exists for both shifts: 257 * 6 = 1542 values
    // put it at index 1542 or 1543, the latter being the last.
    EXPECT_EQ(room[shift + plain.size()], 0.0) << "written past the end";
  }
}

TEST(ReadFrame, ViewsSeeEveryFrameInTheReadAheadWithoutCopying) {
  Pair p;
  Bytes all;
  for (std::uint32_t i = 0; i < 50; ++i) {
    auto f = encode_tick_push(i, i, 1.0, 2.0);
    all.insert(all.end(), f.begin(), f.end());
  }
  // This blocking write happens before anything reads, on the same thread, so the data has to fit
  // in the pipe's buffer. Fifty ticks of 34 bytes are 1,700 bytes.
  asio::write(p.a, asio::buffer(all));
  p.a.close();
  std::vector<std::uint32_t> ids;
  std::string end;
  asio::co_spawn(p.io, [&]() -> asio::awaitable<void> {
    FrameReader reader(p.b);
    for (;;) {
      // Frames already read ahead are used up before the reader waits again. The id is copied out
      // at once, so no view is needed after the next call on the reader.
      while (auto v = reader.try_view()) {
        EXPECT_TRUE(v->ok());
        std::uint32_t id;
        std::memcpy(&id, (*v)->payload.data(), 4);
        ids.push_back(id);
      }
      auto waited = co_await reader.wait_frame();
      if (!waited) {
        end = waited.msg();
        co_return;
      }
    }
  }, asio::detached);
  p.io.run();
  ASSERT_EQ(ids.size(), 50u);
  for (std::uint32_t i = 0; i < 50; ++i) EXPECT_EQ(ids[i], i);
  EXPECT_EQ(end, "early eof");
}

// --- decoding replies and pushes -------------------------------------------

Result<Incoming> decode(const FrameBytes& f) {
  // This copy is gone when the function returns, so a decoded value must own its strings and
  // arrays.
  Bytes payload(f.begin() + 6, f.end());
  std::uint16_t kind;
  std::memcpy(&kind, f.data() + 4, 2);
  auto r = decode_incoming(kind, payload);
  // An empty optional means the kind is not one to handle here. Turning it into a failure with its
  // own text lets tests tell it from a payload that did not decode.
  if (!r) return fail("ignored");
  return std::move(*r);
}

TEST(Replies, BarsUseTheWholeRecordsPresent) {
  MqlRates r{1'700'000'000, 1.1, 1.2, 1.0, 1.15, 42, 3, 9};
  std::vector<MqlRates> ten(10, r);
  auto f = encode_bars_reply(3, ten);
  std::uint32_t announced = 1000;
  // The count sits at byte 10, after length, kind and id. It now claims 1000 records where ten are
  // present; the frame's own length stays as it was, since decode() goes by the bytes it is given.
  std::memcpy(f.data() + 10, &announced, 4);
  f.insert(f.end(), 30, 0xEE);
  auto in = decode(f);
  ASSERT_TRUE(in.ok());
  auto& rep = std::get<IncomingReply>(*in);
  EXPECT_EQ(rep.id, 3u);
  auto& v = std::get<BridgeReply::Bars>(rep.reply.value).values;
  // Ten records of six values. The 30 bytes at the end do not make up a whole record and are
  // dropped, and the claimed 1000 neither fails nor adds bars.
  ASSERT_EQ(v.size(), 60u);
  EXPECT_EQ(v[0], 1.7e9);
  // The integer volume follows the four prices as a double; the last two fields of a record, 3 and
  // 9 here, are not among the values.
  EXPECT_EQ(v[5], 42.0);
  EXPECT_EQ(v[4], 1.15);
}

// 28 is the id's 4 bytes plus 8 each for time, bid and ask. One byte less fails, while extra bytes
// at the end are ignored.
TEST(Replies, TickPushNeedsAllTwentyEightBytes) {
  auto f = encode_tick_push(4, 1'000, 1.25, 1.5);
  auto cut = f;
  cut.pop_back();
  auto r = decode(cut);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.msg(), "truncated frame");
  auto longer = f;
  longer.insert(longer.end(), 8, 0);
  auto ok = decode(longer);
  ASSERT_TRUE(ok.ok());
  auto& push = std::get<IncomingPush>(*ok);
  auto tick = std::get<FeedEvent::Tick>(push.event.value);
  EXPECT_EQ(tick.time, 1'000);
  EXPECT_EQ(tick.bid, 1.25);
  EXPECT_EQ(tick.ask, 1.5);
}

TEST(Replies, CalendarKeepsOnlyUsableValues) {
  auto f = encode_calendar_reply(1, std::vector<CalendarEvent>{{}});
  // Overwrite the three values of the one event: actual, forecast, previous.
  FrameBuilder b(FrameKind::CalendarReply);
  b.u32(1).u32(1).i64(100).string("USD").string("US").u8(2).string("CPI");
  // Being finite is not enough: 1e300 is dropped just like the infinity, and 2.5 is kept. Of the
  // three bytes that follow, the last is the number of digits.
  b.f64(std::numeric_limits<double>::infinity()).f64(1e300).f64(2.5).u8(1).u8(2).u8(3);
  auto in = decode(std::move(b).finish());
  ASSERT_TRUE(in.ok());
  auto& ev = std::get<BridgeReply::Calendar>(std::get<IncomingReply>(*in).reply.value).events.at(0);
  EXPECT_FALSE(ev.actual.has_value());
  EXPECT_FALSE(ev.forecast.has_value());
  EXPECT_EQ(ev.previous, 2.5);
  EXPECT_EQ(ev.name, "CPI");
  EXPECT_EQ(ev.digits, 3);
}

TEST(Replies, IndicatorArraysMustFit) {
  auto make = [](std::uint32_t n, std::uint8_t k, std::size_t body) {
    FrameBuilder b(FrameKind::IndicatorReply);
    b.u32(1).u32(n).u8(k);
    b.raw(Bytes(body, 0));
    return std::move(b).finish();
  };
  // The body holds a column of times and k columns of values, each with n entries of 8 bytes: (2 +
  // 1) * 3 * 8 = 72.
  EXPECT_TRUE(decode(make(3, 2, 72)).ok());
  auto short_one = decode(make(3, 2, 71));
  ASSERT_FALSE(short_one.ok());
  EXPECT_EQ(short_one.msg(), "truncated indicator frame");
  // A count so large that (k + 1) * n * 8 would wrap in 32 bits.
  auto huge = decode(make(0x2000'0000u, 255, 16));
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.msg(), "truncated indicator frame");
  // Zero rows need no bytes, so this is a valid reply, and it still reports its four buffers.
  auto none = decode(make(0, 4, 0));
  ASSERT_TRUE(none.ok());
  auto& ind = std::get<BridgeReply::Indicator>(std::get<IncomingReply>(*none).reply.value);
  EXPECT_TRUE(ind.values.empty());
  EXPECT_EQ(ind.buffers, 4);

  std::vector<std::int64_t> times{10, 20};
  std::vector<std::vector<double>> bufs{{-1e301, 5.0}};
  // The buffer now has three values for two times. The encoded reply holds four doubles, so the
  // one without a time is left out.
  bufs[0].push_back(0);
  auto in = decode(encode_indicator_reply(9, times, bufs));
  ASSERT_TRUE(in.ok());
  auto& v = std::get<BridgeReply::Indicator>(std::get<IncomingReply>(*in).reply.value);
  ASSERT_EQ(v.values.size(), 4u);
  // The values lie column by column: 10 and 20 are the times, then come the buffer's two entries,
  // of which -1e301 is read as NaN.
  EXPECT_EQ(v.values[0], 10.0);
  EXPECT_TRUE(std::isnan(v.values[2]));
  EXPECT_EQ(v.values[3], 5.0);
}

TEST(Replies, RoundTripsOfEveryKind) {
  std::vector<SymbolInfo> syms{{"EURUSD.x", "Euro vs Dollar \xE2\x82\xAC", "Forex\\Majors", 5, true},
                               {"XAUUSD", "Gold", "Metals", 2, false}};
  auto s = decode(encode_symbols_reply(11, syms));
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(std::get<BridgeReply::Symbols>(std::get<IncomingReply>(*s).reply.value).list, syms);

  SymbolSpec spec;
  spec.digits = 5;
  spec.point = 1e-5;
  spec.leverage = 100;
  spec.ask = 1.1;
  spec.profitCurrency = "USD";
  spec.accountCurrency = "EUR";
  auto sp = decode(encode_spec_reply(12, spec));
  ASSERT_TRUE(sp.ok());
  EXPECT_EQ(*std::get<BridgeReply::Spec>(std::get<IncomingReply>(*sp).reply.value).spec, spec);
  // The fixed part is 117 bytes after the id, so the first string starts at 121.
  EXPECT_EQ(encode_spec_reply(1, SymbolSpec{}).size(), 6u + 121 + 2 + 2);

  MqlTick t;
  t.time_msc = 1'700'000'000'123;
  t.bid = 1.1;
  t.ask = 1.2;
  auto tk = decode(encode_ticks_reply(13, std::vector<MqlTick>{t}, true));
  ASSERT_TRUE(tk.ok());
  auto& ticks = std::get<BridgeReply::Ticks>(std::get<IncomingReply>(*tk).reply.value);
  EXPECT_TRUE(ticks.more);
  // Ticks are flattened to time, bid, ask. A time in milliseconds is far below 2 to the 53rd, so
  // the double holds it exactly.
  EXPECT_EQ(ticks.values, (std::vector<double>{1'700'000'000'123.0, 1.1, 1.2}));

  auto er = decode(encode_error_reply(14, "No such symbol"));
  ASSERT_TRUE(er.ok());
  EXPECT_EQ(std::get<BridgeReply::Error>(std::get<IncomingReply>(*er).reply.value).msg, "No such symbol");

  auto st = decode(encode_status(LiveStatus{"Broker-Live", -7200, true}));
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(std::get<LiveStatus>(*st), (LiveStatus{"Broker-Live", -7200, true}));
  auto st_short = encode_status(LiveStatus{});
  st_short.resize(6 + 12);
  EXPECT_EQ(decode(st_short).msg(), "truncated frame");

  // A kind the decoder does not know is passed over and not treated as a broken frame.
  EXPECT_EQ(decode(FrameBuilder(static_cast<FrameKind>(12)).finish()).msg(), "ignored");
  EXPECT_EQ(decode(encode_hello(Hello{})).msg(), "ignored") << "a second hello is not a reply";
}

TEST(Hello, DecodesEveryFieldAndRefusesShortOnes) {
  Hello h{3, "C:\\Data\\0123456789ABCDEF0123456789ABCDEF", "C:\\Program Files\\MT5", "Broker Ltd", "", "Broker-Demo",
          1, 2, 10800, true, true};
  auto f = encode_hello(h);
  auto back = decode_hello(payload_of(f));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->proto, 3);
  EXPECT_EQ(back->data_path, h.data_path);
  EXPECT_EQ(back->company, "Broker Ltd");
  EXPECT_EQ(back->server, "Broker-Demo");
  EXPECT_EQ(back->gmt_offset, 10800);
  EXPECT_TRUE(back->online);
  EXPECT_TRUE(back->demo);

  // The protocol number alone takes two bytes, so a single one cannot even supply the first field.
  auto one = decode_hello(hex("03"));
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.msg(), "truncated frame");
  // Ends inside the fifth string.
  FrameBuilder b(FrameKind::Hello);
  // Three whole strings, then a length of 10 with a single byte behind it.
  b.u16(2).string("a").string("b").string("c").u16(10).u8('x');
  auto cut = std::move(b).finish();
  EXPECT_EQ(decode_hello(payload_of(cut)).msg(), "truncated frame");
  // Bytes after the demo flag are ignored.
  auto longer = payload_of(f);
  longer.push_back(0x55);
  EXPECT_TRUE(decode_hello(longer).ok());
}

// The cursor is one past the last tick's time, so the next page does not repeat that tick.
// Out-of-range doubles are clamped before the step, and the step itself stops at the largest
// value.
TEST(TickCursor, SaturatesInsteadOfWrapping) {
  EXPECT_EQ(next_tick_cursor(1000.0), 1001);
  // NaN counts as time 0, and the step makes it 1.
  EXPECT_EQ(next_tick_cursor(std::nan("")), 1);
  EXPECT_EQ(next_tick_cursor(1e300), std::numeric_limits<std::int64_t>::max());
  // This literal is not representable as a double and rounds up to 2 to the 63rd, one above the
  // largest int64, so it has to be caught before the conversion.
  EXPECT_EQ(next_tick_cursor(9223372036854775807.0), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(next_tick_cursor(-1e300), std::numeric_limits<std::int64_t>::min() + 1);
}

}  // namespace
}  // namespace zv
