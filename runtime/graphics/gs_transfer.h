// Host-to-local transfers quadword by quadword: the runs their stamps and units are kept for.
#pragma once

#include <cstdint>

namespace gm3 {

// Quadword by quadword (and through HWREG) a transfer writes its pixels at once, but stamps the
// pages and blocks it wrote, and takes the units its data owes the frame's share, once for each
// run of up to kGsTransferRunSteps quadwords (HWREG: register writes). The run settles (its span
// stamped with one new stamp, what it owes taken) before anything reads the stamps (a texture
// look-up, the stamp queries of gs.h), at every other register write (a draw, a CLUT load, a
// transfer start), at an IMAGE packet, at the transfer's end or cut, at the frame's end, at a
// snapshot and at a reset. A quadword whose units the share cannot give together with what the
// run owes settles the run first and takes its own: the transfer is cut at the very quadword
// it would be cut at were each quadword taken on its own. (What other work takes between a
// run's quadwords is taken before the run's units, which are at most those of
// kGsTransferRunSteps quadwords.) Nothing pending: one test.
namespace gs_transfer_detail {
extern bool g_run_open;
void settle();
}  // namespace gs_transfer_detail
inline void gs_settle_transfer_writes() {
  if (gs_transfer_detail::g_run_open) [[unlikely]]
    gs_transfer_detail::settle();
}
inline constexpr uint32_t kGsTransferRunSteps = 64;

// An HWREG write: its low word's pixel, then its high word's, each as gs_transfer_pixel (gs.h).
void gs_transfer_hwreg(uint64_t value);

}  // namespace gm3
