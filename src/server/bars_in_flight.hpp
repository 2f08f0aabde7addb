// Live bars requests that are already on their way to a terminal. Charts in
// several windows (or several clients) often ask the very same question at
// once; each identical request then waits for the one bridge request that is
// already out instead of queueing another one behind it at the terminal.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "protocol/series_frame.hpp"
#include "runtime/runtime.hpp"

namespace zv::server {

// What makes two bars requests the same question: the terminal, the symbol,
// the timeframe, the end time asked for and the number of bars.
struct BarsQuestion {
  std::string term;
  std::string symbol;
  std::uint32_t tf = 0;
  std::int64_t to = 0;
  std::uint32_t count = 0;
  auto operator<=>(const BarsQuestion&) const = default;
};

// The answer every request of one question gets: the bars once stored, or the
// failure's text. Those that joined only read the bars; the one that asked
// takes the buffer over for its own frame when nobody else holds it.
using SharedBars = Result<std::shared_ptr<SeriesValues>>;

class BarsInFlight {
 public:
  // When the question is already being asked, a slot that receives its
  // answer; otherwise none, and the caller asks it and must call finish (or
  // abandon) for it.
  std::optional<OneShotReceiver<SharedBars>> join(const BarsQuestion& q);
  // Hands the answer to every request that joined; returns how many did. The
  // next identical request asks afresh.
  std::size_t finish(const BarsQuestion& q, const SharedBars& answer);
  // The asking request ended without an answer: those that joined see their
  // slot close.
  void abandon(const BarsQuestion& q);
  // How many requests wait on the question being asked (none asked: 0).
  std::size_t joined(const BarsQuestion& q);

 private:
  std::mutex mu_;
  std::map<BarsQuestion, std::vector<OneShotSender<SharedBars>>> waiting_;
};

// Held by the request that asks: abandons the question if that request ends
// before it has finished it (an exception, or its task being destroyed).
class AskingBars {
 public:
  AskingBars(std::shared_ptr<BarsInFlight> table, BarsQuestion q) : table_(std::move(table)), q_(std::move(q)) {}
  AskingBars(const AskingBars&) = delete;
  AskingBars& operator=(const AskingBars&) = delete;
  ~AskingBars() {
    if (!done_) table_->abandon(q_);
  }
  std::size_t finish(const SharedBars& answer) {
    done_ = true;
    return table_->finish(q_, answer);
  }

 private:
  std::shared_ptr<BarsInFlight> table_;
  BarsQuestion q_;
  bool done_ = false;
};

}  // namespace zv::server
