# Shared by the app's layer checks. WIDGETS_INCLUDE_DIR is the QtWidgets folder
# of the Qt the build uses.
if(NOT IS_DIRECTORY "${WIDGETS_INCLUDE_DIR}")
  message(FATAL_ERROR "WIDGETS_INCLUDE_DIR is no folder: ${WIDGETS_INCLUDE_DIR}")
endif()

# qt_widgets_includes(<file> <out-var>): the Qt Widgets headers <file> includes.
function(qt_widgets_includes file out)
  set(found "")
  file(STRINGS "${file}" includes REGEX "^#include <")
  foreach(line IN LISTS includes)
    if(line MATCHES "^#include <([^>]+)>")
      set(name "${CMAKE_MATCH_1}")
      if(name MATCHES "^QtWidgets" OR EXISTS "${WIDGETS_INCLUDE_DIR}/${name}")
        list(APPEND found "${name}")
      endif()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
