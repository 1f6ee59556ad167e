/*
 * Collects what the DMA, VIF and GIF code emits into vectors a test can compare. The hooks are
 * plain function pointers without a context argument, so file-level pointers lead them to the live
 * recorder's list. A constructor overwrites the pointer of its kind and the destructor clears it,
 * so keep one recorder of a kind alive at a time.
 */
#include "tests/support/graphics_recorders.h"

#include <cstdio>
#include <cstring>
#include <ostream>

#include "runtime/core/dma.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/vif.h"

namespace gm3::test {

namespace {
std::vector<GsEvent>* g_gs_events = nullptr;
std::vector<std::string>* g_irq_events = nullptr;
std::vector<MicroStart>* g_micro_starts = nullptr;

void record_register(uint32_t reg, uint64_t value) {
  if (g_gs_events) g_gs_events->push_back(gs_reg(reg, value));
}
void record_image(const uint8_t q[16]) {
  if (!g_gs_events) return;
  std::array<uint8_t, 16> copy;
  // Copied because the event must outlive the caller's quadword.
  std::memcpy(copy.data(), q, 16);
  g_gs_events->push_back(gs_image(copy));
}
const GifOutput kRecorderOutput = {&record_register, &record_image};

void record_dmac(int channel) {
  if (g_irq_events) g_irq_events->push_back("dmac " + std::to_string(channel));
}
void record_intc(int line) {
  if (g_irq_events) g_irq_events->push_back("intc " + std::to_string(line));
}
// This hook is installed by MicroRecorder alone, so an InterruptRecorder gets "micro N" entries
// only while a MicroRecorder lives too; they then fall in order among its "dmac" and "intc"
// entries.
void record_micro(int unit, uint32_t addr) {
  if (g_micro_starts) g_micro_starts->push_back({unit, addr, vif_top(1), vif_itop(1)});
  if (g_irq_events) g_irq_events->push_back("micro " + std::to_string(unit));
}
}  // namespace

GsEvent gs_reg(uint32_t reg, uint64_t value) {
  GsEvent e;
  e.reg = reg;
  e.value = value;
  return e;
}
GsEvent gs_image(const std::array<uint8_t, 16>& q) {
  GsEvent e;
  e.image = true;
  e.qword = q;
  return e;
}
void PrintTo(const GsEvent& e, std::ostream* os) {
  char text[80];
  if (e.image) {
    // Three of the 16 bytes are shown, so two unequal images can print alike.
    std::snprintf(text, sizeof text, "image[%02X %02X .. %02X]", e.qword[0], e.qword[1], e.qword[15]);
  } else {
    std::snprintf(text, sizeof text, "reg %02X = %016llX", e.reg, static_cast<unsigned long long>(e.value));
  }
  *os << text;
}

GsRecorder::GsRecorder() {
  // The list is set before the output is installed, and the destructor undoes the two in reverse.
  g_gs_events = &events;
  gif_set_output(&kRecorderOutput);
}
GsRecorder::~GsRecorder() {
  gif_set_output(nullptr);
  g_gs_events = nullptr;
}

InterruptRecorder::InterruptRecorder() {
  g_irq_events = &events;
  dma_set_interrupt_hook_for_tests(&record_dmac);
  vif_set_interrupt_hook_for_tests(&record_intc);
}
InterruptRecorder::~InterruptRecorder() {
  dma_set_interrupt_hook_for_tests(nullptr);
  vif_set_interrupt_hook_for_tests(nullptr);
  g_irq_events = nullptr;
}

MicroRecorder::MicroRecorder() {
  g_micro_starts = &starts;
  vif_set_micro_hook_for_tests(&record_micro);
}
MicroRecorder::~MicroRecorder() {
  vif_set_micro_hook_for_tests(nullptr);
  g_micro_starts = nullptr;
}

void GraphicsChainTest::SetUp() {
  GuestMemoryTest::SetUp();
  vif_reset_for_tests();
  gif_reset_paths_for_tests();
}

void GraphicsChainTest::TearDown() {
  vif_reset_for_tests();
  gif_reset_paths_for_tests();
}

}  // namespace gm3::test

#include "runtime/core/log.h"
#include "tests/support/temp_dir.h"

