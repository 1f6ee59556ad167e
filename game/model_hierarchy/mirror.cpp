// Picking a room's mirror and building the matrix that reflects the world in its plane.
#include "game/model_hierarchy/mirror.h"


#include "game/functions.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/model_hierarchy/model_part.h"

namespace gm3::game {

using mh::Vec;

namespace {

constexpr float kTwoPi = 6.2831855f;       // 0x40C90FDB
constexpr float kFullTurn = 65536.0f;
// A mirror entry looked at: its part index and its part's enable word, the part out of the
// cache, measured at 13 ns over entries naming parts all over a table of 23 MiB
// (bench/matrix_tree_bench.cpp, BM_MirrorSearch), rounded up.
constexpr uint64_t kMirrorEntryUnits = 20;


// A radian angle as a binary angle: multiplied first, divided second, truncated.
int32_t binary_angle(float radians) {
  return ps2_float_to_int(mh::fdiv(mh::fmul(radians, kFullTurn), kTwoPi));
}

float radian_by_o(Ctx* ctx, GuestAddr v, uint32_t axis) {
  call_game_args(ctx, game::asRadianByO, v, axis);
  return ctx->f(0);
}

float inner_product(Ctx* ctx, GuestAddr a, GuestAddr b) {
  call_game_args(ctx, game::gaInnerProductXYZ, a, b);
  return ctx->f(0);
}

}  // namespace

void asInitMirrorMatrix(Ctx*) { mh::store_unit_matrix(kMrrReverseMatrix); }

void asEnumMirror(Ctx* ctx) {
  const GuestAddr data = ctx->a0();
  // A data table outside the game's memory has no mirrors.
  const GuestAddr mirrors = bank_table::word(data, bank_table::kMirrorTable);
  const GuestAddr table = bank_table::word(data, bank_table::kModelParts);
  ctx->set_v0(0);
  if (mirrors == 0) return;
  const GuestAddr first = mem_read32(mirrors + mirror_table::kFirst);
  const int32_t count = static_cast<int32_t>(mem_read32(mirrors + mirror_table::kCount));
  call_game(ctx, game::asInitMirrorMatrix);
  mem_write32(mrr_pActvMirrorMP.addr(), 0);
  mem_write32(mrr_pActvMirrorMO.addr(), 0);

  // The table's records counted as they are read and each mirror entry looked at take their
  // reads from the frame's work share: once it is spent no mirror is found.
  const uint32_t parts = mh::part_count_taking(table, "asEnumMirror");
  // The count is a signed word: its records, up to where they leave the game's memory.
  const uint32_t limit =
      count < 0 ? 0 : static_cast<uint32_t>(game_records_present(first, mirror_object::kBytes, static_cast<uint32_t>(count)));
  GuestAddr mirror = 0, part = 0;
  for (uint32_t i = 0; i < limit && work_take(kMirrorEntryUnits, "asEnumMirror"); ++i) {
    const GuestAddr e = first + mirror_object::kBytes * i;
    const int32_t n = static_cast<int32_t>(mem_read32(e + mirror_object::kPartIndex));
    if (n < 0 || static_cast<uint32_t>(n) >= parts) continue;  // names no part of the table
    const GuestAddr p = model_parts::record(table, static_cast<uint32_t>(n));
    if ((mem_read32(p + model_part::kFlags) & model_part::kOffBit) == 0) {
      mirror = e;
      part = p;
      break;
    }
  }
  ctx->set_v0(0);  // the calls above leave v0 as they like
  if (mirror == 0) return;
  mem_write32(mrr_pActvMirrorMO.addr(), mirror);
  mem_write32(mrr_pActvMirrorMP.addr(), part);

  const GuestAddr l2w = part + model_part::kL2W;
  const Vec p1 = mh::transform(mh::load_vec(mirror + mirror_object::kCorner1), l2w);
  const Vec p2 = mh::transform(mh::load_vec(mirror + mirror_object::kCorner2), l2w);
  const Vec p3 = mh::transform(mh::load_vec(mirror + mirror_object::kCorner3), l2w);
  mh::store_vec(vPPbk.addr(), p3);
  const Vec a{mh::fsub(p1.x, p2.x), mh::fsub(p1.y, p2.y), mh::fsub(p1.z, p2.z), p1.w};
  const Vec b{mh::fsub(p2.x, p3.x), mh::fsub(p2.y, p3.y), mh::fsub(p2.z, p3.z), 0.0f};
  const Vec c{mh::fsub(mh::fmul(a.y, b.z), mh::fmul(b.y, a.z)), mh::fsub(mh::fmul(a.z, b.x), mh::fmul(b.z, a.x)),
              mh::fsub(mh::fmul(a.x, b.y), mh::fmul(b.x, a.y)), 0.0f};
  const float sum = mh::fadd(mh::fadd(mh::fmul(c.x, c.x), mh::fmul(c.y, c.y)), mh::fmul(c.z, c.z));
  const float q = mh::fdiv(1.0f, ps2_sqrt(sum));
  mh::store_vec(vPVbk.addr(), {mh::fmul(c.x, q), mh::fmul(c.y, q), mh::fmul(c.z, q), a.w});
  ctx->set_v0(1);
}

void asMirrorPlaneCalc(Ctx* ctx) {
  // An out address that is no record of the game receives nothing.
  if (game_record_present(qword_address(ctx->a0()), kFVectorSize)) mh::copy_quad(ctx->a0(), vPVbk.addr());
  if (game_record_present(qword_address(ctx->a1()), kFVectorSize)) mh::copy_quad(ctx->a1(), vPPbk.addr());
}

void asMakeMirrorMatrixByPlane(Ctx* ctx) {
  const GuestAddr normal = ctx->a0();
  const GuestAddr point = ctx->a1();
  // A normal that is no record of the game is no plane, as a zero normal is: nothing is built.
  if (!game_record_present(qword_address(normal), kFVectorSize)) return;
  Vec n = mh::load_vec(normal);
  if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return;
  mem_write_f32(normal + kFVectorW, 0.0f);
  n.w = 0.0f;

  mh::Frame frame(ctx, 224);
  const GuestAddr v = frame.at(0), s = frame.at(16), rot_y = frame.at(80), rot_x = frame.at(144);
  mh::store_vec(v, n);
  mh::store_unit_matrix(s);
  mem_write_f32(s + fmatrix_element(1, 1), -1.0f);

  const int32_t ay = binary_angle(radian_by_o(ctx, v, 1));
  call_game_args(ctx, game::gaSetRotMatrixY, rot_y, static_cast<uint32_t>(ay) & 0xFFFFu);
  mh::store_vec(v, mh::transform(mh::load_vec(v), rot_y));
  const int32_t ax = binary_angle(radian_by_o(ctx, v, 0));
  call_game_args(ctx, game::gaSetRotMatrixX, rot_x, 0u - (static_cast<uint32_t>(ax) & 0xFFFFu));

  const GuestAddr r = kMrrReverseMatrix;
  mh::mul_matrix_first_then(ctx, r, rot_y, rot_x);
  mh::mul_matrix_first_then(ctx, r, r, s);
  call_game_args(ctx, game::gaInversMatrix, rot_x, rot_x);
  mh::mul_matrix_first_then(ctx, r, r, rot_x);
  call_game_args(ctx, game::gaInversMatrix, rot_y, rot_y);
  mh::mul_matrix_first_then(ctx, r, r, rot_y);

  const float d = mh::fdiv(inner_product(ctx, normal, point), inner_product(ctx, normal, normal));
  const float t = mh::fadd(d, d);
  const Vec nn = mh::load_vec(normal);
  mh::store_vec(r + kFMatrixRow3, {mh::fmul(t, nn.x), mh::fmul(t, nn.y), mh::fmul(t, nn.z), 1.0f});
}

}  // namespace gm3::game
