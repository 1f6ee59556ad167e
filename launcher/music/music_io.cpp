// The music player's two libraries: libmpg123 decodes the track (fed from memory, so that the
// launcher's own file layer opens the path), SDL's audio plays it through a data callback.
#include <SDL.h>
#include <mpg123.h>

#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>
#include <vector>

#include "launcher/app/file_ops.h"
#include "launcher/app/text.h"
#include "launcher/music/music_player.h"

namespace gm3::launcher {
namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr uint64_t kReadFrames = 65536;
constexpr int64_t kLargestMusicFile = int64_t(1) << 30;

void close_device(MusicPlayer* p) {
  if (p->device == 0) return;
  SDL_CloseAudioDevice(p->device);  // waits for a running callback; none runs afterwards
  p->device = 0;
}

// SDL counts bytes, the render counts stereo frames of 8 bytes: 16384 bytes are 2048 frames.
void SDLCALL device_callback(void* user, Uint8* stream, int bytes) {
  music_render(static_cast<MusicPlayer*>(user), reinterpret_cast<float*>(stream),
               static_cast<uint64_t>(bytes) / (2 * sizeof(float)));
}

// The static starts SDL's audio once and keeps the outcome, so later calls repeat the first
// answer, success or failure.
bool audio_ready() {
  static const bool ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  return ready;
}

// The whole file through the file layer; empty on failure.
bool read_whole(const char16_t* path, std::vector<unsigned char>* out) {
  FileSlot f;
  if (!open_for_read(&f, path)) return false;
  const int64_t size = file_size_of_handle(&f);
  bool ok = size >= 0 && size <= kLargestMusicFile;
  if (ok) {
    out->resize(static_cast<size_t>(size));
    ok = read_all(&f, out->data(), out->size()) == out->size();
  }
  close_file(&f);
  return ok;
}

}  // namespace

// The device goes first, since its callback reads the buffers that are freed next.
void music_player_free(MusicPlayer* p) {
  close_device(p);
  std::free(p->track);
  p->track = nullptr;
  p->track_length = 0;
  free_thunder_set(p);
}

// Empties the player, reads the file, decodes it into a growing buffer and hands that to
// music_take_decoded. After a failure the player has no track, error holds a sentence and the
// thunder set is untouched.
bool music_load_file(MusicPlayer* p, const char16_t* path, char* error, size_t capacity) {
  close_device(p);
  std::free(p->track);
  p->track = nullptr;
  p->track_length = 0;
  p->sample_rate = 48000;
  p->position = 0;
  p->loop_count = 0;
  p->fade_length[0] = p->fade_length[1] = 1.0;
  p->current_volume = p->target_volume.load(kRelaxed);
  p->gate = 0;

  std::vector<unsigned char> file;
  if (!read_whole(path, &file)) {
    format_text(error, capacity, "The music file could not be opened (%s).", mpg123_plain_strerror(MPG123_ERR_READER));
    return false;
  }
  int result = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &result);
  if (mh) {
    // Float stereo at the file's own rate; mono is doubled.
    mpg123_param(mh, MPG123_FLAGS, MPG123_FORCE_STEREO | MPG123_QUIET, 0);
    // All formats are cleared first, then only 32-bit float stereo is allowed at each supported
    // rate. The decoder cannot pick another sample layout, which the byte arithmetic below relies
    // on.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (size_t i = 0; i < rate_count; ++i) mpg123_format(mh, rates[i], MPG123_STEREO, MPG123_ENC_FLOAT_32);
    result = mpg123_open_feed(mh);
    if (result == MPG123_OK) result = mpg123_feed(mh, file.data(), file.size());
  }
  if (!mh || result != MPG123_OK) {
    // When the handle is null, result holds the reason mpg123_new gave.
    format_text(error, capacity, "The music file could not be opened (%s).", mpg123_plain_strerror(result));
    if (mh) mpg123_delete(mh);
    return false;
  }

  long rate = 0;
  int channels = 0, encoding = 0;
  // Room for 240 seconds at 48000 Hz: 11,520,000 frames, or 92,160,000 bytes.
  uint64_t frame_capacity = 48000ull * 240, count = 0;
  auto* frames = static_cast<float*>(std::malloc(static_cast<size_t>(frame_capacity) * 2 * sizeof(float)));
  bool format_known = false, out_of_memory = !frames;
  int last = MPG123_OK;
  while (!out_of_memory) {
    // One read may write kReadFrames frames, so that much space must be free beforehand. If
    // realloc fails the old block stays valid, and it is freed after the loop.
    if (count + kReadFrames > frame_capacity) {
      void* grown = std::realloc(frames, static_cast<size_t>(frame_capacity) * 2 * 2 * sizeof(float));
      if (!grown) {
        out_of_memory = true;
        break;
      }
      frames = static_cast<float*>(grown);
      frame_capacity *= 2;
    }
    size_t done = 0;
    last = mpg123_read(mh, frames + 2 * count, static_cast<size_t>(kReadFrames) * 2 * sizeof(float), &done);
    if (last == MPG123_NEW_FORMAT) {
      mpg123_getformat(mh, &rate, &channels, &encoding);
      if (!format_known && rate > 0 && count == 0 && frame_capacity < static_cast<uint64_t>(rate) * 240) {
        // Room for four minutes at the file's own rate.
        void* grown = std::realloc(frames, static_cast<size_t>(rate) * 240 * 2 * sizeof(float));
        if (!grown) {
          out_of_memory = true;
          break;
        }
        frames = static_cast<float*>(grown);
        frame_capacity = static_cast<uint64_t>(rate) * 240;
      }
      format_known = true;
    }
    count += done / (2 * sizeof(float));
    if (last != MPG123_OK && last != MPG123_NEW_FORMAT) break;  // the end (need more) or an error
    // Success without any data would otherwise repeat forever.
    if (done == 0 && last == MPG123_OK) break;
  }
  mpg123_delete(mh);
  if (out_of_memory) {
    std::free(frames);
    copy_utf8(error, capacity, "Not enough memory to load the music file.");
    return false;
  }
  // No format was announced, so no audio was recognised. MPG123_NEED_MORE only says that the fed
  // data ran out, so the general error text is used in its place.
  if (!format_known) {
    std::free(frames);
    format_text(error, capacity, "The music file could not be opened (%s).",
                mpg123_plain_strerror(last == MPG123_NEED_MORE ? MPG123_ERR : last));
    return false;
  }
  // From here the buffer belongs to music_take_decoded, which frees it if it refuses the track.
  return music_take_decoded(p, frames, count, static_cast<uint32_t>(rate), error, capacity);
}

bool music_start(MusicPlayer* p, bool restart) {
  if (!p->track && !thunder_set_made(*p)) return false;
  // An open device only has its gate turned upwards again, from its present level. Restart is
  // ignored here, because the callback owns the position while the device is open.
  if (p->device != 0) {
    p->gate_time.store(1.0f, kRelaxed);
    p->playing.store(1, kRelaxed);
    return true;
  }
  if (restart) p->position = 0;
  if (!audio_ready()) return false;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(p->sample_rate);
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  // About 40 ms a callback: a conservative buffer that never starves on a busy machine.
  uint32_t samples = 256;
  while (samples < p->sample_rate / 25) samples *= 2;
  // At 48000 Hz the loop's limit is 1920, so 256 doubles up to 2048 frames, about 43 ms.
  want.samples = static_cast<Uint16>(samples);
  want.callback = device_callback;
  want.userdata = p;
  p->gate = 0;
  p->gate_time.store(p->fades.load(kRelaxed) ? 1.0f : 0.05f, kRelaxed);
  p->playing.store(1, kRelaxed);
  p->silent.store(0, kRelaxed);
  SDL_AudioSpec have{};
  // With no changes allowed, SDL converts for the hardware itself, and the callback still gets
  // float stereo at the player's rate.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    p->playing.store(0, kRelaxed);
    p->silent.store(1, kRelaxed);
    return false;
  }
  p->device = id;
  // SDL opens a device paused; the callback gets no data requests until this call.
  SDL_PauseAudioDevice(id, 0);
  return true;
}

// Blocks the caller while the callback ramps the gate down and then raises silent. The wait is
// bounded, so the device is closed even if silent never comes. A 0.3 s fade with 400 ms allowed
// leaves about 100 ms for buffering delay.
void music_fade_out_and_stop(MusicPlayer* p, double seconds, uint32_t wait_ms) {
  if (p->device == 0) return;
  p->gate_time.store(static_cast<float>(seconds > 0.005 ? seconds : 0.005), kRelaxed);
  p->playing.store(0, kRelaxed);
  for (uint32_t waited = 0; waited < wait_ms && p->silent.load(kRelaxed) == 0; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  close_device(p);
}

}  // namespace gm3::launcher
