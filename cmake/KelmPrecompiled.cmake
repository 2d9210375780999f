# The headers most files of a target include, parsed once for the whole target
# instead of once a file: most of a file's compile time was spent in them.
# KELM_PRECOMPILED=OFF parses them in every file, as a check that each file
# includes what it uses.
option(KELM_PRECOMPILED "Precompile the common headers of each library and test binary" ON)

set(KELM_STD_HEADERS <algorithm> <array> <atomic> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread>
    <utility> <vector>)
set(KELM_QT_HEADERS <QApplication> <QComboBox> <QLabel> <QLineEdit> <QPainter> <QPushButton>
    <QString> <QTimer> <QWidget>)
set(KELM_GTEST_HEADERS <gtest/gtest.h>)

# kelm_precompile(<target> [QT] [GTEST]): the standard headers, and Qt's
# widgets or GoogleTest where the target uses them; C++ sources only.
function(kelm_precompile target)
  if(NOT KELM_PRECOMPILED)
    return()
  endif()
  cmake_parse_arguments(P "QT;GTEST" "" "" ${ARGN})
  set(headers ${KELM_STD_HEADERS})
  if(P_QT)
    list(APPEND headers ${KELM_QT_HEADERS})
  endif()
  if(P_GTEST)
    list(APPEND headers ${KELM_GTEST_HEADERS})
  endif()
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
