// The animated scene's arithmetic apart from the drawing: the lightning scheduler and its flash
// level, the rising specks, the fog tiles' offsets, the cache geometry for a client size, and
// the painted clock's hand angles.
#pragma once

#include <cstdint>

namespace gm3::launcher {

struct StormState {
  uint8_t storm_active = 0;
  uint8_t reduced_flashing = 0;
  double next_strike = 8.0;
  double strike_start = -100.0;
  int32_t flash_count = 0;
  double flash_offset[3] = {};
  double flash_duration[3] = {};
  float flash_strength[3] = {};
  float bolt_x = 900;
  float distance = 0.5f;
  uint32_t random_state = 0x5EED1234u;
};

void set_storm_flags(StormState& storm, bool active, bool reduced);
// True when a strike starts at this call (its distance 0..1 written out); the out value is left
// alone otherwise.
bool storm_tick(StormState& storm, double now, float* distance);
// The flash level L at h seconds after the strike start (0 outside 0..3).
float flash_level(const StormState& storm, double h);

constexpr int kSpecks = 46;
struct Speck {
  float x, y, radius;
  uint32_t argb;
};
Speck speck_at(int n, double t);

// The first x of a fog layer's tiles: -floor(fmod(value, tile width)); 0 for a tile width of 0.
int fog_tile_start(double value, int tile_width);

// The scene cache's geometry for a client size (fog picture of fw × fh, character picture of
// cw × ch; 0 for a missing picture).
struct SceneGeometry {
  int fog_a_width = 0, fog_a_height = 0, fog_a_top = 0;
  int fog_b_width = 0, fog_b_height = 0, fog_b_top = 0;
  int fog_c_width = 0, fog_c_height = 0, fog_c_top = 0;
  int character_width = 0, character_height = 0, character_x = 0, character_y = 0;
};
SceneGeometry scene_geometry(int width, int height, float scale, float offset_x, float offset_y, int fog_width,
                             int fog_height, int character_width, int character_height);

// The hands of the painted clock, in radians: 0 up, clockwise.
struct ClockAngles {
  double hour, minute, second;
};
ClockAngles clock_angles(int hour, int minute, double seconds);

// The point at angle a (0 up, clockwise) and distance r from (cx, cy).
struct ScenePoint {
  float x, y;
};
ScenePoint polar(float cx, float cy, double angle, double r);

// Candle i's flame height factor e and its sideways sway at time t; 0.9 and 0 when still.
float candle_flicker(int i, double t, bool animated);
float candle_sway(int i, double t, bool animated);

}  // namespace gm3::launcher
