/*
 * Fills the buffer piece by piece from the system's preferred generator, moving on only when a
 * piece has succeeded.
 */
#include "platform/random.hpp"

#include "platform/win_text.hpp"

#include <bcrypt.h>

namespace zv::platform {

void random_bytes(unsigned char* out, std::size_t n) {
  while (n > 0) {
    // BCryptGenRandom takes a 32-bit length, so n is capped before the cast.
    const ULONG part = static_cast<ULONG>(n > 0x10000000 ? 0x10000000 : n);
    if (BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      out += part;
      n -= part;
    }
  }
}

}  // namespace zv::platform
