// Tests of the guest graphics, DMA and GIF packet libraries: the kernel library fixture with
// the GS, GIF and VIF emulation reset, recording doubles, and the game data those libraries
// read (GsGParam, the DMA tables, the load-image jump table) written by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/sdk_system/graphics_library.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/vif.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/kernel_library_fixture.h"

namespace gm3::test {

class GraphicsLibraryTest : public KernelLibraryTest {
 protected:
  void SetUp() override {
    KernelLibraryTest::SetUp();
    gs_reset_for_tests();
    gif_reset_paths_for_tests();
    vif_reset_for_tests();
    // Texts of the game's data, so that a real scePrintf would have something to print.
    for (GuestAddr text : {game::kDispEnvBadModeMessage, game::kPutDrawEnvTimeoutMessage,
                           game::kLoadImageTooLargeMessage, game::kExecLoadImageTimeoutMessage,
                           game::kDmaTimeoutMessage})
      put_guest_string(text, "message\n");
  }
  void TearDown() override {
    gif_set_output(nullptr);
    gs_reset_for_tests();
    gif_reset_paths_for_tests();
    vif_reset_for_tests();
    KernelLibraryTest::TearDown();
  }

  // GsGParam's mode words.
  static void set_modes(int16_t inter, int16_t out, int16_t ff, int16_t revision = 0x1B) {
    mem_write16(game::kGsGParam + game::gs_gparam::kInterMode, static_cast<uint16_t>(inter));
    mem_write16(game::kGsGParam + game::gs_gparam::kOutMode, static_cast<uint16_t>(out));
    mem_write16(game::kGsGParam + game::gs_gparam::kFfMode, static_cast<uint16_t>(ff));
    mem_write16(game::kGsGParam + game::gs_gparam::kGsRevision, static_cast<uint16_t>(revision));
  }
  static int16_t gparam16(uint32_t field) { return static_cast<int16_t>(mem_read16(game::kGsGParam + field)); }

  // The DMA library's tables as the game's data holds them: the EE's channel blocks, every
  // channel marked for the reset, and field codes equal to the channel numbers they stand for.
  static void put_dma_tables() {
    const uint32_t blocks[10] = {0x10008000, 0x10009000, 0x1000A000, 0x1000B000, 0x1000B400,
                                 0x1000C000, 0x1000C400, 0x1000C800, 0x1000D000, 0x1000D400};
    for (uint32_t i = 0; i < 10; ++i) {
      mem_write32(game::kDmaChannelTable + 4 * i, blocks[i]);
      mem_write32(game::kDmaResetFlags + 4 * i, 1);
    }
    const uint8_t sts[10] = {0, 0, 0, 3, 0, 1, 0, 0, 2, 0};  // VIF0 none, SIF0 1, fromSPR 2, fromIPU 3
    const uint8_t std_[10] = {0, 1, 2, 0, 0, 0, 0, 0, 0, 0}; // VIF1 1, GIF 2
    const uint8_t mfd[10] = {0, 2, 3, 0, 0, 0, 0, 0, 0, 0};  // VIF1 2, GIF 3
    for (uint32_t i = 0; i < 10; ++i) {
      mem_write8(game::kDmaStsCodes + i, sts[i]);
      mem_write8(game::kDmaStdCodes + i, std_[i]);
      mem_write8(game::kDmaMfdCodes + i, mfd[i]);
    }
  }

  // The load-image jump table: the six targets by pixel format as the graphics library uses
  // them (32-, 24-, 16-bit, 8- and 4-bit indexed, nothing for every other format).
  static void put_load_image_table() {
    for (uint32_t f = 0; f < game::kLoadImageFormats; ++f) {
      uint32_t target = 0x01811534;
      switch (f) {
        case kPsmCt32: case kPsmZ32: target = 0x018114F4; break;
        case kPsmCt24: case kPsmZ24: target = 0x01811500; break;
        case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: target = 0x01811514; break;
        case kPsmT8: case kPsmT8H: target = 0x01811520; break;
        case kPsmT4: case kPsmT4HL: case kPsmT4HH: target = 0x0181152C; break;
        default: break;
      }
      mem_write32(game::kLoadImageSizeTable + 4 * f, target);
    }
  }

  // Calls a game function with up to eight register arguments; returns v0.
  uint32_t run(GuestFn fn, std::initializer_list<uint32_t> args = {}) {
    static constexpr int kRegs[] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    int k = 0;
    for (uint32_t a : args) main_ctx.set_r32(kRegs[k++], a);
    call_game(&main_ctx, fn);
    return main_ctx.v0();
  }

  GameDoubles doubles;
};

}  // namespace gm3::test
