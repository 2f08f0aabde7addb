# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the compilers with
# POSIX threads, which std::thread and std::mutex need). Libraries come from
# build-win-deps/prefix (scripts/windows-deps), never from the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZV_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZV_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZV_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${ZV_MINGW_HOST}-windres)
set(ZV_WIN_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build-win-deps/prefix CACHE PATH "the Windows libraries (scripts/windows-deps)")
set(CMAKE_FIND_ROOT_PATH /usr/${ZV_MINGW_HOST} ${ZV_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs carry their compiler's runtime, so they run from any folder
# (and under Wine) without the mingw DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The suites (and test discovery) run under Wine.
find_program(ZV_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZV_WINE})
endif()
