// What the sites read from the game's code share: a function's bytes by its symbol, a walk over
// all of it, and the sound bank a function plays an effect from.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/core/code_reader.h"

namespace gm3::game::code_sites {

constexpr uint32_t kMaxFunctionBytes = 0x8000;
// A walk over one case of a switch, and over a whole function (through its jump tables).
// Paths that meet again go on a few times, so that what each brings is seen.
inline constexpr code::WalkLimits kCaseLimits{4096, std::nullopt, false, 4};
inline constexpr code::WalkLimits kWholeLimits{16384, std::nullopt, true, 4};

// The code of the function the executable names so; logs "<name>: the executable does not name
// this function's code" when it does not.
std::optional<code::CodeSpan> function_code(const char* name);
// The code of the function at `addr` (where the game has it): its symbol's size, or up to the
// next function the program knows; none (logged) when that leaves main RAM.
std::optional<code::CodeSpan> function_code_at(const char* name, uint32_t addr);
// A walk over all of that function's code (none, logged, when it is not named or too long).
std::optional<code::Walk> walk_function(const char* name);
std::optional<code::Walk> walk_code_of(const char* name, const code::CodeSpan& fn);
// Where a function the code calls lies: the executable's function symbol of that name, else the
// program's own row for it (a function the build places at the address the game has it, whose
// symbol the executable may lack); none when neither places it. The row counts because the
// calls in the game's code go to the same address that row gives.
std::optional<uint32_t> function_address(const char* name);
// The texts `who`'s code compares an argument with through calls of `compare` (the text one of
// the call's first two arguments), in the order the code tries them: a chain of such calls, each
// made on the path where the one before found no match. None (logged under `who`) unless the
// chain has exactly as many texts as `lengths`, the k-th of lengths[k] characters, all different.
std::optional<std::vector<uint32_t>> compared_texts(const char* who, const code::CodeSpan& fn, uint32_t compare,
                                                    const std::vector<uint32_t>& lengths);
// The bank-name text that `who` plays sound `effect` from with third argument `third`: the one
// constant its calls of SSPlaySE with those arguments pass, a text of `length` characters.
// None (logged under `who`) when no call, calls with several names, or no such text.
std::optional<uint32_t> bank_played(const char* who, const code::Walk& w, int32_t effect, int32_t third,
                                    uint32_t length);

}  // namespace gm3::game::code_sites
