# SPDX-License-Identifier: GPL-3.0-or-later
# The hardening Debian builds its packages with (dpkg-buildflags, hardening=+all): checked
# string and memory functions, stack protector, control-flow protection, a position-independent
# program and a read-only relocation table resolved at start. The sanitizer and fuzzer builds go
# without: the sanitizers replace the same functions and guard the stack their own way.
if(TARNVIEW_SANITIZE OR TARNVIEW_FUZZ)
  set(hardening_default OFF)
else()
  set(hardening_default ON)
endif()
option(TARNVIEW_HARDENING "Compile and link with Debian's hardening flags" ${hardening_default})
if(NOT TARNVIEW_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# Fortification works only with optimisation (glibc warns at -O0, which -Werror makes fatal).
# A compiler that already defines it gets ours instead of a redefinition warning.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# x86 has the instructions for it; other processors reject the flag.
check_cxx_compiler_flag(-fcf-protection has_cf_protection)
if(has_cf_protection)
  add_compile_options(-fcf-protection)
endif()

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_link_options(-Wl,-z,relro -Wl,-z,now)
