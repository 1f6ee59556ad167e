// Native wrappers of five game functions: host-side work around the game's own body,
// which runs on the same context and leaves the result in v0.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"
#include "runtime/core/dispatcher.h"

namespace gm3 {

// Guest addresses of the wrapped functions.
constexpr uint32_t kGaObjectClippingCheckAddr = 0x018A3078;
constexpr uint32_t kGaWaitVSyncAddr = 0x018A8740;
constexpr uint32_t kFlProcAddr = 0x0189E190;
constexpr uint32_t kFSMltLoadEndWaitAllAddr = 0x018C60A0;
constexpr uint32_t kVtGetEEIOPStatusAddr = 0x018D1E70;
// The SDK's wait for the next vertical blank, which the load-wait wrapper calls.
constexpr uint32_t kSceGsSyncVAddr = 0x018110D8;

// Game words the wrappers read, by their global-pointer offsets.
constexpr int32_t kGpIR = -4828;
constexpr int32_t kGpSdADSPhase = 17044;
constexpr int32_t kGpADSOpenSync = 17048;
constexpr int32_t kGpEEStat = 17488;
constexpr uint32_t kGReqRdAddr = 0x0194E3E0;
constexpr uint32_t kReqSlotBytes = 112, kReqSlotState = 72, kReqSlotSize = 80;

// Thresholds of the slow-frame report.
constexpr uint64_t kSlowFrameUs = 50000;
constexpr uint64_t kSlowReportIntervalUs = 2000000;
constexpr uint64_t kSlowSectionListUs = 2000;
// Passes of the stream player before the load wait.
constexpr int kLoadWaitStreamPasses = 600;
// The sound driver's server, which takes the stream's commands.
constexpr uint32_t kStreamServerId = 0x77777777;
// Whether the stream's server answers its calls: false once its calls fail (its thread did not
// answer within a call's bound, or it never registered), until it answers again. A stream being
// opened is not waited for while it does not.
bool stream_server_answers();

void hle_gaObjectClippingCheck(Ctx* ctx);
void hle_gaWaitVSync(Ctx* ctx);
void hle_FlProc(Ctx* ctx);
void hle_FSMltLoadEndWaitAll(Ctx* ctx);
void hle_VtGetEEIOPStatus(Ctx* ctx);

// Called at each game frame by the vsync-wait wrapper before the game's own body runs
// (the mod host's frame step); null calls nothing.
using GameFrameHook = void (*)();
void set_game_frame_hook(GameFrameHook hook);

// The game's own code that the wrappers and replacements run.
enum class WrappedBody : int {
  kGaObjectClippingCheck,
  kGaWaitVSync,
  kFlProc,
  kFSMltLoadEndWaitAll,
  kVtGetEEIOPStatus,
  kSdPlayADSProc,
  kSdRemoteInit,
  kSdRemote,
  kSdTransToIop,
  kSceMpegCreate,
  kSceMpegAddCallback,
  kCount,
};
void run_wrapped_body(WrappedBody body, Ctx* ctx);
// Tests put stand-ins in place of the game's bodies; null restores the game's own.
void set_wrapped_body_for_tests(WrappedBody body, GuestFn fn);
// Tests: counters, slow-frame and probe state back to their start values.
void wrappers_reset_for_tests();

namespace game {
// The recompiled bodies (without table entries of their own).
void gaObjectClippingCheckBody(Ctx* ctx);
void gaWaitVSyncBody(Ctx* ctx);
void FlProcBody(Ctx* ctx);
void FSMltLoadEndWaitAllBody(Ctx* ctx);
void VtGetEEIOPStatusBody(Ctx* ctx);
void SdPlayADSProc(Ctx* ctx);
void sceSdRemoteInitBody(Ctx* ctx);
void sceSdRemoteBody(Ctx* ctx);
void sceSdTransToIOPBody(Ctx* ctx);
void sceMpegCreateBody(Ctx* ctx);
void sceMpegAddCallbackBody(Ctx* ctx);
}  // namespace game

}  // namespace gm3
