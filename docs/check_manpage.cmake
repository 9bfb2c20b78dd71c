# cmake -DPAGE=<file> -P check_manpage.cmake: fails unless groff renders the
# page with every warning enabled, exit status 0 and nothing on stderr.
execute_process(COMMAND groff -ww -man -Tutf8 -z ${PAGE}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff -ww on ${PAGE}: status ${rc}\n${err}")
endif()
