// What the framebuffer object and attachment files share inside gl/.
#pragma once

#include <cstdint>

#include "gl/nametable.h"

struct GLContext;

// Takes an object that nothing holds any more out of its name table through
// the table's delete callback (the slot or hash entry goes when the callback
// destroys it). An object not found under its name is destroyed directly.
void __glRemoveReleasedObject(GLContext* gc, GLNameTable* table, uint32_t name, void* object);
