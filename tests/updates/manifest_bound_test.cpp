// An update server whose answer never ends, against a real HTTPS server on
// loopback: the check stops at the manifest's bound and says so, and its
// memory stays small.
#include <fstream>
#include <iostream>

#include "updates/update_world.hpp"

using namespace zv::updates;
using namespace zv::updates::test;

namespace {

// This process's highest resident memory so far, in MB.
double peak_mb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Mend: a manifest that never ended was read for the whole time-out (526 MB
// of it) and then reported as "The update server could not be reached",
// which is not what happened.
TEST_F(UpdateService, ManifestThatNeverEndsIsRefusedAtItsBound) {
  struct Case {
    const char* name;
    int status;
  } cases[] = {{"a release manifest", 200}, {"an error page", 500}};
  const std::string piece = "{\"version\":\"1.0.2\",\"notes\":\"" + std::string(65536, 'n');
  for (const auto& c : cases) {
    w->routes({{"/latest.json", {{"status", c.status}, {"body", piece}, {"endless", true}}}});
    auto cfg = config();
    cfg.check_timeout = 60s;  // the bound ends it, not the clock
    auto updates = make(cfg);
    EXPECT_EQ(check_for_update(*updates).outcome, CheckOutcome::Failed) << c.name;
    const auto s = updates->snapshot();
    EXPECT_EQ(s.phase, "failed") << c.name;
    EXPECT_EQ(s.error, "The update could not be completed: the update server's answer is larger than the " +
                           std::to_string(kMaxManifestBytes) + " bytes a release manifest may take")
        << c.name;
  }
  const double mb = peak_mb();
  std::cerr << "peak resident memory of the checking process: " << static_cast<int>(mb) << " MB (limit 400 MB)\n";
  EXPECT_LT(mb, 400);
}

// A manifest well within the bound, sent in small pieces, is still read whole.
TEST_F(UpdateService, ManifestWithinItsBoundIsRead) {
  boost::json::object manifest{{"version", "1.0.2"},
                               {"notes", std::string(200'000, 'n')},
                               {"url", w->url("/pkg")},
                               {"signature", "c2ln"}};
  w->routes({{"/latest.json", {{"body", boost::json::serialize(manifest)}, {"piece", 4096}, {"length", false}}}});
  auto updates = make(config());
  EXPECT_EQ(check_for_update(*updates).outcome, CheckOutcome::Found);
  EXPECT_EQ(updates->snapshot().version, "1.0.2");
}

}  // namespace
