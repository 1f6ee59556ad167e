#include "game/animation/data_symbol.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/dispatcher.h"
#include "runtime/core/fatal.h"

namespace gm3::game {

GuestAddr DataSymbol::addr() const {
  const std::span<const GuestSymbol> symbols = guest_symbol_table();
  if (hint_ < symbols.size() && std::strcmp(symbols[hint_].name, name_) == 0) return symbols[hint_].guest_addr;
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (std::strcmp(symbols[i].name, name_) == 0) {
      hint_ = i;
      return symbols[i].guest_addr;
    }
  }
  std::fprintf(stderr, "FATAL: no symbol %s in the executable\n", name_);
  fatal_abort();
}

}  // namespace gm3::game
