// Resource records and the three kinds of view: render target, depth-stencil
// and shader resource, each filled by its hardware-layer builder.
#include "device/resource_views.h"

#include "device/hwcontext.h"
#include "hwlayer/formats.h"

namespace {

// Kinds by GL texture target index: 1D, 2D, 3D, cube, rectangle, 1D array,
// 2D array, buffer, 2D multisample, 2D multisample array.
constexpr uint32_t kTargetKinds[] = {kCilKind1D, kCilKind2D, kCilKind3D,     kCilKindCube,
                                     kCilKind2D, kCilKind1D, kCilKind2D,     kCilKindBuffer,
                                     kCilKind2D, kCilKind2D};

// Returns a block of the caller's size, which depends on the kind of view, or null when the
// context, the record, its resource or the allocator import is missing. The callers rely on this
// check and read record->resource afterwards without testing it again.
HwResourceView* newView(HwContext* hwc, HwResourceRecord* record, uint32_t size) {
  if (!hwc || !record || !record->resource || !hwc->head.imports.calloc) return nullptr;
  return static_cast<HwResourceView*>(hwc->head.imports.calloc(nullptr, 1, size));
}

// Runs the builder; a failed one gives the record back.
HwResourceView* build(HwContext* hwc, HwResourceView* view,
                      uint32_t (*builder)(const HwDevice*, HwResourceView*)) {
  // The builder reports success as 0. After any other result the view is released and null
  // returned, so a caller must go on with the returned pointer and not the one it passed in.
  if (builder(&hwc->head.device, view) == 0) return view;
  if (hwc->head.imports.free) hwc->head.imports.free(nullptr, view);
  return nullptr;
}

HwResourceView* targetView(HwContext* hwc, HwResourceRecord* record, uint32_t type, uint32_t size,
                           uint32_t format, uint32_t face, uint32_t level, uint32_t firstLayer,
                           uint32_t sliceCount) {
  HwResourceView* v = newView(hwc, record, size);
  if (!v) return nullptr;
  const CilResource* r = record->resource;
  v->viewType = type;
  v->resource = record->resource;
  // A render target view takes the kind of its resource, while a depth-stencil view is always 2D,
  // even on a cube or a 3D resource.
  v->viewKind = type == kHwViewRenderTarget ? r->kind : kCilKind2D;
  // The levels of one face lie next to each other: with 10 levels per face, level 3 of face 2 is
  // subresource 3 + 2 * 10 = 23.
  v->subresource = level + face * r->levelCount;
  v->firstSlice = firstLayer;
  v->viewLevels = 1;
  v->sliceCount = sliceCount;
  v->format = format;
  return v;
}

}  // namespace

// A result of 0 means failure: a null argument, or a size from the hardware layer too small to
// hold even a CilResource. Otherwise the size covers the part of the record in front of the
// resource as well.
uint32_t __glQ7ExcGetResourceRecordSize(HwContext* hwc, const CilResourceDesc* desc) {
  if (!hwc || !desc) return 0;
  const uint32_t size = cilGetResourceRecordSize(&hwc->head.device, desc);
  return size < sizeof(CilResource) ? 0 : uint32_t(kHwResourceOffset) + size;
}

// An index past the end of the table gives 0. Index 4, the rectangle target, gives the 2D kind.
uint32_t __glQ7ExcViewKindOfTarget(uint32_t targetIndex) {
  return targetIndex < sizeof kTargetKinds / sizeof kTargetKinds[0] ? kTargetKinds[targetIndex] : 0;
}

HwResourceView* __glQ7ExcCreateRenderTargetView(HwContext* hwc, HwResourceRecord* record,
                                                uint32_t format, uint32_t face, uint32_t level,
                                                uint32_t firstLayer, uint32_t sliceCount,
                                                uint32_t alphaOne) {
  HwResourceView* v = targetView(hwc, record, kHwViewRenderTarget, kCilRenderTargetViewSize,
                                 format, face, level, firstLayer, sliceCount);
  // The result of build replaces v, so a failed build ends here and the write below cannot touch a
  // released view.
  if (!v || !(v = build(hwc, v, cilBuildRenderTargetView))) return nullptr;
  // Set after the build; colourTargetMask in the shader validation reads it for each bound colour
  // target.
  v->rt.alphaOne = alphaOne;
  return v;
}

HwResourceView* __glQ7ExcCreateDepthStencilView(HwContext* hwc, HwResourceRecord* record,
                                                uint32_t format, uint32_t face, uint32_t level,
                                                uint32_t firstLayer, uint32_t sliceCount) {
  HwResourceView* v = targetView(hwc, record, kHwViewDepthStencil, kCilDepthStencilViewSize,
                                 format, face, level, firstLayer, sliceCount);
  return v ? build(hwc, v, cilBuildDepthStencilView) : nullptr;
}

// A depth view is built exactly like a depth-stencil view; only the format passed in can tell them
// apart.
HwResourceView* __glQ7ExcCreateDepthView(HwContext* hwc, HwResourceRecord* record,
                                         uint32_t format, uint32_t face, uint32_t level,
                                         uint32_t firstLayer, uint32_t sliceCount) {
  return __glQ7ExcCreateDepthStencilView(hwc, record, format, face, level, firstLayer, sliceCount);
}

HwResourceView* __glQ7ExcCreateShaderResourceView(HwContext* hwc, HwResourceRecord* record,
                                                  uint32_t format, uint32_t targetIndex,
                                                  uint32_t sliceCount, uint32_t levelCount) {
  HwResourceView* v = newView(hwc, record, kCilShaderResourceViewSize);
  if (!v) return nullptr;
  // An unknown target index gives kind 0 and is still handed to the builder, whose result decides.
  const uint32_t kind = __glQ7ExcViewKindOfTarget(targetIndex);
  const uint32_t bits = cilFormatBits(format);
  v->viewType = kHwViewShaderResource;
  v->resource = record->resource;
  v->viewKind = kind;
  v->viewLevels = levelCount;
  // A cube counts as one slice here, whatever count the caller passes.
  v->sliceCount = kind == kCilKindCube ? 1 : sliceCount;
  // The width is taken as a byte count: 4096 bytes of a 32-bit format make 4096 * 8 / 32 = 1024
  // elements. The product is formed in 64 bits because a width of 2^29 or more would overflow 32
  // bits, and a format of 0 bits gives 0 elements instead of a division by zero.
  v->elementCount = bits ? uint32_t(uint64_t(record->resource->width) * 8 / bits) : 0;
  v->format = format;
  return build(hwc, v, cilBuildShaderResourceView);
}
