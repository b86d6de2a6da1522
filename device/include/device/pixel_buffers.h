// The pixel-buffer transfers: while a pixel-unpack or pixel-pack buffer is
// bound, the pixel path puts the two slot functions into slots 7 and 8 of
// the hardware set (they take the same arguments as the defaults they
// replace, the pointer being the byte offset into the buffer). Underneath,
// the GPU moves the pixels between the buffer and a surface with a pixel
// program of the format and type.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;
struct CilResource;
struct HwTexRect;

uint32_t __glQ7ExcDrawPixelsFromBuffer(GLContext* gc, int32_t width, int32_t height, uint32_t format,
                                       uint32_t type, const void* pixels);
uint32_t __glQ7ExcReadPixelsToBuffer(GLContext* gc, int32_t x, int32_t y, int32_t width,
                                     int32_t height, uint32_t format, uint32_t type, void* pixels);

// The buffer's pixels from `offset` on, in the format and type, into the
// rectangle (x0, y0)-(x1, y1) of a sub-resource of the target (y1 < y0 for
// a bottom-up rectangle); what lies outside the sub-resource is not
// written. False when nothing was submitted: no program for the pair, no
// blit scratch, a side without storage, or no command space.
bool __glQ7ExcUploadPixelsFromBuffer(GLContext* gc, HwContext* hwc, CilResource* buffer,
                                     CilResource* target, int32_t x0, int32_t y0, int32_t x1,
                                     int32_t y1, uint64_t offset, uint32_t targetSub,
                                     uint32_t format, uint32_t type);
// What an upload was asked, handed to the observer before the upload runs;
// the observer is null unless a test watches the uploads.
struct HwPixelUploadRecord {
  CilResource* buffer;
  CilResource* target;
  int32_t x0, y0, x1, y1;
  uint64_t offset;
  uint32_t targetSub;
  uint32_t format, type;
};
using HwPixelUploadObserver = void (*)(const HwPixelUploadRecord* record);
extern HwPixelUploadObserver gHwPixelUploadObserver;

// The rectangle of a source sub-resource into the buffer from `offset` on
// (a multiple of 256), rows of the rectangle's width, in the format and
// type. The depth-stencil form reads the depth and the separate stencil
// surface together. False when nothing was submitted.
bool __glQ7ExcReadbackToBuffer(GLContext* gc, HwContext* hwc, CilResource* buffer, CilResource* source,
                               uint32_t sourceSub, const HwTexRect* rect, uint64_t offset,
                               uint32_t format, uint32_t type);
bool __glQ7ExcReadbackDepthStencilToBuffer(GLContext* gc, HwContext* hwc, CilResource* buffer,
                                           CilResource* depth, CilResource* stencil,
                                           uint32_t sourceSub, const HwTexRect* rect,
                                           uint64_t offset, uint32_t format, uint32_t type);
