// The pipe server, connections, hub registration and requests, with a fake
// terminal on the other end of the real socket layer.
#include "fake_terminal.hpp"
#include "support/pipe_peer.hpp"

#include <filesystem>
#include <iostream>

#include <csignal>
#include <cstring>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zv {
namespace {

using namespace zv::testing;

const std::string_view kCurrent = kBridgePipes[0].name;
const std::string_view kLegacy = kBridgePipes[1].name;

class Bridge : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& l : log.snapshot()) std::cerr << "  log: " << l << "\n";
    }
  }
  asio::io_context io;
  TempPipeDir dir;
  LogLines log;
  std::shared_ptr<BridgeHub> hub = new_bridge_hub();
  BridgeTimeouts limits = fast_limits();

  awaitable<void> start() {
    start_bridge_servers(co_await asio::this_coro::executor, hub, limits, log.sink());
    bool up = co_await eventually([] {
      return pipe_served(pipe_path(kCurrent)) && pipe_served(pipe_path(kLegacy));
    });
    EXPECT_TRUE(up);
  }

  // Connects, says hello and waits until the hub holds this connection.
  awaitable<std::unique_ptr<FakeTerminal>> attach(Hello h = hello_for(kDataPath), std::string_view pipe = kCurrent) {
    auto before = hub->find_connection(terminal_id(h.data_path));
    auto t = co_await FakeTerminal::connect(pipe);
    co_await t->send(encode_hello(h));
    bool in = co_await eventually([&] {
      auto c = hub->find_connection(terminal_id(h.data_path));
      return c && c != before;
    });
    EXPECT_TRUE(in) << "connection never registered";
    co_return t;
  }

  awaitable<bool> ended_with(std::string_view why) {
    co_return co_await eventually([&] { return log.has("[bridge] connection ended: " + std::string(why)); });
  }
};

TEST_F(Bridge, HelloRegistersThenEndLogsAndRemoves) {
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto changes = hub->listen();
    auto t = co_await attach();
    auto conn = hub->find_connection(kTermId);
    EXPECT_EQ(conn->company, "Broker Ltd");
    EXPECT_EQ(conn->proto, 4);
    EXPECT_FALSE(conn->legacy_bridge);
    EXPECT_EQ(conn->live_status(), (LiveStatus{"Broker-Demo", 7200, true}));
    EXPECT_TRUE(log.has("[bridge] Broker Ltd connected (" + kTermId + ")"));
    EXPECT_TRUE((co_await changes.async_receive()).is_value()) << "registration sends a notice";
    EXPECT_EQ(hub->connected_terminals().size(), 1u);

    t->close();
    EXPECT_TRUE(co_await ended_with("early eof"));
    EXPECT_TRUE(log.has("[bridge] Broker Ltd disconnected"));
    EXPECT_EQ(hub->find_connection(kTermId), nullptr);
    EXPECT_TRUE(hub->connected_terminals().empty());
    EXPECT_TRUE((co_await changes.async_receive()).is_value()) << "the end sends a notice";
    // The disconnect line comes before the end line.
    auto lines = log.snapshot();
    auto pos = [&](std::string_view l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    EXPECT_LT(pos("[bridge] Broker Ltd disconnected"), pos("[bridge] connection ended: early eof"));
  });
}

TEST_F(Bridge, RefusedHellosAreNeverRegisteredOrAnnounced) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;  // sent, then the pipe is left open
    bool close_after;
    const char* why;
  };
  auto status = encode_status(LiveStatus{"S", 0, true});
  std::vector<std::uint8_t> one_byte_hello{3, 0, 0, 0, 1, 0, 4};
  std::vector<std::uint8_t> bad_length{1, 0, 0, 0, 1};
  std::vector<std::uint8_t> three_bytes{9, 0, 0};
  const Case cases[] = {
      {"silent", {}, false, "no hello"},
      {"status first", status, false, "expected hello"},
      {"hello of one byte", one_byte_hello, false, "truncated frame"},
      {"bad length", bad_length, false, "bad frame length"},
      {"closed inside the length", three_bytes, true, "early eof"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogLines fresh;
    log.lines.clear();
    run_test(io, [&]() -> awaitable<void> {
      co_await start();
      auto changes = hub->listen();
      auto t = co_await FakeTerminal::connect(kCurrent);
      if (!c.bytes.empty()) co_await t->send_raw(c.bytes);
      if (c.close_after) t->close();
      EXPECT_TRUE(co_await ended_with(c.why));
      EXPECT_FALSE(log.has_prefix("[bridge] Broker")) << "never logged as connected";
      EXPECT_TRUE(hub->connected_terminals().empty());
      // No notice: the next thing the listener sees is one we send now.
      hub->notify_change();
      auto first = co_await changes.async_receive();
      EXPECT_TRUE(first.is_value());
    });
  }
}

TEST_F(Bridge, ANewConnectionReplacesTheOldOneAndReleasesItsWaiters) {
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto old_term = co_await attach(hello_for(kDataPath), kLegacy);
    auto old_conn = hub->find_connection(kTermId);
    EXPECT_TRUE(old_conn->legacy_bridge);
    auto ex = co_await asio::this_coro::executor;
    std::vector<std::string> outcomes;
    for (int i = 0; i < 2; ++i) {
      asio::co_spawn(ex, [&, old_conn]() -> awaitable<void> {
        auto r = co_await request_bars(old_conn, "EURUSD", 1, 0, 10, limits);
        outcomes.push_back(r.ok() ? "ok" : r.msg());
      }, asio::detached);
    }
    auto [sink, stream] = make_queue<FeedEvent>();
    subscribe_feed(*old_conn, "EURUSD", 1, std::move(sink));
    co_await eventually([&] {
      std::lock_guard lock(old_conn->pending_mu);
      return old_conn->pending.size() == 2;
    });

    auto new_term = co_await attach(hello_for(kDataPath), kCurrent);
    EXPECT_TRUE(co_await eventually([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"Terminal disconnected", "Terminal disconnected"}));
    EXPECT_EQ(co_await stream.async_receive(), std::nullopt) << "the subscription stream ended";
    auto now = hub->find_connection(kTermId);
    EXPECT_NE(now, old_conn);
    EXPECT_FALSE(now->legacy_bridge);

    // The old pipe ending later leaves the new entry in place, with a notice.
    // (It ends with a reset: the terminal closes with requests unread.)
    auto changes = hub->listen();
    old_term->close();
    EXPECT_TRUE(co_await eventually([&] { return log.has_prefix("[bridge] connection ended: "); }));
    EXPECT_EQ(hub->find_connection(kTermId), now);
    EXPECT_TRUE((co_await changes.async_receive()).is_value());
  });
}

TEST_F(Bridge, ALegacyConnectionDoesNotPushAsideTheCurrentOne) {
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto current = co_await attach(hello_for(kDataPath), kCurrent);
    auto conn = hub->find_connection(kTermId);
    auto changes = hub->listen();
    auto legacy = co_await FakeTerminal::connect(kLegacy);
    co_await legacy->send(encode_hello(hello_for(kDataPath)));
    EXPECT_TRUE((co_await changes.async_receive()).is_value()) << "a notice even when nothing was stored";
    auto lines = log.snapshot();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[bridge] Broker Ltd connected (" + kTermId + ")"), 2);
    EXPECT_EQ(hub->find_connection(kTermId), conn);

    // Requests still reach the current pipe.
    auto ex = co_await asio::this_coro::executor;
    std::optional<Result<std::vector<SymbolInfo>>> got;
    asio::co_spawn(ex, [&]() -> awaitable<void> { got.emplace(co_await request_symbols(conn, limits)); },
                   asio::detached);
    auto req = co_await current->next_request();
    EXPECT_TRUE(req.ok());
    EXPECT_EQ(req->kind, FrameKind::Symbols);
    std::vector<SymbolInfo> syms{{"EURUSD", "Euro", "Forex", 5, true}};
    co_await current->send(encode_symbols_reply(req->id, syms));
    EXPECT_TRUE(co_await eventually([&] { return got.has_value(); }));
    EXPECT_TRUE(got->ok());

    legacy->close();
    EXPECT_TRUE(co_await ended_with("early eof"));
    EXPECT_EQ(hub->find_connection(kTermId), conn) << "the registered one stays";
  });
}

// A terminal that answers each request kind from a fixed table.
awaitable<void> answer(FakeTerminal& t, int count) {
  for (int i = 0; i < count; ++i) {
    auto r = co_await t.next_request();
    if (!r) co_return;
    switch (r->kind) {
      case FrameKind::Symbols: {
        std::vector<SymbolInfo> s{{"EURUSD", "Euro", "Forex", 5, true}, {"BTCUSD", "Bitcoin", "Crypto", 2, false}};
        co_await t.send(encode_symbols_reply(r->id, s));
        break;
      }
      case FrameKind::Bars: {
        std::vector<MqlRates> bars(r->count);
        for (std::uint32_t b = 0; b < r->count; ++b) bars[b] = {r->to - 60 * (r->count - b), 1, 2, 0.5, 1.5, 10, 1, 0};
        co_await t.send(encode_bars_reply(r->id, bars));
        break;
      }
      case FrameKind::Spec: {
        SymbolSpec s;
        s.digits = 5;
        s.profitCurrency = "USD";
        co_await t.send(encode_spec_reply(r->id, s));
        break;
      }
      case FrameKind::Calendar: {
        std::vector<CalendarEvent> ev(1);
        ev[0].time = r->from;
        ev[0].name = "CPI";
        co_await t.send(encode_calendar_reply(r->id, ev));
        break;
      }
      case FrameKind::Indicator: {
        std::vector<std::int64_t> times{1, 2};
        std::vector<std::vector<double>> bufs{{1.0, 2.0}};
        co_await t.send(encode_indicator_reply(r->id, times, bufs));
        break;
      }
      case FrameKind::Ticks: {
        std::vector<MqlTick> ticks(2);
        ticks[0].time_msc = r->from;
        ticks[1].time_msc = r->from + 5;
        co_await t.send(encode_ticks_reply(r->id, ticks, false));
        break;
      }
      default:
        break;
    }
  }
}

TEST_F(Bridge, EveryRequestKindIsAnswered) {
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto t = co_await attach();
    auto conn = hub->find_connection(kTermId);
    asio::co_spawn(co_await asio::this_coro::executor, answer(*t, 6), asio::detached);
    auto syms = co_await request_symbols(conn, limits);
    EXPECT_TRUE(syms.ok());
    EXPECT_EQ(syms->size(), 2u);
    auto bars = co_await request_bars(conn, "EURUSD", 16385, 6000, 3, limits);
    EXPECT_TRUE(bars.ok());
    EXPECT_EQ(bars->size(), 18u);
    EXPECT_EQ(bars->at(0), 6000.0 - 180);
    auto spec = co_await request_spec(conn, "EURUSD", limits);
    EXPECT_TRUE(spec.ok());
    EXPECT_EQ(spec->profitCurrency, "USD");
    auto cal = co_await request_calendar(conn, 100, 200, limits);
    EXPECT_TRUE(cal.ok());
    EXPECT_EQ(cal->at(0).name, "CPI");
    auto ind = co_await request_indicator(conn, "EURUSD", 1, "Simulated\\Momentum", 0, 2, limits);
    EXPECT_TRUE(ind.ok());
    EXPECT_EQ(ind->values, (std::vector<double>{1, 2, 1, 2}));
    auto ticks = co_await request_ticks(conn, "EURUSD", 1000, 2000, limits);
    EXPECT_TRUE(ticks.ok());
    EXPECT_EQ(ticks->size(), 6u);
    EXPECT_EQ(ticks->at(3), 1005.0);
  });
}

TEST_F(Bridge, VersionGatesFailAtOnceAndSendNothing) {
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    for (std::uint16_t proto : {1, 2}) {
      SCOPED_TRACE(proto);
      auto t = co_await attach(hello_for(kDataPath + std::to_string(proto), proto));
      auto conn = hub->find_connection(terminal_id(kDataPath + std::to_string(proto)));
      if (proto == 1) {
        EXPECT_EQ((co_await request_spec(conn, "EURUSD", limits)).msg(), kOlderBridge);
        EXPECT_EQ((co_await request_ticks(conn, "EURUSD", 0, 1, limits)).msg(), kOlderBridge);
      } else {
        auto ex = co_await asio::this_coro::executor;
        asio::co_spawn(ex, answer(*t, 1), asio::detached);
        EXPECT_TRUE((co_await request_spec(conn, "EURUSD", limits)).ok());
      }
      EXPECT_EQ((co_await request_calendar(conn, 0, 1, limits)).msg(), kOlderBridge);
      EXPECT_EQ((co_await request_indicator(conn, "EURUSD", 1, "x", 0, 1, limits)).msg(), kOlderBridge);
      // Nothing was written and no id was taken: the next frame is this one.
      auto [sink, stream] = make_queue<FeedEvent>();
      auto sub = subscribe_feed(*conn, "EURUSD", 1, std::move(sink));
      auto req = co_await t->next_request();
      EXPECT_TRUE(req.ok());
      EXPECT_EQ(req->kind, FrameKind::Subscribe);
      EXPECT_EQ(req->id, sub);
      EXPECT_EQ(sub, proto == 1 ? 1u : 2u);
    }
  });
}

// The connection watches every request's time limit with one timer: a
// request with a shorter limit, sent while a longer one waits, must still end
// at its own limit, and the longer one must still get its answer after it.
TEST_F(Bridge, AShorterTimeLimitSentLaterStillEndsFirst) {
  limits.symbols = 3s;
  limits.bars = 30ms;
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto t = co_await attach();
    auto conn = hub->find_connection(kTermId);
    auto [done, symbols] = make_oneshot<Result<std::vector<SymbolInfo>>>();
    asio::co_spawn(co_await asio::this_coro::executor,
                   [](std::shared_ptr<BridgeConn> c, BridgeTimeouts l,
                      OneShotSender<Result<std::vector<SymbolInfo>>> out) -> awaitable<void> {
                     out.send(co_await request_symbols(std::move(c), l));
                   }(conn, limits, std::move(done)),
                   asio::detached);
    auto first = co_await t->next_request();
    EXPECT_TRUE(first.ok());
    EXPECT_EQ(first->kind, FrameKind::Symbols);

    auto slow = co_await request_bars(conn, "EURUSD", 1, 0, 5, limits);
    EXPECT_EQ(slow.msg(), kTookTooLong);
    // Had the short limit waited for the long one's timer, both would have
    // ended together; the first is still waiting and takes its answer.
    co_await t->send(encode_symbols_reply(first->id, std::vector<SymbolInfo>(2)));
    auto got = co_await symbols.async_receive();
    EXPECT_TRUE(got && got->ok());
    if (got && got->ok()) {
      EXPECT_EQ((*got)->size(), 2u);
    }
  });
}

TEST_F(Bridge, RequestsEndWithTheRightText) {
  limits.bars = 30ms;
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto t = co_await attach();
    auto conn = hub->find_connection(kTermId);

    // No answer in time; the late answer is dropped and the connection lives.
    auto slow = co_await request_bars(conn, "EURUSD", 1, 0, 5, limits);
    EXPECT_EQ(slow.msg(), kTookTooLong);
    {
      std::lock_guard lock(conn->pending_mu);
      EXPECT_TRUE(conn->pending.empty());
    }
    auto late = co_await t->next_request();
    co_await t->send(encode_bars_reply(late->id, std::vector<MqlRates>(5)));

    // An answer of the wrong kind, then the bridge's own error text.
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, [&]() -> awaitable<void> {
      auto r = co_await t->next_request();
      co_await t->send(encode_bars_reply(r->id, {}));
      r = co_await t->next_request();
      co_await t->send(encode_error_reply(r->id, "Symbol XYZ not found"));
    }, asio::detached);
    EXPECT_EQ((co_await request_spec(conn, "EURUSD", limits)).msg(), kUnexpectedReply);
    EXPECT_EQ((co_await request_spec(conn, "XYZ", limits)).msg(), "Symbol XYZ not found");
    EXPECT_EQ(hub->find_connection(kTermId), conn);
  });
}

TEST_F(Bridge, ClosingThePipeFailsEveryWaitingRequest) {
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto t = co_await attach();
    auto conn = hub->find_connection(kTermId);
    auto ex = co_await asio::this_coro::executor;
    std::vector<std::string> outcomes;
    for (int i = 0; i < 3; ++i) {
      asio::co_spawn(ex, [&]() -> awaitable<void> {
        auto r = co_await request_symbols(conn, limits);
        outcomes.push_back(r.ok() ? "ok" : r.msg());
      }, asio::detached);
    }
    for (int i = 0; i < 3; ++i) EXPECT_TRUE((co_await t->next_request()).ok());
    t->close();
    EXPECT_TRUE(co_await eventually([&] { return outcomes.size() == 3; }));
    EXPECT_EQ(outcomes, std::vector<std::string>(3, "Terminal disconnected"));
    // After the end the queue is closed: a new request fails at once.
    EXPECT_TRUE(co_await ended_with("early eof"));
    EXPECT_EQ((co_await request_symbols(conn, limits)).msg(), kTerminalDisconnected);
  });
}

TEST_F(Bridge, TicksArePagedUntilTheTerminalHasNoMore) {
  struct Case {
    const char* name;
    int pages_answered;   // pages with `more` set before the last one
    bool last_more;       // the last page still says more
    bool last_goes_back;  // the last page's last tick is before its from
    int error_on_page;    // 0: none
    int pages_asked;
    const char* error;
  };
  const Case cases[] = {
      {"three pages", 2, false, false, 0, 3, nullptr},
      {"more but going back", 1, true, true, 0, 2, nullptr},
      {"always more", 64, true, false, 0, 64, nullptr},
      {"error on the third page", 2, false, false, 3, 3, "No ticks today"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_test(io, [&]() -> awaitable<void> {
      co_await start();
      auto t = co_await attach();
      auto conn = hub->find_connection(kTermId);
      int asked = 0;
      std::vector<std::int64_t> froms;
      asio::co_spawn(co_await asio::this_coro::executor, [&]() -> awaitable<void> {
        for (;;) {
          auto r = co_await t->next_request();
          if (!r) co_return;
          ++asked;
          froms.push_back(r->from);
          EXPECT_EQ(r->to, 10'000'000);
          EXPECT_EQ(r->count, 200'000u);
          if (asked == c.error_on_page) {
            co_await t->send(encode_error_reply(r->id, c.error));
            continue;
          }
          std::vector<MqlTick> ticks(3);
          for (int i = 0; i < 3; ++i) ticks[i].time_msc = r->from + i * 10;
          bool last = asked > c.pages_answered;
          if (last && c.last_goes_back) ticks[2].time_msc = r->from - 1;
          bool more = last ? c.last_more : true;
          co_await t->send(encode_ticks_reply(r->id, ticks, more));
        }
      }, asio::detached);
      auto got = co_await request_ticks(conn, "EURUSD", 1000, 10'000'000, limits);
      EXPECT_EQ(asked, c.pages_asked);
      if (c.error) {
        EXPECT_EQ(got.msg(), c.error);
      } else {
        EXPECT_TRUE(got.ok());
        EXPECT_EQ(got->size(), static_cast<std::size_t>(9 * c.pages_asked));
      }
      // Each page starts 1 ms after the last tick of the one before.
      for (std::size_t i = 1; i < froms.size(); ++i) EXPECT_EQ(froms[i], froms[i - 1] + 21);
      t->close();
      co_await ended_with("early eof");
    });
  }
}

TEST_F(Bridge, SilenceEndsTheConnectionButAnyFrameKeepsItAlive) {
  // The frames span half again the limit, so the connection lives only if
  // each one resets it; the gaps leave a loaded machine (Wine, sanitizers)
  // several times their own length before the limit is reached.
  limits.silence = 400ms;
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto t = co_await attach();
    auto conn = hub->find_connection(kTermId);
    // Frames of an unknown kind and a second hello only reset the limit.
    for (int i = 0; i < 10; ++i) {
      co_await pause(60ms);
      FrameBytes f;
      if (i % 2) {
        f = FrameBuilder(static_cast<FrameKind>(12)).finish();
      } else {
        f = encode_hello(hello_for(kDataPath));
      }
      co_await t->send(std::move(f));
    }
    EXPECT_EQ(hub->find_connection(kTermId), conn);
    auto ex = co_await asio::this_coro::executor;
    std::optional<std::string> waiting;
    asio::co_spawn(ex, [&]() -> awaitable<void> {
      auto r = co_await request_symbols(conn, limits);
      waiting = r.ok() ? "ok" : r.msg();
    }, asio::detached);
    EXPECT_TRUE(co_await ended_with("bridge stopped responding"));
    EXPECT_TRUE(co_await eventually([&] { return waiting.has_value(); }));
    EXPECT_EQ(*waiting, kTerminalDisconnected);
  });
}

TEST_F(Bridge, MalformedRepliesEndTheConnection) {
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto t = co_await attach();
    auto push = encode_tick_push(1, 0, 0, 0);
    push.pop_back();
    std::uint32_t len = static_cast<std::uint32_t>(push.size() - 4);
    std::memcpy(push.data(), &len, 4);
    co_await t->send(push);
    EXPECT_TRUE(co_await ended_with("truncated frame"));
  });
}

TEST_F(Bridge, PushesReachTheirSubscription) {
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto t = co_await attach();
    auto conn = hub->find_connection(kTermId);
    auto [sink, stream] = make_queue<FeedEvent>();
    auto id = subscribe_feed(*conn, "EURUSD", 16385, std::move(sink));
    EXPECT_EQ(id, 1u) << "the first id of a new connection";
    auto sub = co_await t->next_request();
    EXPECT_EQ(sub->kind, FrameKind::Subscribe);
    EXPECT_EQ(sub->symbol, "EURUSD");
    EXPECT_EQ(sub->timeframe, 16385u);
    std::vector<MqlRates> bar(1, MqlRates{60, 1, 2, 0, 1.5, 7, 0, 0});
    co_await t->send(encode_bar_update(id, bar));
    co_await t->send(encode_tick_push(id, 61'000, 1.1, 1.2));
    co_await t->send(encode_tick_push(99, 61'000, 1.1, 1.2));  // unknown id: dropped
    auto bars = co_await stream.async_receive();
    EXPECT_EQ(std::get<FeedEvent::Bars>(bars->value).values, (std::vector<double>{60, 1, 2, 0, 1.5, 7}));
    auto tick = co_await stream.async_receive();
    EXPECT_EQ(std::get<FeedEvent::Tick>(tick->value).time, 61'000);

    // An error under the subscription's id ends the stream and sends no 104.
    co_await t->send(encode_error_reply(id, "Subscription failed"));
    EXPECT_EQ(co_await stream.async_receive(), std::nullopt);
    unsubscribe_feed(*conn, id);   // already gone: nothing is sent
    unsubscribe_feed(*conn, 4242);
    auto [sink2, stream2] = make_queue<FeedEvent>();
    auto id2 = subscribe_feed(*conn, "XAUUSD", 1, std::move(sink2));
    auto next = co_await t->next_request();
    EXPECT_EQ(next->kind, FrameKind::Subscribe) << "no unsubscribe went out before this";
    EXPECT_EQ(next->id, id2);

    // A push after the subscriber has gone removes the subscription.
    stream2.reset();
    co_await t->send(encode_tick_push(id2, 1, 1, 1));
    EXPECT_TRUE(co_await eventually([&] {
      std::lock_guard lock(conn->subscriptions_mu);
      return conn->subscriptions.empty();
    }));
    unsubscribe_feed(*conn, id2);
    auto [sink3, stream3] = make_queue<FeedEvent>();
    auto id3 = subscribe_feed(*conn, "X", 1, std::move(sink3));
    unsubscribe_feed(*conn, id3);
    EXPECT_EQ((co_await t->next_request())->kind, FrameKind::Subscribe);
    auto unsub = co_await t->next_request();
    EXPECT_EQ(unsub->kind, FrameKind::Unsubscribe);
    EXPECT_EQ(unsub->id, id3);
  });
}

// Ticks that arrive together are handed to their subscriptions in runs; the
// runs keep every tick, in order, and nothing overtakes anything: a bar
// update between ticks stays between them, and an error that ends a
// subscription comes after the ticks sent before it.
TEST_F(Bridge, TicksArrivingTogetherKeepTheirOrderAndNoneIsLost) {
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto t = co_await attach();
    auto conn = hub->find_connection(kTermId);
    auto [sink_a, stream_a] = make_queue<FeedEvent>();
    auto [sink_b, stream_b] = make_queue<FeedEvent>();
    auto a = subscribe_feed(*conn, "EURUSD", 1, std::move(sink_a));
    auto b = subscribe_feed(*conn, "XAUUSD", 1, std::move(sink_b));
    co_await t->next_request();
    co_await t->next_request();

    // One write of many frames: runs of ticks for a, then b, in turns of
    // growing length, a bar update for a in the middle, an unknown id, and at
    // the end an error under b's id.
    std::vector<std::uint8_t> all;
    auto put = [&](const FrameBytes& f) { all.insert(all.end(), f.begin(), f.end()); };
    std::vector<std::int64_t> sent_a, sent_b;
    std::int64_t time = 0;
    std::size_t bar_after = 0;
    for (int turn = 0; turn < 60; ++turn) {
      for (int i = 0; i <= turn; ++i) {
        put(encode_tick_push(a, ++time, 1.0, 1.1));
        sent_a.push_back(time);
      }
      if (turn == 30) {
        put(encode_bar_update(a, std::vector<MqlRates>(1, MqlRates{60, 1, 2, 0, 1.5, 7, 0, 0})));
        bar_after = sent_a.size();
      }
      put(encode_tick_push(4242, ++time, 1.0, 1.1));
      for (int i = 0; i < turn % 7 + 1; ++i) {
        put(encode_tick_push(b, ++time, 2.0, 2.1));
        sent_b.push_back(time);
      }
    }
    put(encode_error_reply(b, "Subscription failed"));
    co_await t->send_raw(all);

    std::vector<std::int64_t> got_a, got_b;
    std::size_t bar_at = 0;
    while (got_a.size() < sent_a.size()) {
      auto ev = co_await stream_a.async_receive();
      if (!ev) break;
      if (std::holds_alternative<FeedEvent::Bars>(ev->value)) {
        bar_at = got_a.size();
      } else {
        got_a.push_back(std::get<FeedEvent::Tick>(ev->value).time);
      }
    }
    for (;;) {
      auto ev = co_await stream_b.async_receive();
      if (!ev) break;  // the error ended b's stream after its ticks
      got_b.push_back(std::get<FeedEvent::Tick>(ev->value).time);
    }
    EXPECT_EQ(got_a, sent_a);
    EXPECT_EQ(bar_at, bar_after);
    EXPECT_EQ(got_b, sent_b);
    std::lock_guard lock(conn->subscriptions_mu);
    EXPECT_EQ(conn->subscriptions.count(a), 1u);
    EXPECT_EQ(conn->subscriptions.count(b), 0u);
  });
}

// A 50,000-bar reply is far larger than what the connection reads ahead; it
// reaches its request whole, value for value, and the connection reads on.
TEST_F(Bridge, AFiftyThousandBarReplyReachesItsRequestWhole) {
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto t = co_await attach();
    auto conn = hub->find_connection(kTermId);
    std::vector<MqlRates> bars(kMaxBarCount);
    for (std::size_t i = 0; i < bars.size(); ++i) {
      bars[i] = {static_cast<std::int64_t>(1'600'000'000 + 60 * i), 1.0 + static_cast<double>(i) / 8, 2, 0.5,
                 1.25, static_cast<std::int64_t>(i % 977), 1, 2};
    }
    auto ex = co_await asio::this_coro::executor;
    std::optional<Result<SeriesValues>> got;
    asio::co_spawn(ex, [&]() -> awaitable<void> {
      got.emplace(co_await request_bars(conn, "EURUSD", 1, 0, kMaxBarCount, limits));
    }, asio::detached);
    auto r = co_await t->next_request();
    auto reply = encode_bars_reply(r->id, bars);
    auto expected = rates_to_bars(std::span<const std::uint8_t>(reply).subspan(14), kMaxBarCount);
    co_await t->send(std::move(reply));
    EXPECT_TRUE(co_await eventually([&] { return got.has_value(); }));
    if (!got || !got->ok() || (*got)->size() != expected.size()) {
      ADD_FAILURE() << "the reply did not arrive whole";
      co_return;
    }
    EXPECT_EQ(std::memcmp((*got)->data(), expected.data(), expected.size() * sizeof(double)), 0);
    // The stream is still in step: the next small reply is read as one.
    std::optional<Result<SeriesValues>> small;
    asio::co_spawn(ex, [&]() -> awaitable<void> {
      small.emplace(co_await request_bars(conn, "EURUSD", 1, 0, 1, limits));
    }, asio::detached);
    auto r2 = co_await t->next_request();
    auto one = encode_bars_reply(r2->id, std::vector<MqlRates>(1, bars.back()));
    co_await t->send(std::move(one));
    EXPECT_TRUE(co_await eventually([&] { return small.has_value(); }));
    EXPECT_TRUE(small && small->ok() && (*small)->size() == 6u);
  });
}

// Built here, not inside the co_await: g++ 12 mishandles aggregate temporaries
// in a co_await's operand.
awaitable<void> send_status(FakeTerminal& t, std::string server, std::int32_t gmt, bool online) {
  LiveStatus s;
  s.server = std::move(server);
  s.gmt_offset = gmt;
  s.online = online;
  auto f = encode_status(s);
  co_await t.send(std::move(f));
}

TEST_F(Bridge, StatusPushesAnnounceOnlyRealChanges) {
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto t = co_await attach();
    auto conn = hub->find_connection(kTermId);
    auto changes = hub->listen();
    co_await send_status(*t, "Broker-Demo", 7200, true);  // same as the hello
    co_await send_status(*t, "Broker-Demo", 10800, true);
    EXPECT_TRUE((co_await changes.async_receive()).is_value());
    EXPECT_EQ(conn->live_status().gmt_offset, 10800);
    hub->notify_change();  // marker: the repeat above sent nothing
    EXPECT_TRUE((co_await changes.async_receive()).is_value());
    co_await send_status(*t, "Broker-Demo", 10800, true);
    co_await send_status(*t, "Broker-Live", 10800, true);
    EXPECT_TRUE((co_await changes.async_receive()).is_value());
    EXPECT_EQ(conn->live_status().server, "Broker-Live");
  });
}

// Mend: a stale subscription of an earlier connection must not end another
// client's subscription on the terminal's new connection, whose ids start at 1
// again.
TEST_F(Bridge, AStaleUnsubscribeReachesOnlyItsOwnConnection) {
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto first = co_await attach();
    auto [sink_a, stream_a] = make_queue<FeedEvent>();
    auto sub_a = open_feed(hub->find_connection(kTermId), "EURUSD", 1, std::move(sink_a));
    first->close();
    co_await ended_with("early eof");

    auto second = co_await attach();
    auto conn_b = hub->find_connection(kTermId);
    auto [sink_b, stream_b] = make_queue<FeedEvent>();
    auto sub_b = open_feed(conn_b, "EURUSD", 1, std::move(sink_b));
    EXPECT_EQ(sub_a.id, sub_b.id) << "the ids collide";
    close_feed(sub_a);
    co_await second->next_request();  // the subscribe
    co_await second->send(encode_tick_push(sub_b.id, 5, 1, 1));
    auto ev = co_await stream_b.async_receive();
    EXPECT_TRUE(ev.has_value()) << "the other client's subscription lives on";
    close_feed(sub_b);
    auto unsub = co_await second->next_request();
    EXPECT_EQ(unsub->kind, FrameKind::Unsubscribe);
  });
}

// These three reach below the pipe layer with POSIX means: a socket closed
// for reading only (a Windows pipe closes whole), a second program forked
// from this one, and a client run as another user. The Windows pipe's own
// suite (platform/pipe_win_test) holds its refusals.
#ifndef _WIN32
TEST_F(Bridge, AWriterThatFailsClosesTheQueue) {
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto t = co_await attach();
    auto conn = hub->find_connection(kTermId);
    ::shutdown(t->pipe().native_handle(), SHUT_RD);
    // Writes now fail; once the writer has ended, requests fail at once.
    bool closed = co_await eventually([&] {
      conn->frame_outbox.send(build_symbols_request(0));
      return conn->frame_outbox.closed();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ((co_await request_symbols(conn, limits)).msg(), kTerminalDisconnected);
    EXPECT_EQ(hub->find_connection(kTermId), conn) << "the connection lives until its read side ends";
  });
}

TEST_F(Bridge, ASecondProgramCannotTakeThePipeNames) {
  // Another process holds both names; this one's servers stop at once.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    asio::io_context io;
    std::vector<std::unique_ptr<PipeListener>> held;
    for (const auto& p : kBridgePipes) {
      auto l = PipeListener::open(io.get_executor(), p.name);
      if (!l) ::_exit(1);
      held.push_back(std::move(*l));
    }
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  run_test(io, [&]() -> awaitable<void> {
    start_bridge_servers(co_await asio::this_coro::executor, hub, limits, log.sink());
    // Each line names the socket really served here, not a Windows pipe path.
    for (const auto& p : kBridgePipes) {
      EXPECT_TRUE(co_await eventually([&] {
        return log.has("[bridge] pipe server stopped: Access is denied: another program already serves " +
                       pipe_path(p.name));
      })) << p.name;
    }
    for (const auto& line : log.snapshot()) EXPECT_EQ(line.find(R"(\\.\pipe\)"), std::string::npos) << line;
  });
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

// Mend: a client that fails to be accepted (here one of another user) does
// not end the server; the next client is served.
TEST_F(Bridge, AClientOfAnotherUserIsRefusedAndTheServerGoesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    // Open the folder so the other user can reach the socket at all: the
    // user check must hold even then.
    ::chmod(std::filesystem::path(pipe_dir()).parent_path().c_str(), 0711);
    ::chmod(pipe_dir().c_str(), 0711);
    ::chmod(pipe_path(kCurrent).c_str(), 0666);
    pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, pipe_path(kCurrent).c_str(), sizeof addr.sun_path - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
      auto hello = encode_hello(hello_for("C:\\intruder"));
      (void)!::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
      char buf[16];
      // The core closes the pipe without a word (an end, or a reset when
      // our hello was still unread).
      ::_exit(::read(fd, buf, sizeof buf) <= 0 ? 0 : 4);
    }
    bool refused = co_await eventually([&] {
      return log.has("[bridge] pipe client not accepted: Refused a pipe client of another user (uid 65534)");
    });
    EXPECT_TRUE(refused);
    int status = 0;
    co_await eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(log.has_prefix("[bridge] Broker Ltd connected"));
    EXPECT_TRUE(hub->connected_terminals().empty());
    auto t = co_await attach();
    EXPECT_NE(hub->find_connection(kTermId), nullptr);
  });
}

#endif  // _WIN32

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// The one test on the real clock: a peer that says nothing is dropped by the
// default hello limit.
TEST_F(Bridge, RealClockSilentPeerIsDroppedAfterTheHelloLimit) {
  limits = BridgeTimeouts{};
  run_test(io, [&]() -> awaitable<void> {
    co_await start();
    auto t = co_await FakeTerminal::connect(kCurrent);
    EXPECT_TRUE(co_await eventually([&] { return log.has("[bridge] connection ended: no hello"); }, 10s));
  });
}

}  // namespace
}  // namespace zv
