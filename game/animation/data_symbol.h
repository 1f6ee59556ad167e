// A game variable known only by its symbol: the executable's symbol table places it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game {

class DataSymbol {
 public:
  explicit constexpr DataSymbol(const char* name) : name_(name) {}
  const char* name() const { return name_; }
  // The symbol's guest address. An executable whose symbols lack it cannot run the code
  // that reads it: that ends the program with "FATAL: no symbol <name> in the executable".
  GuestAddr addr() const;

 private:
  const char* name_;
  mutable size_t hint_ = 0;  // where the name was found last; checked before use
};

}  // namespace gm3::game
