// Defining texture images from application data: the TexImage and
// CompressedTexImage commands (their bodies are reached through the
// dispatch tables), the paletted form of glCompressedTexImage2D, the
// mipmap guard the 2D definition commands share, and the mipmap chain
// built below a level whose texture generates mipmaps.
#pragma once

#include <cstdint>

struct GLContext;
struct GLTextureObject;

// glCompressedTexImage2D with a paletted internal format: expands each level
// the data describes (level -n: levels 0 to n) and defines it through
// glTexImage2D. imageSize must cover the palette and every level's indices.
void __glTexImagePaletted(GLContext* gc, uint32_t target, int32_t level, uint32_t internalFormat,
                          int32_t width, int32_t height, int32_t border, int32_t imageSize,
                          const void* data);

// Defines the levels below `level` of one face by halving its sizes, each
// with its own system copy, and lets the device fill them; a device that
// cannot leaves the texture sampling its base level only.
void __glGenerateMipmapLevels(GLContext* gc, GLTextureObject* texture, uint32_t face,
                              int32_t level);

// Before a 2D definition of a cube face other than the first: a texture
// that generates mipmaps over a compressed base level of face 0 stops doing
// so and samples its base level only.
void __glTexImageMipmapGuard(GLContext* gc, GLTextureObject* texture, uint32_t face);
