/*
 * Checks the conditions a connecting page must meet, by its origin and by the token in its request
 * target, and how that token is made. The first two tests walk tables of cases and print the input
 * that failed. The last one changes an environment variable shared by the whole process, so it
 * clears it before and after; a value set from outside is not put back.
 */
#include "server/admission.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/env.hpp"

namespace zv::server {

TEST(Admission, OnlyTheShellsOwnPageOriginsPass) {
  // A missing header and an empty value both arrive as "", so present tells them apart; both are
  // refused.
  struct Case {
    std::string_view origin;
    bool present;
    bool ok;
  };
  const Case cases[] = {
      {"zentavira://localhost", true, true},
      {"http://zentavira.localhost", true, true},
      {"https://zentavira.localhost", true, true},
      {"", false, false},                            // no header
      {"", true, false},                             // empty value
      {"Zentavira://localhost", true, false},        // letter case matters
      {"http://ZENTAVIRA.localhost", true, false},
      {"zentavira://localhost/", true, false},       // trailing slash
      {"http://zentavira.localhost:80", true, false},  // port
      {"http://localhost:5173", true, false},        // a development server
      {"null", true, false},
      {"zentavira://localhost\x7f", true, false},   // not visible ASCII
      {"zentavira://localhost\t", true, false},     // tab allowed as a character, yet no match
  };
  for (const auto& c : cases) {
    EXPECT_EQ(origin_allowed(c.origin, c.present), c.ok) << "origin '" << c.origin << "'";
  }
}

TEST(Admission, TokenMustStandInTheQuery) {
  const std::string tok(64, 'a');
  struct Case {
    std::string target;
    bool ok;
  };
  // Only a query parameter named exactly token counts, and with several of them one match is
  // enough: token=bad before the right one still passes.
  const Case cases[] = {
      {"/?token=" + tok, true},
      {"/ws?win=main&token=" + tok, true},
      {"/?token=" + tok + "&x=1", true},
      {"/?token=" + tok + "#frag", true},
      {"/?x=1&token=bad&token=" + tok, true},
      {"/", false},
      {"/?token=", false},
      {"/?token=" + tok.substr(1), false},
      {"/?token=" + tok + "b", false},
      {"/?xtoken=" + tok, false},
      {"/token=" + tok, false},  // in the path, not the query
  };
  for (const auto& c : cases) EXPECT_EQ(token_allowed(c.target, tok), c.ok) << c.target;
  EXPECT_FALSE(token_allowed("/?token=", ""));  // no token configured admits nobody
}

TEST(Admission, TokenIsFreshHexUnlessFixedByTheEnvironment) {
  zv::testing::unset_env("ZENTAVIRA_ENDPOINT_TOKEN");
  auto a = make_endpoint_token();
  auto b = make_endpoint_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A value from the environment is returned as it stands: this one is neither hex nor 64
  // characters long.
  zv::testing::set_env("ZENTAVIRA_ENDPOINT_TOKEN", "fixed-for-tests");
  EXPECT_EQ(make_endpoint_token(), "fixed-for-tests");
  zv::testing::unset_env("ZENTAVIRA_ENDPOINT_TOKEN");
}

}  // namespace zv::server
