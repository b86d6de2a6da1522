// Texture image definition on the hardware side: the level records follow
// the GL images' shapes, storage that no longer fits is dropped, content
// waiting in a pixel unpack buffer is remembered per level and copied from
// there, and with immediate upload on a defined texture is (re)allocated and
// uploaded at once.
#pragma once

#include <cstdint>

struct GLContext;
struct GLTextureObject;
struct HwContext;

// A rectangle {x0, y0, x1, y1} and a box that adds z0 and z1, in texels.
struct HwTexRect {
  int32_t x0, y0, x1, y1;
};
struct HwTexBox {
  int32_t x0, y0, x1, y1, z0, z1;
};

void __glQ7ExcUpdateLevelRecord(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                uint32_t face, uint32_t level, bool revalidate);
void __glQ7ExcRevalidateTexture(GLContext* gc, HwContext* hwc, GLTextureObject* texture);
void __glQ7ExcSubImageFromBuffer(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                 const HwTexBox* box, uint32_t face, uint32_t level);
bool __glQ7ExcAttachPendingBuffer(GLContext* gc, uint32_t buffer, uint32_t texture);
void __glQ7ExcDetachPendingBuffer(GLContext* gc, uint32_t buffer, uint32_t texture);
// Copies a level (the whole level when rect is null) from the buffer its
// level record remembers, at the offset remembered with it.
void __glQ7ExcCopyLevelFromBuffer(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                  const HwTexRect* rect, uint32_t face, uint32_t level);
void __glQ7ExcCopyVolumeFromBuffer(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                   const HwTexBox* box, uint32_t face, uint32_t level);

// The list of textures revalidated at glFinish; it is never enabled, so
// queueing and revalidating do nothing.
void __glQ7ExcQueueTextureRevalidate(GLContext* gc, HwContext* hwc, uint32_t texture);
void __glQ7ExcRevalidateTextures(GLContext* gc, HwContext* hwc);
