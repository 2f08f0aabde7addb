// Fixture folders for terminal tests: a temporary APPDATA with MetaQuotes
// terminal data folders and installation folders, built file by file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_folder.hpp"

namespace zv::testing {

namespace fs = std::filesystem;

// A temporary APPDATA (or any other tree) removed after the test.
class TempTree : public TempFolder {
 public:
  TempTree() : TempFolder("zv-term") {}
};

// UTF-16LE bytes of ASCII or Latin-1 text, with the byte-order mark in front.
inline std::string utf16le(std::string_view ascii, bool mark = true) {
  std::string out = mark ? std::string("\xFF\xFE") : std::string();
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

}  // namespace zv::testing
