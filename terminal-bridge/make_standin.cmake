# Writes the held bridge file and a C++ source holding its bytes: a copy of
# the compiled service when IN_FILE names it, else the stand-in.
# Usage: cmake [-DIN_FILE=<compiled .ex5>] -DOUT_FILE=<file> -DOUT_CPP=<source> -P make_standin.cmake
#
# The stand-in's bytes are fixed (a text header, then printable filler up to
# the size of the compiled service), so every build holds the same file and a
# terminal's installed copy stays current from one build to the next.
if(IN_FILE)
  file(SIZE ${IN_FILE} in_size)
  if(in_size EQUAL 0)
    message(FATAL_ERROR "${IN_FILE} is empty: place the compiled service there, or remove it to hold the stand-in")
  endif()
  configure_file(${IN_FILE} ${OUT_FILE} COPYONLY)
else()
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
endif()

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
