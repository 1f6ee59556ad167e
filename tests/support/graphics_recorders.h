// Recording stand-ins for the neighbours of DMA, VIF and GIF: the GS interface (every
// register write and image quadword in order), the interrupt raises of the DMAC and of
// the VIFs, and the micro-program starts. Each installs itself for its lifetime.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace gm3::test {

struct GsEvent {
  bool image = false;
  uint32_t reg = 0;      // register writes
  uint64_t value = 0;
  std::array<uint8_t, 16> qword{};  // image quadwords
  bool operator==(const GsEvent&) const = default;
};
GsEvent gs_reg(uint32_t reg, uint64_t value);
GsEvent gs_image(const std::array<uint8_t, 16>& q);
void PrintTo(const GsEvent& e, std::ostream* os);

class GsRecorder {
 public:
  GsRecorder();
  ~GsRecorder();
  GsRecorder(const GsRecorder&) = delete;
  GsRecorder& operator=(const GsRecorder&) = delete;
  std::vector<GsEvent> events;
};

// Interrupts as "dmac N" and "intc N" in the order they were raised.
class InterruptRecorder {
 public:
  InterruptRecorder();
  ~InterruptRecorder();
  InterruptRecorder(const InterruptRecorder&) = delete;
  InterruptRecorder& operator=(const InterruptRecorder&) = delete;
  std::vector<std::string> events;
};

// Micro-program starts: unit, byte address, and VIF1's TOP and ITOP at the start
// (also noted as "micro N" by an InterruptRecorder that is active).
struct MicroStart {
  int unit;
  uint32_t addr;
  uint32_t top;
  uint32_t itop;
  bool operator==(const MicroStart&) const = default;
};
class MicroRecorder {
 public:
  MicroRecorder();
  ~MicroRecorder();
  MicroRecorder(const MicroRecorder&) = delete;
  MicroRecorder& operator=(const MicroRecorder&) = delete;
  std::vector<MicroStart> starts;
};

// Guest memory plus fresh VIF and GIF path state.
// Starts from VIF and the GIF paths as a run starts with them, and leaves them so.
class GraphicsChainTest : public GuestMemoryTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace gm3::test

