// The simulated feed's connection side: reaches the core's bridge pipe, says
// hello, answers requests from the synthetic market, pushes live data and
// status, and misbehaves on request (see Options).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "market.hpp"
#include "options.hpp"

namespace boost::asio {
class io_context;
}

namespace zv::simfeed {

// The trade server's clock: real time shifted by the server's offset from UTC,
// or real time running on from a fixed start.
class FeedClock {
 public:
  FeedClock(std::optional<std::int64_t> start_s, std::int32_t gmt_offset);
  std::int64_t now_ms() const;

 private:
  std::optional<std::int64_t> start_s_;
  std::int32_t gmt_offset_;
  std::chrono::steady_clock::time_point began_;
};

// The pipe name the feed connects to, and the socket path it maps to.
std::string_view feed_pipe_name(const Options& o);
std::string feed_pipe_path(const Options& o);

// Connects, serves and reconnects until stopped; with --once returns after the
// first connection (0) or the first failed attempt (1).
int run_feed(boost::asio::io_context& io, const Options& o);

}  // namespace zv::simfeed
