/*
 * Turns a raw card image into the list of saves and files held by a SaveSource. card_image_open
 * checks the superblock, works out the page layout from the file size and then walks the root
 * directory and each save folder in it. Directories are read through card_read_chain, which gets
 * its data from card_read_cluster and each next link from card_fat_entry. These readers depend on
 * source->geometry, so it must be filled before the first of them runs. Directory entries and FAT
 * links hold clusters relative to the allocation offset, while card_read_cluster takes absolute
 * ones.
 */
#include "launcher/saves/card_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gm3::launcher {
namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Built byte by byte, so neither the host's byte order nor the alignment of p matters. The casts
// come before the shifts because a high byte shifted by 24 as an int could reach the sign bit.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

size_t cluster_bytes(const SaveSource& source) { return size_t(source.geometry.pages_per_cluster) * kCardPageBytes; }

bool is_folder_entry(const uint8_t* entry) {
  const uint16_t mode = le16(entry + kDirMode);
  return (mode & kModeExists) && (mode & kModeFolder);
}
bool is_file_entry(const uint8_t* entry) {
  const uint16_t mode = le16(entry + kDirMode);
  return (mode & kModeExists) && (mode & kModeFile) && !(mode & kModeFolder);
}

// A directory of count entries read whole from its first cluster, or nothing.
bool read_directory(SaveSource* source, uint32_t first, uint32_t count, std::vector<uint8_t>* out) {
  // The count comes from the image, so it is bounded before it sizes the allocation.
  if (count < kMinDirectoryEntries || count > kMaxDirectoryEntries) return false;
  out->assign(size_t(count) * kDirEntryBytes, 0);
  return card_read_chain(source, first, out->size(), out->data(), ChainEnd::kMayGoOn);
}

}  // namespace

bool card_read_cluster(SaveSource* source, uint64_t cluster, uint8_t* buffer) {
  const CardGeometry& g = source->geometry;
  for (uint32_t i = 0; i < g.pages_per_cluster; ++i) {
    // The step between pages is the raw size, but only 512 bytes are read from each, which skips
    // any error-correction data. With 528-byte pages and 2 pages per cluster, the second page of
    // cluster 3 is page 7, at byte 3,696. A position past the end of the file gives a short read
    // and so a failure.
    const uint64_t at = uint64_t(g.raw_page_size) * (i + cluster * g.pages_per_cluster);
    if (!seek_to(&source->open_file, static_cast<int64_t>(at))) return false;
    if (read_all(&source->open_file, buffer + size_t(i) * kCardPageBytes, kCardPageBytes) != kCardPageBytes)
      return false;
  }
  return true;
}

// Two lookups: the indirect list names a cluster of FAT cluster numbers, and that one names the
// FAT cluster. With 2 pages per cluster there are 256 entries in each, so cluster 70,000 has FAT
// index 273, indirect slot 1, entry 17 there and entry 112 in the FAT cluster.
bool card_fat_entry(SaveSource* source, uint32_t cluster, uint32_t* entry) {
  const uint32_t per_cluster = source->geometry.pages_per_cluster * kCardPageBytes / 4;
  const uint32_t fat_index = cluster / per_cluster;
  const uint32_t indirect = fat_index / per_cluster;
  if (indirect > 31) return false;
  std::vector<uint8_t> buffer(cluster_bytes(*source));
  // The numbers in both levels are absolute, so the allocation offset is not added here.
  if (!card_read_cluster(source, source->geometry.indirect_fat[indirect], buffer.data())) return false;
  const uint32_t fat_cluster = le32(buffer.data() + size_t(fat_index % per_cluster) * 4);
  // The buffer is used again, which works because fat_cluster has been copied out of it.
  if (!card_read_cluster(source, fat_cluster, buffer.data())) return false;
  *entry = le32(buffer.data() + size_t(cluster % per_cluster) * 4);
  return true;
}

bool card_read_chain(SaveSource* source, uint32_t first, size_t length, uint8_t* buffer, ChainEnd end) {
  const CardGeometry& g = source->geometry;
  const size_t per_cluster = cluster_bytes(*source);
  std::vector<uint8_t> cluster(per_cluster);
  // The clusters read, to find a chain that comes back to one of them: the FAT then holds a
  // loop, and the bytes read would repeat the same clusters instead of the file's own.
  std::vector<uint32_t> visited;
  visited.reserve(length / per_cluster + 1);
  size_t copied = 0;
  uint64_t steps = 0;
  for (uint32_t c = first;;) {
    // A chain without repeats can't have more links than the card has clusters, so the step limit
    // ends a loop even when the length asked for is huge.
    if (c >= g.cluster_limit || steps > g.cluster_limit) return false;
    if (!card_read_cluster(source, uint64_t(g.allocation_offset) + c, cluster.data())) return false;
    visited.push_back(c);
    const size_t n = length - copied < per_cluster ? length - copied : per_cluster;
    std::memcpy(buffer + copied, cluster.data(), n);
    copied += n;
    uint32_t next = 0;
    if (copied >= length) {
      // Repeats are looked for once, after the last cluster, by sorting the list and comparing
      // neighbours. Until then the step limit bounds the walk.
      std::sort(visited.begin(), visited.end());
      if (std::adjacent_find(visited.begin(), visited.end()) != visited.end()) return false;
      // A file's chain ends at its last cluster: one that goes on belongs to something else
      // (a cross-linked or damaged FAT), so the length and the chain disagree.
      if (end == ChainEnd::kAtLength && (!card_fat_entry(source, c, &next) || next != kFatChainEnd)) return false;
      return true;
    }
    // The end mark has the in-use bit set too, so it needs its own test. Here the length is not
    // yet reached, so an end is as wrong as a free cluster.
    if (!card_fat_entry(source, c, &next) || !(next & kFatInUse) || next == kFatChainEnd) return false;
    c = next & ~kFatInUse;
    ++steps;
  }
}

bool card_image_open(SaveSource* source, char* error, size_t capacity) {
  const int64_t file_size = file_size_of_handle(&source->open_file);
  uint8_t super[512];
  if (file_size < 512 || !seek_to(&source->open_file, 0) || read_all(&source->open_file, super, 512) != 512 ||
      std::memcmp(super, kCardMagic, kCardMagicBytes) != 0) {
    copy_utf8(error, capacity, "This file is not a PlayStation 2 memory card image.");
    return false;
  }
  const uint32_t page_size = le16(super + kSbPageSize);
  const uint32_t pages_per_cluster = le16(super + kSbPagesPerCluster);
  const uint32_t pages_per_block = le16(super + kSbPagesPerBlock);
  const uint32_t clusters = le32(super + kSbClusters);
  // These limits keep the later arithmetic in range: at most 16 x 16,777,216 pages, and a divisor
  // for pages per cluster that is not 0.
  if (page_size != kCardPageBytes || pages_per_cluster < 1 || pages_per_cluster > kMaxPagesPerCluster ||
      pages_per_block == 0 || clusters < 1 || clusters > kMaxCardClusters) {
    copy_utf8(error, capacity, "This memory card image uses an unknown layout.");
    return false;
  }
  CardGeometry& g = source->geometry;
  g.page_size = page_size;
  g.pages_per_cluster = pages_per_cluster;
  g.allocation_offset = le32(super + kSbAllocationOffset);
  for (int k = 0; k < 32; ++k) g.indirect_fat[k] = le32(super + kSbIndirectFat + 4 * k);
  const uint32_t root_cluster = le32(super + kSbRootCluster);

  const uint64_t pages = uint64_t(pages_per_cluster) * clusters;
  const uint64_t size = static_cast<uint64_t>(file_size);
  // An exact match with either full size decides. For other sizes, a multiple of 528 is taken as a
  // card with error-correction data and the rest as plain pages.
  if (size == pages * kCardEccPageBytes)
    g.raw_page_size = kCardEccPageBytes;
  else if (size == pages * kCardPageBytes || size % kCardEccPageBytes != 0)
    g.raw_page_size = kCardPageBytes;
  else
    g.raw_page_size = kCardEccPageBytes;
  g.cluster_limit = clusters;
  // A shortened file lowers the limit to its whole clusters: 103,100 bytes of plain pages are 201
  // pages, or 100 clusters of 2. The allocation offset is not counted here, so a cluster under the
  // limit can still lie past the end; card_read_cluster then fails.
  if (size < pages * g.raw_page_size) g.cluster_limit = static_cast<uint32_t>(size / g.raw_page_size / pages_per_cluster);

  std::vector<uint8_t> first(cluster_bytes(*source));
  // The root's size is not taken from the superblock: the length field of its own first entry
  // holds the entry count. So one cluster is read directly before the chain can be.
  if (!card_read_cluster(source, uint64_t(g.allocation_offset) + root_cluster, first.data())) {
    copy_utf8(error, capacity, "The memory card's folder list could not be read.");
    return false;
  }
  std::vector<uint8_t> root;
  if (!read_directory(source, root_cluster, le32(first.data() + kDirLength), &root)) {
    copy_utf8(error, capacity, "The memory card's folder list is damaged.");
    return false;
  }

  std::vector<uint8_t> folder;
  // The first two entries stand for the directory itself and its parent.
  for (size_t e = 2; e * kDirEntryBytes < root.size(); ++e) {
    const uint8_t* entry = root.data() + e * kDirEntryBytes;
    SaveRecord save{};
    copy_save_name(save.folder_name, entry + kDirName);
    // An entry that is deleted, not a folder, badly named or unreadable is passed over, so one
    // damaged save does not hide the others.
    if (!is_folder_entry(entry) || !save_name_usable(save.folder_name)) continue;
    if (!read_directory(source, le32(entry + kDirFirstCluster), le32(entry + kDirLength), &folder)) continue;
    std::memcpy(save.time_stamp, entry + kDirTime, 8);
    // A save's files lie next to each other in the shared list, so a start index and a count
    // describe them.
    save.first_file = source->file_count;
    for (size_t f = 2; f * kDirEntryBytes < folder.size(); ++f) {
      const uint8_t* file_entry = folder.data() + f * kDirEntryBytes;
      SaveFileRecord file{};
      copy_save_name(file.name, file_entry + kDirName);
      if (!is_file_entry(file_entry) || !save_name_usable(file.name)) continue;
      // Only the size and first cluster are noted. A broken file chain therefore doesn't stop the
      // listing and shows when the file is read.
      file.size = le32(file_entry + kDirLength);
      file.first_cluster = le32(file_entry + kDirFirstCluster);
      if (!append_save_file(source, file)) {
        copy_utf8(error, capacity, "There is not enough memory to read the saves.");
        return false;
      }
    }
    save.file_count = source->file_count - save.first_file;
    if (!append_save_record(source, save)) {
      copy_utf8(error, capacity, "There is not enough memory to read the saves.");
      return false;
    }
    // Called after the files and the record are in the source, and on the stored record, so the
    // result lands in the list and not in the local copy.
    classify_save(source, &source->saves[source->save_count - 1]);
  }
  return true;
}

}  // namespace gm3::launcher
