// Overlapped pipe reads and writes wake nobody until they complete, so a
// connection's pipe stays as it came.
#include "platform/pipe.hpp"

namespace zv {

std::unique_ptr<QuietPipe> QuietPipe::take(PipeStream&) { return nullptr; }

}  // namespace zv
