#include "platform/text.hpp"

#include "platform/win_text.hpp"

namespace zv::platform {

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(win::wide(text)); }

// The library's own conversion throws on a lone surrogate, which a Windows
// file name may hold; the system's replaces it.
std::string path_to_utf8(const std::filesystem::path& path) { return win::utf8(path.native()); }

}  // namespace zv::platform
