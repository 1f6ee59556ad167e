#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/shadows/shadows.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/log_capture.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

namespace si = shadow_info;
namespace vw = shadow_volume_work;
namespace sc = shadow_caster;
using test::put_vec;
using test::read_vec;
using V = std::vector<float>;

constexpr int32_t kBank = 20;
constexpr GuestAddr kTable = 0x01960000;
constexpr GuestAddr kParts = 0x01961000;  // four parts
constexpr GuestAddr kWork = 0x01968000;
constexpr GuestAddr kNear = 0x01969000, kFar = 0x0196A000, kRays = 0x0196B000, kPlanes = 0x0196C000;
constexpr GuestAddr kRecords = 0x0196D000, kPositions = 0x0196E000, kNormals = 0x0196F000;
constexpr GuestAddr kCasters = 0x01970000;
constexpr GuestAddr kData = 0x01971000;  // vertex address lists, vertices, face streams
constexpr int32_t kFrame = 77;

GuestAddr part(uint32_t n) { return model_parts::record(kParts, n); }
void put_matrix(GuestAddr m, const std::vector<V>& rows) {
  for (uint32_t i = 0; i < 4; ++i) put_vec(m + 16 * i, rows[i][0], rows[i][1], rows[i][2], rows[i][3]);
}
const std::vector<V> kIdentity{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

struct StockCall {
  int32_t mode;
  std::vector<V> corners;  // the quad's four corners, for stock calls
};

class ShadowPolygonPositions : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    shadows::reset_for_tests();
    put_matrix(kMatUnit, kIdentity);
    FrameCounter = kFrame;
    iPleaseShadowDraw = 0;
    All_table_TBL.set(kBank, kTable);
    mem_write32(kTable + bank_table::kModelParts, kParts);
    mem_write32(kTable + bank_table::kShadowVolumeWork, kWork);
    mem_write16(kParts + model_parts::kPartCount, 4);
    for (uint32_t n = 0; n < 4; ++n) {
      put_matrix(part(n) + model_part::kBufferedL2W, kIdentity);
      for (uint32_t k = 0; k < 3; ++k) mem_write_f32(part(n) + model_part::kScale + 4 * k, 1.0f);
    }
    const GuestAddr words[] = {kRecords, kPositions, kNormals, kNear, kFar, kRays, kPlanes};
    for (uint32_t i = 0; i < 7; ++i) mem_write32(kWork + 4 * i, words[i]);
    mem_write32(kWork + vw::kCasterList, kCasters);
    const GuestAddr r = row();
    mem_write32(r + kBankKind, kBankKindScene);
    put_vec(r + si::kLightPosition, 0, 10, 0, 1);
    mem_write_f32(r + si::kShadowLength, 500.0f);
    mem_write8(r + si::kShadowLevel, 0);
    camera = {0, 50, 0};
    doubles.stub("asViewMatrix2PosRUF", [this](Ctx* c, test::RecordedCall&) {
      for (const GuestAddr out : {c->a1(), c->a2(), c->a3(), c->t0()}) put_vec(out, 9, 9, 9, 9);
      put_vec(c->a1(), camera[0], camera[1], camera[2], 1.0f);
    });
    // Rotations built in double precision; entries within 1e-6 of 0 become 0, so that turns
    // about a coordinate axis come out exact.
    doubles.stub("asMakeRotMatrixByQuartanion", [](Ctx* c, test::RecordedCall&) {
      double n[3];
      for (uint32_t i = 0; i < 3; ++i) n[i] = mem_read_f32(c->a1() + 4 * i);
      const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (double& x : n) x /= len;
      const double h = (c->a2() >> 1) * 3.14159265358979323846 / 32768.0;
      const double qx = n[0] * std::sin(h), qy = n[1] * std::sin(h), qz = n[2] * std::sin(h), qw = std::cos(h);
      const double m[3][3] = {{1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qz * qw), 2 * (qx * qz - qy * qw)},
                              {2 * (qx * qy - qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qx * qw)},
                              {2 * (qx * qz + qy * qw), 2 * (qy * qz - qx * qw), 1 - 2 * (qx * qx + qy * qy)}};
      std::vector<V> rows(4, V(4, 0.0f));
      for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j) rows[i][j] = std::fabs(m[i][j]) < 1e-6 ? 0.0f : static_cast<float>(m[i][j]);
      rows[3][3] = 1.0f;
      put_matrix(c->a0(), rows);
    });
  }
  void TearDown() override { shadows::reset_for_tests(); }

  static GuestAddr row() { return bank_info_row(kBank); }
  // Stands a recorder in for the stock: the mode and, for stock calls, the quad's corners.
  void record_stock() {
    doubles.stub("asStockShadowVolume", [this](Ctx* c, test::RecordedCall&) {
      EXPECT_EQ(c->s32(kA0), kBank);
      StockCall s{c->s32(kA2), {}};
      if (s.mode == 1 || s.mode == -1)
        for (uint32_t k = 0; k < 4; ++k) s.corners.push_back(read_vec(c->a1() + 16 * k));
      else
        EXPECT_EQ(c->a1(), 0u);
      stock.push_back(s);
    });
  }
  std::vector<int32_t> modes() const {
    std::vector<int32_t> m;
    for (const StockCall& s : stock) m.push_back(s.mode);
    return m;
  }
  void run(int32_t bank = kBank) { call_game_args(&ctx, asShadowPolygonPositions, static_cast<uint32_t>(bank)); }

  // Level 0's casters.
  static void casters(uint32_t count) { mem_write32(kWork + vw::kCasterCount, count); }
  static GuestAddr caster(uint32_t i) { return kCasters + sc::kBytes * i; }
  // A capsule: centres A and B with their packed radius and segment words.
  static void capsule(uint32_t i, const V& a, uint32_t a_word, const V& b, uint32_t b_word, uint16_t placing = 0) {
    const GuestAddr list = kData + 0x100 * i, ca = list + 0x20, cb = list + 0x30;
    put_vec(ca, a[0], a[1], a[2], 0);
    mem_write32(ca + 12, a_word);
    put_vec(cb, b[0], b[1], b[2], 0);
    mem_write32(cb + 12, b_word);
    mem_write32(list, ca);
    mem_write32(list + 4, cb);
    mem_write16(caster(i) + sc::kPlacingPart, placing);
    mem_write32(caster(i) + sc::kFaceStream, 0);
    mem_write16(caster(i) + sc::kSwitchPart, 3);
    mem_write32(caster(i) + sc::kVertices, list);
  }
  // A mesh: its vertices (model space, w 1) and a face stream of u16 words.
  static void mesh(uint32_t i, const std::vector<V>& vertices, const std::vector<uint16_t>& stream, uint16_t faces) {
    const GuestAddr list = kData + 0x400 * i, verts = list + 0x100, faces_at = list + 0x300;
    for (uint32_t k = 0; k < vertices.size(); ++k) {
      put_vec(verts + 16 * k, vertices[k][0], vertices[k][1], vertices[k][2], 1);
      mem_write32(list + 4 * k, verts + 16 * k);
    }
    for (uint32_t k = 0; k < stream.size(); ++k) mem_write16(faces_at + 2 * k, stream[k]);
    mem_write16(caster(i) + sc::kPlacingPart, 0);
    mem_write16(caster(i) + sc::kFaceCount, faces);
    mem_write32(caster(i) + sc::kFaceStream, faces_at);
    mem_write16(caster(i) + sc::kVertexCount, static_cast<uint16_t>(vertices.size()));
    mem_write16(caster(i) + sc::kSwitchPart, 3);
    mem_write32(caster(i) + sc::kVertices, list);
  }
  static std::vector<uint8_t> bytes(GuestAddr a, uint32_t n) {
    std::vector<uint8_t> out(n);
    for (uint32_t i = 0; i < n; ++i) out[i] = mem_read8(a + i);
    return out;
  }

  test::GameDoubles doubles;
  std::vector<StockCall> stock;
  V camera;
};

TEST_F(ShadowPolygonPositions, GatesBeforeTheMarkWriteNothing) {
  record_stock();
  mesh(0, {{0, 0, 0}}, {}, 0);
  casters(1);
  struct Case {
    const char* what;
    int32_t bank;
    float w;
    GuestAddr work;
  };
  for (const Case& c : {Case{"negative bank", -1, 1.0f, kWork}, Case{"shadow off", kBank, 0.0f, kWork},
                        Case{"negative weight", kBank, -1.0f, kWork}, Case{"no work block", kBank, 1.0f, 0}}) {
    mem_write_f32(row() + si::kLightWeight, c.w);
    mem_write32(kTable + bank_table::kShadowVolumeWork, c.work);
    const auto before = bytes(kBankInfo, kBankInfoRowBytes * kBankInfoRowCount);
    run(c.bank);
    EXPECT_EQ(bytes(kBankInfo, kBankInfoRowBytes * kBankInfoRowCount), before) << c.what;
    EXPECT_EQ(iPleaseShadowDraw.get(), 0) << c.what;
    EXPECT_TRUE(doubles.calls().empty()) << c.what;
  }
}

TEST_F(ShadowPolygonPositions, ABankWithoutCastersIsMarkedButNotStocked) {
  record_stock();
  struct Case {
    const char* what;
    uint8_t level;
    int32_t count;
  };
  for (const Case& c : {Case{"no level", 0xFF, 1}, Case{"level 8", 8, 1}, Case{"no casters", 0, 0},
                        Case{"negative count", 0, -3}}) {
    mem_write8(row() + si::kShadowLevel, c.level);
    casters(static_cast<uint32_t>(c.count));
    mem_write8(row() + si::kVolumeFlags, 0x80);
    mem_write32(row() + si::kPreparedFrame, 0);
    iPleaseShadowDraw = 0;
    run();
    EXPECT_EQ(static_cast<int32_t>(mem_read32(row() + si::kPreparedFrame)), kFrame) << c.what;
    EXPECT_EQ(mem_read8(row() + si::kVolumeFlags), 0x81) << c.what << ": bit 0 set, the others kept";
    EXPECT_EQ(iPleaseShadowDraw.get(), 1) << c.what;
    EXPECT_TRUE(doubles.calls().empty()) << c.what;
  }
}

TEST_F(ShadowPolygonPositions, AnAttachedLightIsCopiedWeightAndAll) {
  record_stock();
  mesh(0, {{0, 0, 0}}, {}, 0);
  casters(1);
  constexpr GuestAddr kAttached = kData + 0x3000;
  mem_write32(row() + si::kAttachedLightPosition, kAttached);
  put_vec(kAttached, 3, 4, 5, 0);
  run();
  EXPECT_EQ(read_vec(row() + si::kLightPosition), (V{3, 4, 5, 0}));
  EXPECT_EQ(read_vec(row() + si::kCasterPoint), (V{3, 4, 5, 0})) << "a scene bank's caster point is its light";
  EXPECT_EQ(mem_read8(row() + si::kVolumeFlags) & 1, 1);
  EXPECT_TRUE(stock.empty()) << "the copied weight 0 ends the call after the mark";

  put_vec(kAttached, 3, 4, 5, 1);
  run();
  EXPECT_TRUE(stock.empty()) << "the copied weight 0 now fails the first gate";
  mem_write_f32(row() + si::kLightWeight, 1.0f);
  run();
  EXPECT_EQ(modes(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(read_vec(kRays), (V{-3, -4, -5, 1})) << "the light is the attached position";
}

TEST_F(ShadowPolygonPositions, CharacterBanksFindTheirCasterPointAndLockTheLight) {
  record_stock();
  mem_write32(row() + kBankKind, kBankKindShape);
  mesh(0, {{0, 0, 0}}, {}, 0);
  casters(1);
  put_vec(part(0) + model_part::kWorldPos, 1, 2, 3, 4);
  put_vec(part(1) + model_part::kWorldPos, 50, 60, 70, 80);
  put_vec(part(2) + model_part::kWorldPos, 0, 0, 0, 1);
  struct Case {
    const char* what;
    GuestAddr key_part, fallback_part;
    V point;
  };
  const Case cases[] = {
      {"key part", part(2), part(1), {0, 0, 0, 1}},
      {"fallback", 0, part(1), {50, 2, 70, 4}},
      {"neither", 0, 0, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    doubles.stub("asFindModelParts", [&](Ctx* x, test::RecordedCall&) {
      EXPECT_EQ(x->a0(), kParts);
      const uint64_t key = x->r64(kA1);
      x->set_v0(key == 0x74DDA77D0CBCF0C2ull ? c.key_part : key == 0x00000003161C34C2ull ? c.fallback_part : 0xBAD);
    });
    run();
    EXPECT_EQ(read_vec(row() + si::kCasterPoint), c.point) << c.what;
  }

  // Angle lock: 200 above the caster point (0, 0, 0) and 100 towards the light across.
  doubles.stub("asFindModelParts", part(2));
  put_vec(row() + si::kLightPosition, 10, 500, 0, 1);
  mem_write_f32(row() + si::kAngleLockOffset, 200.0f);
  mem_write_f32(row() + si::kAngleLockScale, 100.0f);
  mem_write8(row() + si::kAngleLock, 1);
  run();
  EXPECT_EQ(read_vec(kRays), (V{-100, -200, 0, 1})) << "the ray from the locked light (100, 200, 0)";
  EXPECT_EQ(read_vec(row() + si::kLightPosition), (V{10, 500, 0, 1})) << "the light itself is kept";
}

TEST_F(ShadowPolygonPositions, VerticesArePlacedScaledAndPushedAwayFromTheLight) {
  record_stock();
  struct Case {
    const char* what;
    V vertex, scale, move, near, far;  // far: checked when given
  };
  const Case cases[] = {
      {"under the light", {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0, 1}, {0, -500, 0, 1}},
      {"scaled, then placed", {1, 0, 1}, {2, 3, 4}, {10, 5, 0}, {12, 5, 4, 1}, {}},
  };
  for (const Case& c : cases) {
    mesh(0, {c.vertex}, {}, 0);
    casters(1);
    for (uint32_t k = 0; k < 3; ++k) mem_write_f32(part(0) + model_part::kScale + 4 * k, c.scale[k]);
    put_vec(part(0) + model_part::kBufferedL2W + 48, c.move[0], c.move[1], c.move[2], 1);
    run();
    EXPECT_EQ(read_vec(kNear), c.near) << c.what;
    if (!c.far.empty()) {
      EXPECT_EQ(read_vec(kFar), c.far) << c.what << ": k = 500 / 10 + 1 = 51";
    }
  }
  EXPECT_EQ(read_vec(kRays), (V{12, -5, 4, 1})) << "the ray from the light, the vertex's w";
  EXPECT_EQ(read_vec(kMatUnit + 0), (V{1, 0, 0, 0})) << "the unit matrix is only read";
}

TEST_F(ShadowPolygonPositions, ASideViewCapsuleRingsBothCentres) {
  record_stock();
  put_vec(row() + si::kLightPosition, 100, 0, 0, 1);
  capsule(0, {0, 0, 0}, 10, {0, 10, 0}, 20);  // rA = 1, rB = 2, no segments
  casters(1);
  run();
  const std::vector<V> outline{{0, 0, 1, 1}, {0, 0, -1, 1}, {0, 10, -2, 1}, {0, 10, 2, 1}};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(read_vec(kNear + 16 * i), outline[i]) << "vertex " << i;
  for (const auto& angle : doubles.args_of("asMakeRotMatrixByQuartanion", 3)) EXPECT_EQ(angle[2], 32768u);
  EXPECT_EQ(doubles.calls_of("asMakeRotMatrixByQuartanion").size(), 2u);
  // With the camera above, the face over B (y = 10) sees it from outside the midpoint (0, 5, 0);
  // the face through A (y = 0) and the two long sides see it from the midpoint's side. With A
  // as the inside of the first edge its plane would hold the inside and make it a minus quad.
  ASSERT_EQ(modes(), (std::vector<int32_t>{0, 1, 1, -1, 1, 2}));
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t a = i, b = (i + 1) % 4;
    EXPECT_EQ(stock[1 + i].corners,
              (std::vector<V>{read_vec(kFar + 16 * a), read_vec(kNear + 16 * a), read_vec(kNear + 16 * b),
                              read_vec(kFar + 16 * b)}))
        << "edge " << i;
  }
  EXPECT_EQ(read_vec(kPlanes), (V{0, -1, 0, 0})) << "the plane of edge 0 holds the light";
}

TEST_F(ShadowPolygonPositions, CapsuleOutlinesBySegmentsAndView) {
  record_stock();
  struct Case {
    const char* what;
    V light;
    uint32_t a_word, b_word;
    size_t quads;
    float ring_y;  // the y of every outline vertex of an end view, 0 for none
  };
  const Case cases[] = {
      {"side, r 1.5 n 2 twice", {100, 0, 0, 1}, 0x0002000F, 0x0002000F, 8, 0},
      {"end view, the nearer sphere", {0, 100, 0, 1}, 0x0002000F, 0x0002000F, 6, 10},
      {"end view, only A has segments", {0, 100, 0, 1}, 0x0003000F, 0x0000000F, 8, 0},
      {"end view, no segments", {0, 100, 0, 1}, 0x0000000F, 0x0000000F, 0, 0},
      {"end view, axis away from the light", {0, -100, 0, 1}, 0x0001000F, 0x0001000F, 4, 0},
  };
  for (const Case& c : cases) {
    stock.clear();
    put_vec(row() + si::kLightPosition, c.light[0], c.light[1], c.light[2], c.light[3]);
    capsule(0, {0, 0, 0}, c.a_word, {0, 10, 0}, c.b_word);
    casters(1);
    run();
    ASSERT_EQ(stock.size(), c.quads + 2) << c.what;
    EXPECT_EQ(stock.front().mode, 0) << c.what;
    EXPECT_EQ(stock.back().mode, 2) << c.what;
    for (uint32_t i = 0; c.ring_y != 0 && i < c.quads; ++i) {
      const V v = read_vec(kNear + 16 * i);
      EXPECT_EQ(v[1], c.ring_y) << c.what << " vertex " << i;
      EXPECT_NEAR(std::hypot(v[0], v[2]), 1.5, 1e-5) << c.what << " vertex " << i;
    }
  }
}

TEST_F(ShadowPolygonPositions, MeshFacesLookingAwayFromTheLightGiveSideQuads) {
  record_stock();
  // A triangle in y = 0 under the light (0, 10, 0); its edges close the ring (0 1 2 0).
  struct Case {
    const char* what;
    std::vector<uint16_t> face;
    V camera;
    std::vector<int32_t> modes;
  };
  const Case cases[] = {
      {"camera above, outside one side", {4, 0, 1, 2, 0}, {0.2f, 50, 0.2f}, {0, 1, -1, 1, 2}},
      {"camera below, inside every side", {4, 0, 1, 2, 0}, {0.2f, -50, 0.2f}, {0, 1, 1, 1, 2}},
      {"facing the light", {4, 0, 2, 1, 0}, {0.2f, 50, 0.2f}, {0, 2}},
  };
  for (const Case& c : cases) {
    stock.clear();
    camera = c.camera;
    mesh(0, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, c.face, 1);
    casters(1);
    run();
    EXPECT_EQ(modes(), c.modes) << c.what;
    if (c.modes.size() == 5) {
      EXPECT_EQ(stock[2].corners[1], read_vec(kNear + 16)) << c.what << ": the second edge starts at vertex 1";
    }
  }
  // The light in the face's plane: dot exactly 0 counts as facing it.
  stock.clear();
  put_vec(row() + si::kLightPosition, -5, 0, 0, 1);
  mesh(0, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {4, 0, 1, 2, 0}, 1);
  run();
  EXPECT_EQ(modes(), (std::vector<int32_t>{0, 2}));
}

TEST_F(ShadowPolygonPositions, CastersRunFromTheLastAndSwitchedOffOnesAreSkipped) {
  record_stock();
  for (uint32_t i = 0; i < 3; ++i) {
    const float x = 10.0f * static_cast<float>(i);
    mesh(i, {{x, 0, 0}, {x + 1, 0, 0}, {x, 0, 1}}, {3, 0, 1, 2}, 1);  // two edges each
  }
  mem_write16(caster(1) + sc::kSwitchPart, 2);
  mem_write32(part(2) + model_part::kFlags, 1);
  casters(3);
  run();
  ASSERT_EQ(stock.size(), 6u);
  EXPECT_EQ(stock[1].corners[1][0], 20.0f) << "caster 2 first";
  EXPECT_EQ(stock[3].corners[1][0], 0.0f) << "then caster 0; caster 1 is switched off";

  // Every caster off: begin and finish only, and the real stock leaves the list alone.
  doubles.stub("asStockShadowVolume");
  doubles.clear_calls();
  for (uint32_t i = 0; i < 3; ++i) mem_write16(caster(i) + sc::kSwitchPart, 2);
  run();
  EXPECT_EQ(doubles.args_of("asStockShadowVolume", 3),
            (std::vector<test::Words>{{kBank, 0, 0}, {kBank, 0, 2}}));
}

TEST_F(ShadowPolygonPositions, AllCastersOffKeepTheRecordArea) {
  for (uint32_t i = 0; i < 0x400; ++i) mem_write8(kRecords + i, 0x5A);
  mesh(0, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {4, 0, 1, 2, 0}, 1);
  mem_write32(part(3) + model_part::kFlags, 1);
  casters(1);
  run();
  EXPECT_EQ(bytes(kRecords, 0x400), std::vector<uint8_t>(0x400, 0x5A));
}

// Outline counts past 16 bits are refused as they stand, not after narrowing: an end view of
// 32767 segments (2n + 2 = 65536) wrapped to 0 and divided the turn by it; a side view of
// nA + nB + 4 = 65538 wrapped to 2 and wrote 65,538 vertices from the near buffer on.
TEST_F(ShadowPolygonPositions, OutlineCountsAreComparedBeforeNarrowing) {
  record_stock();
  test::LogCapture log;
  struct Case {
    const char* what;
    V light;
    uint32_t a_word, b_word;
  };
  const Case cases[] = {
      {"end view, 32767 segments", {0, 100, 0, 1}, 0x7FFF000F, 0x7FFF000F},
      {"end view, 32767 segments on A only", {0, 100, 0, 1}, 0x7FFF000F, 0x0000000F},
      {"side view, 32767 segments twice", {100, 0, 0, 1}, 0x7FFF000F, 0x7FFF000F},
      {"side view, 32766 and 32766", {100, 0, 0, 1}, 0x7FFE000F, 0x7FFE000F},
  };
  const GuestAddr past = kNear + 16 * 72;  // the first word after a 72-entry outline
  for (const Case& c : cases) {
    stock.clear();
    mem_write32(past, 0xDEADBEEF);
    put_vec(row() + si::kLightPosition, c.light[0], c.light[1], c.light[2], c.light[3]);
    capsule(0, {0, 0, 0}, c.a_word, {0, 10, 0}, c.b_word);
    casters(1);
    run();
    EXPECT_EQ(modes(), (std::vector<int32_t>{0, 2})) << c.what;
    EXPECT_EQ(mem_read32(past), 0xDEADBEEFu) << c.what;
  }
  EXPECT_EQ(log.count("more than 71"), 1);
}

TEST_F(ShadowPolygonPositions, DamagedCastersArePassedOverAndSaidOnce) {
  record_stock();
  test::LogCapture log;
  struct Case {
    const char* what;
    void (*build)();
    const char* said;
  };
  const Case cases[] = {
      {"outline of 84", [] { capsule(0, {0, 0, 0}, 0x0028000F, {0, 10, 0}, 0x0028000F); }, "more than 71"},
      {"negative segments", [] { capsule(0, {0, 0, 0}, 0xFFFF000F, {0, 10, 0}, 0x0000000F); }, "negative segment"},
      {"placing part past the table", [] { capsule(0, {0, 0, 0}, 10, {0, 10, 0}, 10, 4); }, "past its bank's part table"},
      {"face of two", [] { mesh(0, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {2, 0, 1}, 1); }, "fewer than three"},
      {"vertex past the caster's", [] { mesh(0, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {4, 0, 1, 3, 0}, 1); },
       "past the caster's vertices"},
  };
  put_vec(row() + si::kLightPosition, 100, 0, 0, 1);
  for (const Case& c : cases) {
    stock.clear();
    c.build();
    casters(1);
    run();
    run();
    EXPECT_EQ(modes(), (std::vector<int32_t>{0, 2, 0, 2})) << c.what;
    EXPECT_EQ(log.count(c.said), 1) << c.what;
  }
  // A bad face does not stop the next one.
  stock.clear();
  put_vec(row() + si::kLightPosition, 0, 10, 0, 1);
  mesh(0, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {2, 0, 1, 4, 0, 1, 2, 0}, 2);
  run();
  EXPECT_EQ(stock.size(), 5u);
  // A caster list running past guest memory is walked as far as it reaches.
  stock.clear();
  constexpr GuestAddr kLastRecord = kGuestRamBytes - sc::kBytes;
  mem_write16(kLastRecord + sc::kSwitchPart, 3);
  mem_write32(part(3) + model_part::kFlags, 1);
  mem_write32(kWork + vw::kCasterList, kLastRecord);
  casters(0x7FFFFFFF);
  run();
  EXPECT_EQ(modes(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(log.count("caster list runs past"), 1);
}

// A caster's vertex list, its vertices and its face stream are read only inside the game's memory:
// one in the kernel's memory or past the end of memory has no vertices, and the caster is passed
// over as a damaged one (nothing read there, no quads).
TEST_F(ShadowPolygonPositions, CasterDataOutsideTheGamesMemoryIsPassedOver) {
  record_stock();
  test::LogCapture log;
  const auto triangle = [] { mesh(0, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {4, 0, 1, 2, 0}, 1); };
  // The caster's list words copied to `at`, which the caster then names.
  const auto move_list = [](GuestAddr at, uint32_t words) {
    const GuestAddr list = mem_read32(caster(0) + sc::kVertices);
    for (uint32_t k = 0; k < words; ++k) mem_write32(at + 4 * k, mem_read32(list + 4 * k));
    mem_write32(caster(0) + sc::kVertices, at);
  };
  struct Case {
    const char* what;
    std::function<void()> build;
    const char* said;
  };
  // Under the light (0, 10, 0) the triangle gives side quads, and so does the capsule beside the
  // light (100, 0, 0), when their data lie in the game's memory.
  const Case cases[] = {
      {"mesh list in the kernel's memory",
       [&] {
         triangle();
         move_list(0x100, 3);
       },
       "mesh whose vertex list"},
      {"mesh list past the end of memory",
       [&] {
         triangle();
         move_list(kGuestRamBytes - 8, 2);
       },
       "mesh whose vertex list"},
      {"mesh vertex in the kernel's memory",
       [&] {
         triangle();
         mem_write32(mem_read32(caster(0) + sc::kVertices) + 4, 0x40);
       },
       "mesh whose vertex list"},
      {"face stream past the end of memory",
       [&] {
         triangle();
         mem_write32(caster(0) + sc::kFaceStream, kGuestRamBytes);
       },
       "face stream runs past"},
      {"capsule centres in the kernel's memory",
       [&] {
         capsule(0, {0, 0, 0}, 0x0002000F, {0, 10, 0}, 0x0002000F);
         move_list(0x100, 2);
       },
       "capsule whose centres"},
      {"capsule centre past the end of memory",
       [&] {
         capsule(0, {0, 0, 0}, 0x0002000F, {0, 10, 0}, 0x0002000F);
         mem_write32(mem_read32(caster(0) + sc::kVertices) + 4, kGuestRamBytes);
       },
       "capsule whose centres"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool capsule_case = std::string(c.said).find("capsule") == 0;
    put_vec(row() + si::kLightPosition, capsule_case ? 100 : 0, capsule_case ? 0 : 10, 0, 1);
    stock.clear();
    shadows::reset_for_tests();
    reset_unmapped_count_for_tests();
    const int said = log.count(c.said);
    c.build();
    casters(1);
    run();
    EXPECT_EQ(modes(), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(unmapped_access_count(), 0u);
    EXPECT_EQ(log.count(c.said), said + 1);
  }
}

// The outline buffers of the volume work come with no size: a caster whose outline one of them
// cannot hold in the game's memory (the kernel's memory, or memory's last bytes, from which its
// writes would wrap to the kernel's) is passed over, said once, and nothing is written there.
TEST_F(ShadowPolygonPositions, OutlineBuffersThatCannotHoldTheOutlineArePassedOver) {
  record_stock();
  test::LogCapture log;
  struct Case {
    const char* what;
    uint32_t buffer;  // the work record's word
    GuestAddr at;
  };
  const Case cases[] = {
      {"near vertices at 0", vw::kNearVertices, 0},
      {"far vertices in the kernel's memory", vw::kFarVertices, 0x100},
      {"light rays in memory's last bytes", vw::kLightRays, kGuestRamBytes - 32},
      {"side planes past memory's end", vw::kSidePlanes, kGuestRamBytes},
  };
  const auto fill = [](GuestAddr a, uint32_t n) {
    for (uint32_t k = 0; k < n; k += 4) mem_write32(a + k, 0xA5A5A5A5);
  };
  const std::vector<uint8_t> low_was = [&] {
    fill(0, 0x1000);
    return bytes(0, 0x1000);
  }();
  fill(kGuestRamBytes - 0x100, 0x100);
  const std::vector<uint8_t> last_was = bytes(kGuestRamBytes - 0x100, 0x100);
  for (const bool capsule_case : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (capsule_case ? ", a capsule" : ", a mesh"));
      stock.clear();
      shadows::reset_for_tests();
      if (capsule_case) {
        capsule(0, {0, 0, 0}, 0x0002000F, {0, 10, 0}, 0x0002000F);
      } else {
        mesh(0, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {4, 0, 1, 2, 0}, 1);
      }
      put_vec(row() + si::kLightPosition, capsule_case ? 100 : 0, capsule_case ? 0 : 10, 0, 1);
      casters(1);
      const GuestAddr was = mem_read32(kWork + c.buffer);
      mem_write32(kWork + c.buffer, c.at);
      run();
      run();
      mem_write32(kWork + c.buffer, was);
      EXPECT_EQ(modes(), (std::vector<int32_t>{0, 2, 0, 2}));
      EXPECT_EQ(bytes(0, 0x1000), low_was);
      EXPECT_EQ(bytes(kGuestRamBytes - 0x100, 0x100), last_was);
      // The same caster with its buffers in place gives its side quads.
      stock.clear();
      run();
      EXPECT_GT(stock.size(), 2u);
    }
  }
  EXPECT_GE(log.count("outline buffers cannot hold"), 1);
}

// Each step of a mesh takes its cost from the frame's work share: its caster and placing, its
// vertices, each face looked at and each edge of a face that looks away from the light. A share
// of the caster, its vertices and k triangles facing away (two edges each), and one unit short of
// the next triangle's edges, stocks the quads of those k triangles and no more.
TEST_F(ShadowPolygonPositions, EachStepOfAMeshTakesItsCostFromTheShare) {
  using namespace shadows::polygon_units;
  constexpr uint32_t kFaces = 1000;
  std::vector<uint16_t> stream;
  for (uint32_t f = 0; f < kFaces; ++f) stream.insert(stream.end(), {3, 0, 1, 2});
  uint64_t quads = 0;
  doubles.stub("asStockShadowVolume", [&](Ctx* c, test::RecordedCall&) {
    if (c->s32(kA2) == 1 || c->s32(kA2) == -1) ++quads;
  });
  mesh(0, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, stream, kFaces);
  casters(1);
  constexpr uint64_t kCaster = kCasterUnits + kPlacingUnits + 3 * kMeshVertexUnits;
  constexpr uint64_t kFace = kFaceUnits + 3 * kFaceNumberUnits, kEdges = 2 * kEdgeUnits;
  for (const uint64_t k : {0u, 1u, 7u, 100u}) {
    SCOPED_TRACE(k);
    quads = 0;
    work_share_open(kCaster + k * (kFace + kEdges) + kFace + kEdges - 1);
    run();
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(quads, 2 * k);
  }
  // The whole share stocks every face's.
  quads = 0;
  work_share_open();
  run();
  EXPECT_EQ(quads, 2u * kFaces);
}

// The same for capsules: each caster, its placing, its outline's set-up and each outline vertex
// take their cost. A share of k side-view capsules of 8 outline vertices, and one unit short of
// the next, stocks the 8 quads of each of those k and no more.
TEST_F(ShadowPolygonPositions, EachStepOfACapsuleTakesItsCostFromTheShare) {
  using namespace shadows::polygon_units;
  constexpr uint32_t kCapsules = 30, kOutline = 8;
  uint64_t quads = 0;
  doubles.stub("asStockShadowVolume", [&](Ctx* c, test::RecordedCall&) {
    if (c->s32(kA2) == 1 || c->s32(kA2) == -1) ++quads;
  });
  for (uint32_t i = 0; i < kCapsules; ++i) capsule(i, {0, 0, 0}, 0x0002000F, {0, 10, 0}, 0x0002000F);
  casters(kCapsules);
  put_vec(row() + si::kLightPosition, 100, 0, 0, 1);
  constexpr uint64_t kOne = kCasterUnits + kPlacingUnits + kCapsuleUnits + kOutline * kOutlineVertexUnits;
  for (const uint64_t k : {0u, 1u, 20u}) {
    SCOPED_TRACE(k);
    quads = 0;
    work_share_open((k + 1) * kOne - 1);
    run();
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(quads, kOutline * k);
  }
  quads = 0;
  work_share_open();
  run();
  EXPECT_EQ(quads, uint64_t{kOutline} * kCapsules);
}

// 1,000 casters naming one mesh of 65,535 faces that all look away from the light (and capsule
// casters as many): the walk takes its cost from the frame's share of work, so it ends where
// the share does, with the list begun and finished around the quads stocked so far; more share
// stocks more of them, the same share the same, and the next frame's share starts again.
TEST_F(ShadowPolygonPositions, CastersNamingOneLargeMeshEndWithinTheFramesShare) {
  constexpr uint32_t kCasters = 1000, kFaces = 65535;
  constexpr GuestAddr kList = 0x00400000, kVertices = 0x00400100, kStream = 0x00500000, kCasterList = 0x00600000;
  std::vector<int32_t> ends;  // the modes other than quads, in order
  uint64_t quads = 0;
  doubles.stub("asStockShadowVolume", [&](Ctx* c, test::RecordedCall&) {
    const int32_t mode = c->s32(kA2);
    if (mode == 1 || mode == -1) ++quads;
    else ends.push_back(mode);
  });
  const std::vector<V> at{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  for (uint32_t k = 0; k < 3; ++k) {
    put_vec(kVertices + 16 * k, at[k][0], at[k][1], at[k][2], 1);
    mem_write32(kList + 4 * k, kVertices + 16 * k);
  }
  for (uint32_t f = 0; f < kFaces; ++f) {
    const uint16_t face[4] = {3, 0, 1, 2};
    for (uint32_t k = 0; k < 4; ++k) mem_write16(kStream + 8 * f + 2 * k, face[k]);
  }
  mem_write32(kWork + vw::kCasterList, kCasterList);
  casters(kCasters);
  const auto stocked = [&](uint64_t share) {
    quads = 0;
    ends.clear();
    work_share_open(share);
    run();
    EXPECT_EQ(ends, (std::vector<int32_t>{0, 2})) << "the list begun and finished";
    return quads;
  };
  struct Kind {
    const char* what;
    std::function<void(GuestAddr)> caster;
    uint64_t quads_named;
  };
  const Kind kinds[] = {
      {"a mesh",
       [&](GuestAddr c) {
         mem_write16(c + sc::kPlacingPart, 0);
         mem_write16(c + sc::kFaceCount, kFaces);
         mem_write32(c + sc::kFaceStream, kStream);
         mem_write16(c + sc::kVertexCount, 3);
         mem_write16(c + sc::kSwitchPart, 3);
         mem_write32(c + sc::kVertices, kList);
       },
       uint64_t{kCasters} * kFaces * 2},
      {"a capsule of 71 outline vertices",
       [&](GuestAddr c) {
         capsule(0, {0, 0, 0}, 0x00210005, {1, 0, 0}, 0x00220005);
         for (uint32_t k = 0; k < sc::kBytes; k += 4) mem_write32(c + k, mem_read32(caster(0) + k));
       },
       uint64_t{kCasters} * 71},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    for (uint32_t i = 0; i < kCasters; ++i) k.caster(kCasterList + sc::kBytes * i);
    const uint64_t small = stocked(2'000'000);
    EXPECT_TRUE(work_share_spent());
    EXPECT_GT(small, 0u);
    EXPECT_LT(small, k.quads_named);
    EXPECT_GT(stocked(8'000'000), small) << "a larger share stocks more";
    EXPECT_EQ(stocked(2'000'000), small) << "the next frame cuts the same data at the same place";
  }
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
