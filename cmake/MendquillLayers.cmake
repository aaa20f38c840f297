# The application's layers as libraries: a lower library links no Qt Widgets and finds only its
# own headers, so a lower file that includes an upper header does not compile, and (as a shared
# library) one that calls into an upper library does not link.

# mq_split_layer(<root> <sources> <upper files> <include folder> <lower out> <upper out>
#                [LOWER_FOLDERS <folder>...])
# Splits the sources below root into the lower and the upper library's. A file is upper when its
# path below root without the extension is one of <upper files>, or when LOWER_FOLDERS are given
# and it lies in none of them. Each lower header gets a link in <include folder> under its path
# below root: that folder is the lower library's include path.
function(mq_split_layer root sources upper_files include_dir lower_out upper_out)
  cmake_parse_arguments(ARG "" "" "LOWER_FOLDERS" ${ARGN})
  file(REMOVE_RECURSE ${include_dir})
  set(lower "")
  set(upper "")
  foreach(path IN LISTS sources)
    file(RELATIVE_PATH relative ${root} ${path})
    string(REGEX REPLACE "\\.[^./]+$" "" stem "${relative}")
    set(is_upper FALSE)
    if(stem IN_LIST upper_files)
      set(is_upper TRUE)
    elseif(ARG_LOWER_FOLDERS)
      set(is_upper TRUE)
      foreach(folder IN LISTS ARG_LOWER_FOLDERS)
        if(relative MATCHES "^${folder}/")
          set(is_upper FALSE)
        endif()
      endforeach()
    endif()
    if(is_upper)
      list(APPEND upper ${path})
    else()
      list(APPEND lower ${path})
      if(relative MATCHES "\\.h$")
        get_filename_component(folder ${include_dir}/${relative} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        file(CREATE_LINK ${path} ${include_dir}/${relative} SYMBOLIC)
      endif()
    endif()
  endforeach()
  set(${lower_out} ${lower} PARENT_SCOPE)
  set(${upper_out} ${upper} PARENT_SCOPE)
endfunction()

# A lower shared library refuses to link while a symbol is missing: a call into an upper library
# fails here, not when a program loads it. (The sanitizers' runtime lives in the executables, so
# their build leaves the check out.)
function(mq_refuse_undefined target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY" AND NOT MENDQUILL_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Links an upper library whose objects register themselves with the lower one when loaded (the
# windows of the framework stand-ins): a static archive is linked whole, or its unreferenced
# registering objects would be left out.
function(mq_link_registering target scope library)
  get_target_property(type ${library} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    target_link_libraries(${target} ${scope} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  else()
    target_link_libraries(${target} ${scope} ${library})
  endif()
endfunction()
