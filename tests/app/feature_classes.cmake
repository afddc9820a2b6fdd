cmake_minimum_required(VERSION 3.25)
# Fails when a feature class includes a Qt Widgets header: the feature classes
# hold an area's state and actions, its views show them.
# The feature classes are those the app model's header names, its table of
# contents (forward declarations and the app headers it includes); their files
# are the header defining each, the app headers it includes in turn, and the
# sources beside it named after it that have no header of their own
# (scan_session.cpp, scan_session_lookup.cpp, never scan_session_view.cpp).
# The model's dialogs, asking which file (FilePanels) and confirming
# (Confirmer), are no feature classes.
include("${CMAKE_CURRENT_LIST_DIR}/qt_widgets_includes.cmake")
set(dialogs "src/app/model/confirmer.h" "src/app/model/file_panels.h")

file(GLOB_RECURSE headers RELATIVE "${SOURCE_ROOT}" "${SOURCE_ROOT}/src/app/*.h")
file(STRINGS "${SOURCE_ROOT}/src/app/model/app_model.h" table REGEX "^(class [A-Za-z]+;|#include \"app/)")

# The header of each declared class, and the app headers named directly.
set(pending "")
foreach(line IN LISTS table)
  if(line MATCHES "^#include \"(app/[^\"]+)\"")
    list(APPEND pending "src/${CMAKE_MATCH_1}")
  elseif(line MATCHES "^class ([A-Za-z]+);")
    set(name "${CMAKE_MATCH_1}")
    foreach(header IN LISTS headers)
      file(STRINGS "${SOURCE_ROOT}/${header}" found REGEX "^class ${name}( final)?( :| {|$)")
      if(found)
        list(APPEND pending "${header}")
      endif()
    endforeach()
  endif()
endforeach()

# Follow the app headers these headers include.
set(checked "")
while(pending)
  list(POP_FRONT pending header)
  if(header IN_LIST checked OR header IN_LIST dialogs OR NOT EXISTS "${SOURCE_ROOT}/${header}")
    continue()
  endif()
  list(APPEND checked "${header}")
  file(STRINGS "${SOURCE_ROOT}/${header}" included REGEX "^#include \"app/")
  foreach(line IN LISTS included)
    if(line MATCHES "^#include \"(app/[^\"]+)\"" AND NOT "src/${CMAKE_MATCH_1}" STREQUAL "src/app/model/app_model.h")
      list(APPEND pending "src/${CMAKE_MATCH_1}")
    endif()
  endforeach()
endwhile()

# Their sources, and the unpaired files named after them.
set(files "")
foreach(header IN LISTS checked)
  list(APPEND files "${header}")
  string(REGEX REPLACE "\\.h$" "" stem "${header}")
  file(GLOB named RELATIVE "${SOURCE_ROOT}" "${SOURCE_ROOT}/${stem}.cpp" "${SOURCE_ROOT}/${stem}_*.cpp"
    "${SOURCE_ROOT}/${stem}_*.h")
  foreach(file IN LISTS named)
    string(REGEX REPLACE "\\.(h|cpp)$" "" own "${file}")
    if(file STREQUAL "${stem}.cpp"
        OR (file MATCHES "\\.cpp$" AND NOT EXISTS "${SOURCE_ROOT}/${own}.h")
        OR (file MATCHES "\\.h$" AND NOT EXISTS "${SOURCE_ROOT}/${own}.cpp"))
      list(APPEND files "${file}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES files)

set(offenders "")
foreach(file IN LISTS files)
  qt_widgets_includes("${SOURCE_ROOT}/${file}" names)
  foreach(name IN LISTS names)
    list(APPEND offenders "${file}: <${name}>")
  endforeach()
endforeach()
list(LENGTH files count)
if(count LESS 20)
  message(FATAL_ERROR "Found only ${count} feature-class files from src/app/model/app_model.h")
endif()
message(STATUS "Checked ${count} feature-class files")
if(offenders)
  list(JOIN offenders "\n  " listed)
  message(FATAL_ERROR "These feature-class files include a Qt Widgets header:\n  ${listed}")
endif()
