// The movie display: at each vertical blank the oldest decoded picture is shown for an even
// field and the odd field after it, by the two GIF packets its output slot carries; the GIF
// end handler releases the slot after the odd field. After the last picture the fade-out
// packet is shown at every field. The same handler runs the fade-in and start-wait countdowns.
#include <cstdint>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

constexpr uint32_t kGifChannel = 2;
constexpr uint32_t kFieldBit = 13;
constexpr uint32_t kUncached = 0x20000000;
constexpr uint32_t kOffsetCentre = 2048;
constexpr int32_t kHoldAfterDelay = 5;

void return_from_interrupt(Ctx* ctx) {
  ctx->cop0[kCop0Status] |= kStatusEIE;  // the handler's closing `ei`
  ctx->set_v0(0);
}

// The half-line offset of this field's draw environment: on the even field when AA_YOffset
// is 0, on the odd field when it is 1.
void set_half_offset(Ctx* ctx) {
  const uint32_t field = AA_oddeven;
  const GuestAddr env = (kMovieDb + (field == 0 ? movie_db::kDrawEnv0 : movie_db::kDrawEnv1)) | kUncached;
  const uint32_t flag = (field ^ 1u) ^ static_cast<uint32_t>(AA_YOffset.get());
  const uint32_t half = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(flag & 0xFFFF)));
  call_game_args(ctx, sceGsSetHalfOffset, env, kOffsetCentre, kOffsetCentre, half);
}

// Swaps to this field's half of the double buffer and starts `packet` on the GIF channel.
void send_field(Ctx* ctx, uint32_t channel, uint32_t field, GuestAddr packet) {
  call_game_args(ctx, sceGsSwapDBuff, kMovieDb, field);
  call_game_args(ctx, sceGsSyncPath, 0, 0);
  call_game_args(ctx, sceDmaSend, channel, packet);
}

void fade_out_field(Ctx* ctx, uint32_t channel) {
  if (AA_DISP_TAG != 0) {
    set_half_offset(ctx);
    const uint32_t field = AA_oddeven;
    send_field(ctx, channel, field == 0 ? 0 : 1, AA_DISP_TAG);
    if (field != 0) AA_isFrameEnd = 1;
  }
  AA_frd = AA_frd + 1;
}

// The picture work of one vertical blank; false when the countdowns are skipped.
bool show_pictures(Ctx* ctx, uint32_t channel) {
  AA_vblankCount = AA_vblankCount + 1;
  call_game_args(ctx, sceGsSyncPath, 0, 0);
  AA_handler_error = ctx->v0();
  if (AA_handler_error != 0) return true;
  if (AA_FadeOutEnable != 0) {
    fade_out_field(ctx, channel);
    return false;
  }
  call_game_args(ctx, AA_voBufGetTag, kVoBuf);
  const GuestAddr tag = ctx->v0();
  // No picture, or a damaged ring's tag that names no record of the game's memory (whose status
  // the fields would write into the kernel's memory or past the end of RAM): the blank is
  // counted and nothing is shown.
  if (tag == 0 || !game_record_present(tag, vo_tag::kBytes)) {
    AA_frd = AA_frd + 1;
    return false;
  }
  set_half_offset(ctx);

  // The A/V hold: while the pictures run well ahead of the sound, one is held for a blank,
  // and the next hold comes no sooner than five blanks later.
  const GuestAddr hold = kVoBuf + vo_buf::kHoldCount;
  int32_t count = static_cast<int32_t>(mem_read32(hold));
  if (count != 0) {
    count = static_cast<int32_t>(static_cast<uint32_t>(count) - 1);
    mem_write32(hold, static_cast<uint32_t>(count));
  }
  if (count == 0) {
    call_game(ctx, shouldDelay);
    if (ctx->v0() == 1 && AA_isWithAudio != 0) {
      mem_write32(hold, kHoldAfterDelay);
      return false;
    }
  }

  const uint32_t status = mem_read32(tag + vo_tag::kStatus);
  if (AA_oddeven == 0 && status == vo_tag::kWaiting) {
    call_game_args(ctx, sceGsSwapDBuff, kMovieDb, 0);
    ctx->set_r64(kA0, mem_read64(tag + vo_tag::kPts));
    call_game(ctx, AA_syncClockInVideo);
    call_game_args(ctx, sceGsSyncPath, 0, 0);
    call_game_args(ctx, sceDmaSend, channel, mem_read32(tag + vo_tag::kPacket0));
    mem_write32(tag + vo_tag::kStatus, vo_tag::kFirstFieldShown);
  } else if (AA_oddeven == 1 && status == vo_tag::kFirstFieldShown) {
    send_field(ctx, channel, 1, mem_read32(tag + vo_tag::kPacket1));
    mem_write32(tag + vo_tag::kStatus, vo_tag::kShown);
    // Set after the send: the transfer's end interrupt is held back until this handler returns.
    AA_isFrameEnd = 1;
  }
  return true;
}

}  // namespace

void AA_vblankHandler(Ctx* ctx) {
  call_game_args(ctx, sceDmaGetChan, kGifChannel);
  const uint32_t channel = ctx->v0();
  // The handler runs inside the vertical blank: the register is read without advancing time.
  AA_oddeven = static_cast<uint32_t>(gs_priv_read64(reg::kGsCsr) >> kFieldBit) & 1;
  const bool countdowns = AA_isCountVblank == 0 || show_pictures(ctx, channel);
  if (countdowns) {
    if (mem_read32(kVoBuf + vo_buf::kDisplayReady) != 0 && AA_FadeInCount > 0) AA_FadeInCount = AA_FadeInCount - 1;
    if (AA_WaitCount > 0) AA_WaitCount = AA_WaitCount - 1;
  }
  return_from_interrupt(ctx);
}

void AA_handler_endimage(Ctx* ctx) {
  if (AA_isFrameEnd != 0) {
    call_game_args(ctx, AA_voBufDecCount, kVoBuf);
    AA_isFrameEnd = 0;
  }
  return_from_interrupt(ctx);
}

// a0 = the field to wait out: returns at the first vertical blank that shows the other field
// (and never before the next blank).
void AA_startDisplay(Ctx* ctx) {
  const uint32_t field = ctx->a0();
  // A share that cannot give a blank's round starts the display where it stands. The interlaced
  // output the movie sets up shows the other field at every blank, so the wait ends by its
  // second round. Each round waits for a blank, which opens a fresh share: one round a share,
  // its take and the field's look (4 guest accesses, measured), below every judge's floor
  // (8,192 accesses a stretch); the take ends a wait whose blanks return at once.
  do {
    if (!work_take(kMovieRoundUnits, "AA_startDisplay")) break;
    call_game_args(ctx, sceGsSyncV, 0);
  } while (ctx->v0() == field);
  AA_frd = 0;
  AA_isCountVblank = 1;
  AA_vblankCount = 0;
}

void AA_endDisplay(Ctx* ctx) {
  (void)ctx;
  AA_isCountVblank = 0;
  AA_frd = 0;
}

}  // namespace gm3::game
