// Texture uploads and read-backs: level content moved between the GL side's
// CPU copies and a texture's storage through staging resources.
#pragma once

#include <cstdint>

struct GLContext;
struct GLTextureObject;
struct HwContext;
struct CilResource;
struct HwTexRect;

// Every non-resident level of every face, or of a 3D texture's face 0, in
// one batch; the resident bits are set and the CPU copies released.
bool __glQ7ExcUploadPendingLevels(GLContext* gc, HwContext* hwc, GLTextureObject* texture);
bool __glQ7ExcUploadPendingVolumeLevels(GLContext* gc, HwContext* hwc, GLTextureObject* texture);
// One application's upload of its RGBA images: the rows that are visible.
bool __glQ7ExcUploadVisibleRows(GLContext* gc, HwContext* hwc, GLTextureObject* texture);

// The buffer-to-surface draw of the pixel-buffer programs: the rectangle of
// a buffer's pixels, from the byte offset on, in the GL format and type,
// into a sub-resource of a surface.
struct HwBufferToSurfaceRequest {
  CilResource* source;
  CilResource* dest;
  const HwTexRect* rect;
  uint64_t offset;
  uint32_t subresource;
  uint32_t format, type;
};
bool __glQ7ExcCopyBufferToSurface(GLContext* gc, HwContext* hwc,
                                  const HwBufferToSurfaceRequest* request);
