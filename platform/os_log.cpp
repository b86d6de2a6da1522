// The debug log (silent unless its switch is set).
#include <cstdio>

#include "platform/os.h"

namespace {
uint32_t g_logSwitch = 0;
uint32_t g_levelMask = 1;
}  // namespace

void osSetLogSwitch(uint32_t on) { g_logSwitch = on; }
void osSetLogLevelMask(uint32_t mask) { g_levelMask = mask; }

void osDbgPrint(uint32_t level, const char* format, ...) {
  if (!g_logSwitch || !(level & (g_levelMask | 1))) return;
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
}
