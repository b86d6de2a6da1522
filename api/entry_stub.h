// What the generated entry points need: the current context, the slot of the
// block in force, and the trace-event sender.
#pragma once

#include <cstdint>
#include <cstring>

#include "api/entry.h"
#include "api/glapi.h"
#include "api_gen/dispatch_access.h"
#include "api_gen/entry_decls.h"

struct GLContext;

inline GLContext* __glEntryContext() { return static_cast<GLContext*>(__glapiCurrentContext()); }

// A word of the context record at a byte offset the dispatch face gives.
template <typename T>
inline T __glEntryContextWord(const GLContext* gc, size_t at) {
  T word;
  memcpy(&word, reinterpret_cast<const char*>(gc) + at, sizeof word);
  return word;
}

// The block the current context has in force, fetched anew (the dispatch
// offset is the byte offset of the block's first slot).
inline const GLDispatchTable* __glEntryBlock() {
  const GLContext* gc = __glEntryContext();
  const uint32_t offset = __glEntryContextWord<uint32_t>(gc, kGLContextDispatchOffsetAt);
  return reinterpret_cast<const GLDispatchTable*>(reinterpret_cast<const char*>(gc) + offset -
                                                  offsetof(GLDispatchTable, slots));
}

// Sends a trace event to the kernel device of the context's screen.
void __glPerfEventSend(const GLContext* gc, uint32_t id);
