/*
 * Fills the buffer with repeated getrandom calls, each asking only for the bytes still missing.
 */
#include "platform/random.hpp"

#include <sys/random.h>

namespace zv::platform {

void random_bytes(unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(out + got, n - got, 0);
    if (r > 0) got += static_cast<std::size_t>(r);
  }
}

}  // namespace zv::platform
