// The identifier table (open addressing, each node keeps its full hash) that
// the preprocessor and the compiler's string pool share, and the line maps
// that turn 32-bit source locations into file, line and column.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"
#include "fe_gen/directive_table.h"

namespace {

// A block of the table's own area, chained to the previous one.
struct AreaBlock {
  AreaBlock* next;
};

// Puts a header in front of every allocation and returns the memory just behind it, so
// identifier_table_destroy can free entries and names by walking the chain. The memory is zeroed,
// and null means nothing was linked.
void* areaAllocate(identifier_table* t, size_t size) {
  auto* b = static_cast<AreaBlock*>(compiler_xcalloc(1, sizeof(AreaBlock) + size));
  if (!b) return nullptr;
  b->next = static_cast<AreaBlock*>(t->nameArea);
  t->nameArea = b;
  // Only the header is counted, so areaBytes is bookkeeping cost and not the total size of the
  // area.
  t->areaBytes += sizeof(AreaBlock);
  return b + 1;
}

// Enters a node into a slot array by its stored hash (the first empty slot
// of its probe sequence).
void reenter(identifier_entry** slots, uint32_t mask, identifier_entry* node) {
  // Must probe exactly as identifier_table_lookup_with_hash does, with the same start and step, or
  // moved nodes would no longer be found.
  uint32_t index = node->hash & mask;
  const uint32_t step = ((node->hash * 17) & mask) | 1;
  while (slots[index] && slots[index] != kDeletedSlot) index = (index + step) & mask;
  slots[index] = node;
}

// Doubles the slot array and re-enters every live node by its stored hash. Deleted markers are
// dropped on the way. Nodes themselves do not move, so pointers to them stay valid, while pointers
// into the old slot array do not. On failure the old array stays in use unchanged.
bool grow(identifier_table* t) {
  // At 2^30 slots one last doubling to 2^31 is still possible; beyond that the 32-bit count would
  // wrap to zero.
  if (t->slotCount > (1u << 30)) return false;
  const uint32_t count = t->slotCount * 2;
  auto* slots = static_cast<identifier_entry**>(compiler_xcalloc(count, sizeof(identifier_entry*)));
  if (!slots) return false;
  for (uint32_t i = 0; i < t->slotCount; ++i)
    if (t->slots[i] && t->slots[i] != kDeletedSlot) reenter(slots, count - 1, t->slots[i]);
  if (t->slotsOwned) compiler_xfree(t->slots);
  t->slots = slots;
  t->slotCount = count;
  t->slotsOwned = 1;
  return true;
}

// The format must take an unsigned long followed by a char. Scaling starts at ten units, so small
// sizes keep their precision: 9000 prints as 9000, while 65536 prints as 64k.
void printAmount(const char* format, uint64_t bytes) {
  char unit = ' ';
  uint64_t value = bytes;
  if (bytes >= 10 * 1024 * 1024) {
    value = bytes / (1024 * 1024);
    unit = 'M';
  } else if (bytes >= 10240) {
    value = bytes / 1024;
    unit = 'k';
  }
  fprintf(stderr, format, static_cast<unsigned long>(value), unit);
}

// Uses the same limits as scaled, so the letter always fits the number printed beside it.
char unitOf(uint64_t bytes) { return bytes < 10240 ? ' ' : bytes < 10 * 1024 * 1024 ? 'k' : 'M'; }
unsigned long scaled(uint64_t bytes) {
  return static_cast<unsigned long>(bytes < 10240              ? bytes
                                    : bytes < 10 * 1024 * 1024 ? bytes / 1024
                                                               : bytes / (1024 * 1024));
}

// The square root by Newton's iteration from the value itself.
double approxSqrt(double x) {
  if (x == 0) return 0;
  // Each round replaces s by the mean of s and x / s. For x = 4 it goes 4, 2.5, 2.05 and on
  // towards 2, stopping once a step is within 0.0001.
  double s = x;
  for (int i = 0; i < 200; ++i) {
    double d = (s - x / s) / 2;
    s -= d;
    if (d <= 0.0001 && d >= -0.0001) break;
  }
  return s;
}

}  // namespace

// Arithmetic wraps modulo 2^32, and bytes are taken as unsigned so the result does not depend on
// the signedness of char. For "a" it is 97 - 113 + 1 = -15, that is 0xFFFFFFF1.
uint32_t identifier_hash(const char* name, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) h = h * 67 + static_cast<uint8_t>(name[i]) - 113;
  return h + static_cast<uint32_t>(length);
}

// The slot count is 2^order, since the probing masks the hash with slotCount - 1. Returns null for
// an order above 30 or when either allocation fails.
identifier_table* identifier_table_create(uint32_t order) {
  if (order > 30) return nullptr;
  auto* t = static_cast<identifier_table*>(compiler_xcalloc(1, sizeof(identifier_table)));
  if (!t) return nullptr;
  t->slotCount = uint32_t{1} << order;
  compiler_hold_block(t);
  t->slots = static_cast<identifier_entry**>(compiler_xcalloc(t->slotCount, sizeof(identifier_entry*)));
  compiler_drop_block(t);
  if (!t->slots) {
    compiler_xfree(t);
    return nullptr;
  }
  // Tells grow and identifier_table_destroy that they may free the slot array.
  t->slotsOwned = 1;
  return t;
}

identifier_entry* identifier_table_lookup(identifier_table* t, const char* name, size_t length,
                                          int insert) {
  return identifier_table_lookup_with_hash(t, name, length, identifier_hash(name, length), insert);
}

// Finds the node for a spelling, or creates it when insert is nonzero. The caller's hash must
// equal identifier_hash of the same bytes, because nodes are compared by hash first and grow
// places them by it. Null means not found without insert, bad arguments or failed allocation. A
// null name is accepted only with length zero.
identifier_entry* identifier_table_lookup_with_hash(identifier_table* t, const char* name,
                                                    size_t length, uint32_t hash, int insert) {
  if (!t || !t->slots || length > UINT32_MAX / 2 || (length && !name)) return nullptr;
  ++t->searches;
  const uint32_t mask = t->slotCount - 1;
  uint32_t index = hash & mask;
  identifier_entry** deleted = nullptr;
  identifier_entry* node = t->slots[index];
  // Comparing hash and length first keeps memcmp for likely matches. Names may contain zero bytes,
  // as the length decides.
  auto matches = [&](identifier_entry* n) {
    return n->hash == hash && n->length == length && (length == 0 || memcmp(n->name, name, length) == 0);
  };
  if (node && node != kDeletedSlot && matches(node)) return node;
  if (node) {
    if (node == kDeletedSlot) deleted = &t->slots[index];
    // The step is forced odd, and an odd step in a power-of-two table reaches every slot before
    // repeating. With 8192 slots, "a" starts at slot 8177 and steps by 7937.
    const uint32_t step = ((hash * 17) & mask) | 1;
    for (;;) {
      ++t->collisions;
      index = (index + step) & mask;
      node = t->slots[index];
      if (!node) break;
      // A deleted slot does not end the search, since the name may lie further along its sequence.
      // The first one is remembered for reuse by an insertion.
      if (node == kDeletedSlot) {
        if (!deleted) deleted = &t->slots[index];
      } else if (matches(node)) {
        return node;
      }
    }
  }
  if (!insert) return nullptr;
  // This points into the current slot array, so an allocateEntry or allocateName hook must not
  // replace that array.
  identifier_entry** slot = deleted ? deleted : &t->slots[index];
  identifier_entry* e = t->allocateEntry
                            ? t->allocateEntry(t)
                            : static_cast<identifier_entry*>(areaAllocate(t, sizeof(identifier_entry)));
  // The slot is written only after both allocations succeed, so a failure leaves the table's
  // contents as they were.
  if (!e) return nullptr;
  auto* copy = static_cast<char*>(t->allocateName ? t->allocateName(length + 1)
                                                  : areaAllocate(t, length + 1));
  if (!copy) return nullptr;
  if (length) memcpy(copy, name, length);
  copy[length] = '\0';
  // Only these three fields are set. The area gives zeroed memory for the rest; with an
  // allocateEntry hook they hold whatever the hook left there.
  e->name = copy;
  e->length = static_cast<uint32_t>(length);
  e->hash = hash;
  *slot = e;
  ++t->entryCount;
  // Grows at three quarters full, for 8192 slots at 6144 entries, which keeps probe sequences
  // short. The slot pointer is stale afterwards, but e is still good.
  if (uint64_t{t->entryCount} * 4 >= uint64_t{t->slotCount} * 3) grow(t);
  return e;
}

// Visits live nodes in slot order, not in order of insertion, until the callback returns zero. A
// callback that inserts names may trigger grow, after which nodes can be skipped or visited twice.
void identifier_table_walk(identifier_table* t,
                           int (*callback)(glslpp_reader*, identifier_entry*, void*), void* data) {
  if (!t || !callback) return;
  for (uint32_t i = 0; i < t->slotCount; ++i) {
    identifier_entry* n = t->slots[i];
    if (n && n != kDeletedSlot && !callback(t->reader, n, data)) return;
  }
}

void identifier_table_statistics(const identifier_table* t) {
  if (!t) return;
  uint64_t deleted = 0, nodes = 0, total = 0, longest = 0, squares = 0;
  for (uint32_t i = 0; i < t->slotCount; ++i) {
    const identifier_entry* n = t->slots[i];
    if (n == kDeletedSlot) {
      ++deleted;
    } else if (n) {
      ++nodes;
      total += n->length;
      squares += uint64_t{n->length} * n->length;
      if (n->length > longest) longest = n->length;
    }
  }
  // Stands in as divisor, so an empty table does not divide by zero.
  const double count = t->entryCount ? t->entryCount : 1;
  fprintf(stderr, "\nString pool\nentries\t\t%lu\n", static_cast<unsigned long>(t->entryCount));
  fprintf(stderr, "identifiers\t%lu (%.2f%%)\n", static_cast<unsigned long>(nodes),
          nodes * 100.0 / count);
  fprintf(stderr, "slots\t\t%lu\n", static_cast<unsigned long>(t->slotCount));
  fprintf(stderr, "deleted\t\t%lu\n", static_cast<unsigned long>(deleted));
  // With an allocateName hook the names lie outside the area, so no overhead is reported.
  const uint64_t overhead = t->allocateName ? 0 : t->areaBytes;
  fprintf(stderr, "bytes\t\t%lu%c (%lu%c overhead)\n", scaled(total), unitOf(total),
          scaled(overhead), unitOf(overhead));
  printAmount("table size\t%lu%c\n", uint64_t{t->slotCount} * sizeof(void*));
  const double searches = t->searches ? t->searches : 1;
  fprintf(stderr, "coll/search\t%.4f\n", t->collisions / searches);
  fprintf(stderr, "ins/search\t%.4f\n", t->entryCount / searches);
  const double mean = nodes ? double(total) / double(nodes) : 0;
  // The variance is the mean of the squares less the square of the mean. Lengths 2 and 4 give 20 /
  // 2 - 3 * 3 = 1.
  const double variance = nodes ? double(squares) / double(nodes) - mean * mean : 0;
  if (variance < 0) {
    // Rounding can make a tiny negative value; a real one is a broken count.
    if (variance < -1e-6) {
      report_internal_failure(__FILE__, __LINE__, "identifier_table_statistics");
      return;
    }
  }
  fprintf(stderr, "avg. entry\t%.2f bytes (+/- %.2f)\n", mean,
          approxSqrt(variance < 0 ? 0 : variance));
  fprintf(stderr, "longest entry\t%lu\n", static_cast<unsigned long>(longest));
}

// Frees the area chain, the slot array if owned, and the table. Memory from the allocateEntry and
// allocateName hooks is not touched and remains with whoever supplied them.
void identifier_table_destroy(identifier_table* t) {
  if (!t) return;
  for (auto* b = static_cast<AreaBlock*>(t->nameArea); b;) {
    AreaBlock* next = b->next;
    compiler_xfree(b);
    b = next;
  }
  if (t->slotsOwned) compiler_xfree(t->slots);
  compiler_xfree(t);
}

// ---- Line maps.

void glslpp_line_maps_init(glslpp_line_maps* set) {
  // The allocation hooks are saved across the reset, so a caller sets them before this call. They
  // must hold a valid function or null, which selects realloc and free.
  void* (*reallocate)(void*, size_t) = set->reallocate;
  void (*release)(void*) = set->release;
  *set = {};
  // Zero is a valid map index, so -1 stands for no listing printed yet.
  set->lastListed = -1;
  set->reallocate = reallocate;
  set->release = release;
}

void glslpp_line_maps_free(glslpp_line_maps* set) {
  if (!set) return;
  // Every file still entered, from the last map outwards; the main file
  // is never left.
  if (set->maps && set->used) {
    for (uint32_t i = set->used - 1, guard = 0; guard < set->used; ++guard) {
      const glslpp_line_map* m = &set->maps[i];
      // An including map always comes before the map it includes, so the index must fall at every
      // step; anything else ends the walk.
      if (m->includingMap < 0 || uint32_t(m->includingMap) >= i) break;
      fprintf(stderr, "line-map: file \"%s\" entered but not left\n", m->file ? m->file : "");
      i = uint32_t(m->includingMap);
    }
  }
  if (set->maps) {
    if (set->release)
      set->release(set->maps);
    else
      free(set->maps);
  }
  set->maps = nullptr;
  set->used = set->allocated = 0;
}

// Appends a map that starts just above the highest location given out, so starts grow strictly and
// glslpp_line_maps_lookup can search by halves. The array may move here, so map pointers from
// before the call must not be used after it. The file string is stored by pointer and has to
// outlive the set.
glslpp_line_map* glslpp_line_maps_add(glslpp_line_maps* set, int reason, int kind, const char* file,
                                      uint32_t line) {
  if (!set) return nullptr;
  const uint32_t start = set->highestLocation + 1;
  if (set->used && start < set->maps[set->used - 1].start) {
    // Locations only grow: a map below the last one is a broken invariant.
    report_internal_failure(__FILE__, __LINE__, "glslpp_line_maps_add");
    return nullptr;
  }
  if (set->used == set->allocated) {
    // Capacity runs 0, 256, 768, 1792 and so on, computed in 64 bits so the check below sees the
    // true value.
    const uint64_t capacity = uint64_t{set->allocated} * 2 + 256;
    if (capacity > UINT32_MAX / sizeof(glslpp_line_map)) {
      report_internal_failure(__FILE__, __LINE__, "glslpp_line_maps_add");
      return nullptr;
    }
    const size_t bytes = size_t(capacity) * sizeof(glslpp_line_map);
    void* grown = set->reallocate ? set->reallocate(set->maps, bytes) : realloc(set->maps, bytes);
    if (!grown) {
      report_out_of_memory(bytes);
      return nullptr;
    }
    set->maps = static_cast<glslpp_line_map*>(grown);
    // realloc leaves the added part undefined, so it is cleared before maps are built in it.
    memset(set->maps + set->allocated, 0,
           (size_t(capacity) - set->allocated) * sizeof(glslpp_line_map));
    set->allocated = static_cast<uint32_t>(capacity);
  }
  glslpp_line_map* map = &set->maps[set->used];
  if (file && *file == '\0') file = "<stdin>";
  // With no file open there is nothing to rename or leave, so the first map is always an entry.
  if (set->depth == 0) reason = kMapEnter;
  const glslpp_line_map* from = nullptr;
  if (reason == kMapLeave) {
    const glslpp_line_map* last = &set->maps[set->used - 1];
    if (last->includingMap < 0) {
      // Leaving the main file without naming a next one is the end of input: depth drops and no
      // map is added, so null here is not an error.
      if (!file) {
        --set->depth;
        return nullptr;
      }
      fprintf(stderr, "line-map: file \"%s\" left but not entered\n", file);
      reason = kMapRename;
    } else {
      from = &set->maps[last->includingMap];
      // A wrong name is only reported. The file and line still come from the includer's map below,
      // not from the arguments.
      if (file && (!from->file || strcmp(from->file, file) != 0))
        fprintf(stderr, "line-map: file \"%s\" left but not entered\n", file);
    }
  }
  map->reason = static_cast<uint8_t>(reason);
  map->systemHeaderKind = static_cast<uint8_t>(kind);
  map->start = start;
  map->file = file;
  map->line = line;
  map->sourceStringMap = 0;
  if (from) {
    map->file = from->file;
    map->systemHeaderKind = from->systemHeaderKind;
    // The map after the includer's is the one that entered the included file. Reading its start in
    // the includer's terms gives the line at which the includer resumes.
    const glslpp_line_map* after = from + 1;
    map->line = glslpp_map_line_of(from, after->start);
  }
  // With no column bits each location stands for one line, until glslpp_line_start chooses a
  // width.
  map->columnBits = 0;
  set->cache = set->used++;
  set->highestLocation = set->highestLine = start;
  set->columnHint = 0;
  if (reason == kMapEnter) {
    // The count has already been raised, so used - 2 is the map before this one, the includer.
    // With one map present, the second gets 0.
    map->includingMap = set->depth == 0 ? -1 : static_cast<int32_t>(set->used) - 2;
    ++set->depth;
    if (set->traceIncludes) {
      // Depth already includes this file, so the main file prints no dots and a file it includes
      // prints one.
      for (uint32_t i = 1; i < set->depth; ++i) fputc('.', stderr);
      fprintf(stderr, " %s\n", map->file ? map->file : "");
    }
  } else if (reason == kMapRename) {
    // A rename stays at the same include level, so it inherits the includer of the map before it.
    map->includingMap = set->used >= 2 ? map[-1].includingMap : -1;
  } else {
    --set->depth;
    map->includingMap = from->includingMap;
  }
  return map;
}

// Returns the location of column 0 of a line and makes it the current line; hint is the widest
// column expected. The last map is reused where possible, otherwise its width changes or a new map
// is added. Zero means failure, with no map or no locations left.
uint32_t glslpp_line_start(glslpp_line_maps* set, uint32_t line, uint32_t hint) {
  if (!set || !set->used) return 0;
  glslpp_line_map* map = &set->maps[set->used - 1];
  const uint32_t highest = set->highestLocation;
  const uint32_t lastLine = glslpp_map_line_of(map, set->highestLine);
  const int64_t delta = int64_t{line} - int64_t{lastLine};
  uint32_t r;
  const uint32_t bitsNow = map->columnBits;
  // A new layout is needed when the line goes backwards, when a jump would waste many locations,
  // when the hint does not fit, or when short lines use a wide layout. At 7 bits a jump of 142
  // lines still passes (994), while 143 does not (1001).
  if (delta < 0 || (delta > 10 && delta * bitsNow > 1000) || uint64_t{hint} >= (uint64_t{1} << bitsNow) ||
      (hint <= 80 && bitsNow >= 10)) {
    uint32_t bits;
    // Very long lines, or a location space three quarters used, give up columns and spend one
    // location per line.
    if (hint > 100000 || highest > 0xC0000000u) {
      bits = 0;
      hint = 0;
      if (highest > 0xF0000000u) return 0;  // locations are exhausted
    } else {
      // At least 7 bits are used, and hint is rounded up to the full range: 100 gives 7 bits and
      // 128 columns, 200 gives 8 bits and 256.
      bits = 7;
      while (hint >= (1u << bits)) ++bits;
      hint = 1u << bits;
    }
    // The width may change in place only while the map still covers just its first line and the
    // highest column fits. Otherwise locations already handed out would decode to other lines or
    // columns.
    if (delta < 0 || lastLine != map->line || glslpp_map_column_of(map, highest) >= (1u << bits)) {
      map = glslpp_line_maps_add(set, kMapRename, map->systemHeaderKind, map->file, line);
      if (!map) return 0;
    }
    map->columnBits = static_cast<uint8_t>(bits);
    const uint64_t location = uint64_t{map->start} + (uint64_t{line - map->line} << bits);
    if (location > 0xFFFFFFFFu) return 0;
    r = static_cast<uint32_t>(location);
    set->columnHint = hint;
  } else {
    const uint64_t location = uint64_t{set->highestLine} + (uint64_t(delta) << bitsNow);
    if (location > 0xFFFFFFFFu) return 0;
    r = static_cast<uint32_t>(location);
  }
  set->highestLine = r;
  if (r > set->highestLocation) set->highestLocation = r;
  return r;
}

// Gives the location of a column on the line last started by glslpp_line_start, widening the
// layout if the column does not fit.
uint32_t glslpp_location_for_column(glslpp_line_maps* set, uint32_t column) {
  if (!set || !set->used) return 0;
  uint32_t r = set->highestLine;
  if (column >= set->columnHint) {
    if (r >= 0xC000000u || column > 100000) return r;  // columns are given up
    // Asks for 50 columns more than needed, so the next few tokens do not each force a new layout.
    // Column 130 in a 128-column layout asks for 180 and gets 256.
    r = glslpp_line_start(set, glslpp_map_line_of(&set->maps[set->used - 1], r), column + 50);
    if (r == 0) return 0;
    // Still too small means columns were given up, so the start of the line is the best answer.
    if (column >= set->columnHint) return r;
  }
  r += column;
  if (r > set->highestLocation) set->highestLocation = r;
  return r;
}

// Finds the last map starting at or below the location. Null is returned for location 0, which
// belongs to no map, and for anything below the first map.
const glslpp_line_map* glslpp_line_maps_lookup(const glslpp_line_maps* set, uint32_t location) {
  if (!set || !set->maps || !set->used || location == 0) return nullptr;
  if (location < set->maps[0].start) return nullptr;
  uint32_t cache = set->cache < set->used ? set->cache : 0;
  const glslpp_line_map* maps = set->maps;
  // Neighbouring queries mostly hit the same map, so the cached one is tried before searching.
  if (location >= maps[cache].start &&
      (cache + 1 >= set->used || location < maps[cache + 1].start))
    return &maps[cache];
  uint32_t lo, hi;
  if (location >= maps[cache].start) {
    lo = cache;
    hi = set->used;
  } else {
    lo = 0;
    hi = cache;
  }
  // Throughout, maps[lo] starts at or below the location, and hi is either the end or a map
  // starting above it. The loop ends when lo is the answer.
  while (hi - lo > 1) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (location < maps[mid].start)
      hi = mid;
    else
      lo = mid;
  }
  // The lookup writes to the set despite the const parameter, so concurrent lookups on one set
  // need a lock.
  const_cast<glslpp_line_maps*>(set)->cache = lo;
  return &maps[lo];
}

// Prints the include chain from the innermost includer out to the main file. The map must be an
// element of set->maps, because its index is found by pointer subtraction.
void glslpp_print_containing_files(glslpp_line_maps* set, const glslpp_line_map* map) {
  if (!set || !map || map->includingMap < 0) return;
  const int32_t index = static_cast<int32_t>(map - set->maps);
  // Several messages in a row from the same map print the chain once.
  if (set->lastListed == index) return;
  set->lastListed = index;
  bool first = true;
  for (int32_t i = map->includingMap; i >= 0 && uint32_t(i) < set->used;
       i = set->maps[i].includingMap) {
    const glslpp_line_map* m = &set->maps[i];
    // The location just before the next map's start is the last one used in the includer, which
    // gives the line of the include. The last map has no successor, so the current line is used.
    const uint32_t next = uint32_t(i) + 1 < set->used ? set->maps[i + 1].start : set->highestLine;
    const uint32_t lastLine = glslpp_map_line_of(m, next > m->start ? next - 1 : m->start);
    fprintf(stderr, first ? "In file included from %s:%u" : ",\n                 from %s:%u",
            m->file ? m->file : "", lastLine);
    first = false;
  }
  fputs(":\n", stderr);
}

// ---- The reader's side of the table.

namespace {

// The position matters: glslpp_init_identifiers stores the node of entry i in
// special.extensions[i], so reordering this list changes what each index means. The same holds for
// the three lists below.
constexpr const char* kExtensionNames[25] = {
    "GL_3DL_array_objects", "GL_ARB_geometry_shader4", "ARB_geometry_shader4",
    "GL_EXT_bindable_uniform", "EXT_bindable_uniform", "GL_EXT_gpu_shader4", "EXT_gpu_shader4",
    "GL_EXT_texture_array", "EXT_texture_array", "GL_ARB_draw_instanced", "ARB_draw_instanced",
    "GL_EXT_geometry_shader4", "EXT_geometry_shader4", "GL_ARB_texture_rectangle",
    "ARB_texture_rectangle", "GL_ARB_compatibility", "ARB_compatibility",
    "GL_ARB_shader_bit_encoding", "ARB_shader_bit_encoding", "GL_OES_EGL_image_external",
    "OES_EGL_image_external", "GL_OES_texture_3D", "OES_texture_3D", "GL_ARB_texture_multisample",
    "ARB_texture_multisample"};
constexpr const char* kUnsupportedNames[3] = {"GL_ARB_uniform_buffer_object",
                                              "GL_ARB_explicit_attrib_location",
                                              "ARB_explicit_attrib_location"};
constexpr const char* kBehaviourNames[4] = {"enable", "warn", "require", "disable"};
// The brackets belong to the names: "optimize(on)" is entered as one node, not as separate tokens.
constexpr const char* kWordNames[6] = {"optimize(on)", "optimize(off)", "debug(on)",
                                       "debug(off)",   "core",          "compatibility"};

// Needs t->reader to be set before the first insertion. These nodes live in the reader's obstack,
// not in the table's area.
identifier_entry* makeReaderNode(identifier_table* t) {
  return static_cast<identifier_entry*>(
      glslpp_obstack_alloc(&t->reader->nodeObstack, sizeof(identifier_entry)));
}

// Strips the macro definition but leaves the node in the table, with its name, its directive mark
// and any flags outside this mask. Returning 1 keeps the walk going.
int undefineNode(glslpp_reader*, identifier_entry* n, void*) {
  n->typeAndFlags &= static_cast<uint16_t>(
      ~(kNodeTypeMask | kNodePoisoned | kNodeBuiltin | kNodeDisabled | kNodeUsed));
  n->value = nullptr;
  return 1;
}

}  // namespace

// Always inserts, so null can only mean bad arguments or failed allocation.
identifier_entry* glslpp_lookup(glslpp_reader* reader, const char* name, size_t length) {
  return identifier_table_lookup(reader->hashTable, name, length, 1);
}

// Attaches a table to the reader, creating one of 8192 slots when none is given, and enters the
// names the preprocessor treats specially. Only a table made here is marked as owned. If creation
// fails, the reader is left without these nodes.
void glslpp_init_identifiers(glslpp_reader* r, identifier_table* table) {
  if (!table) {
    table = identifier_table_create(13);
    if (!table) return;
    table->reader = r;
    table->allocateEntry = makeReaderNode;
    r->ownsHashTable = 1;
  }
  table->reader = r;
  r->hashTable = table;
  auto enter = [&](const char* name) { return glslpp_lookup(r, name, strlen(name)); };
  for (int i = 0; i < glslpp_directive_count; ++i) {
    identifier_entry* n = glslpp_lookup(r, glslpp_directive_table[i].name, glslpp_directive_table[i].length);
    // The low bit marks a directive and the index sits above it, so that index 0 differs from no
    // directive: index 0 gives 1, index 3 gives 7.
    if (n) n->directive = static_cast<uint8_t>(1 | (i << 1));
  }
  // One spelling always yields the same node, so keeping these pointers lets a name be recognised
  // by address instead of by text.
  glslpp_special_nodes& sp = r->special;
  sp.defined = enter("defined");
  sp.trueNode = enter("true");
  sp.falseNode = enter("false");
  sp.vaArgs = enter("__VA_ARGS__");
  if (sp.vaArgs) sp.vaArgs->typeAndFlags |= kNodeCheckOnUse;
  for (int i = 0; i < 25; ++i) sp.extensions[i] = enter(kExtensionNames[i]);
  for (int i = 0; i < 3; ++i) sp.unsupported[i] = enter(kUnsupportedNames[i]);
  for (int i = 0; i < 4; ++i) sp.behaviours[i] = enter(kBehaviourNames[i]);
  sp.all = enter("all");
  for (int i = 0; i < 6; ++i) sp.words[i] = enter(kWordNames[i]);
}

void glslpp_clear_identifier_flags(glslpp_reader* r) {
  identifier_table_walk(r->hashTable, undefineNode, nullptr);
}

void glslpp_walk_identifiers(glslpp_reader* r,
                             int (*callback)(glslpp_reader*, identifier_entry*, void*), void* data) {
  identifier_table_walk(r->hashTable, callback, data);
}

void glslpp_destroy_identifiers(glslpp_reader* r) {
  if (r->ownsHashTable) {
    // The nodes of an owned table lie in the obstack, so both go together and every node pointer,
    // including those in special, dies here. A table supplied by the caller is only detached.
    identifier_table_destroy(r->hashTable);
    glslpp_obstack_free_all(&r->nodeObstack);
  }
  r->hashTable = nullptr;
  r->ownsHashTable = 0;
}
