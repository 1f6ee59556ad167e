// The work share's state: what the open share has left, whether it was spent, and the count of
// shares spent.
#include "runtime/core/work_share.h"

#include "runtime/core/log.h"

namespace gm3 {
namespace work_share_detail {

uint64_t g_left = kWorkShareUnits;

namespace {
bool g_spent = false;
uint64_t g_cut = 0;
}  // namespace

bool spend(uint64_t units, const char* routine) {
  if (units == 0) return true;  // only after a spend left 0: a take of nothing still fits
  g_left = 0;
  if (g_spent) return false;
  g_spent = true;
  ++g_cut;
  // Said at the first spent share, then at each power of two: a damaged scene that spends
  // every frame's share says so a few dozen times over the life of the program, not each frame.
  if ((g_cut & (g_cut - 1)) == 0)
    log_printf("game data: %s spent the frame's share of work; every walk of the frame ends where it stands (%llu %s cut so far)",
               routine != nullptr ? routine : "a walk", static_cast<unsigned long long>(g_cut),
               g_cut == 1 ? "frame" : "frames");
  return false;
}

}  // namespace work_share_detail

using work_share_detail::g_left;
using work_share_detail::g_spent;
using work_share_detail::g_cut;

bool work_share_spent() { return g_spent; }
uint64_t work_share_left() { return g_left; }

void work_share_open(uint64_t units) {
  g_left = units;
  g_spent = false;
}

WorkShareState work_share_save() { return {g_left, g_spent}; }
void work_share_restore(const WorkShareState& state) {
  g_left = state.left;
  g_spent = state.spent;
}

uint64_t work_share_cut_count() { return g_cut; }
void work_share_reset_for_tests() {
  work_share_open();
  g_cut = 0;
}

}  // namespace gm3
