# The Windows tree's libraries (see cmake/mingw-w64.cmake and
# scripts/windows-deps): Debian's Boost headers, Boost.JSON compiled from its
# single source header, libsodium and libcurl from their Debian source
# packages (pkg-config and CMake files in the deps prefix), GoogleTest from
# Debian's sources.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
# Asio picks its threads, mutexes and thread-local slots (POSIX or Windows
# ones) from whether the C++ library's POSIX thread header came first, which
# varies with each source's first includes (and the precompiled header puts
# Asio first): two sources of one program then disagree on the layout of the
# same types. One choice for every source: the POSIX ones, as the C++
# library's own threads are.
add_compile_definitions(BOOST_ASIO_HAS_PTHREADS)
set(ENV{PKG_CONFIG_LIBDIR} ${ZV_WIN_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${ZV_WIN_DEPS}/include)
# Asio's Windows runtime needs Winsock.
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

add_library(zv_boost_json STATIC ${PROJECT_SOURCE_DIR}/cmake/boost_json.cpp)
target_link_libraries(zv_boost_json PUBLIC Boost::headers)
add_library(Boost::json ALIAS zv_boost_json)

# The C++ suites that do not run under Wine, by reason; they are not built
# for Windows. The rest (the runtime, protocol, the bridge's frames,
# connections and hub, the store, the server endpoint, the core with the feed,
# the key store, the update state, the terminals' icons and services, the
# feed's market) run under Wine, and the Windows platform layer has suites of
# its own (platform/*_win_test).
set(ZV_WINDOWS_SKIPPED_SUITES
  # The Linux form of the platform layer (Unix sockets, /proc, posix_spawn,
  # libnotify, xdg-open, X11, key files); the Windows form is tested by
  # platform/pipe_win_test, process_win_test and system_win_test.
  platform/file_write_test platform/notify_test platform/open_url_test platform/pipe_test
  platform/process_test platform/protect_test platform/x11_windows_test
  # The desktop start-up (boot, splash, commands) belongs to the window shell,
  # which the Windows tree leaves out.
  app/boot_test app/boot_concurrent_test app/data_dir_test app/desktop_smoke_test
  updates/app_wiring_test
  # Their loopback servers (tests/servers: HTTP(S), mail, AI and update
  # servers) are Python programs, their test CA is made by a shell script and
  # their stand-in curl programs are shell scripts: a Windows program under
  # Wine starts a Unix program without its standard streams and without a
  # process handle to wait on or end, and the tree has no curl.exe (Wine ships
  # none; scripts/windows-deps builds the library only).
  services/ai_chat_test services/ai_chats_many_test services/ai_test services/calendar_test services/curl_test
  services/deliveries_test services/feeds_test services/handlers_test services/pelorin_test
  services/answer_bounds_test services/core_answers_test server/core_ai_test
  updates/manifest_bound_test updates/startup_concurrent_test updates/service_test
  # The whole-system suites start the core through /bin/sh wrappers, read its
  # memory from /proc, drive the feed through the e2e pipe harness (fork,
  # signals, Unix-socket peers), run the fake terminal program (a Linux
  # program under its own Xvfb) or CMake; the whole-system page test over a
  # named pipe covers the Windows core and feed.
  e2e/core_limits_test e2e/pipe_faults_test e2e/pipe_feed_test e2e/terminal_core_test e2e/held_bridge_test
  terminals/desk_test terminals/launcher_test
  # Their stand-in terminal (tools/terminal-host) speaks to the core over a
  # Unix socket pair and poll.
  e2e/mql5_host_test e2e/bridge_tick_pages_test
  # Terminal discovery's Linux form: terminals inside Wine prefixes
  # (WINEPREFIX, USER), which a Windows program does not look for.
  terminals/discovery_test
)

# Linux-side starters of the Windows programs, for tests that run them by
# path (the page tests' ZV_CORE_BIN and ZV_SIMFEED_BIN): each runs its .exe
# under Wine with the same arguments, standard streams and environment.
foreach(program zentavira-core simfeed update-host)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine-bin/${program} CONTENT [[
#!/bin/sh
exec @ZV_WINE@ "@CMAKE_BINARY_DIR@/@program@.exe" "$@"
]] @ONLY)
  file(CHMOD ${CMAKE_BINARY_DIR}/wine-bin/${program} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
endforeach()
