// The heavy-frame scene's sound, as a player's machine runs it: the IOP emulation on, with the
// test stand-in of the game's sound driver module (tests/data/irx_sounddriver.c, built by the
// MIPS cross-compiler) served from the scene's disc folder as the disc's SNDDRV.IRX. The
// game's own driver start-up brings the driver up (the command queue's thread, the RPC
// clients, the status-block exchange, the stream set-up, volumes); one loaded sound-effect
// bank record stands for the bank a room's load leaves; the player and every AI slot's
// monster play a sound effect placed at its reference part and updated by the positional
// routine of the game's sound step. The sound pump runs until every one sounds, so the
// frames then send the driver the query of the sounding voices and one positional update
// each: the driver's counters below say what reached it.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::test {

// The sound effects: the player's and one per AI slot's monster.
inline constexpr uint32_t kHeavySounds = 10;
// The part word of each sound: 0, a character bank's reference part.
inline constexpr uint32_t kHeavySoundPart = 0;

// The I/O processor's part of the game's start-up (after FirstInitialization, as main's
// IOPInit): makes the calling thread the kernel's guest thread 1 on ctx, serves the driver from
// the scene's disc, starts the IOP and runs the game's driver start-up. False (logged) when
// the driver module is missing or does not start (the scene then passes the sound over).
bool heavy_frame_sound_start(Ctx* ctx);
// Once the room is populated: the bank and the positional sounds, sounding.
void heavy_frame_sounds(Ctx* ctx);
// The start of a frame: host time, as the IOP and the kernel's tick see it from the start on,
// moves on by one console frame (16,683 us), so the IOP runs one frame's worth of its time in a
// frame, the same each run, however fast the host runs the game's code.
void heavy_frame_sound_frame();
// The IOP, the kernel's tables, the disc and the audio device back as they were.
void heavy_frame_sound_tear_down();

// The driver stand-in's counters, where the commands arrive.
uint32_t heavy_sound_commands();                  // every command served
uint32_t heavy_sound_commands_of(uint32_t code);  // those of one code (command word >> 16)
uint32_t heavy_sound_sounding();                  // the mask of the voices it has sounding
uint32_t heavy_sound_status_copies();             // copies of its status block sent to the EE
// The last sound-effect command a voice took: word 2 (operation, flags, number) and word 3
// (voice, pitch, attenuation, pan), and its key-ons and parameter changes.
struct HeavyVoice {
  uint32_t op_word, voice_word, key_ons, changes;
};
HeavyVoice heavy_sound_voice(uint32_t voice);

// Makes the driver stand-in's server function a loop on itself (as a driver looping on damaged
// data), written into IOP memory with the R3000's own words, until it is released; whether a
// call is caught in it.
void heavy_sound_hold(bool on);
bool heavy_sound_held();

// Makes the driver stand-in's server function begin with `calls` compares of 2^31 - 1 bytes of
// IOP memory with themselves (the sysclib memcmp, through a stub as an import calls it), as a
// driver on damaged data would make them, then serve the command as before; off puts the
// function back as it was (a thread inside the compares ends them at the one it is in and
// serves its command).
void heavy_sound_big_compares(uint32_t calls);

// The handle of sound n (0 the player's, 1 + i AI slot i's).
uint32_t heavy_sound_handle(uint32_t n);

}  // namespace gm3::test
