# Fails unless `nm -D --defined-only LIBRARY` lists exactly the four C entry points.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
set(expected qe_repair_report_analyze qe_repair_report_deinit qe_repair_report_init
    qe_repair_report_version)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

set(found "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] +([^ ]+)$")
    list(APPEND found ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT found)

if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exports of ${LIBRARY}:\n  found:    ${found}\n  expected: ${expected}")
endif()
message(STATUS "exports of ${LIBRARY}: ${found}")
