// The bosses' sound effects: the names of their sound-effect banks, given by the guest address of
// each name in the game's data, and the third value that every boss sound is played with.
#pragma once
#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game::boss_se {

constexpr GuestAddr kBruk = 0x01934108;           // BRUK's own bank
constexpr GuestAddr kChain = 0x01934110;          // the chain fight's, on the player's side
constexpr GuestAddr kOrvane = 0x01934118;         // the final pursuer's
constexpr GuestAddr kChainBoss = 0x01934120;      // the chain fight's, on the boss's side
constexpr GuestAddr kBind = 0x01934128;
constexpr GuestAddr kMergaton = 0x01934138;       // the pair's, shared by MERGATON_M and MERGATON_W
constexpr GuestAddr kAxe = 0x01934190;
constexpr GuestAddr kSeldranVoice = 0x01934198;
constexpr GuestAddr kSeldran = 0x019341A8;
constexpr GuestAddr kBrukHold = 0x019341B0;       // BRUK's hold loop
constexpr GuestAddr kAxeNoDefence = 0x019341C0;

constexpr int32_t kThird = 992;

}  // namespace gm3::game::boss_se
