# zv_module(NAME SOURCES ... DEPS ...): one static library per module folder.
function(zv_module name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(zv_${name} STATIC ${A_SOURCES})
  target_include_directories(zv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zv_${name} PUBLIC zv_boost ${A_DEPS})
endfunction()

# zv_test(NAME SOURCES ... DEPS ... [LABELS ...]): one GoogleTest binary; every
# test case becomes a CTest test. LABELS lets scripts/test pick suites (e.g. "tsan").
function(zv_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${A_DEPS})
  # A test carries one label: a list does not survive test discovery's
  # properties. "tsan" wins, so the ThreadSanitizer run finds its suites.
  if("tsan" IN_LIST A_LABELS)
    set(A_LABELS tsan)
  elseif(A_LABELS)
    list(GET A_LABELS 0 A_LABELS)
  else()
    set(A_LABELS unit)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${A_LABELS}"
    ENVIRONMENT "ZV_BUILD_DIR=${CMAKE_BINARY_DIR}")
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
