// The self-discarding scene load: a scene files a request to be replaced by another one; a
// driver then switches the old scene off, ends it, requests the new one and draws it, placed
// by a part of the old scene, one step per frame and without blocking.
#include <cstdint>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/triggers/banks.h"
#include "game/triggers/scene_shapes.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// SelfDiscardSceneLoadFlag: five request records of 192 bytes.
namespace discard_request {
constexpr GuestAddr kBase = 0x01942580;
constexpr uint32_t kCount = 5;
constexpr uint32_t kBytes = 192;
constexpr uint32_t kState = 0;           // s8: negative free, 0 filed, 1 ready, 2 loading, 3 loaded
constexpr uint32_t kDrawWhenLoaded = 1;  // u8
constexpr uint32_t kDiscardBank = 2;     // s16
constexpr uint32_t kSceneName = 4;       // char[8]
constexpr uint32_t kSceneNameBytes = 8;
constexpr uint32_t kBank = 12;           // s32
constexpr uint32_t kRows = 16;           // s32
constexpr uint32_t kHandle = 20;         // s32
constexpr uint32_t kPlaceVector = 32;    // FVector
constexpr uint32_t kPlaceMatrix = 64;    // FMatrix
constexpr uint32_t kPlaceKey = 128;      // u64
constexpr GuestAddr record(uint32_t k) { return kBase + kBytes * k; }
}  // namespace discard_request
using namespace discard_request;

inline constexpr GuestGlobal<uint32_t> SkipMain_{0x01942B20};  // SkipMain (game/main/life_cycle.h)
constexpr int32_t kPendingFlag = 74;
constexpr uint32_t kDrawSkipFrames = 4;
constexpr GuestAddr kDiagnostics[5] = {0x01935040, 0x01935070, 0x019350A0, 0x019350C0, 0x019350E0};

void copy_bytes(GuestAddr to, GuestAddr from, uint32_t n) {
  for (uint32_t i = 0; i < n; i += 4) mem_write32(to + i, mem_read32(from + i));
}
void set_xyz(GuestAddr v, float x, float y, float z) {
  mem_write_f32(v, x);
  mem_write_f32(v + 4, y);
  mem_write_f32(v + 8, z);
}
// A string copy of at most n - 1 characters and the terminator.
void copy_text(GuestAddr to, GuestAddr from, uint32_t n) {
  uint32_t i = 0;
  for (; i + 1 < n; ++i) {
    const uint8_t c = mem_read8(from + i);
    mem_write8(to + i, c);
    if (c == 0) return;
  }
  mem_write8(to + i, 0);
}
void flag(Ctx* ctx, GuestFn fn) { call_game_args(ctx, fn, kPendingFlag, 1, 0); }

void free_request(GuestAddr r) {
  mem_write8(r + kState, 0xFF);
  mem_write8(r + kSceneName, 0);
  mem_write32(r + kBank, 0);
  mem_write32(r + kRows, 0);
  mem_write8(r + kDrawWhenLoaded, 0);
  mem_write16(r + kDiscardBank, 0);
  mem_write32(r + kHandle, 0);
  set_xyz(r + kPlaceVector, 0.0f, 0.0f, 0.0f);
}

// The first four characters of BankInfo[bank]'s name, in a 16-byte buffer.
void old_name(GuestAddr buffer, uint32_t bank) {
  copy_text(buffer, bank_info::row(bank) + bank_info::kName, kFileNameBuffer);
  mem_write8(buffer + 4, 0);
}

void discard_and_request(Ctx* ctx, GuestAddr r) {
  const int32_t bank = static_cast<int32_t>(mem_read32(r + kBank));
  const int32_t rows = static_cast<int32_t>(mem_read32(r + kRows));
  TrigFrame frame(ctx, kFileNameBuffer);
  const GuestAddr name = frame.at(0);
  if (bank >= kGlobalBankCount) {
    const int32_t old = static_cast<int16_t>(mem_read16(r + kDiscardBank));
    const uint32_t o = valid_bank(old) ? static_cast<uint32_t>(old) : 0;  // always 0..255; guard past 85
    old_name(name, o);
    const GuestAddr row = bank_info::row(o);
    const int32_t state = static_cast<int32_t>(mem_read32(row + bank_info::kState));
    if (state < 0) {
      call_game_args(ctx, printf, kDiagnostics[0]);
      call_game_args(ctx, printf, kDiagnostics[1], old);
      call_game_args(ctx, printf, kDiagnostics[2], state);
      call_game_args(ctx, printf, kDiagnostics[3], name);
      call_game_args(ctx, printf, kDiagnostics[4], row + bank_info::kName);
      call_game_args(ctx, printf, kDiagnostics[0]);
    }
    call_game_args(ctx, TrgSceneDraw, 0, 0, 0, name, old);
    call_game_args(ctx, SceneEndBank, old, mem_read32(row + bank_info::kRows));
    call_game_args(ctx, GetRoomName_file, name);
    ctx->set_r64(kA0, ctx->r64(kV0));
    call_game(ctx, SceneDoorFlagClear);
    call_game_args(ctx, camera_destroy, old, 1);
    call_game_args(ctx, TrgSceneLoad, r + kSceneName, bank, rows);
  } else {
    old_name(name, 0);
    call_game_args(ctx, TrgGLBLSceneDraw, 0, name, 0);
    call_game_args(ctx, TrgGLBLSceneLoad, r + kSceneName, bank, rows);
  }
  mem_write32(r + kHandle, ctx->v0());
  mem_write8(r + kState, 2);
}

void draw_and_free(Ctx* ctx, GuestAddr r) {
  if (mem_read8(r + kDrawWhenLoaded) != 0) {
    const int32_t bank = static_cast<int32_t>(mem_read32(r + kBank));
    if (bank >= kGlobalBankCount) {
      const GuestAddr v = r + kPlaceVector;
      set_xyz(kDrawOnPosSetVectorTemp, mem_read_f32(v), mem_read_f32(v + 4), mem_read_f32(v + 8));
      copy_bytes(kDrawOnPosSetMatrixTemp, r + kPlaceMatrix, 64);
      DrawOnPosSetHashTemp.set(mem_read64(r + kPlaceKey));
      call_game_args(ctx, TrgSceneDraw, 1, 0, -2, r + kSceneName, -1);
      SkipMain_.set(kDrawSkipFrames);
      flag(ctx, ssTrigRemoveEvent);
    } else {
      call_game_args(ctx, TrgGLBLSceneDraw, 1, r + kSceneName, bank);
    }
    call_game(ctx, WarpObjectUpdate);
  }
  free_request(r);
  flag(ctx, ssTrigRemoveEvent);
}

}  // namespace

// SelfDiscardSceneLoad(sceneName, bank, rows, drawWhenLoaded, placeMode, partIndex,
// discardBank): files a request; a full table drops it
void SelfDiscardSceneLoad(Ctx* ctx) {
  const GuestAddr scene = ctx->a0();
  const int32_t bank = ctx->s32(kA1);
  const int32_t rows = ctx->s32(kA2);
  const uint32_t draw = ctx->a3();
  const int32_t mode = ctx->s32(kT0);
  const int32_t part_index = ctx->s32(kT1);
  const uint32_t discard = ctx->t2() & 0xFFu;
  GuestAddr r = 0;
  for (uint32_t k = 0; k < kCount && r == 0; ++k) {
    if (static_cast<int8_t>(mem_read8(record(k) + kState)) < 0) r = record(k);
  }
  if (r == 0) return;
  flag(ctx, ssTrigRegisterEvent);
  mem_write8(r + kState, 0);
  copy_text(r + kSceneName, scene, kSceneNameBytes);  // guard: at most 7 characters
  mem_write32(r + kBank, static_cast<uint32_t>(bank));
  mem_write32(r + kRows, static_cast<uint32_t>(rows));
  mem_write8(r + kDrawWhenLoaded, static_cast<uint8_t>(draw));
  mem_write16(r + kDiscardBank, static_cast<uint16_t>(discard));
  GuestAddr part = 0;
  const GuestAddr table = valid_bank(static_cast<int32_t>(discard)) ? pModelPartsHeader.get(discard) : 0;
  if (part_index != -1) {
    // A part the bank lacks, or one its table places outside the game's memory, is none.
    part = model_parts::counted_record(table, part_index);
    if (part == 0) {  // guard: a part the bank lacks places as no part
      log_printf("SelfDiscardSceneLoad: bank %u has no part %d, placed at the origin\n", discard, part_index);
    }
  }
  // Record 0 lies between the header and a present part, so such a part has an origin.
  if (mode != 0 && bank_origin(static_cast<int32_t>(discard)) == 0) part = 0;
  if (part == 0) {
    set_xyz(r + kPlaceVector, 0.0f, 0.0f, 0.0f);
    copy_bytes(r + kPlaceMatrix, kMatUnit, 64);
    mem_write64(r + kPlaceKey, 0);
    return;
  }
  if (mode == 0) {
    copy_bytes(r + kPlaceMatrix, part + model_part::kWorldMatrix, 64);
    copy_bytes(r + kPlaceVector, part + model_part::kWorldPos, 16);
    mem_write64(r + kPlaceKey, mem_read64(part + model_part::kNameKey));
    return;
  }
  const GuestAddr origin = bank_origin(static_cast<int32_t>(discard));
  const GuestAddr offset = part + model_part::kOffset;
  set_xyz(r + kPlaceVector, trig::fadd(trig::read_float(origin), trig::read_float(offset)),
          trig::fadd(trig::read_float(origin + 4), trig::read_float(offset + 4)),
          trig::fadd(trig::read_float(origin + 8), trig::read_float(offset + 8)));
  copy_bytes(r + kPlaceMatrix, kMatUnit, 64);
  mem_write64(r + kPlaceKey, 0);
}

// SelfDiscardSceneLoadUpdate: one step of each pending request, records 0 to 4 in order
void SelfDiscardSceneLoadUpdate(Ctx* ctx) {
  for (uint32_t k = 0; k < kCount; ++k) {
    const GuestAddr r = record(k);
    switch (static_cast<int8_t>(mem_read8(r + kState))) {
      case 0: mem_write8(r + kState, 1); break;
      case 1: discard_and_request(ctx, r); break;
      case 2: {
        const int32_t handle = static_cast<int32_t>(mem_read32(r + kHandle));
        if (handle == -1) {  // the load queue was full: the request ends undrawn
          log_printf("SelfDiscardSceneLoadUpdate: the load of request %u was refused, the request is dropped\n", k);
          free_request(r);
          flag(ctx, ssTrigRemoveEvent);
          break;
        }
        call_game_args(ctx, FSMltLoadEnd, handle);
        if (ctx->v0_s32() >= 0) mem_write8(r + kState, 3);
        break;
      }
      case 3: draw_and_free(ctx, r); break;
      default: break;
    }
  }
}

// SelfDiscardSceneLoadInit: every request record free; event flag 74 left alone
void SelfDiscardSceneLoadInit(Ctx*) {
  for (uint32_t k = 0; k < kCount; ++k) {
    const GuestAddr r = record(k);
    free_request(r);
    copy_bytes(r + kPlaceMatrix, kMatUnit, 64);
    mem_write64(r + kPlaceKey, 0);
  }
}

}  // namespace gm3::game
