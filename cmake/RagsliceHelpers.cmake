# ragslice_library(NAME SOURCES ... DEPS ...): a static library for one folder,
# with the repository root as its include root ("core/math/Vec3.h").
function(ragslice_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# ragslice_test(NAME SOURCES ... DEPS ... [LABELS ...]): one GoogleTest executable,
# its cases registered with CTest. Label "threaded" marks suites that the
# ThreadSanitizer build runs too.
function(ragslice_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # One label per suite: gtest_discover_tests writes a list-valued LABELS
  # out as separate words and keeps only the first.
  set(labels unit)
  if("threaded" IN_LIST ARG_LABELS)
    set(labels threaded)
    set_property(GLOBAL APPEND PROPERTY RAGSLICE_THREADED_TESTS ${name})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES LABELS "${labels}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# ragslice_bench(NAME SOURCES ... DEPS ...): one Google Benchmark program.
function(ragslice_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
