/*
 * Draws the test scenes one by one into a small frame at page 0 and copies each, as a texture,
 * into its cell of the mosaic that is displayed. The page 0 frame is reused, so a scene must be
 * placed before the next is drawn. The mosaic builds up over the frames, so they must run in order
 * from frame 0, which clears it.
 */
#include "tests/support/gs_demo.h"

#include <vector>

#include "runtime/core/memory.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/gs_record.h"
#include "tests/support/gs_scenes.h"
#include "tests/support/gs_stream.h"

namespace gm3::test {
namespace {

void w(uint32_t a, uint64_t v) { gs_write_register(a, v); }

// Every register a scene may have changed back to its value in a fresh GS.
void fresh_registers() {
  for (uint32_t a = 0; a < 0x80; ++a) {
    switch (a) {
      // Writing these does more than store a value: it would queue a vertex, start or feed a
      // transfer, or raise an event.
      case gsreg::kXyzf2: case gsreg::kXyz2: case gsreg::kXyzf3: case gsreg::kXyz3: case gsreg::kTrxdir:
      case gsreg::kHwreg: case gsreg::kSignal: case gsreg::kFinish: case gsreg::kLabel:
        continue;
      // Q is 1.0f (0x3F800000) and each colour component 0x80.
      case gsreg::kRgbaq: w(a, 0x3F80000080808080ull); continue;
      default: w(a, 0); continue;
    }
  }
}

// The mosaic buffer as the drawing target of context 1.
void target_mosaic() {
  w(gsreg::kFrame1, frame_reg(kDemoPage, kDemoSize / 64, kPsmCt32));
  w(gsreg::kScissor1, scissor_reg(0, kDemoSize - 1, 0, kDemoSize - 1));
  w(gsreg::kXyoffset1, 0);
  w(gsreg::kTest1, TestReg{}.value());
  w(gsreg::kPrmodecont, 1);
  w(gsreg::kAlpha1, 0);
}

// Scene i's 64 x 64 frame (at page 0) as a texture on a 128 x 128 sprite in its cell.
void place_scene(int i, uint32_t psm) {
  // Replaces the scene's own frame, scissor and test, which would otherwise still apply.
  target_mosaic();
  // Sizes are powers of two, so 6 means 64 texels. Scene 5, for example, lands with its origin at
  // (128, 128).
  w(gsreg::kTex0_1, tex0_reg(0, 1, psm, 6, 6, false, 1));
  w(gsreg::kTex1_1, 0);
  w(gsreg::kClamp1, 0);
  w(gsreg::kPrim, 6 | kTme | kFst);
  const float x = static_cast<float>(demo_cell_x(i)), y = static_cast<float>(demo_cell_y(i));
  w(gsreg::kUv, uv_reg(0, 0));
  w(gsreg::kXyz2, xyz_reg(x, y, 0));
  w(gsreg::kUv, uv_reg(64, 64));
  w(gsreg::kXyz2, xyz_reg(x + 128, y + 128, 0));
}

}  // namespace

void draw_demo_frame(int k) {
  const std::vector<Scene> all = scenes();
  if (k == 0) {
    fresh_registers();
    target_mosaic();
    w(gsreg::kPrim, 6);
    w(gsreg::kRgbaq, rgbaq_reg(24, 24, 32, 0x80));
    w(gsreg::kXyz2, xyz_reg(0, 0, 0));
    w(gsreg::kXyz2, xyz_reg(kDemoSize, kDemoSize, 0));
  }
  for (int i = k * kDemoScenesPerFrame; i < (k + 1) * kDemoScenesPerFrame && i < static_cast<int>(all.size()); ++i) {
    fresh_registers();
    gs_setup_frame(0, 1, kPsmCt32, kSceneWidth, kSceneHeight);
    all[static_cast<size_t>(i)].draw();
    // The scene's own format is passed on because "frame16" switches the frame to PSMCT16 after
    // the setup above.
    place_scene(i, all[static_cast<size_t>(i)].psm);
  }
  gs_priv_write64(0x12000000, kDemoPmode);
  gs_priv_write64(0x12000070, kDemoDispfb);
  gs_priv_write64(0x12000080, kDemoDisplay);
  gs_priv_write64(0x12000090, 0);
  gs_priv_write64(0x120000A0, 0);
}

bool record_demo(const std::string& path) {
  if (!gs_record_open(path)) return false;
  for (int k = 0; k < kDemoFrames; ++k) {
    draw_demo_frame(k);
    gs_record_frame_end();
  }
  gs_record_close();
  return true;
}

}  // namespace gm3::test
