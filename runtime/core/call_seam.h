// Calls between recompiled game functions, and the test seam that lets a test stand a
// double in for any game function.
//
// Game code calls another game function through call_game, never by a plain C++ call:
//
//   ctx->set_a0(chr);
//   call_game(ctx, game::asFindCharacterStruct);   // or call_game(ctx, fn, return_addr)
//   const uint32_t found = ctx->v0();
//
// The dispatcher (call_guest, call_guest_indirect) goes through the same seam, so calls by
// guest address and direct calls are replaced alike. With no double installed a call costs
// one load and one predictable branch on top of the direct call (bench/core_bench.cpp).
//
// In a test, tests/support/game_doubles.h records calls:
//
//   test::GameDoubles doubles;                         // undone when it goes out of scope
//   doubles.stub("tnRand", 7);                          // records, sets v0 = 7
//   doubles.stub("_QelAlloc", [](Ctx* c, test::RecordedCall&) { c->set_v0(0x00400000); });
//   call_game(&ctx, game::asSomething);
//   EXPECT_EQ(doubles.names(), (std::vector<std::string>{"tnRand", "_QelAlloc"}));
//
// A double stands in for built, pending and symbol-bound functions alike; every double is
// removed at the end of each test by the test program's listener even if a test forgets.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "runtime/core/ctx.h"
#include "runtime/core/dispatcher.h"

namespace gm3 {

namespace call_seam_detail {
extern bool g_doubles_installed;
// Runs the double that stands in for fn and returns true, or returns false when fn has none.
bool run_double(Ctx* ctx, GuestFn fn);
}  // namespace call_seam_detail

// Calls the game function fn on ctx; ra is left as the caller set it. A function without a
// double is called from here, so that a direct call stays direct while doubles are installed.
inline void call_game(Ctx* ctx, GuestFn fn) {
  if (call_seam_detail::g_doubles_installed) [[unlikely]] {
    if (call_seam_detail::run_double(ctx, fn)) return;
  }
  fn(ctx);
}

// Calls fn as the JAL whose return address is return_addr would: ra = return_addr first.
inline void call_game(Ctx* ctx, GuestFn fn, uint32_t return_addr) {
  ctx->set_ra(return_addr);
  call_game(ctx, fn);
}

// Calls fn with the given words in a0-a3, then t0-t3 (each stored as a 32-bit value,
// sign-extended as the R5900 keeps it): call_game_args(ctx, game::gaPadRead, pad, 0).
template <typename... Words>
inline void call_game_args(Ctx* ctx, GuestFn fn, Words... words) {
  static_assert(sizeof...(Words) <= 8, "further arguments go on the guest stack");
  static constexpr int kArgRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
  int k = 0;
  ((ctx->set_r32(kArgRegs[k++], static_cast<uint32_t>(words))), ...);
  call_game(ctx, fn);
}

// ---- For tests ------------------------------------------------------------------------

using GameDouble = std::function<void(Ctx*)>;

// The native function of a game function by its name: the rows of the table in force (the
// game's name as the table shows it), then the build-time rows (pending ones included),
// then the functions known only by name. Null when no function has that name.
GuestFn find_game_function_by_name(std::string_view name);

// Stands `double_fn` in for fn (replacing an earlier double of fn).
void install_game_double(GuestFn fn, GameDouble double_fn);
// The same by name; false (and nothing installed) when no function has that name.
bool install_game_double(std::string_view name, GameDouble double_fn);
void remove_game_double(GuestFn fn);
void remove_all_game_doubles();

// Calls that went through the seam while any double was installed (so only in tests and
// benchmarks: the product installs none and counts nothing).
uint64_t seam_calls_counted();

}  // namespace gm3
