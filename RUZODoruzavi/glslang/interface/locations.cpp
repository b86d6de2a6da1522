// Attribute and fragment-output locations: usage indices and locations of
// the vertex attributes, colour slots and locations of the fragment outputs.
#include "interface/locations.h"

#include <cstring>

#include "interface/codes.h"
#include "interface/glsl_interface_impl.h"
#include "interface/layouts.h"
#include "interface/thread_state.h"
#include "interface/unwind.h"

namespace {

// Version words above these are GLSL ES 3.00 or later; the explicit-location
// and the binding checks use different thresholds.
constexpr uint32_t kEsExplicitOverlapVersion = 0x3FFF;
// esAtLeast tests with a strict greater-than, so a version word equal to a threshold stays below
// it. A word such as 0x3000 lies between the two: overlapping bindings fail the link, overlapping
// explicit locations do not.
constexpr uint32_t kEsBindingOverlapVersion = 0x2000;

// Locations 0 to 31 that a pass has taken.
struct LocationSet {
  uint32_t bits = 0;
  // A location outside the set reads as free and take() ignores it, which also keeps the shift
  // below the word's width. Callers must therefore compare with their limit themselves; the set
  // never reports an overflow.
  bool used(uint32_t location) const {
    return location < kLocationSetBits && ((bits >> location) & 1u) != 0;
  }
  void take(uint32_t location) {
    if (location < kLocationSetBits) bits |= 1u << location;
  }
};

uint32_t cutLimit(uint32_t limit) { return limit < kLocationSetBits ? limit : kLocationSetBits; }

bool fail(ProgramObject* program) {
  program->statusWord = kCodeFailureLinkStatus;
  return false;
}

// A fault of the link's own: reported, recorded and failing with status 5.
bool faultFail(ProgramObject* program) {
  program->statusWord = kLinkFaultStatus;
  return false;
}

// The mapped records of one vector with a handled flag each.
template <typename R>
struct RecordList {
  R** records = nullptr;
  uint32_t count = 0;
  // Runs parallel to records. A set flag keeps the record out of nextPick, which is how the
  // earlier passes shield what they placed from the automatic one.
  uint8_t* handled = nullptr;
};

template <typename R>
bool recordList(int vector, RecordList<R>* list, const char* function) {
  compiler_thread_state* s = current_compiler_thread_state();
  if (!s) {
    link_fault(function, "no link state on this thread");
    return false;
  }
  vec_heap_ptr* v = s->link.mappedVectors[vector];
  list->count = v ? v->count : 0;
  // A missing vector gives an empty list and still succeeds. The record pointers are the vector's
  // own slots, so writes through them change the thread's records.
  list->records = v ? reinterpret_cast<R**>(vec_heap_ptr_slots(v)) : nullptr;
  list->handled = static_cast<uint8_t*>(gc_alloc_cleared_object(list->count + 1));
  if (!list->handled) {
    link_fault(function, "out of memory for %u flags", list->count + 1);
    return false;
  }
  return true;
}

template <typename R>
bool positionUsed(const RecordList<R>& list) {
  for (uint32_t i = 0; i < list.count; ++i)
    if (list.records[i]->usage == kUsagePosition) return true;
  return false;
}

// The next automatic pick: the first unhandled generic record, replaced by
// any later one with strictly more rows; marked handled. -1 when none is left.
template <typename R>
int64_t nextPick(RecordList<R>* list) {
  int64_t pick = -1;
  for (uint32_t i = 0; i < list->count; ++i) {
    R* r = list->records[i];
    if (list->handled[i] || r->usage != kUsageUser) continue;
    // Strictly more rows, so equal records keep list order: rows 2, 4, 4 are picked as the second,
    // the third, then the first.
    if (pick < 0 || r->registerCount > list->records[pick]->registerCount) pick = i;
  }
  if (pick >= 0) list->handled[pick] = 1;
  return pick;
}

enum class Window { kFound, kNone, kBeyond };

// The first free window of n locations whose start lies in [from, limit).
// A window that is free but reaches past the limit is kBeyond: nothing
// outside the limit is ever taken.
Window findWindow(const LocationSet& used, uint32_t from, uint64_t n, uint32_t limit,
                  uint32_t* start) {
  for (uint32_t s = from; s < limit; ++s) {
    bool free = true;
    // Stops at the limit, so a window running off the end still counts as free and is told apart
    // below. With limit 16, locations 0 to 13 taken and n = 4, start 14 is free as far as 15, but
    // 14 + 4 = 18 gives kBeyond. Starts are tried upwards, so kBeyond also means that no window
    // fits.
    for (uint64_t k = 0; k < n && s + k < limit; ++k)
      if (used.used(uint32_t(s + k))) {
        free = false;
        break;
      }
    if (!free) continue;
    *start = s;
    return s + n > limit ? Window::kBeyond : Window::kFound;
  }
  return Window::kNone;
}

void takeWindow(LocationSet* used, uint32_t start, uint64_t n) {
  for (uint64_t k = 0; k < n; ++k) used->take(uint32_t(start + k));
}

// Array base names already placed by the automatic pass, with their first
// location (collected heap).
struct PlacedArray {
  PlacedArray* next;
  char* base;
  uint32_t location;
};

// The automatic locations of the attribute second pass and of the fragment
// outputs: largest first, the elements of one array in one window.
template <typename R>
bool placeAutomatically(ProgramObject* program, RecordList<R>* list, LocationSet* used,
                        uint32_t limit, const char* function) {
  PlacedArray* placed = nullptr;
  bool ok = true;
  for (int64_t pick; (pick = nextPick(list)) >= 0;) {
    R* r = list->records[pick];
    uint64_t n = r->registerCount;
    bool element = r->arraySize >= 2;
    char* base = nullptr;
    uint32_t index = 0;
    if (element) {
      size_t length = 0;
      ParseArrayedName(r->name, nullptr, 0, &length, &index);
      base = static_cast<char*>(gc_alloc_cleared_object(length + 1));
      if (!base) {
        link_fault(function, "out of memory for %zu bytes", length + 1);
        return faultFail(program);
      }
      ParseArrayedName(r->name, base, length + 1, &length, &index);
      PlacedArray* a = placed;
      while (a && strcmp(a->base, base) != 0) a = a->next;
      if (a) {
        r->location = index + a->location;
        continue;
      }
      // Reserves room for the whole array at its first picked element, or later elements could
      // find their places taken by other records. Three elements of one register starting at 4
      // keep 4, 5 and 6; index 2 lands on 6.
      n *= uint32_t(r->arraySize);
    }
    uint32_t start = 0;
    Window w = findWindow(*used, 0, n, limit, &start);
    uint32_t listed = r->location;
    if (w == Window::kFound) {
      takeWindow(used, start, n);
      // The element picked first sits at its own index inside the window.
      r->location = start + index;
      // Lists the window start, not the location of this element. If index 2 is picked first and
      // the window starts at 4, it gets 6 while the list holds 4, so index 0 later gets 4.
      listed = start;
    } else {
      if (w == Window::kBeyond)
        link_fault(function, "%s needs %llu locations from %u, past the limit of %u", r->name,
                   static_cast<unsigned long long>(n), start, limit);
      // A record without room does not end the loop: the rest are still tried, so further
      // overflows are reported too, and the false result is returned at the end.
      ok = false;
      program->statusWord = kCodeFailureLinkStatus;
    }
    if (element) {
      auto* a = static_cast<PlacedArray*>(gc_alloc_cleared_object(sizeof(PlacedArray)));
      if (!a) {
        link_fault(function, "out of memory for %zu bytes", sizeof(PlacedArray));
        return faultFail(program);
      }
      *a = {placed, base, listed};
      placed = a;
    }
  }
  return ok;
}

bool esAtLeast(const compiler_thread_state* s, uint32_t version) {
  return (s->fe.language.glsl_mode_bits & kModeEs) != 0 && s->fe.language.glsl_version_bit > version;
}

}  // namespace

// Writes usageIndex in two steps: bindings requested by name first, then automatic picks, largest
// first, in the gaps left. vertexStage runs it before setVSAttribLocation, which writes location
// from a set of its own, so the two numberings can differ for one attribute.
bool AssignAttributeUsageIndices(ProgramObject* program) {
  static const char* const kFn = "AssignAttributeUsageIndices";
  RecordList<Attribute_Input_Register> list;
  if (!recordList(kMapVsInputs, &list, kFn)) return faultFail(program);
  const uint32_t max = program->configuration[kOglConfigMaxAttribs];
  const uint32_t limit = cutLimit(max);
  // A used position input owns location 0: the set marks it taken, a binding to 0 fails and the
  // automatic search starts at 1.
  const bool position = positionUsed(list);
  LocationSet used;
  if (position) used.take(0);

  for (uint32_t b = 0; program->attribBindings && b < max; ++b) {
    const AttribBindingRequest& row = program->attribBindings[b];
    if (!row.name) break;
    uint64_t rows = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
      Attribute_Input_Register* r = list.records[i];
      if (strcmp(r->name, row.name) != 0) {
        // Counts the registers of the records passed before the match; a name that matches nothing
        // counts the whole list. So a binding for an unknown name is ignored unless the inputs
        // together need more than max registers.
        rows += r->registerCount;
        continue;
      }
      if (r->usage != kUsageUser) return fail(program);
      if (row.location == 0 && position) return fail(program);
      r->usageIndex = row.location;
      for (uint64_t k = 0; k < r->registerCount; ++k) {
        uint64_t location = row.location + k;
        if (location >= limit || used.used(uint32_t(location))) return fail(program);
        used.take(uint32_t(location));
      }
      list.handled[i] = 1;
      break;
    }
    if (rows > max) return fail(program);
  }

  for (int64_t pick; (pick = nextPick(&list)) >= 0;) {
    Attribute_Input_Register* r = list.records[pick];
    uint32_t start = 0;
    Window w = findWindow(used, position ? 1 : 0, r->registerCount, limit, &start);
    if (w == Window::kBeyond) {
      link_fault(kFn, "%s needs %u locations from %u, past the limit of %u", r->name,
                 r->registerCount, start, limit);
      return faultFail(program);
    }
    if (w == Window::kFound) {
      r->usageIndex = start;
      takeWindow(&used, start, r->registerCount);
    }
  }
  return true;
}

// Writes location in three steps of falling priority: explicit locations, bindings by name,
// automatic placement. The handled flags and the set carry over from one step to the next, so the
// order decides who wins.
bool setVSAttribLocation(ProgramObject* program) {
  static const char* const kFn = "setVSAttribLocation";
  compiler_thread_state* s = current_compiler_thread_state();
  RecordList<Attribute_Input_Register> list;
  if (!s || !recordList(kMapVsInputs, &list, kFn)) return faultFail(program);
  const uint32_t max = program->configuration[kOglConfigMaxAttribs];
  const uint32_t limit = cutLimit(max);
  // Explicit locations are held to the thread's configuration, bindings and automatic picks to the
  // program's; the two maxima need not be equal.
  const uint32_t explicitLimit = cutLimit(s->configuration[kOglConfigMaxAttribs]);
  LocationSet used;
  if (positionUsed(list)) used.take(0);

  for (uint32_t i = 0; i < list.count; ++i) {
    Attribute_Input_Register* r = list.records[i];
    if (!r->explicitLocation) continue;
    list.handled[i] = 1;
    for (uint64_t k = 0; k < r->registerCount; ++k) {
      // Widened to 64 bits before adding, so a location near the top of the 32-bit range cannot
      // wrap to a small one and pass the limit test.
      uint64_t location = uint64_t(r->location) + k;
      if (location >= explicitLimit) return fail(program);
      if (used.used(uint32_t(location)) && esAtLeast(s, kEsExplicitOverlapVersion))
        return fail(program);
      used.take(uint32_t(location));
    }
  }

  for (uint32_t b = 0; program->attribBindings && b < max; ++b) {
    const AttribBindingRequest& row = program->attribBindings[b];
    if (!row.name) break;
    uint64_t rows = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
      Attribute_Input_Register* r = list.records[i];
      rows += r->registerCount;
      // An explicit location wins: its record is already handled, so a binding of the same name
      // passes over it.
      if (list.handled[i] || strcmp(r->name, row.name) != 0) continue;
      if (r->usage != kUsageUser) return fail(program);
      r->location = row.location;
      for (uint64_t k = 0; k < r->registerCount; ++k) {
        uint64_t location = row.location + k;
        // A bound attribute must fit below the maximum as a whole.
        if (location >= limit) return fail(program);
        if (used.used(uint32_t(location)) && esAtLeast(s, kEsBindingOverlapVersion))
          return fail(program);
        used.take(uint32_t(location));
      }
      list.handled[i] = 1;
      break;
    }
    if (rows > max) return fail(program);
  }

  return placeAutomatically(program, &list, &used, limit, kFn);
}

bool VerifyFSVaryingOutColorIdx(ProgramObject* program) {
  static const char* const kFn = "VerifyFSVaryingOutColorIdx";
  RecordList<Varying_Output_Register> list;
  if (!recordList(kMapPsOutputs, &list, kFn)) return faultFail(program);
  const uint32_t n = cutLimit(program->configuration[kOglConfigFragOutputs]);
  LocationSet used;

  for (uint32_t b = 0; program->fragDataBindings && b < n; ++b) {
    const FragDataBindingRequest& row = program->fragDataBindings[b];
    if (!row.name) break;
    for (uint32_t i = 0; i < list.count; ++i) {
      Varying_Output_Register* r = list.records[i];
      if (strcmp(r->name, row.name) != 0) continue;
      if (row.colour > n) return fail(program);
      if (r->registerCount > 1) {
        link_fault(kFn, "fragment output %s of %u registers bound to colour %u", r->name,
                   r->registerCount, row.colour);
        return faultFail(program);
      }
      r->usageIndex = row.colour;
      // No overlap test here: outputs bound to one colour with different index values share the
      // usageIndex. setVaryingOutLocation is where the index separates them.
      used.take(row.colour);
      list.handled[i] = 1;
      break;
    }
  }

  for (uint32_t i = 0; i < list.count; ++i) {
    if (list.handled[i]) continue;
    Varying_Output_Register* r = list.records[i];
    uint32_t slot = 0;
    while (slot < n && used.used(slot)) ++slot;
    if (slot < n) {
      r->usageIndex = slot;
      used.take(slot);
    } else if (strcmp(r->name, "gl_FragDepth") == 0) {
      // Reached when the colour slots are used up: with n = 8 and slots 0 to 7 taken, depth gets
      // 8, one past the last colour, where another output would fail the link.
      r->usageIndex = n;
    } else {
      return fail(program);
    }
  }
  return true;
}

bool setVaryingOutLocation(ProgramObject* program) {
  static const char* const kFn = "setVaryingOutLocation";
  RecordList<Varying_Output_Register> list;
  if (!recordList(kMapPsOutputs, &list, kFn)) return faultFail(program);
  const uint32_t n = cutLimit(program->configuration[kOglConfigFragOutputs]);
  LocationSet used;

  for (uint32_t i = 0; i < list.count; ++i) {
    Varying_Output_Register* r = list.records[i];
    if (!r->explicitLocation) continue;
    // A nonzero explicit index is counted one location higher, so location 0 with index 0 and
    // location 0 with index 1 occupy bits 0 and 1 and do not collide. The record's location keeps
    // its own value.
    uint64_t start = uint64_t(r->location) + (r->indexGiven && r->outputIndex != 0 ? 1 : 0);
    list.handled[i] = 1;
    for (uint64_t k = 0; k < r->registerCount; ++k) {
      uint64_t location = start + k;
      if (location >= n || used.used(uint32_t(location))) return fail(program);
      used.take(uint32_t(location));
    }
  }

  for (uint32_t b = 0; program->fragDataBindings && b < n; ++b) {
    const FragDataBindingRequest& row = program->fragDataBindings[b];
    if (!row.name) break;
    for (uint32_t i = 0; i < list.count; ++i) {
      Varying_Output_Register* r = list.records[i];
      if (list.handled[i] || strcmp(r->name, row.name) != 0) continue;
      uint64_t start = uint64_t(row.colour) + row.index;
      // The window starts at colour plus index and is tested as a whole before anything is taken:
      // with n = 8, colour 7 and index 1 start at 8 and fail even for one register.
      if (start + r->registerCount > n) return fail(program);
      for (uint64_t k = 0; k < r->registerCount; ++k) {
        if (used.used(uint32_t(start + k))) return fail(program);
        used.take(uint32_t(start + k));
      }
      r->location = row.colour;
      r->outputIndex = row.index;
      list.handled[i] = 1;
      break;
    }
  }

  return placeAutomatically(program, &list, &used, n, kFn);
}
