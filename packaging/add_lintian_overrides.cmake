# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) between installing into its staging folder and packing
# it: lintian's overrides belong to the Debian package alone, not to an install in /usr/local.
file(GLOB doc_dirs LIST_DIRECTORIES true
     "${CPACK_TEMPORARY_DIRECTORY}/*${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/tarnview")
list(LENGTH doc_dirs found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "no single share/doc/tarnview staged under ${CPACK_TEMPORARY_DIRECTORY}: "
                      "${doc_dirs}")
endif()
cmake_path(GET doc_dirs PARENT_PATH doc_root)
set(overrides "${doc_root}/../lintian/overrides/tarnview")
file(MAKE_DIRECTORY "${doc_root}/../lintian/overrides")
file(COPY_FILE "${CPACK_TARNVIEW_LINTIAN_OVERRIDES}" "${overrides}")
file(CHMOD "${overrides}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
