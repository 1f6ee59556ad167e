// A bank camera in guest memory for the camera tests: a scene bank with model parts, its
// camera, target and path lists bound to a camera record, and a character with a shape bank
// whose parts the lists can name.
#pragma once

#include <cstdint>
#include <map>

#include <gtest/gtest.h>

#include "game/camera/cam_record.h"
#include "game/file_loading/bank_info.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "tests/support/ga_math_reference.h"
#include "tests/support/game_doubles.h"

namespace gm3::game::cam_test {

using ga_test::Vec;
using ga_test::vecf;

constexpr int32_t kSceneBank = 9, kShapeBank = 12;
constexpr uint32_t kChar = 4;  // a character whose shape bank is kShapeBank
constexpr uint32_t kCamera = 6;
constexpr GuestAddr kSceneData = 0x01000000, kSceneParts = 0x01010000;
constexpr GuestAddr kShapeData = 0x01040000, kShapeParts = 0x01050000;
constexpr GuestAddr kCameraList = 0x01100000, kTargetList = 0x01101000, kPathList = 0x01102000;
constexpr GuestAddr kPathPoints = 0x01103000;

// x, y, z and w of a guest vector within tol of the given values.
inline void expect_near(const Vec& got, float x, float y, float z, float w, float tol = 1e-3f) {
  EXPECT_NEAR(ga_test::F(got[0]), x, tol);
  EXPECT_NEAR(ga_test::F(got[1]), y, tol);
  EXPECT_NEAR(ga_test::F(got[2]), z, tol);
  EXPECT_NEAR(ga_test::F(got[3]), w, tol);
}

inline GuestAddr part(GuestAddr table, uint32_t n) { return model_parts::record(table, n); }
inline GuestAddr camera_entry(uint32_t i) { return kCameraList + bank_camera::kBytes * i; }
inline GuestAddr target_entry(uint32_t i) { return kTargetList + cam_target::kBytes * i; }
inline GuestAddr path_entry(uint32_t i) { return kPathList + cam_path::kBytes * i; }
inline GuestAddr record(uint32_t c = kCamera) { return Cam.addr(c); }

inline void load_bank(int32_t bank, GuestAddr data, GuestAddr parts, bool loaded = true) {
  All_table_TBL.set(static_cast<uint32_t>(bank), data);
  mem_write32(data + bank_table::kModelParts, parts);
  mem_write32(bank_info_row(bank) + kBankState, loaded ? 1 : 0);
}

// Scene bank, character shape bank and record kCamera bound to camera entry 0.
inline void lay_out_bank_camera() {
  load_bank(kSceneBank, kSceneData, kSceneParts);
  load_bank(kShapeBank, kShapeData, kShapeParts);
  mem_write16(character_record(kChar) + kCharShapeBank, static_cast<uint16_t>(kShapeBank));
  const GuestAddr r = record();
  mem_write32(r + cam_record::kBank, kSceneBank);
  mem_write32(r + cam_record::kCamTable0, kCameraList);
  mem_write32(r + cam_record::kCamTable1, kTargetList);
  mem_write32(r + cam_record::kCamTable2, kPathList);
  mem_write16(r + cam_record::kCameraNo, 0);
}

inline void put_world_pos(GuestAddr table, uint32_t n, const Vec& v) {
  ga_test::put_vec(part(table, n) + model_part::kWorldPos, v);
}
inline void set_key(GuestAddr table, uint32_t n, uint64_t key) { mem_write64(part(table, n) + model_part::kNameKey, key); }

// Target entry i: a part of the scene bank (kind 0) or a character part (kind 1 or other).
inline void bank_target(uint32_t i, uint16_t part_no) {
  mem_write8(target_entry(i) + cam_target::kKind, 0);
  mem_write16(target_entry(i) + cam_target::kPart, part_no);
}
inline void character_target(uint32_t i, uint16_t ch, uint64_t key, uint8_t kind = 1) {
  mem_write8(target_entry(i) + cam_target::kKind, kind);
  mem_write16(target_entry(i) + cam_target::kChar, ch);
  mem_write64(target_entry(i) + cam_target::kKey, key);
}
// Camera entry 0's target list: mode and up to three target indexes.
inline void target_list(uint8_t mode, uint8_t t0, uint8_t t1 = 0, uint8_t t2 = 0) {
  mem_write8(camera_entry(0) + bank_camera::kTargetMode, mode);
  mem_write8(camera_entry(0) + bank_camera::kTarget0, t0);
  mem_write8(camera_entry(0) + bank_camera::kTarget1, t1);
  mem_write8(camera_entry(0) + bank_camera::kTarget2, t2);
}

// asFindModelParts over the parts of a table: the first record with the key, 0 without.
inline void stub_find_model_parts(test::GameDoubles& doubles, uint32_t parts = 8) {
  doubles.stub("asFindModelParts", [parts](Ctx* c, test::RecordedCall& call) {
    const uint64_t key = c->r64(kA1);
    call.extra.push_back(key);
    c->set_v0(0);
    for (uint32_t n = 0; n < parts && c->a0() != 0; ++n)
      if (mem_read64(part(c->a0(), n) + model_part::kNameKey) == key) {
        c->set_v0(part(c->a0(), n));
        return;
      }
  });
}

}  // namespace gm3::game::cam_test
