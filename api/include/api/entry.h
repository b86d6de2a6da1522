// The GL entry tables, their registration with the shared dispatch library,
// and the per-slot data the dispatch images are built from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/dispatch.h"

// One row of an entry table: an entry point and the null-terminated list of
// the GL names registered together for it.
struct GLEntryRow {
  GLEntryPoint entry;
  const char* names[8];
};
static_assert(offsetof(GLEntryRow, names) == 8);
static_assert(sizeof(GLEntryRow) == 72);

inline constexpr int32_t kGLEntryRowCount = 1089;

struct GLEntryTable {
  int32_t count;
  GLEntryRow rows[kGLEntryRowCount];
};
static_assert(offsetof(GLEntryTable, rows) == 8);

// Plain entry points, and the traced ones in the same rows.
extern const GLEntryTable __driEntryTable;
extern const GLEntryTable __driPerfEventEntryTable;

// Offset the library gave each row (row order); negative when it gave none.
// Replaced as a whole by each registration; the arrays are released when the
// module is unloaded.
extern int32_t* __driEntryOffsets;

// Whether the traced entry points are to be used: "OGL_PERF_EVENT" is set
// (to anything) or "/etc/Enable_PerfEvent" exists. Asked anew on every call.
bool __driPerfEventRequested();

// Registers the names of the table the choice selects; run once per table
// through its once-flag.
void __driRegisterEntryTable();

// Builds a table in the library's order (as many entries as the library
// reports) holding the entry points of the chosen kind. Entries no row fills
// hold __driEntryNop. Allocated with osAllocMem; released with osFreeMem.
// Null when the library is not bound or the allocation fails.
GLEntryPoint* __driBuildDispatchArray();

// Builds a screen's table into its glapiDispatch field.
template <typename Screen>
inline void __driBuildScreenDispatch(Screen* screen) {
  screen->glapiDispatch = __driBuildDispatchArray();
}

// Does nothing and returns 0; fills the library-table entries no row names.
uint64_t __driEntryNop();

// ---- per-slot data ----------------------------------------------------------

enum GLImageMask : uint8_t {
  kImageDesktop = 1,
  kImageEs1 = 2,
  kImageEs2 = 4,
  kImageNoop = 8,
  kImageListCompile = 16,
};

// Role of a slot in the list-compile image.
enum GLListRole : uint8_t {
  kListNone = 0,    // empty in the image
  kListSave = 1,    // the command's list-compile entry
  kListExec = 2,    // the desktop image's entry, run at once
  kListIgnore = 3,  // an entry without effect
};

// Entry the core-profile block writes over the slot.
enum GLCoreRole : uint8_t {
  kCoreNone = 0,        // keeps the desktop entry
  kCoreRefuse = 1,      // records GL_INVALID_OPERATION
  kCoreRefuseZero = 2,  // records GL_INVALID_OPERATION and returns 0
  kCoreFilter = 3,      // checks the core-profile rule, then the desktop body
};

struct GLSlotInfo {
  const char* names;      // "a, b | c": each row's names; null for a slot no name reaches
  GLEntryPoint plain;     // the slot's plain entry point
  GLEntryPoint traced;    // the slot's traced event stub
  GLEntryPoint es2Nop;    // the ES 2 image's empty entry, or null
  int16_t eventPosition;  // trace catalogue position, -1 for none
  uint8_t images;         // GLImageMask bits of the images that fill the slot
  GLListRole listRole;
  GLCoreRole coreRole;
};

extern const GLSlotInfo __glSlotInfo[kGLDispatchSlotCount];

// Begin id of a catalogue position; the end id is the next number.
inline constexpr uint32_t kGLPerfEventBase = 8192;
inline constexpr uint32_t __glPerfEventBeginId(int32_t position) {
  return kGLPerfEventBase + 2 * uint32_t(position);
}

struct GLSlotEntry {
  uint32_t slot;
  GLEntryPoint entry;
};
inline constexpr uint32_t kGLNopEs2Count = 55;
// The empty entries of the ES 2 image, by slot.
extern const GLSlotEntry __glnopEs2Entries[kGLNopEs2Count];
