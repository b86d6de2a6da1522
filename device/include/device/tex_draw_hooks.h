// Draw-time texture hooks: the sampling copy of a texture that is rendered
// into while it is sampled.
#pragma once

#include <cstdint>

struct GLContext;
struct GLTextureObject;
struct HwContext;

// Whether the texture is a colour attachment of the bound draw framebuffer
// with its draw buffer enabled.
bool __glQ7ExcIsTextureBoundAsTarget(GLContext* gc, const GLTextureObject* texture);
// Makes (when missing) and refreshes the texture's sampling copy from its
// storage; without a copy the texture stays sampled directly.
void __glQ7ExcPrepareSampledTexture(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                    uint32_t formatId, int32_t lastLevel);
