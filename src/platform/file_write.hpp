// The one way this program replaces a file: the bytes go to a temporary file
// with a name of its own beside the target, then a rename puts it in place, so
// a reader sees the old file or the new one, never half of either. Also finds
// and removes the temporary files a crash left behind. Serves every module that
// writes files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <span>
#include <string_view>

#include "platform/result.hpp"

namespace zv::platform {

struct AtomicWrite {
  // The new file's permission bits (before the umask).
  mode_t mode = 0666;
  // Flushed to the disk before the rename, and the folder after it, for files
  // whose loss after a power cut would cost the user something (keys, update state).
  bool durable = false;
  // Makes the target's folder first when it is missing.
  bool make_folder = true;
};

// Writes the parts one after another as the target's new content. On failure
// the target keeps its previous content, the temporary file is gone, and the
// error is the system's reason (see os_error_text).
Result<void> write_file_atomic(const std::filesystem::path& target, std::span<const std::string_view> parts,
                               const AtomicWrite& how = {});
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               const AtomicWrite& how = {});

// Whether a file name is one write_file_atomic gives its temporary files:
// "<target name>.<process id>-<number>.tmp".
bool is_write_temporary(std::string_view file_name);

// Removes the temporary files of earlier runs below the folder (all depths),
// leaving this process's own alone; returns how many went.
std::size_t remove_write_leftovers(const std::filesystem::path& folder);

}  // namespace zv::platform
