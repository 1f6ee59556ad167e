// Sequences: the background music the driver plays from a sequence bank. Two records, the
// current sequence and one request waiting behind it; requests to play, stop and change the
// volume; and the state machine (one step per call) that reads the bank's three parts through
// the staging buffer into I/O-processor and sound memory, registers and starts it, changes its
// volume at once or a unit per step, stops and unloads it and moves the waiting request up.
#include <algorithm>
#include <string>

#include "game/file_loading/file_loading.h"
#include "game/code_data/sound_sites.h"
#include "game/sound/bank_parts.h"
#include "game/sound/sequence_data.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

namespace sq = sq_data;
using namespace bank_parts;

enum State : int32_t {
  kFree = 0, kOpenPart1 = 1, kReadPart1 = 2, kCopyPart1 = 3, kOpenPart2 = 4, kReadPart2 = 5, kCopyPart2 = 6,
  kOpenPart3 = 7, kReadPart3 = 8, kPart3Read = 9, kChunkToIop = 10, kStartCopy = 11, kWaitCopy = 12, kRegister = 13,
  kPrepare0C = 14, kPrepare0D = 15, kPrepare17 = 16, kPrepare18 = 17, kMasterVolume = 18, kEffect = 19, kStart = 20,
  kStartVolume = 21, kStarted = 22, kPlaying = 25, kVolumeChange = 26, kStopping = 28, kUnload = 29, kShift = 30,
  kFailed = 31,
};

namespace cmd {
constexpr uint32_t kPrepare0C = 0x0C0000, kPrepare0D = 0x0D0000, kPrepare17 = 0x170000, kPrepare18 = 0x180000,
                   kStart = 0x190000, kStop = 0x1A0000, kMasterVolume = 0x1B0000, kVolume = 0x1C0000;
}  // namespace cmd

constexpr uint32_t kTransferBytes = kSQHeapBytes;  // the IOP transfer buffer of part 3
constexpr uint32_t kStopKind = 11;                 // the stop command's third word
constexpr uint32_t kStopFrames = 10;
constexpr uint32_t kUnloadWaitAfterStop = 2;
constexpr uint32_t kDevicePathChars = 55;          // what the loader's path buffer holds


bool in_use(GuestAddr r) { return mem_read8(r + sq::rec::kName) != 0; }
std::string record_name(GuestAddr r) { return guest_text(r + sq::rec::kName, sq::rec::kTextBytes - 1); }
int32_t state_of(GuestAddr r) { return rds(r + sq::rec::kState); }
void set_state(GuestAddr r, int32_t s) { wr(r + sq::rec::kState, static_cast<uint32_t>(s)); }
void set_flags(GuestAddr r, uint32_t bits) { wr(r + sq::rec::kFlags, rd(r + sq::rec::kFlags) | bits); }
void clear_flags(GuestAddr r, uint32_t bits) { wr(r + sq::rec::kFlags, rd(r + sq::rec::kFlags) & ~bits); }
void drop(GuestAddr r) {
  mem_write8(r + sq::rec::kName, 0);
  set_state(r, kFree);
}

// The first record in use with this name (record 0, then 1), or 0.
GuestAddr find_record(const std::string& name) {
  for (uint32_t i = 0; i < sq::kRecords; ++i)
    if (in_use(sq::record(i)) && record_name(sq::record(i)) == name) return sq::record(i);
  return 0;
}

// A command for the stepped record's slot, its block filled while fss_sid is held.
void send(Ctx* ctx, uint32_t command, GuestAddr block, std::initializer_list<std::pair<uint32_t, uint32_t>> words) {
  wait_sema(ctx, fss_sid);
  for (const auto& [offset, value] : words) wr(block + offset, value);
  queue_command(ctx, command, block, 0);
  signal_sema(ctx, fss_sid);
}

uint32_t slot_of(GuestAddr r) { return (r - sq::gSQLd.addr()) / sq::rec::kBytes; }

void release_staging(Ctx* ctx) { invoke(ctx, SdFree, {sq::sqAllocPtr.addr()}); }

// The current-sequence keyword's text; 0 (said once: no name stands for the current sequence)
// when the executable does not name it.
GuestAddr current_keyword() {
  if (const GuestSymbol* s = find_guest_symbol_by_name(sq::kCurrentKeyword)) return s->guest_addr;
  static uint64_t said_for = 0;
  if (said_for != guest_function_table_version()) {
    said_for = guest_function_table_version();
    log_printf("SdVolumeSQ: the executable does not name the game text %s; no name stands for the current sequence",
               sq::kCurrentKeyword);
  }
  return 0;
}

// The request slot of the record's open file.
RequestInfo open_file_info(GuestAddr r) { return bank_parts::request_info(rd(r + sq::rec::kRequest)); }

// True while the part's request has work, and once it ended without its file (the sequence
// fails).
bool part_reading(Ctx* ctx, GuestAddr r) {
  const bank_parts::PartRequest request = bank_parts::part_request(ctx, rd(r + sq::rec::kRequest));
  if (request == bank_parts::PartRequest::kFailed) set_state(r, kFailed);
  return request != bank_parts::PartRequest::kRead;
}

// States 1, 4 and 7: open the part's file; stay while no request slot is free. Without the
// part's suffix the sequence fails (it is unloaded and the queue moves on).
void open_part(Ctx* ctx, GuestAddr r, uint32_t part) {
  const GuestAddr suffix = sound_sites::suffix(sound_sites::Loader::kSequences, part);
  if (suffix == 0) return set_state(r, kFailed);
  StackLocals local(ctx, kNameBufferBytes);
  write_text(local.at(0), record_name(r) + guest_text(suffix, kNameBufferBytes), kNameBufferBytes - 1,
             "sequence file name");
  const uint32_t handle = invoke(ctx, FlReqOpen, {r + sq::rec::kDir, local.at(0)});
  wr(r + sq::rec::kRequest, handle);
  if (handle != 0) set_state(r, state_of(r) + 1);
}

// States 2, 5 and 8: once the size is known and the staging buffer is free, read the file.
void read_part(Ctx* ctx, GuestAddr r, uint32_t size_word) {
  if (part_reading(ctx, r)) return;
  const RequestInfo info = open_file_info(r);
  if (info.size < 1) return;
  wr(r + size_word, static_cast<uint32_t>(info.size));
  const uint32_t buffer = invoke(ctx, SdAlloc, {static_cast<uint32_t>(info.size), kStagingAlignment, 0});
  sq::sqAllocPtr = buffer;
  if (buffer == 0) return;
  invoke(ctx, FlReqRead, {rd(r + sq::rec::kRequest), buffer, 0xFFFFFFFFu, 0xFFFFFFFFu});
  set_state(r, state_of(r) + 1);
}

// n bytes of the staging buffer to a new IOP block held in the record's `word`; false on failure.
bool part_to_iop(Ctx* ctx, GuestAddr r, uint32_t word, uint32_t n, const char* part) {
  return bank_parts::copy_to_iop(ctx, r + word, sq::sqAllocPtr.get(), n,
                                 std::string(part) + " of sequence " + record_name(r));
}

void copy_part1(Ctx* ctx, GuestAddr r) {
  if (part_reading(ctx, r)) return;
  const RequestInfo info = open_file_info(r);
  const int32_t size = rds(r + sq::rec::kSize1);
  int32_t next = kFailed;
  if (part_to_iop(ctx, r, sq::rec::kPart1, iop_bytes(size), "part 1")) {
    if (info.pack_index < 0) {
      next = kOpenPart2;
    } else {
      const int32_t part1 = rds(pack_entry(static_cast<uint32_t>(info.pack_index)) + kPackPart1Size);
      if (part1 < 0 || part1 > size) {
        log_printf("sound: sequence %s: part 1 of %d bytes does not fit its file of %d bytes", record_name(r).c_str(),
                   part1, size);
      } else {
        wr(r + sq::rec::kSize2, static_cast<uint32_t>(size - part1));
        wr(r + sq::rec::kSize1, static_cast<uint32_t>(part1));
        wr(r + sq::rec::kPart2, rd(r + sq::rec::kPart1) + static_cast<uint32_t>(part1));
        next = kOpenPart3;  // part 2 is already in place
      }
    }
  }
  set_state(r, next);
  release_staging(ctx);
  invoke(ctx, FlReqClose, {rd(r + sq::rec::kRequest)});
}

void copy_part2(Ctx* ctx, GuestAddr r) {
  if (part_reading(ctx, r)) return;
  invoke(ctx, FlReqClose, {rd(r + sq::rec::kRequest)});
  const bool copied = part_to_iop(ctx, r, sq::rec::kPart2, iop_bytes(rds(r + sq::rec::kSize2)), "part 2");
  set_state(r, copied ? kOpenPart3 : kFailed);
  if (rd(r + sq::rec::kPart2) != 0) release_staging(ctx);  // without a block, the unload releases the buffer
}

void chunk_to_iop(Ctx* ctx, GuestAddr r) {
  const uint32_t transfer = gSQHeapBD;
  wr(r + sq::rec::kTransBuffer, transfer);
  const int32_t done = sq::sTransedSize;
  const int32_t chunk = std::min<int32_t>(wrap_sub(rds(r + sq::rec::kSize3), done), static_cast<int32_t>(kTransferBytes));
  sq::sTransSize = chunk;
  const uint32_t source = sq::sqAllocPtr.get() + static_cast<uint32_t>(done);
  if (invoke(ctx, sceSdTransToIOP, {source, transfer, static_cast<uint32_t>(chunk), 1}) == 0) {
    set_state(r, kStartCopy);
  } else {
    log_printf("sound: part 3 of sequence %s did not reach the I/O processor", record_name(r).c_str());
    set_state(r, kFailed);
  }
}

void start_copy(Ctx* ctx, GuestAddr r) {
  if (start_spu2_copy(ctx, r + sq::rec::kCommandBlock, gSQHeapBD, rd(r + sq::rec::kSpu2), sq::sTransedSize.get(),
                      sq::sTransSize.get()))
    set_state(r, kWaitCopy);
}

void wait_copy(Ctx* ctx, GuestAddr r) {
  if (invoke(ctx, VtCheckEE_IOPComEnd, {sd_cmd::kDataToSpu2, 1}) != 0) return;
  gExecDriver_2 = 0;
  sq::sTransedSize = wrap_add(sq::sTransedSize.get(), sq::sTransSize.get());
  if (sq::sTransedSize.get() < rds(r + sq::rec::kSize3)) return set_state(r, kChunkToIop);
  release_staging(ctx);
  set_state(r, kRegister);
}

void register_sequence(Ctx* ctx, GuestAddr r) {
  std::string path = device_path(r + sq::rec::kDir, record_name(r), sq::rec::kTextBytes - 1);
  if (path.size() > kDevicePathChars) {
    log_printf("sound: sequence path \"%s\" cut to %u characters", path.c_str(), kDevicePathChars);
    path.resize(kDevicePathChars);
  }
  const uint32_t slot = slot_of(r);
  const GuestAddr reg = r + sq::rec::kRegistration;
  wait_sema(ctx, fss_sid);
  write_text(reg + bank_registration::kPath, path, bank_registration::kPathChars, "sequence device path");
  wr(reg + bank_registration::kPart2, rd(r + sq::rec::kPart2));
  wr(reg + bank_registration::kTransBuffer, rd(r + sq::rec::kTransBuffer));
  wr(reg + bank_registration::kSpu2, rd(r + sq::rec::kSpu2));
  wr(reg + sq::registration::kPart1, rd(r + sq::rec::kPart1));
  wr(reg + sq::registration::kZero144, 0);
  wr(reg + bank_registration::kSize3, rd(r + sq::rec::kSize3));
  wr(reg + sq::registration::kZero156, 0);
  mem_write8(reg + sq::registration::kSlotA, static_cast<uint8_t>(slot));
  mem_write8(reg + sq::registration::kSlotA + 1, 0);
  mem_write8(reg + sq::registration::kSlotB, static_cast<uint8_t>(slot));
  mem_write8(reg + sq::registration::kSlotB + 1, 0);
  queue_command(ctx, sd_cmd::kRegisterBank + slot, reg, 0);
  signal_sema(ctx, fss_sid);
  set_state(r, kPrepare0C);
}

void volume_command(Ctx* ctx, uint32_t slot, uint32_t volume) { invoke(ctx, SdVolumeSetSQ, {slot, volume}); }

void playing(GuestAddr r) {
  const uint32_t flags = rd(r + sq::rec::kFlags);
  if (flags & sq::rec::kVolumeChange) set_state(r, kVolumeChange);
  else if (flags & sq::rec::kStop) set_state(r, kStopping);
}

void change_volume(Ctx* ctx, GuestAddr r) {
  const int32_t target = rds(r + sq::rec::kTarget);
  int32_t volume = rds(r + sq::rec::kVolume);
  if ((rd(r + sq::rec::kFlags) & sq::rec::kGradual) == 0) {
    volume = target;
    clear_flags(r, sq::rec::kVolumeChange);
    set_state(r, kPlaying);
  } else {
    const bool down = volume > target;
    volume += down ? -1 : 1;
    if (down ? volume <= target : volume >= target) {
      volume = target;
      clear_flags(r, sq::rec::kVolumeChange | sq::rec::kGradual);
      set_state(r, kPlaying);
    }
  }
  wr(r + sq::rec::kVolume, static_cast<uint32_t>(volume));
  volume_command(ctx, slot_of(r), static_cast<uint32_t>(volume));
}

// State 30: the waiting request becomes the current record (a free record 1 leaves it free).
void shift() {
  for (uint32_t k = 0; k < sq::rec::kBytes; k += 4) wr(sq::record(0) + k, rd(sq::record(1) + k));
  zero_guest_bytes(sq::record(1), sq::rec::kBytes);
}

void unload(Ctx* ctx, GuestAddr r) {
  const int32_t n = rds(r + sq::rec::kUnloadWait);
  wr(r + sq::rec::kUnloadWait, static_cast<uint32_t>(n - 1));
  if (n > 0) return;
  free_iop_block(ctx, r + sq::rec::kPart2);
  free_iop_block(ctx, r + sq::rec::kPart1);
  release_staging(ctx);
  wait_sema(ctx, fss_sid);
  queue_command(ctx, sd_cmd::kUnregisterBank + slot_of(r), r + sq::rec::kRegistration, 0);
  signal_sema(ctx, fss_sid);
  zero_guest_bytes(r + sq::rec::kRegistration, bank_registration::kBytes);
  zero_guest_bytes(r + sq::rec::kCommandBlock, kJslComBytes);
  shift();  // state 30, in the same step
}

// A record that is loading: in states 1 to 24; a request in record 1 that waits behind a
// sequence already playing or stopping is not moved by anything but that sequence's stop.
bool loading(uint32_t i) {
  const int32_t s = state_of(sq::record(i));
  if (s < kOpenPart1 || s > 24) return false;
  return !(i == 1 && s == kOpenPart1 && state_of(sq::record(0)) >= kPlaying);
}

// A wait's bound on the load of record i (see bank_parts::LoadWatch).
class SequenceWatch {
 public:
  explicit SequenceWatch(uint32_t i) : i_(i) {}
  bool stalled() {
    const GuestAddr r = sq::record(i_);
    return watch_.stalled(static_cast<uint32_t>(state_of(r)), sq::sTransedSize.get(), "sequence",
                          [r] { return record_name(r); });
  }
  bool past_longest() const { return watch_.past_longest(); }

 private:
  uint32_t i_;
  LoadWatch watch_;
};

}  // namespace

// a0 directory, a1 name, a2 SPU2 address, a3 volume, t0 effect delay, t1 effect type, t2
// effect depth: v0 = the record taken (1 when a sequence is current); 0 also when the name is
// the current sequence's, which keeps playing (a pending stop cancelled, a new volume asked for).
void SdPlaySQ(Ctx* ctx) {
  const GuestAddr dir = ctx->a0();
  const std::string name = caller_name(ctx->a1());
  const uint32_t spu2 = ctx->a2(), volume = ctx->a3(), delay = ctx->t0(), type = ctx->t1(), depth = ctx->t2();
  const GuestAddr current = sq::record(0);
  if (record_name(current) == name && state_of(current) < kStopping) {
    clear_flags(current, sq::rec::kStop);
    if (rd(current + sq::rec::kTarget) != volume) {
      wr(current + sq::rec::kTarget, volume);
      set_flags(current, sq::rec::kVolumeChange);
    }
    return ctx->set_v0(0);
  }
  uint32_t index = 0;
  if (in_use(current)) {
    index = 1;
    set_flags(current, sq::rec::kStop);
  }
  const GuestAddr r = sq::record(index);
  write_text(r + sq::rec::kDir, upper_text(guest_text(dir, kNameBufferBytes - 1)), sq::rec::kTextBytes - 1,
             "sequence directory");
  write_text(r + sq::rec::kName, name, sq::rec::kTextBytes - 1, "sequence name");
  wr(r + sq::rec::kEffectType, type);
  wr(r + sq::rec::kEffectDepth, depth);
  wr(r + sq::rec::kSpu2, spu2);
  for (uint32_t w : {sq::rec::kPart1, sq::rec::kPart2, sq::rec::kTransBuffer, sq::rec::kSize1, sq::rec::kSize2, sq::rec::kSize3, sq::rec::kFlags,
                     sq::rec::kUnloadWait})
    wr(r + w, 0);
  wr(r + sq::rec::kVolume, volume);
  wr(r + sq::rec::kTarget, volume);
  set_state(r, kOpenPart1);
  wr(r + sq::rec::kDelay, delay);
  ctx->set_v0(index);
}

// a0 name: the first record with it is asked to stop; a waiting request is dropped at once.
void SdStopSQ(Ctx* ctx) {
  const GuestAddr r = find_record(caller_name(ctx->a0()));
  if (r == 0) return;
  set_flags(r, sq::rec::kStop);
  if (r == sq::record(1)) drop(r);
}

// a0 fade: every record is asked to stop, with a fade to 0 first when fade is not 0; a
// waiting request is dropped at once.
void SdStopSQAll(Ctx* ctx) {
  const bool fade = ctx->a0() != 0;
  for (uint32_t i = 0; i < sq::kRecords; ++i) {
    const GuestAddr r = sq::record(i);
    if (!in_use(r)) continue;
    set_flags(r, sq::rec::kStop);
    if (fade) {
      set_flags(r, sq::rec::kVolumeChange | sq::rec::kGradual);
      wr(r + sq::rec::kTarget, 0);
    }
    if (i == 1) drop(r);
  }
}

// a0 name (the current-sequence keyword names record 0's), a1 volume, a2 gradual.
void SdVolumeSQ(Ctx* ctx) {
  std::string name = caller_name(ctx->a0());
  const uint32_t volume = ctx->a1();
  const bool gradual = ctx->a2() != 0;
  const GuestAddr current = current_keyword();
  if (current != 0 && name.compare(0, sq::kCurrentChars, guest_text(current, sq::kCurrentChars)) == 0) {
    if (!in_use(sq::record(0))) return;
    name = record_name(sq::record(0));
  }
  const GuestAddr r = find_record(name);
  if (r == 0) return;
  wr(r + sq::rec::kTarget, volume);
  set_flags(r, sq::rec::kVolumeChange | (gradual ? sq::rec::kGradual : 0));
}

// a0 slot, a1 volume: the volume command for that slot's sequence.
void SdVolumeSetSQ(Ctx* ctx) {
  const uint32_t slot = ctx->a0(), volume = ctx->a1();
  if (slot >= sq::kRecords) {
    log_printf("sound: volume for sequence slot %u refused (slots 0 and 1)", slot);
    return;
  }
  send(ctx, cmd::kVolume, sq::record(slot) + sq::rec::kCommandBlock, {{0, slot}, {8, 255}, {12, volume}});
}

void SdMasterVolumeSetSQ(Ctx* ctx) {
  send(ctx, cmd::kMasterVolume, gTransJSLCOM.addr(), {{8, ctx->a0()}, {0, 0}});
}

// Runs the loaders until no record is loading; a wait without progress for 600 frames ends,
// and a spent share ends the whole wait where it stands.
void SdLoadSQEndWaitAll(Ctx* ctx) {
  for (uint32_t i = 0; i < sq::kRecords; ++i) {
    SequenceWatch watch(i);
    while (loading(i)) {
      if (watch.stalled()) {
        if (watch.past_longest()) set_state(sq::record(i), kFailed);  // its step frees the record
        break;
      }
      if (!pump_one_frame(ctx, "SdLoadSQEndWaitAll")) return;
    }
  }
}

// Stops the current sequence at once (no fade, no unregister) and clears both records.
void SdStopSQAllNow(Ctx* ctx) {
  call_game(ctx, SdLoadSQEndWaitAll);
  if (in_use(sq::record(0))) {
    send(ctx, cmd::kStop, sq::record(0) + sq::rec::kCommandBlock, {{0, 0}, {8, 0}, {12, kStopKind}});
    for (uint32_t k = 0; k < kStopFrames; ++k) invoke(ctx, sceGsSyncV, {0});
    const GuestAddr r = sq::record(sq::gSQi);
    free_iop_block(ctx, r + sq::rec::kPart2);
    free_iop_block(ctx, r + sq::rec::kPart1);
    release_staging(ctx);
  }
  zero_guest_bytes(sq::gSQLd.addr(), sq::kRecords * sq::rec::kBytes);
}

// One step of the loader for the record gSQi selects (always record 0).
void SdLoadSQProc(Ctx* ctx) {
  const GuestAddr r = sq::record(sq::gSQi);
  const uint32_t slot = slot_of(r);
  const GuestAddr block = r + sq::rec::kCommandBlock;
  switch (state_of(r)) {
    case kOpenPart1: open_part(ctx, r, 1); break;
    case kReadPart1: read_part(ctx, r, sq::rec::kSize1); break;
    case kCopyPart1: copy_part1(ctx, r); break;
    case kOpenPart2: open_part(ctx, r, 2); break;
    case kReadPart2: read_part(ctx, r, sq::rec::kSize2); break;
    case kCopyPart2: copy_part2(ctx, r); break;
    case kOpenPart3: open_part(ctx, r, 3); break;
    case kReadPart3: read_part(ctx, r, sq::rec::kSize3); break;
    case kPart3Read:
      if (part_reading(ctx, r)) break;
      invoke(ctx, FlReqClose, {rd(r + sq::rec::kRequest)});
      sq::sTransedSize = 0;
      set_state(r, kChunkToIop);
      chunk_to_iop(ctx, r);
      break;
    case kChunkToIop: chunk_to_iop(ctx, r); break;
    case kStartCopy: start_copy(ctx, r); break;
    case kWaitCopy: wait_copy(ctx, r); break;
    case kRegister: register_sequence(ctx, r); break;
    case kPrepare0C:
      send(ctx, cmd::kPrepare0C, block, {{0, slot}});
      set_state(r, kPrepare0D);
      break;
    case kPrepare0D:
      send(ctx, cmd::kPrepare0D, block, {{0, slot}});
      set_state(r, kPrepare17);
      break;
    case kPrepare17:
      send(ctx, cmd::kPrepare17, block, {{0, slot}});
      set_state(r, kPrepare18);
      break;
    case kPrepare18:
      send(ctx, cmd::kPrepare18, block, {{0, slot}, {8, 0}});
      set_state(r, kMasterVolume);
      break;
    case kMasterVolume:
      invoke(ctx, SdMasterVolumeSetSQ, {static_cast<uint32_t>(gMasterVolSQ.get())});
      set_state(r, kEffect);
      break;
    case kEffect: {
      const int32_t n = rds(r + sq::rec::kDelay);
      wr(r + sq::rec::kDelay, static_cast<uint32_t>(n - 1));
      if (n > 0) break;
      invoke(ctx, SdSetEffect, {0, rd(r + sq::rec::kEffectType), rd(r + sq::rec::kEffectDepth)});
      set_state(r, kStart);
      break;
    }
    case kStart:
      if (rd(r + sq::rec::kFlags) & sq::rec::kStop) {
        wr(r + sq::rec::kUnloadWait, 0);
        set_state(r, kUnload);
        break;
      }
      send(ctx, cmd::kStart, block, {{0, slot}, {8, 1}});
      set_state(r, kStartVolume);
      break;
    case kStartVolume:
      volume_command(ctx, slot, rd(r + sq::rec::kVolume));
      set_state(r, kStarted);
      break;
    case kStarted:
      set_state(r, kPlaying);
      playing(r);
      break;
    case kPlaying: playing(r); break;
    case kVolumeChange: change_volume(ctx, r); break;
    case kStopping:
      send(ctx, cmd::kStop, block, {{0, slot}, {8, 0}, {12, kStopKind}});
      wr(r + sq::rec::kUnloadWait, kUnloadWaitAfterStop);
      set_state(r, kUnload);
      break;
    case kUnload: unload(ctx, r); break;
    case kShift: shift(); break;
    case kFailed:
      wr(r + sq::rec::kUnloadWait, 0);
      set_state(r, kUnload);
      break;
    default:
      // Idle, or a state no step sets: one a load would wait on for ever ends the load.
      if (state_of(r) >= kOpenPart1 && state_of(r) <= 24) {
        log_printf("sound: load of sequence %s ends as a failure (its state %d has no step)", record_name(r).c_str(),
                   state_of(r));
        set_state(r, kFailed);
      }
      break;
  }
}

}  // namespace gm3::game
