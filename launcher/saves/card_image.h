// The reader of raw PS2 memory-card images (an emulator's card file, with or without 16 bytes
// of error-correction data after every 512-byte page). It lists the saves in the card's root
// and their files; the image is only read. Every count, cluster and length taken from the
// image is checked before use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/saves/save_source.h"

namespace gm3::launcher {

// The superblock's fields (little-endian, bytes 0-511 of the image).
inline constexpr const char* kCardMagic = "Sony PS2 Memory Card Format ";
constexpr size_t kCardMagicBytes = 28;
constexpr size_t kSbPageSize = 40, kSbPagesPerCluster = 42, kSbPagesPerBlock = 44, kSbClusters = 48,
                 kSbAllocationOffset = 52, kSbRootCluster = 60, kSbIndirectFat = 80;
constexpr uint32_t kCardPageBytes = 512, kCardEccPageBytes = 528;
constexpr uint32_t kMaxPagesPerCluster = 16;
constexpr uint32_t kMaxCardClusters = 16777216;
constexpr uint32_t kFatInUse = 0x80000000u, kFatChainEnd = 0xFFFFFFFFu;

// Reads the image open in source->open_file: its geometry, then the saves and their files.
bool card_image_open(SaveSource* source, char* error, size_t capacity);
// One cluster's data pages (pages per cluster x 512 bytes) of an absolute cluster.
bool card_read_cluster(SaveSource* source, uint64_t cluster, uint8_t* buffer);
// The FAT entry of a relative cluster, through the indirect FAT list.
bool card_fat_entry(SaveSource* source, uint32_t cluster, uint32_t* entry);
// Where a chain must end once its length is read: a file's at its last cluster (kAtLength); a
// directory's may go on (kMayGoOn), its entry count is what counts.
enum class ChainEnd { kAtLength, kMayGoOn };
// length bytes of the chain from a relative cluster; fails on a chain that ends, meets a free
// cluster or leaves the card before the length is read, on one that comes back to a cluster it
// visited, and (kAtLength) on one that goes on past the length.
bool card_read_chain(SaveSource* source, uint32_t first, size_t length, uint8_t* buffer, ChainEnd end);

}  // namespace gm3::launcher
