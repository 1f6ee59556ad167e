// Device shapes of the GIF's paths where the share runs out or where kicks wait: IMAGE tags of
// the most quadwords sent on past the share's end, transfer after transfer, and packets kicked
// from a VU1 program that wait to the end of its batch.
#include <algorithm>
#include <vector>

#include "runtime/graphics/gif.h"
#include "runtime/graphics/vu.h"
#include "tests/support/device_shapes.h"
#include "tests/support/packet_builders.h"

namespace gm3::test {
namespace {

uint32_t below(ShapeRng& rng, uint32_t n) { return n ? static_cast<uint32_t>(rng() % n) : 0; }

std::vector<uint8_t> g_rt_packet;

// IMAGE tags of the most quadwords a tag holds (32767), all of their data there, with no
// host-to-local transfer open: the GS drops each quadword, so the path's units are all that pays
// for them, and a share that cannot pay for a whole tag cuts it (its quadwords before the cut
// paid, the share spent). The last tags before the share's end are sent past it, transfer after
// transfer, where a cut that paid for nothing would leave the share open.
void prepare_image_past_the_share(ShapeRng& rng) {
  constexpr uint32_t kImageQwords = 32767;
  GifPacket p;
  p.tag({kImageQwords, true, false, 0, 2, 0, 0});
  for (uint32_t k = 0; k < kImageQwords; ++k) p.qw(rng(), rng());
  g_rt_packet = p.bytes();
}

void run_image_past_the_share() {
  gif_path_transfer(3, g_rt_packet.data(), static_cast<uint32_t>(g_rt_packet.size() / 16));
  gif_path_drop(3);
}

// A VU1 program's kicks, in its batch: one PACKED tag with EOP filling data memory (1023 data
// quadwords, no A+D, registers that draw nothing), kicked again and again, each kick's writes
// waiting until the next one has no room beside them.
constexpr int kKicksABatch = 16;
void prepare_waiting_kicks(ShapeRng& rng) {
  static constexpr uint32_t kDescriptors[] = {0x1, 0x2, 0x3, 0x8, 0x9, 0xA, 0xF};
  const uint32_t nreg = 1 + below(rng, 16);
  std::vector<uint32_t> d;
  for (uint32_t i = 0; i < nreg; ++i) d.push_back(kDescriptors[below(rng, sizeof(kDescriptors) / sizeof(kDescriptors[0]))]);
  const uint32_t nloop = 1023 / nreg;
  GifPacket p;
  p.tag({nloop, true, false, 0, 0, nreg & 0xF, gif_regs(d)});
  for (uint32_t k = 0; k < nloop * nreg; ++k) p.qw(rng(), rng());
  const std::vector<uint8_t>& bytes = p.bytes();
  std::copy(bytes.begin(), bytes.end(), vu_data_memory(1));
}

void run_waiting_kicks() {
  GifKickBatch batch;
  for (int k = 0; k < kKicksABatch; ++k) vu1_xgkick_in_program(vu_data_memory(1), 0);
}

}  // namespace

std::vector<DeviceShape> device_shapes_rt() {
  return {
      {"GIF path 3: IMAGE tags of the most quadwords that no transfer takes, sent on past the share's end", prepare_image_past_the_share,
       run_image_past_the_share},
      {"GIF path 1: packets kicked from a VU1 program, waiting to its batch's end", prepare_waiting_kicks,
       run_waiting_kicks},
  };
}

}  // namespace gm3::test
