# Reads every #include "..." under src/ and fails on one that reaches a module
# of a layer above the including module's own. Run as
#   cmake -DSOURCE_DIR=<source tree> -P check_layers.cmake
# The layers, lowest first; the modules of one layer (joined by commas) may
# include each other's headers.
set(layers platform runtime protocol "bridge,store" "server,services,terminals,updates" "app,shell")

set(rank 0)
foreach(layer IN LISTS layers)
  string(REPLACE "," ";" modules "${layer}")
  foreach(m IN LISTS modules)
    set(rank_of_${m} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp ${SOURCE_DIR}/src/*.h)

set(faults)
set(checked 0)
foreach(f IN LISTS files)
  string(REGEX MATCH "^[^/]+" module "${f}")
  if(NOT DEFINED rank_of_${module})
    list(APPEND faults "src/${f}: the folder ${module} is in no layer")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    math(EXPR checked "${checked} + 1")
    # A header named without a folder is the module's own.
    if(NOT header MATCHES "/")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" used "${header}")
    if(NOT DEFINED rank_of_${used})
      continue()  # not one of the modules (a generated or outside header)
    endif()
    if(rank_of_${used} GREATER rank_of_${module})
      list(APPEND faults "src/${f} includes \"${header}\": ${used} lies in a layer above ${module}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes that point up the layers:\n  ${text}")
endif()
message(STATUS "${checked} includes under src/ point down the layers or stay within one")
