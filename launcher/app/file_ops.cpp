// The platform-neutral half of the file layer: whole reads and writes, folder trees, free space.
#include "launcher/app/file_ops.h"

#include "launcher/app/text.h"

namespace gm3::launcher {

size_t read_all(FileSlot* slot, void* buffer, size_t length) {
  auto* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < length) {
    const size_t piece = length - done < kFilePiece ? length - done : kFilePiece;
    const int64_t got = file_seam::read_piece(slot, p + done, piece);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool write_all(FileSlot* slot, const void* buffer, size_t length) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < length) {
    const size_t piece = length - done < kFilePiece ? length - done : kFilePiece;
    const int64_t put = file_seam::write_piece(slot, p + done, piece);
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

static bool is_bare_drive(const char16_t* path) {
  return text_length(path) == 2 && path[1] == u':';
}

bool create_folder_path(const char16_t* path) {
  if (!path || !path[0]) return false;
  if (is_folder(path)) return true;
  char16_t parent[kPathCapacity];
  parent_folder(parent, kPathCapacity, path);
  if (parent[0] && text_length(parent) < text_length(path) && !is_bare_drive(parent))
    create_folder_path(parent);
  return file_seam::create_one_folder(path) != file_seam::CreateFolder::kFailed;
}

int64_t free_space_for_path(const char16_t* path) {
  char16_t at[kPathCapacity];
  copy_text(at, kPathCapacity, path);
  while (at[0] && !is_folder(at)) {
    char16_t parent[kPathCapacity];
    parent_folder(parent, kPathCapacity, at);
    if (!parent[0] || compare_ascii_nocase(parent, at) == 0) break;
    copy_text(at, kPathCapacity, parent);
  }
  if (is_bare_drive(at)) append_text(at, kPathCapacity, u"\\");
  if (!at[0]) return -1;
  return file_seam::free_space_of_folder(at);
}

namespace {
struct TreeWalk {
  const char16_t* folder;
};
void remove_entry(const char16_t* name, bool folder, void* context) {
  const auto* walk = static_cast<const TreeWalk*>(context);
  char16_t full[kPathCapacity];
  join_path(full, kPathCapacity, walk->folder, name);
  if (folder && file_seam::is_link(full)) {
    file_seam::remove_empty_folder(full);  // the link goes, what it points at stays
  } else if (folder) {
    remove_folder_tree(full);
  } else {
    file_seam::clear_read_only(full);
    delete_file(full);
  }
}
}  // namespace

bool remove_folder_tree(const char16_t* folder) {
  TreeWalk walk{folder};
  for_each_in_folder(folder, &remove_entry, &walk);
  return file_seam::remove_empty_folder(folder);
}

}  // namespace gm3::launcher
