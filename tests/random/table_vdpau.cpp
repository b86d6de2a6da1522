// Rows: the NV VDPAU interop commands. glVDPAUInitNV is given a fake
// interop library (or null): its private function describes every surface
// handle with a memory file as buffer, and answers by the handle alone, so
// a replayed part of a sequence sees the same answers: some handles are
// refused, some describe a plane past the buffer's end or a colour layout
// the GL refuses, and some are refused at map time.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <EGL/egl.h>

#include "driver/imports.h"
#include "rows.h"

namespace qmrandom {
namespace {

// The buffer every described surface is imported from; kept for the process.
int surfaceFile() {
  static const int fd = [] {
    const int f = memfd_create("random-vdpau-surface", 0);
    if (f >= 0 && ftruncate(f, 64 * 8) != 0) {
      close(f);
      return -1;
    }
    return f;
  }();
  return fd;
}

uint32_t fakePrivate(void*, uint32_t operation, void* block) {
  auto* d = static_cast<VideoSurfaceDesc*>(block);
  const uint32_t h = d->videoSurface;
  if (operation != 0) return h % 4 == 3 ? 1 : 0;
  if (h % 7 == 3) return 1;
  const uint64_t offset = h % 5 == 4 ? 4096 : 0;
  const uint64_t plane0 = uint64_t{64} << 32 | offset;  // pitch 64
  const uint64_t pitch = 64;
  memcpy(&d->words[0], &plane0, sizeof plane0);
  memcpy(&d->words[8 + 4], &pitch, sizeof pitch);  // the third layout word
  d->pixelFormat = 7;
  d->width = 16;
  d->height = 8;
  d->layout = h % 6 == 5 ? 1 : 0;
  d->bitsPerPixel = 32;
  d->dmabufFd = uint32_t(surfaceFile());
  return 0;
}

uint32_t fakeGetProc(void*, uint32_t id, void** function) {
  if (id != 0xFFE) return 1;
  *function = reinterpret_cast<void*>(&fakePrivate);
  return 0;
}

// A surface value: mostly one of the names registrations hand out.
GLvdpauSurfaceNV surface(Call& c) {
  return c.flag(90) ? GLvdpauSurfaceNV(c.small(0, 6)) : GLvdpauSurfaceNV(c.val<int64_t>());
}
// A list of n surfaces, with room for one at least.
Buf<GLvdpauSurfaceNV> surfaceList(Call& c, GLsizei n) {
  Buf<GLvdpauSurfaceNV> b = c.out<GLvdpauSurfaceNV>(n > 0 ? size_t(n) : 1);
  for (size_t i = 0; i < b.n; ++i) b.p[i] = surface(c);
  return b;
}
GLsizei listCount(Call& c) { return c.flag(90) ? c.small(0, 3) : c.small(-2, -1); }

void init(Call& c) {
  const Offset device{c.flag(90) ? uintptr_t{0x5D} : 0};
  const Offset getProc{c.flag(90) ? reinterpret_cast<uintptr_t>(&fakeGetProc) : 0};
  QMR_CALL(c, void(const void*, const void*), device, getProc);
}

// Both registrations take the same arguments (video surfaces are refused).
// Few sequences initialise the interop and bind a texture of the target
// just before, so now and then the row does both first.
void registerSurface(Call& c) {
  static auto initInterop = reinterpret_cast<void (*)(const void*, const void*)>(eglGetProcAddress("glVDPAUInitNV"));
  static auto bindTexture = reinterpret_cast<void (*)(GLenum, GLuint)>(eglGetProcAddress("glBindTexture"));
  const Offset handle{uintptr_t(c.small(0, 40))};
  const En target = c.e({GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE});
  const GLsizei n = c.flag(85) ? 1 : c.small(-1, 3);
  Buf<GLuint> names = c.out<GLuint>(n > 0 ? size_t(n) : 1);
  for (size_t i = 0; i < names.n; ++i) names.p[i] = GLuint(c.small(0, 10));
  const bool prepare = c.flag(60);
  if (prepare) {
    initInterop(reinterpret_cast<const void*>(uintptr_t{0x5D}), reinterpret_cast<const void*>(&fakeGetProc));
    bindTexture(target, names.p[0]);
  }
  const GLvdpauSurfaceNV s =
      QMR_CALL(c, GLvdpauSurfaceNV(const void*, GLenum, GLsizei, const GLuint*), handle, target, n, names);
  c.note("-> %lld%s", static_cast<long long>(s), prepare ? " (after glVDPAUInitNV, glBindTexture)" : "");
}

void isSurface(Call& c) { c.note("-> %d", int(QMR_CALL(c, GLboolean(GLvdpauSurfaceNV), surface(c)))); }
void unregisterSurface(Call& c) { QMR_CALL(c, void(GLvdpauSurfaceNV), surface(c)); }

void getSurfaceiv(Call& c) {
  const GLvdpauSurfaceNV s = surface(c);
  const En pname = c.e({GL_SURFACE_STATE_NV});
  const GLsizei bufSize = c.flag(85) ? c.small(1, 4) : c.small(-1, 0);
  if (c.flag(50)) {
    QMR_CALL(c, void(GLvdpauSurfaceNV, GLenum, GLsizei, GLsizei*, GLint*), s, pname, bufSize,
             c.out<GLsizei>(1), c.out<GLint>(bufSize > 0 ? size_t(bufSize) : 1));
  } else {
    QMR_CALL(c, void(GLvdpauSurfaceNV, GLenum, GLsizei, GLsizei*, GLint*), s, pname, bufSize, nullptr,
             c.out<GLint>(bufSize > 0 ? size_t(bufSize) : 1));
  }
}

void surfaceAccess(Call& c) {
  const GLvdpauSurfaceNV s = surface(c);
  QMR_CALL(c, void(GLvdpauSurfaceNV, GLenum), s, c.e({GL_READ_ONLY, GL_WRITE_ONLY, GL_READ_WRITE}));
}

void mapOrUnmap(Call& c) {
  const GLsizei n = listCount(c);
  if (c.flag(5))
    QMR_CALL(c, void(GLsizei, const GLvdpauSurfaceNV*), n, nullptr);
  else
    QMR_CALL(c, void(GLsizei, const GLvdpauSurfaceNV*), n, surfaceList(c, n));
}

constexpr Row kRows[] = {
    {"glVDPAUInitNV", kDesk, 2, init},
    {"glVDPAUFiniNV", kDesk, 1, noArgs<void>},
    {"glVDPAURegisterVideoSurfaceNV", kDesk, 1, registerSurface},
    {"glVDPAURegisterOutputSurfaceNV", kDesk, 6, registerSurface},
    {"glVDPAUIsSurfaceNV", kDesk, 1, isSurface},
    {"glVDPAUUnregisterSurfaceNV", kDesk, 2, unregisterSurface},
    {"glVDPAUGetSurfaceivNV", kDesk, 1, getSurfaceiv},
    {"glVDPAUSurfaceAccessNV", kDesk, 1, surfaceAccess},
    {"glVDPAUMapSurfacesNV", kDesk, 4, mapOrUnmap},
    {"glVDPAUUnmapSurfacesNV", kDesk, 2, mapOrUnmap},
};

}  // namespace

std::span<const Row> vdpauRows() { return kRows; }

}  // namespace qmrandom
