# Test executables: one per folder of tests/ holding .cpp files; a new file in such a folder
# joins its executable on the next configure.
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/MendquillBuildSpeed.cmake)

# The build's folders for tests and benchmarks (mqBuildRoot(), mqSourceRoot(), mqTestBinDir() in
# tests/support/TestPaths.h). They live in one generated file rather than in -D defines on every
# test file's compile line, so test objects do not depend on where the build folder is and
# ccache can share them between build folders and clones.
# mq_link_test_paths(<target>): the target can include TestPaths.h and call those functions.
function(mq_link_test_paths target)
  if(NOT TARGET MendquillTestPaths)
    set(generated ${CMAKE_BINARY_DIR}/generated/TestPaths.cpp)
    configure_file(${CMAKE_SOURCE_DIR}/tests/support/TestPaths.cpp.in ${generated} @ONLY)
    add_library(MendquillTestPaths STATIC EXCLUDE_FROM_ALL ${generated})
    target_include_directories(MendquillTestPaths PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
  endif()
  target_link_libraries(${target} PRIVATE MendquillTestPaths)
endfunction()

option(MENDQUILL_TEST_PER_EXECUTABLE "One CTest entry per test executable instead of one per test case" OFF)
# Test executables whose cases cannot share one process: one CTest entry per case even with
# MENDQUILL_TEST_PER_EXECUTABLE.
set(MQ_TEST_PER_CASE)

# mq_add_test_folder(<folder> LIBS <targets...> [QT])
# QT: the executable gets the shared main that makes a QApplication (offscreen by default).
function(mq_add_test_folder folder)
  cmake_parse_arguments(ARG "QT" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "test_${folder}")
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MQ_TEST_DIR})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${folder} ${CMAKE_CURRENT_SOURCE_DIR}/support)
  mq_link_test_paths(${name})
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE MendquillTestMain ${ARG_LIBS} GTest::gtest GTest::gmock)
    # One precompiled image for every Qt test executable.
    if(MQ_TEST_PCH AND NOT TARGET MendquillPchQtTests)
      mq_pch_holder(MendquillPchQtTests
        LIBS MendquillTestMain Qt6::Widgets Qt6::Network Qt6::Test GTest::gtest GTest::gmock
        HEADERS MQ_PCH_STD MQ_PCH_QT_CORE MQ_PCH_QT_GUI MQ_PCH_QT_WIDGETS MQ_PCH_QT_NETWORK
                MQ_PCH_QT_TEST MQ_PCH_GTEST)
    endif()
    mq_share_pch(${name} MendquillPchQtTests)
    # Service executables, fakes and resources must be built before these tests run.
    if(TARGET MendquillRuntime)
      add_dependencies(${name} MendquillRuntime)
    endif()
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    # One image for the test executables without Qt (the analyzer's), made with their libraries'
    # flags.
    if(MQ_TEST_PCH AND NOT TARGET MendquillPchPlainTests)
      mq_pch_holder(MendquillPchPlainTests
        LIBS ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
        HEADERS MQ_PCH_STD MQ_PCH_GTEST)
    endif()
    mq_share_pch(${name} MendquillPchPlainTests)
  endif()
  if(MENDQUILL_SANITIZE OR (MENDQUILL_TEST_PER_EXECUTABLE AND NOT name IN_LIST MQ_TEST_PER_CASE))
    # One CTest entry per executable: a sanitized process is slow to start, and starting one per
    # test case costs more than the cases themselves. Unsanitized, a start costs about 0.3 s of
    # CPU (test_Platform's 103 cases: 3.7 s in one process, over 30 s as 103), but every case then
    # shares its process with the cases before it.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 1200)
  else()
    gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  endif()
endfunction()

# Every folder below tests/<top> that holds .cpp files, except the ones listed in EXCLUDE.
function(mq_add_test_tree top)
  cmake_parse_arguments(ARG "QT" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${top}/*.cpp)
  set(folders "")
  foreach(f ${all})
    get_filename_component(d ${f} DIRECTORY)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${d})
    list(APPEND folders ${rel})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(rel ${folders})
    if(NOT rel IN_LIST ARG_EXCLUDE)
      if(ARG_QT)
        mq_add_test_folder(${rel} LIBS ${ARG_LIBS} QT)
      else()
        mq_add_test_folder(${rel} LIBS ${ARG_LIBS})
      endif()
    endif()
  endforeach()
endfunction()

# Sources of an application layer: every .cpp/.h/.ui/.qrc below a folder.
function(mq_glob_sources out dir)
  file(GLOB_RECURSE s CONFIGURE_DEPENDS
    ${dir}/*.cpp ${dir}/*.h ${dir}/*.ui ${dir}/*.qrc)
  set(${out} ${s} PARENT_SCOPE)
endfunction()
