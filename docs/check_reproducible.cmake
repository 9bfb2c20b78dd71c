# cmake -DSOURCE=<dir> -DWORK=<dir> -DCPACK=<cpack> -DJOBS=<n>
#       -DTARGETS=a|b -DOPTIONS=-Dx=y|... -P check_reproducible.cmake
#
# Makes the Debian package twice from the same source, in two fresh build
# folders at different paths one after the other, and fails unless the two
# .deb files are the same bytes. The first is made with SOURCE_DATE_EPOCH
# unset, the second with it set to the commit's time (or the changelog's
# date outside a checkout), so the same bytes also show that the default is
# that time. Neither unstripped binary may name the source or build folder.
# Builds only TARGETS, the ones the package installs, configured with
# OPTIONS (those of the build under test).

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " cmd)
    message(FATAL_ERROR "${cmd}: status ${rc}\n${out}")
  endif()
endfunction()

# package(<dir> <env>...): configures and builds in <dir>, makes the package
# there under `cmake -E env <env>...`, and checks the binary for paths.
function(package dir)
  string(REPLACE "|" ";" targets "${TARGETS}")
  string(REPLACE "|" ";" options "${OPTIONS}")
  run(${CMAKE_COMMAND} -S ${SOURCE} -B ${dir} ${options} -DTOVRENNA_TESTS=OFF -DTOVRENNA_BENCH=OFF)
  run(${CMAKE_COMMAND} --build ${dir} -j ${JOBS} --target ${targets})
  run(${CMAKE_COMMAND} -E env ${ARGN} ${CPACK} --config ${dir}/CPackConfig.cmake -G DEB -B ${dir}/deb)

  # The debug information goes into the build id, which stays in the
  # stripped binary; a folder named there would show here first.
  file(STRINGS ${dir}/tovrenna-cli names REGEX "/")
  foreach(name IN LISTS names)
    foreach(folder ${SOURCE} ${dir})
      string(FIND "${name}" "${folder}" at)
      if(at GREATER -1)
        string(SUBSTRING "${name}" ${at} 160 excerpt)
        message(FATAL_ERROR "the binary built in ${dir} names ${folder}: ${excerpt}")
      endif()
    endforeach()
  endforeach()
endfunction()

# The time the package's dates should have when SOURCE_DATE_EPOCH is unset.
set(epoch "")
execute_process(COMMAND git -C ${SOURCE} rev-parse --show-toplevel
                OUTPUT_VARIABLE top RESULT_VARIABLE rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
if(rc EQUAL 0)
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${SOURCE}" real_source)
  if(top STREQUAL real_source)
    execute_process(COMMAND git -C ${SOURCE} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  execute_process(COMMAND dpkg-parsechangelog -l ${SOURCE}/docs/debian/changelog -S Timestamp
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

file(REMOVE_RECURSE ${WORK})
string(TIMESTAMP start %s)
package(${WORK}/a --unset=SOURCE_DATE_EPOCH)
# Another depth as well as another name; at least a second later, so that
# every file's own date differs.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1)
package(${WORK}/later/b SOURCE_DATE_EPOCH=${epoch})
string(TIMESTAMP end %s)
math(EXPR seconds "${end} - ${start}")

file(GLOB a ${WORK}/a/deb/*.deb)
file(GLOB b ${WORK}/later/b/deb/*.deb)
if(NOT a OR NOT b)
  message(FATAL_ERROR "no package made: '${a}' '${b}'")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "the two builds' packages differ: ${a} ${b}")
endif()
message(STATUS "the same package twice, dates ${epoch}, in ${seconds} s")
file(REMOVE_RECURSE ${WORK})
