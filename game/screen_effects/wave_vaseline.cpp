// The wave and vaseline effects' start and end actions, the vaseline's placement of its
// diamonds and their packets, and its draw. Either start takes effect only from DrawMode 0.
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/screen_effects/particles_2d.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/core/support.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

using namespace p2d;
using fsteps::fadd;
using fsteps::fdiv;
using fsteps::fmul;
using fsteps::fsub;

constexpr uint32_t kWaveMode = 6, kVaselineMode = 7;
constexpr uint32_t kFixedRectangle = 255;
constexpr uint32_t kSourceList = 148;  // the bank data table's word: its screen-range objects
constexpr uint32_t kPartTableHeader = 64, kModelPartBytes = 896, kPartMatrix = 256;
constexpr uint32_t kFramePixels = 512 * 448;
constexpr uint32_t kMaxRecords = 0xFFFFFFFFu / kRecordBytes;  // a larger count's size does not fit 32 bits
constexpr uint32_t kMaxDiamonds = 0xFFFF;                        // the vaseline's count: 16 bits
// A diamond placed (its position, radius and offsets drawn, its packet built): ns on the
// optimised build, rounded up from 65,535 diamonds placed in about 90 ms.
constexpr uint64_t kDiamondUnits = 1400;
// A diamond's packet handed to the transfer, the draw's own step (the transfer's work is the
// transfer's): ns on the optimised build, rounded up from BM_VaselineDrawStep (6.3 ns a diamond
// over 32,767 diamonds).
constexpr uint64_t kDrawStepUnits = 7;

LogOnce g_source_said, g_count_said;

// The particle count as a buffer size, or false (said once) when the size would not fit.
bool buffer_bytes(const char* who, uint32_t count, uint32_t* bytes) {
  if (count <= kMaxRecords) {
    *bytes = count * kRecordBytes;
    return true;
  }
  if (g_count_said.first()) {
    log_printf("%s: %u particles do not fit one buffer; the effect does not start", who, count);
  }
  return false;
}

GuestAddr alloc_buffer(Ctx* ctx, uint32_t bytes) {
  call_game_args(ctx, _QelAlloc, kHeapJunc, bytes, 16);
  return game_record_present(ctx->v0(), bytes) ? ctx->v0() : 0;  // a block outside the game's memory is none
}

// The wave's tracked object: its table entry, the object and its part's matrix, all inside guest
// memory; none (said once) otherwise.
struct Source {
  GuestAddr object = 0, matrix = 0;
};
bool find_source(uint32_t bank, uint32_t selector, Source* s) {
  const char* why = nullptr;
  // Each record lies in the game's memory, or it is none (the kernel's memory holds no record).
  const GuestAddr table = bank < kBankCount ? All_table_TBL.get(bank) : 0;
  const GuestAddr list = game_record_present(table + kSourceList, 4) ? mem_read32(table + kSourceList) : 0;
  if (!game_record_present(table, kSourceList + 4)) why = "the bank has no data table";
  else if (!game_record_present(list + 4 * selector, 4)) why = "the bank's list of objects is not in memory";
  if (why == nullptr) {
    s->object = mem_read32(list + 4 * selector);
    if (!game_record_present(s->object, 16)) why = "the object is not in memory";
  }
  if (why == nullptr) {
    const GuestAddr parts = pModelPartsHeader.get(bank);
    const int32_t part = static_cast<int16_t>(mem_read16(s->object + kSrPartIndex));
    s->matrix = parts + kPartTableHeader + static_cast<uint32_t>(wrap_mul(part, kModelPartBytes)) + kPartMatrix;
    if (parts == 0 || !game_record_present(s->matrix, 64)) why = "its model part's matrix is not in memory";
  }
  if (why == nullptr) return true;
  if (g_source_said.first()) {
    log_printf("ssTrigWaveStart: object %u of bank %u is not followed (%s); the wave does not start", selector, bank,
               why);
  }
  return false;
}

}  // namespace

void reset_particles_2d_said() {
  g_source_said.reset();
  g_count_said.reset();
  reset_particle_ring_said();
}

// ---- The wave ------------------------------------------------------------------------------

// ssTrigWaveStart(x, y, w, h, half-width, width jitter, rise speed, speed jitter; stack:
// amplitude, count, bank, selector)
void ssTrigWaveStart(Ctx* ctx) {
  if (DrawMode != 0) return;
  const uint32_t x = ctx->a0(), y = ctx->a1(), w = ctx->a2(), h = ctx->a3() & 0xFFFFu;
  const uint32_t half_width = ctx->t0(), width_jitter = ctx->t1(), speed = ctx->t2(), speed_jitter = ctx->t3();
  const GuestAddr sp = ctx->sp();
  const uint32_t amplitude = mem_read32(sp), count = mem_read32(sp + 8), bank = mem_read32(sp + 16);
  const uint32_t selector = mem_read32(sp + 24) & 0xFFu;

  uint32_t bytes = 0;
  Source source;
  if (!buffer_bytes("ssTrigWaveStart", count, &bytes)) return;
  if (selector != kFixedRectangle && !find_source(bank, selector, &source)) return;
  const GuestAddr buffer = alloc_buffer(ctx, bytes);
  ss2DpData = buffer;
  if (buffer == 0) return;  // the heap has said why; the draw mode stays free

  if (selector == kFixedRectangle) {
    mem_write16(kInfo + kRangeX, static_cast<uint16_t>(x));
    mem_write16(kInfo + kRangeY, static_cast<uint16_t>(y));
    mem_write16(kInfo + kRangeW, static_cast<uint16_t>(w));
    mem_write16(kInfo + kRangeH, static_cast<uint16_t>(h));
    mem_write32(kInfo + kRangeSource, 0);
    mem_write_f32(kInfo + kSizeDepth, 0.0f);
  } else {
    mem_write32(kInfo + kRangeSource, source.object);
    mem_write32(source.object + kSrMatrix, source.matrix);  // the outline follows the part from now on
    call_game_args(ctx, ssGetScreenRange, source.object, kInfo);
    mem_write_f32(kInfo + kSizeDepth, fmul(static_cast<float>(static_cast<int32_t>(half_width)), ctx->f(0)));
  }
  mem_write8(kInfo + kRiseSpeedJitter, static_cast<uint8_t>(speed_jitter));
  mem_write8(kInfo + kHalfWidth, static_cast<uint8_t>(half_width));
  mem_write8(kInfo + kHalfWidthJitter, static_cast<uint8_t>(width_jitter));
  mem_write32(kInfo + kFrameCount, 0);
  mem_write8(kInfo + kRiseSpeed, static_cast<uint8_t>(speed));
  mem_write16(kInfo + kFront, 0);
  mem_write16(kInfo + kBack, 0);
  mem_write16(kInfo + kCapacity, static_cast<uint16_t>(count));
  DrawMode = kWaveMode;
  // A particle at the base speed rises h pixels in its life.
  const int32_t life = r5900_div_quotient(static_cast<int32_t>(h * 10), static_cast<int32_t>(speed));
  mem_write16(kInfo + kLifeSpan, static_cast<uint16_t>(life));
  mem_write8(kInfo + kUvAmplitude, static_cast<uint8_t>(amplitude));
}

void ssTrigWaveEnd(Ctx* ctx) {
  if (DrawMode != kWaveMode) return;  // another effect's mode: the buffer stays
  call_game_args(ctx, _QelFree, kHeapJunc, ss2DpData.addr());
  DrawMode = 0;
}

// ---- The vaseline --------------------------------------------------------------------------

// ssTrigVaselineStart(x, y, w, h, radius, spread, amplitude, count; stack: mode 0 outside the
// rectangle, else inside): every diamond placed now, for the effect's whole run.
void ssTrigVaselineStart(Ctx* ctx) {
  if (DrawMode != 0) return;
  const uint64_t rect = static_cast<uint64_t>(ctx->a0() & 0xFFFFu) | static_cast<uint64_t>(ctx->a1() & 0xFFFFu) << 16 |
                        static_cast<uint64_t>(ctx->a2() & 0xFFFFu) << 32 | static_cast<uint64_t>(ctx->a3() & 0xFFFFu) << 48;
  const int32_t radius = ctx->s32(kT0), spread = ctx->s32(kT1), amplitude = ctx->s32(kT2);
  const uint32_t count = ctx->t3();
  const uint32_t mode = mem_read32(ctx->sp());

  // The count is the trigger command's 16 bits, which the particle buffer's 16-bit capacity
  // holds: a larger one is no count the effect is given, and it does not start.
  if (count > kMaxDiamonds) {
    if (g_count_said.first())
      log_printf("ssTrigVaselineStart: %u diamonds are more than a count of 16 bits; the effect does not start", count);
    return;
  }
  uint32_t bytes = 0;
  if (!buffer_bytes("ssTrigVaselineStart", count, &bytes)) return;
  // The diamonds' placing takes its cost from the frame's share at once: a share that cannot
  // give it leaves the effect unstarted, as a full heap does.
  if (!work_take(count, kDiamondUnits, "ssTrigVaselineStart")) return;
  const GuestAddr buffer = alloc_buffer(ctx, bytes);
  ss2DpData = buffer;
  if (buffer == 0) return;  // no diamonds (a count of 0, or the heap full): the draw mode stays free

  GuestStackFrame frame(ctx, 16);
  const GuestAddr pos = frame.base();
  // bound: a 16-bit count (the diamond count, refused past 16 bits and taken for above)
  for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
    // Position, radius (when spread), dx, dy: the random draws in this order.
    ctx->set_a0(pos);
    ctx->set_r64(kA1, rect);
    ctx->set_a2(mode);
    call_game(ctx, ssVaselineGetScreenPos);
    const int32_t x = static_cast<int16_t>(mem_read16(pos)), y = static_cast<int16_t>(mem_read16(pos + 2));
    int32_t r = radius;
    if (spread != 0) {
      r = jittered(ctx, radius, spread);
      r = r < 10 ? 10 : r > 100 ? 100 : r;
    }
    const float dx = uv_offset(ctx, amplitude);
    const float dy = uv_offset(ctx, amplitude);
    mem_write16(kInfo + kCapacity, static_cast<uint16_t>(count));

    const GuestAddr rec = record(ss2DpData, static_cast<uint32_t>(i));
    util::copy_quads(rec, kDiamondTemplate, kTemplateBytes / 16);
    mem_write_f32(rec + kUvOffsetX, dx);
    mem_write_f32(rec + kUvOffsetY, dy);
    mem_write16(rec + kPosX, static_cast<uint16_t>(x));
    mem_write16(rec + kPosY, static_cast<uint16_t>(y));
    mem_write8(rec + kRecHalfWidth, static_cast<uint8_t>(r));
    ctx->set_f(12, dx);
    ctx->set_f(13, dy);
    call_game_args(ctx, ss2DParticleSetDrawData2, rec + kVertexArea, x, y, r);
  }
  DrawMode = kVaselineMode;
}

// The end frees the shared buffer and gives the draw mode back whatever it holds: while the
// wave runs it ends the wave too.
void ssTrigVaselineEnd(Ctx* ctx) {
  call_game_args(ctx, _QelFree, kHeapJunc, ss2DpData.addr());
  DrawMode = 0;
}

// ssVaselineGetScreenPos(out, rectangle as x | y << 16 | w << 32 | h << 48, mode): a random pixel
// outside the rectangle (mode 0) or inside it, as two halfwords.
void ssVaselineGetScreenPos(Ctx* ctx) {
  const GuestAddr out = ctx->a0();
  if (!game_record_present(out, 8)) return;  // no place for the position: none drawn
  const uint64_t rect = ctx->r64(kA1);
  const int32_t x0 = static_cast<int32_t>(rect & 0xFFFF), y0 = static_cast<int32_t>(rect >> 16 & 0xFFFF);
  const int32_t w = static_cast<int32_t>(rect >> 32 & 0xFFFF), h = static_cast<int32_t>(rect >> 48 & 0xFFFF);
  const uint32_t mode = ctx->a2();
  mem_write32(out, mem_read32(kScreenPosStart));
  mem_write32(out + 4, mem_read32(kScreenPosStart + 4));
  int32_t x = 0, y = 0;
  if (mode == 0) {
    // Pixel indices outside: the rows above, the band beside (column by column), the rows below.
    const int32_t n = random_below(ctx, kFramePixels - static_cast<uint32_t>(wrap_mul(w, h)));
    const int32_t s = wrap_sub(n, y0 * 512);
    const int32_t u = wrap_sub(s, wrap_mul(512 - w, h));
    if (s < 0) {
      x = r5900_div_remainder(n, 512), y = r5900_div_quotient(n, 512);
    } else if (u < 0) {
      const int32_t c = r5900_div_quotient(s, h);
      x = c < x0 ? c : wrap_add(c, w);
      y = wrap_add(y0, r5900_div_remainder(s, h));
    } else {
      x = r5900_div_remainder(u, 512), y = wrap_add(r5900_div_quotient(u, 512), y0 + h);
    }
  } else {
    const int32_t n = random_below(ctx, static_cast<uint32_t>(wrap_mul(w, h)));
    x = wrap_add(x0, r5900_div_remainder(n, w));
    y = wrap_add(y0, r5900_div_quotient(n, w));
  }
  mem_write16(out, static_cast<uint16_t>(x));
  mem_write16(out + 2, static_cast<uint16_t>(y));
}

// ss2DParticleSetDrawData2(vertices, x, y, r; f12 dx, f13 dy): the whole diamond, its samples
// held inside the 512 x 448 picture.
void ss2DParticleSetDrawData2(Ctx* ctx) {
  const GuestAddr verts = ctx->a0();
  if (!game_record_present(verts, kVertexBytes, kVertices)) return;  // no vertices to fill
  const int32_t x = ctx->s32(kA1), y = ctx->s32(kA2), r = ctx->s32(kA3);
  const float dx = ctx->f(12), dy = ctx->f(13);
  const auto vertex = [verts](uint32_t k, uint32_t word) { return verts + kVertexBytes * k + word; };

  const int32_t xs[5] = {x, x, wrap_sub(x, r), x, wrap_add(x, r)};
  const int32_t ys[5] = {y, wrap_add(y, r), y, wrap_sub(y, r), y};
  for (uint32_t k = 0; k < 5; ++k) mem_write64(vertex(k, kXyzWord), vertex_pair(position_word(xs[k]), position_word(ys[k])));
  mem_write64(vertex(5, kXyzWord), mem_read64(vertex(1, kXyzWord)));

  float uc = fmul(fadd(static_cast<float>(x), dx), 16.0f), vc = fmul(fadd(static_cast<float>(y), dy), 16.0f);
  const float s = fmul(static_cast<float>(r), 16.0f);
  float ur = fadd(uc, s), ul = fsub(uc, s), vb = fadd(vc, s), vt = fsub(vc, s);
  // Top, bottom, left, right: in each chain only the first test that holds acts.
  if (vb < 16.0f) vt = 16.0f, vc = 32.0f, vb = 48.0f;
  else if (vc < 16.0f) vt = 16.0f, vc = 32.0f;
  else if (vt < 16.0f) vt = 16.0f;
  if (vt > 7152.0f) vt = 7120.0f, vc = 7136.0f, vb = 7152.0f;
  else if (vc > 7152.0f) vc = 7136.0f, vb = 7152.0f;
  else if (vb > 7152.0f) vb = 7152.0f;
  if (ur < 16.0f) ul = 16.0f, uc = 32.0f, ur = 48.0f;
  else if (uc < 16.0f) ul = 16.0f, uc = 32.0f;
  else if (ul < 16.0f) ul = 16.0f;
  if (ul > 8176.0f) ul = 8144.0f, uc = 8160.0f, ur = 8176.0f;
  else if (uc > 8176.0f) uc = 8160.0f, ur = 8176.0f;
  else if (ur > 8176.0f) ur = 8176.0f;

  const float us[5] = {uc, uc, ul, uc, ur}, vs[5] = {vc, vb, vc, vt, vc};
  for (uint32_t k = 0; k < 5; ++k)
    mem_write64(vertex(k, kUvWord), vertex_pair(low16_of_trunc(us[k]), low16_of_trunc(vs[k])));
  mem_write64(vertex(5, kUvWord), mem_read64(vertex(1, kUvWord)));
}

// Every diamond, each frame.
void ssBGT_VaselineDrawDiamond(Ctx* ctx) {
  const int32_t n = static_cast<int16_t>(mem_read16(kInfo + kCapacity));
  for (int32_t i = 0; i < n; ++i) {
    const GuestAddr buffer = ss2DpData;
    if (buffer == 0) return;  // no diamonds placed
    if (!work_take(kDrawStepUnits, "ssBGT_VaselineDrawDiamond")) return;  // the share spent: the rest not drawn
    call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, record(buffer, static_cast<uint32_t>(i)));
  }
}

}  // namespace gm3::game
