// The terminal bridge: the frames spoken over the bridge pipes, the pipe
// servers that terminals (and the simulated feed) connect to, the hub of
// connected terminals and the requests sent to them. Serves the local endpoint
// and the tick cache; the simulated feed reuses the frame layer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/pipe.hpp"
#include "platform/result.hpp"
#include "protocol/records.hpp"
#include "protocol/series_frame.hpp"
#include "runtime/runtime.hpp"

namespace zv {

// ---------------------------------------------------------------------------
// Frames: [u32 L][u16 kind][payload of L - 2 bytes], all little-endian.

enum class FrameKind : std::uint16_t {
  Hello = 1,
  SymbolsReply = 2,
  BarsReply = 3,
  BarUpdate = 4,
  Tick = 5,
  Error = 6,
  Status = 7,
  TicksReply = 8,
  SpecReply = 9,
  CalendarReply = 10,
  IndicatorReply = 11,
  Symbols = 101,
  Bars = 102,
  Subscribe = 103,
  Unsubscribe = 104,
  Ticks = 105,
  Spec = 106,
  Calendar = 107,
  Indicator = 108,
};

inline constexpr std::uint32_t kMinFrameLength = 2;
inline constexpr std::uint32_t kMaxFrameLength = 67'108'864;
inline constexpr std::size_t kMaxStringBytes = 65'535;
// Kinds 102 and 108 never ask for more than this many bars.
inline constexpr std::uint32_t kMaxBarCount = 50'000;
// Ticks asked for per page of a tick request.
inline constexpr std::uint32_t kTickPageSize = 200'000;
inline constexpr int kMaxTickPages = 64;

// One whole frame on the wire, length field included.
using FrameBytes = std::vector<std::uint8_t>;

// An allocator for bytes that are always written before they are read: a
// vector growing with it leaves the new room as it is instead of zero-filling
// megabytes that the next read overwrites.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  using std::allocator<T>::allocator;
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using PayloadBytes = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

// One frame read from a pipe: its kind and its payload.
struct BridgeFrame {
  std::uint16_t kind = 0;
  PayloadBytes payload;
};

// A payload being decoded. Every read checks that the field fits; a field that
// does not fit leaves the position where it was and marks the cursor failed,
// and every later read fails too, so a decoder may read a whole record and
// check once. The failure text is always "truncated frame".
class FrameCursor {
 public:
  explicit FrameCursor(std::span<const std::uint8_t> payload) : data_(payload) {}

  std::uint8_t u8();
  bool flag() { return u8() != 0; }
  std::uint16_t u16();
  std::uint32_t u32();
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64();
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  double f64();
  // Invalid UTF-8 becomes U+FFFD (one per maximal invalid subpart).
  std::string string();
  // The next n bytes, or an empty span (and failed) when fewer remain.
  std::span<const std::uint8_t> bytes(std::size_t n);

  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  std::span<const std::uint8_t> rest() const { return data_.subspan(pos_); }

 private:
  bool take(std::size_t n);
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

inline constexpr std::string_view kTruncatedFrame = "truncated frame";

// The single-field readers by the names the protocol uses.
Result<std::uint8_t> read_frame_u8(FrameCursor& c);
Result<std::uint32_t> read_frame_u32(FrameCursor& c);
Result<std::uint64_t> read_frame_u64(FrameCursor& c);
Result<std::string> read_frame_string(FrameCursor& c);

// Lenient UTF-8: each maximal invalid subpart becomes one U+FFFD.
std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes);

// Builds one frame in one buffer; the length is filled in by finish().
class FrameBuilder {
 public:
  explicit FrameBuilder(FrameKind kind, std::size_t reserve = 64);
  FrameBuilder& u8(std::uint8_t v);
  FrameBuilder& flag(bool v) { return u8(v ? 1 : 0); }
  FrameBuilder& u16(std::uint16_t v);
  FrameBuilder& u32(std::uint32_t v);
  FrameBuilder& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  FrameBuilder& u64(std::uint64_t v);
  FrameBuilder& i64(std::int64_t v) { return u64(static_cast<std::uint64_t>(v)); }
  FrameBuilder& f64(double v);
  // Cut to 65,535 bytes, even inside a multi-byte character.
  FrameBuilder& string(std::string_view s);
  FrameBuilder& raw(std::span<const std::uint8_t> bytes);
  FrameBytes finish() &&;

 private:
  FrameBytes buf_;
};

// Reads exactly one frame. Failure texts: "bad frame length", "early eof" or
// the pipe's own error text. The caller sets its own time limit.
boost::asio::awaitable<Result<BridgeFrame>> read_frame(PipeStream& pipe);

// A frame seen where it lies in a reader's read-ahead; valid until the next
// call on that reader.
struct FrameView {
  std::uint16_t kind = 0;
  std::span<const std::uint8_t> payload;
};

// The head of a bars reply or bar update (kinds 3 and 4) too large for the
// read-ahead: how many whole records of it to keep (no more than its count
// says, nor than its length holds) and how many bytes follow them.
struct RatesHead {
  std::uint16_t kind = 0;
  std::uint32_t id = 0;
  std::size_t records = 0;
  std::size_t after = 0;
};

// A bars reply or bar update (kinds 3 and 4) decoded while it was read.
struct RatesFrame {
  std::uint16_t kind = 0;
  std::uint32_t id = 0;
  SeriesValues values;  // 6 per bar
};

// What a connection's reader reads ahead at most: a frame that fits is read
// whole before it is handed on.
inline constexpr std::size_t kReadAheadBytes = 1024 * 1024;

// Bytes a reader had read ahead, lent out with the buffer they lie in (see
// FrameReader::lend_read_ahead), so that they need not be copied out of it.
// The buffer goes back to its reader, for its next loan, when this lets go of
// it; that may happen on any thread, and after the reader has gone.
class LentReadAhead {
 public:
  struct Home {
    std::mutex mu;
    std::vector<std::uint8_t> spare;
  };
  LentReadAhead(std::vector<std::uint8_t> buffer, std::span<const std::uint8_t> bytes, std::shared_ptr<Home> home)
      : buffer_(std::move(buffer)), bytes_(bytes), home_(std::move(home)) {}
  LentReadAhead(LentReadAhead&& o) noexcept
      : buffer_(std::move(o.buffer_)), bytes_(std::exchange(o.bytes_, {})), home_(std::move(o.home_)) {}
  LentReadAhead& operator=(LentReadAhead&&) = delete;
  ~LentReadAhead() { give_back(); }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  void give_back();

 private:
  std::vector<std::uint8_t> buffer_;
  std::span<const std::uint8_t> bytes_;
  std::shared_ptr<Home> home_;
};

// The same for a pipe read over and over by one task: reads ahead in large
// chunks so that a stream of small frames costs few system calls, and a read
// that finds bytes already waiting costs no trip through the scheduler.
class FrameReader {
 public:
  explicit FrameReader(PipeStream& pipe, std::size_t chunk = kReadAheadBytes);
  boost::asio::awaitable<Result<BridgeFrame>> read();
  // A frame that is already whole in the read-ahead, without waiting.
  std::optional<Result<BridgeFrame>> try_read();
  // The same without a copy: the frame is viewed in the read-ahead.
  std::optional<Result<FrameView>> try_view();
  // Waits until a whole frame is in the read-ahead, or until the head of a
  // frame too large for it is (large_kind() then names its kind). Fails with
  // "bad frame length", "early eof" or the pipe's own text.
  boost::asio::awaitable<Result<void>> wait_frame();
  // The kind of the next frame when it is too large for the read-ahead and
  // its head is in hand; read it with read() or, for kinds 3 and 4,
  // read_rates().
  std::optional<std::uint16_t> large_kind() const;
  // Reads a bars reply or bar update, turning each record into its values as
  // it arrives: the payload is never held whole, and the values are written
  // once, into the buffer a series frame is sent from.
  boost::asio::awaitable<Result<RatesFrame>> read_rates();
  // The same in steps, for a reader that converts the records elsewhere:
  // the head (the frame's first 14 bytes), then the rest of the frame after
  // it, either converted here (read_rates) or as bytes (read_bytes, for
  // head.records whole records, then skip for head.after bytes).
  boost::asio::awaitable<Result<RatesHead>> read_rates_head();
  boost::asio::awaitable<Result<RatesFrame>> read_rates(const RatesHead& head);
  // Fills `into` with the frame's next bytes: those read ahead, then straight
  // from the pipe, at most `piece` bytes a read and as many as the pipe holds;
  // `arrived` hears how many are in after each read.
  boost::asio::awaitable<Result<void>> read_bytes(std::span<std::uint8_t> into, std::size_t piece,
                                                  const std::function<void(std::size_t)>& arrived);
  // The bytes read ahead and not yet read, when there are some and no more
  // than `at_most` (all of them the current frame's), lent out where they
  // lie; the reader goes on in another buffer, the one lent before when it
  // has come back.
  std::optional<LentReadAhead> lend_read_ahead(std::size_t at_most);
  // Reads the frame's next n bytes and lets them go.
  boost::asio::awaitable<Result<void>> skip(std::size_t n);
  // How many times the reader has waited on the pipe so far.
  std::uint64_t waits() const { return waits_; }

 private:
  boost::asio::awaitable<Result<void>> fill(std::size_t at_most = SIZE_MAX);
  PipeStream& pipe_;
  std::vector<std::uint8_t> buf_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t waits_ = 0;
  std::shared_ptr<LentReadAhead::Home> lent_home_ = std::make_shared<LentReadAhead::Home>();
};

// Writes whole frames. Frames that are already queued may go in one write.
boost::asio::awaitable<Result<void>> write_frames(PipeStream& pipe, std::span<const FrameBytes> frames);

// ---------------------------------------------------------------------------
// Payloads. Encoders and decoders for both directions, so that the simulated
// feed and the tests speak exactly what the core reads.

// The first frame a bridge sends.
struct Hello {
  std::uint16_t proto = 0;
  std::string data_path;
  std::string install_path;
  std::string company;
  std::string reserved_text;
  std::string server;
  std::uint64_t reserved_u64 = 0;
  std::uint32_t reserved_u32 = 0;
  std::int32_t gmt_offset = 0;
  bool online = false;
  bool demo = false;
};
FrameBytes encode_hello(const Hello& h);
Result<Hello> decode_hello(std::span<const std::uint8_t> payload);

// The terminal's fixed records, packed, 60 bytes each.
inline constexpr std::size_t kRecordSize = 60;
struct MqlRates {
  std::int64_t time = 0;  // seconds
  double open = 0, high = 0, low = 0, close = 0;
  std::int64_t tick_volume = 0;
  std::int32_t spread = 0;
  std::int64_t real_volume = 0;
};
struct MqlTick {
  std::int64_t time = 0;  // seconds
  double bid = 0, ask = 0, last = 0;
  std::uint64_t volume = 0;
  std::int64_t time_msc = 0;
  std::uint32_t flags = 0;
  double volume_real = 0;
};
void append_rates(FrameBuilder& b, const MqlRates& r);
void append_tick(FrameBuilder& b, const MqlTick& t);

// 6 values per whole record (time, open, high, low, close, tick volume), for
// at most n records, written straight into a series frame's buffer.
SeriesValues rates_to_bars(std::span<const std::uint8_t> records, std::uint32_t n);
// The same for `count` whole records at `records`, into `out` (6 per record).
void convert_rates(const std::uint8_t* records, std::size_t count, double* out);
// The same, with the values written past the processor's caches where it
// can (for values more than its caches hold, which nothing reads at once).
void convert_rates_past_cache(const std::uint8_t* records, std::size_t count, double* out);
// 3 values per whole record (time in ms, bid, ask), for at most n records.
std::vector<double> ticks_to_values(std::span<const std::uint8_t> records, std::uint32_t n);

// What the trade server's terminal last said about itself.
struct LiveStatus {
  std::string server;
  std::int32_t gmt_offset = 0;
  bool online = false;
  bool operator==(const LiveStatus&) const = default;
};

// What a waiting request receives.
struct BridgeReply {
  struct Bars {
    SeriesValues values;  // 6 per bar
  };
  struct Symbols {
    std::vector<SymbolInfo> list;
  };
  struct Ticks {
    std::vector<double> values;  // 3 per tick
    bool more = false;
  };
  struct Spec {
    std::shared_ptr<const SymbolSpec> spec;
  };
  struct Calendar {
    std::vector<CalendarEvent> events;
  };
  struct Indicator {
    std::vector<double> values;  // count times, then each buffer's count values
    std::uint32_t count = 0;
    std::uint8_t buffers = 0;
  };
  struct Error {
    std::string msg;
  };
  std::variant<Bars, Symbols, Ticks, Spec, Calendar, Indicator, Error> value;
};

// What a subscription's sink receives.
struct FeedEvent {
  struct Bars {
    SeriesValues values;  // 6 per bar
  };
  struct Tick {
    std::int64_t time = 0;  // ms
    double bid = 0;
    double ask = 0;
  };
  std::variant<Bars, Tick> value;
};

// One decoded frame of kinds 2 to 11.
struct IncomingReply {
  std::uint32_t id = 0;
  BridgeReply reply;  // the Error variant for kind 6
};
struct IncomingPush {
  std::uint32_t subscription = 0;
  FeedEvent event;
};
using Incoming = std::variant<IncomingReply, IncomingPush, LiveStatus>;

// Decodes a reply or push; none for kinds outside 2..11 (they are ignored).
// Failure texts: "truncated frame", "truncated indicator frame".
std::optional<Result<Incoming>> decode_incoming(std::uint16_t kind, std::span<const std::uint8_t> payload);

// Reply and push encoders (the bridge's side).
FrameBytes encode_symbols_reply(std::uint32_t id, std::span<const SymbolInfo> symbols);
FrameBytes encode_bars_reply(std::uint32_t id, std::span<const MqlRates> bars);
FrameBytes encode_bar_update(std::uint32_t subscription, std::span<const MqlRates> bars);
FrameBytes encode_tick_push(std::uint32_t subscription, std::int64_t time_ms, double bid, double ask);
FrameBytes encode_error_reply(std::uint32_t id, std::string_view msg);
FrameBytes encode_status(const LiveStatus& s);
FrameBytes encode_ticks_reply(std::uint32_t id, std::span<const MqlTick> ticks, bool more);
FrameBytes encode_spec_reply(std::uint32_t id, const SymbolSpec& spec);
// Absent values go out as NaN, which the core reads back as absent.
FrameBytes encode_calendar_reply(std::uint32_t id, std::span<const CalendarEvent> events);
// `buffers` holds one block of times.size() values per buffer.
FrameBytes encode_indicator_reply(std::uint32_t id, std::span<const std::int64_t> times,
                                  std::span<const std::vector<double>> buffers);

// Request frames (the core's side). Bar and indicator counts are capped at
// 50,000, and 0 is sent as 1.
FrameBytes build_symbols_request(std::uint32_t id);
FrameBytes build_bars_request(std::uint32_t id, std::string_view symbol, std::uint32_t timeframe,
                              std::int64_t to, std::uint32_t count);
FrameBytes build_subscribe_request(std::uint32_t id, std::string_view symbol, std::uint32_t timeframe);
FrameBytes build_unsubscribe_request(std::uint32_t id);
FrameBytes build_ticks_request(std::uint32_t id, std::string_view symbol, std::int64_t from_ms,
                               std::int64_t to_ms, std::uint32_t max_ticks = kTickPageSize);
FrameBytes build_spec_request(std::uint32_t id, std::string_view symbol);
FrameBytes build_calendar_request(std::uint32_t id, std::int64_t from, std::int64_t to);
FrameBytes build_indicator_request(std::uint32_t id, std::string_view symbol, std::uint32_t timeframe,
                                   std::string_view indicator, std::int64_t to, std::uint32_t count);
std::uint32_t capped_bar_count(std::uint32_t requested);

// A request as the bridge reads it (kinds 101 to 108); fields a kind does not
// carry stay empty.
struct BridgeRequest {
  FrameKind kind{};
  std::uint32_t id = 0;
  std::string symbol;
  std::uint32_t timeframe = 0;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::uint32_t count = 0;  // bars, indicator values, or the tick page size
  std::string indicator;
};
Result<BridgeRequest> decode_request(std::uint16_t kind, std::span<const std::uint8_t> payload);

// ---------------------------------------------------------------------------
// Terminal id: the 32-hex-digit data-folder name in upper case, else "P" and
// the FNV-1a 64 hash of the whole path (ASCII letters lower-cased).
std::string terminal_id(std::string_view data_path);

// The data folder the simulated feed says hello with.
inline constexpr std::string_view kSimulatedFeedPath = "DEVFEED";

// ---------------------------------------------------------------------------
// Hub and connections.

struct ChangeNotice {};

struct RequestWatch;
class BarsStandby;

// One live terminal connection.
struct BridgeConn {
  std::string id;
  std::string data_path;
  std::string install_path;
  std::string company;
  std::uint16_t proto = 0;
  bool demo = false;
  bool legacy_bridge = false;
  // Frames for the terminal, in order; the connection's writer sends them.
  Sender<FrameBytes> frame_outbox;
  // While the writer waits with nothing queued, the pipe itself: a frame sent
  // then goes into it from the sender's thread, without waking the writer's.
  // Frames keep one order because every send, straight or queued, happens
  // under the lock, and once one is queued none goes straight until the
  // writer has written the queue.
  std::mutex send_mu;
  PipeStream* send_pipe = nullptr;

  // Lock order: pending before subscriptions; the hub's map before either.
  mutable std::mutex status_mu;
  LiveStatus status;
  std::mutex pending_mu;
  std::unordered_map<std::uint32_t, OneShotSender<BridgeReply>> pending;
  // The thread kept ready for a large bars reply, and its request's id: one
  // at a time (the terminal answers in turn). Under pending_mu.
  std::shared_ptr<BarsStandby> bars_standby;
  std::uint32_t bars_standby_id = 0;
  // The context the connection's reader runs on; set before it is registered.
  const boost::asio::execution_context* reader_context = nullptr;
  std::mutex subscriptions_mu;
  std::unordered_map<std::uint32_t, Sender<FeedEvent>> subscriptions;
  std::mutex symbol_cache_mu;
  std::shared_ptr<const std::vector<SymbolInfo>> symbol_cache;
  std::atomic<std::uint32_t> next_id{1};
  // The one timer that watches every waiting request's time limit, while the
  // connection is served; without it each request sets a timer of its own.
  std::weak_ptr<RequestWatch> request_watch;

  LiveStatus live_status() const;
  // Sends a frame to the terminal: straight into the pipe when the writer is
  // idle and the pipe takes it now, else (or what the pipe did not take) by
  // the writer. False when the connection no longer sends.
  bool send_frame(FrameBytes frame);
  std::uint32_t take_id() { return next_id.fetch_add(1, std::memory_order_relaxed); }
  bool is_simulated_feed() const { return data_path == kSimulatedFeedPath; }
};

// The registry of connected terminals, shared by the pipe servers, the
// connection tasks and the local endpoint.
class BridgeHub {
 public:
  BridgeHub();

  std::shared_ptr<BridgeConn> find_connection(std::string_view id) const;
  std::vector<std::shared_ptr<BridgeConn>> connected_terminals() const;
  // Stores the connection under its id unless it came in on the legacy pipe
  // and a current-pipe connection holds the id; a replaced connection's
  // waiters are released before the lock goes. True when stored.
  bool register_connection(const std::shared_ptr<BridgeConn>& conn);
  // Removes the entry only if it is this very connection.
  bool unregister_connection(const std::shared_ptr<BridgeConn>& conn);

  void notify_change() const { changes_.send(ChangeNotice{}); }
  BroadcastReceiver<ChangeNotice> listen() const { return changes_.subscribe(); }

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<BridgeConn>> connections_;
  BroadcastSender<ChangeNotice> changes_;
};

inline constexpr std::size_t kChangeCapacity = 16;
std::shared_ptr<BridgeHub> new_bridge_hub();

// Registers the sink, then queues the subscribe frame; returns the id.
std::uint32_t subscribe_feed(BridgeConn& conn, std::string_view symbol, std::uint32_t timeframe,
                             Sender<FeedEvent> sink);
// Removes the sink and tells the terminal, only if this connection holds it.
void unsubscribe_feed(BridgeConn& conn, std::uint32_t subscription);
// Fails every waiting request ("Terminal disconnected") and ends every
// subscription stream.
void close_waiters(BridgeConn& conn);

// A subscription as its maker should hold it: ending it reaches only the
// connection it was made on, never a newer connection of the same terminal
// whose ids start again at 1.
struct FeedSubscription {
  std::weak_ptr<BridgeConn> conn;
  std::uint32_t id = 0;
};
FeedSubscription open_feed(const std::shared_ptr<BridgeConn>& conn, std::string_view symbol,
                           std::uint32_t timeframe, Sender<FeedEvent> sink);
void close_feed(const FeedSubscription& sub);

// ---------------------------------------------------------------------------
// Pipe servers and connections.

struct PipeEndpoint {
  std::string_view name;
  bool legacy = false;
};
inline constexpr PipeEndpoint kBridgePipes[] = {
    {R"(\\.\pipe\zentavira.bridge.v1)", false},
    {R"(\\.\pipe\vrexcharts.bridge.v1)", true},
};

// Every time limit of the bridge, so tests can shrink them.
struct BridgeTimeouts {
  std::chrono::milliseconds hello{5'000};
  std::chrono::milliseconds silence{120'000};
  // Pause after a failed accept before the next one.
  std::chrono::milliseconds accept_retry{200};
  std::chrono::milliseconds symbols{30'000};
  std::chrono::milliseconds bars{90'000};
  // How long a thread kept ready for a large bars reply looks for its first
  // bytes before it lets its runtime have it back.
  std::chrono::microseconds bars_standby{1'000};
  std::chrono::milliseconds ticks_page{90'000};
  std::chrono::milliseconds spec{20'000};
  std::chrono::milliseconds calendar{60'000};
  std::chrono::milliseconds indicator{60'000};
};

// Where the bridge's log lines go (standard error unless a test listens).
using BridgeLog = std::function<void(std::string_view line)>;
void log_to_stderr(std::string_view line);

// Serves one pipe name until the process ends. Only a failure to take the
// name ends it ("[bridge] pipe server stopped: " and the reason); a failed
// accept is logged and the loop goes on after a short pause.
boost::asio::awaitable<void> bridge_accept_loop(std::string_view pipe_name, std::shared_ptr<BridgeHub> hub,
                                                bool legacy, BridgeTimeouts limits = {},
                                                BridgeLog log = log_to_stderr);

// Starts one accept loop per pipe name on the executor; the connections it
// accepts run there too. Give it a context of its own with one thread (as the
// core does, bridge_runtime()): a reply streamed in many pieces is then read,
// framed and converted on that thread without a hand-off between threads, and
// only the finished reply (or a run of ticks) crosses to whoever waits for it.
// Requests may be sent and waited for from any executor.
void start_bridge_servers(boost::asio::any_io_executor ex, std::shared_ptr<BridgeHub> hub,
                          BridgeTimeouts limits = {}, BridgeLog log = log_to_stderr);

// The core's bridge context: one io_context run by one thread of its own,
// started on first use. The thread stops at exit before the shared runtime
// does; the context itself is never freed, so whatever the shared runtime's
// teardown still hands it (a dropped reply slot, say) lands in a queue and
// not in freed memory.
Runtime& bridge_runtime();

// One connection from hello to end. Returns the text the connection ended with.
boost::asio::awaitable<std::string> serve_bridge_conn(PipeStream pipe, std::shared_ptr<BridgeHub> hub,
                                                      bool legacy, BridgeTimeouts limits = {},
                                                      BridgeLog log = log_to_stderr);

// ---------------------------------------------------------------------------
// Requests.

inline constexpr std::string_view kTerminalDisconnected = "Terminal disconnected";
inline constexpr std::string_view kTookTooLong = "The terminal took too long to answer";
inline constexpr std::string_view kUnexpectedReply = "Unexpected reply from terminal";
inline constexpr std::string_view kOlderBridge =
    "This terminal runs an older bridge. Update it in Broker terminals; the guide there shows how.";

// Starts watching the time limits of the requests sent on `conn` with one
// timer on `ex`: a request that gets its answer in time then costs no timer
// set and none cancelled (cancelling wakes a thread to run the cancelled
// wait). Keep the result while the connection is served; stop it at the end.
std::shared_ptr<RequestWatch> watch_requests(const std::shared_ptr<BridgeConn>& conn, boost::asio::any_io_executor ex);
void stop_watching_requests(RequestWatch& watch);

// For a request of `count` bars about to go out under `id` from a task on
// `ex`: when the reply will be large, a thread of `ex` looks for its first
// bytes from the moment the task waits, so that it starts turning the records
// into values as soon as they come instead of being woken for them. None for
// a reply the reader takes whole or converts itself, a task on the
// connection's own reader, or while another request's thread is kept ready
// on this connection. The request takes it back with withdraw_bars_standby
// once it ends.
std::shared_ptr<BarsStandby> stand_by_for_bars(BridgeConn& conn, std::uint32_t id, std::uint32_t count,
                                               const boost::asio::any_io_executor& ex,
                                               std::chrono::microseconds look_for);
// `conn` is null once the connection has gone.
void withdraw_bars_standby(BridgeConn* conn, BarsStandby& standby);
// Under pending_mu: the thread kept ready for request `id`'s reply, if any,
// stops looking (its reply came another way, or will not come).
void withdraw_bars_standby_for(BridgeConn& conn, std::uint32_t id);

// Registers a slot under the id, queues the frame and waits for the reply.
boost::asio::awaitable<Result<BridgeReply>> send_request(std::shared_ptr<BridgeConn> conn, std::uint32_t id,
                                                         FrameBytes frame, std::chrono::milliseconds timeout);

boost::asio::awaitable<Result<std::vector<SymbolInfo>>> request_symbols(std::shared_ptr<BridgeConn> conn,
                                                                        const BridgeTimeouts& limits = {});
// 6 values per bar.
boost::asio::awaitable<Result<SeriesValues>> request_bars(std::shared_ptr<BridgeConn> conn,
                                                                 std::string_view symbol,
                                                                 std::uint32_t timeframe, std::int64_t to,
                                                                 std::uint32_t count,
                                                                 const BridgeTimeouts& limits = {});
boost::asio::awaitable<Result<SymbolSpec>> request_spec(std::shared_ptr<BridgeConn> conn, std::string_view symbol,
                                                        const BridgeTimeouts& limits = {});
// The ticks a paged request gathered, and whether it stopped at the page limit
// while the terminal still said there were more: then the range is not whole.
struct TickPages {
  std::vector<double> values;
  bool cut_short = false;
};
boost::asio::awaitable<Result<TickPages>> request_tick_pages(std::shared_ptr<BridgeConn> conn,
                                                             std::string_view symbol, std::int64_t from_ms,
                                                             std::int64_t to_ms, const BridgeTimeouts& limits = {});
// 3 values per tick, fetched page by page.
boost::asio::awaitable<Result<std::vector<double>>> request_ticks(std::shared_ptr<BridgeConn> conn,
                                                                  std::string_view symbol, std::int64_t from_ms,
                                                                  std::int64_t to_ms,
                                                                  const BridgeTimeouts& limits = {});
boost::asio::awaitable<Result<std::vector<CalendarEvent>>> request_calendar(std::shared_ptr<BridgeConn> conn,
                                                                           std::int64_t from, std::int64_t to,
                                                                           const BridgeTimeouts& limits = {});
boost::asio::awaitable<Result<BridgeReply::Indicator>> request_indicator(
    std::shared_ptr<BridgeConn> conn, std::string_view symbol, std::uint32_t timeframe, std::string_view indicator,
    std::int64_t to, std::uint32_t count, const BridgeTimeouts& limits = {});

// f64 tick time to i64 plus one, saturating; NaN counts as 0.
std::int64_t next_tick_cursor(double last_time_ms);

}  // namespace zv
