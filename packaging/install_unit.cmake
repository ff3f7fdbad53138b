# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the station's systemd user unit (docs/tarnview-receive.service) with ExecStart naming
# the tarnview-cli of this very install. It runs at install time, the only moment the prefix is
# known: `cmake --install --prefix` and the package (/usr, under DESTDIR) choose their own.
# Included by cmake_install.cmake after packaging/CMakeLists.txt has set unit_source, unit_dir and
# unit_bindir (the last two relative to the prefix, or absolute).
foreach(dir unit_dir unit_bindir)
  if(IS_ABSOLUTE "${${dir}}")
    set(${dir}_full "${${dir}}")
  else()
    set(${dir}_full "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()

file(READ "${unit_source}" unit)
# systemd finds a bare name only in its own fixed search path, which holds neither ~/.local/bin
# nor any other prefix a user may install into.
string(REGEX REPLACE "\nExecStart=tarnview-cli " "\nExecStart=${unit_bindir_full}/tarnview-cli "
                     configured "${unit}")
if(configured STREQUAL unit)
  message(FATAL_ERROR "${unit_source}: no line 'ExecStart=tarnview-cli ...' to point at the "
                      "installed program")
endif()
# Written straight to its place, as nothing in the build tree may be left to whoever installs
# (often root, through sudo): DESTDIR and the install manifest as install(FILES) has them.
set(unit_path "$ENV{DESTDIR}${unit_dir_full}/tarnview-receive.service")
message(STATUS "Installing: ${unit_path}")
file(WRITE "${unit_path}" "${configured}")
file(CHMOD "${unit_path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit_path}")
