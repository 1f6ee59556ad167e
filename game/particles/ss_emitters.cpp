// Ss emitters: counting and preparing a bank's particle section when its scene starts, the two
// per-bank tables released at scene end, and the birth of a particle into an emitter's ring.
#include <cstring>

#include "game/camera/cam_record.h"
#include "game/functions.h"
#include "game/main/draw_calls.h"
#include "game/main/heap.h"
#include "game/particles/particles.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

namespace em = ss_emitter_field;
using fsteps::Vec;

constexpr float kSpreadPercent = 100.0f;
constexpr uint32_t kTicksPerTenth = 30;
constexpr float kEmissionStepsPerTenth = 6.0f;  // 60 emission steps a second
constexpr uint32_t kDrawCtrlSlotBytes = 176;    // 22 argument slots of 8 bytes

// The particle section of a bank, 0 when it has none.
GuestAddr section_of(int32_t bank) {
  const GuestAddr table = particle_bank_table(bank);
  return table != 0 ? mem_read32(table + bank_table::kEmitters) : 0;
}

// What the frame's share of work gives a section word counted, an entry prepared (its emitter,
// template, mesh and goal: 511 ns), each of its two packets built (together 881 ns more) and a
// table word cleared (ns on the optimised build, measured by bench/particle_walks_bench.cpp with
// the caches emptied before each run and each entry and the records it names at places of their
// own, rounded up). A count the share cuts ends where it stands; the entries past it are
// neither prepared nor stepped.
constexpr uint64_t kWordUnits = 2, kPrepareUnits = 520, kPacketUnits = 450, kClearUnits = 1;

uint32_t count_entries(GuestAddr section) {
  uint32_t n = 0;
  while (list_word(section, n) != 0 && work_take(kWordUnits, "ssGetNumParticleEmit")) ++n;
  return n;
}

GuestAddr table_cell(const DataSymbol& table, uint32_t bank) { return table.addr() + 4 * bank; }

// The packets an entry's set-up builds: one for each argument block it names.
uint64_t packet_units(GuestAddr entry) {
  if (!game_record_present(entry, ss_entry::kBytes)) return 0;
  return (mem_read32(entry + ss_entry::kDrawCtrlArgs) != 0 ? kPacketUnits : 0) +
         (mem_read32(entry + ss_entry::kTbufferArgs) != 0 ? kPacketUnits : 0);
}

void prepare_entry(Ctx* ctx, uint32_t bank, GuestAddr entry) {
  const GuestAddr m = mem_read32(entry + ss_entry::kEmitter);
  const GuestAddr tmpl = mem_read32(entry + ss_entry::kTemplate);
  // An emitter or template outside the game's memory is none.
  if (!game_record_present(m, em::kWarmUpTicks + 4) || !game_record_present(tmpl, kGaObjectBytes) ||
      !model_parts::header_present(pModelPartsHeader.get(bank))) {
    particle_say_once("ssParticleInit: an entry has no emitter, template or part table; skipped");
    return;
  }
  mem_write16(m + em::kHead, 0);
  mem_write16(m + em::kTail, 0);
  mem_write32(m + em::kLastEmitTicks, static_cast<uint32_t>(em::kNoEmissionYet));
  const uint16_t life_span = mem_read16(m + em::kLifeSpan);
  mem_write32(m + em::kLifeTicks, life_span * kTicksPerTenth);
  mem_write32(m + em::kWarmUpTicks, mem_read32(m + em::kWarmUpTicks) * kTicksPerTenth);
  if (ps2_clamp(mem_read_f32(m + em::kEmitRate)) == 0.0f) {  // 0.0 as the arithmetic reads it: -0.0 and denormals too
    const float capacity = static_cast<float>(mem_read16(m + em::kCapacity));
    mem_write_f32(m + em::kEmitRate,
                    fsteps::fdiv(capacity, fsteps::fmul(static_cast<float>(life_span), kEmissionStepsPerTenth)));
  }
  mem_write32(m + em::kPart, particle_part(bank, mem_read32(entry + ss_entry::kPartIndex)));
  const GuestAddr mesh = mem_read32(m + em::kMesh);
  if (game_record_present(mesh, ss_mesh::kVertexCount + 2)) {  // a mesh outside the game's memory is none
    mem_write32(mesh + ss_mesh::kPartMatrix,
                particle_part(bank, mem_read16(mesh + ss_mesh::kPartIndex)) + model_part::kBufferedL2W);
  }
  call_game_args(ctx, asCheckBankID, bank);
  const GuestAddr view = Cam.addr(ctx->v0()) + kCamDrawMatrix;
  mem_write32(tmpl + ga_object::kMatrix, view);
  mem_write32(tmpl + ga_object::kParams, view);
  const int32_t goal = static_cast<int32_t>(mem_read32(m + em::kGoalPart));
  if (goal != 0) {
    mem_write32(m + em::kGoalPosition, particle_part(bank, static_cast<uint32_t>(goal)) + model_part::kWorldPos);
  }
  mem_write32(tmpl + ga_object::kAmbient, mem_read32(All_table_TBL.get(bank) + bank_table::kPartColours) +
                                              mem_read32(entry + ss_entry::kPartIndex) * 16);
  particle_packets(ctx, mem_read32(entry + ss_entry::kDrawCtrlArgs), mem_read32(entry + ss_entry::kDrawCtrlData),
                   mem_read32(entry + ss_entry::kTbufferArgs), mem_read32(entry + ss_entry::kTbufferData));
}

// Birth into the ring at tail; vertex_index < 0 births at the template position, else on that
// mesh vertex. Returns 1 when a particle was born.
uint32_t push_back(Ctx* ctx, GuestAddr draw_objects, GuestAddr particles, GuestAddr tmpl, GuestAddr m, GuestAddr entry,
                   int64_t vertex_index, int32_t ticks) {
  using namespace fsteps;
  uint8_t work[kGaObjectBytes];
  guest_read_bytes(tmpl, work, kGaObjectBytes);
  const uint16_t tail = mem_read16(m + em::kTail);
  const uint16_t capacity = mem_read16(m + em::kCapacity);
  const uint16_t head = mem_read16(m + em::kHead);
  // A ring of no slots, or one whose tail lies past its slots, takes no particle (the modulo
  // would divide by zero or the slot would lie past the arrays).
  if (capacity == 0 || tail >= capacity) {
    particle_say_once("ssParticlePush_Back: an emitter's ring of no slots, or whose tail lies past them, refuses every birth");
    return 0;
  }
  const uint16_t next = static_cast<uint16_t>((tail + 1u) % capacity);
  if (next == head) return 0;
  // A particle or draw slot outside the game's memory is no slot: no birth.
  if (!game_record_present(particles + ss_particle::kBytes * tail, ss_particle::kBytes) ||
      !game_record_present(draw_objects + kGaObjectBytes * tail, kGaObjectBytes) || !game_record_present(m + em::kTail, 2))
    return 0;

  Vec v = load_vec(m + em::kStartVelocity);
  const uint8_t vspread = mem_read8(m + em::kVelocitySpread);
  if (vspread != 0) particle_velocity_spread(ctx, v, vspread);
  const GuestAddr p = particles + ss_particle::kBytes * tail;
  mem_write32(p + ss_particle::kBirthTicks, static_cast<uint32_t>(ticks));
  mem_write32(p + ss_particle::kLastTicks, static_cast<uint32_t>(ticks));

  uint8_t block[ss_particle::kDrawBlockBytes];
  GuestAddr tmpl_block = 0;
  std::memcpy(&tmpl_block, work + ga_object::kVertices, 4);
  guest_read_bytes(tmpl_block, block, sizeof block);
  guest_write_bytes(p + ss_particle::kPosition, block, sizeof block);
  const uint32_t position_addr = p + ss_particle::kPosition;
  std::memcpy(work + ga_object::kVertices, &position_addr, 4);

  const uint8_t sspread = mem_read8(m + em::kSizeSpread);
  if (sspread != 0) {
    const float k = particle_size_factor(ctx, sspread);
    mem_write_f32(p + ss_particle::kSize, fmul(ps2_clamp(mem_read_f32(p + ss_particle::kSize)), k));
    mem_write_f32(p + ss_particle::kSize + 4, fmul(ps2_clamp(mem_read_f32(p + ss_particle::kSize + 4)), k));
  }
  mem_write32(p + ss_particle::kBaseWidth, mem_read32(p + ss_particle::kSize));
  mem_write32(p + ss_particle::kBaseHeight, mem_read32(p + ss_particle::kSize + 4));

  const GuestAddr vertex_blocks = mem_read32(entry + ss_entry::kVertexBlocks);
  if (vertex_blocks != 0) {
    const uint32_t block_addr = vertex_blocks + kSsVertexBlockBytes * tail;
    std::memcpy(work + ga_object::kColours, &block_addr, 4);
  }
  const GuestAddr part_matrix = mem_read32(m + em::kPart) + model_part::kBufferedL2W;
  store_vec(p + ss_particle::kVelocity, carry_through(v, part_matrix));
  Vec position;
  if (vertex_index < 0) {
    position = carry_through(load_vec(p + ss_particle::kPosition), part_matrix);
  } else {
    const GuestAddr mesh = mem_read32(m + em::kMesh);
    const GuestAddr vertex = mem_read32(mesh + ss_mesh::kVertices) + kFVectorSize * static_cast<uint32_t>(vertex_index);
    position = carry_through(load_vec(vertex), mem_read32(mesh + ss_mesh::kPartMatrix));
  }
  store_vec(p + ss_particle::kPosition, position);
  store_vec(p + ss_particle::kStartPosition, position);
  guest_write_bytes(draw_objects + kGaObjectBytes * tail, work, kGaObjectBytes);
  mem_write16(m + em::kTail, next);
  return 1;
}

}  // namespace

int32_t particle_spread_draw(Ctx* ctx, uint32_t percent) {
  call_game_args(ctx, tnRand, 2 * percent);
  return static_cast<int32_t>(ctx->v0() - percent);
}

void particle_velocity_spread(Ctx* ctx, fsteps::Vec& v, uint32_t percent) {
  using namespace fsteps;
  const float length = length_xyz(v);
  for (float* c : {&v.x, &v.y, &v.z}) {
    const int32_t r = particle_spread_draw(ctx, percent);
    *c = fadd(*c, fdiv(fmul(static_cast<float>(r), length), kSpreadPercent));
  }
}

float particle_size_factor(Ctx* ctx, uint32_t percent) {
  const int32_t r = particle_spread_draw(ctx, percent);
  return fsteps::fadd(fsteps::fdiv(static_cast<float>(r), kSpreadPercent), 1.0f);
}

void particle_packets(Ctx* ctx, GuestAddr d, GuestAddr draw_packet, GuestAddr t, GuestAddr tex_area) {
  if (d != 0) {
    GuestStackFrame frame(ctx, kDrawCtrlSlotBytes);
    call_with_slots(ctx, gaSetupDrawCtrlData, draw_packet,
                    {word_arg(d), word_arg(d + 4), word_arg(d + 8), word_arg(d + 12), word_arg(d + 16),
                     word_arg(d + 20), word_arg(d + 24), word_arg(d + 28), word_arg(d + 32), word_arg(d + 36),
                     word_arg(d + 40), word_arg(d + 44), word_arg(d + 48), word_arg(d + 52), word_arg(d + 56),
                     word_arg(d + 60), word_arg(d + 64), word_arg(d + 68), word_arg(d + 72), word_arg(d + 76),
                     word_arg(d + 80), word_arg(d + 84), word_arg(d + 88), word_arg(d + 92), word_arg(d + 96),
                     word_arg(d + 100), word_arg(d + 104), word_arg(d + 108), mem_read64(d + ss_entry::kDrawCtrlTexa)});
  }
  if (t != 0) {
    GuestStackFrame frame(ctx, 32);
    call_with_slots(ctx, qelSetupTBufferData, tex_area,
                    {word_arg(t), word_arg(t + 4), word_arg(t + 8), word_arg(t + 12), word_arg(t + 16),
                     word_arg(t + 20), word_arg(t + 24), word_arg(t + 28), word_arg(t + 32), word_arg(t + 36),
                     word_arg(t + 40)});
  }
}

// ssGetNumParticleEmit(bank) -> the number of entries of the bank's particle section
void ssGetNumParticleEmit(Ctx* ctx) { ctx->set_v0(count_entries(section_of(ctx->s32(kA0)))); }

// ssParticleInit(bank)
void ssParticleInit(Ctx* ctx) {
  const int32_t b = ctx->s32(kA0);
  call_game_args(ctx, ssGetNumParticleEmit, b);
  // A bank past the tables has no cells to prepare.
  const uint32_t n = ctx->v0();
  if (n == 0 || b < 0 || b >= static_cast<int32_t>(kBankCount)) return;
  const uint32_t bank = static_cast<uint32_t>(b);
  forget_ss_warm_ups(bank);
  forget_particle_curve_tables();
  mem_write32(table_cell(ParticlePassTicks, bank), 0);
  call_game_args(ctx, _QelAlloc, kHeapJunc, n * 4, 16);
  mem_write32(ParticleObject.addr(bank), ctx->v0());
  call_game_args(ctx, _QelAlloc, kHeapJunc, n * 4, 16);
  mem_write32(table_cell(ParticleData, bank), ctx->v0());
  const GuestAddr objects = ParticleObject.get(bank);
  const GuestAddr data = mem_read32(table_cell(ParticleData, bank));
  // The heap has reported a failed allocation (or given a block outside the game's memory, or
  // one shorter than n words when n x 4 passes 32 bits): the bank's emitters stay unprepared,
  // both tables 0 (the frame step then skips the bank), instead of writing entries through 0.
  if (!game_record_present(objects, 4, n) || !game_record_present(data, 4, n)) {
    call_game_args(ctx, _QelFree, kHeapJunc, ParticleObject.addr(bank));
    call_game_args(ctx, _QelFree, kHeapJunc, table_cell(ParticleData, bank));
    return;
  }
  // The section up to its 0, within the n entries the tables hold.
  const GuestAddr section = section_of(b);
  for (uint32_t i = 0; i < n; ++i) {
    const GuestAddr entry = list_word(section, i);
    if (entry == 0 || !work_take(kPrepareUnits + packet_units(entry), "ssParticleInit")) break;
    prepare_entry(ctx, bank, entry);
    mem_write32(objects + 4 * i, mem_read32(entry + ss_entry::kDrawObjects));
    mem_write32(data + 4 * i, mem_read32(entry + ss_entry::kParticles));
  }
}

// ssParticleDeInit(bank)
void ssParticleDeInit(Ctx* ctx) {
  const int32_t b = ctx->s32(kA0);
  call_game_args(ctx, ssGetNumParticleEmit, b);
  const uint32_t n = ctx->v0();
  if (n == 0 || b < 0 || b >= static_cast<int32_t>(kBankCount)) return;
  const uint32_t bank = static_cast<uint32_t>(b);
  forget_ss_warm_ups(bank);
  forget_particle_curve_tables();
  const GuestAddr objects = ParticleObject.get(bank);
  const GuestAddr data = mem_read32(table_cell(ParticleData, bank));
  // A table outside the game's memory (or shorter than the count) is no table: nothing cleared in it.
  const bool fits = n <= kGuestRamBytes / 4;
  const bool clear_objects = fits && game_record_present(objects, 4, n);
  const bool clear_data = fits && game_record_present(data, 4, n);
  // The count was taken from the share as it was walked; clearing its words takes again.
  const bool clear = (clear_objects || clear_data) && work_take(n, kClearUnits, "ssParticleDeInit");
  for (uint32_t i = 0; i < n && clear; ++i) {
    if (clear_objects) mem_write32(objects + 4 * i, 0);
    if (clear_data) mem_write32(data + 4 * i, 0);
  }
  call_game_args(ctx, _QelFree, kHeapJunc, ParticleObject.addr(bank));
  call_game_args(ctx, _QelFree, kHeapJunc, table_cell(ParticleData, bank));
}

// ssParticlePush_Back(drawObjects, particles, template, emitter, entry, ticks) -> 1 born, 0 full
void ssParticlePush_Back(Ctx* ctx) {
  ctx->set_v0(push_back(ctx, ctx->a0(), ctx->a1(), ctx->a2(), ctx->a3(), ctx->r32(kT0), -1, ctx->s32(kT1)));
}

// ssMeshParticlePush_Back(drawObjects, particles, template, emitter, entry, vertex, ticks)
void ssMeshParticlePush_Back(Ctx* ctx) {
  ctx->set_v0(push_back(ctx, ctx->a0(), ctx->a1(), ctx->a2(), ctx->a3(), ctx->r32(kT0), ctx->r32(kT1), ctx->s32(kT2)));
}

}  // namespace gm3::game
