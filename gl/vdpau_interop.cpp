// NV_vdpau_interop: the context's table of registered VDPAU output
// surfaces, each imported through the imports record and tied to one GL
// texture, and the ten glVDPAU*NV commands. Mapping a surface makes its
// texture's level 0 show the surface's buffer (gl/vdpau_planes.cpp).
//
// A registered surface holds its texture: one reference (a deleted texture
// stays delete pending until the surface lets it go) and one on the texture
// table, so the texture outlives this context's texture state when the
// context is destroyed with the surface still registered.
#include "gl/vdpau_interop.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "framebuffer_internal.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/imports.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl/texture_objects.h"
#include "gl/texture_records.h"
#include "gl_gen/entries.h"

namespace {

bool initialised(const GLContext* gc) {
  return gc->objects.vdpauDevice != nullptr && gc->objects.vdpauGetProcAddress != nullptr;
}

// The VdpDevice handle: the low 32 bits of the device word.
void* deviceHandle(const GLContext* gc) {
  return reinterpret_cast<void*>(uintptr_t(uint32_t(reinterpret_cast<uintptr_t>(gc->objects.vdpauDevice))));
}

VdpGetProcAddressFn getProcOf(const GLContext* gc) {
  return reinterpret_cast<VdpGetProcAddressFn>(gc->objects.vdpauGetProcAddress);
}

// The surface a GLvdpauSurfaceNV value names (by its low 32 bits), or null.
GLVdpauSurface* lookupSurface(GLContext* gc, GLvdpauSurfaceNV surface) {
  const GLNameTable* table = gc->objects.vdpauSurfaceNames;
  if (!table) return nullptr;
  return static_cast<GLVdpauSurface*>(__glLookupObject(gc, table, uint32_t(surface)));
}

// GL_TEXTURE_IMMUTABLE_FORMAT of the texture and of every unit copy that
// binds it, so that a rebind writing a copy back keeps it.
void setImmutableFormat(GLContext* gc, GLTextureObject* t, uint32_t value) {
  t->samplerBlock.immutableFormat = value;
  const uint32_t target = t->targetIndex;
  if (target >= uint32_t(kGLTextureTargetCount)) return;
  for (int u = 0; u < kGLMaxTextureUnits; ++u)
    if (gc->textures.bindings[u].textures[target] == t)
      gc->textures.units[u].target[target].samplerBlock.immutableFormat = value;
}

void holdTexture(GLContext* gc, GLVdpauSurface* s, GLTextureObject* t, GLNameTable* table) {
  setImmutableFormat(gc, t, 1);
  ++t->refCount;
  s->textures[0] = t;
  s->textureCount = 1;
  s->textureNames = __glReferenceNameTable(gc, table);
}

// Gives back the surface's textures: their immutable mark, their
// references (a delete-pending texture nothing else holds goes) and the
// hold on their table.
void releaseTextures(GLContext* gc, GLVdpauSurface* s) {
  GLNameTable* table = s->textureNames;
  if (table) {
    GLNameTableGuard guard(table);
    for (GLTextureObject*& t : s->textures) {
      if (!t) continue;
      GLTextureObject* texture = t;
      t = nullptr;
      setImmutableFormat(gc, texture, 0);
      if (texture->refCount > 0 && --texture->refCount == 0 && (texture->flags & kGLObjectDeletePending))
        __glRemoveReleasedObject(gc, table, texture->name, texture);
    }
  }
  s->textureNames = nullptr;
  // Outside the lock: this may drop the table's last reference.
  __glFreeNameTable(gc, table);
}

void unmapSurface(GLContext* gc, GLVdpauSurface* s) {
  for (uint32_t j = 0; j < s->textureCount && j < uint32_t(kGLVdpauTextures); ++j)
    if (s->textures[j]) __glUnbindVdpauPlane(gc, s, s->textures[j], j);
  s->state = GL_SURFACE_REGISTERED_NV;
}

void unregisterSurface(GLContext* gc, GLVdpauSurface* s) {
  if (s->state == GL_SURFACE_MAPPED_NV) unmapSurface(gc, s);
  releaseTextures(gc, s);
  __glDeleteObjectByName(gc, gc->objects.vdpauSurfaceNames, s->name, &__glDeleteVdpauSurface);
}

bool registered(const GLVdpauSurface* s) {
  return s->state == GL_SURFACE_REGISTERED_NV || s->state == GL_SURFACE_MAPPED_NV;
}

// Every surface of the table, whether it still has its direct array or has
// moved to hash buckets.
void unregisterAll(GLContext* gc) {
  GLNameTable* table = gc->objects.vdpauSurfaceNames;
  if (!table) return;
  GLNameTableGuard guard(table);
  if (table->objects) {
    for (uint32_t i = 0; i < table->arraySize; ++i) {
      auto* s = static_cast<GLVdpauSurface*>(table->objects[i]);
      if (s && registered(s)) unregisterSurface(gc, s);
    }
    return;
  }
  if (!table->buckets) return;
  for (uint32_t b = 0; b < table->bucketCount; ++b) {
    // Unregistering unlinks the entry: the bucket is walked again from its head.
    for (GLNameEntry* e = table->buckets[b]; e;) {
      auto* s = static_cast<GLVdpauSurface*>(e->object);
      if (s && registered(s)) {
        unregisterSurface(gc, s);
        e = table->buckets[b];
      } else {
        e = e->next;
      }
    }
  }
}

void freeRecord(GLContext* gc, GLVdpauSurface* s) {
  if (s->bufferHandle && gc->imports.releaseImportedBuffer) gc->imports.releaseImportedBuffer(gc, s);
  gc->imports.free(nullptr, s);
}

// The import's answer in the surface record. Each of the four plane words
// holds a plane's offset (low half) and pitch (high half); the third layout
// word holds the pitch the buffer was imported with, so the buffer holds
// that pitch times the surface's height. The first plane covers the
// surface; the others have no size of their own.
void takeImport(GLVdpauSurface* s, const VideoSurfaceImport& r) {
  s->bufferHandle = r.handle;
  s->formatCode = r.pixelFormat;
  s->glFormat = r.surfaceFormat;
  s->colourLayout = r.layout;
  const uint32_t pitch = uint32_t(r.layoutWords[2]);
  const uint64_t size = uint64_t{pitch} * r.height;
  s->surfaceWords[kGLVdpauBufferSize] = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
  s->surfaceWords[kGLVdpauBufferPitch] = pitch;
  s->surfaceWords[kGLVdpauLayoutWord] = r.layout;
  s->surfaceWords[kGLVdpauTiledWord] = r.tiled;
  for (int p = 0; p < kGLVdpauPlanes; ++p) {
    s->planes[p].offset = uint32_t(r.planeWords[p]);
    s->planes[p].pitch = uint32_t(r.planeWords[p] >> 32);
  }
  s->planes[0].width = r.width;
  s->planes[0].height = r.height;
}

// Asks the interop library for the surface before its planes are mapped.
bool requestMap(GLContext* gc, const GLVdpauSurface* s) {
  void* device = deviceHandle(gc);
  void* function = nullptr;
  if (getProcOf(gc)(device, kGLVdpauPrivateFunction, &function) != 0 || !function) return false;
  uint32_t block[kGLVdpauBlockWords] = {};
  block[0] = uint32_t(s->vdpauSurface);
  return reinterpret_cast<GLVdpauPrivateFn>(function)(device, kGLVdpauMapOperation, block) == 0;
}

// Plane j of the surface into its texture j; a surface whose planes cannot
// all be shown shows none.
bool bindPlanes(GLContext* gc, GLVdpauSurface* s) {
  const uint32_t n = s->textureCount < uint32_t(kGLVdpauTextures) ? s->textureCount : kGLVdpauTextures;
  for (uint32_t j = 0; j < n; ++j) {
    if (!s->textures[j] || __glBindVdpauPlane(gc, s, s->textures[j], j)) continue;
    for (uint32_t k = 0; k < j; ++k)
      if (s->textures[k]) __glUnbindVdpauPlane(gc, s, s->textures[k], k);
    return false;
  }
  return true;
}

// The surfaces of a map or unmap list, checked before any is touched: each
// must exist and be mapped (mapped true) or not (false).
bool checkList(GLContext* gc, GLsizei n, const GLvdpauSurfaceNV* surfaces, bool mapped) {
  for (GLsizei i = 0; i < n; ++i) {
    const GLVdpauSurface* s = lookupSurface(gc, surfaces[i]);
    if (!s) {
      __glSetError(GL_INVALID_VALUE);
      return false;
    }
    if ((s->state == GL_SURFACE_MAPPED_NV) != mapped) {
      __glSetError(GL_INVALID_OPERATION);
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- module hooks ----

bool __glDeleteVdpauSurface(GLContext* gc, void* object) {
  auto* s = static_cast<GLVdpauSurface*>(object);
  if (!s) return true;
  releaseTextures(gc, s);
  if (GLNameTable* table = gc->objects.vdpauSurfaceNames) __glReleaseNames(gc, table, s->name, 1);
  freeRecord(gc, s);
  return true;
}

void __glInitVdpauState(GLContext* gc) {
  if (!gc->objects.vdpauSurfaceNames)
    gc->objects.vdpauSurfaceNames = __glNewNameTableOfKind(gc, kGLNamesVdpauSurfaces, &__glDeleteVdpauSurface);
}

void __glFreeVdpauState(GLContext* gc) {
  // Surfaces still registered give back their buffers and textures first.
  unregisterAll(gc);
  __glFreeNameTable(gc, gc->objects.vdpauSurfaceNames);
  gc->objects.vdpauSurfaceNames = nullptr;
}

void __glGetVideoInterop(GLContext* gc, void** device, VdpGetProcAddressFn* getProc) {
  *device = gc->objects.vdpauDevice;
  *getProc = getProcOf(gc);
}

// ---- GL commands ----

void __glim_VDPAUInitNV(const void* vdpDevice, const void* getProcAddress) {
  GLContext* gc = __glCurrentContext();
  if (!vdpDevice || !getProcAddress) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (gc->objects.vdpauDevice || gc->objects.vdpauGetProcAddress) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  gc->objects.vdpauDevice = const_cast<void*>(vdpDevice);
  gc->objects.vdpauGetProcAddress = const_cast<void*>(getProcAddress);
}

void __glim_VDPAUFiniNV() {
  GLContext* gc = __glCurrentContext();
  if (!initialised(gc)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  unregisterAll(gc);
}

GLvdpauSurfaceNV __glim_VDPAURegisterVideoSurfaceNV(const void*, GLenum, GLsizei, const GLuint*) {
  // Video surfaces cannot be registered.
  return 0;
}

GLvdpauSurfaceNV __glim_VDPAURegisterOutputSurfaceNV(const void* vdpSurface, GLenum target,
                                                     GLsizei numTextureNames,
                                                     const GLuint* textureNames) {
  GLContext* gc = __glCurrentContext();
  if (!initialised(gc)) {
    __glSetError(GL_INVALID_OPERATION);
    return 0;
  }
  if (target != GL_TEXTURE_2D && target != GL_TEXTURE_RECTANGLE) {
    __glSetError(GL_INVALID_ENUM);
    return 0;
  }
  if (numTextureNames != 1 || !textureNames) {
    __glSetError(GL_INVALID_VALUE);
    return 0;
  }
  GLNameTable* surfaces = gc->objects.vdpauSurfaceNames;
  GLNameTable* textures = gc->textures.textureNames;
  auto* s = surfaces && textures
                ? static_cast<GLVdpauSurface*>(gc->imports.calloc(nullptr, 1, sizeof(GLVdpauSurface)))
                : nullptr;
  if (!s) {
    __glSetError(GL_OUT_OF_MEMORY);
    return 0;
  }
  s->vdpauSurface = reinterpret_cast<uintptr_t>(vdpSurface);

  VideoSurfaceImport r;
  memset(&r, 0, sizeof r);
  r.videoSurface = uint32_t(s->vdpauSurface);
  if (gc->imports.importVdpauSurface) gc->imports.importVdpauSurface(gc, &r);
  takeImport(s, r);
  if (s->bufferHandle == 0) {
    freeRecord(gc, s);
    return 0;
  }
  if (s->colourLayout != 0 && s->colourLayout != 2) {
    __glSetError(GL_INVALID_VALUE);
    freeRecord(gc, s);
    return 0;
  }

  GLNameTableGuard guard(textures);
  uint32_t targetIndex = kGLTextureTargetInvalid;
  __glBindTextureTargetIndex(gc, target, &targetIndex);
  auto* texture = static_cast<GLTextureObject*>(__glLookupObject(gc, textures, textureNames[0]));
  if (!texture || texture->targetIndex != targetIndex || texture->samplerBlock.immutableFormat) {
    __glSetError(GL_INVALID_OPERATION);
    freeRecord(gc, s);
    return 0;
  }
  const uint32_t name = __glReserveNames(gc, surfaces, 1);
  if (name == 0 || !__glStoreObject(gc, surfaces, name, s)) {
    if (name) __glReleaseNames(gc, surfaces, name, 1);
    __glSetError(GL_OUT_OF_MEMORY);
    freeRecord(gc, s);
    return 0;
  }
  holdTexture(gc, s, texture, textures);
  s->name = name;
  s->state = GL_SURFACE_REGISTERED_NV;
  s->outputSurface = 1;
  return name;
}

GLboolean __glim_VDPAUIsSurfaceNV(GLvdpauSurfaceNV surface) {
  GLContext* gc = __glCurrentContext();
  if (!initialised(gc)) {
    __glSetError(GL_INVALID_OPERATION);
    return GL_FALSE;
  }
  return lookupSurface(gc, surface) ? GL_TRUE : GL_FALSE;
}

void __glim_VDPAUUnregisterSurfaceNV(GLvdpauSurfaceNV surface) {
  GLContext* gc = __glCurrentContext();
  if (!initialised(gc)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  GLVdpauSurface* s = lookupSurface(gc, surface);
  if (!s) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  unregisterSurface(gc, s);
}

void __glim_VDPAUGetSurfaceivNV(GLvdpauSurfaceNV surface, GLenum pname, GLsizei bufSize,
                                GLsizei* length, GLint* values) {
  GLContext* gc = __glCurrentContext();
  if (!initialised(gc)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (pname != GL_SURFACE_STATE_NV) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const GLVdpauSurface* s = lookupSurface(gc, surface);
  if (!s || bufSize <= 0 || !values) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  values[0] = GLint(s->state);
  if (length) *length = 1;
}

void __glim_VDPAUSurfaceAccessNV(GLvdpauSurfaceNV surface, GLenum access) {
  GLContext* gc = __glCurrentContext();
  if (!initialised(gc)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  GLVdpauSurface* s = lookupSurface(gc, surface);
  if (!s || (access != GL_READ_ONLY && access != GL_WRITE_ONLY && access != GL_READ_WRITE)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (s->state == GL_SURFACE_MAPPED_NV) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  s->access = access;
}

void __glim_VDPAUMapSurfacesNV(GLsizei numSurfaces, const GLvdpauSurfaceNV* surfaces) {
  GLContext* gc = __glCurrentContext();
  if (!initialised(gc) || !surfaces) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (numSurfaces <= 0 || !checkList(gc, numSurfaces, surfaces, false)) return;
  // A failure of the interop library, or a plane that cannot be shown, ends
  // the command without an error; surfaces mapped before stay mapped.
  for (GLsizei i = 0; i < numSurfaces; ++i) {
    GLVdpauSurface* s = lookupSurface(gc, surfaces[i]);
    if (!requestMap(gc, s) || !bindPlanes(gc, s)) return;
    s->state = GL_SURFACE_MAPPED_NV;
  }
}

void __glim_VDPAUUnmapSurfacesNV(GLsizei numSurfaces, const GLvdpauSurfaceNV* surfaces) {
  GLContext* gc = __glCurrentContext();
  if (!initialised(gc) || !surfaces) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (numSurfaces <= 0 || !checkList(gc, numSurfaces, surfaces, true)) return;
  for (GLsizei i = 0; i < numSurfaces; ++i) unmapSurface(gc, lookupSurface(gc, surfaces[i]));
}
