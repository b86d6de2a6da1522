// What the generated entry points need: the current context, the slot of the
// block in force, and the trace-event sender.
#pragma once

#include <cstdint>

#include "api/entry.h"
#include "api/glapi.h"
#include "api_gen/entry_decls.h"
#include "gl/context.h"

inline GLContext* __glEntryContext() { return static_cast<GLContext*>(_glapi_get_context()); }

// Slot s of the block the current context has in force, fetched anew.
inline GLEntryPoint __glEntrySlot(uint32_t slot) {
  const GLContext* gc = __glEntryContext();
  auto* block = reinterpret_cast<const GLEntryPoint*>(reinterpret_cast<const char*>(gc) +
                                                      gc->dispatchOffset);
  return block[slot];
}

// Sends a trace event to the kernel device of the context's screen.
void __glPerfEventSend(const GLContext* gc, uint32_t id);
