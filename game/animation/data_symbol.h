// A game variable known only by its symbol: the executable's symbol table places it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/ctx.h"
#include "runtime/core/dispatcher.h"

namespace gm3::game {

class DataSymbol {
 public:
  explicit constexpr DataSymbol(const char* name) : name_(name) {}
  const char* name() const { return name_; }
  // The symbol's guest address. An executable whose symbols lack it cannot run the code
  // that reads it: one sentence names the symbol and the file, and the program ends with exit
  // code 1 (end_for_missing_symbol).
  // Found once per symbol table: installing a table republishes the function table, whose
  // version the found address is kept with.
  GuestAddr addr() const {
    const uint64_t version = guest_function_table_version();
    if (version != version_) [[unlikely]] {
      addr_ = find();
      version_ = version;
    }
    return addr_;
  }

 private:
  GuestAddr find() const;

  const char* name_;
  mutable size_t hint_ = 0;  // where the name was found last; checked before use
  mutable uint64_t version_ = 0;  // the table version addr_ was found in; 0 = not yet
  mutable GuestAddr addr_ = 0;
};

}  // namespace gm3::game
