// Identical live bars requests from several clients while one is already on
// its way to the terminal: the terminal is asked once, and every request is
// answered under its own id with the same bars (or the same failure).
#include "bridge/fake_terminal.hpp"
#include "runtime/asio_tsan_suppressions.hpp"

#include <boost/json.hpp>

#include <condition_variable>
#include <cstring>
#include <thread>

#include "server/handlers.hpp"
#include "support/temp_folder.hpp"
#include "bridge/peer_requests.hpp"

namespace zv::server {
namespace {

using namespace zv::testing;
using namespace std::chrono_literals;

// A terminal on its own thread that says hello and records every request it
// is sent; the test answers them when it chooses.
class RecordingTerminal {
 public:
  // The pipe servers must be listening already. The reader starts in the body, not in the
  // initialiser list, because it uses mu_, cv_ and seen_, which are declared after reader_ and so
  // built later.
  RecordingTerminal() : peer_(pipe_path(kBridgePipes[0].name)) {
    auto hello = encode_hello(hello_for(kDataPath));
    send(hello);
    reader_ = std::thread([this] { read_loop(); });
  }
  ~RecordingTerminal() {
    // Ends the blocked read, so that read_loop returns and the join can finish.
    peer_.hang_up();
    reader_.join();
  }
  bool connected() const { return peer_.connected(); }
  void send(const FrameBytes& f) { (void)peer_.send(f); }
  void hang_up() { peer_.hang_up(); }

  // Waits until `n` requests have come; all of them so far.
  std::vector<BridgeRequest> wait_for(std::size_t n) {
    std::unique_lock lock(mu_);
    // On a timeout the list is returned short, so callers check its size; n = 0 gives a snapshot
    // at once.
    cv_.wait_for(lock, 10s, [&] { return seen_.size() >= n; });
    return seen_;
  }

 private:
  void read_loop() {
    for (;;) {
      std::optional<BridgeRequest> req;
      if (!read_request(peer_, req)) return;
      // Other kinds are dropped, so positions and counts in seen_ refer to bars requests only.
      if (!req || req->kind != FrameKind::Bars) continue;
      std::lock_guard lock(mu_);
      seen_.push_back(*req);
      cv_.notify_all();
    }
  }

  PipePeer peer_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<BridgeRequest> seen_;
};

std::vector<MqlRates> bars_for(std::uint32_t count) {
  std::vector<MqlRates> bars;
  for (std::uint32_t i = 0; i < count; ++i) {
    const double p = 1.1 + 0.001 * i;
    // Each bar opens at the close of the one before. For i = 2: time 1'700'000'120, open 1.102,
    // high 1.104, low 1.101, close 1.103, tick volume 42.
    bars.push_back({1'700'000'000 + 60 * static_cast<std::int64_t>(i), p, p + 0.002, p - 0.001, p + 0.001, 40 + i, 1, 0});
  }
  return bars;
}

// One client's answers: bars frames by id, and failures by id.
struct Answers {
  std::map<std::uint32_t, std::vector<double>> bars;
  std::map<std::uint32_t, std::string> failed;
  // Counts ids, not messages: a second bars answer under the same id overwrites the first.
  std::size_t size() const { return bars.size() + failed.size(); }
};

// Drains the outbox until `n` answers have come (or ten seconds passed).
Answers collect(DetachedOutbox& out, std::size_t n) {
  Answers a;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (a.size() < n && std::chrono::steady_clock::now() < end) {
    auto m = out.take();
    if (!m) {
      std::this_thread::yield();
      continue;
    }
    if (m->binary) {
      std::uint32_t head[4];
      std::memcpy(head, m->frame.data(), 16);
      EXPECT_EQ(head[0], SeriesFrame::kBars);
      // A frame is 16 bytes of header, with kind, id and bar count first, then six doubles a bar:
      // 10 bars give 480 bytes, or 60 doubles.
      EXPECT_EQ(head[2] * 6, (m->frame.size() - 16) / 8);
      std::vector<double> v((m->frame.size() - 16) / 8);
      std::memcpy(v.data(), m->frame.data() + 16, v.size() * 8);
      a.bars[head[1]] = std::move(v);
    } else {
      auto o = boost::json::parse(m->bytes).as_object();
      EXPECT_EQ(o.at("t"), "bars_error");
      a.failed[static_cast<std::uint32_t>(o.at("id").as_int64())] = std::string(o.at("msg").as_string());
    }
  }
  return a;
}

TEST(BarsSharing, IdenticalRequestsInFlightAreAskedOnceAndEachAnsweredUnderItsOwnId) {
  enum class Ending { Bars, Error, HangUp };
  struct Case {
    const char* name;
    Ending ending;
    std::string failure;  // what every request of the shared question is told
  };
  const Case cases[] = {
      {"the terminal answers", Ending::Bars, ""},
      {"the terminal refuses", Ending::Error, "Unknown symbol EURUSD"},
      {"the terminal goes away", Ending::HangUp, std::string(kTerminalDisconnected)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempPipeDir pipes;
    TempFolder data;
    LogLines log;
    Runtime rt(4, 4);
    auto hub = new_bridge_hub();
    BridgeTimeouts limits = fast_limits();
    // Longer than a ten-second wait in this test, so that the shared question does not reach its
    // own limit while the answer is held back.
    limits.bars = 20s;
    start_bridge_servers(rt.executor(), hub, limits, log.sink());
    RecordingTerminal terminal;
    ASSERT_TRUE(terminal.connected());
    // The hello is handled on the runtime's threads, so the connection appears in the hub a little
    // later.
    for (int i = 0; i < 5000 && !hub->find_connection(kTermId); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_NE(hub->find_connection(kTermId), nullptr);

    ServerContext ctx;
    ctx.hub = hub;
    ctx.store = open_store(data.path());
    ctx.limits = limits;
    const auto ask = [&](DetachedOutbox& out, std::uint32_t id, std::uint32_t count) {
      In::Bars req;
      req.id = id;
      req.term = kTermId;
      req.symbol = "EURUSD";
      req.tf = 1;
      req.to = 0;
      req.count = count;
      asio::co_spawn(rt.executor(), handle_bars(ctx, out.outbox, req), asio::detached);
    };
    auto a = make_detached_outbox(), b = make_detached_outbox(), other = make_detached_outbox();
    // Must match what ask() sends with a count of 10, or joined() would look up another question.
    const BarsQuestion shared{kTermId, "EURUSD", 1, 0, 10};

    ask(a, 1, 10);
    // Seeing the request at the terminal proves that the question is in flight before the others
    // arrive to join it.
    ASSERT_EQ(terminal.wait_for(1).size(), 1u);
    ask(b, 2, 10);
    ask(a, 3, 10);
    ask(other, 4, 5);  // a different count is a different question
    // ask() only starts the handlers. Answering before both have joined would let a late one put a
    // question of its own to the terminal. The first asker is not counted, so three requests give
    // 2.
    for (int i = 0; i < 10000 && ctx.bars_in_flight->joined(shared) < 2; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(ctx.bars_in_flight->joined(shared), 2u);
    auto seen = terminal.wait_for(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].count, 10u);
    EXPECT_EQ(seen[1].count, 5u);

    switch (c.ending) {
      case Ending::Bars:
        // Replies carry the id of the terminal's request; the ids 1 to 4 belong to the clients.
        for (const auto& r : seen) terminal.send(encode_bars_reply(r.id, bars_for(r.count)));
        break;
      case Ending::Error:
        terminal.send(encode_error_reply(seen[0].id, c.failure));
        // The refusal concerns the shared question only; the other one still gets its bars.
        terminal.send(encode_bars_reply(seen[1].id, bars_for(seen[1].count)));
        break;
      case Ending::HangUp:
        terminal.hang_up();
        break;
    }
    const auto got_a = collect(a, 2), got_b = collect(b, 1), got_other = collect(other, 1);
    if (c.ending == Ending::Bars) {
      ASSERT_EQ(got_a.bars.size(), 2u);
      ASSERT_EQ(got_b.bars.size(), 1u);
      const auto& first = got_a.bars.at(1);
      EXPECT_EQ(first.size(), 60u);
      EXPECT_EQ(first[0], 1'700'000'000.0);
      EXPECT_EQ(got_a.bars.at(3), first);
      EXPECT_EQ(got_b.bars.at(2), first);
      EXPECT_EQ(got_other.bars.at(4).size(), 30u);
      // Once answered, the same question is asked afresh.
      ask(b, 5, 10);
      auto again = terminal.wait_for(3);
      ASSERT_EQ(again.size(), 3u);
      EXPECT_EQ(again[2].count, 10u);
      terminal.send(encode_bars_reply(again[2].id, bars_for(10)));
      EXPECT_EQ(collect(b, 1).bars.count(5), 1u);
    } else {
      ASSERT_EQ(got_a.failed.size(), 2u);
      EXPECT_EQ(got_a.failed.at(1), c.failure);
      EXPECT_EQ(got_a.failed.at(3), c.failure);
      ASSERT_EQ(got_b.failed.size(), 1u);
      EXPECT_EQ(got_b.failed.at(2), c.failure);
      // Bars after a refusal, a failure after a hang-up: either way one answer.
      EXPECT_EQ(got_other.size(), 1u);
    }
    EXPECT_EQ(ctx.bars_in_flight->joined(shared), 0u);
    // Three with the repeat: count 10, count 5 and count 10 again. An extra request from a sharer
    // would show here.
    EXPECT_EQ(terminal.wait_for(0).size(), c.ending == Ending::Bars ? 3u : 2u) << "identical requests asked once";
    terminal.hang_up();
    // The hub learns of the hang-up on the runtime's threads, so this wait comes before rt.stop().
    for (int i = 0; i < 5000 && hub->find_connection(kTermId); ++i) std::this_thread::sleep_for(1ms);
    rt.stop();
  }
}

}  // namespace
}  // namespace zv::server
