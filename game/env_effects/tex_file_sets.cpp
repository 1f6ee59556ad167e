// Texture-file sets: textures of a scene bank whose picture is exchanged at run time from an
// ordered list of pages, like a flip-book. A set has one buffer, two, or a ring of them around
// the page shown; page p always lives in buffer p mod n, and the pages next to the one shown
// are loaded ahead into the other buffers. Showing a page points the texture's image record at
// the buffer that holds it, so the scene's next upload of that texture sends the new picture.
#include <unordered_set>

#include "game/env_effects/env_effects.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

// The set array, the id lists and the object lists end at their end record or word, or where
// they leave guest memory: each walk reads each of their records once.
LogOnce said_no_buffers;
LogOnce said_bad_image;

// The walks take their cost from the frame's work share, step by step; a walk whose take fails
// ends where it stands (a set not found does nothing, an object not found is not changed).
// ns a set record or list word read and checked on the optimised build, measured.
constexpr uint64_t kWordUnits = 3;
// ns a page of a ring's window cancelled and loaded on the optimised build: 9 measured with the
// file server's queue calls doubles, and the two calls into the queue on top.
constexpr uint64_t kLoadUnits = 150;
// ns a set's record, its page and buffer lists' counts and arrays read (set_of) and looked at on
// top of its word's: 36 measured on the call sweep's array of 1.32 million sets, whose lists lie
// in the hardware's register space (47.6 ms, TexFileSetInit at seed 4017531517); 43-92 where each
// set's two lists are records of their own picked from arrays of a million lists, each a miss of
// the caches and of the address translation (262,143 sets, caches emptied first, beside a load of
// 100, twelve runs: the device shape sweep's texture-file sets), the dearest, rounded up.
constexpr uint64_t kSetReadUnits = 100;
// ns an object of the bank's object lists looked at for its texture id on top of its list word:
// the object is a record of its own, so each step misses the caches where the objects lie apart
// (21-45 ns an object over 40,000 objects scattered over 12 MiB, caches emptied first, on a
// loaded machine: the device shape sweep's texture search), the dearest taken.
constexpr uint64_t kObjectUnits = 45;
constexpr const char* kSets = "the texture-file sets";

// A pointer of the bank data that leads to that many bytes in the game's memory (not the kernel's).
bool readable(GuestAddr a, uint64_t bytes) { return game_record_present(a, bytes); }
int32_t s32(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
int32_t floor_half(int32_t v) { return v >> 1; }  // v >= 0 here

// One set of a bank: its entry, its page list and its buffers.
struct Set {
  GuestAddr entry = 0;
  int32_t pages = 0;       // page count
  GuestAddr page_array = 0;
  int32_t buffers = 0;     // n
  GuestAddr slots = 0;

  bool file_pages() const { return s32(entry + tex_file_set::kKind) == 0; }
  int32_t page() const { return s32(entry + tex_file_set::kPage); }
  bool exists(int64_t p) const { return p >= 0 && p < pages; }
  GuestAddr slot(int32_t p) const {
    return slots + tex_file_slot::kBytes * static_cast<uint32_t>(p % buffers);
  }
  // A slot outside the game's memory is none: its page is neither loaded, waited for, shown
  // nor forgotten, and nothing is written there.
  bool has_slot(int32_t p) const { return game_record_present(slot(p), tex_file_slot::kBytes); }
  GuestAddr page_word(int32_t p) const { return mem_read32(page_array + 4u * static_cast<uint32_t>(p)); }
};

Set set_of(GuestAddr header, GuestAddr entry) {
  Set s;
  s.entry = entry;
  const GuestAddr pages = mem_read32(header + tex_file_header::kPages) +
                          tex_file_list::kBytes * mem_read32(entry + tex_file_set::kPageList);
  const GuestAddr buffers = mem_read32(header + tex_file_header::kBuffers) +
                            tex_file_list::kBytes * mem_read32(entry + tex_file_set::kBufferList);
  s.pages = s32(pages + tex_file_list::kCount);
  s.page_array = mem_read32(pages + tex_file_list::kArray);
  s.buffers = s32(buffers + tex_file_list::kCount);
  s.slots = mem_read32(buffers + tex_file_list::kArray);
  return s;
}

// A set without a buffer, or without its buffer array, does nothing at all (page p would have
// no slot).
bool usable(const Set& s) {
  if (s.buffers >= 1 && s.slots != 0) return true;
  log_once(said_no_buffers, "texture-file sets: a set without page buffers is left alone");
  return false;
}

GuestAddr header_of(int32_t bank) {
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return 0;
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  // A data table outside the game's memory holds no sets.
  return readable(table, bank_table::kTexFileSets + 4) ? mem_read32(table + bank_table::kTexFileSets) : 0;
}

// Calls fn(entry) for each set of the array in order; fn returns false to stop.
template <typename Fn>
void for_each_set(GuestAddr header, Fn fn) {
  const GuestAddr sets = mem_read32(header + tex_file_header::kSets);
  for (uint32_t i = 0;; ++i) {
    const GuestAddr entry = sets + tex_file_set::kBytes * i;
    if (!game_record_present(entry, tex_file_set::kBytes)) return;  // the array ends where the game's memory does
    if (!work_take(kWordUnits, kSets)) return;
    if (mem_read32(entry + tex_file_set::kIds) == 0) return;
    if (!fn(entry)) return;
  }
}

// Whether the id list holds id; false too when the share is spent before its end.
bool lists_id(GuestAddr ids, int32_t id) {
  for (uint32_t i = 0;; ++i) {
    const GuestAddr a = ids + 4 * i;
    if (!readable(a, 4) || !work_take(kWordUnits, kSets)) return false;
    const int32_t v = s32(a);
    if (v == -1) return false;
    if (v == id) return true;
  }
}

// The first set whose id list holds id; 0 when none does. An id list that sets before named
// and that did not hold the id is not read again.
GuestAddr find_set(GuestAddr header, int32_t id) {
  GuestAddr found = 0;
  std::unordered_set<GuestAddr> without;
  for_each_set(header, [&](GuestAddr entry) {
    const GuestAddr ids = mem_read32(entry + tex_file_set::kIds);
    if (without.count(ids) != 0) return true;
    if (lists_id(ids, id)) found = entry;
    else without.insert(ids);
    return found == 0 && !work_share_spent();
  });
  return found;
}

void cancel(Ctx* ctx, const Set& s, int32_t p) {
  if (!s.has_slot(p)) return;
  const int32_t handle = s32(s.slot(p) + tex_file_slot::kHandle);
  if (handle >= 0) call_game_args(ctx, FSLoadCancelQue, handle);
}

void load(Ctx* ctx, const Set& s, int32_t q) {
  if (!s.has_slot(q)) return;
  const GuestAddr slot = s.slot(q);
  call_game_args(ctx, FSLoad, kTexFilePathPrefix, s.page_word(q), mem_read32(slot + tex_file_slot::kBuffer));
  mem_write32(slot + tex_file_slot::kHandle, ctx->v0());
}

void wait(Ctx* ctx, const Set& s, int32_t p) {
  if (!s.has_slot(p)) return;
  const GuestAddr slot = s.slot(p);
  call_game_args(ctx, FSLoadEndWait, mem_read32(slot + tex_file_slot::kHandle));
  mem_write32(slot + tex_file_slot::kHandle, 0xFFFFFFFFu);
}

void decompress(Ctx* ctx, const Set& s, int32_t p) {
  if (!s.has_slot(p)) return;
  call_game_args(ctx, tnSlideThawing, s.page_word(p), mem_read32(s.slot(p) + tex_file_slot::kBuffer));
}

// Points the image record of the first object textured with id at page p's buffer: the list
// at +28 is searched before the one at +24.
void show(int32_t bank, const Set& s, int32_t p, int32_t id) {
  if (!s.has_slot(p)) return;
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  for (uint32_t list_word : {bank_table::kObjectList1, bank_table::kObjectList0}) {
    const GuestAddr list = mem_read32(table + list_word);
    if (list == 0) continue;
    for (uint32_t i = 0;; ++i) {
      const GuestAddr a = list + 4 * i;
      if (!readable(a, 4)) break;
      if (!work_take(kObjectUnits, kSets)) return;  // the texture is not changed
      const GuestAddr object = mem_read32(a);
      if (object == 0) break;
      if (s32(object + qel_ps2_object::kTextureId) != id) continue;
      const GuestAddr image = mem_read32(mem_read32(object + qel_ps2_object::kTexBufferParams));
      if (!game_record_present(image, tbuffer_image::kLinkedWordAddress + 4)) {
        log_once(said_bad_image, "texture-file sets: an object's image record lies outside the game's memory; not changed");
        return;
      }
      const GuestAddr slot = s.slot(p);
      mem_write32(image + tbuffer_image::kImage, mem_read32(slot + tex_file_slot::kBuffer));
      for (uint32_t k = 0; k < 3; ++k)
        mem_write32(image + tbuffer_image::kWords + 4 * k, mem_read32(slot + tex_file_slot::kImageWords + 4 * k));
      // No linked word's address, or one outside the game's memory: there is no word to link.
      if (const GuestAddr linked = mem_read32(image + tbuffer_image::kLinkedWordAddress); game_record_present(linked, 4))
        mem_write32(linked, mem_read32(slot + tex_file_slot::kLinkedWord));
      return;
    }
  }
}

// The window of a ring around page p: p - floor((n - 1) / 2) up to p + floor(n / 2), in 64
// bits so that no page number wraps.
int64_t window_first(const Set& s, int32_t p) { return static_cast<int64_t>(p) - floor_half(s.buffers - 1); }
int64_t window_last(const Set& s, int32_t p) { return static_cast<int64_t>(p) + floor_half(s.buffers); }
// The pages of [first, last] that the set has: the walks over a window visit only those.
int32_t first_page(int64_t first) { return static_cast<int32_t>(first < 0 ? 0 : first); }
int32_t last_page(const Set& s, int64_t last) { return static_cast<int32_t>(last < s.pages ? last : s.pages - 1); }

// How many of the set's slots, from the first on, lie in the game's memory (the slots the set
// can have, whatever its buffer count says).
int64_t slots_in_memory(const Set& s) {
  if (s.buffers < 1) return 0;
  return static_cast<int64_t>(game_records_present(s.slots, tex_file_slot::kBytes, static_cast<uint64_t>(s.buffers)));
}

// Calls fn(q) for the pages q of [first, last] (at most one per buffer) in increasing order,
// passing over those whose slot does not lie in the game's memory: the walk visits each slot
// there is once, however large the ring's count.
template <typename Fn>
void for_each_window_page(const Set& s, int32_t first, int32_t last, Fn fn) {
  const int64_t room = slots_in_memory(s);
  for (int64_t q = first; q <= last;) {
    const int64_t index = q % s.buffers;
    if (index >= room) {
      q += s.buffers - index;  // on to the page of the array's first slot
      continue;
    }
    if (!work_take(kLoadUnits, kSets)) return;  // the pages past it are not loaded ahead
    fn(static_cast<int32_t>(q));
    ++q;
  }
}

// The loads ahead of a set that has just loaded page p: the next page of a double buffer, every
// other existing page of a ring's window in increasing order.
void load_ahead(Ctx* ctx, const Set& s, int32_t p, bool cancel_first) {
  if (s.buffers == 2) {
    if (s.exists(static_cast<int64_t>(p) + 1)) {
      if (cancel_first) cancel(ctx, s, p + 1);
      load(ctx, s, p + 1);
    }
    page_set = 1;
  } else if (s.buffers >= 3) {
    for_each_window_page(s, first_page(window_first(s, p)), last_page(s, window_last(s, p)), [&](int32_t q) {
      if (q == p || !s.exists(q)) return;
      if (cancel_first) cancel(ctx, s, q);
      load(ctx, s, q);
    });
  }
}

// The stop branch of TexFileSetInit: the handles of the pages a file set would load are
// forgotten, nothing is loaded or shown.
void forget_loads(const Set& s) {
  const int32_t p = s.page();
  if (p < 0) return;  // a page the set does not have: its slot would not exist
  auto forget = [&](int32_t q) {
    if (s.has_slot(q)) mem_write32(s.slot(q) + tex_file_slot::kHandle, 0xFFFFFFFFu);
  };
  forget(p);
  if (s.buffers == 2) {
    if (s.exists(static_cast<int64_t>(p) + 1)) forget(p + 1);
  } else if (s.buffers >= 3) {
    const int32_t first = first_page(window_first(s, p));
    const int32_t last = last_page(s, static_cast<int64_t>(first) + s.buffers - 1);
    for_each_window_page(s, first, last, [&](int32_t q) {
      if (q != p && s.exists(q)) forget(q);
    });
  }
}

}  // namespace

void reset_tex_file_reports_for_tests() {
  said_no_buffers.reset();
  said_bad_image.reset();
}

// a0 = bank: loads or decompresses the current page of every set, starts the loads ahead and
// shows the pages. With TexFileSysInitStop set it loads nothing, once.
void TexFileSetInit(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const GuestAddr header = header_of(bank);
  if (header == 0) return;
  if (TexFileSysInitStop.get() != 0) {
    for_each_set(header, [&](GuestAddr entry) {
      if (!work_take(kSetReadUnits, kSets)) return false;
      const Set s = set_of(header, entry);
      if (s.file_pages() && usable(s)) forget_loads(s);
      return true;
    });
    page_set = 1;
    TexFileSysInitStop = 0;
    return;
  }
  for_each_set(header, [&](GuestAddr entry) {
    if (!work_take(kSetReadUnits, kSets)) return false;  // the sets past it are not loaded or shown
    const Set s = set_of(header, entry);
    if (!usable(s)) return true;
    const int32_t p = s.page();
    if (p < 0) return true;  // a page the set does not have: its slot would not exist
    if (s.file_pages()) {
      load(ctx, s, p);
      wait(ctx, s, p);
      load_ahead(ctx, s, p, false);
    } else {
      decompress(ctx, s, p);
    }
    show(bank, s, p, s32(mem_read32(entry + tex_file_set::kIds)));
    return true;
  });
}

// a0 = bank, a1 = set id, a2 = direction (0 forward, else back): one page on.
void TexFileSetNext(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0), id = ctx->s32(kA1);
  const bool forward = ctx->a2() == 0;
  const GuestAddr header = header_of(bank);
  if (header == 0) return;
  const GuestAddr entry = find_set(header, id);
  if (entry == 0) return;
  const Set s = set_of(header, entry);
  if (!usable(s)) return;
  const int32_t p = s.page();
  if (forward ? !s.exists(static_cast<int64_t>(p) + 1) : p <= 0) return;
  const int32_t np = forward ? p + 1 : p - 1;
  if (!s.exists(np)) return;
  mem_write32(entry + tex_file_set::kPage, static_cast<uint32_t>(np));
  if (!s.file_pages()) {
    decompress(ctx, s, np);
  } else if (s.buffers == 1) {
    cancel(ctx, s, np);
    load(ctx, s, np);
    wait(ctx, s, np);
  } else if (s.buffers == 2) {
    // page_set says which neighbour the other buffer was loaded with.
    if (forward ? page_set.get() == 0 : page_set.get() != 0) {
      cancel(ctx, s, np);
      load(ctx, s, np);
    }
    wait(ctx, s, np);
    const int32_t ahead = forward ? np + 1 : np - 1;
    if (s.exists(ahead)) {
      cancel(ctx, s, ahead);
      load(ctx, s, ahead);
      page_set = forward ? 1 : 0;
    }
  } else {
    wait(ctx, s, np);
    const int64_t entering = forward ? window_last(s, np) : window_first(s, np);
    if (s.exists(entering)) {
      cancel(ctx, s, static_cast<int32_t>(entering));
      load(ctx, s, static_cast<int32_t>(entering));
    }
  }
  show(bank, s, np, id);
}

// a0 = bank, a1 = set id, a2 = page: the set moved to that page.
void TexFileSetPage(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0), id = ctx->s32(kA1), p = ctx->s32(kA2);
  const GuestAddr header = header_of(bank);
  if (header == 0) return;
  const GuestAddr entry = find_set(header, id);
  if (entry == 0) return;
  const Set s = set_of(header, entry);
  if (!usable(s) || !s.exists(p)) return;
  mem_write32(entry + tex_file_set::kPage, static_cast<uint32_t>(p));
  if (s.file_pages()) {
    cancel(ctx, s, p);
    load(ctx, s, p);
    wait(ctx, s, p);
    load_ahead(ctx, s, p, true);
  } else {
    decompress(ctx, s, p);
  }
  show(bank, s, p, id);
}

// Trigger action 504: a0 = set id, a1 = direction, a2 = bank.
void tnTrigTexFileSetNext(Ctx* ctx) {
  const uint32_t id = ctx->a0(), direction = ctx->a1(), bank = ctx->a2();
  call_game_args(ctx, TexFileSetNext, bank, id, direction);
}

// Trigger action 503: a0 = set id, a1 = page mode (0: the page is trigger variable a3 of scope
// a2, else a3 itself), t0 = bank.
void tnTrigTexFileSetPage(Ctx* ctx) {
  const uint32_t id = ctx->a0(), mode = ctx->a1(), scope = ctx->a2(), value = ctx->a3(), bank = ctx->t0();
  uint32_t page = value;
  if (mode == 0) {
    call_game_args(ctx, ssTrigGetVariable, value & 0xFFFFu, scope, bank);
    page = ctx->v0();
  }
  call_game_args(ctx, TexFileSetPage, bank, id, page);
}

}  // namespace gm3::game
