#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/camera/cam_record.h"
#include "game/env_effects/env_effects.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using test::put_vec;
using test::read_vec;

constexpr GuestAddr kTables = 0x00400000, kParts = 0x00410000, kData = 0x00480000, kWork = 0x00500000;
constexpr float kSentinel = 9.0f;

// One bank with one reflecting part whose one entry draws one object of up to eight vertices.
class ReflectionMaps : public test::GuestCallTest {
 protected:
  static constexpr uint32_t kPart = 3;

  void SetUp() override {
    GuestCallTest::SetUp();
    reset_surface_map_reports_for_tests();
  }

  GuestAddr table(uint32_t b) const { return kTables + 0x100 * b; }
  GuestAddr parts(uint32_t b) const { return kParts + 0x2000 * (b % 32); }
  GuestAddr part(uint32_t b, uint32_t p) const { return model_parts::record(parts(b), p); }
  GuestAddr info(uint32_t b) const { return kData + 0x400 * b; }
  GuestAddr entry(uint32_t b) const { return info(b) + 0x20; }
  GuestAddr object(uint32_t b) const { return info(b) + 0x40; }
  GuestAddr positions(uint32_t b) const { return info(b) + 0xC0; }
  GuestAddr normals(uint32_t b) const { return info(b) + 0x140; }
  GuestAddr st(uint32_t b) const { return info(b) + 0x1D0; }  // past the block header
  GuestAddr polygons(uint32_t b) const { return info(b) + 0x220; }
  GuestAddr st_of(uint32_t b, uint32_t v) const { return st(b) + 8 * v; }

  // Row b drawn, of the kind given, one row; its bank reflects part kPart with one entry.
  void bank(uint32_t b, int32_t kind, uint8_t flags = reflect_info::kFlagOnScreen, uint32_t vertices = 1) {
    const GuestAddr row = bank_info_row(static_cast<int32_t>(b));
    mem_write32(row + kBankDrawn, 1);
    mem_write32(row + kBankKind, static_cast<uint32_t>(kind));
    mem_write32(row + kBankRows, 1);
    All_table_TBL.set(b, table(b));
    pModelPartsHeader.set(b, parts(b));
    mem_write16(parts(b) + model_parts::kPartCount, 8);
    const GuestAddr list = table(b) + 0xC0;
    mem_write32(table(b) + bank_table::kReflections, list);
    mem_write32(list, info(b));
    mem_write32(list + 4, 0);
    mem_write16(info(b) + reflect_info::kPart, kPart);
    mem_write8(info(b) + reflect_info::kEntryCount, 1);
    mem_write8(info(b) + reflect_info::kFlags, flags);
    mem_write32(info(b) + reflect_info::kEntries, entry(b));
    mem_write32(entry(b) + reflect_entry::kObject, object(b));
    placement(b, 0.0f, 0.0f, 1.0f, 1.0f);
    mem_write32(object(b) + ga_object::kVertexCount, vertices);
    mem_write32(object(b) + ga_object::kVertices, positions(b));
    mem_write32(object(b) + ga_object::kNormals, normals(b) - 16);
    mem_write32(object(b) + ga_object::kTexCoords, st(b) - 16);
    for (uint32_t p : {0u, kPart}) unit_matrix(part(b, p) + model_part::kBufferedL2W);
    for (uint32_t v = 0; v < 8; ++v) {
      mem_write_f32(st_of(b, v), kSentinel);
      mem_write_f32(st_of(b, v) + 4, kSentinel);
    }
  }
  void placement(uint32_t b, float uo, float vo, float us, float vs) {
    mem_write_f32(entry(b) + reflect_entry::kUOffset, uo);
    mem_write_f32(entry(b) + reflect_entry::kVOffset, vo);
    mem_write_f32(entry(b) + reflect_entry::kUScale, us);
    mem_write_f32(entry(b) + reflect_entry::kVScale, vs);
  }
  static void unit_matrix(GuestAddr m, float tx = 0, float ty = 0, float tz = 0) {
    put_vec(m, 1, 0, 0, 0);
    put_vec(m + 16, 0, 1, 0, 0);
    put_vec(m + 32, 0, 0, 1, 0);
    put_vec(m + 48, tx, ty, tz, 1);
  }
  void vertex(uint32_t b, uint32_t v, std::vector<float> p, std::vector<float> n) {
    put_vec(positions(b) + 16 * v, p[0], p[1], p[2], 1);
    put_vec(normals(b) + 16 * v, n[0], n[1], n[2], n.size() > 3 ? n[3] : 0.0f);
  }
  std::vector<float> st_pair(uint32_t b, uint32_t v) const { return read_vec(st_of(b, v), 2); }

  void plane_map(uint32_t b, std::vector<float> eye) {
    put_vec(kWork, eye[0], eye[1], eye[2], 1);
    call_game_args(&ctx, ssCalcReflectPlaneMap, info(b), kWork);
  }
};

void expect_near(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 2e-6f) << what << " [" << i << "]";
}

TEST_F(ReflectionMaps, ReflectVectorIsTheReversedMirrorAndThePlaneMapPlacesIt) {
  struct Case {
    const char* what;
    std::vector<float> n, i;
    uint32_t v0;
    std::vector<float> r, st;
  } cases[] = {
      {"oblique", {0, 1, 0, 0}, {0.6f, -0.8f, 0}, 1, {-0.6f, -0.8f, 0, 0}, {0.8f, 0.1f}},
      {"head on, w of N", {0, 0, -1, 0.5f}, {0, 0, 1}, 1, {0, 0, 1, 0.5f}, {0.5f, 0.5f}},
      {"grazing counts as facing", {0, 1, 0, 0}, {1, 0, 0}, 1, {-1, 0, 0, 0}, {1.0f, 0.5f}},
      {"facing away", {0, 1, 0, 0}, {0.6f, 0.8f, 0}, 0, {kSentinel, kSentinel, kSentinel, kSentinel}, {kSentinel, kSentinel}},
      {"at the eye", {0, 1, 0, 0}, {0, 0, 0}, 1, {0, 0, 0, 0}, {0.5f, 0.5f}},
  };
  const GuestAddr n = kWork + 0x100, i = kWork + 0x110, out = kWork + 0x120;
  for (const Case& c : cases) {
    put_vec(n, c.n[0], c.n[1], c.n[2], c.n[3]);
    put_vec(i, c.i[0], c.i[1], c.i[2], 0);
    put_vec(out, kSentinel, kSentinel, kSentinel, kSentinel);
    call_game_args(&ctx, ssGetReflectVector, out, n, i);
    EXPECT_EQ(ctx.v0(), c.v0) << c.what;
    expect_near(read_vec(out), c.r, c.what);

    bank(10, 1);
    vertex(10, 0, c.i, c.n);  // the eye at the origin: the direction is the vertex
    plane_map(10, {0, 0, 0});
    expect_near(st_pair(10, 0), c.st, c.what);
  }
}

TEST_F(ReflectionMaps, UpdateCarriesTheSceneEyeIntoThePartAndScalesTheMap) {
  test::GameDoubles doubles;
  doubles.stub("asViewMatrix2PosRUF", [](Ctx* c, test::RecordedCall&) { put_vec(c->a1(), 10, 10, 0, 1); });
  for (bool point_part : {false, true}) {
    bank(10, 1);
    placement(10, 0.25f, 0.1f, 2.0f, 0.5f);
    vertex(10, 0, {6, 2, 0}, {0, 1, 0});
    // The part's own world matrix, or for a point part that of part 0, moves it by (10, 0, 0).
    unit_matrix(part(10, point_part ? 0 : kPart) + model_part::kBufferedL2W, 10, 0, 0);
    unit_matrix(part(10, point_part ? kPart : 0) + model_part::kBufferedL2W, 50, 0, 0);
    mem_write8(part(10, kPart) + model_part::kType, point_part ? model_part::kTypePoint : 0);
    call_game(&ctx, ReflectMapUpdate);
    expect_near(st_pair(10, 0), {1.85f, 0.15f}, point_part ? "point part" : "own matrix");
  }
}

TEST_F(ReflectionMaps, WalkTakesEachBanksEyeAndScreenFromItsCameraRecord) {
  struct Case {
    const char* what;
    uint32_t pause;
    uint32_t row;
    int32_t kind;
    uint8_t flags;
    bool part_off;
    std::vector<uint32_t> eyes;    // view matrices handed to asViewMatrix2PosRUF
    std::vector<uint32_t> screens; // view matrices handed to the screen check
  } cases[] = {
      {"paused, resident bank", 1, 2, 0, 0, false, {0x01AE86C0, 0x01AE7FC0}, {0x01AE7FC0}},
      {"character bank in row 3", 2, 3, 2, 0, false, {0x01AE86C0}, {0x01AE8180}},
      {"scene bank", 0, 40, 1, 0, false, {0x01AE86C0}, {0x01AE86C0}},
      {"no screen check", 0, 40, 1, reflect_info::kFlagOnScreen, false, {0x01AE86C0}, {}},
      {"part switched off", 0, 40, 1, 0, true, {0x01AE86C0}, {}},
  };
  for (const Case& c : cases) {
    guest_memory_init();
    pause_ = c.pause;
    bank(c.row, c.kind, c.flags);
    bank(10, 1);  // a scene row: left alone while paused
    if (c.part_off) mem_write32(part(c.row, kPart) + model_part::kFlags, model_part::kOffBit);
    test::GameDoubles doubles;
    std::vector<uint32_t> margins;
    doubles.stub("asViewMatrix2PosRUF").stub("ssCalcReflectPlaneMap").stub("ssCalcReflectCubeMap");
    doubles.stub("ssPointCheckWithinScreen", [&](Ctx* cx, test::RecordedCall&) {
      margins.push_back(float_bits(cx->f(12)));
      cx->set_v0(0);
    });
    call_game(&ctx, ReflectMapUpdate);
    std::vector<uint32_t> eyes, screens;
    for (const auto& a : doubles.args_of("asViewMatrix2PosRUF", 5)) {
      eyes.push_back(a[0]);
      EXPECT_EQ(a[2] | a[3] | a[4], 0u) << c.what << ": the position only";
    }
    for (const auto& a : doubles.args_of("ssPointCheckWithinScreen", 2)) {
      screens.push_back(a[1]);
      EXPECT_EQ(a[0], part(c.row, kPart) + model_part::kWorldPos) << c.what;
    }
    EXPECT_EQ(eyes, c.eyes) << c.what;
    EXPECT_EQ(screens, c.screens) << c.what;
    for (uint32_t m : margins) EXPECT_EQ(m, float_bits(100.0f)) << c.what;
    const bool row10_visited = c.pause != 1 && c.row != 10;
    // Row 10 asks for no screen check; the bank under test is mapped only when it is on and
    // asks for none either (the screen check here says "off screen").
    EXPECT_EQ(doubles.calls_of("ssCalcReflectPlaneMap").size(), (row10_visited ? 1u : 0u) + (c.screens.empty() && !c.part_off ? 1u : 0u))
        << c.what;
  }
}

TEST_F(ReflectionMaps, WalkStepsOverTheRowsOfABankAndOneRowForABadCount) {
  test::LogCapture log;
  test::GameDoubles doubles;
  doubles.stub("asViewMatrix2PosRUF").stub("ssCalcReflectPlaneMap");
  bank(20, 1);
  mem_write32(bank_info_row(20) + kBankRows, 3);
  bank(21, 1);  // an extra row of bank 20: stepped over
  bank(23, 1);
  mem_write32(bank_info_row(23) + kBankRows, 0);  // would never move on
  bank(24, 3);  // a behaviour bank
  bank(25, 1);
  mem_write32(table(25) + bank_table::kReflections, 0);  // no list
  call_game(&ctx, ReflectMapUpdate);
  std::vector<uint32_t> infos;
  for (const auto& a : doubles.args_of("ssCalcReflectPlaneMap", 1)) infos.push_back(a[0]);
  EXPECT_EQ(infos, (std::vector<uint32_t>{info(20), info(23)}));
  EXPECT_EQ(log.count("bank row 23 claims 0 rows"), 1);
}

TEST_F(ReflectionMaps, CubeFacesAndTheirPlaceInTheAtlas) {
  struct Case {
    std::vector<float> d;
    uint32_t face, uv_face;
    float u, v, atlas_u, atlas_v;
  } cases[] = {
      {{0.3f, -0.2f, -1}, 0, 0, 0.35f, 0.4f, 0.3375f, 0.48f},
      {{-2, -0.8f, 0.4f}, 1, 1, 0.6f, 0.3f, 0.65f, 0.46f},
      {{0.4f, 2, -0.8f}, 2, 2, 0.4f, 0.3f, 0.35f, 0.66f},
      {{2, -0.8f, 0.4f}, 3, 3, 0.4f, 0.3f, 0.1f, 0.46f},
      {{0.4f, -2, -0.8f}, 4, 4, 0.4f, 0.7f, 0.35f, 0.34f},
      {{0.4f, -0.8f, 2}, 5, 5, 0.6f, 0.3f, 0.9f, 0.46f},
      {{3, 0, -1}, 3, 0, -1.0f, 0.5f, 0.0f, 0.5f},  // projected onto another face: not clamped
      {{1, 0, 1}, 5, 5, 1.0f, 0.5f, 1.0f, 0.5f},    // the +Z / +X edge, across the wrap
      {{1, 0, 1}, 5, 3, 0.0f, 0.5f, 0.0f, 0.5f},
  };
  const GuestAddr d = kWork, u = kWork + 0x20, v = kWork + 0x24, out = kWork + 0x30;
  for (const Case& c : cases) {
    put_vec(d, c.d[0], c.d[1], c.d[2], 0);
    call_game_args(&ctx, ssGetReflectFace, d);
    EXPECT_EQ(ctx.v0(), c.face) << c.d[0] << " " << c.d[1] << " " << c.d[2];
    call_game_args(&ctx, ssCalcCubeMapUVfromFace, d, u, v, c.uv_face);
    EXPECT_NEAR(mem_read_f32(u), c.u, 2e-7f);
    EXPECT_NEAR(mem_read_f32(v), c.v, 2e-7f);
    ctx.set_f(12, mem_read_f32(u));
    ctx.set_f(13, mem_read_f32(v));
    for (int k : {14, 15}) ctx.set_f(k, 0.0f);
    for (int k : {16, 17}) ctx.set_f(k, 1.0f);
    call_game_args(&ctx, ssSetTexUVforCubeMap, out, c.uv_face);
    EXPECT_NEAR(mem_read_f32(out), c.atlas_u, 2e-7f) << c.uv_face;
    EXPECT_NEAR(mem_read_f32(out + 4), c.atlas_v, 2e-7f) << c.uv_face;
  }
}

TEST_F(ReflectionMaps, FaceTiesGoToZThenYAndNegativeZeroIsPositive) {
  struct Case {
    std::vector<float> d;
    uint32_t face;
  } cases[] = {{{1, 1, 0}, 2}, {{-1, 0, -1}, 0}, {{1, 1, 1}, 5}, {{-2, 1, 1}, 1}, {{0, 0, 0}, 5}, {{0, 0, -0.0f}, 5},
               {{-0.0f, -1, 0}, 4}, {{-3, 0, 0}, 1}};
  for (const Case& c : cases) {
    put_vec(kWork, c.d[0], c.d[1], c.d[2], 0);
    call_game_args(&ctx, ssGetReflectFace, kWork);
    EXPECT_EQ(ctx.v0(), c.face) << c.d[0] << " " << c.d[1] << " " << c.d[2];
  }
}

TEST_F(ReflectionMaps, AtlasPlacementScalesAndOffsetsAndABadFaceTakesTheOrigin) {
  struct Case {
    uint32_t face;
    float us, uo, vs, vo, u, v;
  } cases[] = {{2, 2.0f, 0.1f, 0.5f, 0.2f, 0.85f, 0.55f}, {7, 1.0f, 0.0f, 1.0f, 0.0f, 0.125f, 0.1f},
               {0xFFFFFFFFu, 1.0f, 0.0f, 1.0f, 0.0f, 0.125f, 0.1f}};
  for (const Case& c : cases) {
    ctx.set_f(12, 0.5f);
    ctx.set_f(13, 0.5f);
    ctx.set_f(14, c.uo);
    ctx.set_f(15, c.vo);
    ctx.set_f(16, c.us);
    ctx.set_f(17, c.vs);
    call_game_args(&ctx, ssSetTexUVforCubeMap, kWork, c.face);
    EXPECT_NEAR(mem_read_f32(kWork), c.u, 2e-7f) << c.face;
    EXPECT_NEAR(mem_read_f32(kWork + 4), c.v, 2e-7f) << c.face;
  }
  // A face past the cube writes no face coordinates.
  put_vec(kWork + 0x10, 1, 0, 0, 0);
  mem_write_f32(kWork + 0x20, kSentinel);
  mem_write_f32(kWork + 0x24, kSentinel);
  call_game_args(&ctx, ssCalcCubeMapUVfromFace, kWork + 0x10, kWork + 0x20, kWork + 0x24, 6);
  EXPECT_EQ(read_vec(kWork + 0x20, 2), (std::vector<float>{kSentinel, kSentinel}));
}

// A cube-mapped entry of polygons over the bank's object.
class CubeMaps : public ReflectionMaps {
 protected:
  void polygon(uint32_t b, uint32_t k, std::vector<float> n, std::vector<uint16_t> v) {
    const GuestAddr p = polygons(b) + reflect_polygon::kBytes * k;
    put_vec(p + reflect_polygon::kPoint, 0, 0, 0, 1);
    put_vec(p + reflect_polygon::kNormal, n[0], n[1], n[2], n[3]);
    for (uint32_t i = 0; i < 3; ++i) mem_write16(p + reflect_polygon::kVertices + 2 * i, v[i]);
  }
  void cube(uint32_t b, uint32_t polygon_count) {
    mem_write32(entry(b) + reflect_entry::kPolygons, polygons(b));
    mem_write16(entry(b) + reflect_entry::kPolygonCount, static_cast<uint16_t>(polygon_count));
  }
  // ssCalcReflectCubeMap from the eye (0, 0, 10) with the world matrix moved by (5, 0, 0).
  void run(uint32_t b) {
    put_vec(kWork, 0, 0, 10, 1);
    unit_matrix(kWork + 0x10, 5, 0, 0);
    call_game_args(&ctx, ssCalcReflectCubeMap, info(b), kWork, kWork + 0x10);
  }
};

TEST_F(CubeMaps, TheNormalsWScalesTheWorldTranslation) {
  for (float w : {0.0f, 1.0f}) {
    bank(10, 1, reflect_info::kFlagCube, 3);
    cube(10, 1);
    polygon(10, 0, {0, 0, 1, w}, {0, 1, 2});
    for (uint32_t v = 0; v < 3; ++v) vertex(10, v, {0, 0, 0}, {0, 0, 1, w});
    run(10);
    // w 0: W = (0, 0, -1), face 0; w 1: W = (5, 0, -1), face 3.
    for (uint32_t v = 0; v < 3; ++v) expect_near(st_pair(10, v), w == 0.0f ? std::vector<float>{0.375f, 0.5f} : std::vector<float>{0.15f, 0.5f}, "w");
  }
}

TEST_F(CubeMaps, PolygonsFacingAwayAndFailingVerticesKeepTheirValuesAndTheLastPolygonWins) {
  test::LogCapture log;
  bank(10, 1, reflect_info::kFlagCube, 4);
  cube(10, 3);
  polygon(10, 0, {0, 0, 1, 0}, {0, 1, 2});   // faces the eye; vertex 1 faces away
  polygon(10, 1, {0, 0, -1, 0}, {3, 3, 3});  // faces away: vertex 3 untouched though it faces the eye
  polygon(10, 2, {0, 0, 1, 1}, {2, 9, 2});   // face 3 for vertex 2 too; index 9 is past the object
  vertex(10, 0, {0, 0, 0}, {0, 0, 1, 0});
  vertex(10, 1, {0, 0, 0}, {0, 0, -1, 0});
  vertex(10, 2, {1, 0, 0}, {0, 0, 1, 0});
  vertex(10, 3, {0, 0, 0}, {0, 0, 1, 0});
  mem_write_f32(st_of(10, 2), 0.0f);
  run(10);
  expect_near(st_pair(10, 0), {0.375f, 0.5f}, "vertex 0");
  expect_near(st_pair(10, 1), {kSentinel, kSentinel}, "vertex 1");
  expect_near(st_pair(10, 3), {kSentinel, kSentinel}, "vertex 3");
  // Vertex 2 at (1, 0, 0) reflects to (-1, 0, -10) / sqrt(101): polygon 0 put it on face 0 at
  // (0.3875, 0.5); polygon 2 projects it onto face 3, far outside the tile and unclamped.
  expect_near(st_pair(10, 2), {1.375f, 0.5f}, "vertex 2");
  EXPECT_EQ(log.count("names vertex 9 of an object of 4"), 1);
}

// Entries that name one polygon array over and over, and a bank's list that names such a cube
// record again and again, take their polygons from the frame's share of work: the walk ends
// where the share does (the same data at the same place each frame, more share more polygons),
// and entries over arrays of their own map every polygon.
TEST_F(CubeMaps, EntriesNamingOneArrayOverAndOverEndWithinTheFramesShare) {
  constexpr GuestAddr kInfo = 0x00600000, kEntries = 0x00600100, kArrays = 0x00800000, kList = 0x00700000;
  constexpr uint32_t kLongest = 0xFFFF;
  bank(10, 1, reflect_info::kFlagCube | reflect_info::kFlagOnScreen, 3);
  uint64_t reflections = 0;
  install_game_double(&ssGetReflectVector, [&](Ctx* c) {  // every polygon faces away
    ++reflections;
    c->set_v0(0);
  });
  const auto fill = [&](uint32_t entries, const std::vector<uint32_t>& counts) {
    mem_write8(kInfo + reflect_info::kEntryCount, static_cast<uint8_t>(entries));
    mem_write8(kInfo + reflect_info::kFlags, reflect_info::kFlagCube | reflect_info::kFlagOnScreen);
    mem_write16(kInfo + reflect_info::kPart, kPart);
    mem_write32(kInfo + reflect_info::kEntries, kEntries);
    GuestAddr array = kArrays;
    for (uint32_t e = 0; e < entries; ++e) {
      const GuestAddr entry = kEntries + reflect_entry::kBytes * e;
      const uint32_t n = counts.empty() ? kLongest : counts[e];
      mem_write32(entry + reflect_entry::kObject, object(10));
      mem_write32(entry + reflect_entry::kPolygons, array);
      mem_write16(entry + reflect_entry::kPolygonCount, static_cast<uint16_t>(n));
      if (!counts.empty()) array += reflect_polygon::kBytes * n;
    }
  };
  const auto mapped = [&](uint64_t share) {
    reflections = 0;
    work_share_open(share);
    put_vec(kWork, 0, 0, 10, 1);
    unit_matrix(kWork + 0x10);
    call_game_args(&ctx, ssCalcReflectCubeMap, kInfo, kWork, kWork + 0x10);
    return reflections;
  };
  fill(3, {5, 7, 9});
  EXPECT_EQ(mapped(kWorkShareUnits), 21u);
  EXPECT_FALSE(work_share_spent());

  fill(255, {});
  const uint64_t small = mapped(1'000'000);
  EXPECT_TRUE(work_share_spent());
  EXPECT_GT(small, 0u);
  EXPECT_LT(small, uint64_t{255} * kLongest);
  EXPECT_GT(mapped(4'000'000), small) << "a larger share maps more";
  EXPECT_EQ(mapped(1'000'000), small) << "the next frame cuts the same data at the same place";

  // The bank's list names the record 16 times: the frame's update ends within its share too.
  test::GameDoubles doubles;
  doubles.stub("asViewMatrix2PosRUF");
  for (uint32_t k = 0; k < 16; ++k) mem_write32(kList + 4 * k, kInfo);
  mem_write32(kList + 64, 0);
  mem_write32(table(10) + bank_table::kReflections, kList);
  reflections = 0;
  work_share_open(1'000'000);
  call_game(&ctx, ReflectMapUpdate);
  EXPECT_TRUE(work_share_spent());
  EXPECT_GT(reflections, 0u);
  EXPECT_LT(reflections, small) << "the list's parts took their share as well";
  remove_game_double(&ssGetReflectVector);
  work_share_open();
}

// A polygon that faces the eye maps its three vertices besides its test, and takes their cost
// from the share: the share that tests many polygons facing away maps far fewer facing it.
TEST_F(CubeMaps, PolygonsFacingTheEyeTakeTheirVerticesCostFromTheShare) {
  constexpr GuestAddr kInfo = 0x00600000, kEntries = 0x00600100, kArray = 0x00800000;
  bank(10, 1, reflect_info::kFlagCube | reflect_info::kFlagOnScreen, 3);
  mem_write8(kInfo + reflect_info::kEntryCount, 255);
  mem_write8(kInfo + reflect_info::kFlags, reflect_info::kFlagCube | reflect_info::kFlagOnScreen);
  mem_write32(kInfo + reflect_info::kEntries, kEntries);
  for (uint32_t e = 0; e < 255; ++e) {
    const GuestAddr entry = kEntries + reflect_entry::kBytes * e;
    mem_write32(entry + reflect_entry::kObject, object(10));
    mem_write32(entry + reflect_entry::kPolygons, kArray);
    mem_write16(entry + reflect_entry::kPolygonCount, 0xFFFF);
  }
  bool facing = false;
  uint64_t tested = 0, faced = 0;
  install_game_double(&ssGetReflectVector, [&](Ctx* c) {
    ++tested;
    c->set_v0(facing ? 1 : 0);
  });
  install_game_double(&ssGetReflectFace, [&](Ctx* c) {  // once a polygon that faces the eye
    ++faced;
    c->set_v0(0);
  });
  const auto polygons_mapped = [&](bool eye) {
    facing = eye;
    tested = faced = 0;
    work_share_open(1'000'000);
    put_vec(kWork, 0, 0, 10, 1);
    unit_matrix(kWork + 0x10);
    call_game_args(&ctx, ssCalcReflectCubeMap, kInfo, kWork, kWork + 0x10);
    EXPECT_TRUE(work_share_spent());
    return eye ? faced : tested;
  };
  const uint64_t away = polygons_mapped(false), toward = polygons_mapped(true);
  EXPECT_GT(toward, 0u);
  EXPECT_LT(toward * 4, away) << "a polygon facing the eye costs its vertices as well as its test";
  remove_game_double(&ssGetReflectFace);
  remove_game_double(&ssGetReflectVector);
  work_share_open();
}

// An entry takes its cost whatever it maps: 254 entries over an object of no vertices and no
// polygons before one that maps, in a share too small for the 254, leave the last unmapped.
TEST_F(CubeMaps, EntriesThatMapNothingTakeTheirCostFromTheShare) {
  constexpr GuestAddr kInfo = 0x00600000, kEntries = 0x00600100, kEmpty = 0x00601000;
  bank(10, 1, reflect_info::kFlagCube | reflect_info::kFlagOnScreen, 3);
  cube(10, 1);
  polygon(10, 0, {0, 0, 1, 0}, {0, 1, 2});
  mem_write32(kEmpty + ga_object::kVertexCount, 0);
  mem_write8(kInfo + reflect_info::kEntryCount, 255);
  mem_write32(kInfo + reflect_info::kEntries, kEntries);
  for (uint32_t e = 0; e < 255; ++e) {
    const GuestAddr entry = kEntries + reflect_entry::kBytes * e;
    mem_write32(entry + reflect_entry::kObject, e == 254 ? object(10) : kEmpty);
    mem_write32(entry + reflect_entry::kPolygons, e == 254 ? polygons(10) : 0);
    mem_write16(entry + reflect_entry::kPolygonCount, e == 254 ? 1 : 0);
  }
  uint64_t reflections = 0;
  install_game_double(&ssGetReflectVector, [&](Ctx* c) {  // every polygon and vertex faces away
    ++reflections;
    c->set_v0(0);
  });
  struct Case {
    GuestFn fn;
    const char* what;
    uint64_t share;
    bool mapped;
  } cases[] = {{ssCalcReflectCubeMap, "cube", 7'000, false}, {ssCalcReflectCubeMap, "cube", kWorkShareUnits, true},
               {ssCalcReflectPlaneMap, "plane", 7'000, false}, {ssCalcReflectPlaneMap, "plane", kWorkShareUnits, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " map, share " << c.share);
    reflections = 0;
    work_share_open(c.share);
    put_vec(kWork, 0, 0, 10, 1);
    unit_matrix(kWork + 0x10);
    call_game_args(&ctx, c.fn, kInfo, kWork, kWork + 0x10);
    EXPECT_EQ(work_share_spent(), !c.mapped);
    EXPECT_EQ(reflections > 0, c.mapped);
  }
  remove_game_double(&ssGetReflectVector);
  work_share_open();
}

// A bank's list that names one switched-on part 20,000 times: each part made ready (its inverse
// matrix and its eye) takes its cost from the share, so a share too small for them all ends
// the update among them, and a whole one makes every one ready.
TEST_F(ReflectionMaps, EachSwitchedOnPartTakesItsCostFromTheShare) {
  constexpr GuestAddr kList = 0x00700000;
  constexpr uint32_t kNamings = 20000;
  test::GameDoubles doubles;
  doubles.stub("asViewMatrix2PosRUF").stub("ssCalcReflectPlaneMap").stub("gaInversMatrix");
  doubles.stub("ssTrigCheckEnable", [](Ctx* x, test::RecordedCall&) { x->set_v0(1); });
  bank(10, 1);
  for (uint32_t k = 0; k < kNamings; ++k) mem_write32(kList + 4 * k, info(10));
  mem_write32(kList + 4 * kNamings, 0);
  mem_write32(table(10) + bank_table::kReflections, kList);
  for (const uint64_t share : {uint64_t{1'000'000}, kWorkShareUnits}) {
    SCOPED_TRACE(share);
    doubles.clear_calls();
    work_share_open(share);
    call_game(&ctx, ReflectMapUpdate);
    const bool whole = share == kWorkShareUnits;
    EXPECT_EQ(work_share_spent(), !whole);
    if (whole) EXPECT_EQ(doubles.calls_of("gaInversMatrix").size(), kNamings);
    else EXPECT_LT(doubles.calls_of("gaInversMatrix").size(), kNamings / 2);
  }
  work_share_open();
}

// Entries that name one object of 255 vertices over and over take its vertices from the
// frame's share of work: the plane map ends where the share does (the same data at the same
// place each frame, more share more vertices), and a sound record maps every vertex.
TEST_F(ReflectionMaps, PlaneMapEntriesNamingOneObjectOverAndOverEndWithinTheFramesShare) {
  constexpr GuestAddr kInfo = 0x00600000, kEntries = 0x00600100, kObject = 0x00601000;
  constexpr GuestAddr kPositions = 0x00800000, kNormals = 0x00810000, kSt = 0x00820000;
  constexpr uint32_t kVertices = 255;
  uint64_t reflections = 0;
  install_game_double(&ssGetReflectVector, [&](Ctx* c) {  // every vertex faces away
    ++reflections;
    c->set_v0(0);
  });
  mem_write32(kObject + ga_object::kVertexCount, kVertices);
  mem_write32(kObject + ga_object::kVertices, kPositions);
  mem_write32(kObject + ga_object::kNormals, kNormals - 16);
  mem_write32(kObject + ga_object::kTexCoords, kSt - 16);
  const auto mapped = [&](uint32_t entries, uint64_t share) {
    mem_write8(kInfo + reflect_info::kEntryCount, static_cast<uint8_t>(entries));
    mem_write32(kInfo + reflect_info::kEntries, kEntries);
    for (uint32_t e = 0; e < entries; ++e) mem_write32(kEntries + reflect_entry::kBytes * e + reflect_entry::kObject, kObject);
    reflections = 0;
    work_share_open(share);
    put_vec(kWork, 0, 0, 10, 1);
    call_game_args(&ctx, ssCalcReflectPlaneMap, kInfo, kWork);
    return reflections;
  };
  EXPECT_EQ(mapped(3, kWorkShareUnits), 3u * kVertices);
  EXPECT_FALSE(work_share_spent());

  const uint64_t small = mapped(255, 1'000'000);
  EXPECT_TRUE(work_share_spent());
  EXPECT_GT(small, 0u);
  EXPECT_LT(small, uint64_t{255} * kVertices);
  EXPECT_GT(mapped(255, 4'000'000), small) << "a larger share maps more";
  EXPECT_EQ(mapped(255, 1'000'000), small) << "the next frame cuts the same data at the same place";
  remove_game_double(&ssGetReflectVector);
  work_share_open();
}

TEST_F(ReflectionMaps, BadObjectDataIsSkippedAndSaidOnce) {
  test::LogCapture log;
  for (int32_t count : {256, -1}) {
    bank(10, 1, reflect_info::kFlagOnScreen, static_cast<uint32_t>(count));
    vertex(10, 0, {0, 0, 0}, {0, 1, 0});
    plane_map(10, {0, 5, 0});
    expect_near(st_pair(10, 0), {kSentinel, kSentinel}, "count");
  }
  EXPECT_EQ(log.count("claims 256 vertices"), 1);
  bank(10, 1);
  mem_write32(object(10) + ga_object::kTexCoords, 0x7FFFFF00);  // ST block outside guest memory
  plane_map(10, {0, 5, 0});
  EXPECT_EQ(log.count("vertex data of object"), 1);
  // A list without its zero word ends at the end of guest memory.
  bank(10, 1);
  test::GameDoubles doubles;
  doubles.stub("asViewMatrix2PosRUF").stub("ssCalcReflectPlaneMap");
  const GuestAddr list = 0x01FFFFF8;
  mem_write32(table(10) + bank_table::kReflections, list);
  mem_write32(list, info(10));
  mem_write32(list + 4, info(10));
  call_game(&ctx, ReflectMapUpdate);
  EXPECT_EQ(doubles.calls_of("ssCalcReflectPlaneMap").size(), 2u);
  EXPECT_EQ(log.count("leaves the game's memory; cut"), 1);
}


// A bank data table in the kernel's memory or past the end of memory holds no reflection maps,
// and a point part whose part 0 lies in the kernel's memory has no matrix: nothing is mapped and
// nothing read there.
TEST_F(ReflectionMaps, ATableOrPartOutsideTheGameMemoryMapsNothing) {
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
    test::GameDoubles doubles;
    doubles.stub("asViewMatrix2PosRUF").stub("ssCalcReflectPlaneMap").stub("ssCalcReflectCubeMap").stub("gaInversMatrix");
    doubles.stub("ssTrigCheckEnable", [](Ctx* x, test::RecordedCall&) { x->set_v0(1); });
    bank(10, 1);
    if (c.table != 0) {
      if (c.table < kGameMemoryBase) mem_write32(c.table + bank_table::kReflections, mem_read32(table(10) + bank_table::kReflections));
      All_table_TBL.set(10, c.table);
    }
    if (c.parts != 0) pModelPartsHeader.set(10, c.parts);
    mem_write8(model_parts::record(pModelPartsHeader.get(10), kPart) + model_part::kType, c.point ? model_part::kTypePoint : 0);
    reset_unmapped_count_for_tests();
    call_game(&ctx, ReflectMapUpdate);
    EXPECT_TRUE(doubles.calls_of("ssCalcReflectPlaneMap").empty());
    EXPECT_TRUE(doubles.calls_of("gaInversMatrix").empty());
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
}

}  // namespace
}  // namespace gm3::game
