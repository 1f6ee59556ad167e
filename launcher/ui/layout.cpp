/*
 * Fits the fixed design canvas into a client area at one uniform scale, and derives from the
 * launcher state whether each of two cards is enabled.
 */
#include "launcher/ui/layout.h"

#include <algorithm>

#include "launcher/app/file_ops.h"

namespace gm3::launcher {

void layout_for_client(int width, int height, float* scale, float* offset_x, float* offset_y) {
  // Negative sizes count as 0, so the scale cannot go below 0. A 1600 × 720 client gives min(1.25,
  // 1) = 1 and offset_x = 160.
  const float w = static_cast<float>(width > 0 ? width : 0), h = static_cast<float>(height > 0 ? height : 0);
  const float s = std::min(w / kDesignWidth, h / kDesignHeight);
  *scale = s;
  *offset_x = (w - kDesignWidth * s) / 2;
  *offset_y = (h - kDesignHeight * s) / 2;
}

bool verify_card_enabled(const LauncherState& s) {
  return s.install_status.installed && s.job == nullptr && !s.game_launching && !s.game_running;
}

bool open_folder_card_enabled(const LauncherState& s) {
  return s.settings.install_dir[0] != 0 && is_folder(s.settings.install_dir);
}

}  // namespace gm3::launcher
