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

# What the check listed: each failing loop's file:line at the start of a line of its output.
string(REGEX MATCHALL "(^|\n)[^\n:]+\\.(cpp|h):[0-9]+: in " found "${said}")
set(listed "")
foreach(f IN LISTS found)
  string(REGEX REPLACE "^\n?([^\n:]+:[0-9]+): in $" "\\1" f "${f}")
  list(APPEND listed "${f}")
endforeach()

# What it passed: "file:line: takes ..." or "file:line: bounded by its comment".
string(REGEX MATCHALL "(^|\n)[^\n: ]+\\.(cpp|h):[0-9]+: (takes|bounded)" found "${said}")
set(passed "")
foreach(f IN LISTS found)
  string(REGEX REPLACE "^\n?([^\n:]+:[0-9]+): [a-z]+$" "\\1" f "${f}")
  list(APPEND passed "${f}")
endforeach()

set(wrong "")
foreach(e IN LISTS passing)
  if(NOT e IN_LIST passed)
    string(APPEND wrong "not found to pass: ${e}\n")
  endif()
endforeach()
foreach(p IN LISTS passed)
  if(NOT p IN_LIST passing)
    string(APPEND wrong "passed, though it is not marked to: ${p}\n")
  endif()
endforeach()
foreach(e IN LISTS expected)
  if(NOT e IN_LIST listed)
    string(APPEND wrong "not listed: ${e}\n")
  endif()
endforeach()
foreach(l IN LISTS listed)
  if(NOT l IN_LIST expected)
    string(APPEND wrong "listed, though it should not be: ${l}\n")
  endif()
endforeach()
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
