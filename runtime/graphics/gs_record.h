// GS recording: the register writes and image quadwords of a run, written to a ".gsrec" file.
#pragma once

#include <cstdint>

namespace gm3 {

// True while a recording is open.
bool gs_recording();
// A kind-1 record: one register write.
void gs_record_register(uint32_t addr, uint64_t value);
// A kind-2 record: one IMAGE-mode quadword.
void gs_record_image(const uint8_t qword[16]);

}  // namespace gm3
