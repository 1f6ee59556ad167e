// The work share's state: the open share and the kept one (each what it has left and whether it
// was spent), and the count of shares spent.
#include "runtime/core/work_share.h"

#include "runtime/core/log.h"

namespace gm3 {
namespace work_share_detail {

Share g_open;
Share g_kept;

namespace {
uint64_t g_cut = 0;
// The units taken from the shares that were opened over since the program started.
uint64_t g_taken_before = 0;
uint64_t g_opened = 0;
}  // namespace

uint64_t taken(const Share& s) { return (s.given & ~kSpentBit) - s.left; }
// Opens `s` afresh, its taken units kept in the count.
void replace(Share& s, uint64_t units) {
  g_taken_before += taken(s);
  s = {units, units & ~kSpentBit};
  ++g_opened;
}
uint64_t taken_before() { return g_taken_before; }
uint64_t opened_count() { return g_opened; }

bool spend(uint64_t units, const char* routine) {
  if (units == 0) return true;  // only after a spend left 0: a take of nothing still fits
  g_open.left = 0;
  if ((g_open.given & kSpentBit) != 0) return false;
  g_open.given |= kSpentBit;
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

using work_share_detail::g_cut;
using work_share_detail::g_kept;
using work_share_detail::g_open;

void work_share_open(uint64_t units) { work_share_detail::replace(g_open, units); }
void work_share_open_kept(uint64_t units) { work_share_detail::replace(g_kept, units); }
uint64_t work_share_taken_total() {
  return work_share_detail::taken_before() + work_share_detail::taken(g_open) + work_share_detail::taken(g_kept);
}

WorkShareAsAtFrameStart::WorkShareAsAtFrameStart() : frame_(g_open), opened_(work_share_detail::opened_count()) {
  const uint64_t units = frame_.given & ~work_share_detail::kSpentBit;
  g_open = {units, units};
}

WorkShareAsAtFrameStart::~WorkShareAsAtFrameStart() {
  using work_share_detail::g_taken_before;
  if (work_share_detail::opened_count() != opened_) return;  // a blank opened the share there is now
  const uint64_t took = work_share_detail::taken(g_open);
  g_open = frame_;
  const uint64_t from_frame = took < g_open.left ? took : g_open.left;
  g_open.left -= from_frame;
  g_taken_before += took - from_frame;  // what the frame's share had not left is counted still
}

uint64_t work_share_cut_count() { return g_cut; }
void work_share_reset_for_tests() {
  work_share_open();
  work_share_open_kept();
  g_cut = 0;
}

}  // namespace gm3
