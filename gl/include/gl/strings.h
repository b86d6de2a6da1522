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
