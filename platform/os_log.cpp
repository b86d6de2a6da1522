// The debug log: silent unless its switch is set; then each message goes to
// standard error and to "Q7Driver.out" in the current directory, which the
// first message of the process truncates.
#include <atomic>
#include <cstdio>

#include "platform/os.h"

namespace {
std::atomic<uint32_t> g_logSwitch{0};
std::atomic<uint32_t> g_levelMask{1};
std::atomic<uint32_t> g_firstWrite{1};
}  // namespace

void osSetLogSwitch(uint32_t on) { g_logSwitch.store(on, std::memory_order_relaxed); }
void osSetLogLevelMask(uint32_t mask) { g_levelMask.store(mask, std::memory_order_relaxed); }

void osLogWrite(const char* format, va_list args) {
  // Longer messages are cut to the line buffer.
  char line[kOsLogLineSize];
  vsnprintf(line, sizeof line, format, args);
  fputs(line, stderr);
  if (!g_logSwitch.load(std::memory_order_relaxed)) return;
  uint32_t append = g_firstWrite.exchange(0, std::memory_order_relaxed) ? 0 : 1;
  osWriteTextFile(kOsLogFileName, line, 0, append);
}

void osDbgPrint(uint32_t level, const char* format, ...) {
  if (!g_logSwitch.load(std::memory_order_relaxed)) return;
  if (!(level & (g_levelMask.load(std::memory_order_relaxed) | 1))) return;
  va_list ap;
  va_start(ap, format);
  osLogWrite(format, ap);
  va_end(ap);
}

void osAssert(int condition, const char* expression, const char* file, int line) {
  if (condition) return;
  osDbgPrint(1, "Assert Failed!\r\n");
  osDbgPrint(1, "%s(%d)\r\n", file, line);
  osDbgPrint(1, "Expression: %s\r\n", expression);
}
