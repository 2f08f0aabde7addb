#include "platform/text.hpp"

namespace zv::platform {

// Paths are bytes here, UTF-8 by convention; nothing is converted.
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.string(); }

}  // namespace zv::platform
