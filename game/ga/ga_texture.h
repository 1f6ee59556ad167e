// Texture records of the 3D library: the texture attribute record TexAttr and the T-buffer
// TBufferData (its eight-quadword selection packet and upload list), in the qel layout and in
// the wider ga layout. Every game folder names these offsets from here.
#pragma once

#include <cstdint>

namespace gm3::game {

// GS pixel-storage modes known to the texture routines.
namespace ga_psm {
constexpr uint32_t kCt32 = 0x00, kCt24 = 0x01, kCt16 = 0x02, kT8 = 0x13, kT4 = 0x14, kT8H = 0x1B, kT4HL = 0x24,
                   kT4HH = 0x2C;
}  // namespace ga_psm

namespace tex_attr {
constexpr uint32_t kWidth = 0, kHeight = 4, kTw = 8, kTh = 12, kPsm = 16, kTopLevel = 20;
constexpr uint32_t kImageBytes = 24;    // qel layout: the image size in bytes
constexpr uint32_t kLevelImages = 28;  // guest addresses, 4 (qel) or 7 (ga) words
constexpr uint32_t kQelClutCount = 44, kQelClutList = 48;
constexpr uint32_t kGaClutCount = 56, kGaClutImages = 64;  // eight guest addresses
}  // namespace tex_attr

// TBufferData: bytes 0-127 the packet (TEX0_1, CLAMP_1, MIPTBP1_1, MIPTBP2_1, TEXFLUSH as A+D
// pairs 0-4 of a ga GS packet of kind 6), then the upload list.
namespace tbuffer {
constexpr uint32_t kPacketQwords = 8;
constexpr uint32_t kTex0 = 48, kClamp = 64, kMiptbp1 = 80, kMiptbp2 = 96, kTexflush = 112;
// qel upload list (216 bytes in all).
constexpr uint32_t kQelSources = 128, kQelAddresses = 144, kQelWidths = 160;  // 4 words each
constexpr uint32_t kQelPsm = 176, kQelWidth = 180, kQelHeight = 184, kQelClutCount = 188, kQelClutList = 192,
                   kQelClutArea = 196, kQelClutWords = 200, kQelClutWidth = 204, kQelClutHeight = 208,
                   kQelTopLevel = 212;
constexpr uint32_t kQelSize = 216, kQelLevels = 4;
// ga upload list (304 bytes in all).
constexpr uint32_t kGaTopLevel = 128, kGaSources = 132, kGaAddresses = 160, kGaWidths = 188;  // 7 words each
constexpr uint32_t kGaPsm = 216, kGaWidth = 220, kGaHeight = 224, kGaClutCount = 228, kGaClutSources = 232,
                   kGaClutAddresses = 264, kGaClutWidth = 296, kGaClutHeight = 300;
constexpr uint32_t kGaSize = 304, kGaLevels = 7, kGaCluts = 8;
}  // namespace tbuffer

// The uploader's packet in the scratchpad: a cnt tag, the seven-quadword image-load header,
// a REF tag to the image.
constexpr uint32_t kTexUploadPacket = 0x70000800, kTexUploadHeader = 0x70000810, kTexUploadRef = 0x70000880;
constexpr uint32_t kTexUploadQwords = 9, kTexFlushQwords = 4;
constexpr uint32_t kMarkerFlush = 0xDDDD000F, kMarkerClut = 0xDDDD0000, kMarkerClutRef = 0xDDDD0001,
                   kMarkerLevel = 0xDDDD0002, kMarkerLevelRef = 0xDDDD0003;
constexpr uint32_t kTexBadQwc = 0xFFFF;    // the load header's count for an unknown mode
constexpr uint32_t kTexMaxQwc = 0x8000;    // an image must be smaller

}  // namespace gm3::game
