// Display output and the per-vsync frame end.
#pragma once

namespace gm3 {

// Runs once per vsync tick, after the GS CSR VSINT and FIELD bits were updated.
void vsync_frame_end();

}  // namespace gm3
