// GL strings and the three extension tables. The tables are process-wide;
// code anywhere in the driver tests a row's enabled byte by its fixed row
// number (the constants of gl_gen/extension_tables.h).
#pragma once

#include <cstdint>

#include "gl_gen/extension_tables.h"

struct GLContext;

// One row of an extension table; the sentinel row after the last carries the
// table's row count and a null name.
struct GLExtensionInfo {
  uint32_t index;
  const char* name;
  uint8_t listed;   // may appear in GL_EXTENSIONS and glGetStringi
  uint8_t enabled;  // the feature is available
  int32_t firstEntry;  // the extension's own entry points, -1 when none
  int32_t lastEntry;
};

extern GLExtensionInfo __glExtensionsGL[kExtGL_RowCount + 1];
extern GLExtensionInfo __glExtensionsES2[kExtES2_RowCount + 1];
extern GLExtensionInfo __glExtensionsES1[kExtES1_RowCount + 1];

// Process-wide switch: glGetString(GL_EXTENSIONS) shortens long strings
// while it is set.
extern uint8_t __glShortExtensionString;

// Builds the context's GL_EXTENSIONS string and extension count from its
// API's table: every row both enabled and listed, in row order, each name
// followed by one blank.
void __glBuildExtensionString(GLContext* gc);

// Row number of the index-th row (from 0) that is listed and enabled in the
// context's table; the table's row count when there is none.
uint32_t __glExtensionRowForIndex(GLContext* gc, uint32_t index);

// The compatibility test of legacy names: true when the context refuses them
// (core profile without GL_ARB_compatibility on a capable device, or
// forward-compatible). The caller records its own error.
bool __glLegacyNameRefused(GLContext* gc);

// ---- the tables by number, their lock and their rows ----

enum GLExtensionTable : uint32_t {
  kExtTableDesktop = 0,
  kExtTableES2 = 1,
  kExtTableES1 = 2,
  kExtensionTableCount = 3,
};

// The enabled bytes are rewritten at every hardware-context creation under
// one process-wide lock; readers outside the lock load each byte whole. A
// reader that must not see a creation half done (the extension string
// builder) takes the lock too.
void __glLockExtensionTables();
void __glUnlockExtensionTables();

// Under that lock: between these two calls the calling thread's reads and
// writes of enabled bytes go to a staged copy of the tables, and the end
// writes back only the bytes that changed. Other threads therefore never see
// a row cleared and set again, and a creation that changes nothing writes
// nothing.
void __glBeginExtensionRewrite();
void __glEndExtensionRewrite();

uint32_t __glExtensionRowCount(uint32_t table);
// The row of the name (compared exactly, trailing blanks included); -1 when
// the table has none.
int32_t __glFindExtensionRow(uint32_t table, const char* name);
uint8_t __glExtensionEnabled(uint32_t table, uint32_t row);
void __glSetExtensionEnabled(uint32_t table, uint32_t row, uint8_t enabled);

// Extension-table rows the DRI layer switches on.
inline constexpr unsigned kExtRowNvVdpauInterop = 314;
void __glEnableDesktopExtension(unsigned row);
