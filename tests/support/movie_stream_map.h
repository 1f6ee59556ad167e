// A fresh movie library for a test: the runtime's decoders and the library's host-side marks
// reset, and the game data the library needs in guest memory: the stream map (video 0xE0 at
// type 0, PCM sub-stream 0xA0 at type 2, sub-stream 0x20 at type 4) and the table of the PES
// header's optional-field bits per flag set (ES rate 24, trick mode 8, copy info 8, CRC 16).
#pragma once

namespace gm3::test {

void fresh_movie_library();

}  // namespace gm3::test
