// Context exports whose own code comes with the drawables and the hardware
// context: each does the least its callers need.
#include "driver/context.h"

// Two of these exports change the context: flag bits accumulate, because they are ORed in and
// nothing here clears them, while the vertex-cache mode is simply overwritten. The others touch no
// state and return fixed values, except the one that turns a nonzero flag into 1.
void __glSetContextFlags(GLContext* gc, uint32_t flags, uint8_t) { gc->drawableFlags |= flags; }
void __glSetVertexCacheMode(GLContext* gc, uint32_t mode) { gc->vertexCacheMode = mode; }
void __glRefreshDrawableConfig(GLContext*) {}
uint32_t __glExportDeviceHook187(GLContext*, void*, uint32_t flag) { return flag ? 1 : 0; }
// No region is made, so the delete below has nothing to release.
uint32_t __glExportNewBufferRegion(GLContext*, uint32_t) { return 0; }
void __glExportDeleteBufferRegion(GLContext*, uint32_t) {}
uint32_t __glExportReadBufferRegion(GLContext*, uint32_t, int32_t, int32_t, int32_t, int32_t) {
  return 0;
}
uint32_t __glExportDrawBufferRegion(GLContext*, uint32_t, int32_t, int32_t, int32_t, int32_t,
                                    int32_t, int32_t) {
  return 0;
}
// The block passed in is neither read nor written, so on a result of 4 its contents are still the
// caller's own.
uint32_t __glExportInteropDeviceInfo(GLContext*, void*) { return 4; }
uint32_t __glExportInteropGetBuffer(GLContext*, void*) { return 4; }
uint32_t __glExportInteropGetTexture(GLContext*, void*) { return 4; }
uint32_t __glExportInteropGetRenderbuffer(GLContext*, void*) { return 4; }
uint32_t __glExportInteropScreenInfo(GLContext*, void*) { return 4; }
uint32_t __glExportInteropGetTextureImage(GLContext*, void*) { return 4; }
uint32_t __glExportInteropHook219(GLContext*, void*) { return 0; }
uint32_t __glExportInteropReleaseTexture(GLContext*, void*) { return 0; }
