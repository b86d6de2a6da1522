// Specifying texture images: the services the image commands share with the
// sub-image and copy commands.
#pragma once

#include <cstdint>

struct GLContext;
struct GLTextureObject;

// Builds the mipmap levels below level of face from that level's texels.
void __glGenerateMipmapLevels(GLContext* gc, GLTextureObject* texture, uint32_t face,
                              int32_t level);
// The mipmap guard of the two-dimensional image commands, run before a level
// of face is redefined.
void __glTexImageMipmapGuard(GLContext* gc, GLTextureObject* texture, uint32_t face);
