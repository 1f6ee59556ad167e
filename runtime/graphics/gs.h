// The Graphics Synthesizer: register writes and host-to-local transfers.
#pragma once

#include <cstdint>

namespace gm3 {

// One GS register write; the address is taken modulo 128.
void gs_write_register(uint32_t addr, uint64_t value);
// One IMAGE-mode quadword (16 bytes) of a host-to-local transfer.
void gs_transfer_qword(const uint8_t qword[16]);
// Asks the next frame end to start a GS capture (the F9 key).
void request_capture();

}  // namespace gm3
