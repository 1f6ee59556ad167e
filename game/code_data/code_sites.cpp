/*
 * Locates functions of the loaded executable, walks their instructions and draws constants from
 * the calls that the walk records. A name or an address becomes a code span, the span becomes a
 * walk, and the two text readers at the end filter that walk's calls by target and constant
 * arguments. A result is given only when the evidence points to one answer; otherwise the reason
 * is logged and the caller gets an empty optional. Guest memory and the function table must be in
 * place before any of this is called.
 */
#include "game/code_data/code_sites.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/log_once.h"
#include "runtime/core/memory.h"

namespace gm3::game::code_sites {

std::optional<code::CodeSpan> function_code(const char* name) {
  const std::optional<code::CodeSpan> fn = code::function_named(name, kMaxFunctionBytes);
  if (!fn) {
    // Several readers may look at one function's code: a function the executable does not name
    // is said once for the function table in force (a new table, a new executable, says again).
    static std::mutex mutex;
    static uint64_t said_for = 0;
    static LogOnceSet said;
    std::lock_guard<std::mutex> lock(mutex);
    // The set of names already reported belongs to one version of the function table. Clearing it
    // when the version changes lets a name missing from the next table be logged again.
    if (const uint64_t version = guest_function_table_version(); version != said_for) {
      said.reset();
      said_for = version;
    }
    log_once(said, name, "the executable does not name this function's code; what it holds stays unread");
  }
  return fn;
}

// Looks for the nearest known function start above `addr`, with kMaxFunctionBytes as the cap. With
// other functions at addr + 0x120 and addr + 0x400, the size handed on is 0x120; with none nearer
// than the cap it is 0x8000. The table need not be sorted, since every row is compared.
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

// Unlike function_code, this takes a span the caller already has, so one lookup can serve both the
// walk and later checks against the span.
std::optional<code::Walk> walk_code_of(const char* name, const code::CodeSpan& fn) {
  code::WalkLimits limits = kWholeLimits;
  // The shared limits leave gp unset; it is filled in here so that addresses the code forms
  // relative to gp can be worked out.
  limits.gp = kGameGp;
  code::Walk w = code::walk_code(fn.begin, fn, {}, limits);
  // A walk cut short is thrown away whole. Callers conclude things from what is absent, such as a
  // second table or a second bank, and a partial walk cannot support that.
  if (w.exhausted) {
    log_printf("%s: the function's code is too long to read; what it holds stays unread", name);
    return std::nullopt;
  }
  return w;
}

std::optional<uint32_t> function_address(const char* name) {
  // Only a symbol of kind 1 is accepted, so another kind of symbol with the same name does not
  // stop the search; it goes on to the program's own rows, where an address of 0 counts as not
  // placed.
  if (const GuestSymbol* s = find_guest_symbol_by_name(name); s != nullptr && s->kind == 1) return s->guest_addr;
  for (const GuestFunction& f : guest_function_table())
    if (f.name != nullptr && f.guest_addr != 0 && std::string_view(f.name) == name) return static_cast<uint32_t>(f.guest_addr);
  return std::nullopt;
}

// Rebuilds the order of the comparisons from links between calls. If calls 0, 1 and 2 compare
// texts A, B and C, and each names the one before as its previous call, `next` becomes A to B and
// B to C, A is the one text that follows nothing, and the chain is A, B, C.
std::optional<std::vector<uint32_t>> compared_texts(const char* who, const code::CodeSpan& fn, uint32_t compare,
                                                    const std::vector<uint32_t>& lengths) {
  constexpr uint32_t kMaxText = 256;
  const auto not_read = [who](const char* why) -> std::optional<std::vector<uint32_t>> {
    log_printf("%s: its keyword texts are not read from the code (%s); the command changes nothing", who, why);
    return std::nullopt;
  };
  // Each instruction once, in the state of the first path there: a call's previous call is then
  // the comparison whose failure led to it.
  const code::Walk w = code::walk_code(fn.begin, fn, {}, {8192, kGameGp, false, 1, false});
  if (w.exhausted) return not_read("its code is too long to read");
  std::map<size_t, uint32_t> text_of;  // comparison call -> its text
  for (size_t i = 0; i < w.calls.size(); ++i) {
    const code::Call& c = w.calls[i];
    if (c.target != compare) continue;
    const auto text = [&c](uint32_t k) -> std::optional<uint32_t> {
      if (!c.args[k] || !code::text_length(static_cast<uint32_t>(*c.args[k]), kMaxText)) return std::nullopt;
      return static_cast<uint32_t>(*c.args[k]);
    };
    const std::optional<uint32_t> first = text(0), second = text(1);
    // Exactly one of the two arguments must be a constant text. With both or neither there is no
    // telling which side is the keyword.
    if (first.has_value() == second.has_value()) return not_read("a comparison with no constant text or with two");
    text_of[i] = first ? *first : *second;
  }
  if (text_of.empty()) return not_read("no comparison with a text");
  std::map<uint32_t, uint32_t> next;  // text -> the text compared when it does not match
  std::set<uint32_t> texts, followers;
  for (const auto& [i, t] : text_of) {
    texts.insert(t);
    const std::optional<size_t> p = w.calls[i].previous;
    // A comparison reached from some other call adds no link. Its text then counts as a possible
    // head, and a second head makes the read fail below.
    if (!p || text_of.count(*p) == 0) continue;
    const uint32_t before = text_of.at(*p);
    // A text may have one successor only. Repeating the same link is harmless, but a text that
    // follows itself or leads to two different texts is refused.
    if (before == t || (next.count(before) != 0 && next.at(before) != t)) return not_read("the comparisons form no chain");
    next[before] = t;
    followers.insert(t);
  }
  std::vector<uint32_t> heads;
  for (uint32_t t : texts)
    if (followers.count(t) == 0) heads.push_back(t);
  if (heads.size() != 1) return not_read("the comparisons form no single chain");
  // The size bound ends the loop when the links run in a circle. For A to B, B to C and C to B,
  // the chain grows to four entries against three texts and is refused by the next check.
  std::vector<uint32_t> chain{heads[0]};
  while (next.count(chain.back()) != 0 && chain.size() <= texts.size()) chain.push_back(next.at(chain.back()));
  if (chain.size() != texts.size()) return not_read("the comparisons form no single chain");
  if (chain.size() != lengths.size()) return not_read("not as many texts as the command has keywords");
  // Lengths are matched by position, so the caller must list them in the order in which the code
  // tries the keywords.
  for (size_t k = 0; k < chain.size(); ++k)
    if (!code::is_text_of_length(chain[k], lengths[k])) return not_read("a text is not of its keyword's length");
  std::string shown;
  for (uint32_t t : chain) {
    char at[16];
    std::snprintf(at, sizeof at, "%08X", t);
    shown += std::string(shown.empty() ? "" : ", ") + "\"" + reinterpret_cast<const char*>(guest_ram_ptr(t)) + "\" (" + at + ")";
  }
  log_printf("%s: its keyword texts read from the code: %s", who, shown.c_str());
  return chain;
}

std::optional<uint32_t> bank_played(const char* who, const code::Walk& w, int32_t effect, int32_t third,
                                    uint32_t length) {
  std::set<uint32_t> banks;
  bool unknown = false;
  for (const code::Call& c : w.calls) {
    // An effect or third argument that the walk could not work out compares unequal to the wanted
    // number, so such a call is passed over.
    if (c.target != 0x018CB6A0u || c.args[1] != effect || c.args[2] != third) continue;  // SSPlaySE
    if (c.args[0]) banks.insert(static_cast<uint32_t>(*c.args[0]));
    else unknown = true;
  }
  // The order of these tests matters: the set's first element is read only once the set is known
  // to hold exactly one bank. Several calls with the same bank address count as one.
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
