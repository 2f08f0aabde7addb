# zv_module(NAME SOURCES ... DEPS ...): one static library per module folder.
function(zv_module name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(zv_${name} STATIC ${A_SOURCES})
  target_include_directories(zv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zv_${name} PUBLIC zv_boost ${A_DEPS})
  if(TARGET zv_pch_module)
    target_precompile_headers(zv_${name} REUSE_FROM zv_pch_module)
  endif()
endfunction()

# zv_test(NAME SOURCES ... DEPS ... [LABELS ...]): one GoogleTest binary; every
# test case becomes a CTest test. LABELS lets scripts/test pick suites (e.g. "tsan").
function(zv_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  # A suite the Windows tree leaves out (ZV_WINDOWS_SKIPPED_SUITES names it as
  # <module>/<stem>) stays a name only, for the dependencies set on it.
  # (Not REGEX REPLACE: CMake applies its "^" again after each match, which
  # would turn every "_" into "/".)
  string(FIND ${name} "_" cut)
  string(SUBSTRING ${name} 0 ${cut} module)
  math(EXPR cut "${cut} + 1")
  string(SUBSTRING ${name} ${cut} -1 stem)
  set(key "${module}/${stem}")
  if(key IN_LIST ZV_WINDOWS_SKIPPED_SUITES)
    add_custom_target(${name})
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${A_DEPS})
  if(TARGET zv_pch_test)
    target_precompile_headers(${name} REUSE_FROM zv_pch_test)
  endif()
  # A test carries one label: a list does not survive test discovery's
  # properties. "tsan" wins, so the ThreadSanitizer run finds its suites.
  if("tsan" IN_LIST A_LABELS)
    set(A_LABELS tsan)
  elseif(A_LABELS)
    list(GET A_LABELS 0 A_LABELS)
  else()
    set(A_LABELS unit)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # A cross-built suite runs whole under its emulator (Wine): one start per
    # binary instead of one per test case.
    add_test(NAME ${name} COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" ENVIRONMENT "ZV_BUILD_DIR=${CMAKE_BINARY_DIR}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${A_LABELS}"
      ENVIRONMENT "ZV_BUILD_DIR=${CMAKE_BINARY_DIR}")
  endif()
  # The source folder is compiled in: a second ENVIRONMENT entry does not survive test discovery.
  target_compile_definitions(${name} PRIVATE ZV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# zv_bench(NAME SOURCES ... DEPS ...): a Google Benchmark binary under bench/.
function(zv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_DEPS})
endfunction()

# zv_test_folder(MODULE [DEPS ...] [EXCLUDE stems...]): every tests/<MODULE>/*_test.cpp
# becomes its own binary <MODULE>_<stem>, linked with DEPS (zv_<MODULE> when none
# are given and that library exists). ZV_TEST_FILTER (a regex over "<MODULE>/<stem>")
# narrows the set, e.g. for ThreadSanitizer, and the suites that match ZV_TSAN_SUITES
# carry the "tsan" label. The targets made are left in ZV_FOLDER_TESTS, so a
# folder's CMakeLists.txt can add what one of its tests needs besides.
function(zv_test_folder module)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  if(NOT A_DEPS AND TARGET zv_${module})
    set(A_DEPS zv_${module})
  endif()
  file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${module}/*_test.cpp)
  set(made)
  foreach(f IN LISTS files)
    get_filename_component(stem ${f} NAME_WE)
    if(stem IN_LIST A_EXCLUDE OR "${module}/${stem}" IN_LIST ZV_WINDOWS_SKIPPED_SUITES)
      continue()
    endif()
    # *_win_test.cpp tests a module's Windows form: built for Windows only.
    if(NOT WIN32 AND stem MATCHES "_win_test$")
      continue()
    endif()
    if(ZV_TEST_FILTER AND NOT "${module}/${stem}" MATCHES "${ZV_TEST_FILTER}")
      continue()
    endif()
    set(labels unit)
    if("${module}/${stem}" MATCHES "${ZV_TSAN_SUITES}")
      set(labels tsan)
    endif()
    zv_test(${module}_${stem} SOURCES ${f} DEPS ${A_DEPS} LABELS ${labels})
    list(APPEND made ${module}_${stem})
  endforeach()
  set(ZV_FOLDER_TESTS ${made} PARENT_SCOPE)
endfunction()
