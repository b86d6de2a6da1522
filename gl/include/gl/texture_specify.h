// Specifying texture images: the services other texture commands call.
#pragma once

#include <cstdint>

struct GLContext;
struct GLTextureObject;

// Defines the levels below level of one face (or array layer) by halving
// its sizes and lets the device fill them.
void __glGenerateMipmapLevels(GLContext* gc, GLTextureObject* texture, uint32_t face, int32_t level);
