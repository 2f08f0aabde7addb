// The simulated feed's synthetic market: deterministic, consistent across
// timeframes and with its ticks, closed when its market is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "market.hpp"
#include "options.hpp"

namespace zv::simfeed {
namespace {

// Taking off the remainder 80000 gives 1699920000, a midnight, so tests can add whole days and
// hours to it.
constexpr std::int64_t kTue = 1700000000 - 1700000000 % 86400;  // 2023-11-14 (Tuesday) 00:00
// The odd minutes, seconds and milliseconds are deliberate: now falls inside a bar of each
// timeframe, and kNowMs / 1000 drops the 456 ms.
constexpr std::int64_t kNowMs = (kTue + 3 * 86400 + 12 * 3600 + 17 * 60 + 23) * 1000LL + 456;  // Friday 12:17:23.456

// Counts 0 for Sunday to 6 for Saturday. Day 0 of the Unix epoch was a Thursday, hence the 4: kTue
// is day 19675, and 19679 % 7 = 2. Holds for times from 1970 on.
int weekday_of(std::int64_t t) { return static_cast<int>(((t / 86400) + 4) % 7); }

bool on_grid(double v, int digits) {
  const double s = std::pow(10.0, digits);
  return std::fabs(v * s - std::round(v * s)) < 1e-6;
}

// Needs a non-empty list in time order, because the first bar gives the time and open and the last
// one the close.
Bar fold(const std::vector<Bar>& bars) {
  Bar b = bars.front();
  // The loop visits the first bar as well, so keeping its volume here would count it twice.
  b.tick_volume = 0;
  for (const auto& x : bars) {
    b.high = std::max(b.high, x.high);
    b.low = std::min(b.low, x.low);
    b.close = x.close;
    b.tick_volume += x.tick_volume;
  }
  return b;
}

TEST(SimfeedTimeframes, EveryTerminalCodeIsKnownAndNothingElse) {
  ASSERT_EQ(timeframe_codes().size(), 21u);
  for (auto code : timeframe_codes()) EXPECT_TRUE(timeframe_from_code(code)) << code;
  // Mostly near misses: 60 is an hour in minutes but the hourly code is 16385, and 16384, 16409,
  // 32768 and 49154 each stand one away from a valid code.
  for (std::uint32_t code : {0u, 7u, 8u, 60u, 16384u, 16389u, 16409u, 32768u, 49152u, 49154u})
    EXPECT_FALSE(timeframe_from_code(code)) << code;
}

TEST(SimfeedTimeframes, WeeksStartOnSundayAndMonthsOnTheFirst) {
  const auto w1 = *timeframe_from_code(32769);
  const std::int64_t tue = 1700000000;  // 2023-11-14 22:13:20
  // Weeks cannot be found by a plain remainder of the time, since the epoch began on a Thursday;
  // the start has to be shifted to a Sunday.
  const std::int64_t ws = bar_start(w1, tue);
  EXPECT_EQ(ws, 1699747200);  // Sunday 2023-11-12
  EXPECT_EQ(weekday_of(ws), 0);
  EXPECT_EQ(next_bar_start(w1, ws), ws + 7 * 86400);
  const auto mn = *timeframe_from_code(49153);
  EXPECT_EQ(bar_start(mn, 1709164800 + 5), 1706745600);           // 2024-02-29 -> 2024-02-01
  EXPECT_EQ(next_bar_start(mn, 1706745600), 1709251200);          // leap February: 29 days
  EXPECT_EQ(next_bar_start(mn, 1701388800), 1704067200);          // December -> next January
  // Six hours divide a day evenly, so a remainder from the epoch also lands on the day's grid:
  // 22:13:20 goes back 15200 seconds to 18:00.
  EXPECT_EQ(bar_start(*timeframe_from_code(16390), tue), 1700000000 - 1700000000 % 21600);  // H6 on the day grid
}

TEST(SimfeedMarket, SymbolListCoversTheAssetClassesAndTheAwkwardNames) {
  Market m;
  const auto& s = m.symbols();
  ASSERT_EQ(s.size(), 12u);
  std::set<std::string> names;
  std::set<AssetClass> classes;
  bool non_ascii = false, suffix = false;
  for (const auto& d : s) {
    names.insert(d.name);
    classes.insert(d.asset);
    // The cast matters where char is signed: a UTF-8 byte above 0x7F would be negative there and
    // never reach 0x80.
    non_ascii |= std::any_of(d.desc.begin(), d.desc.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    suffix |= d.name.find('.') != std::string::npos;
    // Compares addresses, so find must return the entry in the market's own list and not a copy.
    // The loop takes d by reference for the same reason.
    EXPECT_EQ(m.find(d.name), &d);
  }
  EXPECT_EQ(names.size(), 12u);
  EXPECT_EQ(classes.size(), 4u);
  EXPECT_TRUE(non_ascii);
  EXPECT_TRUE(suffix);
  EXPECT_EQ(m.find("NOPE"), nullptr);
}

TEST(SimfeedMarket, SameSeedSameMarketOtherSeedOtherMarket) {
  // Two separate objects share seed 1, so equal bars must come from the seed and not from state
  // kept in one object.
  Market a(1), b(1), c(2);
  auto ba = a.bars("EURUSD", 15, kNowMs / 1000, 200, kNowMs);
  auto bb = b.bars("EURUSD", 15, kNowMs / 1000, 200, kNowMs);
  auto bc = c.bars("EURUSD", 15, kNowMs / 1000, 200, kNowMs);
  ASSERT_TRUE(ba && bb && bc);
  ASSERT_EQ(ba->size(), 200u);
  for (std::size_t i = 0; i < ba->size(); ++i) {
    EXPECT_EQ((*ba)[i].time, (*bb)[i].time);
    EXPECT_EQ((*ba)[i].close, (*bb)[i].close);
  }
  EXPECT_NE((*ba)[100].close, (*bc)[100].close);
}

// A minute bar is exactly what its ticks say, for every kind of symbol.
TEST(SimfeedMarket, MinuteBarSummarisesItsTicks) {
  Market m;
  for (const auto& sym : m.symbols()) {
    // The first minute of an hour, one in the middle and the last one, 14:59 on Wednesday, so that
    // both edges of an hour are covered.
    for (std::int64_t t : {kTue + 9 * 3600, kTue + 9 * 3600 + 60 * 17, kTue + 86400 + 14 * 3600 + 60 * 59}) {
      // Asks about the start of the hour, so 14:59 is judged by 14:00. Symbols closed at that time
      // are skipped.
      if (!m.is_open(sym, t - t % 3600)) continue;
      const Bar bar = m.minute_bar(sym, t);
      const auto ticks = m.minute_ticks(sym, t);
      SCOPED_TRACE(sym.name + " " + std::to_string(t));
      // Has to be an assert: front, back and index 0 below are undefined on an empty list.
      ASSERT_GE(ticks.size(), 4u);
      EXPECT_EQ(bar.tick_volume, static_cast<std::int64_t>(ticks.size()));
      // Bars are built from bid prices; the ask takes no part in open, high, low or close.
      EXPECT_EQ(bar.open, ticks.front().bid);
      EXPECT_EQ(bar.close, ticks.back().bid);
      double hi = ticks[0].bid, lo = ticks[0].bid;
      for (std::size_t i = 0; i < ticks.size(); ++i) {
        hi = std::max(hi, ticks[i].bid);
        lo = std::min(lo, ticks[i].bid);
        EXPECT_GT(ticks[i].ask, ticks[i].bid);
        EXPECT_TRUE(on_grid(ticks[i].bid, sym.digits)) << ticks[i].bid;
        EXPECT_TRUE(on_grid(ticks[i].ask, sym.digits)) << ticks[i].ask;
        EXPECT_GE(ticks[i].time_ms, t * 1000);
        // The minute is half open: a tick at exactly t + 60 seconds belongs to the next bar.
        EXPECT_LT(ticks[i].time_ms, (t + 60) * 1000);
        // Times must rise strictly, not just stay level. Paging goes on from the last tick + 1 ms
        // and would lose a second tick in the same millisecond.
        if (i) { EXPECT_GT(ticks[i].time_ms, ticks[i - 1].time_ms); }
      }
      EXPECT_EQ(bar.high, hi);
      EXPECT_EQ(bar.low, lo);
    }
  }
}

// Every timeframe's bar is the fold of the minute bars inside it.
TEST(SimfeedMarket, EveryTimeframeFoldsItsMinuteBars) {
  Market m;
  for (const char* symbol : {"EURUSD", "US500", "BTCUSD"}) {
    for (auto code : timeframe_codes()) {
      SCOPED_TRACE(std::string(symbol) + " tf " + std::to_string(code));
      const auto tf = *timeframe_from_code(code);
      // The newer of the two bars may still be forming at kNowMs, so the older one at the front is
      // compared.
      auto got = m.bars(symbol, code, kNowMs / 1000, 2, kNowMs);
      ASSERT_TRUE(got);
      ASSERT_EQ(got->size(), 2u);
      const Bar& b = got->front();  // complete
      const std::int64_t end = next_bar_start(tf, b.time);
      ASSERT_LE(end * 1000, kNowMs);
      // Asks for as many minutes as the span holds, 1440 for a day. Closed minutes have no bar, so
      // the count can reach back before b.time; the filter below drops those extra bars.
      auto minutes = m.bars(symbol, 1, end - 1, static_cast<std::uint32_t>((end - b.time) / 60), kNowMs);
      ASSERT_TRUE(minutes);
      std::vector<Bar> inside;
      for (const auto& x : *minutes)
        if (x.time >= b.time && x.time < end) inside.push_back(x);
      ASSERT_FALSE(inside.empty());
      const Bar f = fold(inside);
      // Exact comparison is right here, as folding only picks and copies prices and never
      // calculates new ones.
      EXPECT_EQ(b.open, f.open);
      EXPECT_EQ(b.high, f.high);
      EXPECT_EQ(b.low, f.low);
      EXPECT_EQ(b.close, f.close);
      EXPECT_EQ(b.tick_volume, f.tick_volume);
      EXPECT_EQ(bar_start(tf, b.time), b.time);
    }
  }
}

TEST(SimfeedMarket, SessionsCloseWeekendsForForexButNotForCrypto) {
  Market m;
  const std::int64_t to = kNowMs / 1000;
  // 504 hourly bars are three weeks of a market that never closes, so the crypto series must
  // include weekends.
  auto fx = m.bars("EURUSD", 16385, to, 24 * 21, kNowMs);
  auto idx = m.bars("US500", 16385, to, 24 * 21, kNowMs);
  auto btc = m.bars("BTCUSD", 16385, to, 24 * 21, kNowMs);
  ASSERT_TRUE(fx && idx && btc);
  for (const auto& b : *fx) EXPECT_TRUE(weekday_of(b.time) >= 1 && weekday_of(b.time) <= 5) << b.time;
  for (const auto& b : *idx) {
    // Evaluated from left to right: the seconds since midnight, then whole hours, so 32400 gives
    // 9.
    const int hod = static_cast<int>(b.time % 86400 / 3600);
    EXPECT_TRUE(hod >= 1 && hod <= 22) << b.time;
  }
  bool weekend = false;
  for (const auto& b : *btc) weekend |= weekday_of(b.time) == 0 || weekday_of(b.time) == 6;
  EXPECT_TRUE(weekend);
  // A daily request over a weekend skips it; ticks asked for a Saturday are none.
  auto sat = m.ticks("EURUSD", (kTue + 4 * 86400) * 1000, (kTue + 5 * 86400) * 1000 - 1, 200000, kNowMs + 7 * 86400000LL);
  // Now was set a week later for this request, so the Saturday is already past and only the closed
  // market can explain the lack of ticks. An empty range is a success, not an error.
  ASSERT_TRUE(sat);
  EXPECT_TRUE(sat->ticks.empty());
  EXPECT_FALSE(sat->more);
}

TEST(SimfeedMarket, HistoryHasAStartAndNothingIsInTheFuture) {
  Market m;
  // 50,000 months is far more than the history holds, so the answer is cut at its start rather
  // than by the count.
  auto all = m.bars("BTCUSD", 49153, kNowMs / 1000, 50000, kNowMs);
  ASSERT_TRUE(all);
  ASSERT_FALSE(all->empty());
  EXPECT_EQ(all->front().time, m.find("BTCUSD")->history_start);
  EXPECT_LE(all->back().time * 1000, kNowMs);
  // Asking beyond now gives the bar forming now; its close is the last tick so far.
  auto last = m.bars("EURUSD", 1, kNowMs / 1000 + 86400, 1, kNowMs);
  ASSERT_TRUE(last);
  ASSERT_EQ(last->size(), 1u);
  const auto tick = m.last_tick(*m.find("EURUSD"), kNowMs);
  ASSERT_TRUE(tick);
  EXPECT_LE(tick->time_ms, kNowMs);
  EXPECT_EQ(last->back().close, tick->bid);
  // Integer division rounds down to the minute: 1700223443 becomes 1700223420, which is 12:17:00.
  EXPECT_EQ(last->back().time, kNowMs / 1000 / 60 * 60);
  // The range runs a minute past now, yet the last tick returned must be the last one up to now.
  auto later = m.ticks("EURUSD", kNowMs - 5000, kNowMs + 60000, 200000, kNowMs);
  ASSERT_TRUE(later);
  ASSERT_FALSE(later->ticks.empty());
  EXPECT_EQ(later->ticks.back().time_ms, tick->time_ms);
}

// A trading day of a major pair needs several 200,000-tick pages; paging from
// the last tick + 1 ms gives back exactly the day.
TEST(SimfeedMarket, ADayOfTicksTakesSeveralPagesAndPagesJoinUp) {
  Market m;
  // The end of the range is inclusive, so 1 ms is taken off to keep a tick at Wednesday midnight
  // out of the day.
  const std::int64_t from = kTue * 1000, to = (kTue + 86400) * 1000 - 1;
  std::vector<Tick> all;
  std::int64_t cursor = from;
  int pages = 0;
  for (;;) {
    auto page = m.ticks("EURUSD", cursor, to, 200000, kNowMs);
    ASSERT_TRUE(page);
    ++pages;
    all.insert(all.end(), page->ticks.begin(), page->ticks.end());
    if (!page->more) break;
    // Only a full page may announce more. This also ensures that back() is valid and the cursor
    // moves on, so the loop cannot stall.
    ASSERT_EQ(page->ticks.size(), 200000u);
    cursor = page->ticks.back().time_ms + 1;
  }
  EXPECT_GE(pages, 3);
  // Strictly rising times across the joins rule out repeated ticks; the comparison with the day's
  // tick volume below rules out lost ones.
  for (std::size_t i = 1; i < all.size(); ++i) ASSERT_GT(all[i].time_ms, all[i - 1].time_ms);
  auto day = m.bars("EURUSD", 16408, kTue, 1, kNowMs);
  ASSERT_TRUE(day);
  ASSERT_EQ(day->size(), 1u);
  EXPECT_EQ(static_cast<std::int64_t>(all.size()), day->front().tick_volume);
  EXPECT_EQ(all.front().bid, day->front().open);
  EXPECT_EQ(all.back().bid, day->front().close);
}

TEST(SimfeedMarket, SpecificationFollowsTheSymbolAndTheLastTick) {
  Market m;
  for (const auto& sym : m.symbols()) {
    auto sp = m.spec(sym.name, kNowMs);
    ASSERT_TRUE(sp) << sym.name;
    EXPECT_EQ(sp->digits, sym.digits);
    // The point may be computed another way than by pow, so a last-bit difference is accepted.
    EXPECT_DOUBLE_EQ(sp->point, std::pow(10.0, -sym.digits));
    const auto t = m.last_tick(sym, kNowMs);
    ASSERT_TRUE(t);
    EXPECT_EQ(sp->bid, t->bid);
    EXPECT_EQ(sp->ask, t->ask);
    EXPECT_EQ(sp->account_currency, "USD");
    EXPECT_FALSE(sp->profit_currency.empty());
    EXPECT_GT(sp->tick_value, 0);
  }
  EXPECT_FALSE(m.spec("NOPE", kNowMs));
}

TEST(SimfeedMarket, CalendarHasEventsInRangeWithMissingFiguresNotFinite) {
  Market m;
  // Reaches from 120 days back to 30 days past now, so that both published and future events are
  // in the list.
  const std::int64_t from = kTue - 120 * 86400, to = kNowMs / 1000 + 30 * 86400;
  const auto ev = m.calendar(from, to, kNowMs);
  ASSERT_GT(ev.size(), 100u);
  // The flags joined with |= start false and need one example; future_unpublished is joined with
  // &= and starts true, so a single future event with an actual figure breaks it.
  bool nan = false, inf = false, huge = false, future_unpublished = true, non_ascii = false;
  for (std::size_t i = 0; i < ev.size(); ++i) {
    EXPECT_GE(ev[i].time, from);
    EXPECT_LE(ev[i].time, to);
    if (i) { EXPECT_GE(ev[i].time, ev[i - 1].time); }
    nan |= std::isnan(ev[i].forecast);
    inf |= std::isinf(ev[i].previous);
    huge |= ev[i].forecast >= 1e300;
    if (ev[i].time * 1000 > kNowMs) future_unpublished &= std::isnan(ev[i].actual);
    non_ascii |= std::any_of(ev[i].name.begin(), ev[i].name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  }
  EXPECT_TRUE(nan && inf && huge && future_unpublished && non_ascii);
  // A reversed range gives an empty list.
  EXPECT_TRUE(m.calendar(to, from, kNowMs).empty());
  EXPECT_LE(m.calendar(0, INT64_MAX, kNowMs).size(), Market::kMaxCalendarEvents);
}

TEST(SimfeedMarket, IndicatorsAreComputedFromTheBars) {
  Market m;
  const std::int64_t to = kNowMs / 1000;
  // Fetches 40 bars to check 20 points, which leaves 20 older bars as history for the first point.
  // kIndicatorPeriod must therefore not exceed 20, or the indexes below would wrap.
  auto bars = m.bars("XAUUSD", 16385, to, 40, kNowMs);
  auto ma = m.indicator("XAUUSD", 16385, kMovingAverage, to, 20, kNowMs);
  auto mom = m.indicator("XAUUSD", 16385, kMomentum, to, 20, kNowMs);
  ASSERT_TRUE(bars && ma && mom);
  ASSERT_EQ(ma->times.size(), 20u);
  ASSERT_EQ(ma->buffers.size(), 1u);
  for (std::size_t i = 0; i < 20; ++i) {
    // Both series end at the same bar, so point 0 matches bar 20 and point 19 matches bar 39.
    const std::size_t b = 20 + i;
    EXPECT_EQ(ma->times[i], (*bars)[b].time);
    double sum = 0;
    // The window includes bar b itself and holds exactly kIndicatorPeriod closes.
    for (std::size_t k = b + 1 - kIndicatorPeriod; k <= b; ++k) sum += (*bars)[k].close;
    EXPECT_NEAR(ma->buffers[0][i], sum / kIndicatorPeriod, 1e-9);
    // Momentum is the close as a percentage of the close one period earlier, so an unchanged price
    // gives 100.
    EXPECT_NEAR(mom->buffers[0][i], (*bars)[b].close / (*bars)[b - kIndicatorPeriod].close * 100, 1e-9);
  }
  // At the start of history there is not enough behind the first bars: the terminal's empty marker.
  const std::int64_t start = m.find("BTCUSD")->history_start;
  // The request ends 20 days after history begins, so its first point lacks a full period behind
  // it while its last has one.
  auto early = m.indicator("BTCUSD", 16408, kMovingAverage, start + 20 * 86400, 20, kNowMs);
  ASSERT_TRUE(early);
  EXPECT_EQ(early->buffers[0].front(), kEmptyValue);
  EXPECT_NE(early->buffers[0].back(), kEmptyValue);
  EXPECT_FALSE(m.indicator("XAUUSD", 16385, "Simulated\\RSI", to, 20, kNowMs));
  EXPECT_FALSE(m.indicator("XAUUSD", 7, kMomentum, to, 20, kNowMs));
}

TEST(SimfeedMarket, UnknownSymbolsAndTimeframesAreRefused) {
  Market m;
  // Time 0 lies long before the market's history, yet the reply must name the unknown symbol
  // rather than come back empty.
  auto a = m.bars("NOPE", 1, 0, 10, kNowMs);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.msg(), "Unknown symbol NOPE");
  auto b = m.bars("EURUSD", 7, 0, 10, kNowMs);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.msg(), "Unknown timeframe 7");
  EXPECT_FALSE(m.ticks("NOPE", 0, kNowMs, 10, kNowMs));
}

TEST(SimfeedOptions, DefaultsAndValues) {
  auto d = parse_options({});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->proto, 4);
  EXPECT_EQ(d->data_path, "DEVFEED");
  EXPECT_FALSE(d->legacy_pipe);
  // Mixes both ways to give a value, after a space or after an equals sign. In --delay=105=10 only
  // the first equals sign ends the switch name, and -3600 must be read as a value despite its
  // dash.
  auto o = parse_options({"--proto", "2", "--server=Broker-Live", "--offset", "-3600", "--pipe", "legacy",
                          "--delay", "102=1500", "--delay=105=10", "--wrong-reply", "106=3", "--error",
                          "108=No data yet", "--truncate", "5", "--bad-length", "1", "--close-pending", "3",
                          "--more-always", "--once", "--clock", "1700000000", "--pipe-dir", "/tmp/x"});
  ASSERT_TRUE(o) << o.msg();
  EXPECT_EQ(o->proto, 2);
  EXPECT_EQ(o->server, "Broker-Live");
  EXPECT_EQ(o->gmt_offset, -3600);
  EXPECT_TRUE(o->legacy_pipe);
  EXPECT_EQ(o->delay_ms.at(102), 1500);
  // A repeated switch adds to the map: the delay for 102 is still there after the one for 105.
  EXPECT_EQ(o->delay_ms.at(105), 10);
  EXPECT_EQ(o->wrong_reply.at(106), 3);
  EXPECT_EQ(o->error_reply.at(108), "No data yet");
  EXPECT_TRUE(o->truncate.count(5));
  EXPECT_EQ(*o->bad_length, 1u);
  EXPECT_EQ(o->close_pending, 3u);
  EXPECT_TRUE(o->more_always && o->once);
  EXPECT_EQ(*o->clock, 1700000000);
  EXPECT_EQ(o->pipe_dir, "/tmp/x");
}

TEST(SimfeedOptions, BadSwitchesAreNamed) {
  struct Case {
    std::vector<std::string> args;
    std::string msg;
  };
  // A missing value gets the same message as a bad one, as the two --proto cases show. For
  // KIND=VALUE switches a bad kind and a bad value have different messages.
  const std::vector<Case> cases = {
      {{"--proto", "5"}, "The switch --proto needs a version from 1 to 4."},
      {{"--proto"}, "The switch --proto needs a version from 1 to 4."},
      {{"--pipe", "other"}, "The switch --pipe needs current or legacy."},
      {{"--delay", "99=10"}, "The switch --delay needs KIND=VALUE with a request kind from 101 to 108."},
      {{"--delay", "102=soon"}, "The switch --delay needs KIND=MS with a delay in milliseconds."},
      {{"--truncate", "12"}, "The switch --truncate needs a frame kind from 1 to 11."},
      {{"--once=yes"}, "The switch --once takes no value."},
      {{"--frobnicate"}, "Unknown switch --frobnicate; see simfeed --help."},
  };
  for (const auto& c : cases) {
    auto r = parse_options(c.args);
    // Prints the first argument to identify the case, so each entry in the table needs at least
    // one.
    ASSERT_FALSE(r) << c.args[0];
    EXPECT_EQ(r.msg(), c.msg);
  }
  EXPECT_NE(usage_text().find("--more-always"), std::string::npos);
}

}  // namespace
}  // namespace zv::simfeed
