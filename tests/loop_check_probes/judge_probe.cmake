# Judges the loop check (tests/tools/loop_check.py) on probe sources: the check must list as
# failing the loops on the lines of the first probe marked "// listed" (by file:line), and no
# other loop; find the end of those marked "// passes" in data and pass them (by a take or a
# bound comment), and pass no other loop; exit 1 when it lists any, 0 when it lists none.
#
#   cmake -DGM3_PYTHON=<python3> -DGM3_SOURCE_DIR=<tree> -DGM3_PROBES=a.cpp,b.cpp
#         -P tests/loop_check_probes/judge_probe.cmake
cmake_policy(SET CMP0057 NEW)

foreach(var GM3_PYTHON GM3_SOURCE_DIR GM3_PROBES)
  if(NOT ${var})
    message(FATAL_ERROR "judge_probe: ${var} not given")
  endif()
endforeach()

string(REPLACE "," ";" GM3_PROBES "${GM3_PROBES}")
execute_process(COMMAND "${GM3_PYTHON}" "${GM3_SOURCE_DIR}/tests/tools/loop_check.py" -j 2 --explain --files ${GM3_PROBES}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(said "${out}${err}")

list(GET GM3_PROBES 0 probe)
get_filename_component(name "${probe}" NAME)
file(STRINGS "${probe}" lines)
set(expected "")
set(passing "")
set(n 0)
foreach(line IN LISTS lines)
  math(EXPR n "${n} + 1")
  if(line MATCHES "// listed$")
    list(APPEND expected "${name}:${n}")
  elseif(line MATCHES "// passes$")
    list(APPEND passing "${name}:${n}")
  endif()
endforeach()

# The loops the check said of in one way: the file:line at the start of each line of its
# output that goes on with `words`.
function(said_of out words)
  string(REGEX MATCHALL "(^|\n)[^\n: ]+\\.(cpp|h):[0-9]+: ${words}" found "${said}")
  set(places "")
  foreach(f IN LISTS found)
    string(REGEX REPLACE "^\n?([^\n:]+:[0-9]+): .*$" "\\1" f "${f}")
    list(APPEND places "${f}")
  endforeach()
  set(${out} "${places}" PARENT_SCOPE)
endfunction()

# Each marked place against what the check said, both ways.
function(compare marked found missing_text extra_text)
  foreach(m IN LISTS marked)
    if(NOT m IN_LIST found)
      string(APPEND wrong "${missing_text}: ${m}\n")
    endif()
  endforeach()
  foreach(f IN LISTS found)
    if(NOT f IN_LIST marked)
      string(APPEND wrong "${extra_text}: ${f}\n")
    endif()
  endforeach()
  set(wrong "${wrong}" PARENT_SCOPE)
endfunction()

said_of(listed "in ")                 # failing: "file:line: in function: ..."
said_of(passed "(takes|bounded)")     # passing: "file:line: takes ..." or "bounded by its comment"
set(wrong "")
compare("${expected}" "${listed}" "not listed" "listed, though it should not be")
compare("${passing}" "${passed}" "not found to pass" "passed, though it is not marked to")
list(LENGTH expected count)
if(count GREATER 0 AND NOT status EQUAL 1)
  string(APPEND wrong "exit status ${status} where loops are listed (1 expected)\n")
elseif(count EQUAL 0 AND NOT status EQUAL 0)
  string(APPEND wrong "exit status ${status} where no loop is listed (0 expected)\n")
endif()
if(wrong)
  message(FATAL_ERROR "${name}:\n${wrong}the check said:\n${said}")
endif()
list(LENGTH passing passes)
message(STATUS "${name}: the check lists the ${count} loops marked and passes the ${passes} marked, no other")
