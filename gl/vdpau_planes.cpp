// The texture side of a mapped VDPAU surface: level 0 of a texture defined
// over one plane of the surface's imported buffer, in the plane's format,
// and emptied again when the surface is unmapped.
#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/context.h"
#include "gl/error.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "gl/texture_validate.h"
#include "gl/vdpau_interop.h"
#include "gl_gen/device_slots.h"

namespace {

// The internal format a plane is shown in, the pixel format its image is
// checked with, and the bytes of one of its texels.
struct PlaneFormat {
  uint32_t internalFormat;
  uint32_t pixelFormat;
  uint32_t texelBytes;
};

PlaneFormat planeFormat(const GLVdpauSurface* s, uint32_t plane) {
  if (s->outputSurface) {
    if (s->colourLayout == 0) return {GL_BGRA, GL_BGRA, 4};
    return {GL_RGB10_A2, GL_RGBA, 4};
  }
  // Video surfaces: luma planes, then interleaved chroma.
  if (plane < 2) return {GL_R8, GL_RED, 1};
  return {GL_RG8, GL_RG, 2};
}

// Whether every row of the plane, a pitch apart and at least a row of
// texels wide, lies inside the imported buffer.
bool planeFits(const GLVdpauSurface* s, const GLVdpauPlaneLayout& p, uint32_t texelBytes) {
  if (uint64_t{p.width} * texelBytes > p.pitch) return false;
  return uint64_t{p.offset} + uint64_t{p.pitch} * p.height <= s->surfaceWords[kGLVdpauBufferSize];
}

void clearCompleteness(GLTextureObject* t) {
  t->flags &= ~(kGLTextureCompleteCached | kGLTextureComplete);
}

// Every level of face 0 emptied, each reported to the device.
void clearLevels(GLContext* gc, GLTextureObject* t) {
  for (uint32_t l = 0; l < t->allocatedLevels; ++l) {
    if (t->images && t->images[0]) __glClearTexImage(gc, &t->images[0][l]);
    __glDeviceCall<kDevTexImage2D>(gc, t, 0u, l, 1u);
  }
}

void freePlane(GLContext* gc, GLTextureObject* t) {
  if (t->vdpauPlane) gc->imports.free(nullptr, t->vdpauPlane);
  t->vdpauPlane = nullptr;
}

}  // namespace

bool __glBindVdpauPlane(GLContext* gc, GLVdpauSurface* s, GLTextureObject* t, uint32_t plane) {
  if (!s || !t || plane >= uint32_t(kGLVdpauPlanes)) return false;
  uint32_t target;
  if (t->targetIndex == kGLTexture2D)
    target = GL_TEXTURE_2D;
  else if (t->targetIndex == kGLTextureRectangle)
    target = GL_TEXTURE_RECTANGLE;
  else
    return false;
  const GLVdpauPlaneLayout& p = s->planes[plane];
  const PlaneFormat f = planeFormat(s, plane);
  // What the VDPAU side reports is taken only where the device cannot read
  // past the buffer through it.
  if (!planeFits(s, p, f.texelBytes)) return false;

  t->faceCount = 1;
  clearCompleteness(t);
  clearLevels(gc, t);
  const int32_t width = int32_t(p.width), height = int32_t(p.height);
  if (!__glCheckTexImage(gc, target, 0, f.internalFormat, width, height, 1, 0, f.pixelFormat, GL_INT))
    return false;
  const uint32_t row = __glScreenChooseTexFormat(gc, f.internalFormat, t->params.generateMipmap, GL_INT);
  if (!__glSetupTexImage(gc, t, 0, 0, row, f.internalFormat, width, height, 1, 0, false)) return false;
  if (!t->vdpauPlane) {
    t->vdpauPlane = static_cast<GLVdpauPlane*>(gc->imports.calloc(nullptr, 1, sizeof(GLVdpauPlane)));
    if (!t->vdpauPlane) {
      __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      clearLevels(gc, t);
      return false;
    }
  }
  if (t->cpuCopyMasks) t->cpuCopyMasks[0] |= 1u;
  t->vdpauMapped = 1;
  GLVdpauPlane& d = *t->vdpauPlane;
  d.bufferHandle = s->bufferHandle;
  d.width = p.width;
  d.height = p.height;
  d.layoutWord = s->surfaceWords[kGLVdpauLayoutWord];
  d.pitch = p.pitch;
  d.offset = p.offset;
  d.tiled = s->surfaceWords[kGLVdpauTiledWord];
  d.formatCode = s->formatCode;
  d.glFormat = s->glFormat;

  clearCompleteness(t);
  __glDeviceCall<kDevTexImage2D>(gc, t, 0u, 0u, 1u);
  // Every unit binding the texture marks its images; the stamp advances.
  __glNoteTextureImageChanged(gc, t, true);
  return true;
}

void __glUnbindVdpauPlane(GLContext* gc, GLVdpauSurface*, GLTextureObject* t, uint32_t) {
  if (!t) return;
  t->vdpauMapped = 0;
  clearCompleteness(t);
  clearLevels(gc, t);
  freePlane(gc, t);
}
