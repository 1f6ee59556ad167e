#include "tests/support/heavy_frame_camera.h"

#include "game/camera/cam_globals.h"
#include "game/camera/cam_record.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "tests/support/hit_world.h"

namespace gm3::test {
namespace {

// The eye-mode jump table's cases: by eye mode 0 to 6, the chase, object, polyline, keep, quad,
// ring and sphere cases.
constexpr uint32_t kEyeModeCases[kHeavyEyeModes] = {0x01885258, 0x018853BC, 0x01885478, 0x018856B4,
                                                   0x018856DC, 0x01885824, 0x0188599C};
// The computed camera's case table by eye mode + 1: the transition (mode -1), the follow case
// (mode 0), then the plain cases of modes 1 to 6.
constexpr GuestAddr kViewCaseTable = 0x01934480;
constexpr uint32_t kTransitionCase = 0x01886320, kFollowCase = 0x018863A8;
constexpr uint32_t kPlainCases[6] = {0x018864D0, 0x01886514, 0x01886558, 0x0188659C, 0x018865E0, 0x01886624};

constexpr uint8_t kEyeAtObject = 1;  // the eye mode that puts the eye at the eye object
constexpr uint8_t kOneTarget = 1;    // the target-list mode of one target taken whole
constexpr uint8_t kDofOff = 4;
constexpr int8_t kCameraPart = 3;    // the part type of a camera object

// The 3D library's screen record of the game's data: a 512 x 448 screen round the GS's
// drawing offset, projected one pixel per unit, clipping from 10 to 10,000 units in front of
// the eye, the near plane at the top of a 24-bit Z buffer. The camera writes its projection
// distance.
void screen_record() {
  namespace sr = game::screen_rec;
  const struct {
    uint32_t field;
    float value;
  } fields[] = {{sr::kOx, -256.0f}, {sr::kOy, -224.0f}, {sr::kWidth, 512.0f}, {sr::kHeight, 448.0f},
                {sr::kCx, 256.0f},  {sr::kCy, 224.0f},  {sr::kSx, 1.0f},       {sr::kSy, 1.0f},
                {sr::kNear, 10.0f}, {sr::kFar, 10000.0f}, {sr::kZn, 16777215.0f}};
  for (const auto& f : fields) mem_write_f32(game::kScreen0 + f.field, f.value);
}

void executable_tables() {
  screen_record();
  for (uint32_t k = 0; k < kHeavyEyeModes; ++k) mem_write32(kHeavyEyeModeTable + 4 * k, kEyeModeCases[k]);
  mem_write32(kViewCaseTable, kTransitionCase);
  mem_write32(kViewCaseTable + 4, kFollowCase);
  for (uint32_t k = 0; k < 6; ++k) mem_write32(kViewCaseTable + 8 + 4 * k, kPlainCases[k]);
}

// The scene bank's camera parts, after its own: the camera (a camera object at the eye,
// turned so that its third axis, the camera's up, is the world's y) and the point it looks at,
// both roots; the bank's tree is set up, linked (the sources' column 3 holds the parent links)
// and built again with them in their places.
struct Parts {
  uint32_t camera, target;
};
Parts camera_parts(Ctx* ctx, int32_t bank) {
  namespace mp = game::model_part;
  const GuestAddr table = game::pModelPartsHeader.get(static_cast<uint32_t>(bank));
  const uint32_t first = mem_read16(table + game::model_parts::kPartCount) - kHeavyCameraParts;
  const Parts parts{first, first + 1};
  const V4 eye = {kHeavyCameraEye[0], kHeavyCameraEye[1], kHeavyCameraEye[2], 1};
  const V4 target = {kHeavyCameraTarget[0], kHeavyCameraTarget[1], kHeavyCameraTarget[2], 1};
  for (uint32_t p : {parts.camera, parts.target}) {
    const GuestAddr part = game::model_parts::record(table, p);
    if (p == parts.camera) {
      mem_write8(part + mp::kType, static_cast<uint8_t>(kCameraPart));
      put_matrix(part + mp::kLocalMatrixSource, {1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, eye);
      // A camera part keeps its scale through the tree's set-up.
      for (uint32_t k = 0; k < 3; ++k) mem_write_f32(part + mp::kScale + 4 * k, 1.0f);
    } else {
      put_identity(part + mp::kLocalMatrixSource, target);
    }
    put_identity(part + mp::kPreMatrixSource);
    put_v4(part + mp::kScaleSource, {1.0f, 1.0f, 1.0f, 1.0f});
    put_v4(part + mp::kRefPoint, {0.0f, 0.0f, 0.0f, 1.0f});
  }
  call_game_args(ctx, game::InitMatrixTree, table);
  const GuestAddr objects = mem_read32(game::All_table_TBL.get(static_cast<uint32_t>(bank)) + game::bank_table::kObjectList0);
  call_game_args(ctx, game::LinkMatrixTree, objects, table);
  call_game_args(ctx, game::BuildMatrixTree, static_cast<uint32_t>(bank), 1, 1);
  return parts;
}

}  // namespace

void heavy_frame_camera(Ctx* ctx, HitWorld& world, int32_t scene_bank) {
  namespace bc = game::bank_camera;
  executable_tables();
  const Parts parts = camera_parts(ctx, scene_bank);
  // The camera table: one camera, its target list of one target and a path list of one empty
  // path (the eye at its object follows no path).
  const GuestAddr table = world.alloc(16), camera = world.alloc(bc::kBytes);
  const GuestAddr target = world.alloc(game::cam_target::kBytes), path = world.alloc(game::cam_path::kBytes);
  mem_write32(table + game::cam_table::kEntries, camera);
  mem_write32(table + game::cam_table::kWord1, target);
  mem_write32(table + game::cam_table::kWord2, path);
  mem_write8(table + game::cam_table::kCount, 1);
  mem_write_f32(camera + bc::kFocal, kHeavyCameraFocal);
  mem_write16(camera + bc::kEyePart, static_cast<uint16_t>(parts.camera));
  mem_write8(camera + bc::kEyeKind, 0);
  mem_write8(camera + bc::kTarget0, 0);
  mem_write8(camera + bc::kTargetMode, kOneTarget);
  mem_write8(camera + bc::kEyeMode, kEyeAtObject);
  mem_write8(camera + bc::kPath, 0);
  mem_write8(camera + bc::kDofLevel, kDofOff);
  mem_write8(camera + bc::kTransferMode, 0);  // the eye and the target jump to their places
  mem_write8(target + game::cam_target::kKind, 0);
  mem_write16(target + game::cam_target::kPart, static_cast<uint16_t>(parts.target));
  mem_write16(path + game::cam_path::kPart, 0);
  mem_write32(game::All_table_TBL.get(static_cast<uint32_t>(scene_bank)) + game::bank_table::kCameras, table);
  // The start of a scene switches the scene camera to the bank's camera 0 at once; the first
  // switch of a game holds the drawing back two frames more while the camera settles.
  call_game_args(ctx, game::CamChange_S, static_cast<uint32_t>(scene_bank), 0, 0, 0);
}

}  // namespace gm3::test
