# The rule of calls by guest address: only an address the code itself names may stop the
# runtime. The game and the runtime reach guest code by address in two ways:
#   call_guest(ctx, addr) / call_guest_thunk(ctx, addr)  fatal when no code starts at addr, so
#       addr is a literal address or a named constant (kSomething), never a value;
#   call_guest_from_data(ctx, word, who)  any word read from guest memory (a jump or command
#       table, a callback in a record, a handler or thread entry the game registered): a word
#       that names no code calls nothing, v0 = 0, said once for who.
# call_guest_indirect, the dispatcher's own computed jump, is used by the dispatcher alone: a
# function of the game that jumps to a code address it names calls that function directly.
# This script fails when a source of game/ or runtime/ (tests aside) breaks the rule. A call
# written over several lines is refused too: the target must stand on the call's line.
#
#   cmake -DGM3_SOURCE_DIR=<tree> -P cmake/check_guest_calls.cmake

if(NOT GM3_SOURCE_DIR)
  get_filename_component(GM3_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

# The dispatcher, which defines the calls.
set(dispatcher_sources "runtime/core/dispatcher.cpp" "runtime/core/dispatcher.h")

set(named_target "(0[xX][0-9A-Fa-f]+[uU]?|k[A-Z][A-Za-z0-9_]*)")

set(violations)
file(GLOB_RECURSE sources RELATIVE "${GM3_SOURCE_DIR}"
  "${GM3_SOURCE_DIR}/runtime/*.cpp" "${GM3_SOURCE_DIR}/runtime/*.h"
  "${GM3_SOURCE_DIR}/game/*.cpp" "${GM3_SOURCE_DIR}/game/*.h" "${GM3_SOURCE_DIR}/game/*.inc")
foreach(src ${sources})
  # Tests and their fixtures call whatever they test.
  if(src MATCHES "_test\\.cpp$" OR src MATCHES "_test_[a-z_]+\\.h$" OR src MATCHES "_fixture\\.h$")
    continue()
  endif()
  list(FIND dispatcher_sources "${src}" own)
  if(NOT own EQUAL -1)
    continue()
  endif()
  file(READ "${GM3_SOURCE_DIR}/${src}" content)
  if(NOT content MATCHES "call_guest")
    continue()
  endif()
  # One list element a line: what would split or join list elements (; [ ]) is put aside first.
  string(REPLACE ";" " " content "${content}")
  string(REPLACE "[" "<" content "${content}")
  string(REPLACE "]" ">" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  foreach(line ${lines})
    if(NOT line MATCHES "call_guest")
      continue()
    endif()
    # A line comment says nothing to the compiler.
    string(REGEX REPLACE "//.*$" "" code "${line}")
    string(STRIP "${code}" shown)
    if(code MATCHES "(^|[^A-Za-z0-9_])call_guest_indirect([^A-Za-z0-9_]|$)")
      list(APPEND violations "${src}: call_guest_indirect outside the dispatcher: ${shown}")
    elseif(code MATCHES "(^|[^A-Za-z0-9_])call_guest(_thunk)?[ \t]*\\(")
      string(REGEX MATCH "(^|[^A-Za-z0-9_])call_guest(_thunk)?[ \t]*\\([^,()]+,[ \t]*${named_target}[ \t]*\\)" named
             "${code}")
      if(NOT named)
        list(APPEND violations "${src}: a call by address whose target the code does not name: ${shown}")
      endif()
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "calls by guest address against the rule (a word of guest memory goes through "
                      "call_guest_from_data):\n  ${text}")
endif()
message(STATUS "guest calls: every target read from guest memory goes through call_guest_from_data")
