# The hardening Debian builds its own packages with, and build paths mapped
# away so that where the tree lies leaves no trace in what is built.
#
# Where dpkg-buildflags is there, the flags are its answer for
# DEB_BUILD_MAINT_OPTIONS=hardening=+all; everywhere else the same list,
# written out below. Its optimisation and debug levels are left out (the
# build type picks those) and so is its -ffile-prefix-map, which maps the
# folder it ran in: the source and build folders are mapped below instead.
# Flags of that list that Debian 12's dpkg does not give yet (stack clash,
# CET) or that its compiler has built in (PIE) are added too, where the
# compiler takes them. Those already in CXXFLAGS and LDFLAGS (which
# debhelper fills from dpkg-buildflags) are not added again. Included from
# the top-level CMakeLists.txt.

option(TOVRENNA_HARDEN "Build with Debian's hardening flags" ON)

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

set(harden_compile -fstack-protector-strong -Wformat -Werror=format-security
                   -fstack-clash-protection -fcf-protection -fPIE)
set(harden_define -D_FORTIFY_SOURCE=2)
set(harden_link -pie -Wl,-z,relro -Wl,-z,now)

find_program(TOVRENNA_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(TOVRENNA_DPKG_BUILDFLAGS)
# dpkg_buildflags(<var> CXXFLAGS|CPPFLAGS|LDFLAGS): dpkg-buildflags' answer
# as a list, without what the build type and the path mapping decide.
function(dpkg_buildflags var which)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env
                          "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
                          ${TOVRENNA_DPKG_BUILDFLAGS} --get ${which}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${which}: status ${rc}")
  endif()
  separate_arguments(out UNIX_COMMAND "${out}")
  list(FILTER out EXCLUDE REGEX "^-(O|g|f(file|debug|macro)-prefix-map=)")
  set(${var} ${out} PARENT_SCOPE)
endfunction()

if(TOVRENNA_HARDEN AND TOVRENNA_DPKG_BUILDFLAGS)
  dpkg_buildflags(from_dpkg_compile CXXFLAGS)
  dpkg_buildflags(from_dpkg_cpp CPPFLAGS)
  dpkg_buildflags(from_dpkg_link LDFLAGS)
  set(from_dpkg_define ${from_dpkg_cpp})
  list(FILTER from_dpkg_define INCLUDE REGEX "^-D_FORTIFY_SOURCE")
  list(FILTER from_dpkg_cpp EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
  # dpkg's own values first (a later dpkg may raise the fortify level).
  if(from_dpkg_define)
    set(harden_define ${from_dpkg_define})
  endif()
  set(harden_compile ${from_dpkg_compile} ${from_dpkg_cpp} ${harden_compile})
  set(harden_link ${from_dpkg_link} ${harden_link})
  list(REMOVE_DUPLICATES harden_compile)
  list(REMOVE_DUPLICATES harden_link)
endif()

# Flags the caller gave already are not given twice: a Debian package build
# passes dpkg-buildflags' answer in CXXFLAGS and LDFLAGS, which CMake takes
# as CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS.
separate_arguments(given_compile UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
separate_arguments(given_link UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
set(given_fortify ${given_compile})
list(FILTER given_fortify INCLUDE REGEX "^-D_FORTIFY_SOURCE=")
if(given_fortify)
  set(harden_define)
endif()
if(given_compile)
  list(REMOVE_ITEM harden_compile ${given_compile})
endif()
if(given_link)
  list(REMOVE_ITEM harden_link ${given_link})
endif()

if(TOVRENNA_HARDEN)
  # Each flag only where this compiler and linker take it (-fcf-protection
  # is x86 only; Apple's linker has no -z), tried along with those taken
  # before it (-Werror=format-security wants -Wformat). The checks are
  # cached by name.
  set(taken_compile)
  foreach(flag IN LISTS harden_compile)
    string(MAKE_C_IDENTIFIER "TOVRENNA_CXX_HAS${flag}" has)
    list(JOIN taken_compile " " CMAKE_REQUIRED_FLAGS)
    check_cxx_compiler_flag(${flag} ${has})
    if(${has})
      list(APPEND taken_compile ${flag})
    endif()
  endforeach()
  unset(CMAKE_REQUIRED_FLAGS)
  set(taken_link)
  foreach(flag IN LISTS harden_link)
    string(MAKE_C_IDENTIFIER "TOVRENNA_LD_HAS${flag}" has)
    check_linker_flag(CXX ${flag} ${has})
    if(${has})
      list(APPEND taken_link ${flag})
    endif()
  endforeach()
  add_compile_options(${taken_compile})
  add_link_options(${taken_link})
  # The fortified functions need optimisation (glibc warns without it), and
  # under the sanitizers their checks would only stand in front of ASan's
  # more precise ones.
  if(harden_define AND NOT TOVRENNA_SANITIZE AND NOT TOVRENNA_FUZZ)
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;${harden_define}>")
  endif()
  list(JOIN taken_compile " " c)
  list(JOIN taken_link " " l)
  message(STATUS "Hardening: ${c} ${harden_define} (optimised builds) | link: ${l} (besides those given)")
endif()

# The source and the build folder appear in the objects (debug information,
# __FILE__) as ".": two builds from different folders give the same bytes.
# GCC tries the last mapping first; the build folder is often inside the
# source folder.
foreach(flag -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
  if(NOT flag IN_LIST given_compile)
    add_compile_options(${flag})
  endif()
endforeach()
