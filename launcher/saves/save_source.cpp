#include "launcher/saves/save_source.h"

#include <cstdlib>
#include <new>

namespace gm3::launcher {

bool save_name_allowed(const char* name) {
  if (!name || static_cast<unsigned char>(name[0]) < 32) return false;
  if ((name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0)) return false;
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32) return false;
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

SaveSource* new_save_source() { return new (std::nothrow) SaveSource(); }

void free_save_source(SaveSource* source) {
  if (!source) return;
  close_file(&source->open_file);
  std::free(source->saves);
  std::free(source->files);
  delete source;
}

uint64_t count_saves_with_status(const SaveSource& source, int32_t status) {
  uint64_t n = 0;
  for (uint64_t i = 0; i < source.save_count; ++i)
    if (source.saves[i].status == status) ++n;
  return n;
}

}  // namespace gm3::launcher
