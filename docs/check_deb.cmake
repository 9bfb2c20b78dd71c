# cmake -DSTEP=build|lintian|hardening|unpack -DDIR=<dir> -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake>
#       -DEXPECTED=a|b -DUNEXPECTED=c -DHARDENED=ON|OFF -DFORTIFIED=ON|OFF -P check_deb.cmake
# build:   makes the Debian package of the build into a fresh DIR.
# lintian: fails on any error or warning that lintian reports on it, and on
#          the stripping tag and (when HARDENED) the hardening tags, which
#          are only informational.
# hardening: the packaged binary is built as Debian builds its own: a
#          position-independent executable with read-only relocations bound
#          at start, a stack protector, fortified functions (when
#          FORTIFIED), no .comment; and hardening-check says so too.
# unpack:  unpacks it under DIR/root and checks what a user gets: the files
#          (EXPECTED and UNEXPECTED, under /usr), a binary that runs, a man
#          page that renders without warnings, versioned Depends, and a
#          changelog whose latest entry is the package's version.

# run(<name> command...): fails unless the command exits with status 0;
# sets <name>_OUT and <name>_ERR.
function(run name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " cmd)
    message(FATAL_ERROR "${cmd}: status ${rc}\n${out}${err}")
  endif()
  set(${name}_OUT "${out}" PARENT_SCOPE)
  set(${name}_ERR "${err}" PARENT_SCOPE)
endfunction()

function(the_package var)  # the one .deb in DIR
  file(GLOB debs ${DIR}/*.deb)
  list(LENGTH debs n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "expected one .deb in ${DIR}, found ${n}: ${debs}")
  endif()
  set(${var} ${debs} PARENT_SCOPE)
endfunction()

if(STEP STREQUAL "build")
  file(REMOVE_RECURSE ${DIR})
  file(MAKE_DIRECTORY ${DIR})
  # Its own output folder, so that it shares nothing with a `cpack` run in
  # the build folder.
  run(cpack ${CPACK} --config ${CONFIG} -G DEB -B ${DIR})
  the_package(deb)
  message(STATUS "made ${deb}")

elseif(STEP STREQUAL "lintian")
  find_program(LINTIAN lintian)
  if(NOT LINTIAN)
    message(FATAL_ERROR "lintian is not installed (scripts/setup.sh installs it)")
  endif()
  the_package(deb)
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning --display-info ${deb}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "lintian ${deb}: status ${rc}\n${out}${err}")
  if(NOT rc EQUAL 0 OR "${out}${err}" MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian found errors or warnings")
  endif()
  set(tags binary-has-unneeded-section)
  if(HARDENED)
    list(APPEND tags hardening-no-bindnow hardening-no-pie hardening-no-relro)
  endif()
  if(FORTIFIED)
    list(APPEND tags hardening-no-fortify-functions)
  endif()
  foreach(tag IN LISTS tags)
    if("${out}${err}" MATCHES ": ${tag} ")
      message(FATAL_ERROR "lintian: ${tag}")
    endif()
  endforeach()

elseif(STEP STREQUAL "hardening")
  the_package(deb)
  set(root ${DIR}/hardening)
  file(REMOVE_RECURSE ${root})
  run(x dpkg -x ${deb} ${root})
  set(bin ${root}/usr/bin/tovrenna-cli)
  # check(<what> <readelf option> <regex>): the answer of readelf must match.
  function(check what option regex)
    run(elf readelf -W ${option} ${bin})
    if(NOT elf_OUT MATCHES "${regex}")
      message(FATAL_ERROR "the packaged binary has no ${what} (readelf ${option}):\n${elf_OUT}")
    endif()
  endfunction()
  check("position-independent code" -h "Type: +DYN ")
  check("PIE flag" -d "\\(FLAGS_1\\) +Flags:[A-Z ]* PIE")
  check("immediate binding" -d "\\(FLAGS\\) +[A-Z_ ]*BIND_NOW|\\(FLAGS_1\\) +Flags:[A-Z ]* NOW")
  check("read-only relocations" -l "\n +GNU_RELRO ")
  check("stack protector" --dyn-syms " __stack_chk_fail@")
  set(answers "Position Independent Executable" "Stack protected" "Read-only relocations"
              "Immediate binding")
  if(FORTIFIED)
    check("fortified function" --dyn-syms " __[a-z0-9_]+_chk@")
    list(APPEND answers "Fortify Source functions")
  endif()
  run(sections readelf -W -S ${bin})
  if(sections_OUT MATCHES "\\.comment")
    message(FATAL_ERROR "the packaged binary keeps its .comment section")
  endif()

  find_program(HARDENING_CHECK hardening-check)
  if(NOT HARDENING_CHECK)
    message(FATAL_ERROR "hardening-check is not installed (scripts/setup.sh installs devscripts)")
  endif()
  # Its status also counts stack clash and control-flow protection, which
  # read as for Debian's own curl: the probes appear only in large stack
  # frames, and Debian 12's start files carry no CET mark.
  execute_process(COMMAND ${HARDENING_CHECK} ${bin} OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "${out}${err}")
  foreach(line IN LISTS answers)
    if(NOT out MATCHES "\n ${line}: yes")
      message(FATAL_ERROR "hardening-check does not say yes to ${line}")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${root})

elseif(STEP STREQUAL "unpack")
  the_package(deb)
  set(root ${DIR}/root)
  file(REMOVE_RECURSE ${root})
  run(x dpkg -x ${deb} ${root})

  string(REPLACE "|" ";" EXPECTED "${EXPECTED}")
  string(REPLACE "|" ";" UNEXPECTED "${UNEXPECTED}")
  foreach(f IN LISTS EXPECTED)
    if(NOT EXISTS ${root}/usr/${f} OR IS_DIRECTORY ${root}/usr/${f})
      message(FATAL_ERROR "the package lacks /usr/${f}")
    endif()
  endforeach()
  foreach(f IN LISTS UNEXPECTED)
    if(EXISTS ${root}/usr/${f})
      message(FATAL_ERROR "the package holds /usr/${f}, which was not asked for")
    endif()
  endforeach()

  run(help ${root}/usr/bin/tovrenna-cli help)
  if(NOT help_ERR MATCHES "Usage:\n  tovrenna-cli ")
    message(FATAL_ERROR "the unpacked binary's help printed no usage text:\n${help_OUT}${help_ERR}")
  endif()

  # man passes --warnings on to groff; a fixed locale keeps complaints about
  # the environment out of the way.
  run(man ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANPAGER=cat PAGER=cat MANWIDTH=80
           man --warnings=w -l ${root}/usr/share/man/man1/tovrenna-cli.1.gz)
  if(NOT man_ERR STREQUAL "" OR NOT man_OUT MATCHES "tovrenna-cli - command-line client")
    message(FATAL_ERROR "man -l on the unpacked page:\n${man_ERR}\n${man_OUT}")
  endif()

  # dpkg-shlibdeps gives every library a lower bound; a missing tool would
  # leave the field empty without failing the build.
  run(depends dpkg-deb -f ${deb} Depends)
  string(STRIP "${depends_OUT}" depends)
  if(NOT depends MATCHES "(^|, )libc6 \\(>= ")
    message(FATAL_ERROR "Depends was not computed from the binary: '${depends}'")
  endif()
  string(REPLACE ", " ";" items "${depends}")
  foreach(item IN LISTS items)
    if(NOT item MATCHES "\\(>= [^)]+\\)$")
      message(FATAL_ERROR "Depends names '${item}' without a version")
    endif()
  endforeach()

  run(version dpkg-deb -f ${deb} Version)
  string(STRIP "${version_OUT}" version)
  run(changelog gzip -dc ${root}/usr/share/doc/tovrenna-cli/changelog.gz)
  if(NOT changelog_OUT MATCHES "^tovrenna-cli \\(([^)]+)\\) ")
    message(FATAL_ERROR "the changelog does not start with an entry of tovrenna-cli")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL version)
    message(FATAL_ERROR "the changelog's latest entry is ${CMAKE_MATCH_1}, the package ${version}")
  endif()
  file(REMOVE_RECURSE ${root})

else()
  message(FATAL_ERROR "STEP must be build, lintian, hardening or unpack, not '${STEP}'")
endif()
