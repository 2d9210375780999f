# Test helpers. A test binary runs whole, as a developer runs it by hand: each
# in one process (or a few shards of one, GTEST_TOTAL_SHARDS), its tests in a
# shuffled order, under a temporary folder with a longer name than usual; the
# run fails if it leaves a file there (tests/support/run_whole.sh). The shared
# test main gives the process its own settings, runtime and temporary folders.
# KELM_TESTS_ONE_BY_ONE=ON registers every test on its own instead (a process
# each), for a developer who wants CTest to name each test.
find_package(GTest REQUIRED)
include(GoogleTest)

set(KELM_TEST_TIMEOUT 120 CACHE STRING "Seconds before CTest kills a test")
set(KELM_WHOLE_TIMEOUT 1200 CACHE STRING "Seconds before CTest kills a shard of a test binary")
set(KELM_TEST_SEED 1 CACHE STRING "Shuffle seed of the test binaries (0: a new order each run)")
option(KELM_UNITY_TESTS "Build each test binary from a few combined sources" ON)
option(KELM_TESTS_ONE_BY_ONE "Register every test with CTest on its own" OFF)

# kelm_register_gtest(<target> <labels> <shards> [<environment>]): the CTest
# entries of a GoogleTest binary.
function(kelm_register_gtest target labels shards)
  set(env "${ARGN}")
  # Test code is built for a short build more than a fast run: the libraries
  # it exercises keep the preset's optimisation, and a test binary is compiled
  # from a few combined sources, so GoogleTest's headers are parsed once for
  # several test files.
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${KELM_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 8)
  if(KELM_TESTS_ONE_BY_ONE)
    gtest_discover_tests(${target}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${KELM_TEST_TIMEOUT} LABELS "${labels}" ENVIRONMENT "${env}")
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE 0 ${last})
    add_test(NAME ${target}.${i}
      COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/run_whole.sh $<TARGET_FILE:${target}> ${i} ${shards} ${KELM_TEST_SEED})
    set_tests_properties(${target}.${i} PROPERTIES TIMEOUT ${KELM_WHOLE_TIMEOUT} LABELS "${labels}"
      ENVIRONMENT "${env}")
  endforeach()
endfunction()

# kelm_unity_apart(<target> <files...>): test files of <target> that may not
# share a combined source, such as files that each define a helper of one
# name in their anonymous namespaces; a call per clash, naming every file of
# it. The target's other files are combined in order, eight to a source, and
# the files of a clash join different ones of those sources (a file with no
# source left compiles alone, as does one marked SKIP_UNITY_BUILD_INCLUSION
# before the call).
function(kelm_unity_apart target)
  if(NOT KELM_UNITY_TESTS)
    return()
  endif()
  get_target_property(sets ${target} KELM_UNITY_SETS)
  if(NOT sets)
    set(sets)
  endif()
  list(LENGTH sets id)
  set(id "clash${id}")
  set(members)
  foreach(f ${ARGN})
    get_filename_component(f "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND members "${f}")
  endforeach()
  list(APPEND sets ${id})
  set_target_properties(${target} PROPERTIES KELM_UNITY_SETS "${sets}" KELM_UNITY_SET_${id} "${members}")

  # The files of any clash, and the clashes of each.
  set(apart)
  foreach(s ${sets})
    get_target_property(files ${target} KELM_UNITY_SET_${s})
    foreach(f ${files})
      if(NOT f IN_LIST apart)
        list(APPEND apart "${f}")
        set(sets_of_${f})
      endif()
      list(APPEND sets_of_${f} ${s})
    endforeach()
  endforeach()

  get_target_property(sources ${target} SOURCES)
  set(all)
  set(rest)
  foreach(f ${sources})
    get_filename_component(f "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND all "${f}")
    get_source_file_property(alone "${f}" SKIP_UNITY_BUILD_INCLUSION)
    if(f MATCHES "\\.cpp$" AND NOT alone AND NOT f IN_LIST apart)
      list(APPEND rest "${f}")
    endif()
  endforeach()
  list(LENGTH rest count)
  set(i 0)
  foreach(f ${rest})
    math(EXPR group "${i} / 8")
    set_source_files_properties(${f} PROPERTIES UNITY_GROUP "${target}_${group}")
    math(EXPR i "${i} + 1")
  endforeach()
  math(EXPR groups "(${count} + 7) / 8")
  math(EXPR last "${groups} - 1")
  foreach(g RANGE ${last})
    set(load_${g} 0)
    set(in_${g})
  endforeach()
  foreach(f ${apart})
    if(NOT f IN_LIST all)
      message(AUTHOR_WARNING "kelm_unity_apart: ${f} is not a source of ${target}")
      continue()
    endif()
    get_source_file_property(alone "${f}" SKIP_UNITY_BUILD_INCLUSION)
    if(alone)
      continue()
    endif()
    # The least filled source that holds no file of the same clash.
    set(best -1)
    if(groups GREATER 0)
      foreach(g RANGE ${last})
        set(free ON)
        foreach(s ${sets_of_${f}})
          if(s IN_LIST in_${g})
            set(free OFF)
          endif()
        endforeach()
        if(free AND (best EQUAL -1 OR load_${g} LESS load_${best}))
          set(best ${g})
        endif()
      endforeach()
    endif()
    if(best EQUAL -1)
      set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    else()
      set_source_files_properties(${f} PROPERTIES UNITY_GROUP "${target}_${best}")
      math(EXPR load_${best} "${load_${best}} + 1")
      list(APPEND in_${best} ${sets_of_${f}})
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# kelm_add_gtest(<target> LABEL <label> [SHARDS <n>] SOURCES <files...> LIBS <libs...>)
function(kelm_add_gtest target)
  cmake_parse_arguments(T "" "LABEL;SHARDS" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} kelm_test_main GTest::gtest GTest::gmock)
  kelm_register_gtest(${target} "${T_LABEL}" ${T_SHARDS})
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
