// The GL context record: the frame every GL call runs in. Only the fields the
// entry points read are laid out so far.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/dispatch.h"
#include "driver/imports.h"

struct GLContext {
  GLImports imports;  // the context's own copy, taken at creation

  // Byte distance from the start of the context to slot 0 of the block in
  // force; every entry point reads it on every call.
  uint32_t dispatchOffset;
  uint32_t savedDispatchOffset;

  GLDispatchTable outsideBlock;
  GLDispatchTable insideBlock;
  GLDispatchTable es2Block;
  GLDispatchTable es1Block;
  GLDispatchTable vertexCacheBlock;
  GLDispatchTable listCompileBlock;
};
static_assert(offsetof(GLContext, imports) == 0);
static_assert(offsetof(GLContext, outsideBlock) % 8 == 0);
