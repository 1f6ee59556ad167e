// The vector and matrix steps of the strand and seek-bar code: four-lane products under the
// console's float rules, in the order the vector unit accumulates them. Used inside
// game/strands/ only.
#pragma once

#include <cstdint>

#include "game/ga/float_steps.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game::strand_steps {

using mh::fadd;
using mh::fdiv;
using mh::fmul;
using mh::fsub;
using mh::load_vec;
using mh::store_vec;
using mh::Vec;

struct Mat {
  Vec r[4];
};
inline Mat load_mat(GuestAddr a) { return {{load_vec(a), load_vec(a + 16), load_vec(a + 32), load_vec(a + 48)}}; }
inline void store_mat(GuestAddr a, const Mat& m) {
  for (uint32_t i = 0; i < 4; ++i) store_vec(a + 16 * i, m.r[i]);
}

// v.x row0 + v.y row1 + v.z row2 + v.w row3, accumulated in this order in every lane.
inline Vec transform(const Vec& v, const Mat& m) {
  auto lane = [&](float a, float b, float c, float d) {
    return fadd(fadd(fadd(fmul(a, v.x), fmul(b, v.y)), fmul(c, v.z)), fmul(d, v.w));
  };
  return {lane(m.r[0].x, m.r[1].x, m.r[2].x, m.r[3].x), lane(m.r[0].y, m.r[1].y, m.r[2].y, m.r[3].y),
          lane(m.r[0].z, m.r[1].z, m.r[2].z, m.r[3].z), lane(m.r[0].w, m.r[1].w, m.r[2].w, m.r[3].w)};
}
// a x b, rows of a through b.
inline Mat multiply(const Mat& a, const Mat& b) {
  return {{transform(a.r[0], b), transform(a.r[1], b), transform(a.r[2], b), transform(a.r[3], b)}};
}
inline Mat identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

using mh::add4;
using mh::in_guest;
using mh::scale4;
using mh::square_sum;
using mh::sub4;

}  // namespace gm3::game::strand_steps
