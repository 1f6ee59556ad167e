// A test encoder for the game's compressed file stream ("X3MG"): a header sector with the
// escape byte and the dictionary, and a stream that uses every operation.
#pragma once

#include <cstdint>
#include <string>

namespace gm3::test {

// The code (0-10) that the operation table gives each operation.
struct X3mgCodes {
  uint8_t escaped = 0, byte_run = 1, half_run = 2, word_run = 3, delta = 4, ext_dictionary = 5, nothing = 6,
          dictionary = 7;
};

struct X3mgFile {
  std::string header;  // 2048 bytes
  std::string stream;
  std::string file() const { return header + stream; }
};

// Compresses data. With extras the stream also holds no-operation items and runs of count 0.
// The bank row and row count go to +2032 and +2034 of the header.
X3mgFile x3mg_compress(const std::string& data, const X3mgCodes& codes = {}, bool extras = true,
                       int16_t bank_row = -1, int16_t bank_rows = -1);

// Writes the operation and resume tables for codes into guest memory; codes not given map to
// the dictionary word by code.
void write_x3mg_tables(const X3mgCodes& codes = {});

}  // namespace gm3::test
