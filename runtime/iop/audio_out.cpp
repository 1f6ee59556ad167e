/*
 * Queues sample blocks to one playback device and counts the blocks it drops and the times it
 * finds the queue empty. Each device call goes through a table of function pointers, and all state
 * sits in one static AudioOutput. audio_submit makes sure of the device first, then reads the
 * queue's size, closes a report window that has run out, and only then drops the block or scales
 * and queues it.
 */
#include "runtime/iop/audio_out.h"

#include <SDL.h>

#include <vector>

#include "runtime/core/host_time.h"
#include "runtime/core/log.h"
#include "runtime/host/settings.h"

namespace gm3 {
namespace {

// The emulation runs ahead of playback by at most a quarter of a second.
constexpr uint32_t kMaxQueuedBytes = 48000;
constexpr uint64_t kReportWindowUs = 10000000;

int sdl_init() { return SDL_InitSubSystem(SDL_INIT_AUDIO); }
const char* sdl_error() { return SDL_GetError(); }
uint32_t sdl_open() {
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_S16;
  want.channels = 2;
  want.samples = 1024;
  want.callback = nullptr;  // queued audio
  SDL_AudioSpec have{};
  return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}
void sdl_play(uint32_t device) { SDL_PauseAudioDevice(device, 0); }
const char* sdl_device_name() { return SDL_GetAudioDeviceName(0, 0); }
uint32_t sdl_queued(uint32_t device) { return SDL_GetQueuedAudioSize(device); }
void sdl_queue(uint32_t device, const void* data, uint32_t bytes) { SDL_QueueAudio(device, data, bytes); }
void sdl_close(uint32_t device) {
  if (device != 0) SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

constexpr AudioDeviceCalls kSdl = {sdl_init, sdl_error, sdl_open, sdl_play, sdl_device_name,
                                   sdl_queued, sdl_queue, sdl_close};

struct AudioOutput {
  const AudioDeviceCalls* calls = &kSdl;
  // Kept apart from calls, which may be swapped after the start: the reset has to close through
  // the table that opened.
  const AudioDeviceCalls* initialised_by = nullptr;  // the calls whose init succeeded
  uint32_t device = 0;
  // Set before init is tried, so after a failure later blocks return at once until a reset clears
  // it.
  bool open_tried = false;
  uint32_t dropped = 0;
  uint32_t starved = 0;
  uint64_t window_start_us = 0;
  std::vector<int16_t> scaled;
};

AudioOutput& out() {
  static AudioOutput o;
  return o;
}

bool open_device(AudioOutput& o) {
  o.open_tried = true;
  if (o.calls->init() != 0) {
    log_printf("audio: SDL audio init failed: %s", o.calls->error());
    return false;
  }
  // Noted before open: when open fails, SDL audio is still started and the reset must end it, with
  // device 0.
  o.initialised_by = o.calls;
  const uint32_t id = o.calls->open();
  if (id == 0) {
    log_printf("audio: cannot open the audio device: %s", o.calls->error());
    return false;
  }
  o.device = id;
  o.calls->play(id);
  const char* name = o.calls->device_name();
  log_printf("audio: %s, 48000 Hz stereo", name && *name ? name : "default device");
  return true;
}

}  // namespace

void audio_submit(const int16_t* samples, uint32_t n) {
  AudioOutput& o = out();
  if (o.device == 0) {
    if (o.open_tried || !open_device(o)) return;
  }
  const uint32_t queued = o.calls->queued_bytes(o.device);
  const uint64_t now = host_time_us();
  if (now - o.window_start_us > kReportWindowUs) {
    // A start of 0 means no window was open yet; counts gathered until then are cleared without a
    // report.
    if (o.window_start_us != 0 && (o.dropped != 0 || o.starved != 0)) {
      log_printf("audio: %u dropped and %u starved buffers in the last 10 s", o.dropped, o.starved);
    }
    o.dropped = o.starved = 0;
    o.window_start_us = now;
  }
  if (queued > kMaxQueuedBytes) {
    ++o.dropped;
    return;
  }
  if (queued == 0) ++o.starved;

  const int volume = live_settings().volume < 0 ? 0 : live_settings().volume;
  const void* data = samples;
  if (volume < 100) {
    // Volume 50 gives 128, so a sample of -3 becomes -384 >> 8 = -2: the shift rounds down, not
    // towards zero. The factor stays below 256, so the result fits 16 bits.
    const int32_t factor = volume * 256 / 100;
    o.scaled.resize(size_t{n} * 2);
    for (size_t i = 0; i < o.scaled.size(); ++i) {
      o.scaled[i] = static_cast<int16_t>((samples[i] * factor) >> 8);
    }
    data = o.scaled.data();
  }
  o.calls->queue(o.device, data, n * 4);
}

void audio_set_device_calls_for_tests(const AudioDeviceCalls* calls) { out().calls = calls ? calls : &kSdl; }

void audio_reset_for_tests() {
  AudioOutput& o = out();
  if (o.initialised_by) o.initialised_by->close(o.device);
  const AudioDeviceCalls* calls = o.calls;
  o = AudioOutput{};
  o.calls = calls;
}

uint32_t audio_device_for_tests() { return out().device; }

}  // namespace gm3
