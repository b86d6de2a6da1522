// Copying one sub-resource of a resource into another resource: the resolves
// around the copy, the access preparation a one-sided metadata companion
// needs, and the choice of copy path.
#include "hwlayer/resource_bind.h"
#include "platform/os.h"
#include "sync_private.h"

namespace {

bool cpuOwned(const CilResource* r) { return r->usage == 1; }
bool tiled(const CilResource* r) { return (r->flags & kCilFlagTiled) != 0; }
bool tiled3D(const CilResource* r) { return (r->flags & kCilFlagTiled3D) != 0; }
// Surfaces and buffers in CPU memory go to the engine only with elements of 16 or 32 bits; the
// choices of path below test this.
bool wordElements(const CilResource* r) { return r->bitsPerElement == 16 || r->bitsPerElement == 32; }

CilResource* stencilPlaneOf(const CilResource* r) {
  return r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
}

// The depth metadata plane of a depth surface, or null.
CilResource* depthMetaPlaneOf(const CilResource* r) {
  if (!(r->flags & kCilFlagBindDepth) || !r->depthStencilBlock) return nullptr;
  return r->depthStencilBlock->first;
}

// A source that fails to resolve leaves the destination untouched.
int32_t resolveBoth(HwDevice* device, CilResource* source, CilResource* dest) {
  int32_t status = 0;
  if (!cpuOwned(source)) status = cilResolveSurface(device, source, kCilResolveRead, nullptr);
  if (status >= 0 && !cpuOwned(dest))
    status = cilResolveSurface(device, dest, kCilResolveWrite, nullptr);
  return status;
}

// The presence of a depth-stencil block, not the binding flags, picks the depth path over the
// colour path.
int32_t prepareSide(HwDevice* device, CilResource* r, uint32_t index) {
  if (r->depthStencilBlock) {
    const CilPrepareRequest q{kCilAccessPrepareDepthStencil, r, index};
    return cilResolveDepthStencilSurface(device, &q, nullptr);
  }
  const CilPrepareRequest q{kCilAccessPrepareColour, r, index};
  return cilResolveColorSurface(device, &q, nullptr);
}

int32_t copyBuffer(HwDevice* device, const CilBlitRequest* request) {
  CilResource* s = request->source;
  CilResource* d = request->dest;
  // The copy is told in bits of a 32-bit length.
  if (s->width > 0xffffffffu / 8) return int32_t(kStatusOutOfMemory);
  // Both offsets are zero and the length is the source's full width, so the destination is
  // expected to hold at least that much.
  const CilBufferCopyRequest copy{s, d, request->sourceSubresource, request->destSubresource,
                                  0, 0, s->width * 8, 0, 0};
  if (!cpuOwned(s) && cilCanCopyWholeBuffer(device, &copy)) {
    CilBlitRequest whole = {};
    whole.source = s;
    whole.dest = d;
    whole.sourceSubresource = request->sourceSubresource;
    whole.destSubresource = request->destSubresource;
    whole.subresourceCount = 1;
    whole.drawFlags = kCilBlitDrawWholeBuffer;
    CilBlitRequest prepared = {};
    int32_t status = cilPrepareBufferCopy(device, &prepared, &whole);
    if (status < 0) return status;
    status = cilCopyByTemplate2(device, &prepared, nullptr);
    const int32_t finish = cilFinishBufferCopy(device, &prepared, &whole);
    // The copy's error goes ahead of the finish step's error; without either, the copy's own
    // status is returned, which need not be zero.
    return status < 0 ? status : finish < 0 ? finish : status;
  }
  // The engine's general test is narrowed here: a CPU-owned source also needs word elements, and
  // one chip family does not write to CPU memory by engine.
  const bool cpu = !cilCanCopyBufferByEngine(device, &copy) || (cpuOwned(s) && !wordElements(s)) ||
                   (cilsync::chipFamily(device) == kCilChipFamilyB && cpuOwned(d));
  if (cpu) return cilCopyBufferByCpu(device, &copy);
  CilBufferCopyRequest staged = {};
  int32_t status = cilPrepareBufferStaging(device, &staged, &copy);
  if (status < 0) return status;
  status = cilCopyBufferByEngine(device, &staged);
  const int32_t finish = cilFinishBufferStaging(device, &staged, &copy);
  return status < 0 ? status : finish < 0 ? finish : status;
}

// The engine comes first, but never for a CPU-owned destination. The template path needs both
// sides tiled and outside CPU memory, no platform hook and no demand for the CPU. The rest goes to
// the CPU, where 3D surfaces have copy functions of their own.
int32_t copySurface(HwDevice* device, const CilBlitRequest* request) {
  CilResource* s = request->source;
  CilResource* d = request->dest;
  if (cilCanBlitByEngine(device, request, nullptr) && !cpuOwned(d) &&
      (!cpuOwned(s) || wordElements(s))) {
    return cilBlitOnceByEngine(device, request, 1);
  }
  if (!cilsync::platformHookPresent() && device->options.Q7GDW_UseCPUBlt == 0 && tiled(s) &&
      tiled(d) && !cpuOwned(s) && !cpuOwned(d))
    return cilBlitSlicesByTemplate(device, request);
  if (s->kind == kCilKind3D || d->kind == kCilKind3D) {
    return tiled3D(s) || tiled3D(d) ? cilCopySurfaceByCpu(device, request)
                                    : cilCopySubresourceByCpu(device, request);
  }
  return cilBlitByCpu(device, request);
}

}  // namespace

// Resolves come before the copy, and the destination's depth metadata is marked overwritten before
// data moves. cilGetShadowResource and cilFinishBufferStaging use this to fill a shadow and to
// copy it back.
int32_t cilCopyResourceContents(HwDevice* device, const CilBlitRequest* request) {
  if (!device || !request || !request->source || !request->dest) return int32_t(kStatusFailure);
  CilResource* s = request->source;
  CilResource* d = request->dest;
  // Both indices are checked ahead of the first resolve, so a bad request changes nothing.
  if (request->sourceSubresource >= s->subresourceCount ||
      request->destSubresource >= d->subresourceCount)
    return int32_t(kStatusFailure);
  if (const int32_t status = resolveBoth(device, s, d); status < 0) return status;

  // The depth metadata plane no longer describes what the copy writes.
  if (CilResource* plane = depthMetaPlaneOf(d); plane && request->destSubresource < plane->subresourceCount)
    plane->subresources[request->destSubresource].stateBits |= kCilSubOverwritten;

  // With the companion on one side only, that side's contents are made plain first.
  if (!s->meta != !d->meta) {
    const int32_t status = s->meta ? prepareSide(device, s, request->sourceSubresource)
                                   : prepareSide(device, d, request->destSubresource);
    if (status < 0) return status;
  }

  // The source's kind alone decides between the buffer and the surface path.
  int32_t status = s->kind == kCilKindBuffer ? copyBuffer(device, request) : copySurface(device, request);
  if (status < 0) return status;

  CilResource* sourceStencil = stencilPlaneOf(s);
  CilResource* destStencil = stencilPlaneOf(d);
  // The main copy does not cover stencil planes, so they follow by CPU with the same boxes and
  // indices. When only one side has such a plane, the other side takes part with its main
  // resource.
  if (sourceStencil || destStencil) {
    CilBlitRequest planes = *request;
    if (sourceStencil) planes.source = sourceStencil;
    if (destStencil) planes.dest = destStencil;
    status = cilBlitByCpu(device, &planes);
    if (status < 0) return status;
  }

  // The destination was resolved before the copy as well; this second resolve follows the writes,
  // those to the stencil plane included.
  if (!cpuOwned(d)) {
    const int32_t resolved = cilResolveSurface(device, d, kCilResolveWrite, nullptr);
    if (resolved < 0) return resolved;
  }
  return status;
}
