/*
 * Checks the refraction update at three levels, on guest memory laid out by hand. RefractionMaps
 * runs SetSTValueForRefraction on a single object and reads back its ST pairs. RefractionWalk
 * reuses that memory but replaces the per-vertex step with a recorder, so its tests see which
 * objects tiRefractionMapUpdate visits and with what eye, matrix and strength. RenderToTexture
 * turns to ExportDrawToTex, which makes the picture those coordinates sample, and compares the
 * packets and the order in which they are queued. In each fixture the memory must be laid before
 * the call, because the routines take their input from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/camera/cam_record.h"
#include "game/env_effects/env_effects.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/ga_texture.h"
#include "game/ga/ga_view.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/main/scene_draw.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/float_rules.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/log_capture.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using test::put_vec;
using test::read_vec;

// Bank b occupies 0x2000 bytes from kBanks, so bank 12, the highest used here, starts at
// 0x00418000, well below the single object at kWork.
constexpr GuestAddr kBanks = 0x00400000, kWork = 0x00600000;
// Written coordinates are clamped to 0..1, so a 9 found in an ST pair proves that nothing was
// stored there.
constexpr float kSentinel = 9.0f;

// The translation goes in the fourth row, 48 bytes in, because points are transformed as row
// vectors: a point with w = 1 moves by (tx, ty, tz), a direction with w = 0 does not.
void unit_matrix(GuestAddr m, float tx = 0, float ty = 0, float tz = 0) {
  put_vec(m, 1, 0, 0, 0);
  put_vec(m + 16, 0, 1, 0, 0);
  put_vec(m + 32, 0, 0, 1, 0);
  put_vec(m + 48, tx, ty, tz, 1);
}

class RefractionMaps : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // Tests here count log lines, so the report state must not carry over from an earlier test.
    reset_surface_map_reports_for_tests();
    // The hand-worked screen: distance 1, unit scales, centre (256, 224).
    mem_write_f32(kScreen0 + screen_rec::kD, 1.0f);
    mem_write_f32(kScreen0 + screen_rec::kSx, 1.0f);
    mem_write_f32(kScreen0 + screen_rec::kSy, 1.0f);
    mem_write_f32(kScreen0 + screen_rec::kCx, 256.0f);
    mem_write_f32(kScreen0 + screen_rec::kCy, 224.0f);
  }

  // One object of `count` vertices at kWork: record, positions, normals, ST pairs.
  static constexpr GuestAddr kObject = kWork, kPositions = kWork + 0x100, kNormals = kWork + 0x200,
                             kSt = kWork + 0x300, kEye = kWork + 0x400, kView = kWork + 0x440;
  // Fills all eight ST pairs with the sentinel whatever the count, and rewrites the whole record.
  // A test that wants a bad pointer or another view matrix must therefore set it after this call.
  void object(uint32_t count) {
    mem_write32(kObject + ga_object::kVertexCount, count);
    mem_write32(kObject + ga_object::kVertices, kPositions);
    // The record's normal and ST addresses lie 16 bytes before the first entry, unlike the
    // position address, which is that of vertex 0.
    mem_write32(kObject + ga_object::kNormals, kNormals - 16);
    mem_write32(kObject + ga_object::kTexCoords, kSt - 16);
    for (uint32_t v = 0; v < 8; ++v) {
      mem_write_f32(kSt + 8 * v, kSentinel);
      mem_write_f32(kSt + 8 * v + 4, kSentinel);
    }
    // With a unit view matrix camera space equals object space, so the displaced point is
    // projected as it stands.
    unit_matrix(kView);
  }
  // Runs one vertex and returns its S and T. The screen record is left alone, so a projection
  // distance set by the caller holds for this call.
  std::vector<float> refract(std::vector<float> p, std::vector<float> n, std::vector<float> eye, float k) {
    object(1);
    put_vec(kPositions, p[0], p[1], p[2], 1);
    put_vec(kNormals, n[0], n[1], n[2], 0);
    put_vec(kEye, eye[0], eye[1], eye[2], 1);
    ctx.set_f(12, k);
    call_game_args(&ctx, SetSTValueForRefraction, kObject, kEye, kView);
    return read_vec(kSt, 2);
  }
};

// With strength 0 the point is L - I. For "right of the picture", (-4, 0, -3) has length 5, so I =
// (-0.8, 0, -0.6) and the point is (0.8, 0, 0.6); x lands at 0.8 x 1000 / 0.6 + 256, about 1589,
// and clamps to 1. For "half strength", I = (0, 0.6, 0.8) and I.N = -0.8, so h = -0.4 and the
// point is (0, -0.6, -0.4); y / z = 1.5 puts it at 224 - 1.5. A vertex at the eye has no
// direction, so the point stays at L.
TEST_F(RefractionMaps, EachVertexSamplesTheScreenWhereItsDisplacedPointLands) {
  struct Case {
    const char* what;
    float distance;
    std::vector<float> p, n, eye;
    float k;
    std::vector<float> st;
  } cases[] = {
      {"straight ahead", 1, {0, 0, 5}, {0, 0, -1}, {0, 0, 0}, 0, {0.5f, 0.5f}},
      {"right of the picture", 1000, {-4, 0, -3}, {0, 0, 1}, {0, 0, 0}, 0, {1.0f, 0.5f}},
      {"left of the picture", 1000, {4, 0, -3}, {0, 0, 1}, {0, 0, 0}, 0, {0.0f, 0.5f}},
      {"above the picture", 1000, {0, -4, -3}, {0, 0, 1}, {0, 0, 0}, 0, {0.5f, 0.0f}},
      {"at the eye: the eye itself", 1, {1, 2, 3}, {0, 1, 0}, {1, 2, 3}, 0.5f, {(256.0f + 1.0f / 3.0f) / 512.0f, (224.0f - 2.0f / 3.0f) / 448.0f}},
      {"half strength", 1, {0, 3, 4}, {0, 0, -1}, {0, 0, 0}, 0.5f, {0.5f, (224.0f - 1.5f) / 448.0f}},
  };
  for (const Case& c : cases) {
    // Overrides the distance of 1 from SetUp: the clamped cases need 1000 to push the point well
    // past the picture's edge.
    mem_write_f32(kScreen0 + screen_rec::kD, c.distance);
    const std::vector<float> st = refract(c.p, c.n, c.eye, c.k);
    EXPECT_NEAR(st[0], c.st[0], 2e-6f) << c.what;
    EXPECT_NEAR(st[1], c.st[1], 2e-6f) << c.what;
  }
}

TEST_F(RefractionMaps, APointOnTheCameraPlaneKeepsItsValuesWhateverTheSignOfZero) {
  for (float zero : {0.0f, -0.0f}) {
    object(1);
    put_vec(kPositions, 0, 0, -5, 1);  // T = (+0, +0, 1, 1)
    put_vec(kNormals, 0, 0, 1, 0);
    put_vec(kEye, 0, 0, 0, 1);
    // Offset 8 of each row is the column that yields U.z. It is overwritten after object(), which
    // lays the unit matrix.
    for (uint32_t row = 0; row < 4; ++row) mem_write_f32(kView + 16 * row + 8, zero);  // U.z: a sum of zeros of that sign
    ctx.set_f(12, 0.0f);
    call_game_args(&ctx, SetSTValueForRefraction, kObject, kEye, kView);
    EXPECT_EQ(read_vec(kSt, 2), (std::vector<float>{kSentinel, kSentinel})) << float_bits(zero);
  }
}

// Three calls, two reports: too many vertices and a block outside memory are each said once, while
// an object of no vertices is silent.
TEST_F(RefractionMaps, ObjectsWithBadVertexDataAreLeftAloneAndSaidOnce) {
  test::LogCapture log;
  object(300);
  put_vec(kEye, 0, 0, 0, 1);
  call_game_args(&ctx, SetSTValueForRefraction, kObject, kEye, kView);
  EXPECT_EQ(read_vec(kSt, 2), (std::vector<float>{kSentinel, kSentinel}));
  // Restores a valid record and fresh sentinels, so that the ST address set next is the one thing
  // wrong with it.
  object(2);
  mem_write32(kObject + ga_object::kTexCoords, 0x01FFFFF8);  // the ST pairs run past guest memory
  call_game_args(&ctx, SetSTValueForRefraction, kObject, kEye, kView);
  object(0);  // nothing to do
  call_game_args(&ctx, SetSTValueForRefraction, kObject, kEye, kView);
  EXPECT_EQ(log.count("claims 300 vertices"), 1);
  EXPECT_EQ(log.count("vertex data of object"), 1);
  EXPECT_EQ(log.count("surface maps:"), 2);
}

// An object record of 0, or vertex blocks whose address is 0, are no data: nothing is written
// at the low addresses they would name (the ST pairs of a table at 0 began at guest 16).
TEST_F(RefractionMaps, NullRecordsAndBlocksAreNotFollowed) {
  put_vec(kEye, 0, 0, 0, 1);
  // Field 0 stands for a null object record; the others null one block pointer of an otherwise
  // valid object.
  for (const uint32_t field : {0u, ga_object::kVertices, ga_object::kNormals, ga_object::kTexCoords}) {
    // Any store through a null address would change this pattern, which is compared word by word
    // afterwards.
    for (uint32_t a = 0; a < 0x200; a += 4) mem_write32(a, 0x3F000000);  // 0.5, a 2-vertex "object" at 0
    // Makes address 0 look like an object with a plausible count, so a null record that was
    // followed would not be turned away for its count.
    mem_write32(ga_object::kVertexCount, 2);
    object(2);
    GuestAddr g = kObject;
    if (field == 0) g = 0;
    else mem_write32(kObject + field, 0);
    call_game_args(&ctx, SetSTValueForRefraction, g, kEye, kView);
    // Puts the pattern back over the count, so the whole range can be compared with one value.
    mem_write32(ga_object::kVertexCount, 0x3F000000);
    for (uint32_t a = 0; a < 0x200; a += 4) EXPECT_EQ(mem_read32(a), 0x3F000000u) << field << " " << a;
    if (field != 0) EXPECT_EQ(read_vec(kSt, 2), (std::vector<float>{kSentinel, kSentinel})) << field;
  }
}

// Banks with one refracting object each, drawn from model part 2.
class RefractionWalk : public RefractionMaps {
 protected:
  // Not part 0, so that tests can tell an object's own part from the part 0 that point parts
  // borrow matrices from.
  static constexpr uint32_t kPart = 2;
  // Within a bank the object list lies at +0xF0, the object at +0x100, its draw record at +0x200
  // and the part table at +0x400. Tests put a second object at +0x180.
  GuestAddr base(uint32_t b) const { return kBanks + 0x2000 * b; }
  GuestAddr part(uint32_t b, uint32_t p) const { return model_parts::record(base(b) + 0x400, p); }
  GuestAddr qel(uint32_t b) const { return base(b) + 0x100; }
  GuestAddr ga(uint32_t b) const { return base(b) + 0x200; }

  // Lays a drawn bank whose list is one object and a 0 word. The default strength of 8192 reaches
  // the vertex step as 8192 / 16384 = 0.5.
  void bank(uint32_t b, int32_t kind, int16_t strength = 8192) {
    const GuestAddr row = bank_info_row(static_cast<int32_t>(b));
    mem_write32(row + kBankDrawn, 1);
    mem_write32(row + kBankKind, static_cast<uint32_t>(kind));
    mem_write32(row + kBankRows, 1);
    All_table_TBL.set(b, base(b));
    pModelPartsHeader.set(b, base(b) + 0x400);
    mem_write16(base(b) + 0x400 + model_parts::kPartCount, 3);
    mem_write32(base(b) + bank_table::kObjectList2, base(b) + 0xF0);
    mem_write32(base(b) + 0xF0, qel(b));
    mem_write32(base(b) + 0xF4, 0);
    mem_write32(qel(b) + qel_ps2_object::kDrawRecord, ga(b));
    mem_write32(qel(b) + qel_ps2_object::kPartNumber, kPart);
    mem_write16(part(b, kPart) + model_part::kRefractionStrength, static_cast<uint16_t>(strength));
    // Part 0 moves by 1 and kPart by 2, so the local eye's x tells whose matrix was inverted: from
    // a world x of 10, part 0 gives 9 and kPart gives 8.
    unit_matrix(part(b, 0) + model_part::kBufferedL2W, 1, 0, 0);
    unit_matrix(part(b, kPart) + model_part::kBufferedL2W, 2, 0, 0);
  }

  // What one call of the vertex step received. The eye is copied out during the call, because the
  // update reuses the same stack vector for the next object.
  struct Seen {
    uint32_t object, view;
    std::vector<float> local_eye;
    float k;
  };
  // Runs the update with the camera's position at (10, 20, 30) for every record and the
  // projection distance twice the focal length; returns what each object was given.
  std::vector<Seen> run(test::GameDoubles& doubles) {
    std::vector<Seen> seen;
    doubles.stub("asViewMatrix2PosRUF", [](Ctx* c, test::RecordedCall&) { put_vec(c->a1(), 10, 20, 30, 1); });
    doubles.stub("asFocalLength_LEICA2PS2", [](Ctx* c, test::RecordedCall& call) {
      // Keeps the focal length as bits, so a test can see which camera record it was read from.
      call.extra.push_back(float_bits(c->f(12)));
      c->set_f(0, 2.0f * c->f(12));
    });
    doubles.stub("SetSTValueForRefraction", [&](Ctx* c, test::RecordedCall&) {
      seen.push_back({c->a0(), c->a2(), read_vec(c->a1()), c->f(12)});
    });
    call_game(&ctx, tiRefractionMapUpdate);
    return seen;
  }
  // The first argument of each eye request, a view matrix address, which shows whose camera was
  // used.
  std::vector<uint32_t> eyes(const test::GameDoubles& doubles) const {
    std::vector<uint32_t> v;
    for (const auto& a : doubles.args_of("asViewMatrix2PosRUF", 1)) v.push_back(a[0]);
    return v;
  }
};

// Row 2 is below six, so it is drawn whatever its kind and even when paused. Row 7 is skipped each
// time as a behaviour bank, and row 9 depends on the pause: the value 1 stops it, 2 does not. The
// objects are ga(2) = 0x00400000 + 2 x 0x2000 + 0x200 and ga(9); the eyes come from row 2's own
// camera and the scene camera.
TEST_F(RefractionWalk, PauseLeavesSceneRowsAloneAndBehaviourBanksCountOnlyInRowsBelowSix) {
  struct Case {
    uint32_t pause;
    std::vector<uint32_t> objects;  // of rows 2 (behaviour), 7 (behaviour) and 9 (scene)
    std::vector<uint32_t> eyes;
  } cases[] = {
      {1, {0x00404200}, {0x01AE7FC0}},
      {0, {0x00404200, 0x00412200}, {0x01AE7FC0, 0x01AE86C0}},
      {2, {0x00404200, 0x00412200}, {0x01AE7FC0, 0x01AE86C0}},
  };
  for (const Case& c : cases) {
    // Starts each case from fresh guest memory, so the banks have to be laid after it. The screen
    // values from SetUp are not needed, as the vertex step is stubbed.
    guest_memory_init();
    pause_ = c.pause;
    bank(2, kBankKindBehaviour);
    bank(7, kBankKindBehaviour);
    bank(9, kBankKindScene);
    test::GameDoubles doubles;
    std::vector<uint32_t> objects;
    for (const Seen& s : run(doubles)) objects.push_back(s.object);
    EXPECT_EQ(objects, c.objects) << "pause " << c.pause;
    EXPECT_EQ(eyes(doubles), c.eyes) << "pause " << c.pause;
  }
}

// Row 3 reads camera record 3. Row 12 belongs to the scene and takes its eye and its focal length
// from record 6.
TEST_F(RefractionWalk, EachRowBelowSixUsesItsOwnCameraForEyeAndDistanceAndTheLastStays) {
  bank(3, kBankKindScene);
  bank(12, kBankKindScene);
  mem_write_f32(Cam.addr(3) + cam_record::kFocalDraw, 35.0f);
  mem_write_f32(Cam.addr(6) + cam_record::kFocalDraw, 50.0f);
  test::GameDoubles doubles;
  const std::vector<Seen> seen = run(doubles);
  EXPECT_EQ(eyes(doubles), (std::vector<uint32_t>{Cam.addr(3), Cam.addr(6)}));
  std::vector<uint64_t> focals;
  for (const auto& call : doubles.calls_of("asFocalLength_LEICA2PS2")) focals.push_back(call.extra[0]);
  EXPECT_EQ(focals, (std::vector<uint64_t>{float_bits(35.0f), float_bits(50.0f)}));
  // The first loop asks for the distance before the eye, the second after it.
  std::vector<std::string> order;
  // The vertex step is dropped from the list, which leaves the order of the camera calls alone.
  for (const std::string& n : doubles.names())
    if (n != "SetSTValueForRefraction") order.push_back(n);
  EXPECT_EQ(order, (std::vector<std::string>{"asFocalLength_LEICA2PS2", "asViewMatrix2PosRUF", "asViewMatrix2PosRUF",
                                             "asFocalLength_LEICA2PS2"}));
  // The second loop wrote last: the stub doubles record 6's focal length of 50.
  EXPECT_EQ(mem_read_f32(kScreen0 + screen_rec::kD), 100.0f);
  ASSERT_EQ(seen.size(), 2u);
  // The eye (10, 20, 30) into the part, whose world matrix moves it by (2, 0, 0); half strength.
  EXPECT_EQ(seen[0].local_eye, (std::vector<float>{8, 20, 30, 1}));
  EXPECT_EQ(seen[0].view, part(3, kPart) + model_part::kScaledL2V);
  EXPECT_EQ(seen[0].k, 0.5f);
}

// Strength and matrices come from different parts: 16384 / 16384 = 1 from the object's own part,
// but the eye's x of 10 - 1 = 9 and the view matrix from part 0.
TEST_F(RefractionWalk, APointPartTakesPartZerosMatricesAndKeepsItsOwnStrength) {
  bank(0, kBankKindResident, 16384);
  mem_write8(part(0, kPart) + model_part::kType, model_part::kTypePoint);
  test::GameDoubles doubles;
  const std::vector<Seen> seen = run(doubles);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].local_eye, (std::vector<float>{9, 20, 30, 1}));
  EXPECT_EQ(seen[0].view, part(0, 0) + model_part::kScaledL2V);
  EXPECT_EQ(seen[0].k, 1.0f);
}

// Bank 4 has an object whose part is off and bank 5 has no list. The inverse matrix is the first
// costly step for an object, so its stub must stay uncalled.
TEST_F(RefractionWalk, SwitchedOffObjectsAreSkippedBeforeAnyWork) {
  bank(4, kBankKindScene);
  mem_write32(part(4, kPart) + model_part::kFlags, model_part::kOffBit);
  bank(5, kBankKindScene);
  mem_write32(base(5) + bank_table::kObjectList2, 0);  // no list
  test::GameDoubles doubles;
  doubles.stub("gaInversMatrix");
  EXPECT_TRUE(run(doubles).empty());
  EXPECT_TRUE(doubles.calls_of("gaInversMatrix").empty());
}

// A bank data table in the kernel's memory or past the end of memory holds no refracting
// objects, and a point part whose part 0 lies in the kernel's memory has no matrices: no object
// is given its coordinates and nothing is read there.
TEST_F(RefractionWalk, ATableOrPartOutsideTheGameMemoryRefractsNothing) {
  // This part table address makes record 0 end exactly where the game's memory begins. Record 2,
  // the object's own part, then lies one record above that border and can be read, so the refusal
  // comes from part 0 alone.
  constexpr GuestAddr kLow = 0x1000, kLowParts = kGameMemoryBase - model_parts::kFirstRecord - model_parts::kRecordBytes;
  struct Case {
    const char* what;
    GuestAddr table, parts;  // 0: the bank's own
    bool point;
  };
  const Case cases[] = {
      {"data table in the kernel's memory", kLow, 0, false},
      {"data table past the end of memory", kGuestRamBytes - 8, 0, false},
      {"point part's part 0 in the kernel's memory", 0, kLowParts, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    guest_memory_init();
    reset_surface_map_reports_for_tests();
    bank(4, kBankKindScene);
    test::GameDoubles doubles;
    doubles.stub("gaInversMatrix");
    // The enable check answers yes, so an empty result comes from the address checks and not from
    // a switched-off object.
    doubles.stub("ssTrigCheckEnable", [](Ctx* x, test::RecordedCall&) { x->set_v0(1); });
    if (c.table != 0) {
      // The low table gets a real list pointer: if the table were read, an object would turn up
      // and the test would fail.
      if (c.table < kGameMemoryBase) mem_write32(c.table + bank_table::kObjectList2, mem_read32(base(4) + bank_table::kObjectList2));
      All_table_TBL.set(4, c.table);
    }
    if (c.parts != 0) pModelPartsHeader.set(4, c.parts);
    // Goes through the header now in force, since the third case has just replaced the bank's own.
    mem_write8(model_parts::record(pModelPartsHeader.get(4), kPart) + model_part::kType, c.point ? model_part::kTypePoint : 0);
    // Reset after the set-up, so the count covers the update alone.
    reset_unmapped_count_for_tests();
    EXPECT_TRUE(run(doubles).empty());
    EXPECT_TRUE(doubles.calls_of("gaInversMatrix").empty());
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
}

// An object list keeps no count: one longer than 65,536 words is walked to its zero word.
TEST_F(RefractionWalk, ALongObjectListIsWalkedToItsZeroWord) {
  bank(4, kBankKindScene);
  constexpr GuestAddr kLong = 0x00800000;
  // 65,536 words name a switched-off object and the word at index 65,536 names the live one, so a
  // walk that stopped at a 16-bit count would find nothing to draw.
  constexpr uint32_t kWords = 65537;
  const GuestAddr off = base(4) + 0x180;
  // This object hangs on part 1, which is switched off, leaving the last word's object as the one
  // that can be seen.
  mem_write32(off + qel_ps2_object::kPartNumber, 1);
  mem_write32(part(4, 1) + model_part::kFlags, model_part::kOffBit);
  for (uint32_t i = 0; i < kWords; ++i) mem_write32(kLong + 4 * i, i + 1 < kWords ? off : qel(4));
  mem_write32(kLong + 4 * kWords, 0);
  mem_write32(base(4) + bank_table::kObjectList2, kLong);
  test::GameDoubles doubles;
  const std::vector<Seen> seen = run(doubles);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].object, ga(4));
}

// A list that names two objects in turn, 100,000 times over, read by two banks: each object is
// given its coordinates once a bank. A share that runs out inside the list ends the update
// there, and the objects past it keep their coordinates.
TEST_F(RefractionWalk, AListNamingObjectsAgainEndsWithinTheShare) {
  // The two names alternate, so no word equals the one before it and the repeats are caught by the
  // set of objects already met. Both banks share one reading of the list but update its objects
  // separately, which gives four calls.
  constexpr GuestAddr kLong = 0x00800000;
  constexpr uint32_t kWords = 200000;
  bank(4, kBankKindScene);
  bank(5, kBankKindScene);
  const GuestAddr other = base(4) + 0x180;
  // A draw record of its own makes the second object recognisable in the results.
  mem_write32(other + qel_ps2_object::kDrawRecord, ga(5));
  mem_write32(other + qel_ps2_object::kPartNumber, kPart);
  for (uint32_t i = 0; i < kWords; ++i) mem_write32(kLong + 4 * i, i % 2 == 0 ? qel(4) : other);
  mem_write32(kLong + 4 * kWords, 0);
  for (uint32_t b : {4u, 5u}) mem_write32(base(b) + bank_table::kObjectList2, kLong);
  test::GameDoubles doubles;
  std::vector<uint32_t> objects;
  for (const Seen& s : run(doubles)) objects.push_back(s.object);
  EXPECT_EQ(objects, (std::vector<uint32_t>{ga(4), ga(5), ga(4), ga(5)}));

  // At 12 units a word, 100,000 units pay for 8,333 of the 200,000 words. Both objects have been
  // found by then, but the 4 units left cannot pay 590 for either, so no object is updated.
  work_share_open(100'000);  // spent inside the list's words
  EXPECT_TRUE(run(doubles).empty());
  EXPECT_TRUE(work_share_spent());
}

// The vertices take their cost from the share too: an object that the share cannot give its
// vertices keeps its values.
TEST_F(RefractionMaps, AnObjectTheShareCannotGiveItsVerticesKeepsItsValues) {
  object(8);
  put_vec(kEye, 0, 0, 0, 1);
  for (uint32_t v = 0; v < 8; ++v) put_vec(kPositions + 16 * v, 0, 0, 5, 1);
  // Eight vertices cost 8 x 110 = 880 units, taken in one piece before the first is worked out.
  // With 100 the object is left whole, never half updated.
  work_share_open(100);
  ctx.set_f(12, 0.0f);
  call_game_args(&ctx, SetSTValueForRefraction, kObject, kEye, kView);
  EXPECT_EQ(read_vec(kSt, 2), (std::vector<float>{kSentinel, kSentinel}));
  // With a fresh default share the same object is done: straight ahead at strength 0 it samples
  // the picture's centre.
  work_share_open();
  call_game_args(&ctx, SetSTValueForRefraction, kObject, kEye, kView);
  EXPECT_EQ(read_vec(kSt, 2), (std::vector<float>{0.5f, 0.5f}));
}

// GS register numbers.
constexpr uint32_t kPrmode = 0x1B, kFrame1 = 0x4C, kScissor1 = 0x40, kTest1 = 0x47, kAlpha1 = 0x42, kFba1 = 0x4A,
                   kTex11 = 0x14, kTexa = 0x3B;

// ExportDrawToTex with every queue call recorded and the packet set-ups run for real.
class RenderToTexture : public test::GuestCallTest {
 protected:
  static constexpr uint32_t kFrameBuffer = 0x46000;

  // One queue call with the draw address and the effect flag as they stood at that moment.
  // ExportDrawToTex changes both and puts them back, so reading them after it returns would show
  // nothing.
  struct Queued {
    std::string name;
    uint32_t packet, draw_address;
    uint8_t effect_buffer;
  };
  std::vector<Queued> queued;
  std::vector<std::vector<uint32_t>> texture_setups;  // a0-t3 and the four slots
  std::vector<uint32_t> dbuffer_slots;

  // Runs ExportDrawToTex once and checks its whole call order: packets are set up, then flushed,
  // then queued, first for the copy and again for the return to the frame's buffer. The recorded
  // lists grow with each run, so a caller that loops must clear them.
  void run(uint8_t effect_buffer) {
    EffectBuffer_Use = effect_buffer;
    ga_draw_fbuf_address = kFrameBuffer;
    // A pattern under the texture attributes and the sprite packet shows which fields the routine
    // leaves as they were.
    for (uint32_t k = 0; k < 128; k += 8) mem_write64(kTexAttrAfter + k, 0x1111111111111111ull);
    mem_write64(kDrawPrim + 80, 0x2222222222222222ull);
    test::GameDoubles doubles;
    for (const char* n : {"gaBGT_ExecDBufferData_VIF1", "gaBGT_ExecDrawCtrlData_VIF1", "qelBGT_ExecTBufferData_VIF1",
                          "gaBGT_ExecDrawCommandData_VIF1", "FlushCache"}) {
      doubles.stub(n, [this, n](Ctx* c, test::RecordedCall&) {
        queued.push_back({n, c->a0(), ga_draw_fbuf_address.get(), EffectBuffer_Use.get()});
      });
    }
    // Flattens a call into twelve values: a0-a3, t0-t3, then four stack arguments, which sit 8
    // bytes apart.
    doubles.stub("qelSetupTBufferData", [this](Ctx* c, test::RecordedCall& call) {
      std::vector<uint32_t> a(call.a, call.a + 4);
      a.insert(a.end(), call.t, call.t + 4);
      for (uint32_t k = 0; k < 4; ++k) a.push_back(mem_read32(c->sp() + 8 * k));
      texture_setups.push_back(a);
    });
    // Notes the stack arguments and then runs the real routine, because the tests read registers
    // out of the finished packet.
    doubles.stub("gaSetupDBufferData", [this](Ctx* c, test::RecordedCall&) {
      for (uint32_t k = 0; k < 7; ++k) dbuffer_slots.push_back(mem_read32(c->sp() + 8 * k));
      gaSetupDBufferData(c);
    });
    doubles.stub("gaSetupDrawCtrlData", [](Ctx* c, test::RecordedCall&) { gaSetupDrawCtrlData(c); });
    call_game(&ctx, ExportDrawToTex);
    EXPECT_EQ(doubles.names(), (std::vector<std::string>{
                                   "gaSetupDBufferData", "gaSetupDrawCtrlData", "qelSetupTBufferData", "FlushCache",
                                   "gaBGT_ExecDBufferData_VIF1", "gaBGT_ExecDrawCtrlData_VIF1", "qelBGT_ExecTBufferData_VIF1",
                                   "gaBGT_ExecDrawCommandData_VIF1", "qelSetupTBufferData", "FlushCache",
                                   "gaBGT_ExecDBufferData_VIF1", "qelBGT_ExecTBufferData_VIF1"}));
  }
  // The value an A+D packet of the 3D library writes to GS register `reg` (its pairs from +48).
  static uint64_t register_value(GuestAddr packet, uint32_t reg) {
    // Each pair is 16 bytes, the value first and the register number 8 bytes on; the first six
    // pairs are searched.
    for (uint32_t at = 48; at < 48 + 16 * 6; at += 16)
      if (mem_read64(packet + at + 8) == reg) return mem_read64(packet + at);
    // A missing register must fail by itself: the 0 returned here would otherwise pass as the
    // value expected of kTexa.
    ADD_FAILURE() << "no register " << reg;
    return 0;
  }
};

// Flag 0 selects a 512-pixel square and a non-zero flag a 256-pixel one, at 4 bytes a pixel: 512 x
// 512 x 4 = 0x100000. The corner is in sixteenths of a pixel: 0x9FF8 / 16 = 2559.5, which is 2048
// + 512 - 0.5. While the copy is queued a flag of 0 reads 1, but 0x80 stays 0x80, so the flag is
// not simply set to 1.
TEST_F(RenderToTexture, TheAreaFollowsTheEffectBufferAndTheFlagComesBackAsItWas) {
  struct Case {
    uint8_t effect_buffer;
    uint32_t area, side, log2, bytes;
    uint64_t corner;
    uint8_t held;
  } cases[] = {
      {0, 0xA8000, 512, 9, 0x100000, 0x00FFFFFE9FF89FF8ull, 1},
      {1, 0xE0000, 256, 8, 0x40000, 0x00FFFFFE8FF88FF8ull, 1},
      {0x80, 0xE0000, 256, 8, 0x40000, 0x00FFFFFE8FF88FF8ull, 0x80},
  };
  for (const Case& c : cases) {
    queued.clear();
    texture_setups.clear();
    dbuffer_slots.clear();
    run(c.effect_buffer);
    const std::string what = "flag " + std::to_string(c.effect_buffer);
    EXPECT_EQ(EffectBuffer_Use.get(), c.effect_buffer) << what;
    EXPECT_EQ(ga_draw_fbuf_address.get(), kFrameBuffer) << what;
    const uint32_t fields[] = {tex_attr::kWidth, tex_attr::kHeight, tex_attr::kTw, tex_attr::kTh, tex_attr::kImageBytes};
    const uint32_t want[] = {c.side, c.side, c.log2, c.log2, c.bytes};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(mem_read32(kTexAttrAfter + fields[i]), want[i]) << what << " field " << fields[i];
    EXPECT_EQ(mem_read32(kTexAttrAfter + tex_attr::kPsm), 0x11111111u) << what;  // the data image's pixel format
    EXPECT_EQ(mem_read64(kDrawPrim + kDrawPrimFarCorner), c.corner) << what;
    EXPECT_EQ(mem_read64(kDrawPrim + 80), 0x2222222222222222ull) << what;
    // The copy draws into the area: FRAME_1 page and width, 32-bit, unmasked, then queued
    // while the draw address is the area's; the frame's own buffer after it is put back.
    EXPECT_EQ(register_value(kDBuffer, kFrame1), (c.area >> 11) | (c.side >> 6) << 16) << what;
    // The scissor's far edges are inclusive, hence side - 1 in both fields.
    EXPECT_EQ(register_value(kDBuffer, kScissor1),
              uint64_t{c.side - 1} << 16 | uint64_t{c.side - 1} << 48) << what;
    EXPECT_EQ(dbuffer_slots, (std::vector<uint32_t>{0, 0, c.side - 1, c.side - 1, 0, 0, 0})) << what;
    // FlushCache is recorded as well and takes places 0 and 5. Places 1 to 4 are the copy's
    // buffer, control, texture and sprite packets; 6 and 7 restore the frame's buffer and bind the
    // new texture.
    ASSERT_EQ(queued.size(), 8u) << what;
    EXPECT_EQ(queued[1].packet, kDBuffer);
    // Compared by page, the unit in which the frame register holds its address.
    EXPECT_EQ(queued[1].draw_address >> 11, c.area >> 11) << what;
    EXPECT_EQ(queued[1].effect_buffer, c.held) << what;
    EXPECT_EQ(queued[4].packet, kDrawPrim);
    EXPECT_EQ(queued[6].packet, kDrawBuffer0);
    EXPECT_EQ(queued[6].draw_address, kFrameBuffer) << what;
    EXPECT_EQ(queued[7].packet, kTexAfter);
    // The frame buffer is the source, the area the texture left bound; both clamped.
    ASSERT_EQ(texture_setups.size(), 2u);
    EXPECT_EQ(texture_setups[0], (std::vector<uint32_t>{kTexBefore, kTexAttrBefore, kFrameBuffer, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(texture_setups[1], (std::vector<uint32_t>{kTexAfter, kTexAttrAfter, c.area, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
  }
}

TEST_F(RenderToTexture, TheSpriteBlendsTheSourceUnchangedAndWritesNoDepth) {
  run(0);
  EXPECT_EQ(register_value(kDrawCtrl, kPrmode), 0x150u);                    // TME, ABE, FST
  // Every pixel fails the alpha test, and the action on failure is to write the frame but not
  // depth, so the copy leaves the depth buffer as it was.
  EXPECT_EQ(register_value(kDrawCtrl, kTest1), 0x31001u);                   // never passes, frame only; Z always
  // The fixed factor 128 counts as 1, so the blend reduces to Cs: the copy takes the source colour
  // whatever was in the area before.
  EXPECT_EQ(register_value(kDrawCtrl, kAlpha1), 0x64u | 128ull << 32);      // (Cs - Cd) x 128 / 128 + Cd
  EXPECT_EQ(register_value(kDrawCtrl, kFba1), 1u);
  EXPECT_EQ(register_value(kDrawCtrl, kTex11), 1u | 2u << 2 | 1u << 5 | 1u << 6);
  EXPECT_EQ(register_value(kDrawCtrl, kTexa), 0u);
}

}  // namespace
}  // namespace gm3::game
