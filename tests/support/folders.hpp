// A new, empty folder of our own under the system's temporary folder, made
// through std::filesystem so that every platform the suites run on has it.
#pragma once

#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zv::testing {

// "<temp>/<stem>-XXXXXX" with six random letters and digits; a name that is
// already taken (another suite's, a leftover) is drawn again. Only the folder
// itself is made, so one that exists is never shared.
inline std::filesystem::path make_fresh_folder(std::string_view stem) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 draw(std::random_device{}() ^
                                    static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(stem);
    name += '-';
    for (int i = 0; i < 6; ++i) name += kLetters[draw() % (sizeof kLetters - 1)];
    std::error_code ec;
    if (std::filesystem::create_directory(base / name, ec)) return base / name;
    if (ec) throw std::runtime_error("could not make a folder in " + base.string() + ": " + ec.message());
  }
  throw std::runtime_error("no free folder name in " + base.string());
}

}  // namespace zv::testing
