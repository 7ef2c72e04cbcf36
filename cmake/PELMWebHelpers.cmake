# Small helpers shared by the folder CMakeLists: one per kind of target.

# Warnings for every target of the project; errors when PELMWEB_WERROR is on.
function(pelmweb_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(PELMWEB_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC's flow analysis gives false "may be used uninitialized" warnings on
  # the null checks of virtual-base conversions once the sanitizers
  # instrument the code; the normal build keeps the warning.
  if(PELMWEB_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# Start-up of the tool and of every process that loads the libraries: the
# dynamic linker maps every dependency and applies every relocation before
# main. Optimised hash tables (-O1, GNU hash), no dependency a binary does not
# use (--as-needed), and relative relocations packed where the linker can
# (a few pages to read instead of hundreds of kilobytes).
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" PELMWEB_LINKER_PACKS_RELOCS)
function(pelmweb_target_fast_start target)
  target_link_options(${target} PRIVATE -Wl,-O1 -Wl,--as-needed -Wl,--hash-style=gnu)
  if(PELMWEB_LINKER_PACKS_RELOCS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()

if(PELMWEB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build: coverage for libFuzzer and both sanitizers on every target
# (the fuzz targets themselves link the fuzzer's main, fuzz/CMakeLists.txt).
if(PELMWEB_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PELMWEB_BUILD_FUZZERS needs Clang (for example -DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Collects the .cpp files of the given folders (relative to the source root).
# CONFIGURE_DEPENDS makes a new source file part of the build at the next
# build without editing a list.
function(pelmweb_glob_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# One GoogleTest executable per test folder: every *_test.cpp of the folder,
# plus the shared test support library.
function(pelmweb_add_test_folder name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE pelmweb_test_support GTest::gmock ${ARG_LIBS})
  pelmweb_target_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# One Google Benchmark executable per source file under bench/.
function(pelmweb_add_benchmark source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
  pelmweb_target_warnings(${name})
endfunction()

# A component library that the container serves as (part of) one or more
# plug-ins: pelmweb_add_container_plugin(TARGET t PLUGIN name... SOURCES ...
# [LIBS ...]). Builds the MODULE library t into
# PELMWEB_BUILD_CONTAINER_PLUGIN_DIR (not on the tests' KOR_PLUGIN_PATH: the
# viewer gets it only through the container), links it to the framework and
# LIBS (never to the library), and lists its file name in <name>.plugin
# beside it, for each name given; several targets may list themselves under
# one name. The .plugin files (one library file name a line, '#' comments)
# are written when the configuration ends; libraries and .plugin files are
# installed to PELMWEB_CONTAINER_PLUGIN_INSTALL_DESTINATION (relative to the
# installation prefix: PELMWEB_INSTALL_CONTAINER_PLUGIN_DIR in full).
function(pelmweb_add_container_plugin)
  cmake_parse_arguments(ARG "" "TARGET" "PLUGIN;SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_PLUGIN OR NOT ARG_SOURCES)
    message(FATAL_ERROR "pelmweb_add_container_plugin: TARGET, PLUGIN and SOURCES are required")
  endif()
  add_library(${ARG_TARGET} MODULE ${ARG_SOURCES})
  target_link_libraries(${ARG_TARGET} PRIVATE PELMWebGroup::KORFramework ${ARG_LIBS})
  set_target_properties(${ARG_TARGET} PROPERTIES PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY "${PELMWEB_BUILD_CONTAINER_PLUGIN_DIR}"
    INSTALL_RPATH "$ORIGIN/../..;$ORIGIN/..;$ORIGIN/../platform")
  pelmweb_target_warnings(${ARG_TARGET})
  install(TARGETS ${ARG_TARGET} LIBRARY DESTINATION "${PELMWEB_CONTAINER_PLUGIN_INSTALL_DESTINATION}")

  set_property(GLOBAL APPEND PROPERTY PELMWEB_CONTAINER_PLUGIN_TARGETS ${ARG_TARGET})
  foreach(plugin IN LISTS ARG_PLUGIN)
    if(NOT plugin MATCHES "^[A-Za-z0-9_]+$")
      message(FATAL_ERROR "pelmweb_add_container_plugin: bad plug-in name '${plugin}'")
    endif()
    get_property(known GLOBAL PROPERTY PELMWEB_CONTAINER_PLUGIN_NAMES)
    if(NOT plugin IN_LIST known)
      set_property(GLOBAL APPEND PROPERTY PELMWEB_CONTAINER_PLUGIN_NAMES ${plugin})
    endif()
    set_property(GLOBAL APPEND PROPERTY PELMWEB_CONTAINER_PLUGIN_LIBS_${plugin} ${ARG_TARGET})
  endforeach()

  get_property(scheduled GLOBAL PROPERTY PELMWEB_CONTAINER_PLUGIN_FILES_SCHEDULED)
  if(NOT scheduled)
    set_property(GLOBAL PROPERTY PELMWEB_CONTAINER_PLUGIN_FILES_SCHEDULED TRUE)
    cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _pelmweb_write_container_plugin_files)
  endif()
endfunction()

# A program that plug-ins run (a reader process, say):
# pelmweb_add_container_plugin_program(TARGET t PLUGIN name...). Builds the
# executable t beside the plug-ins, installs it with them, and lists it in
# <name>.plugin as "program <file name>", so that a container installs it
# beside the plug-in's libraries (it is not one of them: the container does
# not name it to the viewer). Programs are listed before libraries.
function(pelmweb_add_container_plugin_program)
  cmake_parse_arguments(ARG "" "TARGET" "PLUGIN" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_PLUGIN)
    message(FATAL_ERROR "pelmweb_add_container_plugin_program: TARGET and PLUGIN are required")
  endif()
  set_target_properties(${ARG_TARGET} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PELMWEB_BUILD_CONTAINER_PLUGIN_DIR}")
  install(TARGETS ${ARG_TARGET} RUNTIME DESTINATION "${PELMWEB_CONTAINER_PLUGIN_INSTALL_DESTINATION}")
  set_property(GLOBAL APPEND PROPERTY PELMWEB_CONTAINER_PLUGIN_TARGETS ${ARG_TARGET})
  foreach(plugin IN LISTS ARG_PLUGIN)
    set_property(GLOBAL APPEND PROPERTY PELMWEB_CONTAINER_PLUGIN_PROGRAMS_${plugin} ${ARG_TARGET})
  endforeach()
endfunction()

# Writes <name>.plugin for every plug-in name that pelmweb_add_container_plugin
# has seen, and installs them (run once, at the end of the configuration).
function(_pelmweb_write_container_plugin_files)
  get_property(names GLOBAL PROPERTY PELMWEB_CONTAINER_PLUGIN_NAMES)
  # A plug-in no longer built must not stay listed from an earlier build.
  file(GLOB previous RELATIVE "${PELMWEB_BUILD_CONTAINER_PLUGIN_DIR}" "${PELMWEB_BUILD_CONTAINER_PLUGIN_DIR}/*.plugin")
  foreach(file IN LISTS previous)
    string(REGEX REPLACE "\\.plugin$" "" plugin "${file}")
    if(NOT plugin IN_LIST names)
      file(REMOVE "${PELMWEB_BUILD_CONTAINER_PLUGIN_DIR}/${file}")
    endif()
  endforeach()
  foreach(plugin IN LISTS names)
    get_property(targets GLOBAL PROPERTY PELMWEB_CONTAINER_PLUGIN_LIBS_${plugin})
    set(content "# Libraries of the plug-in ${plugin}, one file name a line.\n")
    get_property(programs GLOBAL PROPERTY PELMWEB_CONTAINER_PLUGIN_PROGRAMS_${plugin})
    foreach(program IN LISTS programs)
      string(APPEND content "program $<TARGET_FILE_NAME:${program}>\n")
    endforeach()
    foreach(target IN LISTS targets)
      string(APPEND content "$<TARGET_FILE_NAME:${target}>\n")
    endforeach()
    file(GENERATE OUTPUT "${PELMWEB_BUILD_CONTAINER_PLUGIN_DIR}/${plugin}.plugin" CONTENT "${content}")
    install(FILES "${PELMWEB_BUILD_CONTAINER_PLUGIN_DIR}/${plugin}.plugin"
      DESTINATION "${PELMWEB_CONTAINER_PLUGIN_INSTALL_DESTINATION}")
  endforeach()
endfunction()
