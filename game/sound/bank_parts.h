// What the two bank loaders share, the sound-effect banks' and the sequences': both read a
// bank's three part files through one staging buffer, move them to I/O-processor memory and
// part 3 on to sound memory, then register the bank under its device path; and their waits
// give up on a load that makes no progress.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "game/file_loading/file_loading.h"
#include "game/sound/game_sound.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game::bank_parts {

constexpr uint32_t kNameBufferBytes = 64;  // a name with its suffix, with the NUL
constexpr uint32_t kStagingAlignment = 2048;
constexpr int kWaitFramesWithoutProgress = 600;

inline uint32_t rd(GuestAddr a) { return mem_read32(a); }
inline int32_t rds(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
inline void wr(GuestAddr a, uint32_t v) { mem_write32(a, v); }

// Writes s with its NUL, cut to `limit` characters (logged as `what`).
inline void write_text(GuestAddr at, const std::string& s, uint32_t limit, const char* what) {
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.size(), limit));
  if (n < s.size()) log_printf("sound: %s \"%s\" cut to %u characters", what, s.c_str(), n);
  // bound: a fixed table's size (the record's text field: `limit`, each caller's field size)
  for (uint32_t k = 0; k < n; ++k) mem_write8(at + k, static_cast<uint8_t>(s[k]));
  mem_write8(at + n, 0);
}
// The upper-cased copy of a caller's name, as the 64-byte local buffer holds it.
inline std::string caller_name(GuestAddr name) { return upper_text(guest_text(name, kNameBufferBytes - 1)); }

// The request slot of an open file: its size (below 1 while unknown) and pack index.
struct RequestInfo {
  int32_t size = -1, pack_index = -1;
};
inline RequestInfo request_info(uint32_t request) {
  const GuestAddr slot = request_slot_of(request);
  if (slot == 0) return {};
  return {rds(slot + fl_request::kSize), rds(slot + fl_request::kPackIndex)};
}
inline bool still_reading(Ctx* ctx, uint32_t request) { return invoke(ctx, FlIsExecute, {request}) != 0; }
// How a part's request stands: with work pending, ended with its file, or ended without it (a
// file the disc does not have, or a request whose step the loader left out), which fails the
// load rather than leave it waiting for a file that never comes.
enum class PartRequest { kPending, kRead, kFailed };
inline PartRequest part_request(Ctx* ctx, uint32_t request) {
  if (still_reading(ctx, request)) return PartRequest::kPending;
  return request_failed(request_slot_of(request)) ? PartRequest::kFailed : PartRequest::kRead;
}

// Frees the IOP block whose address `word` holds, if any, and clears the word.
inline void free_iop_block(Ctx* ctx, GuestAddr word) {
  if (rd(word) == 0) return;
  invoke(ctx, sceSifFreeIopHeap, {rd(word)});
  wr(word, 0);
}

// Allocates n bytes of IOP memory into `word` and copies n bytes of the staging buffer there;
// false on failure (a failed copy is logged as `what`, e.g. "part 1 of bank X").
inline bool copy_to_iop(Ctx* ctx, GuestAddr word, uint32_t staging, uint32_t n, const std::string& what) {
  const uint32_t iop = invoke(ctx, sceSifAllocIopHeap, {n});
  wr(word, iop);
  if (iop == 0) return false;
  if (invoke(ctx, VtSifDmaTransEEToIOP, {staging, iop, n, 0, 0}) != 0) {
    log_printf("sound: %s did not reach the I/O processor", what.c_str());
    return false;
  }
  return true;
}

// A file size rounded up to whole 16-byte units, as the IOP blocks are allocated.
inline uint32_t iop_bytes(int32_t size) { return static_cast<uint32_t>(size + 15) & ~15u; }

// Part 3's copy from its IOP transfer buffer into sound memory: the chunk of `chunk` bytes
// at `done` bytes into the part, sent while the driver's upload lock (gExecDriver_2) is free.
// False while the lock still counts down.
inline bool start_spu2_copy(Ctx* ctx, GuestAddr block, uint32_t transfer, uint32_t spu2, int32_t done, int32_t chunk) {
  if (gExecDriver_2.get() >= 1) {
    gExecDriver_2 = gExecDriver_2.get() - 1;
    return false;
  }
  wait_sema(ctx, fss_sid);
  wr(block + 8, transfer);
  wr(block + 12, spu2 + static_cast<uint32_t>(done));
  wr(block + 16, static_cast<uint32_t>(chunk + 63) & ~63u);
  invoke(ctx, VtCall_IOPSndDriver_2, {sd_cmd::kDataToSpu2, block});
  signal_sema(ctx, fss_sid);
  gExecDriver_2 = kUploadLockSteps;
  return true;
}

// The path the driver registers a bank under: the device name, then the record's directory
// (slashes turned into backslashes) and name, upper-cased.
inline std::string device_path(GuestAddr dir, const std::string& name, uint32_t dir_chars) {
  std::string local = guest_text(dir, dir_chars);
  for (char& c : local) c = c == '/' ? '\\' : c;
  return guest_text(kDeviceName, 31) + upper_text(local + name);
}

// The longest a bank's load takes, in polls of its wait (a frame each): its three part files,
// each opened and read by a request of the file-request loader (which ends one that outlasts the
// longest), then part 3 in chunks of the transfer buffer into sound memory (2 MB at the most),
// each chunk a step to the I/O processor, the driver's upload lock counted down, and the copy's
// end polled for as long as an IOP call may take (250 ms, 15 frames); then its registration.
constexpr uint32_t kSoundMemoryBytes = 2 * 1024 * 1024;
constexpr uint32_t kChunkPolls = 1 + static_cast<uint32_t>(kUploadLockSteps) + 1 + 15;
constexpr uint32_t kBankLoadPolls =
    6 * kRequestWaitPolls + (kSoundMemoryBytes + kSETransferBytes - 1) / kSETransferBytes * kChunkPolls + 8;

// A wait's bound: a load whose state and upload progress stay the same for 600 frames (another
// load holding the staging buffer, say) ends the wait, the load left as it is; one that is not
// done within the longest a load takes, whatever its state words do, ends the wait and the wait
// ends the load as a failure (past_longest()). Logged with the load's `kind` and the name
// `name()` gives, read only then.
class LoadWatch {
 public:
  template <class Name>
  bool stalled(uint32_t state, int32_t transed, const char* kind, Name&& name) {
    if (++polls_ > kBankLoadPolls) {
      log_printf("sound: load of %s %s not done within %u polls; it ends as a failure", kind, name().c_str(),
                 kBankLoadPolls);
      return true;
    }
    const uint64_t now = static_cast<uint64_t>(state) << 32 | static_cast<uint32_t>(transed);
    if (now != last_) {
      last_ = now;
      frames_ = 0;
      return false;
    }
    if (++frames_ < kWaitFramesWithoutProgress) return false;
    log_printf("sound: load of %s %s made no progress for %d frames; no longer waited for", kind, name().c_str(),
               kWaitFramesWithoutProgress);
    return true;
  }
  // Whether the load has outlasted the longest one (the wait ends it as a failure).
  bool past_longest() const { return polls_ > kBankLoadPolls; }

 private:
  uint64_t last_ = ~0ull;
  int frames_ = 0;
  uint32_t polls_ = 0;
};

// A load whose state words keep changing (damaged data) passes its watch frame after frame, so
// each round of a wait takes its own work from the frame's share: the load's state words read,
// the watch, and the calls of the frame's steps, whose callees take their own work. 35 ns a round
// measured, the dearest of the three waits (bench/room_sounds_bench.cpp BM_SoundLoadWaitRound,
// callees that do nothing: 3.7 ms for 104,857 rounds of the wait by handle, which looks its
// handle up twice a round, and of the sequences' wait; 3.3 ms for the wait for all banks).
constexpr uint64_t kWaitRoundUnits = 40;

// One frame of the wait `wait`: the round's cost taken from the frame's share, then the file
// and sound steps and the vertical blank. False, with nothing run, once the share cannot pay
// for the round: the wait ends where it stands, the load left as it is.
inline bool pump_one_frame(Ctx* ctx, const char* wait) {
  if (!work_take(kWaitRoundUnits, wait)) return false;
  call_game(ctx, FlProc);
  call_game(ctx, SdProc);
  invoke(ctx, sceGsSyncV, {0});
  return true;
}

}  // namespace gm3::game::bank_parts
