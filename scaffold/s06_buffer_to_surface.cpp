// The buffer-to-surface draw of the pixel-buffer programs, until it is
// built: it only records what it was asked.
#include "device/tex_image.h"
#include "device/tex_upload.h"

// The calling thread's last buffer-to-surface request (its rectangle
// copied) and the number of requests, for tests of what callers ask to copy.
__attribute__((tls_model("initial-exec"))) thread_local HwBufferToSurfaceRequest gScaffoldLastBufferCopy;
__attribute__((tls_model("initial-exec"))) thread_local HwTexRect gScaffoldLastBufferRect;
__attribute__((tls_model("initial-exec"))) thread_local int gScaffoldBufferCopyCount = 0;
bool __glQ7ExcCopyBufferToSurface(GLContext*, HwContext*, const HwBufferToSurfaceRequest* request) {
  if (!request) return false;
  gScaffoldLastBufferCopy = *request;
  if (request->rect) gScaffoldLastBufferRect = *request->rect;
  ++gScaffoldBufferCopyCount;
  return true;
}
