// Movie files for tests: an MPEG-2 program stream laid out as the game's movies are, one
// video stream (stream id 0xE0) and the PCM sound in private stream 1 (sub-stream 0xA0), in
// packs of 2048 bytes, the two streams interleaved by their play time. Each video packet in
// which a picture starts carries that picture's time stamp; each PCM packet the stamp of
// its first byte. The pieces are there for building damaged files.
#pragma once

#include <cstdint>
#include <vector>

namespace gm3::test {

using PssBytes = std::vector<uint8_t>;

inline constexpr uint32_t kPssPackBytes = 2048;
inline constexpr uint8_t kPssVideoId = 0xE0, kPssPrivate1 = 0xBD, kPssPcmSubId = 0xA0;
inline constexpr uint32_t kPssPcmHeaderBytes = 40;   // the PCM stream's own header, first in the stream
inline constexpr uint32_t kPssPcmBytesPerSecond = 192000;  // 48 kHz, 16-bit stereo
inline constexpr int64_t kPssFirstPts = 9000;               // 0.1 s, as muxers start
// Payload bytes of every packet but a stream's last: the pack less its pack header (14 bytes)
// and the packet's header with room for a stamp (14 bytes). PCM packets carry 4 of them as
// the sub-stream header.
inline constexpr uint32_t kPssPacketPayloadBytes = kPssPackBytes - 28;

// A 33-bit time stamp in its five bytes with the 4-bit prefix (2 = PTS alone, 3 = PTS then
// DTS, 1 = the DTS).
PssBytes pss_time_stamp(uint8_t prefix, uint64_t ts);
// An MPEG-2 pack header with `stuffing` bytes.
PssBytes pss_pack_header(uint64_t scr, uint32_t stuffing = 0);
// A PES packet with the MPEG-2 header: PTS and DTS (each when not negative; a DTS only with a
// PTS), `stuffing` bytes, then the payload.
PssBytes pss_pes(uint8_t stream_id, const PssBytes& payload, int64_t pts = -1, int64_t dts = -1, uint32_t stuffing = 0);
// A padding packet of n payload bytes.
PssBytes pss_padding(uint32_t n);

// The stamp the builder gives picture n in display order.
int64_t pss_picture_pts(uint32_t display_index);
// The stamps of a video stream's pictures in stream (coded) order: display order from each
// picture's temporal reference within its group of pictures.
std::vector<int64_t> pss_coded_picture_pts(const PssBytes& video);

struct PssStreams {
  PssBytes video;  // an MPEG-2 video elementary stream
  PssBytes pcm;    // 1024-byte units of 16-bit samples: 512 bytes left, then 512 right
  uint32_t first_video_bytes = 0;  // what the first video packet carries (0: as much as fits)
};
// The whole movie file: packs interleaving both streams, then the program end code. The PCM
// stream goes out as its 40-byte header (tag "SShd" and the PCM size) followed by `pcm`;
// without `pcm` the file has video only.
PssBytes make_pss(const PssStreams& streams);

}  // namespace gm3::test
