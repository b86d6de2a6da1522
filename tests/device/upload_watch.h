// Records what the texture code asks the buffer-to-surface upload to copy:
// the last request (its rectangle apart) and the number of requests, on the
// calling thread.
#pragma once

#include "device/pixel_buffers.h"
#include "device/tex_image.h"
#include "device/tex_upload.h"

namespace uploadwatch {

inline thread_local HwBufferToSurfaceRequest last{};
inline thread_local HwTexRect lastRect{};
inline thread_local int count = 0;

inline void record(const HwPixelUploadRecord* r) {
  lastRect = {r->x0, r->y0, r->x1, r->y1};
  last = {r->buffer, r->target, &lastRect, r->offset, r->targetSub, r->format, r->type};
  ++count;
}
inline const bool installed = (gHwPixelUploadObserver = &record, true);

}  // namespace uploadwatch
