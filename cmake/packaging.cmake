# A Debian package of what `cmake --install` puts in place:
#   cmake --build build && (cd build && cpack)
# It gives tovrenna-cli_<version>_<arch>.deb.
# Included from docs/CMakeLists.txt, which defines tovrenna_gzip().
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovrenna-cli)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tovrenn developers <dev@tovrenn.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client of a Tovrenn node")
# Debian shows the description as it stands: lines within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "tovrenna-cli passes commands to a Tovrenn node's JSON-RPC server and prints
each result as indented JSON, generates secp256k1 key pairs with their
addresses locally, and shows a live one-line status of the node.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tovrenn.invalid/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Depends, with versions, from the shared libraries the binaries link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The binaries are stripped in the package; their debug information stays
# in the build folder only. (CPack's -dbgsym package, CPACK_DEBIAN_DEBUGINFO_
# PACKAGE, lists a build path in its md5sums and lacks a copyright file.)
set(CPACK_STRIP_FILES ON)
# Stripped as Debian's dh_strip does it: without the compiler's .comment
# (and the .note section) as well. Runs after the programs' own install
# rules, which strip only the symbols. (ELF only: Apple's strip has no
# sections to remove by name.)
set(stripped)
if(CMAKE_STRIP AND NOT APPLE)
  list(APPEND stripped ${CMAKE_INSTALL_BINDIR}/tovrenna-cli)
  if(TOVRENNA_INSTALL_DEVNODE)
    list(APPEND stripped ${CMAKE_INSTALL_BINDIR}/tovrenna-devnode)
  endif()
endif()
foreach(f IN LISTS stripped)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${f}\" COMMAND_ERROR_IS_FATAL ANY)
endif()")
endforeach()

# /usr/share/doc/tovrenna-cli/copyright in the machine-readable format, its
# licence text taken from LICENSE so that the two cannot differ.
set(license_file ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license_file})
file(READ ${license_file} license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "${license_file} has no copyright line")
endif()
set(TOVRENNA_COPYRIGHT ${CMAKE_MATCH_1})
string(FIND "${license}" "Permission is hereby granted" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${license_file} is not the MIT licence text")
endif()
string(SUBSTRING "${license}" ${start} -1 license)
string(STRIP "${license}" license)
# A field's continuation lines start with a space; an empty one is " .".
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
set(TOVRENNA_LICENSE_TEXT " ${license}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright.in
               ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright @ONLY)

tovrenna_gzip(${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog
              ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright
              ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The dates in the package: SOURCE_DATE_EPOCH, or the commit's time.
set(TOVRENNA_CHANGELOG ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog)
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack_options.cmake.in
               ${PROJECT_BINARY_DIR}/cpack_options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_options.cmake)

include(CPack)
