// Version and profile of a desktop context asked for with the core API: the
// forward-compatible decision, the core-profile and forward-compatible
// blocks, and the version the context then reports.
#include <GL/gl.h>

#include "driver/context.h"
#include "gl_gen/entries.h"

namespace {

// Recopies the desktop image into the inside block, writes the core-profile
// entries over it and runs the same block outside Begin/End.
void installProfileBlock(GLContext* gc) {
  gc->vertexCacheEnable = 0;
  gc->vertexCacheRecord = 0;
  gc->vertexCacheDraw = 0;
  gc->state.enables.coreProfileFlag = 1;
  gc->insideBlock = __glDesktopImage;
  __glSetCoreProfileSlots(gc->insideBlock.slots);
  gc->outsideBlock = gc->insideBlock;
  __glInstallOutsideBlock(gc);
}

}  // namespace

uint32_t __glIsForwardCompatRequested(GLContext* gc) {
  const ContextVersion& v = gc->version;
  return (v.flags & kContextFlagForwardCompatible) && v.major == 3 && int32_t(v.minor) >= 0;
}

void __glInstallCoreProfileBlock(GLContext* gc, uint8_t flag) {
  if (flag) installProfileBlock(gc);
}

void __glInstallForwardCompatBlock(GLContext* gc, uint8_t flag) {
  if (!flag) return;
  installProfileBlock(gc);
  // New objects, the default and proxy objects and the units' copies of the
  // defaults take GL_RED as their depth-texture mode.
  GLTextureState& ts = gc->textures;
  ts.textureTemplate.params.depthTextureMode = GL_RED;
  for (int t = 0; t < kGLTextureTargetCount; ++t) {
    ts.defaults[t].params.depthTextureMode = GL_RED;
    ts.proxies[t].params.depthTextureMode = GL_RED;
    for (int u = 0; u < kGLMaxTextureUnits; ++u)
      if (ts.bindings[u].textures[t] == &ts.defaults[t]) ts.units[u].target[t].params.depthTextureMode = GL_RED;
  }
}

void __glSetContextVersion(GLContext* gc, const ContextVersion* requested) {
  if (!requested) return;
  gc->version = *requested;
  ContextVersion& v = gc->version;
  v.forwardCompatible = uint8_t(__glIsForwardCompatRequested(gc));
  if (v.major == 3) {
    const int32_t minor = int32_t(v.minor);
    if (minor == 0 || minor == 1) {
      __glInstallForwardCompatBlock(gc, v.forwardCompatible);
    } else if (minor >= 2) {
      __glInstallCoreProfileBlock(gc, v.core);
      __glInstallForwardCompatBlock(gc, v.forwardCompatible);
    }
  }
  v.major = 3;
  v.minor = 2;
  // A device without version strings of its own keeps those of creation.
  __glDeviceCall<kDevGetVersionStrings>(gc, &gc->limits);
}

