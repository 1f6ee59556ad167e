#include "game/animation/data_symbol.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/dispatcher.h"
#include "runtime/core/fatal.h"

namespace gm3::game {

namespace {

// `name` itself or `name$N`, the form the symbol table gives a function's static.
bool names_static(const char* symbol, const char* name) {
  const size_t n = std::strlen(name);
  if (std::strncmp(symbol, name, n) != 0) return false;
  if (symbol[n] == 0) return true;
  if (symbol[n] != '$' || symbol[n + 1] == 0) return false;
  for (const char* c = symbol + n + 1; *c != 0; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

}  // namespace

GuestAddr DataSymbol::find() const {
  const std::span<const GuestSymbol> symbols = guest_symbol_table();
  if (near_ != nullptr) {
    const GuestSymbol* anchor = find_guest_symbol_by_name(near_);
    const GuestSymbol* best = nullptr;
    uint32_t best_gap = 0;
    for (const GuestSymbol& s : symbols) {
      if (s.kind != 0 || !names_static(s.name, name_)) continue;
      const uint32_t gap = anchor == nullptr ? 0
                           : s.guest_addr > anchor->guest_addr ? s.guest_addr - anchor->guest_addr
                                                               : anchor->guest_addr - s.guest_addr;
      if (best == nullptr || gap < best_gap) best = &s, best_gap = gap;
    }
    if (best != nullptr) return best->guest_addr;
    std::fprintf(stderr, "FATAL: no symbol %s in the executable\n", name_);
    fatal_abort();
  }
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
