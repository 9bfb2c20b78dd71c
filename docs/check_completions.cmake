# cmake -DDOCS=<docs folder> -DCLI=<tovrenna-cli> -DWORK=<dir> -P check_completions.cmake
# The bash, zsh and fish completions offer the same command words and
# options, and their command words are those of the program's usage text
# (plus help). Each file passes its shell's syntax check, and fish, run for
# real, offers the words after an option's value and nothing after the
# command word.

function(words_of file regex var)  # every first group of regex in file
  file(STRINGS ${DOCS}/${file} lines REGEX "${regex}")
  set(found)
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "${regex}" hits "${line}")
    foreach(hit IN LISTS hits)
      string(REGEX MATCH "${regex}" hit "${hit}")
      list(APPEND found ${CMAKE_MATCH_1})
    endforeach()
  endforeach()
  list(SORT found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

function(expect_same what a_name a b_name b)
  if(NOT "${a}" STREQUAL "${b}")
    message(FATAL_ERROR "${what} differ:\n  ${a_name}: ${a}\n  ${b_name}: ${b}")
  endif()
endfunction()

# bash: the words of its two quoted lists, which span lines.
file(READ ${DOCS}/tovrenna-cli.bash-completion bash)
foreach(list commands options)
  if(NOT bash MATCHES "local ${list}=\"([^\"]*)\"")
    message(FATAL_ERROR "tovrenna-cli.bash-completion has no '${list}' list")
  endif()
  string(REGEX MATCHALL "[^ \t\n]+" bash_${list} "${CMAKE_MATCH_1}")
  list(SORT bash_${list})
endforeach()
list(TRANSFORM bash_options REPLACE "^--" "")

words_of(tovrenna-cli.zsh-completion "^  '([a-z]+):" zsh_commands)
words_of(tovrenna-cli.zsh-completion "--([a-z-]+)[=}]" zsh_options)
words_of(tovrenna-cli.fish-completion "^complete -c tovrenna-cli .* -a ([a-z]+) " fish_commands)
words_of(tovrenna-cli.fish-completion "^complete -c tovrenna-cli .* -l ([a-z-]+) " fish_options)
expect_same("command words" bash "${bash_commands}" zsh "${zsh_commands}")
expect_same("command words" bash "${bash_commands}" fish "${fish_commands}")
expect_same("options" bash "${bash_options}" zsh "${zsh_options}")
expect_same("options" bash "${bash_options}" fish "${fish_options}")
expect_same("options" bash "${bash_options}" wanted "help;rpc;rpc-pass;rpc-user")

# The usage text's command lines: two spaces, then the word.
execute_process(COMMAND ${CLI} help RESULT_VARIABLE rc ERROR_VARIABLE usage OUTPUT_QUIET)
if(NOT rc EQUAL 0 OR NOT usage MATCHES "\nCommands:\n(.*)\n\nOptions:")
  message(FATAL_ERROR "${CLI} help: status ${rc}, no command list:\n${usage}")
endif()
string(REGEX MATCHALL "(^|\n)  [a-z]+" usage_commands "${CMAKE_MATCH_1}")
list(TRANSFORM usage_commands STRIP)
list(APPEND usage_commands help)
list(SORT usage_commands)
expect_same("command words" bash "${bash_commands}" "usage text and help" "${usage_commands}")

foreach(shell bash zsh fish)
  find_program(${shell}_path ${shell})
  if(NOT ${shell}_path)
    message(FATAL_ERROR "${shell} is not installed (scripts/setup.sh installs it)")
  endif()
  execute_process(COMMAND ${${shell}_path} -n ${DOCS}/tovrenna-cli.${shell}-completion
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${shell} -n tovrenna-cli.${shell}-completion: status ${rc}\n${err}")
  endif()
endforeach()

# fish keeps history and settings under these; the test's own folder holds them.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(fish_env ${CMAKE_COMMAND} -E env HOME=${WORK} XDG_CONFIG_HOME=${WORK} XDG_DATA_HOME=${WORK}
    XDG_CACHE_HOME=${WORK} ${fish_path} --no-config -c)
foreach(case "tovrenna-cli --rpc http://h:1 -rpc-user u |${fish_commands}"
             "tovrenna-cli -- |${fish_commands}"
             "tovrenna-cli --rpc-pass |"
             "tovrenna-cli getblock |"
             "tovrenna-cli -- getblock |")
  string(REPLACE "|" ";" case "${case}")
  list(POP_FRONT case line)
  execute_process(COMMAND ${fish_env} "source ${DOCS}/tovrenna-cli.fish-completion; complete -C '${line}'"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "\t[^\n]*" "" out "${out}")
  string(REGEX MATCHALL "[^\n]+" offered "${out}")
  list(SORT offered)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR NOT "${offered}" STREQUAL "${case}")
    message(FATAL_ERROR "fish completes '${line}' with '${offered}', not '${case}' (status ${rc})\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
