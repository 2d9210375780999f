# Test helpers. Every test runs in its own process (gtest_discover_tests), and the
# shared test main gives each process its own settings, runtime and temporary
# folders, so tests run in parallel without seeing each other.
find_package(GTest REQUIRED)
include(GoogleTest)

set(KELM_TEST_TIMEOUT 120 CACHE STRING "Seconds before CTest kills a test")

# kelm_add_gtest(<target> LABEL <label> SOURCES <files...> LIBS <libs...>)
function(kelm_add_gtest target)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} kelm_test_main GTest::gtest GTest::gmock)
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${KELM_TEST_TIMEOUT} LABELS "${T_LABEL}")
endfunction()

# Sources of a folder: *.cpp except tests and fuzz targets. With RECURSE first,
# the folders' subfolders too (an engine layer is a folder of rooms).
function(kelm_glob_sources out)
  set(all)
  set(how GLOB)
  set(dirs ${ARGN})
  if(dirs AND "${ARGV1}" STREQUAL "RECURSE")
    set(how GLOB_RECURSE)
    list(POP_FRONT dirs)
  endif()
  foreach(dir ${dirs})
    file(${how} found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND all ${found})
  endforeach()
  list(FILTER all EXCLUDE REGEX "_test\\.cpp$|_fuzz\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(kelm_glob_tests out)
  set(all)
  set(how GLOB)
  set(dirs ${ARGN})
  if(dirs AND "${ARGV1}" STREQUAL "RECURSE")
    set(how GLOB_RECURSE)
    list(POP_FRONT dirs)
  endif()
  foreach(dir ${dirs})
    file(${how} found CONFIGURE_DEPENDS ${dir}/*_test.cpp)
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()
