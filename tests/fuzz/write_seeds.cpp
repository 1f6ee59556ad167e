// Writes the seed inputs of the fuzz targets (the damaged files the readers are known to
// meet) into <folder>/<target>/, made by the same builders as the table tests:
//   ./build/fuzz/tests/fuzz/write_seeds seeds && ./build/fuzz/tests/fuzz/iso_fuzz seeds/iso_fuzz ...
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/dma.h"
#include "runtime/graphics/vu_bench.h"
#include "tests/support/elf_builder.h"
#include "tests/support/iso_builder.h"
#include "tests/support/launcher_disc.h"
#include "tests/support/packet_builders.h"
#include "tests/support/ps2_saves.h"
#include "tests/support/vu_asm.h"

namespace {

namespace fs = std::filesystem;
using gm3::test::IsoBuilder;

bool put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  FILE* f = std::fopen(file.string().c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string bytes_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Records naming many distinct directories that overlap each other, all in the root.
// The launcher's disc from sector 16 on, with a short boot program (the checks end at its size).
std::string launcher_disc() {
  auto files = gm3::test::game_disc_files();
  files[1].data = gm3::test::boot_program(4000);
  const gm3::test::IsoBuilder iso = gm3::test::build_disc(files);
  const std::vector<uint8_t>& bytes = iso.bytes();
  return std::string(bytes.begin() + 16 * 2048, bytes.end());
}

std::string overlapping_iso() {
  constexpr uint32_t kSectors = 64, kRoot = 20, kRootSectors = 8;
  IsoBuilder iso(kSectors);
  iso.set_root(kRoot, kRootSectors * 2048);
  uint32_t sector = 0, pos = 0;
  for (uint32_t k = 0; sector < kRootSectors; ++k) {
    const uint32_t lsn = kRoot + 1 + k % (kSectors - kRoot - 2);
    const std::vector<uint8_t> r = IsoBuilder::record(lsn, (kSectors - lsn) * 2048, true, "D" + std::to_string(k));
    if (pos + r.size() > 2048) {
      ++sector;
      pos = 0;
      continue;
    }
    iso.put_bytes(kRoot + sector, pos, bytes_of(r));
    pos += static_cast<uint32_t>(r.size());
  }
  return bytes_of(iso.bytes()).substr(16 * 2048);  // the target adds the first 16 sectors
}

std::string words_bytes(const std::vector<uint32_t>& words) {
  std::string out(words.size() * 4, '\0');
  for (size_t k = 0; k < words.size(); ++k)
    for (int b = 0; b < 4; ++b) out[4 * k + b] = static_cast<char>(words[k] >> (8 * b));
  return out;
}

// A VIF1 chain (mode byte 0) of one cnt tag whose data draw a sprite through DIRECT, then end.
std::string sprite_chain() {
  using namespace gm3::test;
  GifPacket gif;
  gif.tag({.nloop = 1, .eop = true, .nreg = 6, .regs = gif_regs({0xE, 0xE, 0xE, 0xE, 0xE, 0xE})})
      .ad(0x4C, 1ull << 16)   // FRAME_1
      .ad(0x40, 64ull << 16 | 64ull << 48)  // SCISSOR_1 0-64 x 0-64
      .ad(0x00, 6)                       // PRIM: sprite
      .ad(0x01, 0x80402010)              // RGBAQ
      .ad(0x05, 0x100 | 0x100ull << 16)  // XYZ2
      .ad(0x05, 0x200 | 0x200ull << 16); // XYZ2
  VifStream vif;
  vif.direct(gif.bytes()).pad_to_qword();
  std::vector<uint32_t> chain = {static_cast<uint32_t>(dma_tag(DmaTagId::kCnt, vif.qwc(), 0)), 0, 0, 0};
  chain.insert(chain.end(), vif.data().begin(), vif.data().end());
  const std::vector<uint32_t> end = {static_cast<uint32_t>(dma_tag(DmaTagId::kEnd, 0, 0)), 0, 0, 0};
  chain.insert(chain.end(), end.begin(), end.end());
  return std::string(1, '\0') + words_bytes(chain);
}

// A VIF1 chain whose NEXT tag names itself with QWC 0xFFFF: the walk is bounded by quadwords.
std::string self_linked_chain() {
  using namespace gm3::test;
  const uint64_t tag = dma_tag(DmaTagId::kNext, 0xFFFF, 0x00100000);
  return std::string(1, '\0') + words_bytes({static_cast<uint32_t>(tag), static_cast<uint32_t>(tag >> 32), 0, 0});
}

// Card commands: open with create, write, seek, read, close, a folder, a listing, a rename
// and names that try to leave the card.
std::string card_program() {
  std::string p;
  auto text = [&](const std::string& s) { p.push_back(static_cast<char>(s.size())); p += s; };
  auto word = [&](uint32_t w) { for (int b = 0; b < 4; ++b) p.push_back(static_cast<char>(w >> (8 * b))); };
  p.push_back(5); text("/BASAVE");
  p.push_back(0); text("/BASAVE/DATA.BIN"); word(0x203);
  p.push_back(3); word(4096);
  p.push_back(1); word(100); p.push_back(0);
  p.push_back(2); word(64);
  p.push_back(4);
  p.push_back(7); text("/BASAVE/*"); p.push_back(0); p.push_back(18);
  p.push_back(9); text("/BASAVE/DATA.BIN"); text("../../ESCAPE");
  p.push_back(0); text("/../../outside.bin"); word(0x203);
  p.push_back(8); text("/BASAVE");
  p.push_back(0); text("/FAR.BIN"); word(0x203);  // a seek to 2 GB, then a write there
  p.push_back(1); word(0x80000000u); p.push_back(0);
  p.push_back(3); word(16);
  return p;
}

// A VU1 recording whose program kicks, again and again, a GIF tag that never ends (NLOOP
// 0x7FFF, no EOP, PACKED A+D): every kick walks to the end of data memory, and only the pair
// limit ends the program.
std::string endless_kick_recording() {
  using namespace gm3::test::vuasm;
  std::string rec(gm3::kVuRecordBytes, '\0');  // start address 0, zero state
  const size_t data = 4 + gm3::kVuStateBlockBytes, micro = data + gm3::kVu1MemBytes;
  const uint64_t tag[2] = {0x7FFFull | 1ull << 60, 0xE};
  for (int k = 0; k < 16; ++k) rec[data + k] = static_cast<char>(tag[k / 8] >> (8 * (k % 8)));
  std::vector<uint8_t> code(gm3::kVu1MemBytes);
  VuProgram().add(unop(), xgkick(0)).add(unop(), b(-2)).add(unop(), lnop()).write(code.data());
  rec.replace(micro, code.size(), reinterpret_cast<const char*>(code.data()), code.size());
  return rec;
}

// The launcher's save sources: a small card with ECC pages and an exported save, each behind
// the byte that chooses its reader.
std::string launcher_card() {
  gm3::test::Ps2CardBuilder card(64, 2);
  card.build({{"BASLUS-27481GM3", {}, {{"icon.sys", gm3::test::icon_sys("Gravenmoor 3", 12)}, {"DATA", std::string(3000, 'd')}}}});
  return std::string(1, '\0') + card.image(true);
}
std::string launcher_psu() {
  return std::string(1, '\1') +
         gm3::test::psu({"BASLUS-27481GM3", {}, {{"icon.sys", gm3::test::icon_sys("Gravenmoor 3", 12)}, {"DATA", "d"}}});
}
// Names the host stores otherwise: a folder and files that lose a trailing dot or space, and
// two files that differ only in case.
std::string launcher_psu_stored_names() {
  return std::string(1, '\1') + gm3::test::psu({"BASLUS-27481GM3.",
                                                 {},
                                                 {{"icon.sys", gm3::test::icon_sys("Gravenmoor 3", 12)},
                                                  {"DATA.", "d"},
                                                  {"NOTES ", "n"}}});
}
std::string launcher_psu_case_clash() {
  return std::string(1, '\1') +
         gm3::test::psu({"BASLUS-27481GM3",
                         {},
                         {{"icon.sys", gm3::test::icon_sys("Gravenmoor 3", 12)}, {"DATA", "d"}, {"data", "e"}}});
}
// Two files Windows stores as one beyond Latin, Greek and Cyrillic: fullwidth letters.
std::string launcher_psu_wide_case_clash() {
  return std::string(1, '\1') + gm3::test::psu({"BASLUS-27481GM3",
                                                {},
                                                {{"icon.sys", gm3::test::icon_sys("Gravenmoor 3", 12)},
                                                 {"\uFF24\uFF21\uFF34\uFF21", "d"},
                                                 {"\uFF44\uFF41\uFF54\uFF41", "e"}}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_seeds <folder>\n");
    return 2;
  }
  const fs::path out = argv[1];
  const std::string elf = gm3::test::build_elf({{.vaddr = 0x01810000, .bytes = {1, 2, 3, 4}}},
                                               {{"tnRand", 0x0185C320, 0x40, true}, {"tnRandSeed", 0x01942390, 4, false}});
  const std::string settings_line = "volume=50\r\nadapter=" + std::string(600, 'a') + "volume=0\r\nvsync=0\r\n";
  const bool ok = put(out / "executable_fuzz" / "symbols.elf", elf) &&
                  put(out / "executable_fuzz" / "empty", std::string()) &&
                  put(out / "executable_fuzz" / "sections_past_end.elf", gm3::test::claim_section_count(elf, 0xFFFF)) &&
                  put(out / "executable_fuzz" / "one_table_many_names.elf", gm3::test::name_symbol_table_again(elf, 2000)) &&
                  put(out / "iso_fuzz" / "overlapping_directories", overlapping_iso()) &&
                  put(out / "launcher_disc_fuzz" / "game_disc", launcher_disc()) &&
                  put(out / "launcher_saves_fuzz" / "card", launcher_card()) &&
                  put(out / "launcher_saves_fuzz" / "psu", launcher_psu()) &&
                  put(out / "launcher_saves_fuzz" / "psu_stored_names", launcher_psu_stored_names()) &&
                  put(out / "launcher_saves_fuzz" / "psu_case_clash", launcher_psu_case_clash()) &&
                  put(out / "launcher_saves_fuzz" / "psu_wide_case_clash", launcher_psu_wide_case_clash()) &&
                  put(out / "settings_fuzz" / "long_line.ini", settings_line) &&
                  put(out / "disc_folder_fuzz" / "names",
                      "SYSTEM.CNF\nDATA/FILE.BIN\nMOVIE/OP.PSS\n\n\\SYSTEM.CNF;1\ncdrom0:\\DATA\\FILE.BIN\n"
                      "..\\..\\etc\\passwd\n\\DATA\\..\\..\\X\n\\MOVIE\\OP.PSS\n") &&
                  put(out / "memcard_fuzz" / "program", card_program()) &&
                  put(out / "game_function_fuzz" / "first_function", std::string(10, '\0')) &&
                  put(out / "game_function_fuzz" / "null_arguments", std::string(2, '\7') + std::string(8, '\1') +
                                                                         std::string(64, '\0')) &&
                  put(out / "guest_stream_fuzz" / "sprite_chain", sprite_chain()) &&
                  put(out / "guest_stream_fuzz" / "self_linked_chain", self_linked_chain()) &&
                  put(out / "vu_bench_fuzz" / "zeros", std::string(96, '\0')) &&
                  put(out / "vu_bench_fuzz" / "endless_kicks", endless_kick_recording()) &&
                  put(out / "mpeg2_fuzz" / "sequence_header",
                      std::string("\0\0\1\xB3\x02\x00\x20\x13\xFF\xFF\xE0\x18\0\0\1\xB8\0\x08\0\0\0\0\1\0", 24));
  return ok ? 0 : 1;
}
