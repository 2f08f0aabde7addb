// The hub's map and the per-connection maps, without a pipe.
#include "fake_terminal.hpp"

namespace zv {
namespace {

using namespace zv::testing;

struct Conn {
  std::shared_ptr<BridgeConn> conn = std::make_shared<BridgeConn>();
  Receiver<FrameBytes> sent;
  Conn(std::string id, bool legacy) {
    auto [tx, rx] = make_queue<FrameBytes>();
    conn->id = std::move(id);
    conn->legacy_bridge = legacy;
    conn->frame_outbox = std::move(tx);
    sent = std::move(rx);
  }
};

TEST(BridgeHub, RegistrationFollowsTheLegacyRule) {
  struct Case {
    const char* name;
    bool first_legacy, second_legacy;
    bool second_stored;
  };
  const Case cases[] = {
      {"legacy after current is kept out", false, true, false},
      {"current after legacy replaces", true, false, true},
      {"current after current replaces", false, false, true},
      {"legacy after legacy replaces", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto hub = new_bridge_hub();
    Conn a("T", c.first_legacy), b("T", c.second_legacy);
    EXPECT_TRUE(hub->register_connection(a.conn));
    EXPECT_EQ(hub->register_connection(b.conn), c.second_stored);
    EXPECT_EQ(hub->find_connection("T"), c.second_stored ? b.conn : a.conn);
    EXPECT_EQ(hub->connected_terminals().size(), 1u);
    // Only the very connection stored can remove the entry.
    auto loser = c.second_stored ? a.conn : b.conn;
    auto winner = c.second_stored ? b.conn : a.conn;
    EXPECT_FALSE(hub->unregister_connection(loser));
    EXPECT_EQ(hub->find_connection("T"), winner);
    EXPECT_TRUE(hub->unregister_connection(winner));
    EXPECT_EQ(hub->find_connection("T"), nullptr);
    EXPECT_FALSE(hub->unregister_connection(winner));
  }
}

TEST(BridgeHub, ReplacingReleasesTheOldConnectionsWaitersAndSubscriptions) {
  asio::io_context io;
  run_test(io, [&]() -> awaitable<void> {
    auto hub = new_bridge_hub();
    Conn old_c("T", false), new_c("T", false);
    hub->register_connection(old_c.conn);
    auto [slot1, reply1] = make_oneshot<BridgeReply>();
    auto [slot2, reply2] = make_oneshot<BridgeReply>();
    old_c.conn->pending.emplace(1, std::move(slot1));
    old_c.conn->pending.emplace(2, std::move(slot2));
    auto [sink, stream] = make_queue<FeedEvent>();
    subscribe_feed(*old_c.conn, "EURUSD", 1, std::move(sink));
    hub->register_connection(new_c.conn);
    EXPECT_TRUE(old_c.conn->pending.empty());
    EXPECT_TRUE(old_c.conn->subscriptions.empty());
    EXPECT_EQ(co_await reply1.async_receive(), std::nullopt);
    EXPECT_EQ(co_await reply2.async_receive(), std::nullopt);
    EXPECT_EQ(co_await stream.async_receive(), std::nullopt);
  });
}

TEST(BridgeHub, IdsComeFromOneCounterPerConnection) {
  Conn c("T", false);
  auto [sink, stream] = make_queue<FeedEvent>();
  EXPECT_EQ(subscribe_feed(*c.conn, "EURUSD", 16385, sink), 1u) << "first subscription of a new connection";
  EXPECT_EQ(c.conn->take_id(), 2u) << "a request sent next";
  auto frame = c.sent.try_receive();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, build_subscribe_request(1, "EURUSD", 16385));

  // The counter wraps after 2^32 - 1.
  c.conn->next_id = 0xFFFF'FFFFu;
  EXPECT_EQ(c.conn->take_id(), 0xFFFF'FFFFu);
  EXPECT_EQ(c.conn->take_id(), 0u);
}

TEST(BridgeHub, SubscribingAfterTheWriterEndedStillGivesAnIdAndWritesNothing) {
  asio::io_context io;
  run_test(io, [&]() -> awaitable<void> {
    Conn c("T", false);
    c.sent.reset();  // the writer has gone
    auto [sink, stream] = make_queue<FeedEvent>();
    auto id = subscribe_feed(*c.conn, "EURUSD", 1, std::move(sink));
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(c.conn->subscriptions.size(), 1u);
    unsubscribe_feed(*c.conn, id);  // silently dropped too
    EXPECT_TRUE(c.conn->subscriptions.empty());
    EXPECT_EQ(co_await stream.async_receive(), std::nullopt);
  });
}

TEST(BridgeHub, UnsubscribingAnUnknownIdSendsNothing) {
  Conn c("T", false);
  unsubscribe_feed(*c.conn, 9);
  EXPECT_EQ(c.sent.try_receive(), std::nullopt);
  auto [sink, stream] = make_queue<FeedEvent>();
  auto id = subscribe_feed(*c.conn, "X", 1, std::move(sink));
  c.sent.try_receive();
  unsubscribe_feed(*c.conn, id);
  EXPECT_EQ(c.sent.try_receive(), std::optional<FrameBytes>(build_unsubscribe_request(id)));
  unsubscribe_feed(*c.conn, id);
  EXPECT_EQ(c.sent.try_receive(), std::nullopt);
}

TEST(BridgeHub, SeventeenNoticesToAListenerThatIsNotWaitingReportALag) {
  asio::io_context io;
  run_test(io, [&]() -> awaitable<void> {
    auto hub = new_bridge_hub();
    hub->notify_change();  // nobody listens: lost
    auto rx = hub->listen();
    for (int i = 0; i < 17; ++i) hub->notify_change();
    auto first = co_await rx.async_receive();
    EXPECT_TRUE(first.lagged());
    int values = 0;
    for (int i = 0; i < 16; ++i) values += (co_await rx.async_receive()).is_value();
    EXPECT_EQ(values, 16);
  });
}

TEST(BridgeHub, SendRequestFailsAtOnceOnAClosedQueueAndLeavesNoSlot) {
  asio::io_context io;
  run_test(io, [&]() -> awaitable<void> {
    Conn c("T", false);
    c.sent.reset();
    auto r = co_await send_request(c.conn, 5, build_symbols_request(5), 10s);
    EXPECT_EQ(r.msg(), kTerminalDisconnected);
    EXPECT_TRUE(c.conn->pending.empty());
  });
}

TEST(BridgeHub, AReusedIdFailsTheOlderRequest) {
  asio::io_context io;
  run_test(io, [&]() -> awaitable<void> {
    Conn c("T", false);
    auto ex = co_await asio::this_coro::executor;
    std::optional<std::string> older;
    asio::co_spawn(ex, [&]() -> awaitable<void> {
      auto r = co_await send_request(c.conn, 7, build_symbols_request(7), 10s);
      older = r.ok() ? "ok" : r.msg();
    }, asio::detached);
    co_await eventually([&] { return c.conn->pending.size() == 1; });
    asio::co_spawn(ex, [&]() -> awaitable<void> {
      (void)co_await send_request(c.conn, 7, build_symbols_request(7), 50ms);
    }, asio::detached);
    EXPECT_TRUE(co_await eventually([&] { return older.has_value(); }));
    EXPECT_EQ(*older, kTerminalDisconnected);
  });
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// The real limits, since every test shortens them.
TEST(BridgeTimeouts, DefaultsAreTheProtocolsLimits) {
  using std::chrono::seconds;
  BridgeTimeouts t;
  EXPECT_EQ(t.hello, seconds(5));
  EXPECT_EQ(t.silence, seconds(120));
  EXPECT_EQ(t.symbols, seconds(30));
  EXPECT_EQ(t.bars, seconds(90));
  EXPECT_EQ(t.ticks_page, seconds(90));
  EXPECT_EQ(t.spec, seconds(20));
  EXPECT_EQ(t.calendar, seconds(60));
  EXPECT_EQ(t.indicator, seconds(60));
  EXPECT_EQ(kChangeCapacity, 16u);
  EXPECT_EQ(kBridgePipes[0].name, R"(\\.\pipe\zentavira.bridge.v1)");
  EXPECT_FALSE(kBridgePipes[0].legacy);
  EXPECT_EQ(kBridgePipes[1].name, R"(\\.\pipe\vrexcharts.bridge.v1)");
  EXPECT_TRUE(kBridgePipes[1].legacy);
}

}  // namespace
}  // namespace zv
