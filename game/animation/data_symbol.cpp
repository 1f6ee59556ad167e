/*
 * Resolves a symbol's name to its guest address, trying the index of the last hit before a linear
 * scan of the symbol table; a name found nowhere ends the program.
 */
#include "game/animation/data_symbol.h"

#include <cstring>

#include "runtime/core/dispatcher.h"
#include "runtime/core/symbol_lookups.h"

namespace gm3::game {

GuestAddr DataSymbol::find() const {
  note_symbol_lookup(name_);
  const std::span<const GuestSymbol> symbols = guest_symbol_table();
  // A replaced table may be shorter or reordered, so the remembered index is checked for range and
  // name.
  if (hint_ < symbols.size() && std::strcmp(symbols[hint_].name, name_) == 0) return symbols[hint_].guest_addr;
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (std::strcmp(symbols[i].name, name_) == 0) {
      hint_ = i;
      return symbols[i].guest_addr;
    }
  }
  end_for_missing_symbol(name_);
}

}  // namespace gm3::game
