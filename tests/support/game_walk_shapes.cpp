#include "tests/support/game_walk_shapes.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/particles/particles.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"

namespace gm3::test {
namespace {

namespace te = game::ti_emitter_field;

// The records' room (below the game's globals and the stack), in cells of their own.
constexpr GuestAddr kRoom = 0x00400000, kRoomEnd = 0x01000000;
constexpr uint32_t kCellBytes = 256;
constexpr GuestAddr kStackTop = 0x01F00000;
constexpr uint32_t kBank = 10;

// Empties the host's caches: a pass over a buffer twice the last level's size (32 MiB here), so
// that the walk that follows finds none of its records in a cache.
void empty_caches() {
  static std::vector<uint8_t> junk(64u << 20);
  for (size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<uint8_t>(junk[i] + 1);
  asm volatile("" : : "r"(junk.data()) : "memory");
}

// Cells of the room in a shuffled order: records taken one after another lie apart, so every
// step of a walk over them misses the caches and no prefetch finds the next.
struct Cells {
  std::vector<GuestAddr> cells;
  size_t next = 0;
  explicit Cells(ShapeRng& rng) {
    cells.resize((kRoomEnd - kRoom) / kCellBytes);
    std::iota(cells.begin(), cells.end(), 0u);
    for (GuestAddr& c : cells) c = kRoom + kCellBytes * c;
    std::shuffle(cells.begin(), cells.end(), rng);
  }
  GuestAddr take() {
    const GuestAddr a = cells.at(next++);
    for (uint32_t k = 0; k < kCellBytes; k += 4) mem_write32(a + k, 0);
    return a;
  }
};

// tiParticleInit over a ti list of kEmitters emitters, each with both packets to build (their
// argument blocks, the texture's record and the two packet areas at places of their own), a
// mesh and a goal part: the set-up of a scene start at its dearest, an emitter each. Cold, an
// emitter's preparing and two packets run 830-1,060 ns (bench/particle_walks_bench.cpp
// BM_TiPrepareScattered), about 1 ns for each of the 900 units it takes; were its packets not
// paid for, its 200 units would stand for 4-5 ns each, past twice a calibrating unit.
constexpr uint32_t kEmitters = 6000;
constexpr uint32_t kParts = 2048;
constexpr uint32_t kDrawArgWords = 28;

void prepare_ti_emitters(ShapeRng& rng) {
  Cells cells(rng);
  const GuestAddr table = cells.take();
  // The parts' table is only reckoned with (each emitter's matrices are addresses in it).
  const GuestAddr parts = kRoomEnd;
  game::All_table_TBL.set(kBank, table);
  game::pModelPartsHeader.set(kBank, parts);
  const GuestAddr names = kRoom - 4 * (kEmitters + 1);
  for (uint32_t i = 0; i < kEmitters; ++i) {
    const GuestAddr e = cells.take(), mesh = cells.take();
    mem_write16(e + te::kPartIndex, static_cast<uint16_t>(rng() % kParts));
    mem_write16(e + te::kGoalPartIndex, static_cast<uint16_t>(1 + rng() % (kParts - 1)));
    mem_write32(e + te::kLifeSpan, 10);
    mem_write32(e + te::kMesh, mesh);
    mem_write32(mesh + game::ti_mesh::kPartIndex, static_cast<uint32_t>(rng() % kParts));
    const GuestAddr draw_args = cells.take(), tex_args = cells.take(), attr = cells.take();
    for (uint32_t k = 0; k < kDrawArgWords; ++k) mem_write32(draw_args + 4 * k, static_cast<uint32_t>(rng() & 1));
    mem_write32(tex_args, attr);
    mem_write32(attr, 64);
    mem_write32(e + te::kDrawCtrlArgs, draw_args);
    mem_write32(e + te::kTbufferArgs, tex_args);
    mem_write32(e + te::kDrawCtrlData, cells.take());
    mem_write32(e + te::kTbufferData, cells.take());
    mem_write32(names + 4 * i, e);
  }
  mem_write32(names + 4 * kEmitters, 0);
  mem_write32(table + game::bank_table::kTiEmitters, names);
  empty_caches();
}

void run_ti_emitters() {
  static Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStackTop);
  ctx.set_r32(kA0, kBank);
  game::tiParticleInit(&ctx);
}

}  // namespace

std::vector<DeviceShape> game_walk_shapes() {
  return {{"game: ti emitters prepared, both packets built, scattered", prepare_ti_emitters, run_ti_emitters}};
}

}  // namespace gm3::test
