// What the motion kinds share: one view over an ss or a ti particle (where its position,
// velocity and acceleration lie, its time step), the integration under a constant
// acceleration, and the wind records.
#pragma once

#include <cstdint>

#include "game/env_effects/env_effects.h"
#include "game/functions.h"
#include "game/particles/particles.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

// WindList and the wind records (wind_data): game/env_effects/env_effects.h.

constexpr float kParticleTicksPerSecond = 300.0f;

// One particle as the motion kinds see it. Making the view takes the time step: an ss
// particle's elapsed ticks are now - lastTicks and lastTicks := now; a ti particle's are
// given and added to its age.
struct ParticleView {
  Ctx* ctx;
  GuestAddr position_addr;  // ss: SsParticle +64; ti: row 3 of localToWorld
  GuestAddr velocity;
  GuestAddr acceleration;
  GuestAddr draw;           // ss: the draw record that gets each new position; ti: 0
  int32_t elapsed;
  bool ok;                  // false: no particle record, or a ti particle without a matrix block

  static ParticleView ss(Ctx* ctx, GuestAddr emitter, GuestAddr draw, GuestAddr particle, int32_t now) {
    if (!game_record_present(particle, ss_particle::kBytes)) return {ctx, 0, 0, 0, 0, 0, false};  // no particle
    const uint32_t last = mem_read32(particle + ss_particle::kLastTicks);
    mem_write32(particle + ss_particle::kLastTicks, static_cast<uint32_t>(now));
    return {ctx,  particle + ss_particle::kPosition, particle + ss_particle::kVelocity,
            emitter + ss_emitter_field::kAcceleration, draw, static_cast<int32_t>(static_cast<uint32_t>(now) - last),
            true};
  }
  static ParticleView ti(Ctx* ctx, int32_t elapsed, GuestAddr particle) {
    if (!game_record_present(particle, ti_particle_field::kBytes)) return {ctx, 0, 0, 0, 0, 0, false};  // no particle
    const GuestAddr age = particle + ti_particle_field::kAgeTicks;
    mem_write32(age, mem_read32(age) + static_cast<uint32_t>(elapsed));
    const GuestAddr block = mem_read32(particle + ti_particle_field::kMatrixBlock);
    const bool moved = game_record_present(block, ti_matrix_block::kBytes);
    if (!moved) particle_say_once("ti particle: no matrix block; it ages but is not moved");
    return {ctx,     block + ti_matrix_block::kLocalToWorld + kFMatrixRow3, particle + ti_particle_field::kVelocity,
            particle + ti_particle_field::kAcceleration, 0, elapsed, moved};
  }

  float time_step() const { return fsteps::fdiv(static_cast<float>(elapsed), kParticleTicksPerSecond); }
  fsteps::Vec position() const { return fsteps::load_vec(position_addr); }
  // x, y, z of p stored (w as it is); an ss particle's draw record gets the copy.
  void store_position(const fsteps::Vec& p) const {
    fsteps::Vec q = fsteps::load_vec(position_addr);
    q.x = p.x;
    q.y = p.y;
    q.z = p.z;
    store_xyz(position_addr, q);
    if (draw != 0) call_game_args(ctx, gaCopyVectorXYZ, draw + ga_object::kCentre, position_addr);
  }
  // x, y, z of v into the FVector at `at`, its w kept bit for bit.
  static void store_xyz(GuestAddr at, const fsteps::Vec& v) {
    mem_write_f32(at + kFVectorX, v.x);
    mem_write_f32(at + kFVectorY, v.y);
    mem_write_f32(at + kFVectorZ, v.z);
  }
};

// The cross product a x b on x, y, z (w 0): each lane two products and a difference.
inline fsteps::Vec cross_xyz(const fsteps::Vec& a, const fsteps::Vec& b) { return util::cross(a, b); }

// The x, y and z of the forces of the winds in WindList that are switched on and reach the
// point at `point` (a radius of +-0.0 reaches everywhere); w 0.
fsteps::Vec particle_wind_sum(Ctx* ctx, GuestAddr point);

// d = v dt + a dt^2 with the old v; v := v + a (2 dt); p := p + d (dt^2 and 2 dt formed first).
inline void integrate(const ParticleView& view, const fsteps::Vec& a, float dt) {
  using namespace fsteps;
  const float dt2 = fmul(dt, dt), twice = fmul(2.0f, dt);
  const Vec v = load_vec(view.velocity);
  const Vec p = view.position();
  // Only x, y and z of d and of the new velocity are stored.
  const Vec d = util::add_xyz(util::scale_xyz(v, dt), util::scale_xyz(a, dt2));
  ParticleView::store_xyz(view.velocity, util::add_xyz(v, util::scale_xyz(a, twice)));
  view.store_position(util::add_xyz(p, d));
}

}  // namespace gm3::game
