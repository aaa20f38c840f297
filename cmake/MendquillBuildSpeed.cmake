# Precompiled headers. Most of a widget or test file's compile time goes into parsing the same
# Qt, GoogleTest and standard headers again; with MENDQUILL_PCH each library parses them once into
# its own header image, and all test executables of one kind share one image (made by a small
# holder target with the same flags: GCC refuses an image made with other -fpic/-fpie,
# optimisation or NDEBUG settings and then silently parses the headers again; -Winvalid-pch
# makes that visible).
#
# Off by default: GCC's images are large (90 MB for the standard headers alone, 170-250 MB with
# Qt and GoogleTest) and every file that uses one maps and touches most of it. On the 2-core
# virtual machines measured, those page faults cost as much system time as the parsing saves in
# user time, so a build from scratch got no faster (a widget file: 8.5-9.5 s of CPU without,
# 9.3-12.8 s with an image; a widget test file: 9.6 s without, 10.3 s with). Turn it on where page
# faults are cheap. ccache caches nothing that includes an image unless its sloppiness allows
# it: with ccache set CCACHE_SLOPPINESS=pch_defines,time_macros or leave the option off.
#
# MENDQUILL_TEST_PCH: the shared images of the test executables only. Measured on the 8-core
# development machine with GCC 12, without ccache: 20 test files (tests/Classes/Shell and
# tests/Platform) took 177 s of CPU (168 user, 9 system) without an image and 114 s (105 user,
# 9 system) with it, plus 18 s once for the image: about a third of every test file's compile,
# with no more system time. ./run-tests turns it on.
option(MENDQUILL_PCH "Precompile the Qt, GoogleTest and standard headers most files include" OFF)
option(MENDQUILL_TEST_PCH "Precompiled headers for the test executables only" OFF)
if(MENDQUILL_PCH OR MENDQUILL_TEST_PCH)
  set(MQ_TEST_PCH ON)
else()
  set(MQ_TEST_PCH OFF)
endif()
if(MQ_TEST_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  message(STATUS "Precompiled headers with ccache: set CCACHE_SLOPPINESS=pch_defines,time_macros or ccache caches no object that uses the images")
endif()

# Headers included by many files; a header only a few files use costs every file its load time.
set(MQ_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstring> <functional> <map>
  <memory> <mutex> <optional> <string> <string_view> <thread> <utility> <vector>)
set(MQ_PCH_QT_CORE
  <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
  <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QMap> <QObject> <QPointer>
  <QRegularExpression> <QSet> <QString> <QStringList> <QTemporaryDir> <QThread> <QTimer> <QUrl>
  <QVariant>)
set(MQ_PCH_QT_GUI
  <QColor> <QFont> <QFontMetricsF> <QImage> <QMouseEvent> <QPainter> <QPainterPath> <QPixmap>)
set(MQ_PCH_QT_WIDGETS
  <QApplication> <QDialog> <QHBoxLayout> <QLabel> <QLineEdit> <QMainWindow> <QPushButton>
  <QScrollBar> <QVBoxLayout> <QWidget>)
set(MQ_PCH_QT_NETWORK <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>)
set(MQ_PCH_QT_TEST <QSignalSpy> <QTest>)
set(MQ_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)

# mq_precompile(<target> <header list names...>): the target's own image of those lists, for C++
# sources only.
function(mq_precompile target)
  if(NOT TARGET ${target})
    return()
  endif()
  set(headers "")
  foreach(list ${ARGN})
    foreach(header ${${list}})
      list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
endfunction()

# mq_pch_holder(<name> LIBS <targets...> HEADERS <list names...>): an executable that only makes
# the shared image for test executables linking the same kind of libraries; LIBS give it the same
# definitions and flags (its own main comes from LIBS or an empty file).
function(mq_pch_holder name)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Holds the precompiled headers shared by the test executables.\n")
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  mq_precompile(${name} ${ARG_HEADERS})
endfunction()

# mq_share_pch(<target> <holder>): the target compiles with the holder's image.
function(mq_share_pch target holder)
  if(NOT MQ_TEST_PCH OR NOT TARGET ${holder})
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
endfunction()

# The application's libraries, each with its own image (their flags differ from the tests').
# Called once the whole tree is configured, so no library's folder needs to know about it.
function(mq_precompile_libraries)
  if(NOT MENDQUILL_PCH)
    return()
  endif()
  foreach(entry
      "MendquillClasses:MQ_PCH_STD;MQ_PCH_QT_CORE;MQ_PCH_QT_GUI;MQ_PCH_QT_WIDGETS;MQ_PCH_QT_NETWORK"
      "MendquillBase:MQ_PCH_STD;MQ_PCH_QT_CORE;MQ_PCH_QT_GUI;MQ_PCH_QT_NETWORK"
      "MendquillFrameworks:MQ_PCH_STD;MQ_PCH_QT_CORE;MQ_PCH_QT_GUI;MQ_PCH_QT_NETWORK"
      "MendquillFrameworkWidgets:MQ_PCH_STD;MQ_PCH_QT_CORE;MQ_PCH_QT_GUI;MQ_PCH_QT_WIDGETS;MQ_PCH_QT_NETWORK"
      "MendquillPlatform:MQ_PCH_STD;MQ_PCH_QT_CORE;MQ_PCH_QT_GUI;MQ_PCH_QT_NETWORK")
    string(REPLACE ":" ";" parts "${entry}")
    list(POP_FRONT parts target)
    if(TARGET ${target})
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        mq_precompile(${target} ${parts})
      endif()
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mq_precompile_libraries)

# Debug information as line tables only: a widget file compiles about a fifth faster and its
# object is a sixth of the size, so the many test executables link faster too. Backtraces and
# sanitizer reports keep their files and lines; only a debugger loses local variables. The CI
# build turns it on; developers keep full debug information.
option(MENDQUILL_LINE_TABLES_ONLY "Debug information as line tables only (-g1)" OFF)
if(MENDQUILL_LINE_TABLES_ONLY)
  add_compile_options(-g1)
endif()

# The linker. Every test executable links large parts of the same static libraries; measured on
# test_Platform: ld.bfd 3.5 s of CPU, gold 1.9 s, lld 1.4 s. Empty: the compiler's default.
set(MENDQUILL_LINKER "" CACHE STRING "Linker passed as -fuse-ld= (gold, lld); empty: the compiler's default")
if(MENDQUILL_LINKER)
  add_link_options(-fuse-ld=${MENDQUILL_LINKER})
endif()

# The application's libraries (MendquillPlatform, MendquillFrameworks, MendquillClasses) as shared
# libraries in lib/ instead of static archives. Nearly every test executable, benchmark and try-out
# links the application's classes: statically, each of them copies and relocates most of them
# again; shared, they are linked once and every executable only links its own objects against
# them. The executables find them through their RPATH ($ORIGIN-relative, so bin/Mendquill and
# libexec/mendquill/ keep working from the build folder). The objects compile exactly as for the
# static archives (no <target>_EXPORTS definition), so ccache shares them between both kinds.
option(MENDQUILL_SHARED_LIBS "Build the application's libraries as shared libraries" OFF)
if(MENDQUILL_SHARED_LIBS)
  set(MQ_APP_LIBRARY_TYPE SHARED)
else()
  set(MQ_APP_LIBRARY_TYPE STATIC)
endif()
function(mq_shared_library_flags)
  foreach(target MendquillPlatform MendquillFrameworks MendquillFrameworkWidgets MendquillBase MendquillClasses)
    if(TARGET ${target})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "SHARED_LIBRARY")
        set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
      endif()
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mq_shared_library_flags)
