/*
 * Runs the camera switch calls on a camera table laid out by hand in guest memory and reads the
 * results back from the camera records, the global flags and the recorded calls. The fixture loads
 * a scene bank, served by record 6, and bank 3, served by record 3. CamChange, CamChange_S and the
 * name switch run for real down through CamChangeSub and asFindCamera, while the destination and
 * event calls are stubbed so that their arguments and order can be checked. State builds up within
 * a test: a record keeps the camera it was last given, so repeating a request takes the
 * already-shown path.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/camera/cam_globals.h"
#include "game/camera/camera_test_support.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace cam_test;
using ga_test::get_vec;
using ga_test::put_vec;

// Hand-picked guest addresses: the table header, its camera entries 0x100 bytes further on, and
// the CamChangeRequest that CamChange reads.
constexpr GuestAddr kCamTable = 0x01104000, kEntries = 0x01104100, kRequest = 0x01950000;
constexpr uint64_t kKeyA = 0xA1, kKeyB = 0xB2, kKeyC = 0xC3;

GuestAddr entry(uint32_t i) { return kEntries + bank_camera::kBytes * i; }

// Both banks point at the same data and part table, so a camera number means the same entry in
// either. What differs is the record reached, and with it the scene-only effects: DrawMode, the
// event and the first-switch rule.
class CameraSwitch : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    load_bank(kSceneBank, kSceneData, kSceneParts);
    load_bank(3, kSceneData, kSceneParts);
    // The name switch goes ahead only when both the state and the drawn word of the bank are 1.
    // The number switch does not look at the drawn word.
    for (int32_t bank : {kSceneBank, 3}) mem_write32(bank_info_row(bank) + kBankDrawn, 1);
    mem_write32(kSceneData + bank_table::kCameras, kCamTable);
    mem_write32(kCamTable + cam_table::kEntries, kEntries);
    mem_write32(kCamTable + cam_table::kWord1, 0x1111);
    mem_write32(kCamTable + cam_table::kWord2, 0x2222);
    // Numbers 0 to 2 are valid, so 3 is the first one CamChangeSub rejects.
    mem_write8(kCamTable + cam_table::kCount, 3);
    // Parts 0 to 7 can match a name, and an entry that refers to part 8 is passed over.
    mem_write16(kSceneParts + model_parts::kPartCount, 8);
    // Camera 0: part 1 named A. Camera 1: kind 1 on part 2 named B, eye mode 6, no target rule.
    // Camera 2: part 3 named C, eye mode 0, target rule, DOF 2, transfer mode 5.
    mem_write16(entry(0) + bank_camera::kEyePart, 1);
    set_key(kSceneParts, 1, kKeyA);
    mem_write8(entry(1) + bank_camera::kEyeKind, 1);
    mem_write16(entry(1) + bank_camera::kEyePart, 2);
    mem_write8(entry(1) + bank_camera::kEyeMode, 6);
    set_key(kSceneParts, 2, kKeyB);
    mem_write16(entry(2) + bank_camera::kEyePart, 3);
    mem_write8(entry(2) + bank_camera::kTargetMode, 1);
    mem_write8(entry(2) + bank_camera::kDofLevel, 2);
    mem_write8(entry(2) + bank_camera::kTransferMode, 5);
    set_key(kSceneParts, 3, kKeyC);
    // Level 4 is the one value that does not turn DrawMode on, so only camera 2, with level 2,
    // does so by default.
    for (uint32_t k = 0; k < 4; ++k) mem_write8(entry(k) + bank_camera::kDofLevel + 0, k == 2 ? 2 : 4);

    call_game_args(&ctx, camera_init0, static_cast<uint32_t>(-1), 0);
    call_game_args(&ctx, camera_init0, 6, 1);
    DrawMode = 0;
    SkipMain = 0;
    // The eye stub has to answer 1: CamChangeSub asks for the target destination only after that
    // result.
    doubles.stub("asGetDestinationEYE", 1).stub("asGetDestinationTRG", 0).stub("ssTrigRegisterEvent", 0);
  }
  // Switches through CamChange_S, which applies the first-switch rule, and checks that the stack
  // pointer is back where it started.
  int32_t by_number(int32_t bank, int32_t number, uint32_t curve = 2, int32_t length = 30) {
    call_game_args(&ctx, CamChange_S, static_cast<uint32_t>(bank), static_cast<uint32_t>(number), curve,
                   static_cast<uint32_t>(length));
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0_s32();
  }
  // The key takes all 64 bits of a1, so the registers are loaded one by one instead of being
  // passed as 32-bit arguments.
  int32_t by_name(int32_t bank, uint64_t key, uint32_t curve = 1, int32_t length = 12) {
    ctx.set_a0(static_cast<uint32_t>(bank));
    ctx.set_r64(kA1, key);
    ctx.set_a2(curve);
    ctx.set_a3(static_cast<uint32_t>(length));
    call_game(&ctx, CamChange_Hash_S_Hash);
    return ctx.v0_s32();
  }
  int32_t find(int32_t bank, uint64_t key) {
    ctx.set_a0(static_cast<uint32_t>(bank));
    ctx.set_r64(kA1, key);
    call_game(&ctx, asFindCamera);
    return ctx.v0_s32();
  }
  // Signed reads, so that a mode byte of 0xFF or a camera number of 0xFFFF compares as -1.
  int8_t s8(GuestAddr r, uint32_t f) const { return static_cast<int8_t>(mem_read8(r + f)); }
  int32_t s32(GuestAddr r, uint32_t f) const { return static_cast<int32_t>(mem_read32(r + f)); }
  int16_t s16(GuestAddr r, uint32_t f) const { return static_cast<int16_t>(mem_read16(r + f)); }
  test::GameDoubles doubles;
};

TEST_F(CameraSwitch, TheFirstSceneSwitchAfterAResetSetsTheRecordUp) {
  const GuestAddr r = record(6);
  // The eye, focal value and drawn view set here are what the blend must start from. The cache
  // slot filled below must come out as 0, because a switch clears all of lpCopyMP.
  put_vec(r + cam_record::kEye, vecf(1, 2, 3, 1));
  mem_write_f32(r + cam_record::kFocal, 7.5f);
  put_vec(r + cam_record::kMatViewDraw, vecf(4, 4, 4, 4));
  lpCopyMP.set(5, 0x1234);
  EXPECT_EQ(by_number(kSceneBank, 2), 0);
  // mark_switch writes 0xFF into the current modes, and CamChangeSub fills only the Next fields,
  // so the marks are still there after a successful switch.
  EXPECT_EQ(s8(r, cam_record::kEyeMode), -1);
  EXPECT_EQ(s8(r, cam_record::kTargetMode), -1);
  EXPECT_EQ(s32(r, cam_record::kMoveTicks), 30);
  EXPECT_EQ(s32(r, cam_record::kElapsedTicks), 0);
  EXPECT_EQ(s32(r, cam_record::kBank), kSceneBank);
  EXPECT_EQ(s16(r, cam_record::kCameraNo), 2);
  EXPECT_EQ(s8(r, cam_record::kCurve), 2);
  EXPECT_EQ(SkipMain.get(), 2u);
  EXPECT_EQ(TheFirstChangeCamera.get(), 1);
  EXPECT_EQ(mem_read8(r + cam_record::kDofLevel), 2u);
  EXPECT_EQ(DrawMode.get(), 1u);
  EXPECT_EQ(s8(r, cam_record::kEyeModeNext), 0);
  EXPECT_EQ(s8(r, cam_record::kTargetModeNext), 0);
  EXPECT_EQ(mem_read8(r + cam_record::kTransferMode), 5u);
  EXPECT_EQ(mem_read8(r + cam_record::kFocalBlend), 1u);
  EXPECT_EQ(get_vec(r + cam_record::kEyeFrom), vecf(1, 2, 3, 1));
  EXPECT_EQ(mem_read_f32(r + cam_record::kFocalFrom), 7.5f);
  // The first three words of the camera table are copied into the record, beginning with the entry
  // pointer.
  EXPECT_EQ(mem_read32(r + cam_record::kCamTable0), kEntries);
  EXPECT_EQ(mem_read32(r + cam_record::kCamTable2), 0x2222u);
  EXPECT_EQ(lpCopyMP.get(5), 0u);
  EXPECT_EQ(get_vec(r + cam_record::kMatViewAtChange), vecf(4, 4, 4, 4));
  // The order matters: the eye result decides whether the target call is made, and the event comes
  // last, once the record is set up.
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"asGetDestinationEYE", "asGetDestinationTRG", "ssTrigRegisterEvent"}));
  const auto eye = doubles.calls_of("asGetDestinationEYE")[0];
  EXPECT_EQ(std::vector<uint32_t>(eye.a, eye.a + 4),
            (std::vector<uint32_t>{0, r + cam_record::kEyeDest, r + cam_record::kTargetDest, r + cam_record::kUpDest}));
  EXPECT_EQ(eye.t[0], r + cam_record::kFocalDest);
  EXPECT_EQ(eye.t[1], 6u);
  const auto trg = doubles.calls_of("asGetDestinationTRG")[0];
  EXPECT_EQ(std::vector<uint32_t>(trg.a, trg.a + 3), (std::vector<uint32_t>{0, r + cam_record::kTargetDest, 6}));
  const auto event = doubles.calls_of("ssTrigRegisterEvent")[0];
  EXPECT_EQ(std::vector<uint32_t>(event.a, event.a + 3), (std::vector<uint32_t>{179, 1, 0}));
  // The same request again: already shown.
  doubles.clear_calls();
  // TheFirstChangeCamera is now 1, so the same-camera test applies and answers 5 before the record
  // is marked or SkipMain grows again.
  EXPECT_EQ(by_number(kSceneBank, 2), 5);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(SkipMain.get(), 2u);
}

TEST_F(CameraSwitch, SwitchesThatStopShortOrFail) {
  // With the flag already set, scene switches skip the first-switch rule and are compared with the
  // camera on the record.
  TheFirstChangeCamera = 1;
  const GuestAddr r = record(6);
  // No target rule and eye mode 6: switched without set-up.
  mem_write8(r + cam_record::kTargetModeNext, 3);
  EXPECT_EQ(by_number(kSceneBank, 1), 4);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(s8(r, cam_record::kTargetModeNext), 3);  // kept
  EXPECT_EQ(s8(r, cam_record::kEyeModeNext), 6);
  // A number at the entry count: the record is marked, then the switch fails.
  EXPECT_EQ(by_number(kSceneBank, 3), -1);
  // The failed number stays on the record, so asking for camera 3 again would answer 5, not -1.
  EXPECT_EQ(s16(r, cam_record::kCameraNo), 3);
  EXPECT_EQ(s8(r, cam_record::kEyeMode), -1);
  // A negative bank.
  EXPECT_EQ(by_number(-1, 0), 1);
  // A resident bank: record 3, DrawMode left alone, no event.
  DrawMode = 0;
  // Camera 2 has level 2, which would set DrawMode to 1 on record 6. Record 3 is not the scene
  // camera.
  EXPECT_EQ(by_number(3, 2), 0);
  EXPECT_EQ(s32(record(3), cam_record::kBank), 3);
  EXPECT_EQ(DrawMode.get(), 0u);
  EXPECT_TRUE(doubles.calls_of("ssTrigRegisterEvent").empty());
  // While the pad movement holds its reference, matViewAtChange is kept.
  iCamChangeFlag = 1;
  put_vec(record(3) + cam_record::kMatViewDraw, vecf(8, 8, 8, 8));
  put_vec(record(3) + cam_record::kMatViewAtChange, vecf(2, 2, 2, 2));
  // Camera 0 has no target rule, but its eye mode is 0, so set-up runs to the end with target mode
  // 4 and answers 0.
  EXPECT_EQ(by_number(3, 0), 0);
  EXPECT_EQ(get_vec(record(3) + cam_record::kMatViewAtChange), vecf(2, 2, 2, 2));
  // A camera table outside guest RAM fails the switch.
  mem_write32(kSceneData + bank_table::kCameras, 0x0FFFFFF8);
  // The record now holds camera 0, so number 2 passes the same-camera test and the call gets as
  // far as the table check.
  EXPECT_EQ(by_number(3, 2), -1);
}

TEST_F(CameraSwitch, TheDepthOfFieldLevelOfASceneCamera) {
  TheFirstChangeCamera = 1;
  struct Case {
    uint8_t level;
    uint32_t before, after;
  };
  // Level 4 clears DrawMode only when it is 1, so 5 stays 5 and 1 becomes 0. Any other level, 0
  // included, sets it to 1.
  for (const Case& c : std::vector<Case>{{4, 5, 5}, {4, 1, 0}, {0, 5, 1}, {2, 0, 1}}) {
    mem_write8(entry(0) + bank_camera::kDofLevel, c.level);
    // Without a different number on the record, the second round would be answered with 5 and
    // DrawMode would stay untouched.
    mem_write16(record(6) + cam_record::kCameraNo, 0xFFFF);
    DrawMode = c.before;
    by_number(kSceneBank, 0);
    EXPECT_EQ(DrawMode.get(), c.after) << int(c.level) << " from " << c.before;
  }
}

TEST_F(CameraSwitch, ARequestRecordSwitchesWithoutTheFirstSwitchRule) {
  mem_write32(kRequest + cam_change_request::kLength, 20);
  mem_write32(kRequest + cam_change_request::kBank, kSceneBank);
  mem_write16(kRequest + cam_change_request::kCamera, 2);
  mem_write8(kRequest + cam_change_request::kCurve, 2);
  ctx.set_a0(kRequest);
  call_game(&ctx, CamChange);
  EXPECT_EQ(ctx.v0_s32(), 0);
  EXPECT_EQ(TheFirstChangeCamera.get(), 0);
  EXPECT_EQ(SkipMain.get(), 0u);
  EXPECT_EQ(s32(record(6), cam_record::kMoveTicks), 20);
  // The switch reuses a0 for the calls it makes, so the request address is loaded again.
  ctx.set_a0(kRequest);
  call_game(&ctx, CamChange);
  EXPECT_EQ(ctx.v0_s32(), 5);
  mem_write32(kRequest + cam_change_request::kBank, static_cast<uint32_t>(-4));
  ctx.set_a0(kRequest);
  call_game(&ctx, CamChange);
  EXPECT_EQ(ctx.v0_s32(), 1);
}

// A bank whose record number is none of the seven camera records (one past them, -1, or one
// whose record would wrap round into the kernel's low memory) is not switched: every switch
// answers -1 and writes nothing where that record would lie.
TEST_F(CameraSwitch, ABankWithoutACameraRecordIsNotSwitched) {
  for (const int32_t idx : {7, -1, 1137540}) {
    SCOPED_TRACE(idx);
    doubles.stub("asCheckBankID", static_cast<uint32_t>(idx));
    // The address is folded into 32 MB of guest RAM, and the pattern put there shows up any stray
    // write.
    const GuestAddr rec = Cam.addr(static_cast<uint32_t>(idx)) & 0x01FFFFFFu;
    for (uint32_t a = 0; a < cam_record::kBytes; a += 4) mem_write32(rec + a, 0x11111111u);
    mem_write32(kRequest + cam_change_request::kBank, kSceneBank);
    mem_write16(kRequest + cam_change_request::kCamera, 2);
    ctx.set_a0(kRequest);
    call_game(&ctx, CamChange);
    EXPECT_EQ(ctx.v0_s32(), -1);
    EXPECT_EQ(by_number(kSceneBank, 2), -1);
    EXPECT_EQ(by_name(kSceneBank, kKeyC), -1);
    ctx.set_a0(kSceneBank);
    // The switches above return before they reach CamChangeSub, so its own record check is
    // exercised by a direct call.
    call_game(&ctx, CamChangeSub);
    EXPECT_EQ(ctx.v0_s32(), -1);
    for (uint32_t a = 0; a < cam_record::kBytes; a += 4) EXPECT_EQ(mem_read32(rec + a), 0x11111111u) << std::hex << rec + a;
  }
  // CamChange_S compares the record number with the scene camera first, and none of these numbers
  // is 6.
  EXPECT_EQ(TheFirstChangeCamera.get(), 0);
  EXPECT_EQ(SkipMain.get(), 0u);
}

TEST_F(CameraSwitch, TheNameSwitchWaitsForItsBankAndFindsTheCamera) {
  TheFirstChangeCamera = 1;
  const GuestAddr stock = CamStock.addr();
  mem_write32(bank_info_row(kSceneBank) + kBankDrawn, 0);
  EXPECT_EQ(by_name(kSceneBank, kKeyC, 2, 40), -1);
  EXPECT_EQ(mem_read64(stock + cam_stock::kKey), kKeyC);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(stock + cam_stock::kBank)), kSceneBank);
  EXPECT_EQ(mem_read32(stock + cam_stock::kLength), 40u);
  EXPECT_EQ(mem_read16(stock + cam_stock::kCurve), 2u);
  // A number switch meanwhile drops it.
  by_number(3, 0);
  // There is a single stock slot for all banks, so a switch on bank 3 also drops the request
  // waiting for the scene bank. Only the bank word is reset.
  EXPECT_EQ(static_cast<int32_t>(mem_read32(stock + cam_stock::kBank)), -1);
  // Once drawn the name switch goes through.
  mem_write32(bank_info_row(kSceneBank) + kBankDrawn, 1);
  EXPECT_EQ(by_name(kSceneBank, kKeyC, 2, 40), 0);
  EXPECT_EQ(s16(record(6), cam_record::kCameraNo), 2);
  EXPECT_EQ(by_name(kSceneBank, kKeyC, 2, 40), 5);
  // No camera of that name: the record gets number -1 and the switch fails.
  EXPECT_EQ(by_name(kSceneBank, 0x777), -1);
  // The lookup's -1 differs from the camera shown, so the record is marked with it before
  // CamChangeSub refuses a negative number.
  EXPECT_EQ(s16(record(6), cam_record::kCameraNo), -1);
  // Bank -1 and banks outside the table.
  for (int32_t bank : {-1, -2, 86}) EXPECT_EQ(by_name(bank, kKeyA), 1);
}

TEST_F(CameraSwitch, TheLookupTakesKindZeroEntriesByTheirPartsName) {
  EXPECT_EQ(find(kSceneBank, kKeyA), 0);
  EXPECT_EQ(find(kSceneBank, kKeyC), 2);
  EXPECT_EQ(find(kSceneBank, kKeyB), -1);  // kind 1: never found
  set_key(kSceneParts, 3, kKeyA);
  // Cameras 0 and 2 now both carry name A, and the scan stops at the lower number.
  EXPECT_EQ(find(kSceneBank, kKeyA), 0);  // the first match
  mem_write16(entry(0) + bank_camera::kEyePart, 8);  // past the part table
  set_key(kSceneParts, 8, kKeyA);
  // Part 8 does carry the key, so only the part count of 8 rules camera 0 out. The scan goes on
  // and finds camera 2.
  EXPECT_EQ(find(kSceneBank, kKeyA), 2);
  mem_write32(bank_info_row(kSceneBank) + kBankState, 0);
  EXPECT_EQ(find(kSceneBank, kKeyC), -1);
}

TEST_F(CameraSwitch, TheFollowCameraParametersAndTheFieldOfViewRequest) {
  // The third argument, 12345, is not read: kStored becomes 0 whatever a2 holds. The height 30
  // comes from a3, and the last two go through t0 and t1 as raw words.
  call_game_args(&ctx, CamChangeZELCAM_S, 400, 200, 12345, 30, 0x2000, 1);
  EXPECT_EQ(ctx.v0(), 0u);
  const GuestAddr z = ZelCam.addr();
  EXPECT_EQ(mem_read_f32(z + zel_cam::kMaxDistance), 400.0f);
  EXPECT_EQ(mem_read_f32(z + zel_cam::kMinDistance), 200.0f);
  EXPECT_EQ(mem_read_f32(z + zel_cam::kStored), 0.0f);
  EXPECT_EQ(mem_read_f32(z + zel_cam::kHeight), 30.0f);
  EXPECT_EQ(mem_read32(z + zel_cam::kAngle), 0x2000u);
  EXPECT_EQ(mem_read32(z + zel_cam::kBehind), 1u);
  // The distances are converted as signed integers, so 0xFFFFFFFB is stored as -5.0.
  call_game_args(&ctx, CamChangeZELCAM_S, static_cast<uint32_t>(-5), 0, 0, 0, 0, 0);
  EXPECT_EQ(mem_read_f32(z + zel_cam::kMaxDistance), -5.0f);
  call_game(&ctx, CamChangeFOV_S);
  EXPECT_EQ(ctx.v0(), 1u);
}

}  // namespace
}  // namespace gm3::game
