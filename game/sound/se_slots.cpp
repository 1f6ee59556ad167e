// The sound-effect slots: which waiting request starts next, the parameter command of a playing
// effect, the stops by handle, by effect and by voice, and the monsters' effects while the
// monster AI is stopped.
#include "game/sound/game_sound.h"
#include "game/sound/se_values.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

namespace se = sd_se;
// Handles and states are read both ways: rd for bit patterns and equality, rds where the sign
// matters, as in the handle ordering of NextPlaySE.
uint32_t rd(GuestAddr a) { return mem_read32(a); }
int32_t rds(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
void wr(GuestAddr a, uint32_t v) { mem_write32(a, v); }

constexpr uint32_t kParameterCommand = 0x21000000;
constexpr uint32_t kPitchPresent = 0x400000, kVolumePresent = 0x100000, kPanPresent = 0x10000;
constexpr uint32_t kAnyChange = se::kVolumeChanged | se::kPanChanged | se::kPitchChanged;
// Marks kWord40 as holding a saved volume scale, so that a saved scale of 0 still differs from
// nothing saved. A scale of 7 is kept as 0x80000007.
constexpr uint32_t kSaved = 0x80000000;

using se_values::attenuation;
using se_values::scaled_volume;

// The loaded bank record of a bank id, or 0.
GuestAddr loaded_bank(uint32_t jls) {
  // A record whose state is not 0 is passed over even if its bank id matches, so a bank still
  // loading counts as absent. The first match wins.
  for (uint32_t i = 0; i < kSELdRecords; ++i) {
    const GuestAddr r = se_load_record(i);
    if (rd(r + se_load::kHandle) != 0 && rd(r + se_load::kState) == 0 && rd(r + se_load::kJls) == jls) return r;
  }
  return 0;
}

}  // namespace

// Returns in v0 the index of the waiting slot with the smallest handle, or -1 if none qualifies.
// The argument is the previous choice; its handle is left out, so two waiting requests take turns.
// A negative argument leaves out nothing.
void NextPlaySE(Ctx* ctx) {
  const int32_t index = static_cast<int32_t>(ctx->a0());
  uint32_t position = 0, excluded = 0;
  if (index >= 0) {
    position = static_cast<uint32_t>(index) % kSdSESlots;
    excluded = rd(sd_se_slot(position) + se::kHandle);
  }
  int32_t best = -1, lowest = 0x7FFFFFFF;
  for (uint32_t n = 0; n < kSdSESlots; ++n) {
    // Stepping before the test makes the scan begin after the given slot and reach that slot last,
    // so each slot is seen once.
    position = position + 1 == kSdSESlots ? 0 : position + 1;
    const GuestAddr slot = sd_se_slot(position);
    const int32_t handle = rds(slot + se::kHandle);
    // The exclusion goes by handle, not by position, so another slot with the same handle is
    // skipped too. The comparison is signed: 0x80000001 is negative and comes before 5. With equal
    // handles the slot met first is kept.
    if (handle != 0 && rds(slot + se::kState) == se::kWaiting && static_cast<uint32_t>(handle) != excluded &&
        handle < lowest) {
      lowest = handle;
      best = static_cast<int32_t>(position);
    }
  }
  ctx->set_v0(static_cast<uint32_t>(best));
}

// Builds the parameter command from the slot's change flags and volume scale, in the command block
// of the effect's bank, and queues it.
void SdPlaySEUpdate(Ctx* ctx) {
  const GuestAddr slot = ctx->a0();
  if (!game_record_present(slot, se::kBytes)) return;  // no slot: nothing to update
  const GuestAddr bank = loaded_bank(rd(slot + se::kJls));
  // Without a loaded bank there is no block to write, so the slot is freed instead. This return
  // comes before the semaphore is taken and therefore owes no signal.
  if (bank == 0) return wr(slot + se::kHandle, 0);

  // Effects of one bank share its command block, so the semaphore is held from the first write
  // until the command is queued; otherwise another update could overwrite a half-filled block.
  wait_sema(ctx, fss_sid);
  const GuestAddr block = bank + se_load::kCommandBlock;
  wr(block, rd(slot + se::kJls));
  uint32_t command = kParameterCommand | rd(slot + se::kSeNumber);
  // The voice word is packed by byte: voice number on top, then pitch, attenuation and pan. Voice
  // 5 with pitch 0x1234 and pan 0x40 gives 0x05340040, and the matching present bits turn command
  // 0x21000012 into 0x21410012.
  uint32_t voice = (rd(slot + se::kChannel) & 0xFF) << 24;
  uint32_t changes = rd(slot + se::kFlags);
  const int32_t g = rds(slot + se::kVolumeScale);
  // With no change flagged, a non-zero scale still sends a volume, computed from full volume 127
  // rather than from the slot's volume. A scale of 0 sends no volume here.
  if ((changes & kAnyChange) == 0) {
    if (g != 0) {
      const int32_t v = scaled_volume(127, g);
      command |= kVolumePresent;
      voice |= attenuation(v) << 8;
    }
  } else {
    if (changes & se::kPitchChanged) {
      command |= kPitchPresent;
      voice |= (rd(slot + se::kPitch) & 0xFF) << 16;
      // Each change bit is cleared once its value is in the command, so it isn't sent again.
      // Unrelated bits survive the write back: 0x80008000 becomes 0x8000.
      changes &= ~se::kPitchChanged;
    }
    if (changes & se::kVolumeChanged) {
      const int32_t v = scaled_volume(rds(slot + se::kVolume), g);
      command |= kVolumePresent;
      voice |= attenuation(v) << 8;
      changes &= ~se::kVolumeChanged;
    }
    if (changes & se::kPanChanged) {
      command |= kPanPresent;
      voice |= rd(slot + se::kPan);
      changes &= ~se::kPanChanged;
    }
    wr(slot + se::kFlags, changes);
  }
  wr(block + 8, command);
  wr(block + 12, voice);
  queue_command(ctx, sd_cmd::kPlaySE, block, 0);
  signal_sema(ctx, fss_sid);
}

// Queues one stop for a mask of voices: mode 0 stops at once, another mode releases. It leaves the
// slots alone, so freeing them is up to the caller. The block is a single shared one, hence the
// semaphore around filling and queuing it.
void SdStopSECH(Ctx* ctx) {
  const uint32_t voices = ctx->a0(), mode = ctx->a1();
  wait_sema(ctx, fss_sid);
  const GuestAddr block = seStopJSLCOM.addr();
  wr(block + se_stop::kVoices, voices);
  wr(block + se_stop::kMode, 0);
  wr(block + se_stop::kZero, 0);
  wr(block + se_stop::kMode, mode == 0 ? se_stop::kModeNow : se_stop::kModeRelease);
  queue_command(ctx, sd_cmd::kStopSE, block, 0);
  signal_sema(ctx, fss_sid);
}

void SdStopSE(Ctx* ctx) {
  const GuestAddr slot = invoke(ctx, SdFindPlaySE, {ctx->a0()});
  if (!game_record_present(slot, se::kBytes)) return;  // no such sound playing
  // The command goes out even if the slot's voice bit is still 0, as with a request that has not
  // started; clearing the handle is then what cancels it.
  invoke(ctx, SdStopSECH, {rd(slot + se::kChannelBit), 1});
  wr(slot + se::kHandle, 0);
}

void SdStopSEAll(Ctx* ctx) {
  invoke(ctx, SdStopSECH, {kAllVoices, 1});
  // Waiting slots are freed as well, so NextPlaySE finds nothing left to start after a full stop.
  for (uint32_t i = 0; i < kSdSESlots; ++i) wr(sd_se_slot(i) + se::kHandle, 0);
}

// Frees the matching slots while gathering their voice bits, then sends a single stop for all of
// them. Bits 2, 5 and 9 give the mask 0x224.
void SdStopSESDT(Ctx* ctx) {
  const uint32_t jls = ctx->a0(), number = ctx->a1(), tag = ctx->a2();
  uint32_t mask = 0;
  for (uint32_t i = 0; i < kSdSESlots; ++i) {
    const GuestAddr slot = sd_se_slot(i);
    if (rd(slot + se::kHandle) == 0 || rd(slot + se::kJls) != jls || rd(slot + se::kSeNumber) != number) continue;
    // Tag 0 matches any group, so an effect whose own group is 0 can be stopped here only by
    // passing tag 0.
    if (tag != 0 && rd(slot + se::kGroup) != tag) continue;
    mask |= rd(slot + se::kChannelBit);
    wr(slot + se::kHandle, 0);
  }
  // Matching slots that have no voice bit are already freed by now and need no command.
  if (mask != 0) invoke(ctx, SdStopSECH, {mask, 1});
}

void SSEnemyPauseOnOff(Ctx* ctx) {
  const uint32_t on = ctx->a0();
  int kind = 0;
  // The loop doesn't break, so the last matching record decides the kind: bank B in record 0 and
  // bank A in record 4 give kind 2. The load state is not tested.
  for (uint32_t i = 0; i < kSELdRecords; ++i) {
    const GuestAddr r = se_load_record(i);
    if (rd(r + se_load::kHandle) == 0) continue;
    if (bytes_equal(r + se_load::kName, kTextMonsterBankA.addr(), kMonsterBankPrefixChars)) {
      kind = 2;
    } else if (bytes_equal(r + se_load::kName, kTextMonsterBankB.addr(), kMonsterBankPrefixChars)) {
      kind = 3;
    }
  }
  for (uint32_t i = 0; i < kSdSESlots; ++i) {
    const GuestAddr slot = sd_se_slot(i);
    if (rd(slot + se::kHandle) == 0 || rds(slot + se::kJls) != kMonsterJls) continue;
    // Effects with a source part are turned down and later restored; the others have no such way
    // back, and selected numbers are stopped for good.
    const bool positional = rd(slot + se::kSourcePart) != 0;
    if (on == 0) {
      const uint32_t saved = rd(slot + se::kWord40);
      // Without the mark nothing was saved for this slot, for instance because the effect began
      // after the pause, so its scale must stay as it is.
      if ((saved & kSaved) == 0) continue;
      if (positional) wr(slot + se::kVolumeScale, saved & ~kSaved);
      wr(slot + se::kWord40, 0);
    } else if (positional) {
      // The scale has to be saved before it is replaced by 1. There is one level of saving: a
      // second pause stores the 1 itself, and the resume then gives 1.
      wr(slot + se::kWord40, rd(slot + se::kVolumeScale) | kSaved);
      wr(slot + se::kVolumeScale, 1);
    } else {
      const int32_t number = rds(slot + se::kSeNumber);
      // Kind 2 stops numbers 0 and 1, and kind 3 stops number 3. With kind 0, no monster bank
      // found, nothing is stopped.
      if ((kind == 2 && (number == 0 || number == 1)) || (kind == 3 && number == 3))
        invoke(ctx, SdStopSE, {rd(slot + se::kHandle)});
    }
  }
}

}  // namespace gm3::game
