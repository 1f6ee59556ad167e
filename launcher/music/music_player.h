// The launcher's background music: one MP3 track decoded whole into memory (libmpg123), its
// silence cut off, looped with a fade at each seam, and four synthesised thunder sounds mixed
// into it, played by one SDL audio device whose callback ramps every gain per frame and
// soft-clips. The window thread only sets targets and opens or closes the device.
//
// Three threads share the player: the music thread makes the thunder set and the track while
// no device is open; the device's thread renders, writing the ramps, positions, thunder state,
// the request (back to -1) and the silent flag; the window (or launch) thread writes the
// targets and the request, gain before variant. The shared one-writer fields are atomics with
// relaxed order (plain loads and stores on x86-64); the rest belongs to one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace gm3::launcher {

constexpr int kThunderVariants = 4;

struct MusicPlayer {
  float* track = nullptr;  // stereo frames, left then right
  float* thunder[kThunderVariants] = {};
  uint64_t thunder_length[kThunderVariants] = {};
  uint64_t track_length = 0;
  uint32_t sample_rate = 48000;
  uint64_t position = 0;
  uint64_t loop_count = 0;
  double fade_length[2] = {0, 0};  // frames: [0] with fades on, [1] with fades off
  std::atomic<int32_t> fades{1};
  std::atomic<float> target_volume{0.8f};
  std::atomic<int32_t> playing{0};
  std::atomic<float> gate_time{1.0f};
  std::atomic<float> music_target{1.0f};
  std::atomic<int32_t> thunder_request{-1};
  std::atomic<float> thunder_request_gain{0.35f};
  float music_level = 1.0f;
  int32_t current_thunder = -1;
  uint64_t thunder_position = 0;
  float thunder_gain = 0;
  float current_volume = 0;
  float gate = 0;
  std::atomic<int32_t> silent{1};
  uint32_t device = 0;  // the open SDL audio device, 0 for none
};

// The smooth step of every envelope: 0 at and below 0, 1 at and above 1, sin²(v·π/2) between.
double smooth_step(double v);

// Everything back to the initial values (nothing is freed).
void music_player_init(MusicPlayer* player);
// Closes the device and frees the track and the thunder sounds.
void music_player_free(MusicPlayer* player);

// One thunder sound of distance 0 (near) .. 1 (far): stereo frames allocated with malloc
// (the caller frees them), peaking at 0.9; null (length 0) when memory runs out.
float* thunder_synthesize(uint32_t rate, float distance, uint32_t seed, uint64_t* frames);
// The four variants (distances 0.15, 0.45, 0.70, 0.95) at the player's rate, unless made.
void generate_thunder_set(MusicPlayer* player, uint32_t seed);
bool thunder_set_made(const MusicPlayer& player);
void free_thunder_set(MusicPlayer* player);

// The track from decoded frames (stereo, interleaved; the player takes the buffer, allocated
// with malloc, in every case): silence below -90 dB cut from both ends, fade lengths, the
// thunder set again at the track's rate. The sentence when less than half a second is left.
bool music_take_decoded(MusicPlayer* player, float* frames, uint64_t count, uint32_t rate, char* error,
                        size_t capacity);
// Closes a device left open, decodes the MP3 file whole and takes it.
bool music_load_file(MusicPlayer* player, const char16_t* path, char* error, size_t capacity);

// The device's work, n stereo frames into out.
void music_render(MusicPlayer* player, float* out, uint64_t n);

// Opens the device (or re-opens the gate of the open one); false when nothing can sound.
bool music_start(MusicPlayer* player, bool restart);
// Closes the gate over `seconds`, waits up to wait_ms (10 ms polls of silent), closes the device.
void music_fade_out_and_stop(MusicPlayer* player, double seconds, uint32_t wait_ms);
void music_set_volume(MusicPlayer* player, float volume);
void music_set_fades(MusicPlayer* player, bool on);
void music_set_music_wanted(MusicPlayer* player, bool on);
void music_play_thunder(MusicPlayer* player, int32_t variant, float gain);

}  // namespace gm3::launcher
