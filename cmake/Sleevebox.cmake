# Shared target helpers: every folder is one library (or test executable) whose
# sources are the files in that folder, so adding a file needs no list edit.

set(SLEEVEBOX_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/src")
set(SLEEVEBOX_TEST_ROOT "${PROJECT_SOURCE_DIR}/tests")

function(sleevebox_compile_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  # Parsing the Qt and standard headers was most of each file's compile time:
  # files compiled in batches parse them once per batch. (Precompiled headers
  # cost more than they saved: each file maps in a 150-250 MB image.) A file
  # whose private names clash with another's compiles alone, see below.
  # Batches include their files by absolute path, so a second checkout gets no
  # compiler-cache hits from them: such a checkout may turn them off.
  if(SLEEVEBOX_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 10)
  endif()
  target_compile_definitions(${target} PRIVATE
    QT_NO_CAST_FROM_ASCII QT_NO_FOREACH QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_USE_QSTRINGBUILDER QT_NO_KEYWORDS
    SLEEVEBOX_VERSION="${PROJECT_VERSION}")
endfunction()

# sleevebox_compile_alone(<file>...)
# Files of the calling folder that define a private name another file of the
# same target defines too: they stay out of the batches.
function(sleevebox_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# sleevebox_core_area(<name> [DEPENDS <area>...] [LIBS <target>...])
# A static library sbcore_<name> from the .cpp files of the calling folder.
function(sleevebox_core_area name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(sbcore_${name} STATIC ${sources})
  sleevebox_compile_options(sbcore_${name})
  target_include_directories(sbcore_${name} PUBLIC "${SLEEVEBOX_SOURCE_ROOT}")
  set(deps)
  foreach(dep IN LISTS ARG_DEPENDS)
    list(APPEND deps sbcore_${dep})
  endforeach()
  target_link_libraries(sbcore_${name} PUBLIC ${deps} Qt6::Core Qt6::Gui Qt6::Network Qt6::Concurrent ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY SLEEVEBOX_CORE_AREAS sbcore_${name})
endfunction()

# sleevebox_test(<name> [ONE_PROCESS] LIBS <target>...)
# A GoogleTest executable test_<name> from the .cpp files of the calling folder,
# with the shared test main and support pieces. CTest runs each test in a
# process of its own; with ONE_PROCESS it runs the executable once, so its tests
# share what the process starts once (a private database server).
function(sleevebox_test name)
  cmake_parse_arguments(ARG "ONE_PROCESS" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_executable(test_${name} ${sources})
  sleevebox_compile_options(test_${name})
  target_include_directories(test_${name} PRIVATE "${SLEEVEBOX_TEST_ROOT}")
  target_link_libraries(test_${name} PRIVATE sbtest_support ${ARG_LIBS})
  target_compile_definitions(test_${name} PRIVATE
    SLEEVEBOX_TEST_DATA="${SLEEVEBOX_TEST_ROOT}/data")
  if(ARG_ONE_PROCESS)
    add_test(NAME test_${name} COMMAND test_${name})
    set_tests_properties(test_${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    gtest_discover_tests(test_${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
