#include "tests/support/hostile_sweep_frames.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "game/file_loading/objects.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/crc32.h"
#include "runtime/core/ctx.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/vu.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/count_calibration.h"
#include "tests/support/heavy_frame_models.h"
#include "tests/support/heavy_frame_population.h"
#include "tests/support/heavy_frame_scene.h"
#include "tests/support/hostile_sweep_where.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vu_asm.h"
#include "tests/support/work_time_judge.h"

namespace gm3::test {
namespace {

// ---- The damage ------------------------------------------------------------------------------

using Rng = SweepRng;
inline uint64_t mix(uint64_t x) { return sweep_mix(x); }

// Counts at their width's largest value, as the function sweep's shaped seeds hold them.
constexpr uint32_t kWidthLargest[] = {0x000000FF, 0x00007FFF, 0x0000FFFF, 0x7FFF0000, 0xFFFF0000,
                                      0x7FFF7FFF, 0xFFFF7FFF, 0xFFFFFFFF, 0x7FFFFFFF};
constexpr uint32_t kPeriods[] = {1, 2, 4, 8};

// The scene's records a seed damages: the loaded banks' data tables and the records their
// words point at, the characters, the emitters and the objects of the banks' models.
struct Targets {
  std::vector<GuestAddr> bank_tables, characters, emitters, objects, packets;
  std::vector<uint32_t> banks;  // the banks whose tables are loaded
  // The packets the frames send: a bank's drawing sends an object's draw-control packet where
  // its draw-control parameters differ from the object's before it.
  std::vector<GuestAddr> sent_packets;
};
Targets scene_targets() {
  Targets t;
  for (uint32_t b = 0; b < game::kBankCount; ++b) {
    const GuestAddr table = game::All_table_TBL.get(b);
    if (game_record_present(table, 256)) {
      t.bank_tables.push_back(table);
      t.banks.push_back(b);
    }
  }
  t.characters.push_back(game::character::record(0));
  for (uint32_t i = 0; i < kHeavyMonsters; ++i) t.characters.push_back(game::character::record(kHeavyFirstMonster + i));
  for (uint32_t i = 0; i < kHeavyEmitters; ++i) t.emitters.push_back(heavy_frame_emitter(i));
  namespace qo = game::qel_ps2_object;
  for (const int32_t bank : heavy_frame_model_banks()) {
    for (const GuestAddr o : heavy_frame_model_objects(bank)) t.objects.push_back(o);
    const GuestAddr table = game::All_table_TBL.get(static_cast<uint32_t>(bank));
    if (!game_record_present(table, game::bank_table::kObjectList0 + 4)) continue;
    const GuestAddr list = mem_read32(table + game::bank_table::kObjectList0);
    uint32_t params = 0;
    for (uint32_t k = 0; k < 4096 && game_record_present(list + 4 * k, 4); ++k) {
      const GuestAddr q = mem_read32(list + 4 * k);
      if (!game_record_present(q, qo::kDrawCtrlPacket + 4)) break;
      const GuestAddr packet = mem_read32(q + qo::kDrawCtrlPacket);
      if (!game_record_present(packet, 16 * 16)) continue;
      t.packets.push_back(packet);
      const uint32_t own = mem_read32(q + qo::kDrawCtrlParams);
      if (k == 0 || own != params) t.sent_packets.push_back(packet);
      params = own;
    }
  }
  return t;
}

template <typename V>
GuestAddr pick(Rng& r, const V& v) {
  return v.empty() ? 0 : v[r.below(static_cast<uint32_t>(v.size()))];
}

// The one record a piece of damage names again and again: a record of the scene.
GuestAddr pick_record(Rng& r, const Targets& t) {
  switch (r.below(4)) {
    case 0: return pick(r, t.characters);
    case 1: return pick(r, t.emitters);
    case 2: return pick(r, t.objects);
    default: return pick(r, t.bank_tables);
  }
}

// A word of a shaped pattern: the one record, a count at its width's largest value, the time 0.
uint32_t shaped_word(Rng& r, GuestAddr record) {
  const uint32_t pick = r.below(100);
  if (pick < 35) return record;
  if (pick < 80) return kWidthLargest[r.below(std::size(kWidthLargest))];
  return 0;
}

// Fills [at, at + bytes) with a pattern of `period` words: lists over it name `record` again
// and again, its counts are at their width's largest value, its key tables' keys all have
// one time.
void fill_pattern(Rng& r, GuestAddr at, uint32_t bytes, GuestAddr record, std::string* said) {
  at &= ~3u;
  bytes = std::min(bytes, kGuestRamBytes - (at & (kGuestRamBytes - 1)));
  const uint32_t period = kPeriods[r.below(std::size(kPeriods))];
  uint32_t words[8];
  for (uint32_t k = 0; k < period; ++k) words[k] = k == 0 ? record : shaped_word(r, record);
  if (r.below(4) == 0)  // keys of time 0: every other word 0, the record after the first
    for (uint32_t k = 0; k < period; ++k) words[k] = k % 2 == 0 ? 0 : k == 1 ? record : words[k];
  for (uint32_t k = 0; k < bytes / 4; ++k) mem_write32(at + 4 * k, words[k % period]);
  char line[120];
  snprintf(line, sizeof(line), "pattern of %u words over %u bytes at %08X naming %08X; ", period, bytes, at, record);
  *said += line;
}

// DMA tags of VIF1's chain (tag ids).
constexpr uint64_t kTagCnt = 1, kTagRef = 3, kTagEnd = 7;
uint64_t dma_tag(uint64_t id, uint32_t qwc, GuestAddr addr) {
  return uint64_t{qwc} | id << 28 | static_cast<uint64_t>(addr & 0x7FFFFFF0u) << 32;
}
void write_qword(GuestAddr at, uint64_t lo, uint64_t hi) {
  mem_write64(at, lo);
  mem_write64(at + 8, hi);
}

// A packet whose chain ends early: nine zero quadwords, or a REF to the record, then zeros; or
// one that uploads a micro program that never ends (a branch to itself) and starts it.
void damage_packet(Rng& r, GuestAddr packet, GuestAddr record, std::string* said) {
  char line[120];
  switch (r.below(3)) {
    case 0:
      for (uint32_t q = 0; q < 9; ++q) write_qword(packet + 16 * q, 0, 0);
      snprintf(line, sizeof(line), "nine zero quadwords at packet %08X; ", packet);
      break;
    case 1:
      write_qword(packet, dma_tag(kTagRef, 1 + r.below(0xFFFF), record), 0);
      for (uint32_t q = 1; q < 9; ++q) write_qword(packet + 16 * q, 0, 0);
      snprintf(line, sizeof(line), "a REF to %08X then zeros at packet %08X; ", record, packet);
      break;
    default: {
      namespace va = vuasm;
      // MPG of two pairs at pair 0: a branch to itself, its delay slot; then MSCAL 0; then END.
      const uint64_t loop = static_cast<uint64_t>(va::unop()) << 32 | va::b(-1);
      const uint64_t slot = static_cast<uint64_t>(va::unop()) << 32 | va::lnop();
      constexpr uint32_t kMpg = 0x4A, kMscal = 0x14;
      write_qword(packet, dma_tag(kTagCnt, 3, 0), 0);  // the tag's VIF words: two NOPs
      // Quadword 1: NOP, NOP, then MPG's code and the first half of the first pair... keep the
      // pairs on a 64-bit boundary: NOP, MPG (NUM 2, ADDR 0), pair 0.
      write_qword(packet + 16, uint64_t{kMpg << 24 | 2u << 16} << 32, loop);
      write_qword(packet + 32, slot, uint64_t{kMscal << 24});  // pair 1, MSCAL 0, NOP
      write_qword(packet + 48, 0, 0);
      write_qword(packet + 64, dma_tag(kTagEnd, 0, 0), 0);
      snprintf(line, sizeof(line), "an endless micro program started by packet %08X; ", packet);
      break;
    }
  }
  *said += line;
}

// ---- GS register writes in the draw-control packet's own shape -------------------------------
//
// A draw-control packet is a CNT tag, DIRECT, a GIF tag of A+D and six register writes. The
// damage keeps the shape and writes registers of the GS's whole set with shaped and random
// values: the transfer registers (a local copy or a host-to-local transfer of up to 4095 x 4095
// pixels), TEX0/TEX2 with a CLUT load, FRAME and ZBUF in every format, scissor, PRMODE, alpha,
// fog, or a primitive under them.
namespace gr = gsreg;
constexpr uint32_t kDrawCtrlPairs = 6;
constexpr uint32_t kEveryGsRegister[] = {
    gr::kPrim,       gr::kRgbaq,      gr::kSt,         gr::kUv,         gr::kXyzf2,      gr::kXyz2,
    gr::kTex0_1,     gr::kTex0_2,     gr::kClamp1,     gr::kClamp2,     gr::kFog,        gr::kXyzf3,
    gr::kXyz3,       gr::kTex1_1,     gr::kTex1_2,     gr::kTex2_1,     gr::kTex2_2,     gr::kXyoffset1,
    gr::kXyoffset2,  gr::kPrmodecont, gr::kPrmode,     gr::kTexclut,    gr::kScanmsk,    gr::kMiptbp1_1,
    gr::kMiptbp1_2,  gr::kMiptbp2_1,  gr::kMiptbp2_2,  gr::kTexa,       gr::kFogcol,     gr::kTexflush,
    gr::kScissor1,   gr::kScissor2,   gr::kAlpha1,     gr::kAlpha2,     gr::kDimx,       gr::kDthe,
    gr::kColclamp,   gr::kTest1,      gr::kTest2,      gr::kPabe,       gr::kFba1,       gr::kFba2,
    gr::kFrame1,     gr::kFrame2,     gr::kZbuf1,      gr::kZbuf2,      gr::kBitbltbuf,  gr::kTrxpos,
    gr::kTrxreg,     gr::kTrxdir,     gr::kHwreg,      gr::kSignal,     gr::kFinish,     gr::kLabel};
// The storage formats, and words that are none.
constexpr uint32_t kFormats[] = {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S, kPsmT8,  kPsmT4, kPsmT8H,
                                 kPsmT4HL, kPsmT4HH, kPsmZ32,  kPsmZ24,   kPsmZ16, kPsmZ16S, 0x3F, 0x07};

uint64_t random64(Rng& r) { return r.next(); }
// A field of `bits` bits: its largest value, 0, or a random one.
uint64_t field(Rng& r, uint32_t bits) {
  const uint64_t largest = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  switch (r.below(3)) {
    case 0: return largest;
    case 1: return 0;
    default: return r.next() & largest;
  }
}
uint64_t format(Rng& r) { return kFormats[r.below(std::size(kFormats))]; }

// A shaped value for register `reg`: its fields at their largest, at 0 or random, and the formats
// of the format fields; one value in four wholly random.
uint64_t gs_register_value(Rng& r, uint32_t reg) {
  if (r.below(4) == 0) return random64(r);
  switch (reg) {
    case gr::kBitbltbuf:  // SBP, SBW, SPSM, DBP, DBW, DPSM
      return field(r, 14) | field(r, 6) << 16 | format(r) << 24 | field(r, 14) << 32 | field(r, 6) << 48 | format(r) << 56;
    case gr::kTrxpos: return field(r, 11) | field(r, 11) << 16 | field(r, 11) << 32 | field(r, 11) << 48 | field(r, 2) << 59;
    case gr::kTrxreg: return (r.below(2) ? 4095 : field(r, 12)) | (r.below(2) ? uint64_t{4095} : field(r, 12)) << 32;
    case gr::kTrxdir: return r.below(2) ? 2 : field(r, 2);
    case gr::kTex0_1: case gr::kTex0_2: case gr::kTex2_1: case gr::kTex2_2:
      // TBP0, TBW, PSM, TW, TH, TCC, TFX, CBP, CPSM, CSM, CSA, CLD (1-5 load the CLUT)
      return field(r, 14) | field(r, 6) << 14 | format(r) << 20 | field(r, 4) << 26 | field(r, 4) << 30 |
             field(r, 1) << 34 | field(r, 2) << 35 | field(r, 14) << 37 | format(r) << 51 | field(r, 1) << 55 |
             field(r, 5) << 56 | uint64_t{1 + r.below(5)} << 61;
    case gr::kFrame1: case gr::kFrame2: return field(r, 9) | field(r, 6) << 16 | format(r) << 24 | field(r, 32) << 32;
    case gr::kZbuf1: case gr::kZbuf2: return field(r, 9) | format(r) << 24 | field(r, 1) << 32;
    case gr::kScissor1: case gr::kScissor2: return field(r, 11) | field(r, 11) << 16 | field(r, 11) << 32 | field(r, 11) << 48;
    case gr::kPrim: case gr::kPrmode: return field(r, 11);
    case gr::kAlpha1: case gr::kAlpha2: return field(r, 8) | field(r, 8) << 32;
    case gr::kFog: return field(r, 8) << 56;
    case gr::kClamp1: case gr::kClamp2: return field(r, 44);
    case gr::kTest1: case gr::kTest2: return field(r, 19);
    case gr::kXyz2: case gr::kXyzf2: case gr::kXyz3: case gr::kXyzf3: return field(r, 16) | field(r, 16) << 16 | field(r, 32) << 32;
    default: return field(r, 64);
  }
}

// The packet's pairs: a local copy or a host-to-local transfer, a CLUT load, the frame's
// formats, a primitive, or registers of the whole set.
void damage_gs_registers(Rng& r, GuestAddr packet, std::string* said) {
  uint32_t regs[kDrawCtrlPairs];
  const char* what = "";
  switch (r.below(5)) {
    case 0: {
      static constexpr uint32_t kTransfer[] = {gr::kBitbltbuf, gr::kTrxpos, gr::kTrxreg, gr::kTrxdir};
      for (uint32_t k = 0; k < kDrawCtrlPairs; ++k) regs[k] = kTransfer[k % 4];
      what = "a transfer";
      break;
    }
    case 1: {
      static constexpr uint32_t kClut[] = {gr::kTex0_1, gr::kTex0_2, gr::kTex2_1, gr::kTex2_2, gr::kTexclut, gr::kTexflush};
      for (uint32_t k = 0; k < kDrawCtrlPairs; ++k) regs[k] = kClut[r.below(std::size(kClut))];
      what = "CLUT loads";
      break;
    }
    case 2: {
      static constexpr uint32_t kFrame[] = {gr::kFrame1, gr::kZbuf1, gr::kScissor1, gr::kPrmode,
                                            gr::kAlpha1, gr::kFog,   gr::kFogcol,   gr::kTest1,
                                            gr::kFrame2, gr::kZbuf2, gr::kScissor2, gr::kPrmodecont};
      for (uint32_t k = 0; k < kDrawCtrlPairs; ++k) regs[k] = kFrame[r.below(std::size(kFrame))];
      what = "the drawing's formats";
      break;
    }
    case 3: {
      static constexpr uint32_t kPrimitive[] = {gr::kPrim, gr::kTex0_1, gr::kXyz2, gr::kXyz2, gr::kXyzf2, gr::kXyz2};
      for (uint32_t k = 0; k < kDrawCtrlPairs; ++k) regs[k] = kPrimitive[k];
      what = "a primitive";
      break;
    }
    default:
      for (uint32_t& reg : regs) reg = kEveryGsRegister[r.below(std::size(kEveryGsRegister))];
      what = "registers";
      break;
  }
  // The packet's head as the game writes it: CNT of 8, three NOPs and DIRECT of 7, a GIF tag of
  // six A+D writes ending the packet.
  mem_write64(packet, dma_tag(kTagCnt, kDrawCtrlPairs + 2, 0));
  mem_write64(packet + 8, 0);
  mem_write64(packet + 16, 0);
  mem_write64(packet + 24, uint64_t{0x50000000u | (kDrawCtrlPairs + 1)} << 32);
  mem_write64(packet + 32, uint64_t{kDrawCtrlPairs} | 1ull << 15 | 1ull << 60);
  mem_write64(packet + 40, 0xE);
  std::string line = std::string(what) + " at packet ";
  char at[16];
  snprintf(at, sizeof(at), "%08X:", packet);
  line += at;
  for (uint32_t k = 0; k < kDrawCtrlPairs; ++k) {
    const uint64_t v = gs_register_value(r, regs[k]);
    mem_write64(packet + 48 + 16 * k, v);
    mem_write64(packet + 56 + 16 * k, regs[k]);
    char pair[40];
    snprintf(pair, sizeof(pair), " %02X=%llX", regs[k], static_cast<unsigned long long>(v));
    line += pair;
  }
  *said += line + "; ";
}

}  // namespace

// The trigger data of a loaded bank: its trigger work area (the counts of its detectors and
// actors, its root list), a cell that names one of its sections or work records (the detector,
// actor and other sections, the detector and actor work, the delayed-enable ring and its ends),
// or a section or work record named at a record of the scene with a pattern over it (detector
// and actor data and work: condition and command lists, child lists, counts).
void damage_trigger_data(Rng& r, const Targets& t, GuestAddr record, std::string* said) {
  if (t.banks.empty()) return;
  const uint32_t b = t.banks[r.below(static_cast<uint32_t>(t.banks.size()))];
  static constexpr const GuestArray<uint32_t>* kCells[] = {&game::DetData, &game::ActData, &game::OthData,
                                                                 &game::DetWork, &game::ActWork, &game::DlyEnaWork};
  static constexpr const char* kCellNames[] = {"DetData", "ActData", "OthData", "DetWork", "ActWork", "DlyEnaWork"};
  char line[160];
  switch (r.below(4)) {
    case 0: {  // the trigger work area
      const GuestAddr w = game::trig_work_of(b);
      for (uint32_t k = 0; k < game::trig_work::kBytes / 4; ++k) mem_write32(w + 4 * k, shaped_word(r, record));
      snprintf(line, sizeof(line), "trigger work of bank %u = %08X %08X %08X; ", b, mem_read32(w), mem_read32(w + 4),
               mem_read32(w + 8));
      *said += line;
      break;
    }
    case 1: {  // the delayed-enable ring's ends and size
      const uint16_t front = static_cast<uint16_t>(shaped_word(r, record)), rear = static_cast<uint16_t>(shaped_word(r, record));
      const uint16_t size = static_cast<uint16_t>(shaped_word(r, record));
      game::ssDERingFront.set(b, front);
      game::ssDERingRear.set(b, rear);
      game::numMaxDECount.set(b, size);
      game::DlyEnaWork.set(b, record);
      snprintf(line, sizeof(line), "delayed-enable ring of bank %u at %08X: front %u rear %u size %u; ", b, record, front,
               rear, size);
      *said += line;
      break;
    }
    default: {  // a section or work record: a cell, and (mostly) a pattern over what it names
      const uint32_t cell = r.below(std::size(kCells));
      const uint32_t v = r.below(3) == 0 ? shaped_word(r, record) : record;
      kCells[cell]->set(b, v);
      snprintf(line, sizeof(line), "%s of bank %u = %08X; ", kCellNames[cell], b, v);
      *said += line;
      if (v == record && game_record_present(record, 64)) {
        static constexpr uint32_t kLengths[] = {64, 1024, 16384};
        fill_pattern(r, record, kLengths[r.below(std::size(kLengths))], record, said);
      }
      break;
    }
  }
}

std::string frame_sweep_damage(uint64_t seed, bool packet_damage) {
  Rng r{mix(seed ^ 0xF4A3E5ull)};
  const Targets t = scene_targets();
  std::string said;
  const uint32_t damages = 1 + r.below(3);
  for (uint32_t d = 0; d < damages; ++d) {
    // The one record the damage names again and again: a record of the scene.
    const GuestAddr record = pick_record(r, t);
    char line[160];
    switch (r.below(7)) {
      case 0: {  // a bank table's words
        const GuestAddr table = pick(r, t.bank_tables);
        if (!table) break;
        const uint32_t word = 4 * r.below(64);
        const uint32_t v = shaped_word(r, record);
        mem_write32(table + word, v);
        snprintf(line, sizeof(line), "bank table %08X +%u = %08X; ", table, word, v);
        said += line;
        break;
      }
      case 1: {  // a list or record a bank table points at
        const GuestAddr table = pick(r, t.bank_tables);
        if (!table) break;
        GuestAddr to = 0;
        for (uint32_t tries = 0; tries < 64 && !game_record_present(to, 64); ++tries) to = mem_read32(table + 4 * r.below(64));
        if (!game_record_present(to, 64)) break;
        static constexpr uint32_t kLengths[] = {64, 1024, 16384, 262144};
        fill_pattern(r, to, kLengths[r.below(std::size(kLengths))], record, &said);
        break;
      }
      case 2: {  // a character's record: a field, or a run of it
        const GuestAddr c = pick(r, t.characters);
        if (r.below(2) == 0) {
          const uint32_t word = 4 * r.below(game::character::kBytes / 4);
          const uint32_t v = shaped_word(r, record);
          mem_write32(c + word, v);
          snprintf(line, sizeof(line), "character %08X +%u = %08X; ", c, word, v);
          said += line;
        } else {
          fill_pattern(r, c + 4 * r.below(game::character::kBytes / 8), 256, record, &said);
        }
        break;
      }
      case 3: {  // an emitter
        const GuestAddr e = pick(r, t.emitters);
        if (!e) break;
        const uint32_t word = 4 * r.below(64);
        const uint32_t v = shaped_word(r, record);
        mem_write32(e + word, v);
        snprintf(line, sizeof(line), "emitter %08X +%u = %08X; ", e, word, v);
        said += line;
        break;
      }
      case 4: {  // an object: its counts and its lists
        namespace go = game::ga_object;
        const GuestAddr o = pick(r, t.objects);
        if (!o) break;
        static constexpr uint32_t kFields[] = {go::kPolygonCount, go::kVertexCount, go::kPolygons, go::kAttributes,
                                               go::kVertices,     go::kNormals,     go::kColours,  go::kParams};
        const uint32_t field = kFields[r.below(std::size(kFields))];
        const uint32_t v = shaped_word(r, record);
        mem_write32(o + field, v);
        snprintf(line, sizeof(line), "object %08X +%u = %08X; ", o, field, v);
        said += line;
        break;
      }
      default: {  // a draw-control packet
        const GuestAddr p = pick(r, t.packets);
        if (!p) break;
        Rng kept = r;  // the packet's own draws: the seed's later damage is the same either way
        if (packet_damage) damage_packet(kept, p, record, &said);
        r.next();
        break;
      }
    }
  }
  // GS register writes in one or two packets, drawn apart from the rest of the seed's damage so
  // that a seed's other damage is as it always was.
  Rng g{mix(seed ^ 0x65E7A11ull)};
  if (packet_damage && !t.sent_packets.empty()) {
    const uint32_t packets = g.below(3);
    for (uint32_t k = 0; k < packets; ++k) damage_gs_registers(g, pick(g, t.sent_packets), &said);
  }
  // Trigger data, drawn apart too: none, or one or two pieces of it, each naming a record of the
  // scene.
  Rng tr{mix(seed ^ 0x7A1C6E2ull)};
  const uint32_t trigger_damages = tr.below(3);
  for (uint32_t k = 0; k < trigger_damages; ++k) {
    damage_trigger_data(tr, t, pick_record(tr, t), &said);
  }
  return said.empty() ? "nothing damaged" : said;
}

namespace {

// ---- The child's frames ----------------------------------------------------------------------

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

struct Report {
  volatile int kind;
  volatile int frame;
  volatile int64_t worst_ms;
  volatile int worst_frame;
  // How near its count judge the trial's work came (1 and more: found), the hunt's measure.
  volatile double nearest;
  volatile int by_time;  // the finding is the judge of processor time's
  char detail[1200];
};
Report* g_report = nullptr;
constexpr int kExitFinding = 77;
int g_budget_ms = 0;
int64_t g_frame_user_started_ns = 0;  // the thread's user time at the frame's start
timer_t g_frame_timer{};
int g_frame = 0;

[[noreturn]] void child_finding(FindingKind kind, const char* detail) {
  sweep_write_reach();
  g_report->kind = static_cast<int>(kind);
  g_report->frame = g_frame;
  const size_t used = strnlen(g_report->detail, sizeof(g_report->detail));
  snprintf(g_report->detail + used, sizeof(g_report->detail) - used, "%s", detail);
  _exit(kExitFinding);
}

void on_frame_budget(int, siginfo_t* info, void*) {
  if (info == nullptr || info->si_code != SI_TIMER) return;
  if (const int64_t left = budget_ms_left_in_user_time(g_frame_user_started_ns, int64_t{g_budget_ms} * 1000000)) {
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(left / 1000);
    spec.it_value.tv_nsec = static_cast<long>(left % 1000) * 1000000;
    timer_settime(g_frame_timer, 0, &spec, nullptr);
    return;
  }
  char detail[120];
  snprintf(detail, sizeof(detail), "frame %d: no end within %d ms of the calling thread's processor time", g_frame,
           g_budget_ms);
  child_finding(FindingKind::kHang, detail);
}

// The count judge of stretches (runtime/core/work_share.h): a stretch of the frame between two
// takes, or one routine's stretches of the share added up, whose guest and GS accesses far
// exceed the units taken in them.
void on_uncharged_stretch(const UnchargedStretch& s) {
  char detail[600];
  snprintf(detail, sizeof(detail), "frame %d: %llu guest accesses for %llu units, the GS's counted with them, %s %s%s%s", g_frame,
           static_cast<unsigned long long>(s.accesses), static_cast<unsigned long long>(s.units),
           s.summed ? "in all the stretches after the takes of" : "in one stretch after the takes of", s.routine,
           s.ended_by != nullptr ? ", to a take of " : "", s.ended_by != nullptr ? s.ended_by : "");
  const size_t used = strnlen(detail, sizeof(detail));
  stretch_where_describe(detail + used, sizeof(detail) - used, s.summed);
  child_finding(FindingKind::kUncharged, detail);
}

// The judge of processor time (tests/support/work_time_judge.h): work of any kind that takes
// nothing, the GS's and the IOP's included.
void on_uncharged_time(const UnchargedTime& t) {
  char detail[700];
  const int used = snprintf(detail, sizeof(detail), "frame %d: ", g_frame);
  work_time_judge_describe(t, detail + used, sizeof(detail) - static_cast<size_t>(used));
  g_report->by_time = 1;
  child_finding(FindingKind::kUncharged, detail);
}

int64_t thread_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The damage of a trial, said: its seed's, then each added seed's.
std::string trial_damage(const std::vector<uint64_t>& seeds, bool packet_damage) {
  std::string said;
  for (size_t k = 0; k < seeds.size(); ++k) said += (k == 0 ? "" : "then ") + frame_sweep_damage(seeds[k], packet_damage) + " ";
  return said;
}

// The nearest the frame's work came to the count judges: any stretch of it or a routine's
// stretches added up, and the frame as a whole.
double frame_nearest(uint64_t accesses, uint64_t units) {
  const double whole = static_cast<double>(accesses) / static_cast<double>(kUnchargedFloor + count_judge_allowed(units));
  return std::max(whole, work_share_nearest_stretch().nearness());
}

void run_seed_in_child(Ctx* ctx, const std::vector<uint64_t>& seeds, const FrameSweepOptions& o, int slow_fd) {
  const uint64_t seed = seeds.front();
  struct sigaction sa{};
  sa.sa_sigaction = &on_frame_budget;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPROF, &sa, nullptr);
  sigevent ev{};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = SIGPROF;
  ev.sigev_notify_thread_id = static_cast<pid_t>(syscall(SYS_gettid));
  timer_t timer{};
  if (timer_create(CLOCK_THREAD_CPUTIME_ID, &ev, &timer) != 0) child_finding(FindingKind::kCrash, "no frame timer");
  g_frame_timer = timer;
  const std::string damage = seeds.size() == 1 ? frame_sweep_damage(seed, o.packet_damage) : trial_damage(seeds, o.packet_damage);
  snprintf(g_report->detail, sizeof(g_report->detail), "%s", damage.c_str());
  if (o.report_slow_ms > 0) {
    const std::string line = "FRAME SWEEP DAMAGE seed " + std::to_string(seed) + ": " + damage + "\n";
    if (write(slow_fd, line.data(), line.size()) < 0) {}
  }
  if (o.in_child) o.in_child();
  // The set-up's stretches are none of the frames'.
  work_share_stretch_restart();
  work_share_nearest_stretch_afresh();
  if (kCountGuestAccesses) work_share_set_stretch_judge(&on_uncharged_stretch);
  stretch_where_start();
  for (g_frame = 0; g_frame < o.frames; ++g_frame) {
    const uint64_t accesses0 = guest_access_count() + gs_local_access_count();
    const uint64_t slow0 = guest_slow_access_count(), clock_reads0 = guest_clock_register_read_count();
    // The frame's units, whatever shares it opened (a blank it waits for twice opens another):
    // what they gave its takes, a take they could not give paying for nothing.
    const uint64_t taken0 = work_share_given_total();
    // The judge's calibration, when it is old, measured now: no part of the frame's time.
    if (!stretch_where_on()) work_time_judge_calibration_afresh_if_old();
    // The frame's budget: its share's, from that calibration where it is not fixed.
    g_budget_ms = sweep_time_budget_ms(o.time_budget_ms, o.time_budget_margin, kWorkShareUnits);
    itimerspec spec{};
    spec.it_value.tv_sec = g_budget_ms / 1000;
    spec.it_value.tv_nsec = static_cast<long>(g_budget_ms % 1000) * 1000000;
    const int64_t t0 = thread_ns();
    g_frame_user_started_ns = thread_user_ns();
    timer_settime(timer, 0, &spec, nullptr);
    if (!stretch_where_on()) work_time_judge_start(&on_uncharged_time);  // not judged under the where hook
    const bool went_on = heavy_frame_run(ctx);
    // The frame's last stretch, to its end: its time first, while the routine whose takes that
    // work followed is still the stretch's.
    work_time_judge_now();
    work_time_judge_stop();
    work_share_stretch_restart();
    itimerspec off{};
    timer_settime(timer, 0, &off, nullptr);
    const int64_t ms = (thread_ns() - t0) / 1000000;
    const uint64_t units = work_share_given_total() - taken0;
    const uint64_t accesses = guest_access_count() + gs_local_access_count() - accesses0;
    if (kCountGuestAccesses) g_report->nearest = std::max(static_cast<double>(g_report->nearest), frame_nearest(accesses, units));
    if (ms > g_report->worst_ms) {
      g_report->worst_ms = ms;
      g_report->worst_frame = g_frame;
    }
    if (o.report_slow_ms > 0 && ms >= o.report_slow_ms) {
      const WorkTimeDeepest deepest = work_time_judge_deepest();
      const NearestStretch near = work_share_nearest_stretch();
      char line[480];
      snprintf(line, sizeof(line),
               "FRAME SWEEP SLOW seed %llu frame %d: %lld ms of processor time, %llu units taken%s; %lld us unpaid at "
               "most, after the takes of %s; %llu guest and GS accesses; the nearest stretch so far %llu accesses of %llu "
               "allowed%s after the takes of %s\n",
               static_cast<unsigned long long>(seed), g_frame, static_cast<long long>(ms),
               static_cast<unsigned long long>(units), work_share_spent() ? " (the share spent)" : "",
               static_cast<long long>(deepest.used_ns / 1000), deepest.routine ? deepest.routine : "the share's start",
               static_cast<unsigned long long>(accesses), static_cast<unsigned long long>(near.accesses),
               static_cast<unsigned long long>(near.allowed), near.summed ? " (summed)" : "",
               near.routine != nullptr ? near.routine : "none");
      if (write(slow_fd, line, strlen(line)) < 0) {}
    }
    if (kCountGuestAccesses && accesses > kUnchargedFloor + count_judge_allowed(units)) {
      char detail[160];
      snprintf(detail, sizeof(detail), "frame %d: %llu guest and GS accesses for %llu units taken", g_frame,
               static_cast<unsigned long long>(accesses), static_cast<unsigned long long>(units));
      child_finding(FindingKind::kUncharged, detail);
    }
    // Its slow-path accesses at their measured rates, against twice its units (hostile_sweep.h).
    const uint64_t slow = guest_slow_access_count() - slow0, clock_reads = guest_clock_register_read_count() - clock_reads0;
    if (kCountGuestAccesses && slow_path_units(slow, clock_reads) > kSlowUnpaidFloorUnits + kSlowUnitsPastTaken * units) {
      char detail[240];
      snprintf(detail, sizeof(detail),
               "frame %d: slow-path accesses no unit paid for: %llu slow-path accesses, %llu of them clock register "
               "reads, cost %llu units, for %llu units taken",
               g_frame, static_cast<unsigned long long>(slow), static_cast<unsigned long long>(clock_reads),
               static_cast<unsigned long long>(slow_path_units(slow, clock_reads)), static_cast<unsigned long long>(units));
      child_finding(FindingKind::kUncharged, detail);
    }
    if (!went_on) {
      char detail[120];
      snprintf(detail, sizeof(detail), "frame %d: the VIF1 ring does not drain (the frame's wait would never end)", g_frame);
      child_finding(FindingKind::kHang, detail);
    }
  }
}

// GM3_SWEEP_REACH's file, or null where the reach is not recorded.
const char* reach_path() {
  static const char* const path = std::getenv("GM3_SWEEP_REACH");
  return path != nullptr && *path != '\0' ? path : nullptr;
}

void append_to_reach(const std::string& text) {
  const int fd = open(reach_path(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  if (write(fd, text.data(), text.size()) < 0) {}
  close(fd);
}

std::string seeds_text(const std::vector<uint64_t>& seeds) {
  std::string t;
  for (const uint64_t s : seeds) t += (t.empty() ? "" : ",") + std::to_string(s);
  return t;
}

// The line that ends a trial's records in the reach: its seeds, its nearness (exact, as a hex
// float) and the allowance it was judged by.
void mark_trial_in_reach(const std::vector<uint64_t>& seeds, double nearest, uint64_t allowance) {
  char n[64];
  snprintf(n, sizeof(n), "%a", nearest);
  append_to_reach("= frame trial\t" + seeds_text(seeds) + "\t" + n + "\t" + std::to_string(allowance) + "\n");
}

// The sites the scene's set-up took at: every trial starts from what they made.
void mark_set_up_in_reach() {
  std::string text;
  work_share_each_site_taken(
      [](const char* file, uint32_t at, uint64_t takes, uint64_t units, void* arg) {
        *static_cast<std::string*>(arg) += "= frame set-up\t" + std::string(file) + ":" + std::to_string(at) + "\t" +
                                           std::to_string(takes) + "\t" + std::to_string(units) + "\n";
      },
      &text);
  append_to_reach(text);
}

// What the scene's set-up made, which every trial starts from: the EE's memory and scratchpad
// (the meters of host time left out), the IOP's memory, the GS's local memory and the VUs'.
uint32_t set_up_fingerprint() {
  uint32_t crc = heavy_frame_memory_crc();
  crc = crc32_update(crc, iop_ram_pointer(), kIopRamSize);
  crc = crc32_update(crc, gs_local_memory, size_t{kGsMemoryWords} * 4);
  for (int unit = 0; unit < 2; ++unit) {
    const uint32_t bytes = unit == 0 ? kVu0MemBytes : kVu1MemBytes;
    crc = crc32_update(crc, vu_micro_memory(unit), bytes);
    crc = crc32_update(crc, vu_data_memory(unit), bytes);
  }
  return crc;
}

std::string last_lines(const std::string& path) {
  std::ifstream in(path);
  std::string line, fatal, last;
  while (std::getline(in, line)) {
    if (fatal.empty() && line.find("FATAL") != std::string::npos) fatal = line;
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  }
  return fatal.empty() ? last : fatal;
}

}  // namespace

FrameSweepResult sweep_frames(const FrameSweepOptions& o) {
  FrameSweepResult result;
  static Report* shared = static_cast<Report*>(
      mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  g_report = shared;
  const TempDir folder;
  const std::string path = (folder.path() / "output.txt").string();
  log_set_file_for_tests("/dev/null");
  // The count judges' allowance, from the walks as this tree charges them, before the first frame.
  const uint64_t allowance = count_judge_calibrate_once().allowed_sixteenths;
  if (reach_path() != nullptr) work_share_record_sites(true);  // the set-up's sites, from here
  Ctx ctx;
  heavy_frame_set_up(&ctx);
  // Every data symbol the frames can reach, as the call sweep has them (a damaged record may name
  // any of the compiler's numbered texts), each in an area of its own past the scene's own and
  // below its DMA data.
  constexpr uint32_t kSceneAreas = 0x01C00000, kSceneDmaData = 0x01EF0000;
  uint32_t areas_end = kSceneAreas;
  for (const GuestSymbol& g : guest_symbol_table())
    if (g.kind == 0 && g.guest_addr >= kSceneAreas && g.guest_addr < kSceneDmaData) areas_end = std::max(areas_end, g.guest_addr + g.size);
  sweep_add_missing_symbols((areas_end + 63u) & ~63u, kSceneDmaData);
  // The GS draws what the frames send, the software rasteriser on this thread (a child has no
  // workers: they are not forked), so that the GS's own work is judged with the game's.
  const int workers = raster_worker_count();
  raster_set_workers_for_tests(0);
  heavy_frame_draw_gs();
  // The start-up's frames without drawing, and two that draw: the scene as it plays.
  for (int f = 0; f < 8; ++f) heavy_frame_run(&ctx);
  // The known trials hold while the count judges judge by the allowance they were judged by,
  // from the scene they started from.
  const uint32_t scene = reach_path() != nullptr || !o.known.empty() ? set_up_fingerprint() : 0;
  if (reach_path() != nullptr) {
    mark_set_up_in_reach();
    char line[64];
    snprintf(line, sizeof(line), "= frame scene\t%08X\t0\t0\n", scene);
    append_to_reach(line);
  }
  result.scene = scene;
  const bool known_holds = !o.known.empty() && o.known_allowance == allowance && (!o.known_scene_said || o.known_scene == scene);
  if (!o.known.empty() && !known_holds)
    std::printf("FRAME SWEEP KNOWN trials not used: they were judged by an allowance of %llu sixteenths a unit from a "
                "scene of %08X, this run's is %llu from %08X\n",
                static_cast<unsigned long long>(o.known_allowance), o.known_scene,
                static_cast<unsigned long long>(allowance), scene);
  // A child is ended by the clock only once it is blocked: the process did next to no work
  // (kBlockedWorkPercent of the period's processor time) in a period of ten frame budgets of
  // the clock (by the calibration measured here); one that works, however slowly on a loaded
  // machine, is judged by its work.
  const int clock_ms = 10 * sweep_time_budget_ms(o.time_budget_ms, o.time_budget_margin, kWorkShareUnits);
  // One trial: the damage of `seeds` (a seed's, then each added one's) in a child, its frames
  // judged; a finding goes to the result. Its nearness to the count judges, or -1 when found.
  auto trial_once = [&](const std::vector<uint64_t>& seeds) -> double {
    const uint64_t seed = seeds.front();
    std::memset(static_cast<void*>(shared), 0, sizeof(Report));
    const int out = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int slow_fd = dup(1);
      dup2(out, 1);
      dup2(out, 2);
      sweep_reach_afresh();
      run_seed_in_child(&ctx, seeds, o, slow_fd);
      sweep_write_reach();
      _exit(0);
    }
    int status = 0;
    bool killed = false;
    clockid_t child_clock{};
    const bool child_timed = clock_getcpuclockid(pid, &child_clock) == 0;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    int64_t period_start_ms = 0, worked_at_period_ns = 0, worked_ns = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";  // its threads: the frames' and the workers'
    int64_t waited_at_period_ns = process_schedule(tasks.c_str()).waited_ns;
    for (;;) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid || (done < 0 && errno != EINTR)) break;
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const int64_t at_ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      if (at_ms - period_start_ms > clock_ms) {
        timespec cpu{};
        if (child_timed && clock_gettime(child_clock, &cpu) == 0) worked_ns = int64_t{cpu.tv_sec} * 1000000000 + cpu.tv_nsec;
        // A child that waits to run (a machine loaded many times over gives it a few percent of
        // a processor) is not blocked: one that did next to no work and slept a part of the period is.
        // A thread of it that can run now is starved, not blocked.
        const ProcessSchedule threads = process_schedule(tasks.c_str());
        const int64_t waited = threads.waited_ns;
        const bool blocked = threads.runnable == 0 &&
                             period_blocked(worked_ns - worked_at_period_ns, std::max<int64_t>(0, waited - waited_at_period_ns),
                                            int64_t{clock_ms} * 1000000);
        waited_at_period_ns = waited;
        period_start_ms = at_ms;
        worked_at_period_ns = worked_ns;
        if (blocked) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          killed = true;
          break;
        }
      }
      timespec nap{0, 2000000};
      nanosleep(&nap, nullptr);
    }
    close(out);
    if (shared->worst_ms > result.worst_ms || seed == o.first_seed) {
      result.worst_ms = shared->worst_ms;
      result.worst_seed = seed;
      result.worst_frame = shared->worst_frame;
    }
    FrameFinding f;
    f.seed = seed;
    f.added_seeds.assign(seeds.begin() + 1, seeds.end());
    f.frame = shared->frame;
    f.detail = shared->detail;
    if (killed) {
      f.kind = FindingKind::kHang;
      f.detail += "blocked: next to no work in " + std::to_string(clock_ms) + " ms of the clock";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      return shared->nearest;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kExitFinding) {
      f.kind = static_cast<FindingKind>(shared->kind);
    } else {
      const std::string said = last_lines(path);
      f.kind = said.find("FATAL") != std::string::npos ? FindingKind::kFatal : FindingKind::kCrash;
      f.detail += (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                       : "exit " + std::to_string(WEXITSTATUS(status))) +
                  ": " + said;
    }
    result.findings.push_back(std::move(f));
    return -1;
  };
  // A finding of the judge of processor time is measured again in a fresh child, twice at most,
  // and stands only where every run finds one: a busy machine's moment (another process's burst
  // on the core, its caches) slows one run, while work that takes nothing is past its allowance
  // every time. The other judges count, and say the same every run.
  auto trial = [&](const std::vector<uint64_t>& seeds) -> double {
    if (known_holds)
      for (const FrameSweepOptions::KnownTrial& k : o.known)
        if (k.seeds == seeds) {
          ++result.trials_known;
          result.trials.push_back(k);
          return k.nearest;
        }
    ++result.trials_run;
    for (int run = 1;; ++run) {
      const double nearest = trial_once(seeds);
      if (nearest >= 0 || !shared->by_time || run == kTimeFindingRuns) {
        if (reach_path() != nullptr) mark_trial_in_reach(seeds, nearest, allowance);
        result.trials.push_back({seeds, nearest});
        return nearest;
      }
      result.findings.pop_back();
    }
  };
  // The seeds, and the hunt from the one whose work came nearest its judge: each round adds a
  // seed's damage to the best trial so far and keeps it where it brings the work nearer.
  std::vector<uint64_t> best;
  double best_nearest = -1;
  // Where only whether anything is found is asked, the first finding no list excuses ends the sweep.
  auto ended = [&] {
    return o.first_finding_ends && std::any_of(result.findings.begin(), result.findings.end(),
                                                [](const FrameFinding& f) { return frame_finding_listed(f) == nullptr; });
  };
  for (uint64_t seed = o.first_seed; seed < o.first_seed + static_cast<uint64_t>(std::max(o.seeds, 0)) && !ended(); ++seed) {
    std::vector<uint64_t> seeds{seed};
    seeds.insert(seeds.end(), o.added_seeds.begin(), o.added_seeds.end());
    const double nearest = trial(seeds);
    if (nearest > best_nearest) {
      best_nearest = nearest;
      best = seeds;
    }
  }
  Rng hunt{mix(o.first_seed ^ 0x4A17ull)};
  for (int round = 0; round < o.hunt_rounds && !best.empty() && !ended(); ++round) {
    std::vector<uint64_t> seeds = best;
    // A fresh seed's damage added, or, once there are several, one of the added ones replaced.
    if (seeds.size() > 2 && hunt.below(3) == 0)
      seeds[1 + hunt.below(static_cast<uint32_t>(seeds.size() - 1))] = hunt.next();
    else
      seeds.push_back(hunt.next());
    const double nearest = trial(seeds);
    if (nearest > best_nearest) {
      best_nearest = nearest;
      best = seeds;
    }
  }
  result.nearest = best_nearest;
  result.nearest_seeds = best;
  if (known_holds)
    std::printf("FRAME SWEEP KNOWN: %d trials taken as an earlier run judged them, %d run\n", result.trials_known,
                result.trials_run);
  heavy_frame_tear_down();
  gs_reset_for_tests();
  raster_set_workers_for_tests(workers);
  log_set_file_for_tests("gm3_log.txt");
  return result;
}

FrameSweepOptions frame_sweep_options_from_environment(uint64_t first_seed, int seeds) {
  FrameSweepOptions o;
  o.first_seed = first_seed;
  o.seeds = seeds;
  if (const char* s = std::getenv("GM3_FRAME_SWEEP_SEED"); s && *s) o.first_seed = std::strtoull(s, nullptr, 0);
  if (const char* s = std::getenv("GM3_FRAME_SWEEP_SEEDS"); s && *s) o.seeds = std::atoi(s);
  if (const char* s = std::getenv("GM3_SWEEP_REPORT_SLOW"); s && *s) o.report_slow_ms = std::atoi(s);
  if (const char* s = std::getenv("GM3_SWEEP_TIME_BUDGET_MS"); s && *s) o.time_budget_ms = std::atoi(s);
  if (const char* s = std::getenv("GM3_FRAME_SWEEP_PACKETS"); s && *s) o.packet_damage = std::atoi(s) != 0;
  if (const char* s = std::getenv("GM3_FRAME_SWEEP_FIRST_FINDING"); s && *s) o.first_finding_ends = std::atoi(s) != 0;
  if (const char* s = std::getenv("GM3_FRAME_SWEEP_KNOWN"); s && *s && !frame_sweep_parse_known(s, &o))
    std::printf("FRAME SWEEP KNOWN not read (every trial runs): %s\n", s);
  if (const char* s = std::getenv("GM3_FRAME_SWEEP_ADDED"); s && *s)
    for (const char* at = s; *at;) {
      char* end = nullptr;
      const uint64_t v = std::strtoull(at, &end, 0);
      if (end == at) break;
      o.added_seeds.push_back(v);
      at = *end == ',' ? end + 1 : end;
    }
  return o;
}

bool frame_sweep_parse_known(const char* text, FrameSweepOptions* o) {
  // "a=<allowance>;[s=<scene>;]<seed>,<seed>=<nearness>;..."
  const std::string t = text;
  std::vector<FrameSweepOptions::KnownTrial> known;
  uint64_t allowance = 0, scene = 0;
  bool allowance_said = false, scene_said = false;
  for (size_t at = 0; at <= t.size();) {
    size_t end = t.find(';', at);
    if (end == std::string::npos) end = t.size();
    const std::string item = t.substr(at, end - at);
    at = end + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == item.size()) return false;
    const std::string left = item.substr(0, eq), right = item.substr(eq + 1);
    char* stop = nullptr;
    if (left == "a") {
      allowance = std::strtoull(right.c_str(), &stop, 10);
      if (*stop != '\0' || right[0] == '-') return false;
      allowance_said = true;
      continue;
    }
    if (left == "s") {
      scene = std::strtoull(right.c_str(), &stop, 16);
      if (*stop != '\0' || right[0] == '-' || scene > 0xFFFFFFFFu) return false;
      scene_said = true;
      continue;
    }
    FrameSweepOptions::KnownTrial k;
    for (size_t s = 0; s <= left.size();) {
      size_t comma = left.find(',', s);
      if (comma == std::string::npos) comma = left.size();
      const std::string seed = left.substr(s, comma - s);
      if (seed.empty() || seed.find_first_not_of("0123456789") != std::string::npos) return false;
      k.seeds.push_back(std::strtoull(seed.c_str(), nullptr, 10));
      s = comma + 1;
    }
    k.nearest = std::strtod(right.c_str(), &stop);
    if (*stop != '\0') return false;
    known.push_back(std::move(k));
  }
  if (!allowance_said) return false;
  o->known = std::move(known);
  o->known_allowance = allowance;
  o->known_scene_said = scene_said;
  o->known_scene = static_cast<uint32_t>(scene);
  return true;
}

const std::vector<FrameNotYetMended>& frame_sweep_not_yet_mended() {
  static const std::vector<FrameNotYetMended> list = {};
  return list;
}

const FrameNotYetMended* frame_finding_listed(const FrameFinding& f) {
  for (const FrameNotYetMended& e : frame_sweep_not_yet_mended())
    if (f.kind == e.kind && (e.seed == 0 || e.seed == f.seed) && f.detail.find(e.met) != std::string::npos) return &e;
  return nullptr;
}

}  // namespace gm3::test
