// Region buffers: the storage of a drawable's colour, depth, stencil and
// accumulation buffers and of the buffers of buffer regions. Each is a
// hardware resource with the views it is rendered and sampled through, held
// by a small record that the buffer record's surface pointer names. A buffer
// the window system hands over by handle is imported: the resource uses the
// window system's buffer object and gives it back untouched.
#include <algorithm>
#include <cstring>

#include "device_gen/device_slot_functions.h"
#include "device/draw_steps.h"
#include "device/resource_views.h"
#include "driver/device.h"
#include "driver/exports.h"
#include "driver/hooks.h"
#include "driver/hwdrawable.h"
#include "gl/context.h"
#include "hwlayer/blit.h"
#include "hwlayer/formats.h"
#include "hwlayer/resource_create.h"
#include "platform/appprofile.h"
#include "platform/cm.h"
#include "platform/keinterface.h"
#include "platform/mutex_guard.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kTagDQ70 = osTag("DQ70");
// Default formats by buffer kind. A request may replace the colour one, and accumulation buffers
// derive theirs from their bit depth.
constexpr uint32_t kColourFormat = 28;
constexpr uint32_t kDepthFormat = 45;
constexpr uint32_t kStencilFormat = 89;
constexpr uint32_t kSampleClampApp = 91;  // profile application that renders 8 samples as 4
constexpr uint32_t kGLColorIndex = 0x1900;
constexpr uint32_t kGLStencilIndex = 0x1901;
constexpr uint32_t kGLDepthComponent = 0x1902;

// What a region buffer's surface pointer names.
struct RegionHolder {
  uint32_t kind;
  HwResourceRecord* record;
  HwResourceView* target;  // render target; depth view (kind 3), depth-stencil view (kind 8)
  HwResourceView* sample;  // shader resource; of the copy for kind 10
  HwResourceRecord* copy;  // kind 10: the same-sized copy that is sampled
  uint32_t layers, faces;  // kind 9
  HwResourceView** layerViews;  // kind 9: layers x faces render targets
  __SvcAllocation* imported;    // the window system's buffer object, opened
  QmBufferObject* importedObject;  // holds the reference the opening took
};

// The screen's hardware state: region buffers outlive the contexts that
// render to them, so they are made and freed on the screen's device.
struct Screen {
  AdapterRecord* adapter;
  HwContext* hwc;  // the screen state as a context head
  CommandManager* cm() const { return hwc->head.commandManager; }
  HwDevice* device() const { return &hwc->head.device; }
};

// A device passed in takes precedence and the context is then not consulted; without one the
// context's device is used. Fails when the screen state has no command manager, since everything
// made here goes through it.
bool screenOf(GLContext* gc, DeviceRecord* device, Screen* s) {
  if (!device) {
    HwContext* hwc = __glQ7ExcHwContext(gc);
    device = hwc ? hwc->head.deviceLink : nullptr;
  }
  AdapterRecord* ad = __glQ7DeviceAdapter(device);
  if (!ad || !ad->screenState.commandManager) return false;
  *s = {ad, reinterpret_cast<HwContext*>(&ad->screenState)};
  return true;
}

constexpr uint64_t kColourFlags = kCilFlagBindRenderTarget | kCilFlagBindShaderResource;

struct KindShape {
  uint32_t kind;
  uint64_t flags, flags2;
  uint32_t format;
};
// What each kind can be bound as. Stencil has no shader resource flag, which is why makeViews
// gives it no sample view. A kind without a row here is refused by allocLocked.
constexpr KindShape kShapes[] = {
    {kRegionFrontColour, kColourFlags, 0, kColourFormat},
    {kRegionColour, kColourFlags, kCilFlag2NoCompanion, kColourFormat},
    {kRegionDepth, kCilFlagBindDepth | kCilFlagBindShaderResource, 0, kDepthFormat},
    {kRegionStencil, kCilFlagBindStencil, 0, kStencilFormat},
    {kRegionTextureColour, kColourFlags, 0, kColourFormat},
    {kRegionAccum, kColourFlags, 0, kColourFormat},
};

const KindShape* shapeOf(uint32_t kind) {
  for (const KindShape& s : kShapes)
    if (s.kind == kind) return &s;
  return nullptr;
}

// Codes 1 and 4, and 0 for an unset target, all give a plain 2D resource.
uint32_t textureKind(uint32_t targetCode) {
  switch (targetCode) {
    case 2: return kCilKind3D;
    case 3: return kCilKindCube;
    default: return kCilKind2D;
  }
}

// The accumulation buffer's format: the first colour code of four channels
// whose element has the buffer's bits.
uint32_t accumFormat(int32_t bits) {
  // Up to 32 bits the ordinary colour format will do. For 64 the scan returns the lowest code with
  // 64-bit unorm elements of four channels, so table order decides between candidates. A depth
  // without a match falls back to the colour format.
  if (bits <= 32) return kColourFormat;
  for (uint32_t code = 1; code < kCilFormatCount; ++code) {
    const CilFormatInfo& f = cilFormatInfo(code);
    if (cilFormatBits(code) == uint32_t(bits) && f.channelMask == 0xF && !f.depthClass &&
        !f.blockCompressed && !f.typeless && f.unorm)
      return code;
  }
  return kColourFormat;
}

// The parameters of createResource. A samples value of 0 means single-sampled; slices is both the
// array size and the number of subresources.
struct ResourceShape {
  uint64_t flags, flags2;
  uint32_t kind, format;
  uint32_t width, height, samples, slices, usage, createOption;
};

void freeView(const Screen& s, HwResourceView** view) {
  // Views are released with the free function from the context's imports, not with osFreeMem as
  // the records are. The pointer is cleared afterwards, so a second call does nothing.
  if (*view && s.hwc->head.imports.free) s.hwc->head.imports.free(nullptr, *view);
  *view = nullptr;
}

void destroyResource(const Screen& s, HwResourceRecord** record) {
  if (!*record) return;
  // The hardware layer works on the resource inside the record, so the record's memory must go
  // last.
  cilDestroyResource(s.device(), __glQ7ExcRecordResource(*record));
  osFreeMem(*record);
  *record = nullptr;
}

// Returns a record the caller owns, or null with nothing left allocated. With an import entry the
// resource is made on that existing allocation instead of new memory.
HwResourceRecord* createResource(const Screen& s, const ResourceShape& shape,
                                 const CilInitialDataEntry* import) {
  const CilResourceDesc desc = {shape.flags, shape.flags2, shape.slices, 1, shape.kind,
                                shape.format};
  // The record's size depends on the description, so it is asked for before anything is allocated;
  // 0 means failure.
  const uint32_t recordSize = __glQ7ExcGetResourceRecordSize(s.hwc, &desc);
  void* block = nullptr;
  if (!recordSize || osAllocMem(recordSize, kTagDQ70, &block) != kOsMemOk || !block)
    return nullptr;
  HwResourceRecord* record = __glQ7ExcInitResourceRecord(block);
  record->usage = shape.usage;
  CilResource* res = record->resource;
  res->usage = shape.usage;
  res->kind = shape.kind;
  res->width = shape.width;
  res->height = shape.height;
  res->depth = 1;
  res->levelCount = 1;
  res->arraySize = shape.slices;
  // With one mip level per slice the subresource count equals the slice count: a 12-slice array
  // has 12 subresources.
  res->subresourceCount = shape.slices;
  res->sampleCount = shape.samples;
  res->flags = shape.flags;
  res->flags2 = shape.flags2;
  res->format = shape.format;
  // The resource starts kHwResourceOffset bytes into the record, and its own size leaves that
  // header out.
  res->recordSize = recordSize - uint32_t(kHwResourceOffset);
  CilCreateRequest request = {};
  request.resource = res;
  request.byte8 = uint8_t(shape.createOption);
  if (import) {
    request.source = 1;
    request.initialData = const_cast<CilInitialDataEntry*>(import);
  }
  // A failed creation has given back what it took: the record only is freed.
  if (cilCreateResource(s.device(), &request) != 0) {
    osFreeMem(record);
    return nullptr;
  }
  return record;
}

// Gives the window system's buffer object back as it came: the opened
// allocation record and the reference the opening took go, the object stays.
void releaseImport(const Screen& s, RegionHolder* h) {
  // The allocation is removed from the command manager before its record is freed, and the
  // object's reference is dropped only after that, so the object outlasts the allocation made on
  // it.
  if (h->imported) {
    cmRemoveAllocation(s.cm(), 0, h->imported);
    osFreeMem(h->imported);
    h->imported = nullptr;
  }
  // Tested separately, because an opening that failed halfway holds the reference but has no
  // allocation.
  if (h->importedObject) qm_bo_unreference(h->importedObject);
  h->importedObject = nullptr;
}

// Also cleans up after a failed allocation, so every part may be missing. The order matters: views
// go before the resources they look at, and resources before the imported allocation they are made
// on.
void freeHolder(const Screen& s, RegionHolder* h) {
  if (h->layerViews) {
    for (uint32_t i = 0; i < h->layers * h->faces; ++i) freeView(s, &h->layerViews[i]);
    osFreeMem(h->layerViews);
    // Already freed in the loop above; clearing it keeps freeView from freeing the same view
    // twice.
    h->target = nullptr;  // the last layer view
  }
  freeView(s, &h->target);
  freeView(s, &h->sample);
  destroyResource(s, &h->copy);
  destroyResource(s, &h->record);
  releaseImport(s, h);
  osFreeMem(h);
}

// Opens the window system's buffer object as the allocation the resource is
// made on; its layout byte says whether it is tiled.
bool openImport(const Screen& s, uint32_t handle, RegionHolder* h, CilImportInfo* info,
                bool* tiled) {
  // On failure whatever was obtained stays in the holder, and the caller is expected to pass that
  // to freeHolder.
  SvcSharedAllocRequest open = {};
  open.kernelHandle = handle;
  if (!__glQ7ExcOpenSharedAllocation(s.hwc, &open)) return false;
  SvcSharedAllocation* wrapper = open.wrapper;
  // The opening's reference is the holder's from here on.
  h->importedObject = svcGetBufferObject(s.cm(), wrapper->kernelWord);
  const auto* bytes = reinterpret_cast<const uint8_t*>(wrapper->desc);
  *tiled = (bytes[60] & 0x80) != 0;
  uint32_t size = 0;
  // Copied bytewise, since the descriptor is read here as raw bytes and not through a type with a
  // 32-bit field at that offset.
  memcpy(&size, bytes + 28, sizeof size);
  MmAllocEntry entry = {};
  // This field works both ways: it carries the kernel handle in, and after a successful mmAlloc it
  // holds the new allocation record, which is read back below.
  entry.handleOrRecord = wrapper->kernelWord;
  entry.desc = wrapper->desc;
  entry.descSize = kMmAllocDescSize;
  MmAllocRequest request = {nullptr, nullptr, 0, 1, &entry};
  const bool ok = h->importedObject && mmAlloc(s.cm(), &request) == 0;
  // The entry's descriptor pointer leads into the wrapper, so the wrapper can be closed only after
  // mmAlloc. It is closed on failure as well.
  svcCloseSharedAllocation(nullptr, wrapper);
  if (!ok) return false;
  h->imported = reinterpret_cast<__SvcAllocation*>(entry.handleOrRecord);
  *info = {size, 0, 0};
  return true;
}

// Creates the views that suit the holder's kind. A false return may leave some of them made; they
// stay in the holder for freeHolder.
bool makeViews(const Screen& s, RegionHolder* h, uint32_t format, uint32_t alphaOne,
               uint32_t targetIndex) {
  HwContext* hwc = s.hwc;
  switch (h->kind) {
    case kRegionFrontColour:
    case kRegionColour:
      h->target = __glQ7ExcCreateRenderTargetView(hwc, h->record, format, 0, 0, 0, 1, alphaOne);
      // The sample view is attempted only if the target view exists, so testing the sample view
      // alone covers both.
      h->sample = h->target ? __glQ7ExcCreateShaderResourceView(hwc, h->record, format, 1, 1, 1)
                            : nullptr;
      return h->sample != nullptr;
    case kRegionDepth:
      h->target = __glQ7ExcCreateDepthView(hwc, h->record, format, 0, 0, 0, 1);
      h->sample = h->target ? __glQ7ExcCreateShaderResourceView(hwc, h->record, format, 1, 1, 1)
                            : nullptr;
      return h->sample != nullptr;
    case kRegionStencil:
      h->target = __glQ7ExcCreateDepthStencilView(hwc, h->record, format, 0, 0, 0, 1);
      return h->target != nullptr;
    case kRegionTextureColour: {
      const uint32_t n = h->layers * h->faces;
      void* block = nullptr;
      if (osAllocMem(n * uint32_t(sizeof(HwResourceView*)), kTagDQ76, &block) != kOsMemOk || !block)
        return false;
      h->layerViews = static_cast<HwResourceView**>(block);
      // Every face of every layer is an array slice of its own.
      for (uint32_t slice = 0; slice < n; ++slice) {
        HwResourceView* v =
            __glQ7ExcCreateRenderTargetView(hwc, h->record, format, slice, 0, 0, 1, alphaOne);
        if (!v) return false;
        // Target follows the loop and ends as the view of the last slice. For a cube with 2 layers
        // the slices run from 0 to 11, and target is the view of slice 11.
        h->layerViews[slice] = h->target = v;
      }
      // One view over all the layers, whereas rendering needs a view per slice.
      h->sample = __glQ7ExcCreateShaderResourceView(hwc, h->record, format, targetIndex, h->layers, 1);
      return h->sample != nullptr;
    }
    case kRegionAccum:
      h->target = __glQ7ExcCreateRenderTargetView(hwc, h->record, format, 0, 0, 0, 1, alphaOne);
      // Sampled through the copy, so the accumulation buffer can be the render target while its
      // earlier contents are read.
      h->sample = h->target ? __glQ7ExcCreateShaderResourceView(hwc, h->copy, format, 1, 1, 1)
                            : nullptr;
      return h->sample != nullptr;
    default:
      return false;
  }
}

// The metadata companions of a new resource are mapped once, so that their
// memory is there before the first draw.
void touchCompanions(const Screen& s, CilResource* r) {
  // Two entries are enough: the resource itself and its second depth-stencil resource. The list
  // points into this array, so both must live until the call below.
  MmMemoryFields fields[2] = {};
  MmMemoryFields* list[2];
  uint32_t n = 0;
  auto add = [&](const CilResource* c) {
    if (c && c->meta && c->meta->layout && c->meta->layout->allocation) {
      fields[n].allocation = c->meta->layout->allocation;
      list[n] = &fields[n];
      ++n;
    }
  };
  add(r);
  // The second resource can be the same one; skipping it then avoids listing its allocation twice.
  if (r->depthStencilBlock && r->depthStencilBlock->second != r) add(r->depthStencilBlock->second);
  if (n) mmTouchResources(s.device(), list, n);
}

// Builds the whole buffer and returns 1, or frees everything it made and returns 0 with the
// request's buffer untouched. The caller holds the adapter's mutex.
uint32_t allocLocked(const Screen& s, RegionBufferRequest* request, uint32_t createOption,
                     uint32_t viewOption) {
  const KindShape* shape = shapeOf(request->kind);
  const GLRegionBuffer& b = *request->buffer;
  if (!shape || b.width <= 0 || b.height <= 0) return 0;

  ResourceShape rs = {};
  rs.flags = shape->flags;
  rs.flags2 = shape->flags2;
  rs.kind = kCilKind2D;
  rs.format = request->kind == kRegionAccum ? accumFormat(b.bitsPerPixel) : shape->format;
  const bool colour = request->kind == kRegionColour || request->kind == kRegionFrontColour ||
                      request->kind == kRegionTextureColour;
  // Only colour kinds accept a format from the request. Zero or a code outside the format table
  // keeps the default.
  if (colour && request->format && request->format < kCilFormatCount) rs.format = request->format;
  rs.width = uint32_t(b.width);
  rs.height = uint32_t(b.height);
  rs.slices = 1;
  rs.usage = __glQ7ExcGetResourceUsageCode(s.adapter->layoutConstants[1]);
  rs.createOption = createOption;
  // A count of 0 or 1 is plain single sampling and leaves samples at 0 without the multisample
  // flag.
  if (request->sampleBuffers && request->samples > 1) {
    rs.samples = request->samples;
    const HwAppRecord* app = s.device()->appRecord;
    if (app && app->applicationId == kSampleClampApp && rs.samples == 8) rs.samples = 4;
    rs.flags |= kCilFlagMultisampled;
  }
  // A window's colour buffer and a shared one are single-sampled.
  const bool shared = request->handle != 0 && (request->kind == kRegionFrontColour ||
                                               request->kind == kRegionColour ||
                                               request->kind == kRegionTextureColour);
  // Overrides the sample count set above: a front colour buffer loses it in any case, an ordinary
  // colour buffer only when it is imported.
  if (request->kind == kRegionFrontColour || (request->kind == kRegionColour && shared)) {
    rs.flags &= ~kCilFlagMultisampled;
    rs.samples = 0;
  }

  void* block = nullptr;
  if (osAllocMem(sizeof(RegionHolder), kTagDQ76, &block) != kOsMemOk || !block) return 0;
  auto* h = static_cast<RegionHolder*>(block);
  *h = {};
  h->kind = request->kind;
  h->layers = h->faces = 1;
  if (request->kind == kRegionTextureColour) {
    rs.kind = textureKind(request->textureTarget);
    // A request with 0 levels still gets one layer. A cube multiplies by its faces: 2 levels give
    // 2 x 6 = 12 slices.
    h->layers = std::max(request->levels, 1u);
    h->faces = rs.kind == kCilKindCube ? 6 : 1;
    rs.slices = h->layers * h->faces;
  }

  // Both must outlive the createResource call, because the creation request points at entry and
  // entry points at info.
  CilImportInfo info = {};
  CilInitialDataEntry entry = {};
  if (shared) {
    bool tiled = false;
    if (!openImport(s, request->handle, h, &info, &tiled)) {
      freeHolder(s, h);
      return 0;
    }
    entry = {h->imported, &info, nullptr};
    rs.flags |= kCilFlagImported;
    if (tiled) rs.flags |= kCilFlagTiled;
  }
  h->record = createResource(s, rs, shared ? &entry : nullptr);
  if (h->record && request->kind == kRegionAccum) {
    // Same size and format as the buffer, but always single-sampled and never imported.
    ResourceShape copy = rs;
    copy.kind = kCilKind2D;
    copy.samples = 0;
    copy.flags &= ~kCilFlagMultisampled;
    h->copy = createResource(s, copy, nullptr);
  }
  // The texture target codes (1 2D, 2 3D, 3 cube, 4 rectangle) are view target indices.
  const uint32_t targetIndex = request->textureTarget ? request->textureTarget : 1;
  // One exit for every failure: freeHolder copes with a holder at whatever stage it was left.
  if (!h->record || (request->kind == kRegionAccum && !h->copy) ||
      !makeViews(s, h, rs.format, viewOption, targetIndex)) {
    freeHolder(s, h);
    return 0;
  }
  touchCompanions(s, h->record->resource);
  // Published last, so the buffer never names a half-built holder. The old pointer is overwritten
  // without being freed, so the caller must pass a buffer that has no surface.
  request->buffer->surface = h;
  return 1;
}

// Clips a same-sized copy along one axis to both surfaces; false when
// nothing of it lies inside both.
bool clipAxis(int32_t& s0, int32_t& s1, int32_t& d0, int32_t& d1, uint32_t sourceSize,
              uint32_t destinationSize) {
  // Example: source -10 to 90 of 64, destination 5 to 105 of 100. n is 100, first is 10 and last
  // is min(100, 74, 95) = 74, leaving source 0 to 64 and destination 15 to 79. If the lengths
  // differ, the shorter one counts. The 64-bit arithmetic keeps extreme coordinates from
  // overflowing.
  const int64_t n = std::min(int64_t(s1) - s0, int64_t(d1) - d0);
  const int64_t first = std::max({int64_t(0), -int64_t(s0), -int64_t(d0)});
  const int64_t last =
      std::min({n, int64_t(sourceSize) - int64_t(s0), int64_t(destinationSize) - int64_t(d0)});
  if (last <= first) return false;
  // The ends are computed from the original starts, so they must be written before the starts are
  // moved.
  s1 = int32_t(s0 + last);
  d1 = int32_t(d0 + last);
  s0 = int32_t(s0 + first);
  d0 = int32_t(d0 + first);
  return true;
}

// Copies without scaling and clips to both surfaces first. A missing surface or an empty overlap
// means no copy, and the caller is not told.
void copyRect(HwContext* hwc, const GLRegionRect* source, const GLRegionRect* destination,
              void* sourceSurface, void* destinationSurface) {
  CilResource* from = __glQ7ExcSurfaceResource(sourceSurface);
  CilResource* to = __glQ7ExcSurfaceResource(destinationSurface);
  if (!hwc || !source || !destination || !from || !to) return;
  CilBlitRequest r = {};
  r.source = from;
  r.dest = to;
  r.subresourceCount = 1;
  r.sourceBox = {source->x0, source->y0, source->x1, source->y1, 0, 1};
  r.destBox = {destination->x0, destination->y0, destination->x1, destination->y1, 0, 1};
  // Each call moves source and destination edges together, so the pixels that remain keep their
  // correspondence.
  if (!clipAxis(r.sourceBox.left, r.sourceBox.right, r.destBox.left, r.destBox.right, from->width,
                to->width) ||
      !clipAxis(r.sourceBox.top, r.sourceBox.bottom, r.destBox.top, r.destBox.bottom, from->height,
                to->height))
    return;
  cilBlt(&hwc->head.device, &r);
}

// The drawable's buffer a region mask bit copies from or to.
void* drawableSurface(GLContext* gc, uint32_t bit) {
  const BufferSetHwRecord* r = __glQ7ExcBufferHwRecord(gc->drawBuffer);
  if (!r || !r->valid) return nullptr;
  auto at = [](void** slot) { return slot ? *slot : nullptr; };
  switch (bit) {
    case 0:
      // Bit 0 is the colour buffer being rendered to, so it follows the front-rendering flag; bit
      // 1 is the back-left buffer whatever the flag says.
      if (gc->contextFlags & kGLFlagFrontRendering) return at(r->frontLeft);
      return at(r->slots[kHwSlotBackLeft - 1]);
    case 1: return at(r->slots[kHwSlotBackLeft - 1]);
    case 2: return r->depthSurface;
    default: return r->stencilSurface;
  }
}

// Indexed by mask bit; the order must match the cases of drawableSurface.
constexpr uint32_t kRegionKinds[kGLRegionBufferCount] = {kRegionColour, kRegionColour,
                                                          kRegionDepth, kRegionStencil};

}  // namespace

uint32_t __glQ7ExcGetResourceUsageCode(uint32_t usageClass) {
  static constexpr uint32_t kCodes[] = {2, 4, 2, 6};
  // Classes count from 1: class 3 reads kCodes[2] and gives 2, while 0 or 5 is out of range and
  // gives 1.
  return usageClass >= 1 && usageClass <= 4 ? kCodes[usageClass - 1] : 1;
}

uint32_t __glQ7ExcAllocRegionBuffer(GLContext* gc, RegionBufferRequest* request,
                                    uint32_t createOption, uint32_t viewOption) {
  Screen s;
  if (!request || !request->buffer || !screenOf(gc, request->device, &s)) return 0;
  uint32_t ok;
  {
    const GLImports& im = s.hwc->head.imports;
    // The screen's device serves more than one context, so creation and the flush both happen
    // under the adapter's mutex. The flush is issued whether or not the allocation succeeded.
    OsMutexGuard guard(&s.adapter->mutex.mutex, im.mutexLock, im.mutexUnlock);
    ok = allocLocked(s, request, createOption, viewOption);
    __glQ7ExcFlush(s.hwc);
  }
  return ok;
}

// A buffer without a surface is ignored. The surface pointer is cleared afterwards, so freeing the
// same buffer again does nothing.
void __glQ7ExcFreeRegionBuffer(GLContext* gc, RegionBufferFreeRequest* request) {
  if (!request || !request->buffer || !request->buffer->surface) return;
  Screen s;
  // The holder knows its own kind; the request's is not needed to free it.
  if (screenOf(gc, request->device, &s)) {
    ScreenManagerGuard screenLock(s.adapter);
    freeHolder(s, static_cast<RegionHolder*>(request->buffer->surface));
  }
  request->buffer->surface = nullptr;
}

// For an accumulation buffer this is the resource rendered to, not the copy that is sampled.
CilResource* __glQ7ExcSurfaceResource(void* surface) {
  auto* h = static_cast<RegionHolder*>(surface);
  return h ? __glQ7ExcRecordResource(h->record) : nullptr;
}

// Returns the first allocation only, and null when the resource has none.
const __SvcAllocation* __glQ7ExcSurfaceAllocation(void* surface) {
  const CilResource* r = __glQ7ExcSurfaceResource(surface);
  return r && r->allocationCount && r->allocations ? r->allocations[0].allocation : nullptr;
}

// For a layered texture buffer this is the view of its last slice; for a depth or stencil buffer
// it is the depth or depth-stencil view.
HwResourceView* __glQ7ExcSurfaceTargetView(void* surface) {
  return surface ? static_cast<RegionHolder*>(surface)->target : nullptr;
}

HwResourceView* __glQ7ExcSurfaceSampleView(void* surface) {
  return surface ? static_cast<RegionHolder*>(surface)->sample : nullptr;
}

HwResourceRecord* __glQ7ExcSurfaceRecord(void* surface) {
  return surface ? static_cast<RegionHolder*>(surface)->record : nullptr;
}

// ---- buffer regions ------------------------------------------------------------------

uint32_t __glQ7ExcNewBufferRegion(GLContext* gc, GLBufferRegion* region) {
  if (!gc || !region) return 0;
  GLDrawable* d = gc->drawDrawable;
  for (uint32_t i = 0; i < kGLRegionBufferCount; ++i) {
    if (!(region->mask & (1u << i))) continue;
    GLRegionBufferEntry& e = region->buffers[i];
    // A temporary record, needed because the allocator works on a GLRegionBuffer; only its surface
    // pointer is kept.
    GLRegionBuffer b = {};
    b.width = int32_t(e.width);
    b.height = int32_t(e.height);
    b.bitsPerPixel = int32_t(e.bitsPerPixel);
    RegionBufferRequest r = {};
    r.buffer = &b;
    r.kind = kRegionKinds[i];
    r.device = d ? d->device : nullptr;
    r.screenSlot = d ? d->screenSlot : 0;
    if (!__glQ7ExcAllocRegionBuffer(gc, &r, 1, 0)) return 0;
    e.saved = b.surface;
  }
  return 1;
}

void __glQ7ExcDeleteBufferRegion(GLContext* gc, GLBufferRegion* region) {
  if (!gc || !region) return;
  GLDrawable* d = gc->drawDrawable;
  // Without a drawable the device is null, and the free path takes the context's device instead.
  __glQ7ExcFreeBufferRegionBuffers(gc, d ? d->device : nullptr, region);
}

// Frees the saved buffers but not the region itself. Each pointer is cleared, so entries already
// freed are skipped on a repeated call.
void __glQ7ExcFreeBufferRegionBuffers(GLContext* gc, DeviceRecord* device, GLBufferRegion* region) {
  if (!region) return;
  for (uint32_t i = 0; i < kGLRegionBufferCount; ++i) {
    GLRegionBufferEntry& e = region->buffers[i];
    if (!(region->mask & (1u << i)) || !e.saved) continue;
    GLRegionBuffer b = {};
    b.surface = e.saved;
    RegionBufferFreeRequest r = {&b, kRegionKinds[i], device};
    __glQ7ExcFreeRegionBuffer(gc, &r);
    e.saved = nullptr;
  }
}

// Saves from the drawable into the region. A buffer the drawable lacks is passed over by copyRect,
// and the other mask bits are still handled.
void __glQ7ExcReadBufferRegion(GLContext* gc, const GLRegionRect* source,
                               const GLRegionRect* destination, GLBufferRegion* region) {
  HwContext* hwc = __glQ7ExcHwContext(gc);
  if (!hwc || !region) return;
  for (uint32_t i = 0; i < kGLRegionBufferCount; ++i)
    if (region->mask & (1u << i))
      copyRect(hwc, source, destination, drawableSurface(gc, i), region->buffers[i].saved);
}

// The reverse of __glQ7ExcReadBufferRegion: saved contents go back into the drawable's current
// draw buffers.
void __glQ7ExcDrawBufferRegion(GLContext* gc, const GLRegionRect* source,
                               const GLRegionRect* destination, GLBufferRegion* region) {
  HwContext* hwc = __glQ7ExcHwContext(gc);
  if (!hwc || !region) return;
  for (uint32_t i = 0; i < kGLRegionBufferCount; ++i) {
    if (!(region->mask & (1u << i))) continue;
    copyRect(hwc, source, destination, region->buffers[i].saved, drawableSurface(gc, i));
    // The depth buffer changed under the draw targets: the next draw revalidates them.
    if (i == 2) __glQ7ExcClearTargetReadyFlag(hwc);
  }
}

// ---- mapping for the software rasteriser ------------------------------------------------

void __glQ7ExcMapDrawableBuffer(GLContext* gc, GLRegionBuffer* buffer, uint32_t glFormat,
                                void** pointer, uint32_t* pitch) {
  // Cleared before any check, so a null pointer tells the caller that nothing was mapped. The
  // pitch is not written on those early returns.
  if (pointer) *pointer = nullptr;
  HwContext* hwc = __glQ7ExcHwContext(gc);
  if (!hwc || !buffer || !buffer->surface || !pointer) return;
  const HwTargetState& t = hwc->targets;
  // The view comes from the read targets now bound and supplies only the subresource index; the
  // memory that gets locked is the buffer's own. Another format, or no read target for this one,
  // maps nothing.
  const HwResourceView* view = glFormat == kGLColorIndex      ? t.readColour
                               : glFormat == kGLDepthComponent ? t.readDepth
                               : glFormat == kGLStencilIndex   ? t.readStencil
                                                               : nullptr;
  if (!view) return;
  HwDevice* device = &hwc->head.device;
  if (const BufferSetHwRecord* r = __glQ7ExcBufferHwRecord(gc->readBuffer)) {
    // Both depth and stencil are prepared for access before the lock, whichever buffer is being
    // mapped.
    for (void* s : {r->depthSurface, r->stencilSurface})
      if (CilResource* res = __glQ7ExcSurfaceResource(s))
        cilPrepareSurfaceAccess(device, res, view->subresource, 0, nullptr);
  }
  CilResource* resource = __glQ7ExcSurfaceResource(buffer->surface);
  uint32_t rowPitch = 0;
  cilLockSurface(device, resource, view->subresource, pointer, &rowPitch);
  if (pitch) *pitch = rowPitch;
}

void __glQ7ExcUnmapDrawableBuffer(GLContext* gc, GLRegionBuffer* buffer) {
  HwContext* hwc = __glQ7ExcHwContext(gc);
  // The same missing-surface case in which mapping locks nothing, so there is nothing to unlock.
  if (!hwc || !buffer || !buffer->surface) return;
  cilUnlockSurface(&hwc->head.device, __glQ7ExcSurfaceResource(buffer->surface), 0);
}
