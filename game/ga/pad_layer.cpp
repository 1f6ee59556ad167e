// The pad layer: per port a detection state machine that switches an analog controller into
// its locked analog mode with its motors and pressure sensing, then each frame's read turned
// into the port's record: button words with key repeat, sticks, pressures, d-pad bits from
// the left stick, and the vibration request played frame by frame.
#include "game/ga/pad_layer.h"

#include "game/animation/data_symbol.h"
#include "game/functions.h"
#include "game/main/main_loop.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// Module state, placed by the executable's symbols; two-word arrays are indexed by port.
DataSymbol pad_phase{"phase"};
DataSymbol pad_id{"id"};
DataSymbol pad_exid{"exid"};
// Holds the type from this frame's read; rterm_id keeps the one from the last completed read, and
// a non-zero one that differs restarts detection.
DataSymbol pad_term_id{"term_id"};
DataSymbol pad_rterm_id{"rterm_id"};
DataSymbol pad_act_align{"act_align"};
DataSymbol pad_act_direct{"act_direct"};
// Both ports are read into this one buffer, so pad_button_read copies its bytes into the record
// before the next port's read overwrites them.
DataSymbol pad_rdata{"rdata"};
DataSymbol pad_dma_buf0{"pad_dma_buf0"};
DataSymbol pad_dma_buf1{"pad_dma_buf1"};

int32_t word_of(const DataSymbol& s, uint32_t port) { return static_cast<int32_t>(mem_read32(s.addr() + 4 * port)); }
void set_word(const DataSymbol& s, uint32_t port, int32_t v) { mem_write32(s.addr() + 4 * port, static_cast<uint32_t>(v)); }

int32_t call(Ctx* ctx, GuestFn fn, uint32_t a0, uint32_t a1, uint32_t a2 = 0, uint32_t a3 = 0) {
  call_game_args(ctx, fn, a0, a1, a2, a3);
  return ctx->v0_s32();
}

// Detection; true when the port goes on to the read this frame.
bool detect(Ctx* ctx, uint32_t port, GuestAddr rec, int32_t state) {
  // A phase that returns false leaves the port unread this frame. Type 7 goes 70, 76, 77, 99, or
  // 70, 71, 99 without pressure sensing; type 4 goes 40 to 42, then back to 0 to be identified
  // again.
  switch (word_of(pad_phase, port)) {
    case 0: {
      mem_write8(rec + kPadPressureMode, 0);
      if (port == 0) CntDrawnOut = state == 0 ? 1 : 0;
      if (state == 0) return false;
      const int32_t id = call(ctx, scePadInfoMode, port, 0, 1, 0);
      set_word(pad_id, port, id);
      if (id == 0) return false;
      const int32_t exid = call(ctx, scePadInfoMode, port, 0, 2, 0);
      set_word(pad_exid, port, exid);
      // A positive extended id replaces the id: 4 with 7 gives 7, while 4 with 0 or -1 stays 4.
      // Types other than 7 and 4 stay in phase 0 and are queried again next frame.
      if (exid > 0) set_word(pad_id, port, exid);
      const int32_t type = word_of(pad_id, port);
      mem_write8(rec + kPadType, static_cast<uint8_t>(type));
      if (type == 7) set_word(pad_phase, port, 70);
      else if (type == 4) set_word(pad_phase, port, 40);
      return false;
    }
    case 40:
      if (call(ctx, scePadInfoMode, port, 0, 2, 0) == 0) {
        set_word(pad_phase, port, 99);
        return false;
      }
      set_word(pad_phase, port, 41);
      [[fallthrough]];
    case 41:
      if (call(ctx, scePadSetMainMode, port, 0, 1, 3) == 1) set_word(pad_phase, port, 42);
      return false;
    // Waits while the state is 5, then starts over at 0 so that the id is queried afresh after the
    // mode request.
    case 42:
      if (state != 5) set_word(pad_phase, port, 0);
      return false;
    case 70: {
      const int32_t actuators = call(ctx, scePadInfoAct, port, 0, 0xFFFFFFFF, 0);
      if (actuators == 0) set_word(pad_phase, port, 99);
      const uint8_t align[6] = {0, 1, 255, 255, 255, 255};
      guest_write_bytes(pad_act_align.addr(), align, sizeof align);
      if (call(ctx, scePadSetActAlign, port, 0, pad_act_align.addr()) == 0) return false;
      if (call(ctx, scePadInfoPressMode, port, 0) == 1) {
        set_word(pad_phase, port, 76);
      } else {
        set_word(pad_phase, port, word_of(pad_phase, port) + 1);  // 71, or 100 without actuators
      }
      return false;
    }
    case 71:
      if (state != 5) set_word(pad_phase, port, 99);
      return false;
    case 76:
      if (call(ctx, scePadEnterPressMode, port, 0) == 1) set_word(pad_phase, port, 77);
      return false;
    case 77:
      // An answer of 1 goes back to request pressure mode again, 0 completes it. Any other answer
      // keeps phase 77, and the port is read with its pressures stored as 0.
      if (call(ctx, scePadGetReqState, port, 0) == 1) set_word(pad_phase, port, 76);
      if (call(ctx, scePadGetReqState, port, 0) == 0) {
        mem_write8(rec + kPadPressureMode, 1);
        set_word(pad_phase, port, 99);
      }
      return true;
    default:
      return true;
  }
}

// A count of n with the large motor on gives n sends of the motor values, then one send of zeros
// that clears the active byte. Each active port takes its own count from the shared request, so
// two ports use it up twice as fast.
void vibration_step(Ctx* ctx, uint32_t port, GuestAddr rec) {
  if (mem_read8(rec + kPadVibrationActive) == 0) return;
  const GuestAddr direct = pad_act_direct.addr();
  const uint8_t left = mem_read8(kShockData + 1);
  if (left == 0) {
    mem_write8(rec + kPadVibrationActive, 0);
    mem_write8(direct + 0, 0);
    mem_write8(direct + 1, 0);
  } else {
    mem_write8(kShockData + 1, static_cast<uint8_t>(left - 1));
    mem_write8(direct + 0, mem_read8(kShockData + 2));
    mem_write8(direct + 1, mem_read8(kShockData + 3));
    // The small motor alone runs one frame: its caller renews it.
    if (mem_read8(kShockData + 3) == 0) mem_write8(kShockData + 1, 0);
  }
  call(ctx, scePadSetActDirect, port, 0, direct);
}

// Stick bytes mirrored about the centre: raw 0 (full left or up) is 255, raw 255 is 1.
uint8_t mirrored(uint8_t raw) { return static_cast<uint8_t>(raw < 128 ? 255 - raw : 256 - raw); }

}  // namespace

void gaPadInit(Ctx* ctx) {
  call(ctx, scePadInit, 0, 0);
  if (call(ctx, scePadPortOpen, 0, 0, pad_dma_buf0.addr()) == 0) {
    ctx->set_v0(0);
    return;
  }
  ctx->set_v0(call(ctx, scePadPortOpen, 1, 0, pad_dma_buf1.addr()) != 0 ? 1 : 0);
}

void gaPadRead(Ctx* ctx) {
  const GuestAddr records = ctx->a0();
  const uint8_t flag = static_cast<uint8_t>(ctx->a1());
  if (!game_record_present(records, kPadRecordBytes, 2)) return;  // no pad records to fill
  for (uint32_t port = 0; port < 2; ++port) {
    const GuestAddr rec = records + kPadRecordBytes * port;
    // Centred before detection, so a port that is not read this frame shows sticks at rest while
    // its button words keep their last values.
    for (uint32_t k = kPadRightX; k <= kPadLeftY; ++k) mem_write8(rec + k, 128);
    const int32_t state = call(ctx, scePadGetState, port, 0);
    // Restarts detection from any phase, and ahead of detect, so that unplugging port 0 sets
    // CntDrawnOut in the same frame.
    if (state == 0) set_word(pad_phase, port, 0);
    if (!detect(ctx, port, rec, state)) continue;

    // Taken before pad_button_read overwrites the held word; the key repeat below compares against
    // it.
    const uint16_t old = mem_read16(rec + kPadHeld);
    if (state != 6 && state != 2) continue;
    const int32_t type = call(ctx, pad_button_read, port, 0, rec);
    set_word(pad_term_id, port, type);
    if (type == 0) continue;
    const int32_t seen = word_of(pad_rterm_id, port);
    if (seen != 0 && seen != type) {
      // The controller changed: detect again next frame, use this frame's data.
      set_word(pad_rterm_id, port, type);
      set_word(pad_phase, port, 0);
    }
    uint16_t held = mem_read16(rec + kPadHeld);
    if (word_of(pad_id, port) == 7) {
      // The bytes are already mirrored: raw left X 225 is stored as 31 and gives right, raw left Y
      // 30 is stored as 225 and gives up. The bits go back into the held word so that next frame's
      // comparison includes them.
      if (flag == 0) {
        const uint8_t x = mem_read8(rec + kPadLeftX), y = mem_read8(rec + kPadLeftY);
        if (y >= 225) held |= kButtonUp;
        if (x < 32) held |= kButtonRight;
        if (y < 32) held |= kButtonDown;
        if (x >= 225) held |= kButtonLeft;
        mem_write16(rec + kPadHeld, held);
      }
      vibration_step(ctx, port, rec);
    }
    uint8_t c = mem_read8(rec + kPadRepeatCounter);
    uint16_t repeat;
    // The frame of a change repeats at once and zeroes the counter; 15 unchanged frames bring it
    // to 15. With a non-zero flag each frame from 16 on repeats. With flag 0, frames 16 to 18
    // bring it to 18, frame 19 repeats and sets it back to 15, and the next repeat is frame 23.
    if (held == old) {
      repeat = 0;
      if (c < 15) {
        ++c;
      } else if (flag != 0) {
        repeat = held;
      } else if (c >= 18) {
        repeat = held;
        c = 15;
      } else {
        ++c;
      }
    } else {
      c = 0;
      repeat = held;
    }
    mem_write8(rec + kPadRepeatCounter, c);
    mem_write16(rec + kPadRepeat, repeat);
    // Must come before the previous word is replaced: held 0x00C0 after 0x0040 triggers only
    // 0x0080.
    mem_write16(rec + kPadTrigger, static_cast<uint16_t>(held & ~mem_read16(rec + kPadPrevious)));
    mem_write16(rec + kPadPrevious, held);
    set_word(pad_rterm_id, port, word_of(pad_term_id, port));
  }
}

void pad_button_read(Ctx* ctx) {
  const uint32_t port = ctx->a0(), slot = ctx->a1();
  const GuestAddr rec = ctx->a2();
  const GuestAddr rdata = pad_rdata.addr();
  // No pad record reads as no data, as a failed read does.
  if (!game_record_present(rec, kPadRecordBytes)) {
    ctx->set_v0(0);
    return;
  }
  if (call(ctx, scePadRead, port, slot, rdata) == 0 || mem_read8(rdata) != 0) {
    ctx->set_v0(0);
    return;
  }
  // A pressed button is a 0 bit in the data, and byte 2 is the high half: 0xFF, 0xBF inverts to
  // 0x0040, cross.
  mem_write16(rec + kPadHeld, static_cast<uint16_t>(~(mem_read8(rdata + 2) << 8 | mem_read8(rdata + 3))));
  if (word_of(pad_id, port) == 7) {
    for (uint32_t k = 0; k < 4; ++k) mem_write8(rec + kPadRightX + k, mirrored(mem_read8(rdata + 4 + k)));
  }
  const bool pressure = mem_read8(rec + kPadPressureMode) != 0;
  for (uint32_t k = 0; k < 12; ++k) mem_write8(rec + kPadPressure + k, pressure ? mem_read8(rdata + 8 + k) : 0);
  // The high nibble is the type, so 0x73 gives 7 and 0x41 gives 4. A 0 means no data to the
  // caller, as on the failure paths.
  ctx->set_v0(mem_read8(rdata + 1) >> 4);
}

void gaPadSetVibration(Ctx* ctx) {
  const GuestAddr rec = ctx->a0();
  // Only a low byte of exactly 1 turns the small motor on: 0x101 does, 2 does not.
  const uint8_t small = (ctx->a1() & 0xFF) == 1 ? 1 : 0;
  const uint8_t large = static_cast<uint8_t>(ctx->a2());
  if (!game_record_present(rec, kPadRecordBytes)) return;  // no pad record: no vibration
  // Set for a stop request too: vibration_step then finds a count of 0 and sends the zeros that
  // stop the motors.
  mem_write8(rec + kPadVibrationActive, 1);
  const uint8_t request[5] = {1, 255, small, large, 1};
  const uint8_t none[5] = {};
  guest_write_bytes(kShockData, (small == 0 && large == 0) ? none : request, 5);
}

}  // namespace gm3::game
