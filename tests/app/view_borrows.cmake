cmake_minimum_required(VERSION 3.25)
# Fails when a file of one app area includes a view of another area: view
# parts that several areas use live in src/app/widgets/. A view is a file pair
# of src/app/<area>/ whose header or source includes a Qt Widgets header (those
# of the Qt the build uses). Always allowed: model/, widgets/, the feature
# classes and other files without widgets, and the whole views listed below,
# which another area hosts or opens as they are. model/ and widgets/ sit below
# the areas and include no area's view; the shell sits above them all.
include("${CMAKE_CURRENT_LIST_DIR}/qt_widgets_includes.cmake")

# <header under src/app/>|<who hosts or opens it>
set(hosted
  "audiocd/audio_cd_view.h|the Audio CD settings page identifies the disc"
  "backup/collection_backup_status_view.h|the Backups settings page shows it"
  "sync/cloud_backups_browser.h|the Cloud Sync settings page opens it"
  "sync/cloud_change_review.h|the Cloud Sync settings page opens it"
  "sync/sync_progress_view.h|the Cloud Sync settings page shows it"
  "currency/currency_settings.h|the Currency settings page holds it"
  "inspector/record_inspector.h|the browser's inspector column holds it"
  "inspector/bulk_edit_view.h|the browser's inspector column holds it"
  "scan/scan_panel.h|the browser's inspector column holds it"
  "scan/candidate_panel.h|the browser's inspector column holds it"
  "scan/duplicate_panel.h|the browser's inspector column holds it"
  "browser/collection_filter_bar.h|insights filter the collection with it"
  "workspace/music_entity_view.h|the browser shows an artist or label in it"
  "inspector/record_edit_form.h|the record workspace edits a copy in it"
  "inspector/record_quick_view.h|batches show a copy in it"
  "listening/listening_entry_view.h|the inspector logs a listen in it"
  "loans/loan_controls.h|the inspector's loan section"
  "workspace/related_albums_view.h|the inspector opens Copies and Editions"
  "scan/release_search_view.h|the inspector, the CD view and the wantlist look up releases"
  "sales/sales_editor.h|the inspector and batches edit a sale in it"
  "sales/bulk_sale_view.h|record menus, bulk edit, comparison and batches sell in it"
  "sales/sale_advertisement_view.h|batches advertise a copy in it"
  "comparison/owned_copy_comparison_view.h|record menus and bulk edit compare copies"
  "comparison/edition_comparison_view.h|scan candidates compare editions"
  "covers/copy_photos_view.h|the record workspace and comparison show a copy's photos"
  "scan/cover_camera_view.h|copy photos take a photo with the camera"
  "exports/markdown_export_view.h|the sales views export in it"
  "reviews/bulk_music_view.h|a Discogs import reviews music data in it"
  "boxes/saved_boxes_view.h|the box planner opens the saved boxes")
set(allowed "")
foreach(entry IN LISTS hosted)
  string(REGEX REPLACE "\\|.*" "" header "${entry}")
  list(APPEND allowed "${header}")
endforeach()

file(GLOB_RECURSE files RELATIVE "${SOURCE_ROOT}/src/app" "${SOURCE_ROOT}/src/app/*/*.h" "${SOURCE_ROOT}/src/app/*/*.cpp")

# The files that include a Qt Widgets header.
set(widgety "")
foreach(file IN LISTS files)
  qt_widgets_includes("${SOURCE_ROOT}/src/app/${file}" names)
  if(names)
    list(APPEND widgety "${file}")
  endif()
endforeach()
list(LENGTH widgety count)
if(count LESS 100)
  message(FATAL_ERROR "Found only ${count} app files that include a Qt Widgets header")
endif()

set(offenders "")
set(used "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" area "${file}")
  if(area STREQUAL "shell")
    continue()
  endif()
  file(STRINGS "${SOURCE_ROOT}/src/app/${file}" includes REGEX "^#include \"app/")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "^#include \"app/(([^/\"]+)/[^\"]+)\\.h\"")
      continue()
    endif()
    set(stem "${CMAKE_MATCH_1}")
    set(other "${CMAKE_MATCH_2}")
    if(other STREQUAL area OR other MATCHES "^(model|widgets|shell)$")
      continue()
    endif()
    if(NOT ("${stem}.h" IN_LIST widgety OR "${stem}.cpp" IN_LIST widgety))
      continue()
    endif()
    if("${stem}.h" IN_LIST allowed AND NOT area MATCHES "^(model|widgets)$")
      list(APPEND used "${stem}.h")
    else()
      list(APPEND offenders "src/app/${file}: app/${stem}.h")
    endif()
  endforeach()
endforeach()

if(offenders)
  list(JOIN offenders "\n  " listed)
  message(FATAL_ERROR "These files include a view of another area (move a shared part to src/app/widgets/, "
    "or name a hosted whole view in tests/app/view_borrows.cmake):\n  ${listed}")
endif()
set(unused "")
foreach(header IN LISTS allowed)
  if(NOT header IN_LIST used)
    list(APPEND unused "${header}")
  endif()
endforeach()
if(unused)
  list(JOIN unused "\n  " listed)
  message(FATAL_ERROR "No other area includes these listed views any more; drop them from the list:\n  ${listed}")
endif()
list(LENGTH allowed hostedCount)
message(STATUS "Checked ${count} view files; ${hostedCount} whole views hosted across areas")
