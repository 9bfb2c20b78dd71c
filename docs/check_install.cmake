# cmake -DBUILD_DIR=<build> -DPREFIX=<dir> -DEXPECTED=a|b -DUNEXPECTED=c
#       -P check_install.cmake
# Installs the build into a fresh PREFIX and checks which files are there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()
string(REPLACE "|" ";" EXPECTED "${EXPECTED}")
string(REPLACE "|" ";" UNEXPECTED "${UNEXPECTED}")
foreach(f IN LISTS EXPECTED)
  if(NOT EXISTS ${PREFIX}/${f} OR IS_DIRECTORY ${PREFIX}/${f})
    message(FATAL_ERROR "install lacks ${f}")
  endif()
endforeach()
foreach(f IN LISTS UNEXPECTED)
  if(EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "install holds ${f}, which was not asked for")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
