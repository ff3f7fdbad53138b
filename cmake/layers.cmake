# SPDX-License-Identifier: GPL-3.0-or-later
# The layer table: each layer is one folder of src/ and one static library, tarnview_<layer>,
# that links the layers after its name and nothing above it. A target sees only the headers of
# its own folder and of the layers it links (each layer publishes a folder that holds a link to
# its own source folder alone), so an include that reaches up or sideways fails to compile.
# README.md, docs/architecture.md and CONTRIBUTING.md point here instead of copying the table.
#
#   layer        may use
set(TARNVIEW_LAYER_TABLE
    "core        |"
    "frontend    | core"
    "equaliser   | core"
    "picture     | core"
    "displays    | core frontend"
    "engine      | core frontend equaliser picture displays"
    "transmit    | core storage"
    "iq          | core"
    "storage     |"
    "audio_files | storage"
    "video       | core picture storage"
    "gallery     | core picture engine storage"
    "sources     | core audio_files transmit iq"
    "qt_capture  | sources"
    "station     | core engine gallery sources storage audio_files video"
    "live        | core picture displays engine"
    "ui          | core frontend equaliser picture displays engine transmit storage audio_files gallery sources qt_capture station video iq"
    "cli         | core frontend equaliser picture displays engine transmit storage audio_files gallery sources station video iq live")

foreach(row IN LISTS TARNVIEW_LAYER_TABLE)
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} layer)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${row}" ${bar} -1 uses)
  string(STRIP "${layer}" layer)
  separate_arguments(uses)
  set(TARNVIEW_LAYER_${layer} TRUE)
  set(TARNVIEW_USES_${layer} ${uses})
endforeach()

# A folder holding one link, NAME -> FOLDER, for targets that may include "NAME/...".
function(tarnview_header_view out name folder)
  set(view ${PROJECT_BINARY_DIR}/header_views/${name})
  file(MAKE_DIRECTORY ${view})
  file(CREATE_LINK ${folder} ${view}/${name} SYMBOLIC)
  set(${out} ${view} PARENT_SCOPE)
endfunction()

# tarnview_layer(LAYER [TARGET name] [SOURCES ...] [LINK outside libraries ...])
# The layer's library (tarnview_LAYER unless TARGET names it), linking the layers the table
# allows and the outside libraries given; its headers are published to whoever links it.
function(tarnview_layer layer)
  cmake_parse_arguments(arg "" "TARGET" "SOURCES;LINK" ${ARGN})
  if(NOT TARNVIEW_LAYER_${layer})
    message(FATAL_ERROR "layer ${layer} is not in the layer table (cmake/layers.cmake)")
  endif()
  set(target tarnview_${layer})
  if(arg_TARGET)
    set(target ${arg_TARGET})
  endif()
  add_library(${target} STATIC ${arg_SOURCES})
  tarnview_header_view(view ${layer} ${PROJECT_SOURCE_DIR}/src/${layer})
  target_include_directories(${target} PUBLIC ${view})
  foreach(used IN LISTS TARNVIEW_USES_${layer})
    target_link_libraries(${target} PUBLIC tarnview_${used})
  endforeach()
  target_link_libraries(${target} PUBLIC ${arg_LINK})
endfunction()

# tarnview_module(NAME [SOURCES ...] [LINK libraries ...])
# A module loaded by the programs when a command needs it (storage/program_module.h): the part
# that brings a large library with it. It shows only what it marks as exported, and nothing of
# the static libraries it holds, so that no symbol of it can stand in for one of the program's.
set(TARNVIEW_MODULE_BUILD_DIR ${PROJECT_BINARY_DIR}/modules)
# A folder of their own below the private one: CPack would otherwise run ldconfig for them.
set(TARNVIEW_MODULE_INSTALL_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/tarnview/modules)
function(tarnview_module name)
  cmake_parse_arguments(arg "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} MODULE ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LINK})
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  if(NOT TARNVIEW_SANITIZE)
    # Under the sanitizers a module calls their runtime, which only the program holds.
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON
                        LIBRARY_OUTPUT_DIRECTORY ${TARNVIEW_MODULE_BUILD_DIR})
  set_property(GLOBAL APPEND PROPERTY TARNVIEW_MODULES ${name})
endfunction()

# tarnview_add_test(NAME SOURCES ... [LINK libraries ...] [QT] [LABEL label])
# A unit test beside its code, labelled `unit` so that `ctest -L unit` runs the fast ones (the
# end-to-end tests in tests/ give their own label). It links what it names: its own layer, and
# any lower layer it checks its code against. QT makes a Qt Test program (run offscreen)
# instead of a GoogleTest one. Nothing at all when TARNVIEW_TESTS is OFF.
# Where headers are precompiled (CMakeLists.txt), GoogleTest's is made once and shared by every
# GoogleTest program, and Qt Test's once per Qt Test program (they link different Qt modules, so
# their definitions differ): parsed for every test source they took most of its compile time.
if(TARNVIEW_TESTS)
  set(anchor ${PROJECT_BINARY_DIR}/gtest_pch.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// The object that carries GoogleTest's precompiled header.\n")
  add_library(tarnview_gtest_pch OBJECT ${anchor})
  target_link_libraries(tarnview_gtest_pch PRIVATE GTest::gtest)
  target_precompile_headers(tarnview_gtest_pch PRIVATE <gtest/gtest.h>)
endif()

function(tarnview_add_test name)
  if(NOT TARNVIEW_TESTS)
    return()
  endif()
  cmake_parse_arguments(arg "QT" "LABEL" "SOURCES;LINK" ${ARGN})
  if(NOT arg_LABEL)
    set(arg_LABEL unit)
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LINK})
  if(arg_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE Qt6::Test)
    target_precompile_headers(${name} PRIVATE <QTest>)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${arg_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    target_precompile_headers(${name} REUSE_FROM tarnview_gtest_pch)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${arg_LABEL})
  endif()
endfunction()
