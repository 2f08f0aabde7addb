// Child processes with piped standard streams, and the private folder for
// the services' temporary files: the platform's, under the services' names.
#pragma once

#include "platform/child.hpp"

namespace zv::services {

using platform::ChildId;
using platform::ChildPipe;
using platform::ChildRun;
using platform::end_child;
using platform::OutputBound;
using platform::private_temp_dir;
using platform::reap;
using platform::reap_later;
using platform::run_child;
using platform::spawn_child;
using platform::Spawned;
using platform::SpawnOptions;
using platform::try_reap;
using platform::write_private_file;

}  // namespace zv::services
