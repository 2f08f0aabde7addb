// Include once in a test binary that runs coroutines on strands under
// ThreadSanitizer. Asio drops its shared executor targets (strands do not fit
// in any_io_executor's small buffer) with a release decrement followed by an
// acquire fence; ThreadSanitizer does not model the fence and reports the
// delete that follows as a race. Those reports are false positives.
#pragma once

extern "C" const char* __tsan_default_suppressions() {
  return "race:boost::asio::execution::detail::shared_target_executor\n";
}
