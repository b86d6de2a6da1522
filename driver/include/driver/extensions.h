// The extensions this driver offers: at every hardware-context creation the
// enabled bytes of the process-wide extension tables are set by the
// context's API kind, under one process-wide lock. Readers outside the lock
// load each byte whole.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;

enum GLExtensionTable : uint32_t {
  kExtTableDesktop = 0,
  kExtTableES2 = 1,
  kExtTableES1 = 2,
  kExtensionTableCount = 3,
};

// Sets the enabled bytes for the context and runs the imports' OS check.
void __glQ7ExcEnableExtensions(GLContext* gc, HwContext* hw);

// The lock under which the enabled bytes are rewritten; a reader that must
// not see a creation half done (the extension string builder) takes it too.
void __glLockExtensionTables();
void __glUnlockExtensionTables();

// Under that lock: between these two calls the calling thread's reads and
// writes of enabled bytes go to a staged copy of the tables, and the end
// writes back only the bytes that changed. Other threads therefore never see
// a row cleared and set again, and a creation that changes nothing writes
// nothing.
void __glBeginExtensionRewrite();
void __glEndExtensionRewrite();

// The rows the driver enables, by name: list A for OpenGL ES 2 contexts,
// lists B and C for every context.
struct GLExtensionList {
  const char* const* names;
  uint32_t count;
};
enum GLOfferedList : uint32_t { kOfferedES2 = 0, kOfferedDesktop = 1, kOfferedDesktopMore = 2 };
GLExtensionList __glQ7ExcOfferedList(uint32_t list);

// ---- the extension tables of core GL state ----

uint32_t __glExtensionRowCount(uint32_t table);
// The row of the name (compared exactly, trailing blanks included); -1 when
// the table has none.
int32_t __glFindExtensionRow(uint32_t table, const char* name);
uint8_t __glExtensionEnabled(uint32_t table, uint32_t row);
void __glSetExtensionEnabled(uint32_t table, uint32_t row, uint8_t enabled);
