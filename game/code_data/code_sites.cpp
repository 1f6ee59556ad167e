#include "game/code_data/code_sites.h"

#include <set>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game::code_sites {

std::optional<code::CodeSpan> function_code(const char* name) {
  const std::optional<code::CodeSpan> fn = code::function_named(name, kMaxFunctionBytes);
  if (!fn) log_printf("%s: the executable does not name this function's code; what it holds stays unread", name);
  return fn;
}

std::optional<code::CodeSpan> function_code_at(const char* name, uint32_t addr) {
  uint32_t next = addr + kMaxFunctionBytes;
  for (const GuestFunction& f : guest_function_table())
    if (f.guest_addr > addr && f.guest_addr < next) next = static_cast<uint32_t>(f.guest_addr);
  const std::optional<code::CodeSpan> fn = code::function_at(addr, next - addr, kMaxFunctionBytes);
  if (!fn) log_printf("%s: its code at %08X is not in guest memory; what it holds stays unread", name, addr);
  return fn;
}

std::optional<code::Walk> walk_function(const char* name) {
  const std::optional<code::CodeSpan> fn = function_code(name);
  if (!fn) return std::nullopt;
  return walk_code_of(name, *fn);
}

std::optional<code::Walk> walk_code_of(const char* name, const code::CodeSpan& fn) {
  code::WalkLimits limits = kWholeLimits;
  limits.gp = kGameGp;
  code::Walk w = code::walk_code(fn.begin, fn, {}, limits);
  if (w.exhausted) {
    log_printf("%s: the function's code is too long to read; what it holds stays unread", name);
    return std::nullopt;
  }
  return w;
}

std::optional<uint32_t> bank_played(const char* who, const code::Walk& w, int32_t effect, int32_t third,
                                    uint32_t length) {
  std::set<uint32_t> banks;
  bool unknown = false;
  for (const code::Call& c : w.calls) {
    if (c.target != 0x018CB6A0u || c.args[1] != effect || c.args[2] != third) continue;  // SSPlaySE
    if (c.args[0]) banks.insert(static_cast<uint32_t>(*c.args[0]));
    else unknown = true;
  }
  const char* why = banks.empty() ? (unknown ? "the bank it passes is not a constant" : "no such call")
                    : banks.size() > 1 ? "calls with different banks"
                    : !code::is_text_of_length(*banks.begin(), length) ? "the bank is no name of that length"
                                                                       : nullptr;
  if (why != nullptr) {
    log_printf("%s: the bank of sound %d is not read from the code (%s); that sound is not played", who, effect, why);
    return std::nullopt;
  }
  log_printf("%s: sound %d plays from bank \"%s\" (%08X), read from the code", who, effect,
             reinterpret_cast<const char*>(guest_ram_ptr(*banks.begin())), *banks.begin());
  return *banks.begin();
}

}  // namespace gm3::game::code_sites
