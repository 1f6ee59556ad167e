// The multi-load state machine: one step per call, loading the head of the queue into its
// bank rows, and the directory text of a file kind.
#include <algorithm>
#include <string>

#include "game/file_loading/bank_info.h"
#include "game/file_loading/file_loading.h"
#include "game/file_loading/relocation.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

using namespace mlt_entry;

constexpr GuestAddr kHead = kFQue;  // entry 0
constexpr uint32_t kHeaderBytes = kSectorBytes;

// Re-reads after sum mismatches of the file in work.
int g_sum_rereads = 0;

int32_t head_s32(uint32_t field) { return static_cast<int32_t>(mem_read32(kHead + field)); }
int32_t s16_at(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }
GuestAddr row_data(int32_t b) { return bank_info_row(b) + kBankDataAddress; }
std::string head_name() {
  std::string s;
  for (uint32_t k = 0; k < kNameBytes; ++k) {
    const char c = static_cast<char>(mem_read8(kHead + kName + k));
    if (c == 0) break;
    s += c;
  }
  return s;
}
bool valid_rows(int32_t b, int32_t n) { return b >= 0 && n >= 1 && b < kBankInfoRowCount && n <= kBankInfoRowCount - b; }

void report(Ctx* ctx, uint32_t line, GuestAddr title, GuestAddr format, std::initializer_list<uint32_t> values) {
  std::vector<uint32_t> args = {kFileServerSourceText, line, title, format};
  args.insert(args.end(), values.begin(), values.end());
  static constexpr int kRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
  for (size_t k = 0; k < args.size() && k < 8; ++k) ctx->set_r32(kRegs[k], args[k]);
  call_game(ctx, fs_error);
}

void clear_rows(int32_t b, int32_t n) {
  for (int32_t r = b; r < b + n && r < kBankInfoRowCount; ++r) {
    if (r < 0) continue;
    const GuestAddr row = bank_info_row(r);
    mem_write32(row + kBankHandle, 0);
    mem_write32(row + kBankDrawn, 0);
    mem_write32(row + kBankRows, 0);
    mem_write32(row + kBankState, 0);
    mem_write32(row + kBankFlags, 0);
    mem_write8(row + kBankName, 0);
  }
}

void retire(Ctx* ctx) {
  invoke(ctx, memcpy, {que_entry(0), que_entry(1), (kFQueEntries - 1) * kBytes});
  Phase.set(0);
  mem_write8(que_entry(kFQueEntries - 1) + kName, 0);
}

void close_file(Ctx* ctx) {
  if (FH.get() != 0) invoke(ctx, FlReqClose, {static_cast<uint32_t>(FH.get())});
  FH.set(0);
  mem_write8(kOpenFile, 0);
}

// A file that cannot be loaded as its header or the disc describes it: its rows are cleared
// and the request leaves the queue as a cancelled one does.
void refuse(Ctx* ctx) {
  const int32_t b = head_s32(kBank), n = head_s32(kRows);
  if (head_s32(kKind) == kBankKindResident && b >= 0 && b < kBankInfoRowCount && mem_read32(row_data(b)) != 0) {
    invoke(ctx, _QelFree, {kHeapGlobalScene, row_data(b)});
    mem_write32(row_data(b), 0);
  }
  close_file(ctx);
  extract_set_output_limit(0);
  // The rows that a reservation took (it stops at the table's end).
  if (b >= 0 && b < kBankInfoRowCount && n >= 1) clear_rows(b, n);
  retire(ctx);
}

// The request slot of the open file, or 0.
GuestAddr open_slot() { return request_slot_of(static_cast<uint32_t>(FH.get())); }

// A body or chunk read that ended without its file (its step left out): the file is refused,
// as one the disc does not have, rather than set up from what the buffer held.
bool read_failed() {
  if (!request_failed(open_slot())) return false;
  log_printf("file server: the read of %s ended as a failure; not loaded", head_name().c_str());
  return true;
}

struct HeadSteps {
  int32_t handle = 0;
  int32_t most_sectors = 0;
  uint32_t steps = 0;
} g_head_steps;

bool compressed() { return mem_read32(kBuf1stSector + plain_header::kTag) == kCompressedTag; }
uint32_t disc_size() { return mem_read32(kBuf1stSector + plain_header::kSize); }

// Bytes the bank of the head can hold.
uint32_t capacity(int32_t b, int32_t n, int32_t kind, uint32_t block_bytes) {
  if (kind == kBankKindResident) return block_bytes;
  (void)b;
  return static_cast<uint32_t>(n) * kBankSlotBytes;
}

// The resident block's size as phase 4 allocated it (host state of the file in work).
uint32_t g_block_bytes = 0;

bool busy(Ctx* ctx) { return invoke(ctx, FlIsExecute, {static_cast<uint32_t>(FH.get())}) != 0; }

void phase_reserve(Ctx* ctx) {
  const int32_t b = head_s32(kBank), n = head_s32(kRows);
  invoke(ctx, SceneEndBank, {static_cast<uint32_t>(b), static_cast<uint32_t>(n)});
  invoke(ctx, ReserveBank, {kHead + kName, static_cast<uint32_t>(b), static_cast<uint32_t>(n),
                            static_cast<uint32_t>(head_s32(kKind)), static_cast<uint32_t>(head_s32(kHandle))});
}

void say_no_block(const std::string& name) {
  log_printf("file server: %s has no data block in the game's memory; not loaded", name.c_str());
}

bool header(Ctx* ctx) {
  // A file the disc does not have: what was read is not the file's first sector.
  if (request_failed(open_slot())) {
    log_printf("file server: %s is not on the disc, or its read ended as a failure; not loaded", head_name().c_str());
    return false;
  }
  const bool packed = compressed();
  const GuestAddr h = pGM3H.get();
  const int32_t row = packed ? s16_at(h + compressed_header::kBankRow) : s16_at(kBuf1stSector + plain_header::kBankRow);
  const int32_t count = packed ? s16_at(h + compressed_header::kBankRows) : s16_at(kBuf1stSector + plain_header::kBankRows);
  if (head_s32(kBank) < 0 || head_s32(kRows) <= 0) {
    if (head_s32(kBank) < 0) mem_write32(kHead + kBank, static_cast<uint32_t>(row));
    mem_write32(kHead + kRows, static_cast<uint32_t>(count));
    phase_reserve(ctx);
  }
  const int32_t b = head_s32(kBank), n = head_s32(kRows), kind = head_s32(kKind);
  const std::string name = head_name();
  if (!valid_rows(b, n)) {
    log_printf("file server: %s wants rows %d to %d, outside the bank table; not loaded", name.c_str(), b, b + n - 1);
    return false;
  }
  const uint32_t s = disc_size();
  const uint32_t unpacked = packed ? mem_read32(h + compressed_header::kUnpackedSize) : s;
  const uint32_t sectors = s / kSectorBytes + (s % kSectorBytes != 0 ? 1 : 0);
  if (kind == kBankKindResident) {
    g_block_bytes = invoke(ctx, AlignedNum, {unpacked, kSectorBytes});
    const uint32_t block = invoke(ctx, _QelAlloc, {kHeapGlobalScene, g_block_bytes, 64});
    mem_write32(row_data(b), block);
    if (block == 0) {
      log_printf("file server: %s is %u bytes, its bank holds %u; not loaded", name.c_str(), unpacked, 0u);
      return false;
    }
  }
  const uint32_t room = capacity(b, n, kind, g_block_bytes);
  // A plain file is read in whole sectors straight into the block.
  const uint64_t needs = packed ? unpacked : static_cast<uint64_t>(sectors < 1 ? 1 : sectors) * kSectorBytes;
  if (needs > room) {
    log_printf("file server: %s is %u bytes, its bank holds %u; not loaded", name.c_str(), packed ? unpacked : s, room);
    return false;
  }
  const GuestAddr block = mem_read32(row_data(b));
  if (!game_record_present(block, needs)) {
    say_no_block(name);
    return false;
  }
  if (packed) {
    ExtWrPtr.set(block);
    ExtBufTmpIdx.set(0);
    extract_set_output_limit(block + room);
  } else {
    invoke(ctx, memcpy, {block, kBuf1stSector, kHeaderBytes});
  }
  LoadTotalSects.set(static_cast<int32_t>(sectors));
  LoadNowSects.set(1);
  Phase.set(s <= kSectorBytes ? 10 : 5);
  return true;
}

uint32_t byte_sum(GuestAddr block, uint32_t from, uint32_t to) {
  uint32_t sum = 0;
  for (uint32_t k = from; k < to; ++k) sum += mem_read8(block + k);
  return sum;
}

// Phase 10: the sum check, then the bank set up and the request retired.
void finish(Ctx* ctx) {
  const int32_t b = head_s32(kBank), n = head_s32(kRows);
  // guard: the rows were checked when the file was opened; a head whose rows are outside
  // the bank table (the queue changed since) is not set up there
  if (!valid_rows(b, n)) {
    log_printf("file server: %s wants rows %d to %d, outside the bank table; not loaded", head_name().c_str(), b,
               b + n - 1);
    refuse(ctx);
    return;
  }
  const GuestAddr block = mem_read32(row_data(b));
  const uint32_t s = disc_size();
  namespace ph = plain_header;
  const bool behaviour = mem_read32(kBuf1stSector + ph::kTag) == kBehaviourTag;
  const uint32_t marker = behaviour ? ph::kBehaviourMarker : ph::kMarker;
  if (mem_read32(kBuf1stSector + marker) == kSumMarker) {
    const uint32_t from = behaviour ? ph::kBehaviourSumFrom : ph::kSumFrom;
    const uint32_t want = mem_read32(kBuf1stSector + (behaviour ? ph::kBehaviourSum : ph::kSum));
    // The sum covers the file as far as its bank holds it.
    const uint32_t room = capacity(b, n, head_s32(kKind), g_block_bytes);
    if (byte_sum(block, from, s < room ? s : room) != want) {
      if (!behaviour && head_s32(kKind) == kBankKindResident && mem_read32(row_data(b)) != 0) {
        invoke(ctx, _QelFree, {kHeapGlobalScene, row_data(b)});
        mem_write32(row_data(b), 0);
      }
      if (++g_sum_rereads > kMaxSumRereads) {
        log_printf("file server: %s failed its byte sum %d times; not loaded", head_name().c_str(), g_sum_rereads);
        refuse(ctx);
        return;
      }
      Phase.set(3);
      return;
    }
  }
  if (compressed() && extract_output_overflowed()) {
    log_printf("file server: %s is %u bytes, its bank holds %u; not loaded", head_name().c_str(),
               mem_read32(pGM3H.get() + compressed_header::kUnpackedSize), capacity(b, n, head_s32(kKind), g_block_bytes));
    refuse(ctx);
    return;
  }
  extract_set_output_limit(0);
  invoke(ctx, FlReqClose, {static_cast<uint32_t>(FH.get())});
  FH.set(0);
  mem_write8(kOpenFile, 0);
  const int32_t kind = head_s32(kKind);
  const std::string name = head_name();
  // Relocated whole (its work bounded by its block) before anything of the bank is set up.
  relocate_file_object(ctx, block, kind == kBankKindShape || kind == kBankKindBehaviour ? 1 : 0,
                       capacity(b, n, kind, g_block_bytes), name.c_str());
  // bound: a fixed table's size (the 86 rows of the bank table: valid_rows keeps b + n inside it)
  for (int32_t j = 0; j < n; ++j) mem_write32(bank_info_row(b + j) + kBankState, static_cast<uint32_t>(j + 1));
  const int32_t row_kind = static_cast<int32_t>(mem_read32(bank_info_row(b) + kBankKind));
  if (row_kind != kBankKindBehaviour) {
    All_table_TBL.set(static_cast<uint32_t>(b), block + 128);
    invoke(ctx, scene_init, {static_cast<uint32_t>(b)});
    // bound: a fixed table's size (the 86 rows of the bank table: valid_rows keeps b + n inside it)
    for (int32_t j = 0; j < n; ++j) {
      const GuestAddr f = bank_info_row(b + j) + kBankFlags;
      mem_write32(f, mem_read32(f) | kBankFlagSceneInit);
    }
    if (row_kind == kBankKindScene) sFirstCheck.set(0);
    invoke(ctx, BuildMatrixTree, {static_cast<uint32_t>(b), 1, 1});
    if (row_kind == kBankKindResident || row_kind == kBankKindScene) invoke(ctx, SSLoadSEfromLoadPoint, {block});
  }
  retire(ctx);
}

}  // namespace

// FSFileType(kind, buffer)
void FSFileType(Ctx* ctx) {
  const int32_t kind = static_cast<int32_t>(ctx->a0());
  const GuestAddr buffer = ctx->a1();
  GuestAddr text = kDirSceneText;
  switch (kind) {
    case kBankKindResident: text = kDirResidentText; break;
    case kBankKindScene: text = kDirSceneText; break;
    case kBankKindShape:
    case kBankKindBehaviour: text = kDirCharacterText; break;
    default: report(ctx, kBadKindLine, kMsgBadKindTitle, kMsgBadKindFormat, {static_cast<uint32_t>(kind)}); break;
  }
  invoke(ctx, strcpy, {buffer, text});
}

namespace {

// Ends the head's load as a failure (said once a load): its rows cleared, it leaves the queue.
void end_head_failed(Ctx* ctx, const std::string& why) {
  log_printf("file server: the load of %s ends as a failure (%s)", head_name().c_str(), why.c_str());
  g_head_steps = HeadSteps{};
  refuse(ctx);
}

// Counts a step on the head; false once it ended the head's load for want of progress.
bool head_within_bound(Ctx* ctx) {
  if (mem_read8(kHead + kName) == 0) {
    g_head_steps = HeadSteps{};
    return true;
  }
  const int32_t handle = head_s32(kHandle);
  if (g_head_steps.handle != handle) g_head_steps = HeadSteps{handle, LoadNowSects.get(), 0};
  if (LoadNowSects.get() > g_head_steps.most_sectors) {
    g_head_steps.most_sectors = LoadNowSects.get();
    g_head_steps.steps = 0;
  }
  if (++g_head_steps.steps <= kMltLoadStepsWithoutProgress) return true;
  end_head_failed(ctx, "no sector read within " + std::to_string(kMltLoadStepsWithoutProgress) + " steps, its phase " +
                           std::to_string(Phase.get()));
  return false;
}

void step(Ctx* ctx) {
  if (!head_within_bound(ctx)) return;
  switch (Phase.get()) {
    case 0: {
      if (mem_read8(kHead + kName) == 0) return;
      const int32_t b = head_s32(kBank), n = head_s32(kRows);
      // bound: a fixed table's size (the 86 rows of the bank table: each step moves on a row or more)
      for (int32_t i = 0; i < kBankInfoRowCount;) {
        const GuestAddr row = bank_info_row(i);
        const int32_t state = static_cast<int32_t>(mem_read32(row + kBankState));
        if (state == 1 || state == -1) {
          if (i == b && invoke(ctx, strcmp, {row + kBankName, kHead + kName}) == 0) {
            // bound: a fixed table's size (the 86 rows of the bank table)
            for (int32_t r = b; r < b + n && r < kBankInfoRowCount; ++r)
              mem_write32(bank_info_row(r) + kBankHandle, static_cast<uint32_t>(head_s32(kHandle)));
            Phase.set(12);
            return;
          }
          // The step over the bank's rows in 64 bits: a row count near 2^31 ends the walk.
          const int32_t rows = static_cast<int32_t>(mem_read32(row + kBankRows));
          const int64_t next = static_cast<int64_t>(i) + (rows >= 1 ? rows : 1);
          i = static_cast<int32_t>(std::min<int64_t>(next, kBankInfoRowCount));
        } else {
          ++i;
        }
      }
      g_sum_rereads = 0;
      Phase.set(1);
      [[fallthrough]];
    }
    case 1:
      phase_reserve(ctx);
      invoke(ctx, FSFileType, {static_cast<uint32_t>(head_s32(kKind)), kHead + kDir});
      invoke(ctx, strcpy, {kOpenFile, kHead + kDir});
      invoke(ctx, strcat, {kOpenFile, kHead + kName});
      Phase.set(2);
      return;
    case 2:
      FH.set(invoke_s32(ctx, FlReqOpen, {kHead + kDir, kHead + kName}));
      if (FH.get() != 0) {
        Phase.set(3);
      } else {
        report(ctx, kOpenFailedLine, kMsgOpenFailedTitle, kMsgOpenFailedFormat, {0, kOpenFile});
      }
      return;
    case 3:
      if (invoke(ctx, FlReqRead, {static_cast<uint32_t>(FH.get()), kBuf1stSector, 0, 1}) == 0) {
        Phase.set(4);
      } else {
        report(ctx, kFirstSectorLine, kMsgFirstSectorTitle, kMsgReadFormat, {kOpenFile});
      }
      return;
    case 4:
      if (busy(ctx)) return;
      if (!header(ctx)) refuse(ctx);
      return;
    case 5:
      if (!compressed()) {
        const GuestAddr block = mem_read32(row_data(head_s32(kBank)));
        const uint32_t rest = static_cast<uint32_t>(LoadTotalSects.get() - LoadNowSects.get());
        if (invoke(ctx, FlReqRead, {static_cast<uint32_t>(FH.get()), block + kSectorBytes, static_cast<uint32_t>(-1), rest}) == 0) {
          Phase.set(6);
        } else {
          report(ctx, kBodyLine, kMsgBodyTitle, kMsgReadFormat, {kOpenFile});
          Phase.set(20);
        }
        return;
      }
      Phase.set(7);
      [[fallthrough]];
    case 7: {
      int32_t n = wrap_sub(LoadTotalSects.get(), LoadNowSects.get());
      if (n > static_cast<int32_t>(kExtBufSectors)) n = static_cast<int32_t>(kExtBufSectors);
      sRsect_252.set(n);
      if (invoke(ctx, FlReqRead, {static_cast<uint32_t>(FH.get()), kExtBuf, static_cast<uint32_t>(-1), static_cast<uint32_t>(n)}) == 0) {
        Phase.set(8);
      } else {
        report(ctx, kChunkLine, kMsgBodyTitle, kMsgReadFormat, {kOpenFile});
        Phase.set(20);
      }
      return;
    }
    case 6:
      if (busy(ctx)) return;
      if (read_failed()) return refuse(ctx);
      Phase.set(10);
      return;
    case 8: {
      if (busy(ctx)) return;
      if (read_failed()) return refuse(ctx);
      LoadNowSects.set(wrap_add(LoadNowSects.get(), sRsect_252.get()));
      const GuestAddr h = pGM3H.get();
      const uint32_t ptr = ExtWrPtr.addr();
      if (LoadTotalSects.get() > LoadNowSects.get()) {
        invoke(ctx, Extract, {h, kExtBuf, kExtBuf + kExtBufSectors * kSectorBytes, ptr});
        Phase.set(7);
        return;
      }
      // A file that ends on a sector boundary has a whole last sector.
      uint32_t tail = disc_size() % kSectorBytes;
      if (tail == 0) tail = kSectorBytes;
      invoke(ctx, Extract, {h, kExtBuf, kExtBuf + static_cast<uint32_t>(sRsect_252.get() - 1) * kSectorBytes + tail, ptr});
      const int32_t b = head_s32(kBank);
      const GuestAddr block = b >= 0 && b < kBankInfoRowCount ? mem_read32(row_data(b)) : 0;
      // The queue or the row changed since the header was read: a block that is not in the
      // game's memory takes no row words, and the file is refused.
      if (!game_record_present(block, plain_header::kBankRows + 2)) {
        say_no_block(head_name());
        refuse(ctx);
        return;
      }
      mem_write16(block + plain_header::kBankRow, static_cast<uint16_t>(head_s32(kBank)));
      mem_write16(block + plain_header::kBankRows, mem_read16(h + compressed_header::kBankRows));
      Phase.set(10);
      return;
    }
    case 10:
      finish(ctx);
      return;
    case 11:
    case 12:
      retire(ctx);
      return;
    case 20: {
      invoke(ctx, printf, {kMsgRestart, kHead + kName});
      if (FH.get() != 0) invoke(ctx, FlReqClose, {static_cast<uint32_t>(FH.get())});
      FH.set(0);
      clear_rows(head_s32(kBank), head_s32(kRows));
      Phase.set(1);
      return;
    }
    default:
      // A phase with no step: the head's load ends as a failure and the next one is handed on.
      if (mem_read8(kHead + kName) != 0) {
        end_head_failed(ctx, "its phase " + std::to_string(Phase.get()) + " has no step");
      } else {
        Phase.set(0);
      }
      return;
  }
}

}  // namespace

// One step. The pump at the frame's start and the waits within a frame run it; either way it has
// a share of work as at the frame's start, so that what a damaged frame's walks spent before a
// wait cannot cut a load's set-up (its block's allocation, the scene's set-up) there.
void FSMltLoadProc(Ctx* ctx) {
  WorkShareAsAtFrameStart share;
  step(ctx);
}

}  // namespace gm3::game
