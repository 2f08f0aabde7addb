// Random bytes from the system's own generator, for secrets such as the
// local endpoint's token.
#pragma once

#include <cstddef>

namespace zv::platform {

// Fills the bytes; waits for the generator rather than ever giving less.
void random_bytes(unsigned char* out, std::size_t n);

}  // namespace zv::platform
