/*
 * Stores values through the typed accessors and checks them with raw reads at fixed addresses, so
 * byte order and element spacing are tested apart from the round trip.
 */
#include "runtime/core/guest_global.h"

#include <gtest/gtest.h>

#include "tests/support/guest_fixture.h"

namespace gm3 {
namespace {

class GuestGlobalTest : public test::GuestMemoryTest {};

TEST_F(GuestGlobalTest, ValuesOfEveryWidthRoundTripLittleEndian) {
  constexpr GuestGlobal<uint32_t> word{0x01942390};
  constexpr GuestGlobal<int16_t> half{0x01942394};
  constexpr GuestGlobal<float> real{0x01942398};
  constexpr GuestGlobal<uint64_t> dword{0x019423A0};
  word = 0x11223344u;
  half = static_cast<int16_t>(-2);
  real.set(1.5f);
  dword = 0x0102030405060708ull;
  EXPECT_EQ(mem_read8(0x01942390), 0x44u);
  EXPECT_EQ(static_cast<uint32_t>(word), 0x11223344u);
  EXPECT_EQ(mem_read16(0x01942394), 0xFFFEu);
  EXPECT_EQ(half.get(), -2);
  // The float's bits are copied without numeric conversion.
  EXPECT_EQ(mem_read32(0x01942398), 0x3FC00000u);
  // Little-endian order puts the high half 4 bytes up.
  EXPECT_EQ(mem_read32(0x019423A4), 0x01020304u);
  // Through a mirror of RAM: the same memory.
  EXPECT_EQ(GuestGlobal<uint32_t>{0x21942390}.get(), 0x11223344u);
}

TEST_F(GuestGlobalTest, ArraysStepByTheirStride) {
  constexpr GuestArray<uint16_t> table{0x00100000, 8};
  constexpr GuestArray<uint32_t> records{0x00200000, 4, 0x30};
  for (uint32_t k = 0; k < table.size(); ++k) table.set(k, static_cast<uint16_t>(k * 3));
  // Element 7 lies at offset 7 * 2 = 0x0E and holds 7 * 3.
  EXPECT_EQ(mem_read16(0x0010000E), 21u);
  EXPECT_EQ(records.addr(2), 0x00200060u);
  records.set(3, 9);
  // The stride sets the offset, 3 * 0x30 = 0x90, not the 4-byte element size.
  EXPECT_EQ(mem_read32(0x00200090), 9u);
  EXPECT_EQ(records.get(3), 9u);
}

}  // namespace
}  // namespace gm3
