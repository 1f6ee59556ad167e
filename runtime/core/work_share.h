// The work share: the one bound of time on game data.
//
// The game's walks over its own data (particle rings, route graphs, behaviour tracks, shadow
// meshes, light lists, ...) end where their format ends, and valid content stays far inside
// that. Damaged or modded data can name one record again and again, so that a walk the format
// allows runs for seconds or hours. One share of work bounds all of them together: the game
// loop opens a fresh one at the start of each frame (start-up has its own, and so has each run
// of another guest thread between two waits), and every walk whose length or repetition comes
// from the data takes its cost from it, step by step, in units. Once the share is spent every
// walk of that frame ends where it stands, as a cut walk ends (its records left as they are),
// and the next frame has its share again.
//
// Units, not a clock: one unit is a nanosecond of the optimised build's work, as measured for
// each walk's step, so the same data is cut at the same place on every machine and in every
// build. A share is about a second of that work: seconds of the console's own time, which no
// shipped scene spends in one frame, so valid content never meets it.
#pragma once

#include <cstdint>

namespace gm3 {

// The units of one share: about one second of the optimised build's work.
inline constexpr uint64_t kWorkShareUnits = 1'000'000'000;

namespace work_share_detail {
extern uint64_t g_left;
// The share cannot give `units`: it is spent, said once with the count of shares cut.
[[gnu::noinline]] bool spend(uint64_t units, const char* routine);
}  // namespace work_share_detail

// Takes `units` from the open share; false once it cannot give them, and for every take after
// that until the next share opens: the walk ends where it stands. `routine` names the walk in
// the line that says the share was spent.
inline bool work_take(uint64_t units, const char* routine) {
  if (units <= work_share_detail::g_left) [[likely]] {
    work_share_detail::g_left -= units;
    return true;
  }
  return work_share_detail::spend(units, routine);
}

// `steps` steps of `units_a_step` each, as one take (a product that cannot wrap: saturated).
inline bool work_take(uint64_t steps, uint64_t units_a_step, const char* routine) {
  const uint64_t cost =
      units_a_step != 0 && steps > UINT64_MAX / units_a_step ? UINT64_MAX : steps * units_a_step;
  return work_take(cost, routine);
}

// True once the open share has been spent (every take fails until the next share).
bool work_share_spent();
// What the open share has left.
uint64_t work_share_left();

// Opens a fresh share of `units` (the frame's share; tests may give less).
void work_share_open(uint64_t units = kWorkShareUnits);

// The open share as it stands, to be kept while another guest thread runs and given back when
// the thread that owns it runs again.
struct WorkShareState {
  uint64_t left = kWorkShareUnits;
  bool spent = false;
};
WorkShareState work_share_save();
void work_share_restore(const WorkShareState& state);

// How many shares were spent since the program started (each said at the first and then at
// each power of two).
uint64_t work_share_cut_count();
void work_share_reset_for_tests();

}  // namespace gm3
