// Clears of colour, buffer and depth-stencil views inside one command of the
// 3D engine, the metadata fill of new companions and the depth clear words.
#include <cstring>

#include "hwlayer/cache_flush.h"
#include "hwlayer/emit_services.h"
#include "hwlayer/clears.h"
#include "hwlayer/context_state.h"
#include "hwlayer/engine2d.h"
#include "hwlayer/fences.h"
#include "hwlayer/formats.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/tiling.h"
#include "hwlayer/views.h"
#include "platform/cm.h"

namespace {

constexpr uint32_t kNoSpace = 0x80000008u;
constexpr uint32_t kColourTargetRelocation = 63;
constexpr uint32_t kBracketWords[2] = {0xd2701000u, 0xd2700000u};
constexpr uint32_t kRectColour = 0xdc30f000u;

uint32_t regHeader(uint32_t reg, uint32_t count) {
  return 0x30000000u | (count - 1) << 16 | reg;
}
void writeReg(uint32_t*& p, uint32_t reg, uint32_t value) {
  *p++ = regHeader(reg, 1);
  *p++ = value;
}

// A command of the 3D engine under submit mode 1; null without space.
uint32_t* beginCommand(HwDevice* device, uint32_t dwords) {
  CommandManager* cm = device->commandManager;
  svcSetSubmitMode(device, 1);
  uint32_t* at = nullptr;
  CmCommandRequest r{0, int64_t(dwords), 0, 0, &at, device->submitMode};
  if (!cm || cmBeginCommand(cm, &r) != 0 || !at) {
    svcSetSubmitMode(device, 0);
    return nullptr;
  }
  return at;
}
void endCommand(HwDevice* device, uint32_t* start, uint32_t* p) {
  CmCommandRequest r{0, int64_t(p - start), 0, 0, nullptr, 0};
  cmEndCommand(device->commandManager, &r);
  svcSetSubmitMode(device, 0);
  cmMarkCommandOffset(device->commandManager);
}

void relocate(HwDevice* device, __SvcAllocation* allocation, uint32_t type, uint64_t offset,
              uint32_t* position) {
  const CilRelocation r{0, allocation, kCilRelocationWrite, CilRelocationTypeTable[type], type,
                        offset, position};
  if (allocation) cmAddAllocation(device->commandManager, &r);
  else cmAddNullPatch(device->commandManager, &r);
}

void track(HwDevice* device, CilResource* r, uint32_t queue, uint32_t engine, uint32_t** p) {
  const CilUseRequest use{r ? r->bindingBlock : nullptr, queue, engine};
  cilTrackResourceUse(device, &use);
  cilFlushPending(device, p);
}
void recordAccess(HwDevice* device, CilResource* r, uint32_t engine, uint32_t** p) {
  uint32_t mask = 0;
  const CilAccessRequest access{r ? r->bindingBlock : nullptr, engine, &mask, nullptr};
  cilRecordEngineAccess(device, &access);
  cilFlushMask(device, &mask, p);
}

// The fill commands of one descriptor on the metadata allocation.
void emitMetaFills(HwDevice* device, CilResource* r, uint32_t byteOffset, uint32_t value,
                   const CilClearValueDesc& d, uint32_t*& p) {
  __SvcAllocation* a = r->meta && r->meta->layout ? r->meta->layout->allocation : nullptr;
  uint32_t offset = byteOffset;
  for (uint32_t i = 0; i < d.rows; ++i) {
    const uint32_t blocks = i + 1 == d.rows ? d.lastRow : d.perRow;
    *p++ = kCilFillCommand | blocks;
    *p = 0;
    relocate(device, a, kCilMetadataRelocation, offset, p);
    ++p;
    *p++ = value;
    offset += 32 * blocks + d.gap;
  }
}

uint32_t elementBits(const HwResourceView* view, const CilResource* r) {
  if (view->format == r->format && r->kind != kCilKindBuffer) return r->bitsPerElement;
  return cilFormatBits(view->format);
}

void packColour(uint32_t bits, const uint32_t* d, uint32_t* w) {
  switch (bits) {
    case 8: w[0] = w[1] = w[2] = w[3] = (d[0] & 0xff) * 0x01010101u; break;
    case 16: w[0] = w[1] = w[2] = w[3] = (d[0] & 0xffff) * 0x00010001u; break;
    case 64: w[0] = w[2] = d[0]; w[1] = w[3] = d[1]; break;
    case 96:
    case 128: std::memcpy(w, d, 16); break;
    default: w[0] = w[1] = w[2] = w[3] = d[0]; break;
  }
}

uint32_t allocationIndexOf(const CilSubresource& s) {
  return (s.stateBits & kCilSubAllocationMask) >> kCilSubAllocationShift;
}
__SvcAllocation* allocationOf(const CilResource* r, uint32_t subresource) {
  if (!r->allocations || subresource >= r->subresourceCount) return nullptr;
  const uint32_t k = allocationIndexOf(r->subresources[subresource]);
  return k < r->allocationCount ? r->allocations[k].allocation : nullptr;
}

// Slice i of a view.
CilSliceLayout* viewSlice(const HwResourceView* v, const CilResource* r, uint32_t i) {
  uint32_t sub = v->subresource, slice = v->firstSlice;
  if (v->viewKind == 4) slice += i;
  else sub += i * r->levelCount;
  if (sub >= r->subresourceCount || slice >= r->subresources[sub].sliceCount) return nullptr;
  return &r->subresources[sub].slices[slice];
}

void recordSlices(const HwResourceView* v, CilResource* r, const uint32_t* value, size_t bytes,
                  bool fast, bool whole) {
  for (uint32_t i = 0; i < v->sliceCount; ++i) {
    CilSliceLayout* s = viewSlice(v, r, i);
    if (!s) continue;
    if (fast) {
      s->stateBits |= kCilSliceFastClear;
      std::memcpy(s->fastClearValue, value, bytes);
    }
    if (whole) std::memcpy(s->lastClearValue, value, bytes);
  }
}

uint32_t depthClassOf(const CilResource* r) {
  return uint32_t((r->flags & kCilFlagDepthClassMask) >> kCilFlagDepthClassShift);
}

}  // namespace

void cilEncodeDepthClearValue(uint32_t depthClass, uint32_t* out, float value) {
  switch (depthClass) {
    case kCilDepthClass16: *out = cilFloatToDepth16(value) << 8; break;
    case kCilDepthClass24: *out = cilFloatToDepth24(value); break;
    default: std::memcpy(out, &value, 4); break;
  }
}

void cilDecodeDepthClearValue(uint32_t depthClass, float* out, uint32_t word) {
  switch (depthClass) {
    case kCilDepthClass16: *out = cilDepth16ToFloat(uint16_t(word >> 8)); break;
    case kCilDepthClass24: *out = cilDepth24ToFloat(word); break;
    default: std::memcpy(out, &word, 4); break;
  }
}

void cilEmitClearBracket(HwDevice* device, uint32_t** cursor, uint32_t closing, uint32_t fence) {
  uint32_t* p = *cursor;
  if (!closing) {
    *p++ = kBracketWords[0];
    *p++ = kBracketWords[1];
    writeReg(p, 0x14, 0);
  } else {
    if (fence) cilEmitFence(device, 1, 7, &p);
    writeReg(p, 0x14, 1);
  }
  *cursor = p;
}

uint32_t cilClearMetadata(HwDevice* device, CilResource* resource) {
  if (!resource || !resource->meta || !device->commandManager) return 0;
  uint32_t blocks = resource->meta->surfaceSize >> 14;
  const uint32_t commands = (blocks + kCilFillMaxBlocks - 1) / kCilFillMaxBlocks;
  if (!commands) return 0;
  uint32_t* start = beginCommand(device, 6 * commands + 2 + kCilFlushMaskDwords);
  if (!start) return 0;
  uint32_t* p = start;
  const CilClearValueDesc d{0, 0, kCilFillMaxBlocks, blocks - (commands - 1) * kCilFillMaxBlocks,
                            commands};
  emitMetaFills(device, resource, 0, 15, d, p);
  recordAccess(device, resource, 4, &p);
  endCommand(device, start, p);
  return 0;
}

int32_t cilFillBufferView(HwDevice* device, CilClearRequest* request) {
  HwResourceView* view = request->colorView;
  CilResource* r = view->resource;
  if (view->subresource >= r->subresourceCount) return int32_t(kNoSpace);
  cilSetSubresourceState(device, r, view->subresource, view->sliceCount ? view->sliceCount : 1,
                         (request->clearFlags & kCilClearWholeView) ? 1 : 2);
  const CilSubresource& sub = r->subresources[view->subresource];
  const uint32_t bits = view->format != r->format ? cilFormatBits(view->format) : r->bitsPerElement;
  const uint32_t value = bits >= 32 ? request->color[0]
                                    : request->color[0] & ((1u << (bits < 8 ? 8 : bits)) - 1);
  const int32_t left = request->rect[0], top = request->rect[1];
  const int32_t right = request->rect[2], bottom = request->rect[3];
  if (left < 0 || top < 0 || right <= left || bottom <= top) return 0;
  const uint32_t width = uint32_t(right - left);
  const uint32_t pieces = (width + kCilLinearFillMaxElements - 1) / kCilLinearFillMaxElements;
  uint32_t* start = beginCommand(device, 8 + kCilFlushPendingDwords + kCilFlushMaskDwords +
                                             uint32_t(bottom - top) * pieces * kCil2dFillDwords);
  if (!start) return int32_t(kNoSpace);
  uint32_t* p = start;
  cilResolveSurface(device, r, kCilResolveWrite, &p);
  track(device, r, 2, 1, &p);
  const CilSurfaceEntry entry{allocationOf(r, view->subresource),
                              sub.sliceCount ? sub.slices[0].offset : 0, r->format};
  int32_t result = 0;
  for (int32_t y = top; y < bottom && result >= 0; ++y) {
    for (uint32_t done = 0; done < width; done += kCilLinearFillMaxElements) {
      const uint32_t n = width - done < kCilLinearFillMaxElements ? width - done
                                                                  : kCilLinearFillMaxElements;
      CilSurfaceOperand o{};
      o.entry = &entry;
      o.offset = uint32_t(uint64_t(bits) * done / 8);
      o.bitsPerElement = bits;
      o.width = sub.paddedWidth;
      o.height = sub.paddedHeight;
      o.x = uint32_t(left);
      o.y = uint32_t(y);
      result = int32_t(cilWrite2dFill(device, &o, n, 1, 0, value, 0xffffffffu, &p));
      if (result < 0) break;
    }
  }
  recordAccess(device, r, 1, &p);
  endCommand(device, start, p);
  cilPerDrawKick(device, 1);
  return result;
}

int32_t cilClearBufferView(HwDevice* device, CilClearRequest* request) {
  CilResource* r = request->colorView->resource;
  if (device->options.Q7GDW_UseCPUClearViews || (r->flags & kCilFlagBufferRows))
    return int32_t(cilClearColorByCpu(device, request));
  return cilFillBufferView(device, request);
}

uint32_t cilClearRenderTarget(HwDevice* device, CilClearRequest* request) {
  HwResourceView* view = request->colorView;
  if (!view || !view->resource) return kNoSpace;
  CilResource* r = view->resource;
  const uint32_t f = view->format;
  if (device->options.Q7GDW_UseCPUClearViews || f == 99 || f == 112 || f == 113 || f == 120)
    return cilClearColorByCpu(device, request);
  if ((request->clearFlags & kCilClearBuffer) && r->kind == kCilKindBuffer)
    return uint32_t(cilClearBufferView(device, request));
  if (view->subresource >= r->subresourceCount) return kNoSpace;
  const bool whole = request->clearFlags & kCilClearWholeView;
  cilSetSubresourceState(device, r, view->subresource, view->sliceCount, whole ? 1 : 2);

  uint32_t w[4];
  packColour(elementBits(view, r), request->color, w);

  CilClearValueDesc d{};
  const bool fast = cilTestFastClear(device, request, kCilAspectColour, &d) != 0;
  if (fast) {
    request->clearFlags |= kCilClearFast;
    request->resultFlags &= uint8_t(~kCilClearResultColourUniform);
  } else {
    request->clearFlags &= uint8_t(~kCilClearFast);
    const uint32_t u = cilUnifyFastClearValues(device, view, kCilAspectColour);
    request->resultFlags = uint8_t((request->resultFlags & ~kCilClearResultColourUniform) |
                                   ((u == 1) ? kCilClearResultColourUniform : 0));
  }
  const bool any = request->clearFlags & (kCilClearColour | kCilClearBuffer);
  const uint32_t space = !any ? 0 : fast ? 6 * d.rows + 90 : 535;
  uint32_t* start = beginCommand(device, space + kCilFlushPendingDwords + 2 * kCilFlushMaskDwords +
                                             2 * kCilCacheFlushDwords + 16);
  if (!start) return kNoSpace;
  uint32_t* p = start;
  const CilSubresource& sub = r->subresources[view->subresource];
  if (!fast) cilResolveSurface(device, r, kCilResolveWrite, &p);

  if (any && fast) {
    track(device, r, 3, 4, &p);
    const CilMetaEntry* e = r->meta && r->meta->entries ? &r->meta->entries[view->subresource] : nullptr;
    const uint32_t base = e ? (view->firstSlice * e->count * 64 + e->start * 64) / 8 : 0;
    emitMetaFills(device, r, base + d.start, 0, d, p);
    recordAccess(device, r, 4, &p);
  } else if (any) {
    cilEmitSlotAddresses(device, 0, &p);
    track(device, r, 3, 7, &p);
    cilEmitCacheFlush(device, 8, 8, &p);
    cilEmitClearBracket(device, &p, 0, 0);
    writeReg(p, 0x142c, 0);
    writeReg(p, 0x182c, 0);
    writeReg(p, 0xc00, (r->sampleShift & 3) << 9);
    const bool uniform = request->resultFlags & kCilClearResultColourUniform;
    const uint32_t slot = request->slot & 7;
    const bool compressed = (sub.stateBits & kCilSubCompressed) && (request->clearFlags & kCilClearColour);
    const uint32_t control = (view->rt.control.value & 0xffebbfffu) | 0x10000u |
                             uint32_t(uniform) << 14 |
                             uint32_t((view->rt.head.viewFlags & kCilViewSpecialTargetFormat) &&
                                      request->writeMask != 15) << 17 |
                             uint32_t(compressed) << 15;
    writeReg(p, 0x2428 + 8 * slot, view->rt.size.value);
    *p++ = regHeader(0x242c + 8 * slot, 1);
    *p = view->rt.address.value;
    relocate(device, allocationOf(r, view->subresource), kColourTargetRelocation,
             sub.sliceCount ? sub.slices[view->firstSlice < sub.sliceCount ? view->firstSlice : 0].offset : 0,
             p);
    ++p;
    writeReg(p, 0x1c04 + 4 * slot, control);
    cilEmitPresetBlock(device, 1, &p);
    *p++ = regHeader(0x1c28, 4);
    for (uint32_t k = 0; k < 4; ++k) *p++ = w[k];
    writeReg(p, 0x1c4c + 4 * slot, (request->writeMask & 15) << 26);
    if (uniform && sub.sliceCount) {
      *p++ = regHeader(0x2468, 4);
      for (uint32_t k = 0; k < 4; ++k) *p++ = sub.slices[0].fastClearValue[k];
    }
    *p++ = kRectColour | (whole ? 0x800u : 0);
    *p++ = slot << 24 | ((view->sliceCount - 1) & 0xfff) << 12;
    *p++ = uint32_t(request->rect[1]) << 16 | (uint32_t(request->rect[0]) & 0xffff);
    *p++ = uint32_t(request->rect[3]) << 16 | (uint32_t(request->rect[2]) & 0xffff);
    cilEmitCacheFlush(device, 8, 8, &p);
    cilEmitClearBracket(device, &p, 1, 1);
    recordAccess(device, r, 7, &p);
  }
  if (any) recordSlices(view, r, w, 16, fast, whole);
  endCommand(device, start, p);
  cilPerDrawKick(device, 1);
  if (r->flags & kCilFlagMultisampled)
    for (uint32_t i = 0; i < view->sliceCount; ++i) {
      const uint32_t s = view->subresource + i * r->levelCount;
      if (s < r->subresourceCount) r->subresources[s].stateBits &= uint16_t(~kCilSubCurrent0);
    }
  return 0;
}

uint32_t cilClearDepthStencil(HwDevice* device, CilClearRequest* request) {
  if (device->options.Q7GDW_UseCPUClearViews) return cilClearDepthStencilByCpu(device, request);
  HwResourceView* view = request->dsView;
  if (!view || !view->resource) return kNoSpace;
  CilResource* r = view->resource;
  CilResource* depthRes = (r->flags & kCilFlagBindDepth) ? r : nullptr;
  CilResource* stencilRes = (r->flags & kCilFlagBindStencil) ? r
                            : r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
  const bool whole = request->clearFlags & kCilClearWholeView;
  const bool doDepth = (request->clearFlags & kCilClearDepth) && depthRes;
  const bool doStencil = (request->clearFlags & kCilClearStencil) && stencilRes;

  uint32_t word = 0;
  float depth = request->depth;
  CilClearValueDesc dd{}, sd{};
  bool depthFast = false, stencilFast = false;
  if (doDepth) {
    cilSetSubresourceState(device, depthRes, view->subresource, view->sliceCount, whole ? 1 : 2);
    const uint32_t cls = depthClassOf(depthRes);
    if (request->clearFlags & kCilClearRawDepth) {
      std::memcpy(&word, &request->depth, 4);
      if (cls == kCilDepthClass16) word <<= 8;
      cilDecodeDepthClearValue(cls, &depth, word);
    } else {
      if (!(depth >= 0.0f)) depth = 0.0f;
      if (depth > 1.0f) depth = 1.0f;
      cilEncodeDepthClearValue(cls, &word, depth);
    }
    depthFast = cilTestFastClear(device, request, kCilAspectDepth, &dd) != 0;
    request->resultFlags &= uint8_t(~(kCilClearResultDepthFast | kCilClearResultDepthUniform));
    if (depthFast) request->resultFlags |= kCilClearResultDepthFast;
    else if (cilUnifyFastClearValues(device, view, kCilAspectDepth) == 1)
      request->resultFlags |= kCilClearResultDepthUniform;
  }
  if (doStencil) {
    cilSetSubresourceState(device, stencilRes, view->subresource, view->sliceCount, whole ? 1 : 2);
    stencilFast = cilTestFastClear(device, request, kCilAspectStencil, &sd) != 0;
    request->resultFlags &= uint8_t(~(kCilClearResultStencilFast | kCilClearResultStencilUniform));
    if (stencilFast) request->resultFlags |= kCilClearResultStencilFast;
    else if (cilUnifyFastClearValues(device, view, kCilAspectStencil) == 1)
      request->resultFlags |= kCilClearResultStencilUniform;
  }
  const uint32_t space = (depthFast ? 6 * dd.rows + 90 : 445) + (stencilFast ? 6 * sd.rows + 90 : 535);
  uint32_t* start = beginCommand(device, space + 2 * kCilFlushPendingDwords +
                                             4 * kCilFlushMaskDwords + 4 * kCilCacheFlushDwords);
  if (!start) return kNoSpace;
  uint32_t* p = start;
  cilEmitSlotAddresses(device, 0, &p);
  cilResolveSurface(device, r, kCilResolveWrite, &p);
  const bool drawn = (doDepth && !depthFast) || (doStencil && !stencilFast);
  if (drawn) {
    if (doDepth && !depthFast) cilEmitCacheFlush(device, 2, 2, &p);
    if (doStencil && !stencilFast) cilEmitCacheFlush(device, 4, 4, &p);
    cilEmitClearBracket(device, &p, 0, 0);
    writeReg(p, 0xc00, (r->sampleShift & 3) << 9);
  }
  auto metaBase = [&](CilResource* res) {
    const CilMetaEntry* e = res->meta && res->meta->entries && view->subresource < res->subresourceCount
                                ? &res->meta->entries[view->subresource] : nullptr;
    return e ? e->start * 64 / 8 : 0u;
  };
  auto rect = [&](uint32_t x) {
    *p++ = 0xdc300000u | x << 12 | (whole ? 0x800u : 0);
    *p++ = ((view->sliceCount - 1) & 0xfff) << 12;
    *p++ = uint32_t(request->rect[1]) << 16 | (uint32_t(request->rect[0]) & 0xffff);
    *p++ = uint32_t(request->rect[3]) << 16 | (uint32_t(request->rect[2]) & 0xffff);
  };
  uint32_t fbits;
  std::memcpy(&fbits, &depth, 4);
  if (doDepth) {
    if (depthFast) {
      track(device, depthRes, 3, 4, &p);
      emitMetaFills(device, depthRes, metaBase(depthRes) + dd.start, 0, dd, p);
      recordAccess(device, depthRes, 4, &p);
    } else {
      track(device, depthRes, 3, 6, &p);
      cilEmitPresetBlock(device, 6, &p);
      writeReg(p, 0x202c, view->ds.depthSize.value);
      *p++ = regHeader(0x2030, 1);
      *p = view->ds.depthAddress.value;
      relocate(device, allocationOf(depthRes, view->subresource), 60, 0, p);
      ++p;
      writeReg(p, 0x1420, view->ds.depthControl.value & ~0x6000u);
      writeReg(p, 0x1008, 0x8000000u | 0x20000680u);
      writeReg(p, 0x142c, 2);
      writeReg(p, 0x182c, 0x80);
      writeReg(p, 0xd18, word);
      writeReg(p, 0xd1c, fbits);
      rect(0xd);
      cilEmitCacheFlush(device, 2, 2, &p);
      recordAccess(device, depthRes, 6, &p);
    }
  }
  if (doStencil) {
    const uint32_t mask = request->stencilMask & 0xff;
    if (stencilFast) {
      track(device, stencilRes, 3, 4, &p);
      emitMetaFills(device, stencilRes, metaBase(stencilRes) + sd.start, 0, sd, p);
      recordAccess(device, stencilRes, 4, &p);
    } else {
      track(device, stencilRes, 3, 6, &p);
      cilEmitPresetBlock(device, 6, &p);
      writeReg(p, 0x2034, view->ds.stencilSize.value);
      *p++ = regHeader(0x2038, 1);
      *p = view->ds.stencilAddress.value;
      relocate(device, allocationOf(stencilRes, view->subresource), 61, 0, p);
      ++p;
      writeReg(p, 0x1424, view->ds.stencilControl.value);
      writeReg(p, 0x1008, (0x8000000u & 0xafff2ffcu) | 0x8000d000u | uint32_t(mask != 255) << 13);
      writeReg(p, 0x142c, 2);
      writeReg(p, 0x182c, 0x80);
      writeReg(p, 0xd18, request->stencil & 0xff);
      writeReg(p, 0x1418, mask << 20);
      writeReg(p, 0x141c, mask << 20);
      rect(0xe);
      cilEmitCacheFlush(device, 4, 4, &p);
      recordAccess(device, stencilRes, 6, &p);
    }
  }
  if (drawn) cilEmitClearBracket(device, &p, 1, 1);
  if (doDepth) {
    const bool compressed = view->subresource < depthRes->subresourceCount &&
                            (depthRes->subresources[view->subresource].stateBits & kCilSubCompressed);
    const uint32_t v[4] = {compressed ? fbits : word, 0, 0, 0};
    recordSlices(view, depthRes, v, 4, depthFast, whole);
  }
  if (doStencil) {
    const uint32_t v[4] = {request->stencil & 0xff, 0, 0, 0};
    recordSlices(view, stencilRes, v, 4, stencilFast, whole);
  }
  endCommand(device, start, p);
  cilPerDrawKick(device, 1);
  return 0;
}
