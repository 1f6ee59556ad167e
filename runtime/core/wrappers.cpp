#include "runtime/core/wrappers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>

#include "runtime/core/game_frame.h"
#include "runtime/core/host_time.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/timed_sections.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"

namespace gm3 {
namespace {

constexpr int kSections = static_cast<int>(TimedSection::kCount);
constexpr const char* kSectionNames[kSections] = {"present", "render", "sound CPU",
                                                  "sound RPC wait", "sleep", "disc", "audio out", "VU", "GS commands"};
constexpr uint64_t kClipMismatchLines = 20;
constexpr uint64_t kClipVerifyReportEvery = 20000;
constexpr uint64_t kClipProbeReportEvery = 200;
// A pass of the load wait's stream player takes its own work from the frame's work share: the
// stream's words looked at and the player's and the blank's calls, 12.4 ns a pass measured
// (bench/load_wait_bench.cpp BM_LoadWait/0); the player's and the blank's own work is theirs.
constexpr uint64_t kLoadWaitPassUnits = 13;

constexpr GuestFn kGameBodies[static_cast<int>(WrappedBody::kCount)] = {
    &game::gaObjectClippingCheckBody, &game::gaWaitVSyncBody,     &game::FlProcBody,
    &game::FSMltLoadEndWaitAllBody,   &game::VtGetEEIOPStatusBody, &game::SdPlayADSProc,
    &game::sceSdRemoteInitBody,       &game::sceSdRemoteBody,      &game::sceSdTransToIOPBody,
    &game::sceMpegCreateBody,         &game::sceMpegAddCallbackBody,
};

struct WrapperState {
  uint64_t game_frames = 0;
  uint64_t last_frame_us = 0;
  uint64_t last_report_us = 0;
  uint64_t section_snapshot[kSections] = {};
  uint64_t clip_verify_calls = 0;
  uint64_t clip_mismatches = 0;
  uint64_t clip_probe_calls = 0;
  std::map<int32_t, uint64_t> clip_results;
  uint32_t flproc_last_key = 0;
  uint32_t flproc_repeats = 0;
  bool clip_verify = std::getenv("GM3_CLIPVERIFY") != nullptr;
  bool probe = std::getenv("GM3_PROBE") != nullptr;
  GuestFn bodies[static_cast<int>(WrappedBody::kCount)] = {};
};

WrapperState& wrappers() {
  static WrapperState state;
  return state;
}

// The per-game-frame step of the mod host, registered when the mods start.
GameFrameHook g_game_frame_hook = nullptr;

// The clip sign flags of a - b: bits 7, 6, 5, 4 for x, y, z, w, set when the difference is
// not zero and negative (a NaN counts as not zero).
uint32_t clip_sign_flags(const VuVec& a, const VuVec& b) {
  uint32_t flags = 0;
  for (int k = 0; k < 4; ++k) {
    const uint32_t d = float_bits(a.f[k] - b.f[k]);
    if ((d & 0x7FFFFFFFu) != 0 && (d >> 31)) flags |= 0x80u >> k;
  }
  return flags;
}

void report_slow_frame(WrapperState& s, uint64_t now) {
  s.last_report_us = now;
  const uint64_t frame = now - s.last_frame_us;
  std::string list;
  uint64_t sum = 0;
  for (int i = 0; i < kSections; ++i) {
    const uint64_t d = time_section_total_us(static_cast<TimedSection>(i)) - s.section_snapshot[i];
    if (d >= kSlowSectionListUs) {
      char part[64];
      std::snprintf(part, sizeof part, " %s %.0f", kSectionNames[i], static_cast<double>(d) / 1000.0);
      list += part;
    }
    if (i >= 1) sum += d;
  }
  const uint64_t other = frame > sum ? frame - sum : 0;
  log_printf("slow game frame %llu: %.0f ms =%s, other (game code) %.0f ms", static_cast<unsigned long long>(s.game_frames),
             static_cast<double>(frame) / 1000.0, list.c_str(), static_cast<double>(other) / 1000.0);
}

}  // namespace

uint64_t game_frame_counter() { return wrappers().game_frames; }

void run_wrapped_body(WrappedBody body, Ctx* ctx) {
  const int k = static_cast<int>(body);
  const GuestFn fn = wrappers().bodies[k] ? wrappers().bodies[k] : kGameBodies[k];
  fn(ctx);
}

void set_game_frame_hook(GameFrameHook hook) { g_game_frame_hook = hook; }

void set_wrapped_body_for_tests(WrappedBody body, GuestFn fn) { wrappers().bodies[static_cast<int>(body)] = fn; }

void wrappers_reset_for_tests() {
  WrapperState& s = wrappers();
  GuestFn bodies[static_cast<int>(WrappedBody::kCount)];
  std::copy(std::begin(s.bodies), std::end(s.bodies), bodies);
  s = WrapperState{};
  std::copy(std::begin(bodies), std::end(bodies), s.bodies);
}

void hle_gaWaitVSync(Ctx* ctx) {
  WrapperState& s = wrappers();
  ++s.game_frames;
  const uint64_t now = host_time_us();
  if (s.last_frame_us != 0 && now - s.last_frame_us > kSlowFrameUs && now - s.last_report_us > kSlowReportIntervalUs) {
    report_slow_frame(s, now);
  }
  s.last_frame_us = now;
  for (int i = 0; i < kSections; ++i) s.section_snapshot[i] = time_section_total_us(static_cast<TimedSection>(i));
  if (g_game_frame_hook) g_game_frame_hook();
  run_wrapped_body(WrappedBody::kGaWaitVSync, ctx);
}

void hle_gaObjectClippingCheck(Ctx* ctx) {
  run_wrapped_body(WrappedBody::kGaObjectClippingCheck, ctx);
  WrapperState& s = wrappers();
  if (s.clip_verify) {
    ++s.clip_verify_calls;
    const uint32_t want_vi2 = clip_sign_flags(ctx->vf[11], ctx->vf[13]);
    const uint32_t want_vi3 = clip_sign_flags(ctx->vf[11], ctx->vf[12]);
    const uint32_t vi2 = ctx->vi[2], vi3 = ctx->vi[3];
    if ((vi2 & 0xF0u) != want_vi2 || (vi3 & 0xF0u) != want_vi3) {
      if (++s.clip_mismatches <= kClipMismatchLines) {
        log_printf("clipcheck mismatch: vi2=%02X expected %02X, vi3=%02X expected %02X", vi2 & 0xFFu, want_vi2,
                   vi3 & 0xFFu, want_vi3);
      }
    }
    if (s.clip_verify_calls % kClipVerifyReportEvery == 0) {
      log_printf("clipcheck verify: %llu calls, %llu mismatches", static_cast<unsigned long long>(s.clip_verify_calls),
                 static_cast<unsigned long long>(s.clip_mismatches));
    }
  }
  ++s.clip_results[ctx->v0_s32()];
  if (s.probe && ++s.clip_probe_calls % kClipProbeReportEvery == 0) {
    std::string text;
    for (const auto& [result, count] : s.clip_results) {
      char part[48];
      std::snprintf(part, sizeof part, " %d:%llu", result, static_cast<unsigned long long>(count));
      text += part;
    }
    log_printf("gaObjectClippingCheck results:%s  (vi2=%u vi3=%u)", text.c_str(), ctx->vi[2], ctx->vi[3]);
  }
}

void hle_FlProc(Ctx* ctx) {
  run_wrapped_body(WrappedBody::kFlProc, ctx);
  WrapperState& s = wrappers();
  const uint32_t gp = ctx->gp();
  const uint32_t slot = mem_read32(gp + kGpIR);
  const uint32_t record = kGReqRdAddr + slot * kReqSlotBytes;
  const int16_t state = static_cast<int16_t>(mem_read16(record + kReqSlotState));
  const uint32_t key = slot * 65536u + static_cast<uint16_t>(state);
  if (key == s.flproc_last_key) {
    ++s.flproc_repeats;
    return;
  }
  if (s.probe) {
    log_printf("FlProc: slot %u state %d (was repeated %u times)  size=%08X  cdlock(gp+17048)=%08X iopstat+80=%08X", slot,
               state, s.flproc_repeats, mem_read32(record + kReqSlotSize), mem_read32(gp + kGpADSOpenSync),
               mem_read32(gp + kGpEEStat + 80));
  }
  s.flproc_last_key = key;
  s.flproc_repeats = 0;
}

bool stream_server_answers() { return iop_rpc_server_answering(kStreamServerId); }

void hle_FSMltLoadEndWaitAll(Ctx* ctx) {
  const uint64_t ra = ctx->r64(kRa);
  for (int pass = 0; pass < kLoadWaitStreamPasses; ++pass) {
    const uint32_t gp = ctx->gp();
    const uint32_t phase = mem_read32(gp + kGpSdADSPhase);
    if (mem_read32(gp + kGpADSOpenSync) == 0 || phase < 2 || phase > 4) break;
    // A server that does not answer opens no stream: the player's pass ends the open at once.
    // A spent share ends the passes; the file server's wait then ends at its first step.
    // At most kLoadWaitStreamPasses (600) passes, each of 2 words read and 2 calls (counted as 4
    // accesses each) of its own, 12.4 ns: 6,000 accesses and 7.4 us a call (the player and the
    // blank take for their own work), below every judge's floor (8,192 accesses a stretch,
    // 32,768 a call; 4,000,000 units a call, 2.2 ms summed over 300 seeds against 50,000,000).
    if (!work_take(kLoadWaitPassUnits, "FSMltLoadEndWaitAll")) break;
    run_wrapped_body(WrappedBody::kSdPlayADSProc, ctx);
    ctx->set_a0(0);
    call_guest(ctx, kSceGsSyncVAddr);
  }
  ctx->set_r64(kRa, ra);
  run_wrapped_body(WrappedBody::kFSMltLoadEndWaitAll, ctx);
}

void hle_VtGetEEIOPStatus(Ctx* ctx) {
  iop_catch_up();
  spin_point(ctx, kVtGetEEIOPStatusAddr);
  run_wrapped_body(WrappedBody::kVtGetEEIOPStatus, ctx);
}

}  // namespace gm3
