# The rule of calls by guest address: only an address the code itself names may stop the
# runtime. The compiler holds it: call_guest, call_guest_thunk, call_guest_indirect and
# find_guest_function take a CodeAddr (runtime/core/dispatcher.h), which only a constant
# expression makes or copies (its constructors are consteval, so it is not trivially copyable),
# and they are objects whose address cannot be taken, so every build of the tree checks every
# call. A word read from guest memory (a jump or command table, a callback in a record, a
# handler or thread entry the game registered) reaches code only through call_guest_from_data,
# or is looked up by find_guest_function_from_data, where a word that names no code calls
# nothing.
#
# This script judges one probe source with the compiler:
#   GM3_EXPECT=refused   the compiler refuses it, at the line marked "// refused", for a value
#                        that is no constant expression;
#   GM3_EXPECT=compiles  the compiler takes it.
#
#   cmake -DGM3_CXX=<compiler> -DGM3_SOURCE_DIR=<tree> -DGM3_PROBE=<file> -DGM3_EXPECT=refused
#         -P cmake/check_guest_calls.cmake

foreach(var GM3_CXX GM3_SOURCE_DIR GM3_PROBE GM3_EXPECT)
  if(NOT ${var})
    message(FATAL_ERROR "check_guest_calls: ${var} not given")
  endif()
endforeach()

# The compiler's own words, whatever the locale.
set(ENV{LC_ALL} C)
execute_process(COMMAND "${GM3_CXX}" -std=c++20 -fsyntax-only "-I${GM3_SOURCE_DIR}" "${GM3_PROBE}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(said "${out}${err}")
get_filename_component(name "${GM3_PROBE}" NAME)

if(GM3_EXPECT STREQUAL "compiles")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: the allowed forms of calls by guest address do not compile:\n${said}")
  endif()
  message(STATUS "${name}: the allowed forms of calls by guest address compile")
  return()
endif()

if(NOT GM3_EXPECT STREQUAL "refused")
  message(FATAL_ERROR "check_guest_calls: GM3_EXPECT is refused or compiles, not ${GM3_EXPECT}")
endif()
file(STRINGS "${GM3_PROBE}" lines)
set(line 0)
set(marked 0)
foreach(text IN LISTS lines)
  math(EXPR line "${line} + 1")
  if(text MATCHES "// refused")
    set(marked ${line})
  endif()
endforeach()
if(marked EQUAL 0)
  message(FATAL_ERROR "${name}: no line is marked \"// refused\"")
endif()
if(status EQUAL 0)
  message(FATAL_ERROR "${name}: a call by a word of guest memory compiles: the rule does not hold")
endif()
string(REPLACE "." "\\." name_pattern "${name}")
# The reasons of a refusal: a value that is no constant expression (a CodeAddr made or copied at
# run time), a CodeAddr taken by its bits (std::bit_cast wants a trivially copyable type), or
# the address of a call that takes one (its operator& is deleted).
set(reasons "constant expression|non-'constexpr' function|no matching function for call to 'bit_cast|use of deleted function")
if(NOT said MATCHES "${name_pattern}:${marked}:[0-9]+: error: [^\n]*(${reasons})")
  message(FATAL_ERROR "${name}: refused, but not at line ${marked} for a value that is no code address:\n"
                      "${said}")
endif()
message(STATUS "${name}: refused at line ${marked}: a word of guest memory is no code address")
