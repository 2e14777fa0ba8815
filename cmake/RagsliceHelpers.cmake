# ragslice_library(NAME SOURCES ... DEPS ...): a static library for one folder,
# with the repository root as its include root ("core/math/Vec3.h");
# ragslice_library(NAME HEADERS ... DEPS ...) a header-only one.
function(ragslice_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # Header-only: HEADERS are the headers it owns (scripts/check-layers.py).
    add_library(${name} INTERFACE ${ARG_HEADERS})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# ragslice_module(NAME SOURCES ... DEPS ... LIBS ...): a module the executable
# dlopen()s. It contains the static libraries DEPS names (which must be built
# -fPIC) but none of theirs: those it resolves from the executable that loads
# it (ENABLE_EXPORTS), so the engine's singletons exist once. LIBS are the
# shared libraries it links itself.
function(ragslice_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  foreach(dep IN LISTS ARG_DEPS)
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${dep},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:${dep},INTERFACE_COMPILE_DEFINITIONS>)
    target_link_libraries(${name} PRIVATE $<TARGET_FILE:${dep}>)
    add_dependencies(${name} ${dep})
  endforeach()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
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
