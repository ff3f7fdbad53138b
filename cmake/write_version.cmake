# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the version header: the project's version, and the commit when built from a checkout.
# Runs at every build and rewrites the header only when the text changes, so nothing rebuilds
# needlessly and a new commit is never reported as the old one.
execute_process(COMMAND git -C "${SOURCE_DIR}" describe --always --dirty --abbrev=10
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE described ERROR_QUIET)
if(NOT described EQUAL 0)
  set(commit "")
endif()
set(text "// Generated at build time.\n#pragma once\n\nnamespace tarnview {\n\ninline constexpr const char* kVersion = \"${VERSION}\";\n// Empty when not built from a git checkout.\ninline constexpr const char* kCommit = \"${commit}\";\n\n}  // namespace tarnview\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
