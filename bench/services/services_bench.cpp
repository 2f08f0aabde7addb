// How long a streamed AI answer's first chunk takes from the provider's
// socket to the client's queue: the loopback server below writes one data
// line and the clock runs until the chat hands it over as "ai_chunk" (through
// curl with --no-buffer, its pipe, the line reader and the message writer).
// Beside it, the reference: the same bytes over a bare loopback socket pair.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "services/services.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kChunk = "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\n";

// Serves one chat request per accept: reads the request, answers with an
// event stream, notes the moment just before the first data line goes out.
class Provider {
 public:
  Provider() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Provider() { ::close(fd_); }
  int port() const { return port_; }

  // Answers one request; returns when the answer is complete.
  Clock::time_point serve_one() {
    int c = ::accept(fd_, nullptr, nullptr);
    std::string req;
    char buf[4096];
    std::size_t body_needed = std::string::npos;
    while (true) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      req.append(buf, static_cast<std::size_t>(n));
      auto end = req.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      if (body_needed == std::string::npos) {
        auto cl = req.find("Content-Length: ");
        body_needed = cl == std::string::npos ? 0 : std::stoul(req.substr(cl + 16));
      }
      if (req.size() >= end + 4 + body_needed) break;
    }
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
    ::write(c, head.data(), head.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto t0 = Clock::now();
    ::write(c, kChunk.data(), kChunk.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string_view done = "data: [DONE]\n\n";
    ::write(c, done.data(), done.size());
    ::close(c);
    return t0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

void BM_FirstChunkToClient(benchmark::State& state) {
  zv::Runtime rt(2, 16);
  Provider provider;
  const std::string base = "http://127.0.0.1:" + std::to_string(provider.port()) + "/v1";
  for (auto _ : state) {
    std::promise<Clock::time_point> first;
    std::promise<void> done;
    bool got_first = false;
    auto emit = [&](std::string text) {
      if (!got_first && text.find("\"ai_chunk\"") != std::string::npos) {
        got_first = true;
        first.set_value(Clock::now());
      } else if (text.find("\"ai_done\"") != std::string::npos ||
                 text.find("\"ai_error\"") != std::string::npos) {
        done.set_value();
      }
    };
    auto [tx, rx] = zv::make_oneshot<bool>();
    auto t0_future = std::async(std::launch::async, [&] { return provider.serve_one(); });
    zv::services::spawn_ai_chat(rt.executor(), emit, 1, base, std::nullopt, "{}", std::move(rx),
                                rt.blocking());
    auto t1 = first.get_future().get();
    auto t0 = t0_future.get();
    done.get_future().wait();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.SetLabel("provider's write to ai_chunk handed over");
}
BENCHMARK(BM_FirstChunkToClient)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

void BM_LoopbackSocketReference(benchmark::State& state) {
  int sv[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  char buf[256];
  for (auto _ : state) {
    auto reader = std::async(std::launch::async, [&] {
      ::read(sv[1], buf, sizeof buf);
      return Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    auto t0 = Clock::now();
    ::write(sv[0], kChunk.data(), kChunk.size());
    auto t1 = reader.get();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  ::close(sv[0]);
  ::close(sv[1]);
  state.SetLabel("same bytes, one socket hop, woken reader");
}
BENCHMARK(BM_LoopbackSocketReference)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
