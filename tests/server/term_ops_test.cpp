// A terminal operation's answers: "term_result" then a fresh "terminals", also
// when the operation's work ends abnormally instead of returning.
#include <gtest/gtest.h>

#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>

#include "server/handlers.hpp"

namespace zv::server {
namespace {

// Runs single operations through handle_term_op on a desk that returns only empty or default
// values, and checks the messages left in the outbox. answers_to builds a new context, outbox and
// list object for each case, waits for the coroutine to finish, then drains and parses what was
// queued. The test's table supplies the operation itself, so what varies between cases is only how
// that operation ends.
class ListOnlyDesk final : public TerminalDesk {
 public:
  std::vector<TerminalInfo> terminal_list() override { return {}; }
  std::optional<std::string> terminal_icon(const std::string&) override { return std::nullopt; }
  std::optional<std::filesystem::path> terminal_data_dir(const std::string&) override { return std::nullopt; }
  std::vector<std::string> indicator_files(const std::filesystem::path&) override { return {}; }
  Result<void> install_bridge(const std::string&) override { return {}; }
  void set_close_on_exit(bool) override {}
  TermOutcome start(const std::string&, const std::string&) override { return {}; }
  TermOutcome setup(const std::string&, bool, const std::string&) override { return {}; }
  TermOutcome window_op(const std::string&, int) override { return {}; }
};

// Runs one operation through the handler; the two messages it queued, parsed.
std::vector<boost::json::object> answers_to(std::function<TermOutcome(TerminalDesk&)> op) {
  ServerContext ctx;
  ctx.terminals = std::make_shared<ListOnlyDesk>();
  auto out = make_detached_outbox();
  // Waiting on the future keeps the local ctx alive for the whole run and makes sure everything is
  // queued before draining starts. An exception that escaped the handler would be rethrown by
  // get().
  boost::asio::co_spawn(shared_runtime().executor(), handle_term_op(ctx, std::make_shared<TerminalLists>(out.outbox), 7, std::move(op)),
                        boost::asio::use_future)
      .get();
  std::vector<boost::json::object> got;
  while (auto m = out.take()) got.push_back(boost::json::parse(m->bytes).as_object());
  return got;
}

TEST(TermOps, AnOperationThatEndsAbnormallyAnswersInPlainWords) {
  struct Case {
    const char* name;
    std::function<TermOutcome(TerminalDesk&)> op;
    bool ok;
    std::string msg;
  };
  // An int does not derive from std::exception, so a handler that caught only that type would let
  // 42 through. The runtime_error carries a path, and the expected sentence shows that none of it
  // may reach the client.
  const std::vector<Case> cases = {
      {"returns", [](TerminalDesk&) { return TermOutcome{"", true, false}; }, true, ""},
      {"throws an exception",
       [](TerminalDesk&) -> TermOutcome { throw std::runtime_error("filesystem error: /home/x/secret: boom"); },
       false, "The request could not be carried out."},
      {"throws something else", [](TerminalDesk&) -> TermOutcome { throw 42; }, false,
       "The request could not be carried out."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = answers_to(c.op);
    // Must be an ASSERT, because the lines below index both messages.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].at("t"), "term_result");
    EXPECT_EQ(got[0].at("id").as_int64(), 7);
    EXPECT_EQ(got[0].at("ok").as_bool(), c.ok);
    EXPECT_EQ(got[0].at("msg"), c.msg.c_str());
    EXPECT_EQ(got[1].at("t"), "terminals");
  }
}

}  // namespace
}  // namespace zv::server
