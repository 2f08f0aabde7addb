// Setting and removing variables of the suite's own environment (read by the
// code under test and inherited by the programs it starts), on every platform.
#pragma once

#include <cstdlib>
#include <string>

namespace zv::testing {

inline void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
  // The C runtime's copy and the process's own block both change, so
  // std::getenv and a started program see the same value. An empty value
  // would remove the variable there; no suite sets one.
  ::_putenv_s(name.c_str(), value.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unset_env(const std::string& name) {
#ifdef _WIN32
  ::_putenv_s(name.c_str(), "");
#else
  ::unsetenv(name.c_str());
#endif
}

}  // namespace zv::testing
