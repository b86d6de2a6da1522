// The module's binding to the shared GL dispatch library (libglapi.so.0),
// opened at run time: the library keeps the calling thread's current
// dispatch table and context.
#pragma once

#include <cstdint>

struct GLContext;

using GlapiGetDispatchTableSizeFn = int32_t (*)();
using GlapiAddDispatchFn = int32_t (*)(const char* const* names, const char* signature);
using GlapiGetContextFn = void* (*)();
using GlapiSetContextFn = void (*)(const void* context);
using GlapiSetDispatchFn = void (*)(void* table);
using GlapiGetDispatchFn = void* (*)();

// Filled once per process by __driLoadGlapi; tests may point them elsewhere.
extern GlapiGetDispatchTableSizeFn _glapi_get_dispatch_table_size;
extern GlapiAddDispatchFn _glapi_add_dispatch;
extern GlapiGetContextFn _glapi_get_context;
extern GlapiSetContextFn _glapi_set_context;
extern GlapiSetDispatchFn _glapi_set_dispatch;
extern GlapiGetDispatchFn _glapi_get_dispatch;

// Opens "libglapi.so.0" and looks its six functions up, once per process
// (later calls return at once). True when the library and all six were found.
bool __driLoadGlapi();
