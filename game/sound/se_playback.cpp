// Sound-effect playback: the 34 playing-SE slots, their parameters by handle or by SE, the
// channel ring, the key-on block, the per-frame update that starts one waiting SE or sends one
// parameter change, the special periodic SEs and the sound layer's random numbers.
#include "game/ga/ga_transfer.h"  // ga_main_timer
#include "game/libc/libc.h"
#include "game/sound/se_values.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

namespace se = sd_se;
uint32_t rd(GuestAddr a) { return mem_read32(a); }
// Signed view of a guest word, needed where a value is compared with a negative or signed constant
// or goes into signed arithmetic.
int32_t rds(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
void wr(GuestAddr a, uint32_t v) { mem_write32(a, v); }

constexpr uint32_t kAllSEChannels = 0xFFFFFF;  // channel bits 0..23
constexpr uint32_t kKeyOn = 0xA1000000;
// Bits of word 2 that tell which bytes of word 3 carry a value: pitch in bits 16-23, volume in
// bits 8-15 and pan from bit 0. The channel is in the top byte with no bit of its own.
constexpr uint32_t kPitchPresent = 0x400000, kVolumePresent = 0x100000, kPanPresent = 0x10000;
constexpr uint32_t kPendingUpdate = se::kVolumeChanged | se::kPanChanged | se::kPitchChanged | se::kRoutineArg;
// These bits only say which arguments follow. Their values go into the slot at once, so
// store_params does not leave the bits standing there as changes still to be sent.
constexpr uint32_t kRemovedFlags = se::kVolumeScaleArg | se::kDistanceStepArg | se::kSourcePartArg |
                                   se::kSourceBankArg | se::kNameArg | se::kRoutineArg;

// Handle 0 marks a free slot, so it is refused first; otherwise the search would return the first
// free slot as if it were playing. The result is the slot's guest address, or 0 for an unknown
// handle.
GuestAddr find_slot(uint32_t handle) {
  if (handle == 0) return 0;
  for (uint32_t i = 0; i < kSdSESlots; ++i) {
    if (rd(sd_se_slot(i) + se::kHandle) == handle) return sd_se_slot(i);
  }
  return 0;
}

// The values of the set flags, taken in the fixed order.
struct ParamValues {
  uint32_t flags = 0;
  uint32_t volume = 0, pan = 0, pitch = 0, scale = 0, step = 0, part = 0, bank = 0, name = 0, routine = 0;
};
// The order of the take calls is the argument order callers rely on, so moving one would hand
// values to the wrong fields. Flags 0xC0000000 with 90 and 30 give volume 90 and pan 30.
ParamValues read_params(uint32_t flags, libc::GuestArgs& args) {
  ParamValues v;
  v.flags = flags;
  // An argument is used up only when its bit is set; otherwise it is left for the next set bit and
  // the field stays 0.
  auto take = [&](uint32_t bit, uint32_t& out) {
    if (flags & bit) out = static_cast<uint32_t>(args.next());
  };
  take(se::kVolumeChanged, v.volume);
  take(se::kPanChanged, v.pan);
  take(se::kPitchChanged, v.pitch);
  take(se::kVolumeScaleArg, v.scale);
  take(se::kDistanceStepArg, v.step);
  take(se::kSourcePartArg, v.part);
  take(se::kSourceBankArg, v.bank);
  take(se::kNameArg, v.name);
  take(se::kRoutineArg, v.routine);
  return v;
}
// Stores the values in a slot and ORs in the flags less the removed ones; returns those flags.
uint32_t store_params(GuestAddr slot, const ParamValues& v) {
  const uint32_t f = v.flags;
  if (f & se::kVolumeChanged) wr(slot + se::kVolume, v.volume);
  if (f & se::kPanChanged) wr(slot + se::kPan, v.pan);
  if (f & se::kPitchChanged) wr(slot + se::kPitch, v.pitch);
  if (f & se::kVolumeScaleArg) wr(slot + se::kVolumeScale, v.scale);
  if (f & se::kDistanceStepArg) wr(slot + se::kDistanceStep, v.step);
  if (f & se::kSourcePartArg) wr(slot + se::kSourcePart, v.part);
  if (f & se::kSourceBankArg) wr(slot + se::kSourceBank, v.bank);
  if (f & se::kNameArg) {
    // At most 15 bytes: a shorter name is padded with zeros, a longer one cut without its NUL.
    bool ended = false;
    // Once a NUL has been read, the source is not touched again and the rest of the field is
    // filled with zeros.
    for (uint32_t k = 0; k < se::kBankNameChars; ++k) {
      const uint8_t c = ended ? 0 : mem_read8(v.name + k);
      ended = ended || c == 0;
      mem_write8(slot + se::kBankName + k, c);
    }
  }
  if (f & se::kRoutineArg) wr(slot + se::kRoutine, v.routine);
  const uint32_t reduced = f & ~kRemovedFlags;
  // ORing keeps changes from earlier calls that have not been sent yet.
  wr(slot + se::kFlags, rd(slot + se::kFlags) | reduced);
  return reduced;
}

using se_values::attenuation;
using se_values::scaled_volume;

// Expects a mask with one bit, such as 1 << 5 for channel 5. Zero or several bits give -1.
int channel_index(uint32_t bit) {
  for (int k = 0; k < 32; ++k) {
    if (bit == (1u << k)) return k;
  }
  return -1;
}

// Clearing the handle is enough to free a slot, since every search tests it first. The other words
// keep their old values until the slot is requested again.
void free_slot(GuestAddr slot) { wr(slot + se::kHandle, 0); }

}  // namespace

// The whole 32-bit product and sum is kept as state, wrapping on overflow, and only the result
// loses its top bit, so it is never negative as a signed number. From state 0 the first draw is
// 12345678.
void SdRnd(Ctx* ctx) {
  const uint32_t next = sNext.get() * 2100005341u + 12345678u;
  sNext = next;
  ctx->set_v0(next & 0x7FFFFFFFu);
}

void SdFindPlaySE(Ctx* ctx) { ctx->set_v0(find_slot(ctx->a0())); }

// Only reserves the first free slot and returns its new handle. The sound stays in the waiting
// state until SdPlaySE is run on the slot, which leaves the caller time to set parameters by
// handle.
void SdReqPlaySE(Ctx* ctx) {
  const uint32_t jls = ctx->a0(), number = ctx->a1(), group = ctx->a2();
  for (uint32_t i = 0; i < kSdSESlots; ++i) {
    const GuestAddr slot = sd_se_slot(i);
    if (rd(slot + se::kHandle) != 0) continue;
    const int32_t handle = gSdSEHandleCounter.get() + 1;
    gSdSEHandleCounter = handle;
    wr(slot + se::kHandle, static_cast<uint32_t>(handle));
    wr(slot + se::kJls, jls);
    wr(slot + se::kSeNumber, number);
    wr(slot + se::kGroup, group);
    // Whatever the slot's last user left must go, above all the flags and the routine. The
    // distance step is not in this list and keeps its old value.
    for (uint32_t w : {se::kState, se::kChannelBit, se::kChannel, se::kSourcePart, se::kSourceBank, se::kWord40,
                       se::kFlags, se::kVolumeScale, se::kRoutine})
      wr(slot + w, 0);
    for (uint32_t w : {se::kPitch, se::kVolume, se::kPan}) wr(slot + w, static_cast<uint32_t>(se::kNotSet));
    mem_write8(slot + se::kBankName, 0);
    return ctx->set_v0(static_cast<uint32_t>(handle));
  }
  // With every slot taken the request is dropped and answers 0, after all channels are stopped.
  // The slots are not cleared here; SdPlaySEProc frees the sounding ones once the query no longer
  // reports their channels.
  invoke(ctx, SdStopSECH, {kAllSEChannels, 0});
  gSdSEKeyOnCH = 0;
  ctx->set_v0(0);
}

// A known handle returns the flags that stay in the slot, a dead one returns all the flags as
// given and reads no argument. The values start in a2.
void SdSetParamSE(Ctx* ctx) {
  const uint32_t handle = ctx->a0(), flags = ctx->a1();
  const GuestAddr slot = find_slot(handle);
  if (slot == 0) return ctx->set_v0(flags);
  libc::GuestArgs args(ctx, kA2);
  ctx->set_v0(store_params(slot, read_params(flags, args)));
}

// Changes every taken slot with this bank and SE number. Group 0 matches any group, another value
// only its own.
void SdSetParamSESDT(Ctx* ctx) {
  const uint32_t jls = ctx->a0(), number = ctx->a1(), group = ctx->a2(), flags = ctx->a3();
  if (flags == 0) return;
  libc::GuestArgs args(ctx, kT0);
  // The arguments can be walked only once, so they are read before the loop and the same set is
  // stored in each matching slot.
  const ParamValues values = read_params(flags, args);
  for (uint32_t i = 0; i < kSdSESlots; ++i) {
    const GuestAddr slot = sd_se_slot(i);
    if (rd(slot + se::kHandle) == 0 || rd(slot + se::kJls) != jls || rd(slot + se::kSeNumber) != number) continue;
    if (group != 0 && rd(slot + se::kGroup) != group) continue;
    store_params(slot, values);
  }
}

// Writes both the channel number and its bit to the slot and returns the number, or -1 when none
// is free. A sound in the exclusive group first tries to take over the channel of another one in
// that group and only then turns to the ring.
void SdSupplyCHSE(Ctx* ctx) {
  const GuestAddr slot = ctx->a0();
  if (!game_record_present(slot, se::kBytes)) return ctx->set_v0(static_cast<uint32_t>(-1));  // no slot: no channel
  if (rds(slot + se::kGroup) == se::kExclusiveGroup) {
    for (uint32_t i = 0; i < kSdSESlots; ++i) {
      const GuestAddr other = sd_se_slot(i);
      if (other == slot || rd(other + se::kHandle) == 0 || rds(other + se::kGroup) != se::kExclusiveGroup) continue;
      // Only a slot that holds a channel can hand it on; one still waiting has none.
      if (rd(other + se::kChannelBit) == 0) continue;
      invoke(ctx, SdStopSECH, {rd(other + se::kChannelBit), 1});
      // Recording the channel here makes the next ring search skip it, even if the key-on mask
      // does not show it.
      sBitLastSupplyCH = rd(other + se::kChannelBit);
      wr(slot + se::kChannelBit, rd(other + se::kChannelBit));
      wr(slot + se::kChannel, rd(other + se::kChannel));
      free_slot(other);
      return ctx->set_v0(rd(slot + se::kChannel));
    }
  }
  // The last supplied channel counts as busy too, because its key-on may not have reached the mask
  // yet.
  const uint32_t busy = gSdSEKeyOnCH.get() | sBitLastSupplyCH.get();
  // One try per channel makes at most a whole turn, after which the ring bit is back where it
  // began.
  for (uint32_t tries = 0; tries < kSEChannels; ++tries) {
    uint32_t ring = sBitRingCH.get() << 1;
    // Bit 22 wraps to bit 0, so the ring covers channels 0 to 21. It must already hold a single
    // bit. From bit 3 with channel 4 busy, the first try gives bit 4 and the second gives channel
    // 5.
    if (ring & 0x400000u) ring = 1;
    sBitRingCH = ring;
    if ((ring & busy) == 0) {
      sBitLastSupplyCH = ring;
      wr(slot + se::kChannelBit, ring);
      wr(slot + se::kChannel, static_cast<uint32_t>(channel_index(ring)));
      return ctx->set_v0(static_cast<uint32_t>(channel_index(ring)));
    }
  }
  // Nothing was supplied, so the next search is held back by the key-on mask alone.
  sBitLastSupplyCH = 0;
  wr(slot + se::kChannelBit, 0);
  wr(slot + se::kChannel, static_cast<uint32_t>(-1));
  ctx->set_v0(static_cast<uint32_t>(-1));
}

// Goes from slot to loaded bank to channel, then fills the bank's command block and queues the
// key-on. The early exits differ: some free the slot and so drop the request, others leave it
// waiting for a later try.
void SdPlaySE(Ctx* ctx) {
  const GuestAddr slot = ctx->a0();
  if (!game_record_present(slot, se::kBytes)) return;  // no slot: nothing to play
  const uint32_t jls = rd(slot + se::kJls);
  GuestAddr bank = 0;
  for (uint32_t i = 0; i < kSELdRecords && bank == 0; ++i) {
    const GuestAddr r = se_load_record(i);
    // A record is usable when its handle is nonzero and its state is 0. The first one with the
    // right bank number ends the search.
    if (rd(r + se_load::kHandle) != 0 && rd(r + se_load::kState) == 0 && rd(r + se_load::kJls) == jls) bank = r;
  }
  const bool needs_name = (rd(slot + se::kFlags) & se::kNeedsName) != 0;
  if (bank == 0) {
    // A sound that names its bank stays waiting, as that bank may still be loaded. One without a
    // name is dropped at once.
    if (!needs_name) free_slot(slot);
    return;
  }
  if (needs_name) {
    for (uint32_t k = 0; k < 16; ++k) {
      const uint8_t a = mem_read8(bank + se_load::kName + k), b = mem_read8(slot + se::kBankName + k);
      // The right number with another name means a different bank is in place, so the slot is left
      // waiting. Equal names end at their common NUL.
      if (a != b) return;
      if (a == 0) break;
    }
  }
  const int32_t channel = invoke_s32(ctx, SdSupplyCHSE, {slot});
  if (channel == -1) return free_slot(slot);

  // The block belongs to the bank and is shared by all its sounds, so it is filled and queued
  // under the semaphore. SdPlaySEProc has already given the semaphore back when it calls here.
  wait_sema(ctx, fss_sid);
  const GuestAddr block = bank + se_load::kCommandBlock;
  wr(block, jls);
  wr(block + 12, 0);
  wr(block + 8, 0);
  uint32_t w2 = kKeyOn | rd(slot + se::kSeNumber), w3 = static_cast<uint32_t>(channel) << 24;
  const int32_t p = rds(slot + se::kVolumeScale);
  if ((rd(slot + se::kFlags) & (se::kVolumeChanged | se::kPanChanged | se::kPitchChanged)) == 0) {
    // With no change flagged, a nonzero scale must still be sent, so full volume 127 is scaled.
    // Scale 5 gives the volume byte 0xC0, and on channel 5 word 3 is 0x0500C000.
    if (p != 0) {
      w2 |= kVolumePresent;
      w3 |= attenuation(scaled_volume(127, p)) << 8;
    }
  } else {
    if (rd(slot + se::kFlags) & se::kPitchChanged) {
      w2 |= kPitchPresent;
      // Only the low byte of the pitch fits: 0x1234 is sent as 0x34.
      w3 |= (rd(slot + se::kPitch) & 0xFF) << 16;
      // Each change flag is dropped once its value is in the block, so the per-frame update does
      // not send it again.
      wr(slot + se::kFlags, rd(slot + se::kFlags) & ~se::kPitchChanged);
    }
    if (rd(slot + se::kFlags) & se::kVolumeChanged) {
      w2 |= kVolumePresent;
      w3 |= attenuation(scaled_volume(rds(slot + se::kVolume), p)) << 8;
      wr(slot + se::kFlags, rd(slot + se::kFlags) & ~se::kVolumeChanged);
    }
    if (rd(slot + se::kFlags) & se::kPanChanged) {
      w2 |= kPanPresent;
      // Pan goes in unmasked, so it must fit in one byte or it would reach into the volume bits.
      w3 |= rd(slot + se::kPan);
      wr(slot + se::kFlags, rd(slot + se::kFlags) & ~se::kPanChanged);
    }
  }
  wr(block + 8, w2);
  wr(block + 12, w3);
  queue_command(ctx, sd_cmd::kPlaySE, block, 0);
  signal_sema(ctx, fss_sid);
  wr(slot + se::kState, se::kKeyOnSent);
}

// Each call asks the driver which channels sound, moves every taken slot along by that answer, and
// then either starts one waiting sound or sends one parameter change, never both.
void SdPlaySEProc(Ctx* ctx) {
  wait_sema(ctx, fss_sid);
  queue_command(ctx, sd_cmd::kQueryKeyOn, 0, gSdSEKeyOnCH.addr());
  signal_sema(ctx, fss_sid);
  for (uint32_t i = 0; i < kSdSESlots; ++i) {
    const GuestAddr slot = sd_se_slot(i);
    if (rd(slot + se::kHandle) == 0) continue;
    const int32_t state = rds(slot + se::kState);
    const bool sounding = (gSdSEKeyOnCH.get() & rd(slot + se::kChannelBit)) != 0;
    if (state == se::kKeyOnSent) {
      // A slot whose key-on was just sent is not freed while its channel is silent, since the
      // driver may not report it yet. Only a slot seen sounding counts as finished when its
      // channel goes quiet.
      if (sounding) wr(slot + se::kState, se::kSounding);
    } else if (state == se::kSounding) {
      if (!sounding) {
        free_slot(slot);
      } else if (rd(slot + se::kRoutine) != 0) {
        ctx->set_a0(rd(slot + se::kHandle));
        call_guest_from_data(ctx, rd(slot + se::kRoutine), "SdPlaySEProc");
      }
    }
  }
  // The stored index goes in as the place to search from and is replaced by the answer. A negative
  // answer means no slot is to be started, and the updates get their turn.
  gSEi = invoke_s32(ctx, NextPlaySE, {static_cast<uint32_t>(gSEi.get())});
  if (gSEi.get() >= 0) {
    invoke(ctx, SdPlaySE, {sd_se_slot(static_cast<uint32_t>(gSEi.get()) % kSdSESlots)});
    return;
  }
  for (uint32_t tries = 0; tries < kSdSESlots; ++tries) {
    // The search resumes after the slot visited last, so one slot with constant changes cannot
    // keep the others from being sent. After slot 33 it goes on at slot 0.
    int32_t k = sIdxUpdate.get() + 1;
    if (k >= static_cast<int32_t>(kSdSESlots) || k < 0) k = 0;
    sIdxUpdate = k;
    const GuestAddr slot = sd_se_slot(static_cast<uint32_t>(k));
    if (rd(slot + se::kHandle) != 0 && rds(slot + se::kState) == se::kSounding && (rd(slot + se::kFlags) & kPendingUpdate)) {
      invoke(ctx, SdPlaySEUpdate, {slot});
      return;
    }
  }
}

void SdPlaySESpProc(Ctx* ctx) {
  for (uint32_t i = 0; i < kPlaySESp1Records; ++i) {
    const GuestAddr r = se_sp1_record(i);
    if (rd(r + se_sp1::kJls) == 0) continue;
    const int32_t now = ga_main_timer;
    // The elapsed time is a signed difference: at time 1000 with last time 900, an interval of 100
    // is due and 101 is not.
    if (now - rds(r + se_sp1::kLastTime) < rds(r + se_sp1::kInterval)) continue;
    if (rd(r + se_sp1::kPause) == 0) {
      const uint32_t random = invoke(ctx, SdRnd);
      const int32_t variants = rds(r + se_sp1::kVariants);
      if (variants <= 0) log_printf("sound: periodic sound effect %u has %d variants; variant 0 plays", i, variants);
      // A draw of 12345678 with 4 variants gives 2, so a first SE number of 10 plays SE 12.
      const uint32_t variant = se_values::variant(random, variants);
      const uint32_t handle = invoke(ctx, SdReqPlaySE, {rd(r + se_sp1::kJls), rd(r + se_sp1::kFirstSe) + variant,
                                                        rd(r + se_sp1::kGroup)});
      wr(r + se_sp1::kHandle, handle);
      // The five values follow the order of read_params: scale, step, part, bank, routine. If no
      // slot was free the handle is 0, and SdSetParamSE then changes nothing.
      invoke(ctx, SdSetParamSE, {handle, 0x101D0000, rd(r + se_sp1::kVolumeScale), rd(r + se_sp1::kDistanceStep),
                                 rd(r + se_sp1::kSourcePart), rd(r + se_sp1::kSourceBank), rd(r + se_sp1::kRoutine)});
      if (rd(r + se_sp1::kRoutine) != 0) {
        ctx->set_a0(handle);
        call_guest_from_data(ctx, rd(r + se_sp1::kRoutine), "SdPlaySESpProc");
      }
    }
    // The time is stamped even while paused, so after the pause a full interval passes before the
    // next start.
    wr(r + se_sp1::kLastTime, static_cast<uint32_t>(ga_main_timer.get()));
  }
}

}  // namespace gm3::game
