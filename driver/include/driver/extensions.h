// The extensions this driver offers: at every hardware-context creation the
// enabled bytes of the process-wide extension tables are set by the
// context's API kind, under the tables' lock.
#pragma once

#include <cstdint>

#include "gl/strings.h"

struct GLContext;
struct HwContext;

// Sets the enabled bytes for the context and runs the imports' OS check.
void __glQ7ExcEnableExtensions(GLContext* gc, HwContext* hw);

// The rows the driver enables, by name: list A for OpenGL ES 2 contexts,
// lists B and C for every context.
struct GLExtensionList {
  const char* const* names;
  uint32_t count;
};
enum GLOfferedList : uint32_t { kOfferedES2 = 0, kOfferedDesktop = 1, kOfferedDesktopMore = 2 };
GLExtensionList __glQ7ExcOfferedList(uint32_t list);
