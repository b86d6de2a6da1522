// What the generated entry points need: the current context, the slot of the
// block in force, and the trace-event sender.
#pragma once

#include <cstdint>

#include "api/entry.h"
#include "api/glapi.h"
#include "api_gen/dispatch_access.h"
#include "api_gen/entry_decls.h"
#include "gl/context.h"

inline GLContext* __glEntryContext() { return static_cast<GLContext*>(_glapi_get_context()); }

// The block the current context has in force, fetched anew (dispatchOffset
// is the byte offset of the block's first slot).
inline const GLDispatchTable* __glEntryBlock() {
  const GLContext* gc = __glEntryContext();
  return reinterpret_cast<const GLDispatchTable*>(reinterpret_cast<const char*>(gc) +
                                                  gc->dispatchOffset -
                                                  offsetof(GLDispatchTable, slots));
}

// Sends a trace event to the kernel device of the context's screen.
void __glPerfEventSend(const GLContext* gc, uint32_t id);
