// What reading a file means on every system, over each system's read_at.
#include "platform/file_read.hpp"

namespace zv::platform {

bool ReadFile::read_exact(void* dst, std::size_t n, std::uint64_t offset, From from) {
  auto* p = static_cast<char*>(dst);
  std::size_t done = 0;
  while (done < n) {
    const auto got = read_at(p + done, n - done, offset + done, from);
    if (!got || *got == 0) return false;
    done += *got;
  }
  return true;
}

}  // namespace zv::platform
