# Fails when a file of the lower layers includes the shell: nothing under Manager, Model,
# Interface or Utilities may include a header of ViewController/, WindowController/ or the
# AppDelegate (they report through delegates, notifications and Utilities' state instead).
# Usage: cmake -DROOT=<Classes folder> -P CheckLayers.cmake
set(lower Manager Model Interface Utilities)
set(shell "(ViewController/|WindowController/|AppDelegate)")

set(offenders "")
foreach(folder IN LISTS lower)
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(path IN LISTS files)
    file(STRINGS "${path}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*/)?${shell}")
        file(RELATIVE_PATH relative "${ROOT}" "${path}")
        list(APPEND offenders "${relative}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(offenders)
  list(JOIN offenders "\n  " listing)
  message(FATAL_ERROR "lower layers include the shell:\n  ${listing}")
endif()
message(STATUS "layers: ${lower} include nothing of the shell")
