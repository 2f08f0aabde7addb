// Latency of the local endpoint with the real core and the simulated feed:
// 50,000-bar requests from the live feed and from the store, one client and
// many with requests in flight, beside a raw loopback TCP transfer of the same
// bytes; tick fan-out to 16 subscribed clients; resident memory with 64 idle
// clients. Prints one table; run from the build folder (build/bench/bench_endpoint).
#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <numeric>
#include <thread>

#include <boost/asio.hpp>

#include "support/process.hpp"
#include "support/ws_client.hpp"

using namespace std::chrono;
using zv::test::Child;
using zv::test::WsClient;

namespace {

const std::string kToken(64, 'b');
const std::string kFeed = "PC8A5A192975387C8";

double ms(steady_clock::duration d) { return duration<double, std::milli>(d).count(); }

struct Stats {
  double median = 0, p99 = 0;
};
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

std::string bars_request(std::uint32_t id, const std::string& symbol) {
  return R"({"t":"bars","id":)" + std::to_string(id) + R"(,"term":")" + kFeed + R"(","symbol":")" + symbol +
         R"(","tf":1,"to":0,"count":50000})";
}

// Waits for the kind-1 frame answering `id`; returns its size.
std::size_t await_bars(WsClient& c, std::uint32_t id) {
  for (;;) {
    auto m = c.next(seconds(60));
    if (!m) throw std::runtime_error("no answer");
    if (!m->binary || m->bytes.size() < 16) continue;
    std::uint32_t head[2];
    std::memcpy(head, m->bytes.data(), 8);
    if (head[0] == 1 && head[1] == id) return m->bytes.size();
  }
}

// One request after another on one client.
Stats sequential(WsClient& c, int rounds, std::uint32_t& id, std::size_t& bytes) {
  std::vector<double> v;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = steady_clock::now();
    c.send_text(bars_request(++id, "BTCUSD"));
    bytes = await_bars(c, id);
    v.push_back(ms(steady_clock::now() - t0));
  }
  return stats(v);
}

// `clients` clients, each keeping `in_flight` requests outstanding.
Stats concurrent(unsigned short port, int clients, int in_flight, int per_client) {
  std::vector<std::vector<double>> all(clients);
  std::vector<std::thread> threads;
  for (int k = 0; k < clients; ++k) {
    threads.emplace_back([&, k] {
      WsClient c(port, "/?token=" + kToken);
      std::map<std::uint32_t, steady_clock::time_point> sent;
      std::uint32_t next = 1;
      int done = 0;
      while (done < per_client) {
        while (static_cast<int>(sent.size()) < in_flight && next <= static_cast<std::uint32_t>(per_client)) {
          sent[next] = steady_clock::now();
          c.send_text(bars_request(next++, "BTCUSD"));
        }
        auto m = c.next(seconds(120));
        if (!m) return;
        if (!m->binary || m->bytes.size() < 16) continue;
        std::uint32_t head[2];
        std::memcpy(head, m->bytes.data(), 8);
        auto it = sent.find(head[1]);
        if (head[0] != 1 || it == sent.end()) continue;
        all[k].push_back(ms(steady_clock::now() - it->second));
        sent.erase(it);
        ++done;
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<double> v;
  for (auto& a : all) v.insert(v.end(), a.begin(), a.end());
  return stats(v);
}

// The same number of bytes over a plain loopback TCP connection.
Stats raw_transfer(std::size_t bytes, int rounds) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acc(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  std::string payload(bytes, 'x');
  std::thread server([&] {
    auto s = acc.accept();
    s.set_option(boost::asio::ip::tcp::no_delay(true));
    char ask;
    for (int i = 0; i < rounds; ++i) {
      boost::asio::read(s, boost::asio::buffer(&ask, 1));
      boost::asio::write(s, boost::asio::buffer(payload));
    }
  });
  boost::asio::ip::tcp::socket c(io);
  c.connect(acc.local_endpoint());
  c.set_option(boost::asio::ip::tcp::no_delay(true));
  std::string in(bytes, '\0');
  std::vector<double> v;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = steady_clock::now();
    boost::asio::write(c, boost::asio::buffer("?", 1));
    boost::asio::read(c, boost::asio::buffer(in));
    v.push_back(ms(steady_clock::now() - t0));
  }
  server.join();
  return stats(v);
}

long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void row(const std::string& what, Stats s, Stats ref) {
  std::printf("%-52s median %8.2f ms  p99 %8.2f ms   raw %7.2f ms  ratio %5.2fx\n", what.c_str(), s.median, s.p99,
              ref.median, s.median / ref.median);
}

}  // namespace

int main() {
  auto build = std::filesystem::path(std::getenv("ZV_BUILD_DIR") ? std::getenv("ZV_BUILD_DIR")
                                                                   : std::filesystem::canonical("/proc/self/exe").parent_path().parent_path());
  auto pipes = zv::test::fresh_dir("bench-pipes");
  auto data = zv::test::fresh_dir("bench-data");
  std::map<std::string, std::string> env = {{"ZENTAVIRA_PIPE_DIR", pipes.string()},
                                            {"ZENTAVIRA_ENDPOINT_TOKEN", kToken},
                                            {"HOME", data.string()},
                                            {"APPDATA", (data / "appdata").string()}};
  Child core({(build / "zentavira-core").string(), "--data-dir", (data / "store").string()}, env, true);
  auto port = static_cast<unsigned short>(std::stoi(core.read_line()));
  auto feed = std::make_unique<Child>(
      std::vector<std::string>{(build / "simfeed").string(), "--live-ms", "10", "--retry-ms", "100"}, env);

  WsClient c(port, "/?token=" + kToken);
  std::this_thread::sleep_for(seconds(1));
  std::uint32_t id = 0;
  std::size_t bytes = 0;
  sequential(c, 3, id, bytes);  // warm: the store now holds the bars
  auto live = sequential(c, 20, id, bytes);
  auto raw = raw_transfer(bytes, 50);
  std::printf("50,000-bar reply: %zu bytes\n", bytes);
  row("live feed, 1 client, 1 in flight", live, raw);
  for (auto [clients, flight] : std::vector<std::pair<int, int>>{{1, 8}, {8, 8}, {16, 8}, {64, 2}}) {
    row("live feed, " + std::to_string(clients) + " clients, " + std::to_string(flight) + " in flight each",
        concurrent(port, clients, flight, std::max(4, 64 / clients)), raw);
  }

  // Tick fan-out: 16 clients subscribed to one symbol. The feed's tick time
  // is not comparable across processes, and a client's outbox may replace a
  // queued tick with a newer one, so clients need not see the same ticks.
  // Each round every client drains what it holds, all meet at one instant,
  // and the spread is first to last arrival of the first tick each client
  // reads after that instant.
  {
    constexpr int kSubs = 16, kRounds = 50;
    std::vector<std::unique_ptr<WsClient>> subs;
    for (int i = 0; i < kSubs; ++i) {
      subs.push_back(std::make_unique<WsClient>(port, "/?token=" + kToken));
      subs.back()->send_text(R"({"t":"sub","id":1,"term":")" + kFeed + R"(","symbol":"BTCUSD","tf":1})");
    }
    std::vector<std::vector<steady_clock::time_point>> at(kRounds, std::vector<steady_clock::time_point>(kSubs));
    std::vector<std::vector<char>> got(kRounds, std::vector<char>(kSubs, 0));
    std::barrier meet(kSubs);
    std::vector<std::thread> readers;
    for (int k = 0; k < kSubs; ++k) {
      readers.emplace_back([&, k] {
        auto& s = *subs[k];
        for (int round = 0; round < kRounds; ++round) {
          while (s.next(milliseconds(1))) {
          }
          meet.arrive_and_wait();
          for (;;) {
            auto m = s.next(seconds(10));
            if (!m) break;
            if (!m->binary && m->bytes.find("\"tick\"") != std::string::npos) {
              at[round][k] = steady_clock::now();
              got[round][k] = 1;
              break;
            }
          }
        }
      });
    }
    for (auto& t : readers) t.join();
    std::vector<double> spread;
    for (int round = 0; round < kRounds; ++round) {
      if (std::count(got[round].begin(), got[round].end(), 1) != kSubs) continue;
      auto [lo, hi] = std::minmax_element(at[round].begin(), at[round].end());
      spread.push_back(ms(*hi - *lo));
    }
    if (!spread.empty()) {
      auto s = stats(spread);
      std::printf("%-52s median %8.2f ms  p99 %8.2f ms  (%zu of %d rounds)\n",
                  "tick fan-out to 16 clients (first tick, first to last)", s.median, s.p99, spread.size(), kRounds);
    } else {
      std::printf("tick fan-out to 16 clients: no round saw a tick on every client\n");
    }
  }

  // The store's answer once the feed has gone.
  feed.reset();
  std::this_thread::sleep_for(seconds(1));
  sequential(c, 2, id, bytes);
  auto stored = sequential(c, 20, id, bytes);
  row("store, 1 client, 1 in flight (warm)", stored, raw);

  long before = rss_kib(core.pid());
  std::vector<std::unique_ptr<WsClient>> idle;
  for (int i = 0; i < 64; ++i) idle.push_back(std::make_unique<WsClient>(port, "/?token=" + kToken));
  std::this_thread::sleep_for(milliseconds(500));
  long after = rss_kib(core.pid());
  std::printf("resident memory: %ld KiB, with 64 idle clients %ld KiB (%.1f KiB per client)\n", before, after,
              (after - before) / 64.0);
  core.stop();
  std::filesystem::remove_all(pipes);
  std::filesystem::remove_all(data);
  return 0;
}
