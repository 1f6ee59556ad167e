// A bank with one pendulum chain for the chain code's tests: bank 10's data table, part table
// (eight parts with unit matrices), chain list and hit-shape list, and a chain of S x N nodes
// whose positions and normals each have up to four copies.
#pragma once

#include <gtest/gtest.h>

#include "game/file_loading/bank_info.h"
#include "game/model_hierarchy/model_part.h"
#include "game/secondary_motion/motion_test_vectors.h"
#include "game/secondary_motion/pendulum.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game::pendulum_test {

using namespace motion_test;
namespace hc = huriko_chain;
namespace hn = huriko_node;
namespace hs = huriko_shape;

constexpr uint32_t kBank = 10;
constexpr GuestAddr kTable = 0x00400000, kParts = 0x00420000, kChainList = 0x00440000, kShapeList = 0x00440800;
constexpr GuestAddr kChain = 0x00441000, kNodeTable = 0x00442000, kNodes = 0x00443000, kLists = 0x00450000;
constexpr GuestAddr kVectors = 0x00460000, kShapes = 0x00470000, kShapeData = 0x00478000;
constexpr uint32_t kCopies = 4;

inline GuestAddr part(uint32_t n) { return model_parts::record(kParts, n); }

class PendulumTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_pendulum_reports_for_tests();
    All_table_TBL.set(kBank, kTable);
    pModelPartsHeader.set(kBank, kParts);
    mem_write16(kParts + model_parts::kPartCount, 8);
    for (uint32_t n = 0; n < 8; ++n) {
      unit(part(n) + model_part::kWorldMatrix);
      unit(part(n) + model_part::kBufferedL2W);
    }
    mem_write32(kTable + bank_table::kPendulums, kChainList);
    mem_write32(kTable + bank_table::kHitShapes, kShapeList);
    mem_write32(kChainList, kChain);
  }

 public:
  // Chain of s strands of n nodes on `anchor`; every node has `copies` position and normal
  // entries.
  void chain(uint32_t s, uint32_t n, uint32_t anchor = 0, uint32_t copies = 1) {
    strands = s;
    count = n;
    mem_write32(kChain + hc::kAnchorPart, anchor);
    mem_write16(kChain + hc::kStrandCount, static_cast<uint16_t>(s));
    mem_write16(kChain + hc::kNodeCount, static_cast<uint16_t>(n));
    mem_write32(kChain + hc::kNodeTable, kNodeTable);
    for (uint32_t j = 0; j < s * n; ++j) {
      const GuestAddr rec = kNodes + hn::kBytes * j;
      mem_write32(kNodeTable + 4 * j, rec);
      mem_write32(rec + hn::kPositionList, kLists + 32 * j);
      mem_write32(rec + hn::kNormalList, kLists + 0x8000 + 32 * j);
      mem_write32(rec + hn::kCopyCount, copies);
      for (uint32_t k = 0; k < kCopies; ++k) {
        mem_write32(kLists + 32 * j + 4 * k, position_at(j, k));
        mem_write32(kLists + 0x8000 + 32 * j + 4 * k, normal_at(j, k));
      }
    }
  }
  // A chain of 65,535 strands of no nodes: every strand's root is node 0's record.
  void strands_of_no_nodes() {
    chain(1, 1);
    mem_write16(kChain + hc::kStrandCount, 0xFFFF);
    mem_write16(kChain + hc::kNodeCount, 0);
  }
  static GuestAddr position_at(uint32_t j, uint32_t k) { return kVectors + 16 * (kCopies * j + k); }
  static GuestAddr normal_at(uint32_t j, uint32_t k) { return kVectors + 0x8000 + 16 * (kCopies * j + k); }
  GuestAddr node(uint32_t s, uint32_t i) const { return kNodes + hn::kBytes * (s * count + i); }
  GuestAddr pos(uint32_t s, uint32_t i, uint32_t k = 0) const { return position_at(s * count + i, k); }
  GuestAddr nrm(uint32_t s, uint32_t i, uint32_t k = 0) const { return normal_at(s * count + i, k); }

  // Shape number k of the bank's list: kind, part, two source vectors (a capsule's radius
  // after them).
  GuestAddr shape(uint32_t k, uint16_t kind, uint32_t owner, const V& a, const V& b, float radius = 0) {
    const GuestAddr rec = kShapes + hs::kBytes * k, data = kShapeData + 64 * k;
    mem_write32(rec + hs::kPart, owner);
    mem_write16(rec + hs::kKind, kind);
    mem_write32(rec + hs::kSource, data);
    mem_write32(rec + hs::kNormalSource, kind == hs::kFace ? data + 16 : 0);
    put(data, a);
    put(data + 16, b);
    mem_write_f32(data + hs::kCapsuleRadius, radius);
    mem_write32(rec + hs::kEnableWord, part(owner) + model_part::kFlags);
    mem_write32(rec + hs::kMatrix, part(owner) + model_part::kBufferedL2W);
    mem_write32(kShapeList + 4 * k, rec);
    return rec;
  }

  uint32_t strands = 0, count = 0;
};

}  // namespace gm3::game::pendulum_test
