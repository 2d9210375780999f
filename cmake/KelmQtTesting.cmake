# Qt 6.4 Widgets (as Debian 12 has it) and the harness of every Qt test: the
# programs' and the utility library's dialogs. Tests run offscreen with their
# own home, XDG folders, time zone and locale (tests/support/qt_test_main.cpp).
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Test)

add_library(kelm_qt_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/qt_test_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/test_env.cpp)
target_include_directories(kelm_qt_test_main PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kelm_qt_test_main PUBLIC GTest::gtest Qt6::Widgets)
target_compile_definitions(kelm_qt_test_main PRIVATE KELM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# kelm_add_qt_test(<target> LABEL <label> [SHARDS <n>] SOURCES <files...> LIBS <libs...>)
function(kelm_add_qt_test target)
  cmake_parse_arguments(T "" "LABEL;SHARDS" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} kelm_qt_test_main GTest::gtest GTest::gmock Qt6::Test)
  kelm_register_gtest(${target} "${T_LABEL}" ${T_SHARDS} "QT_QPA_PLATFORM=offscreen")
endfunction()
