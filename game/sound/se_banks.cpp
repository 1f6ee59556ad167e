// Sound-effect banks: the ten load records, the request, cancel and purge of a bank, the load
// state machine (one step per call) that reads a bank's three parts through the staging
// buffer into I/O-processor and sound memory and registers it with the driver, and the
// waits and look-ups.
#include <optional>
#include <string>

#include "game/file_loading/file_loading.h"
#include "game/sound/bank_parts.h"
#include "game/sound/game_sound.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

namespace rec = se_load;
using namespace bank_parts;

enum State : uint32_t {
  kIdle = 0, kRequested = 1, kPart1Opened = 2, kPart1Read = 3, kOpenPart2 = 4, kPart2Opened = 5,
  kPart2Read = 6, kOpenPart3 = 7, kPart3Opened = 8, kPart3Read = 9, kChunkToIop = 10, kStartCopy = 11,
  kWaitCopy = 12, kRegister = 13, kLoaded = 20, kFailed = 21,
};

// The game's own mark, no walk bound: a reload's stop word stops the sounds whose (signed) group
// word is below 1000; groups of 1000 or more play on.
constexpr int32_t kStopGroupLimit = 1000;

bool in_use(GuestAddr r) { return rd(r + rec::kHandle) != 0; }
std::string record_name(GuestAddr r) { return guest_text(r + rec::kName, rec::kTextBytes - 1); }

int32_t find_se_file(const std::string& name) {
  for (uint32_t i = 0; i < kSELdRecords; ++i) {
    const GuestAddr r = se_load_record(i);
    if (in_use(r) && record_name(r) == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// The record with that load handle, free records included; -1 when none has it.
int32_t find_by_handle(uint32_t handle) {
  for (uint32_t i = 0; i < kSELdRecords; ++i) {
    if (rd(se_load_record(i) + rec::kHandle) == handle) return static_cast<int32_t>(i);
  }
  return -1;
}

// The request slot of the record's open file.
RequestInfo open_file_info(GuestAddr r) { return bank_parts::request_info(rd(r + rec::kRequest)); }

void release_staging(Ctx* ctx, GuestAddr r) { invoke(ctx, SdFree, {r + rec::kStaging}); }

void close_request(Ctx* ctx, GuestAddr r) {
  invoke(ctx, FlReqClose, {rd(r + rec::kRequest)});
  wr(r + rec::kRequest, 0);
}

// The file name of part `part` (1-3): the bank's name and the part's suffix; none when the
// suffixes are not known.
std::optional<std::string> part_file_name(GuestAddr r, uint32_t part) {
  const GuestAddr suffix = sound_sites::suffix(sound_sites::Loader::kEffects, part);
  if (suffix == 0) return std::nullopt;
  return record_name(r) + guest_text(suffix, kNameBufferBytes);
}

// Part 1 and 2 share one packed file when the part-1 file is in the pack.
bool packed_bank(Ctx* ctx, GuestAddr r) {
  const std::optional<std::string> part1 = part_file_name(r, 1);
  if (!part1) return false;
  StackLocals local(ctx, kNameBufferBytes);
  write_text(local.at(0), *part1, kNameBufferBytes - 1, "bank file name");
  return invoke_s32(ctx, FlFindPacked, {local.at(0)}) >= 0;
}

// Frees the record's IOP blocks: part 2 only where it is a block of its own, then part 1.
void free_bank_blocks(Ctx* ctx, GuestAddr r) {
  if (rd(r + rec::kPart2) != 0 && packed_bank(ctx, r)) wr(r + rec::kPart2, 0);
  free_iop_block(ctx, r + rec::kPart2);
  free_iop_block(ctx, r + rec::kPart1);
}

// The cleanup of a cancel and of a failed load: the open request, the IOP blocks, the buffer.
void drop_load(Ctx* ctx, GuestAddr r) {
  if (rd(r + rec::kRequest) != 0) invoke(ctx, FlReqClose, {rd(r + rec::kRequest)});
  wr(r + rec::kRequest, 0);
  free_bank_blocks(ctx, r);
  release_staging(ctx, r);
}

// State 21, and a load a wait ends: the record is freed with what it held.
void fail_load(Ctx* ctx, GuestAddr r) {
  drop_load(ctx, r);
  wr(r + rec::kState, kIdle);
  wr(r + rec::kHandle, 0);
}

// A record whose state no step has would stay loading for ever: its load ends as a failure, said
// once. True then.
bool end_if_no_step(Ctx* ctx, GuestAddr r) {
  if (se_load_state_has_step(rd(r + rec::kState))) return false;
  log_printf("sound: load of bank %s ends as a failure (its state %u has no step)", record_name(r).c_str(),
             rd(r + rec::kState));
  fail_load(ctx, r);
  return true;
}

// States 1, 4 and 7: open the part's file; stay while no request slot is free.
void open_part(Ctx* ctx, GuestAddr r, uint32_t part, uint32_t next) {
  // Without the part's suffix the load fails: the record is freed at the next step.
  const std::optional<std::string> file = part_file_name(r, part);
  if (!file) return wr(r + rec::kState, kFailed);
  StackLocals local(ctx, kNameBufferBytes);
  write_text(local.at(0), *file, kNameBufferBytes - 1, "bank file name");
  const uint32_t handle = invoke(ctx, FlReqOpen, {r + rec::kDir, local.at(0)});
  wr(r + rec::kRequest, handle);
  if (handle != 0) wr(r + rec::kState, next);
}

// True while the part's request has work, and once it ended without its file (the load fails).
bool part_reading(Ctx* ctx, GuestAddr r) {
  const bank_parts::PartRequest request = bank_parts::part_request(ctx, rd(r + rec::kRequest));
  if (request == bank_parts::PartRequest::kFailed) wr(r + rec::kState, kFailed);
  return request != bank_parts::PartRequest::kRead;
}

// States 2, 5 and 8: once the size is known and the staging buffer is free, read the whole file.
void read_part(Ctx* ctx, GuestAddr r, uint32_t size_word, uint32_t next) {
  if (part_reading(ctx, r)) return;
  const RequestInfo info = open_file_info(r);
  if (info.size < 1) return;
  wr(r + size_word, static_cast<uint32_t>(info.size));
  const uint32_t buffer = invoke(ctx, SdAlloc, {static_cast<uint32_t>(info.size), kStagingAlignment});
  wr(r + rec::kStaging, buffer);
  if (buffer == 0) return;
  invoke(ctx, FlReqRead, {rd(r + rec::kRequest), buffer, 0xFFFFFFFFu, 0xFFFFFFFFu});
  wr(r + rec::kState, next);
}


// Byte 1 of each 16-byte record = the JLS number's low byte; bit 7 of byte 4 cleared. False
// (nothing patched) for a staging buffer outside the game's memory: the load fails.
bool patch_part1(GuestAddr buffer, uint32_t bytes, uint32_t jls) {
  if (!game_record_present(buffer, bytes)) return false;
  for (uint32_t k = 0; k < bytes / 16; ++k) {
    const GuestAddr at = buffer + 16 * k;
    mem_write8(at + 1, static_cast<uint8_t>(jls));
    mem_write8(at + 4, mem_read8(at + 4) & 0x7F);
  }
  return true;
}

// Allocates n bytes of IOP memory into the record's `word` and copies the staging buffer there;
// false on failure.
bool part_to_iop(Ctx* ctx, GuestAddr r, uint32_t word, uint32_t n, const char* part) {
  return bank_parts::copy_to_iop(ctx, r + word, rd(r + rec::kStaging), n,
                                 std::string(part) + " of bank " + record_name(r));
}

void part1_read(Ctx* ctx, GuestAddr r) {
  if (part_reading(ctx, r)) return;
  const RequestInfo info = open_file_info(r);
  const GuestAddr buffer = rd(r + rec::kStaging);
  const int32_t size = rds(r + rec::kSize1);
  const uint32_t n = iop_bytes(size);
  uint32_t next = kFailed;
  if (info.pack_index < 0) {
    if (patch_part1(buffer, static_cast<uint32_t>(size), rd(r + rec::kJls)) &&
        part_to_iop(ctx, r, rec::kPart1, n, "part 1"))
      next = kOpenPart2;
  } else {
    const int32_t part1 = rds(pack_entry(static_cast<uint32_t>(info.pack_index)) + kPackPart1Size);
    if (part1 < 0 || part1 > size) {
      log_printf("sound: bank %s: part 1 of %d bytes does not fit its file of %d bytes", record_name(r).c_str(), part1,
                 size);
    } else {
      if (patch_part1(buffer, static_cast<uint32_t>(part1), rd(r + rec::kJls)) &&
          part_to_iop(ctx, r, rec::kPart1, n, "parts 1 and 2")) {
        wr(r + rec::kSize2, static_cast<uint32_t>(size - part1));
        wr(r + rec::kSize1, static_cast<uint32_t>(part1));
        wr(r + rec::kPart2, rd(r + rec::kPart1) + static_cast<uint32_t>(part1));
        next = kOpenPart3;
      }
    }
  }
  wr(r + rec::kState, next);
  release_staging(ctx, r);
  close_request(ctx, r);
}

void part2_read(Ctx* ctx, GuestAddr r) {
  if (part_reading(ctx, r)) return;
  close_request(ctx, r);
  const bool copied = part_to_iop(ctx, r, rec::kPart2, iop_bytes(rds(r + rec::kSize2)), "part 2");
  wr(r + rec::kState, copied ? kOpenPart3 : kFailed);
  if (rd(r + rec::kPart2) != 0) release_staging(ctx, r);  // without a block, state 21 releases the buffer
}

void chunk_to_iop(Ctx* ctx, GuestAddr r) {
  const uint32_t transfer = gSEHeapBD;
  wr(r + rec::kTransBuffer, transfer);
  const int32_t done = sTransedSize;
  const int32_t chunk = std::min<int32_t>(wrap_sub(rds(r + rec::kSize3), done), static_cast<int32_t>(kSETransferBytes));
  sTransSize = chunk;
  const uint32_t source = rd(r + rec::kStaging) + static_cast<uint32_t>(done);
  if (invoke(ctx, sceSdTransToIOP, {source, transfer, static_cast<uint32_t>(chunk), 1}) == 0) {
    wr(r + rec::kState, kStartCopy);
  } else {
    log_printf("sound: part 3 of bank %s did not reach the I/O processor", record_name(r).c_str());
    wr(r + rec::kState, kFailed);
  }
}

void start_copy(Ctx* ctx, GuestAddr r) {
  if (start_spu2_copy(ctx, r + rec::kCommandBlock, gSEHeapBD, rd(r + rec::kSpu2), sTransedSize.get(), sTransSize.get()))
    wr(r + rec::kState, kWaitCopy);
}

void wait_copy(Ctx* ctx, GuestAddr r) {
  if (invoke(ctx, VtCheckEE_IOPComEnd, {sd_cmd::kDataToSpu2, 1}) != 0) return;
  gExecDriver_2 = 0;
  sTransedSize = wrap_add(sTransedSize.get(), sTransSize.get());
  if (sTransedSize.get() < rds(r + rec::kSize3)) return wr(r + rec::kState, kChunkToIop);
  release_staging(ctx, r);
  wr(r + rec::kState, kRegister);
}

void register_bank(Ctx* ctx, GuestAddr r) {
  const std::string path = device_path(r + rec::kDir, record_name(r), rec::kTextBytes - 1);
  write_text(sFname.addr(), path, rec::kTextBytes - 1, "bank device path");
  wait_sema(ctx, fss_sid);
  const GuestAddr reg = r + rec::kRegistration;
  write_text(reg + bank_registration::kPath, guest_text(sFname.addr(), rec::kTextBytes - 1),
             bank_registration::kPathChars, "bank device path");
  wr(reg + bank_registration::kPart2, rd(r + rec::kPart2));
  wr(reg + bank_registration::kTransBuffer, rd(r + rec::kTransBuffer));
  wr(reg + bank_registration::kSpu2, rd(r + rec::kSpu2));
  wr(reg + bank_registration::kZero, 0);
  wr(reg + bank_registration::kPart1, rd(r + rec::kPart1));
  wr(reg + bank_registration::kSize3, rd(r + rec::kSize3));
  queue_command(ctx, sd_cmd::kRegisterBank | rd(r + rec::kJls), reg, 0);
  signal_sema(ctx, fss_sid);
  wr(r + rec::kFlags, rd(r + rec::kFlags) | rec::kRegistered);  // state 20, at once
  wr(r + rec::kState, kIdle);
}

// The stop word of a request: the sounds of its JLS number below group 1000 stop.
void stop_bank_sounds(Ctx* ctx, GuestAddr r) {
  const uint32_t jls = rd(r + rec::kJls);
  for (uint32_t i = 0; i < kSdSESlots; ++i) {
    const GuestAddr slot = sd_se_slot(i);
    if (rd(slot + sd_se::kHandle) != 0 && rd(slot + sd_se::kJls) == jls && rds(slot + sd_se::kGroup) < kStopGroupLimit)
      invoke(ctx, SdStopSE, {rd(slot + sd_se::kHandle)});
  }
  for (uint32_t i = 0; i < kPlaySESp1Records; ++i) {
    const GuestAddr sp = se_sp1_record(i);
    if (rd(sp + se_sp1::kJls) == jls && rds(sp + se_sp1::kGroup) < kStopGroupLimit) wr(sp + se_sp1::kJls, 0);
  }
}

// A wait's bound on the load of record r (see bank_parts::LoadWatch).
class BankWatch {
 public:
  explicit BankWatch(GuestAddr r) : r_(r) {}
  bool stalled() {
    return watch_.stalled(rd(r_ + rec::kState), sTransedSize.get(), "bank", [this] { return record_name(r_); });
  }
  bool past_longest() const { return watch_.past_longest(); }

 private:
  GuestAddr r_;
  LoadWatch watch_;
};

}  // namespace

void SdReqLoadSE(Ctx* ctx) {
  const GuestAddr dir = ctx->a0(), name_addr = ctx->a1();
  const uint32_t jls = ctx->a2(), spu2 = ctx->a3(), stop_word = ctx->t0();
  const std::string name = caller_name(name_addr);
  const int32_t same = find_se_file(name);
  if (same >= 0) return ctx->set_v0(rd(se_load_record(static_cast<uint32_t>(same)) + rec::kHandle));
  ctx->set_a0(jls);
  ctx->set_a1(spu2);
  call_game(ctx, FindSEFile_JLS_SPU2);
  const int32_t clash = static_cast<int32_t>(ctx->v0());
  if (clash >= 0) invoke(ctx, SdReqLoadSECancel, {static_cast<uint32_t>(clash)});
  for (uint32_t i = 0; i < kSELdRecords; ++i) {
    const GuestAddr r = se_load_record(i);
    if (in_use(r)) continue;
    const int32_t handle = gSELdHandleCounter.get() + 1;
    gSELdHandleCounter = handle;
    wr(r + rec::kHandle, static_cast<uint32_t>(handle));
    write_text(r + rec::kDir, upper_text(guest_text(dir, kNameBufferBytes)), rec::kTextBytes - 1, "bank directory");
    write_text(r + rec::kName, name, rec::kTextBytes - 1, "bank name");
    wr(r + rec::kSpu2, spu2);
    wr(r + rec::kJls, jls);
    for (uint32_t w : {rec::kPart1, rec::kPart2, rec::kTransBuffer, rec::kSize1, rec::kSize2, rec::kSize3,
                       rec::kRequest, rec::kFlags, rec::kStaging})
      wr(r + w, 0);
    wr(r + rec::kState, kRequested);
    wr(r + rec::kStopWord, stop_word);
    return ctx->set_v0(static_cast<uint32_t>(handle));
  }
  log_printf("sound: no free sound-effect bank record for %s", name.c_str());
  ctx->set_v0(0);
}

void SdReqLoadSECancel(Ctx* ctx) {
  const GuestAddr r = se_load_record(ctx->a0());
  drop_load(ctx, r);
  const uint32_t state = rd(r + rec::kState);
  if ((in_use(r) && state == kIdle) || state >= kLoaded) {
    StackLocals local(ctx, kNameBufferBytes);
    write_text(local.at(0), record_name(r), kNameBufferBytes - 1, "bank name");
    invoke(ctx, SdPurgeSE, {local.at(0)});
  }
  wr(r + rec::kState, kIdle);
  wr(r + rec::kHandle, 0);
}

void SdPurgeSE(Ctx* ctx) {
  const int32_t i = find_se_file(caller_name(ctx->a0()));
  if (i < 0) return;
  const GuestAddr r = se_load_record(static_cast<uint32_t>(i));
  // A bank still loading stops loading first, so that no step uploads into freed blocks.
  if (rd(r + rec::kState) != kIdle) {
    drop_load(ctx, r);
    wr(r + rec::kState, kIdle);
  }
  wait_sema(ctx, fss_sid);
  queue_command(ctx, sd_cmd::kUnregisterBank | rd(r + rec::kJls), 0, 0);
  signal_sema(ctx, fss_sid);
  free_bank_blocks(ctx, r);
  wr(r + rec::kHandle, 0);
}

void NextLoadSE(Ctx* ctx) {
  const uint32_t index = ctx->a0() % kSELdRecords;
  const int32_t current = rds(se_load_record(index) + rec::kHandle);
  int32_t best = 2147483647;
  uint32_t result = 0;
  for (uint32_t k = 1; k <= kSELdRecords; ++k) {
    const uint32_t j = (index + k) % kSELdRecords;
    const GuestAddr r = se_load_record(j);
    const int32_t handle = rds(r + rec::kHandle);
    if (handle != 0 && rd(r + rec::kState) == kRequested && handle > current && handle < best) {
      best = handle;
      result = j;
    }
  }
  ctx->set_v0(result);
}

void SdLoadSEProc(Ctx* ctx) {
  const GuestAddr r = se_load_record(gLdi);
  switch (rd(r + rec::kState)) {
    case kIdle:
      gLdi = invoke(ctx, NextLoadSE, {gLdi.get()});
      break;
    case kRequested:
      if (rd(r + rec::kStopWord) == 1) stop_bank_sounds(ctx, r);
      open_part(ctx, r, 1, kPart1Opened);
      break;
    case kPart1Opened: read_part(ctx, r, rec::kSize1, kPart1Read); break;
    case kPart1Read: part1_read(ctx, r); break;
    case kOpenPart2: open_part(ctx, r, 2, kPart2Opened); break;
    case kPart2Opened: read_part(ctx, r, rec::kSize2, kPart2Read); break;
    case kPart2Read: part2_read(ctx, r); break;
    case kOpenPart3: open_part(ctx, r, 3, kPart3Opened); break;
    case kPart3Opened: read_part(ctx, r, rec::kSize3, kPart3Read); break;
    case kPart3Read:
      if (part_reading(ctx, r)) break;
      close_request(ctx, r);
      sTransedSize = 0;
      wr(r + rec::kState, kChunkToIop);
      chunk_to_iop(ctx, r);
      break;
    case kChunkToIop: chunk_to_iop(ctx, r); break;
    case kStartCopy: start_copy(ctx, r); break;
    case kWaitCopy: wait_copy(ctx, r); break;
    case kRegister: register_bank(ctx, r); break;
    case kLoaded:
      wr(r + rec::kFlags, rd(r + rec::kFlags) | rec::kRegistered);
      wr(r + rec::kState, kIdle);
      break;
    case kFailed: fail_load(ctx, r); break;
    default: end_if_no_step(ctx, r); break;
  }
}

void SdLoadSEEnd(Ctx* ctx) {
  const int32_t i = find_by_handle(ctx->a0());
  if (i < 0) {
    log_printf("sound: no sound-effect bank has load handle %d", static_cast<int32_t>(ctx->a0()));
    return ctx->set_v0(0);
  }
  ctx->set_v0(rd(se_load_record(static_cast<uint32_t>(i)) + rec::kState) == kIdle ? 1 : 0);
}

void SdLoadSEEndWait(Ctx* ctx) {
  const uint32_t handle = ctx->a0();
  const int32_t i = find_by_handle(handle);
  const GuestAddr r = se_load_record(i < 0 ? 0 : static_cast<uint32_t>(i));
  BankWatch watch(r);
  while (invoke(ctx, SdLoadSEEnd, {handle}) == 0) {
    // A handle no longer found (its load failed) ends the wait, as a spent share does; a load
    // its watch gives up on ends as a failure.
    if (find_by_handle(handle) < 0 || end_if_no_step(ctx, r)) return;
    if (watch.stalled()) {
      if (watch.past_longest()) fail_load(ctx, r);
      return;
    }
    if (!pump_one_frame(ctx, "SdLoadSEEndWait")) return;
  }
}

void SdLoadSEEndWaitAll(Ctx* ctx) {
  for (uint32_t i = 0; i < kSELdRecords; ++i) {
    const GuestAddr r = se_load_record(i);
    if (!in_use(r)) continue;
    BankWatch watch(r);
    while (rd(r + rec::kState) != kIdle) {
      if (end_if_no_step(ctx, r)) break;
      if (watch.stalled()) {
        if (watch.past_longest()) fail_load(ctx, r);
        break;
      }
      if (!pump_one_frame(ctx, "SdLoadSEEndWaitAll")) return;  // a spent share: the rest not waited for
    }
  }
}

void SdFindLoadSEInfo(Ctx* ctx) {
  const uint32_t mode = ctx->a0(), value = ctx->a1();
  int32_t found = -1;
  const std::string name = mode == 2 ? caller_name(value) : std::string();
  for (uint32_t i = 0; i < kSELdRecords && found < 0; ++i) {
    const GuestAddr r = se_load_record(i);
    if (mode == 1 && rd(r + rec::kHandle) == value) found = static_cast<int32_t>(i);
    if (mode == 2 && in_use(r) && record_name(r) == name) found = static_cast<int32_t>(i);
    if (mode == 3 && in_use(r) && rd(r + rec::kJls) == value) found = static_cast<int32_t>(i);
  }
  ctx->set_v0(static_cast<uint32_t>(found));
}

void FindSEFile(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(find_se_file(guest_text(ctx->a0(), kNameBufferBytes)))); }

void FindSEFile_JLS_SPU2(Ctx* ctx) {
  const uint32_t jls = ctx->a0(), spu2 = ctx->a1();
  for (uint32_t i = 0; i < kSELdRecords; ++i) {
    const GuestAddr r = se_load_record(i);
    if (in_use(r) && (rd(r + rec::kSpu2) == spu2 || rd(r + rec::kJls) == jls)) return ctx->set_v0(i);
  }
  ctx->set_v0(static_cast<uint32_t>(-1));
}

void IsPlaySEReady(Ctx* ctx) {
  const std::string name = guest_text(ctx->a0(), kNameBufferBytes);
  for (uint32_t i = 0; i < kSELdRecords; ++i) {
    const GuestAddr r = se_load_record(i);
    if (in_use(r) && rd(r + rec::kState) == kIdle && record_name(r) == name) return ctx->set_v0(i);
  }
  ctx->set_v0(static_cast<uint32_t>(-1));
}

}  // namespace gm3::game
