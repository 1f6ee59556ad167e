// The software texture cache: textures decoded from local memory into plain RGBA arrays,
// decoded lazily per 8 x 8 block and invalidated per 8 KB page.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/graphics/gs.h"

namespace gm3 {

struct TexCacheEntry {
  uint32_t tbp, tbw, psm, tw, th, csa4;
  uint64_t texa_key, clut_key;
  uint64_t last_use;
  uint32_t page_w, page_h, page_cols;
  std::vector<uint16_t> pages;
  std::vector<uint64_t> page_seq;
  std::unique_ptr<std::vector<uint32_t>> texels;
  std::vector<uint8_t> decoded;
  uint64_t decoded_count;
  uint32_t clut_copy[256];
  uint32_t ta0, ta1;
  uint8_t aem;
  uint64_t key_hash;
};

constexpr size_t kTexCacheMaxEntries = 256;

struct TexCacheStats {
  uint64_t cache_hits, stale_redecodes, new_decodes, texels_decoded;
};

// Finds or creates the entry of a texture; it becomes the current entry. Returns its texels.
const uint32_t* tex_cache_lookup(uint64_t tex0, uint64_t texa);
// The entry of the primitive being set up, or null.
TexCacheEntry* tex_cache_current();
// Decodes the blocks the primitive can reach.
void tex_cache_decode_region(TexCacheEntry* entry, const GsVertex vertices[3], uint32_t type, bool fst,
                             uint32_t wms, uint32_t wmt);
// Frees the texel arrays kept for queued jobs (after an idle wait).
void tex_cache_free_deferred();
// Drops every entry (tests).
void tex_cache_reset();
TexCacheStats tex_cache_stats();
size_t tex_cache_entry_count();

}  // namespace gm3
