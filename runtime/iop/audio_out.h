// The audio output: blocks of 48 kHz signed 16-bit stereo samples, scaled by the user's
// volume, queued to one SDL playback device that SDL's own thread plays.
#pragma once

#include <cstdint>

namespace gm3 {

// samples: 2 x n values, left and right interleaved; only read during the call. Opens the
// device at the first block (tried once); drops the block when too much is queued already.
void audio_submit(const int16_t* samples, uint32_t n);

// The SDL calls the output makes, so that tests can stand in for the device.
struct AudioDeviceCalls {
  int (*init)();                // SDL_InitSubSystem(SDL_INIT_AUDIO): 0 on success
  const char* (*error)();       // SDL_GetError
  uint32_t (*open)();           // SDL_OpenAudioDevice: 48 kHz S16 stereo, 1,024 frames; 0 = failed
  void (*play)(uint32_t device);                // SDL_PauseAudioDevice(device, 0)
  const char* (*device_name)();                 // SDL_GetAudioDeviceName(0, playback), may be null
  uint32_t (*queued_bytes)(uint32_t device);    // SDL_GetQueuedAudioSize
  void (*queue)(uint32_t device, const void* data, uint32_t bytes);  // SDL_QueueAudio
  void (*close)(uint32_t device);  // tests only: closes the device (when not 0) and ends SDL audio
};

// Tests: the device calls to use (null: SDL's own), and the output back to program start
// (an open device is closed and the audio ended through the calls that started them).
void audio_set_device_calls_for_tests(const AudioDeviceCalls* calls);
void audio_reset_for_tests();
uint32_t audio_device_for_tests();

}  // namespace gm3
