# Writes the stand-in bridge file and a C++ source holding its bytes.
# Usage: cmake -DOUT_FILE=<file> -DOUT_CPP=<source> -P make_standin.cmake
#
# The bytes are fixed (a text header, then printable filler up to the size of
# the compiled service), so every build holds the same file and a terminal's
# installed copy stays current from one build to the next.
set(size 29676)
set(text "ZENTAVIRA BRIDGE STAND-IN\nThis is not a compiled MQL5 service. Compile terminal-bridge with MetaEditor on Windows and hold that file instead.\n")
set(filler "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\n")
string(LENGTH "${text}" have)
string(LENGTH "${filler}" step)
math(EXPR times "(${size} - ${have}) / ${step} + 1")
string(REPEAT "${filler}" ${times} more)
string(APPEND text "${more}")
string(SUBSTRING "${text}" 0 ${size} text)
file(WRITE ${OUT_FILE} "${text}")

file(READ ${OUT_FILE} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," array "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" array "${array}")
file(WRITE ${OUT_CPP}.new
  "// Made by terminal-bridge/make_standin.cmake from the held bridge file; do not edit.\n"
  "#include <cstddef>\n#include <cstdint>\n\nnamespace zv::terminals {\n"
  "extern const std::uint8_t kHeldBridgeBytes[] = {\n${array}\n};\n"
  "extern const std::size_t kHeldBridgeSize = sizeof(kHeldBridgeBytes);\n"
  "}  // namespace zv::terminals\n")
file(RENAME ${OUT_CPP}.new ${OUT_CPP})
