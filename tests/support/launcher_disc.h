// Disc images for the launcher's tests, built with IsoBuilder from a list of files: every
// folder of the paths gets one directory sector, the files follow in list order. Path
// components are the ISO identifiers as given (a file's ";1" included), '/' between them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/iso_builder.h"

namespace gm3::test {

struct DiscFileSpec {
  std::string path;
  std::string data;
};

inline IsoBuilder build_disc(const std::vector<DiscFileSpec>& files, const std::string& volume = "GRAVENMOOR3") {
  // Folders in first-seen order, with their children in order.
  struct Child {
    std::string name;
    bool folder;
    size_t index;  // file index or folder index
  };
  std::vector<std::string> folders = {""};
  std::map<std::string, size_t> folder_index = {{"", 0}};
  std::vector<std::vector<Child>> children(1);
  auto folder_of = [&](const std::string& path) {
    size_t parent = 0;
    std::string at;
    size_t start = 0;
    for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
      const std::string name = path.substr(start, slash - start);
      at += (at.empty() ? "" : "/") + name;
      auto it = folder_index.find(at);
      if (it == folder_index.end()) {
        it = folder_index.emplace(at, folders.size()).first;
        folders.push_back(at);
        children.emplace_back();
        children[parent].push_back({name, true, it->second});
      }
      parent = it->second;
    }
    return std::make_pair(parent, path.substr(start));
  };
  for (size_t i = 0; i < files.size(); ++i) {
    const auto [parent, name] = folder_of(files[i].path);
    children[parent].push_back({name, false, i});
  }
  const uint32_t first_folder = 18;
  uint32_t next = first_folder + static_cast<uint32_t>(folders.size());
  std::vector<uint32_t> file_lsn(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    file_lsn[i] = next;
    next += static_cast<uint32_t>((files[i].data.size() + IsoBuilder::kSector - 1) / IsoBuilder::kSector);
  }
  IsoBuilder iso(next);
  iso.set_root(first_folder, IsoBuilder::kSector);
  std::string id = volume;
  id.resize(32, ' ');
  iso.put_bytes(16, 40, id);
  for (size_t f = 0; f < folders.size(); ++f) {
    std::vector<std::vector<uint8_t>> records;
    for (const Child& c : children[f]) {
      if (c.folder)
        records.push_back(IsoBuilder::record(first_folder + static_cast<uint32_t>(c.index), IsoBuilder::kSector, true, c.name));
      else
        records.push_back(IsoBuilder::record(file_lsn[c.index], static_cast<uint32_t>(files[c.index].data.size()), false, c.name));
    }
    size_t parent = 0;
    const size_t slash = folders[f].rfind('/');
    if (f != 0) parent = folder_index[slash == std::string::npos ? "" : folders[f].substr(0, slash)];
    iso.directory(first_folder + static_cast<uint32_t>(f), first_folder + static_cast<uint32_t>(parent), records);
  }
  for (size_t i = 0; i < files.size(); ++i)
    if (!files[i].data.empty()) iso.put_bytes(file_lsn[i], 0, files[i].data);
  return iso;
}

// The boot program of the supported release: an ELF header (32-bit, MIPS) and its exact size.
inline std::string boot_program(size_t size = 1697604) {
  std::string elf(size, '\0');
  const char header[] = "\x7F" "ELF\x01\x01\x01";
  elf.replace(0, 7, header, 7);
  elf[18] = 8;
  for (size_t i = 52; i < size; ++i) elf[i] = static_cast<char>(i * 131 >> 3);
  return elf;
}

inline const char* kSystemCnf = "BOOT2 = cdrom0:\\SLUS_274.81;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n";

// The files of a disc that passes every check, with small stand-ins for the data.
inline std::vector<DiscFileSpec> game_disc_files() {
  return {
      {"SYSTEM.CNF;1", kSystemCnf},
      {"SLUS_274.81;1", boot_program()},
      {"IOPRP255.IMG;1", std::string(5000, 'r')},
      {"IOP/LIBSD.IRX;1", std::string(3000, 'l')},
      {"IOP/SNDDRV.IRX;1", std::string(2100, 's')},
      {"IOP/MODULES/MODHSYN.IRX;1", std::string(700, 'h')},
      {"MOVIE/OPENING.PSS;1", std::string(9000, 'm')},
  };
}

}  // namespace gm3::test
