/*
 * Turns an MPEG-2 video stream and PCM sound into one program stream in memory. The small builders
 * each return a finished piece: a time stamp, pack header, packet or padding. make_pss joins them,
 * first working out the stamps of the video's pictures, then taking turns between the streams in
 * proportion to how much of each has gone out. No state outlives a call, so the pieces can also be
 * combined by hand in any order.
 */
#include "tests/support/pss_builder.h"

#include <algorithm>
#include <cstddef>

namespace gm3::test {
namespace {

void append(PssBytes& to, const PssBytes& more) { to.insert(to.end(), more.begin(), more.end()); }
PssBytes start_code(uint8_t code) { return {0x00, 0x00, 0x01, code}; }

constexpr int64_t kPictureTicks = 3003;  // 29.97 pictures a second
constexpr uint32_t kSubHeaderBytes = 4;

// Uses the same bound as pss_coded_picture_pts, so both scans find the same pictures. If they
// differed, make_pss's picture counter would drift and later packets would get another picture's
// stamp.
bool picture_start(const PssBytes& b, size_t i) {
  return i + 5 < b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0;
}

}  // namespace

// The 33 bits are split 3, 15 and 15, each group closed by a marker bit of 1. With prefix 2, a
// stamp of 9000 becomes 21 00 01 46 51 in hex.
PssBytes pss_time_stamp(uint8_t prefix, uint64_t ts) {
  return {static_cast<uint8_t>((prefix << 4) | ((ts >> 29) & 0x0E) | 1), static_cast<uint8_t>(ts >> 22),
          static_cast<uint8_t>(((ts >> 14) & 0xFE) | 1), static_cast<uint8_t>(ts >> 7),
          static_cast<uint8_t>(((ts << 1) & 0xFE) | 1)};
}

// The stuffing length has three bits, so `stuffing` must be 0 to 7. The header takes 14 bytes plus
// the stuffing.
PssBytes pss_pack_header(uint64_t scr, uint32_t stuffing) {
  PssBytes b = start_code(0xBA);
  // '01', SCR base with its markers, SCR extension 0, mux rate, stuffing length.
  append(b, {static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03)), static_cast<uint8_t>(scr >> 20),
             static_cast<uint8_t>(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03)), static_cast<uint8_t>(scr >> 5),
             static_cast<uint8_t>(((scr << 3) & 0xF8) | 0x04), 0x01, 0x01, 0x89, 0xC3,
             static_cast<uint8_t>(0xF8 | stuffing)});
  b.insert(b.end(), stuffing, 0xFF);
  return b;
}

PssBytes pss_pes(uint8_t stream_id, const PssBytes& payload, int64_t pts, int64_t dts, uint32_t stuffing) {
  PssBytes optional;
  uint8_t flags = 0;
  if (pts >= 0) {
    flags = dts >= 0 ? 0xC0 : 0x80;
    append(optional, pss_time_stamp(dts >= 0 ? 3 : 2, static_cast<uint64_t>(pts)));
    if (dts >= 0) append(optional, pss_time_stamp(1, static_cast<uint64_t>(dts)));
  }
  optional.insert(optional.end(), stuffing, 0xFF);
  // Counts what follows the length field: the three bytes 0x81, flags and header size, then the
  // optional part and the payload. With 2020 payload bytes and a PTS it is 3 + 5 + 2020 = 2028;
  // the 6 bytes before it and a 14-byte pack header bring the pack to 2048. The field has 16 bits,
  // so the sum must stay below 65536.
  const uint32_t length = 3 + static_cast<uint32_t>(optional.size() + payload.size());
  PssBytes b = start_code(stream_id);
  append(b, {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x81, flags,
             static_cast<uint8_t>(optional.size())});
  append(b, optional);
  append(b, payload);
  return b;
}

PssBytes pss_padding(uint32_t n) {
  PssBytes b = start_code(0xBE);
  append(b, {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  b.insert(b.end(), n, 0xFF);
  return b;
}

int64_t pss_picture_pts(uint32_t display_index) { return kPssFirstPts + kPictureTicks * display_index; }

std::vector<int64_t> pss_coded_picture_pts(const PssBytes& video) {
  std::vector<int64_t> out;
  uint32_t gop_base = 0, gop_count = 0;
  for (size_t i = 0; i + 5 < video.size(); ++i) {
    if (video[i] != 0 || video[i + 1] != 0 || video[i + 2] != 1) continue;
    // Temporal references start again at 0 in each group, so the pictures of earlier groups are
    // added. After a first group of 12, reference 2 is display index 14, stamped 9000 + 14 * 3003
    // = 51042.
    if (video[i + 3] == 0xB8) {  // a group of pictures: display order restarts after the last
      gop_base += gop_count;
      gop_count = 0;
    } else if (video[i + 3] == 0x00) {
      const uint32_t temporal_reference = static_cast<uint32_t>(video[i + 4]) << 2 | video[i + 5] >> 6;
      out.push_back(pss_picture_pts(gop_base + temporal_reference));
      ++gop_count;
    }
  }
  return out;
}

PssBytes make_pss(const PssStreams& streams) {
  PssBytes pcm;
  if (!streams.pcm.empty()) {
    pcm = {'S', 'S', 'h', 'd'};
    const uint32_t n = static_cast<uint32_t>(streams.pcm.size());
    append(pcm, {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                 static_cast<uint8_t>(n >> 24)});
    pcm.resize(kPssPcmHeaderBytes, 0);
    append(pcm, streams.pcm);
  }
  const PssBytes& video = streams.video;
  const std::vector<int64_t> picture_pts = pss_coded_picture_pts(video);
  constexpr uint32_t room = kPssPacketPayloadBytes;

  PssBytes out;
  size_t v = 0, a = 0, picture = 0;
  uint64_t scr = 0;
  while (v < video.size() || a < pcm.size()) {
    // The stream whose next byte plays first goes next.
    const double video_at = video.empty() ? 2.0 : static_cast<double>(v) / static_cast<double>(video.size());
    const double audio_at = pcm.empty() ? 2.0 : static_cast<double>(a) / static_cast<double>(pcm.size());
    append(out, pss_pack_header(scr));
    scr += 900;
    if (v < video.size() && (video_at <= audio_at || a >= pcm.size())) {
      const uint32_t fits = v == 0 && streams.first_video_bytes != 0 ? std::min(streams.first_video_bytes, room) : room;
      const size_t n = std::min<size_t>(fits, video.size() - v);
      int64_t pts = -1;
      // Looks at the whole video rather than the packet's slice, so a start code cut by the
      // packet's end still counts for the packet holding its first byte. Only the first picture
      // supplies the stamp, but all are counted to keep `picture` in step.
      for (size_t i = v; i < v + n; ++i) {
        if (!picture_start(video, i)) continue;
        if (pts < 0 && picture < picture_pts.size()) pts = picture_pts[picture];
        ++picture;
      }
      append(out, pss_pes(kPssVideoId, PssBytes(video.begin() + static_cast<std::ptrdiff_t>(v),
                                                video.begin() + static_cast<std::ptrdiff_t>(v + n)), pts));
      v += n;
    } else {
      const size_t n = std::min<size_t>(room - kSubHeaderBytes, pcm.size() - a);
      // The stamp of the packet's first PCM byte after the header.
      const uint64_t sound_bytes = a > kPssPcmHeaderBytes ? a - kPssPcmHeaderBytes : 0;
      const int64_t pts = kPssFirstPts + static_cast<int64_t>(sound_bytes * 90000 / kPssPcmBytesPerSecond);
      PssBytes payload = {kPssPcmSubId, 0, 0, 0};
      payload.insert(payload.end(), pcm.begin() + static_cast<std::ptrdiff_t>(a), pcm.begin() + static_cast<std::ptrdiff_t>(a + n));
      append(out, pss_pes(kPssPrivate1, payload, pts));
      a += n;
    }
  }
  append(out, start_code(0xB9));
  return out;
}

}  // namespace gm3::test
