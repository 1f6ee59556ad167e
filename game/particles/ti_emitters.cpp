// Ti emitters: the set-up of a bank's two ti emitter lists when its scene starts, the birth of
// particles into an emitter's ring each frame, and the choice of mesh vertices without
// repetition within a cycle.
#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/particles/particles.h"
#include "game/triggers/character.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

namespace te = ti_emitter_field;
namespace tp = ti_particle_field;
using fsteps::Vec;

constexpr float kTenth = 0.1f;
constexpr float kFramesPerSecond = 60.0f;
constexpr float kTicksPerSecond = 300.0f;
constexpr float kTicksPerFrame = 5.0f;
// What the frame's share of work gives an emitter prepared (its pointers, rate, mesh and goal),
// each of its two packets built (together 663 ns over the emitter's 187), a slot linked to its
// records, a birth (its matrices, spreads and curves' first keys) and a mesh flag looked at or
// cleared (ns on the optimised build, measured by bench/particle_walks_bench.cpp with the caches
// emptied before each run and the emitters, their argument blocks and packet areas, and each
// slot's draw record and matrix block at places of their own, rounded up). A birth at its
// dearest, with both spreads, at a vertex of a large mesh, its slot's draw record and matrix
// block scattered (BM_TiBirthScattered: 510-850 ns at a load of about 77 on 15 cores, three runs,
// where the same births into records in a row ran 233-300 ns), is charged the least of those; a
// pick's walk over a million set flags ran 2.48-2.59 ns a flag (BM_TiMeshFlag, the caches
// emptied, at a load of about 72, three runs), and a flag cleared costs less.
constexpr uint64_t kPrepareUnits = 200, kPacketUnits = 350, kLinkUnits = 22, kBirthUnits = 520, kFlagUnits = 3;

void prepare_emitter(Ctx* ctx, GuestAddr first_part, GuestAddr e) {
  if (!game_record_present(e, te::kFieldsEnd)) return;  // no emitter record
  const uint16_t capacity = mem_read16(e + te::kCapacity);
  const GuestAddr slots = mem_read32(e + te::kSlots);
  mem_write32(e + te::kEmitCarry, 0xFFFFFFFFu);
  mem_write32(e + te::kPartMatrix,
              first_part + model_parts::kRecordBytes * mem_read16(e + te::kPartIndex) + model_part::kBufferedL2W);
  if (ps2_clamp(mem_read_f32(e + te::kEmitRate)) < te::kDefaultRateBelow) {
    const float life = static_cast<float>(static_cast<int32_t>(mem_read32(e + te::kLifeSpan)));
    mem_write_f32(e + te::kEmitRate,
                  fsteps::fdiv(static_cast<float>(capacity), fsteps::fmul(fsteps::fmul(life, kTenth), kFramesPerSecond)));
  }
  const GuestAddr mesh = mem_read32(e + te::kMesh);
  if (game_record_present(mesh, ti_mesh::kVertices + 4)) {
    mem_write32(mesh + ti_mesh::kPartMatrix,
                first_part + model_parts::kRecordBytes * mem_read32(mesh + ti_mesh::kPartIndex) + model_part::kBufferedL2W);
    mem_write32(mesh + ti_mesh::kUsedCount, 0);
  }
  const uint16_t goal = mem_read16(e + te::kGoalPartIndex);
  if (goal != 0) {
    mem_write32(e + te::kGoalPosition, first_part + model_parts::kRecordBytes * goal + model_part::kWorldPos);
  }
  // Each packet to build takes its cost first; a share that cannot give it leaves the emitter
  // there, its packets and slots as the bank data holds them.
  const GuestAddr draw_args = mem_read32(e + te::kDrawCtrlArgs), tex_args = mem_read32(e + te::kTbufferArgs);
  if (!work_take((draw_args != 0 ? kPacketUnits : 0) + (tex_args != 0 ? kPacketUnits : 0), "tiParticleInit")) return;
  particle_packets(ctx, draw_args, mem_read32(e + te::kDrawCtrlData), tex_args, mem_read32(e + te::kTbufferData));
  if (capacity != 0 && !game_record_present(slots, tp::kBytes, capacity)) {
    particle_say_once("tiParticleInit: an emitter has slots but no slot array; none linked");
    return;
  }
  if (!work_take(capacity, kLinkUnits, "tiParticleInit")) return;  // the share spent: no slot linked
  for (uint32_t i = 0; i < capacity; ++i) {
    const GuestAddr p = slots + tp::kBytes * i;
    const GuestAddr g = mem_read32(p + tp::kDrawObject);
    const GuestAddr m = mem_read32(p + tp::kMatrixBlock);
    if (!game_record_present(g, kGaObjectBytes) || !game_record_present(m, ti_matrix_block::kBytes)) {
      particle_say_once("tiParticleInit: a slot without a draw record or matrix block is not linked");
      continue;
    }
    mem_write32(g + ga_object::kAmbient, p + tp::kDrawColour);
    mem_write32(g + ga_object::kMatrix, m + ti_matrix_block::kLocalToView);
    mem_write32(g + ga_object::kParams, m + ti_matrix_block::kRotationToView);
  }
}

// A mesh that has vertices to pick from (the set-up promises at least one), its flags and
// vertices within guest memory.
bool mesh_usable(GuestAddr mesh) {
  if (!game_record_present(mesh, ti_mesh::kVertices + 4)) return false;  // no mesh record
  const int32_t n = static_cast<int32_t>(mem_read32(mesh + ti_mesh::kVertexCount));
  const GuestAddr flags = mem_read32(mesh + ti_mesh::kUsedFlags), vertices = mem_read32(mesh + ti_mesh::kVertices);
  if (n <= 0 || flags == 0 || vertices == 0) return false;
  if (n <= static_cast<int32_t>(kGuestRamBytes / kFVectorSize) && game_record_present(flags, static_cast<uint32_t>(n)) &&
      game_record_present(vertices, kFVectorSize, static_cast<uint32_t>(n)))
    return true;
  particle_say_once("ti mesh emitter: its vertex flags or vertices run past guest memory; not used");
  return false;
}

void copy_matrix(GuestAddr dst, GuestAddr src) {
  for (uint32_t r = 0; r < kFMatrixSize; r += kFVectorSize) store_fvector(dst + r, load_fvector(src + r));
}

// One birth into slot `slot`; frame holds R at +0, T at +64, M at +128.
void give_birth(Ctx* ctx, GuestAddr e, const GuestStackFrame& frame, uint32_t slot) {
  const GuestAddr r = frame.at(0), t = frame.at(64), m = frame.at(128);
  const GuestAddr mesh = mem_read32(e + te::kMesh);
  if (mesh != 0 && mesh_usable(mesh)) {
    call_game_args(ctx, tiGetmatL2WFromMeshEmitter, t, mesh);
    call_game_args(ctx, gaMulMatrix, m, t, r);
  } else {
    // A mesh without vertices (the set-up allows none) births at the emitter's own matrix.
    if (mesh != 0) particle_say_once("tiGenerateParticle: a mesh without vertices births at the emitter");
    copy_matrix(m, mem_read32(e + te::kPartMatrix));
  }
  const int32_t who = static_cast<int8_t>(mem_read8(e + te::kCharacterIndex));
  // Only a real character record places births; any other index is ignored.
  if (who >= 0 && who < static_cast<int32_t>(character::kCount)) {
    const GuestAddr c = character::record(static_cast<uint32_t>(who));
    mem_write32(m + kFMatrixRow3 + kFVectorX, mem_read32(c + character::kPrevPos + kFVectorX));
    mem_write32(m + kFMatrixRow3 + kFVectorZ, mem_read32(c + character::kPrevPos + kFVectorZ));
  } else if (who != -1) {
    particle_say_once("tiGenerateParticle: an emitter names no character record; the index is ignored");
  }
  const GuestAddr p = mem_read32(e + te::kSlots) + tp::kBytes * slot;
  if (!game_record_present(p, tp::kBytes)) return;  // no such slot: no birth written
  const GuestAddr block = mem_read32(p + tp::kMatrixBlock);
  if (game_record_present(block, ti_matrix_block::kBytes)) copy_matrix(block + ti_matrix_block::kLocalToWorld, m);
  store_fvector(p + tp::kPosition, load_fvector(m + kFMatrixRow3));

  Vec v = fsteps::load_vec(e + te::kStartVelocity);
  const uint8_t vspread = mem_read8(e + te::kVelocitySpread);
  if (vspread != 0) particle_velocity_spread(ctx, v, vspread);
  fsteps::store_vec(p + tp::kVelocity, carry_through(v, r));
  store_fvector(p + tp::kAcceleration, load_fvector(e + te::kAcceleration));
  fsteps::store_vec(p + tp::kColour, {0.0f, 0.0f, 0.0f, 1.0f});
  const float life = static_cast<float>(static_cast<int32_t>(mem_read32(e + te::kLifeSpan)));
  mem_write32(p + tp::kLifeTicks,
              static_cast<uint32_t>(ps2_float_to_int(fsteps::fmul(fsteps::fmul(kTenth, life), kTicksPerSecond))));
  mem_write32(p + tp::kAgeTicks, 0);
  const uint8_t sspread = mem_read8(e + te::kSizeSpread);
  const float s = sspread != 0 ? particle_size_factor(ctx, sspread) : 1.0f;
  for (uint32_t k = 0; k < 3; ++k) mem_write_f32(p + tp::kSize + 4 * k, s);
  mem_write32(p + tp::kRefractiveIndex, mem_read32(e + te::kRefractiveIndex));
  const GuestAddr g = mem_read32(p + tp::kDrawObject);
  if (game_record_present(g, kGaObjectBytes)) {
    mem_write32(g + ga_object::kTextureOffsets, 0);
    mem_write32(g + ga_object::kTextureOffsets + 4, 0);
  }
  for (uint32_t key = tp::kSizeKey; key <= tp::kColourKey; key += 2) mem_write16(p + key, 0);
}

}  // namespace

// tiParticleInit(bank)
void tiParticleInit(Ctx* ctx) {
  const int32_t b = ctx->s32(kA0);
  const GuestAddr table = particle_bank_table(b);
  if (table == 0) return;
  const GuestAddr first_part = pModelPartsHeader.get(static_cast<uint32_t>(b)) + model_parts::kFirstRecord;
  // Each emitter's preparing is taken from the share; once it is spent the rest stay unprepared.
  for_each_ti_emitter(table, kPrepareUnits, "tiParticleInit", [&](GuestAddr e, uint32_t) {
    prepare_emitter(ctx, first_part, e);
    return true;
  });
}

// tiGenerateParticle(ticks, emitter, enabled)
void tiGenerateParticle(Ctx* ctx) {
  const int32_t ticks = ctx->s32(kA0);
  const GuestAddr e = ctx->a1();
  const bool enabled = ctx->a2() != 0;
  if (!game_record_present(e, te::kFieldsEnd)) return;  // no emitter
  const int32_t carry = static_cast<int32_t>(mem_read32(e + te::kEmitCarry));
  if (carry < 0) {
    mem_write32(e + te::kEmitCarry, 0);
    return;
  }
  const int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(ticks) + static_cast<uint32_t>(carry));
  const int32_t count = ps2_float_to_int(
      fsteps::fdiv(fsteps::fmul(static_cast<float>(elapsed), ps2_clamp(mem_read_f32(e + te::kEmitRate))), kTicksPerFrame));
  if (enabled && mem_read16(e + te::kCapacity) != 0 &&
      !game_record_present(mem_read32(e + te::kSlots), tp::kBytes, mem_read16(e + te::kCapacity))) {
    particle_say_once("tiGenerateParticle: an emitter has slots but no slot array; nothing born");
  } else if (enabled) {
    GuestStackFrame frame(ctx, 192);
    const GuestAddr r = frame.at(0);
    copy_matrix(r, mem_read32(e + te::kPartMatrix));
    fsteps::store_vec(r + kFMatrixRow3, {0.0f, 0.0f, 0.0f, 1.0f});
    const uint16_t tail0 = mem_read16(e + te::kTail);
    // The ring is full once the live count reaches the capacity: a ring of no slots is full from
    // the start, and a live count past the capacity (damaged data) counts as full too.
    for (int32_t i = 0; i < count && mem_read16(e + te::kLiveCount) < mem_read16(e + te::kCapacity); ++i) {
      if (!work_take(kBirthUnits, "tiGenerateParticle")) break;  // the share spent: no more births
      const uint16_t capacity = mem_read16(e + te::kCapacity);
      const uint32_t slot = (static_cast<uint32_t>(i) + tail0) % capacity;
      give_birth(ctx, e, frame, slot);
      mem_write16(e + te::kLiveCount, static_cast<uint16_t>(mem_read16(e + te::kLiveCount) + 1));
      mem_write16(e + te::kTail, static_cast<uint16_t>((slot + 1) % capacity));
    }
  }
  mem_write32(e + te::kEmitCarry, count == 0 ? static_cast<uint32_t>(elapsed) : 0);
}

// tiGetmatL2WFromMeshEmitter(out, mesh): a translation to the world position of the next vertex
void tiGetmatL2WFromMeshEmitter(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), mesh = ctx->a1();
  if (!game_record_present(out, kFMatrixSize)) return;  // no place for the matrix
  copy_matrix(out, kMatUnit);
  if (!mesh_usable(mesh)) return;  // nothing to pick: the unit matrix
  const int32_t n = static_cast<int32_t>(mem_read32(mesh + ti_mesh::kVertexCount));
  const GuestAddr flags = mem_read32(mesh + ti_mesh::kUsedFlags);
  if (static_cast<int32_t>(mem_read32(mesh + ti_mesh::kUsedCount)) == n) {
    // A new cycle clears every flag: the count of flags taken from the share at once.
    if (!work_take(static_cast<uint64_t>(n), kFlagUnits, "tiGetmatL2WFromMeshEmitter")) return;
    for (int32_t k = 0; k < n; ++k) mem_write8(flags + static_cast<uint32_t>(k), 0);
    mem_write32(mesh + ti_mesh::kUsedCount, 0);
  }
  call_game_args(ctx, tnRand, static_cast<uint32_t>(n - 1));
  const int32_t start = ctx->v0_s32();
  int32_t k = 0;
  bool found = false;
  bool cut = false;
  for (int32_t j = 0; j < n && !found; ++j) {
    if (!work_take(kFlagUnits, "tiGetmatL2WFromMeshEmitter")) {
      cut = true;  // the share spent: the vertex the pick stands on, its flags left as they are
      break;
    }
    k = static_cast<int32_t>(static_cast<int64_t>(start) + j) % n;
    if (mem_read8(flags + static_cast<uint32_t>(k)) == 0) {
      mem_write8(flags + static_cast<uint32_t>(k), 1);
      mem_write32(mesh + ti_mesh::kUsedCount, mem_read32(mesh + ti_mesh::kUsedCount) + 1);
      found = true;
    }
  }
  // Every flag set though the count says the cycle is not over: the flags and the count
  // disagree (damaged data), and each pick would walk all the flags again, every birth of a
  // frame. The cycle ends here instead, so the next pick starts a new one with clear flags.
  if (!found && !cut) {
    particle_say_once("tiGetmatL2WFromMeshEmitter: every vertex flag is set before the cycle's count; a new cycle starts");
    mem_write32(mesh + ti_mesh::kUsedCount, static_cast<uint32_t>(n));
  }
  const GuestAddr vertex = mem_read32(mesh + ti_mesh::kVertices) + kFVectorSize * static_cast<uint32_t>(k);
  const Vec p = carry_through(fsteps::load_vec(vertex), mem_read32(mesh + ti_mesh::kPartMatrix));
  Vec row3 = fsteps::load_vec(out + kFMatrixRow3);
  row3.x = fsteps::fadd(row3.x, p.x);
  row3.y = fsteps::fadd(row3.y, p.y);
  row3.z = fsteps::fadd(row3.z, p.z);
  fsteps::store_vec(out + kFMatrixRow3, row3);
}

}  // namespace gm3::game
