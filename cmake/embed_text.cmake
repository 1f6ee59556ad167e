# Writes a C++ source that holds a text file byte for byte as a constant:
#   cmake -DIN=<file> -DOUT=<source> -DNAME=<function> -P embed_text.cmake
# The source defines `std::string_view gm3::NAME()`.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUT}"
"// Generated from ${IN}; do not edit.
#include <string_view>

namespace gm3 {
namespace {
const char kText[] = {
  ${bytes}0};
}  // namespace
std::string_view ${NAME}() { return std::string_view(kText, ${size}); }
}  // namespace gm3
")
