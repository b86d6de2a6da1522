// The pixel-buffer transfers on the GPU: pixels move between a buffer object
// and a surface by one covering triangle drawn with a small pixel program,
// through the context's copy of the blit register template (copied into the
// command buffer and patched per transfer) and the blit scratch that holds
// the program. Also the per-context blit scratch and the two slot functions
// that the pixel path plugs in while a pixel buffer is bound.
#include "device/pixel_buffers.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>

#include "context_access.h"
#include "device/hooks.h"
#include "device/draw_hazards.h"
#include "device/pixel_path.h"
#include "device/pixel_programs.h"
#include "device/render_targets.h"
#include "device/resource_views.h"
#include "device/tex_image.h"
#include "device/tex_upload.h"
#include "device/shared_bindings.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/nametable.h"
#include "hwlayer/blit_templates.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/context_state.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/emit_services.h"
#include "hwlayer/fences.h"
#include "hwlayer/formats.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource.h"
#include "hwlayer/shader_buffers.h"
#include "hwlayer/shader_upload.h"
#include "hwlayer/surfaces.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/upload.h"
#include "hwlayer/views.h"
#include "pixel/pixel_sizes.h"
#include "platform/cm.h"
#include "platform/hwdevice.h"
#include "platform/mm.h"

static_assert(sizeof(HwContext::blitTemplate) == kCilBlitTemplateBytes);
static_assert(sizeof(HwContext::blitAdapterBlock) == kCilBlitAdapterBytes);

namespace {

using hwdev::hwOf;

constexpr uint32_t kScratchBytes = 8192;
constexpr uint32_t kScratchKind = 0x2A;
constexpr uint32_t kUploadDwords = 613;
constexpr uint32_t kReadbackDwords = 610;
constexpr uint32_t kTemplateDwords = kCilBlitTemplateBytes / 4;
constexpr uint32_t kPixelStage = 0xFFFF;
constexpr uint32_t kBindingPointPack = 2;
constexpr uint32_t kBindingPointUnpack = 3;

// Relocation types of the template's address words.
constexpr uint32_t kRelocTexture = 62, kRelocTarget = 63, kRelocBufferTarget = 43;
constexpr uint32_t kRelocRangeStart = 66, kRelocRangeEnd = 67, kRelocProgram = 36;

// Fence engines of the two sides.
constexpr uint32_t kEngineRead = 10, kEngineWrite = 7;
// Companion slots of a transfer's texture and target.
constexpr uint32_t kTextureSlot = 7, kTargetSlot = 27;

// Byte offsets of the template fields a transfer sets.
constexpr uint32_t kVerticesByte = 88;
constexpr uint32_t kHitTestByte = 996;

// A field of the template copy, read and written through its bytes (the
// fields overlap: 16-bit halves of 32-bit words).
template <typename T>
struct Field {
  uint8_t* p;
  operator T() const {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  Field& operator=(T v) {
    std::memcpy(p, &v, sizeof v);
    return *this;
  }
  Field& operator|=(T v) { return *this = T(T(*this) | v); }
  Field& operator&=(T v) { return *this = T(T(*this) & v); }
};
Field<uint32_t> word(uint32_t* t, uint32_t byte) { return {reinterpret_cast<uint8_t*>(t) + byte}; }
Field<uint16_t> half(uint32_t* t, uint32_t byte) { return {reinterpret_cast<uint8_t*>(t) + byte}; }
uint8_t& byteAt(uint32_t* t, uint32_t byte) { return reinterpret_cast<uint8_t*>(t)[byte]; }
uint32_t* wordAt(uint32_t* t, uint32_t byte) { return t + byte / 4; }
// Bits [lo, lo + width) of v set to value.
uint32_t field(uint32_t v, unsigned lo, unsigned width, uint32_t value) {
  const uint32_t mask = (width >= 32 ? ~0u : (1u << width) - 1) << lo;
  return (v & ~mask) | ((value << lo) & mask);
}

HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }

int32_t escape(HwDevice* device, uint32_t function, void* out, uint32_t size) {
  const SvcEscapeRecord r{device->commandManager, 0, function, nullptr, 0, out, size};
  return int32_t(svcEscape(&r));
}

// ---- resources ------------------------------------------------------------------

const CilSubresource* subOf(const CilResource* r, uint32_t subresource) {
  return r && r->subresources && subresource < r->subresourceCount ? &r->subresources[subresource]
                                                                    : nullptr;
}
const CilAllocationRecord* recordOf(const CilResource* r, uint32_t subresource) {
  const CilSubresource* s = subOf(r, subresource);
  if (!s || !r->allocations) return nullptr;
  const uint32_t k = uint32_t(s->stateBits & kCilSubAllocationMask) >> kCilSubAllocationShift;
  return k < r->allocationCount ? &r->allocations[k] : nullptr;
}
uint32_t sliceOffset(const CilResource* r, uint32_t subresource) {
  const CilSubresource* s = subOf(r, subresource);
  return s && s->slices && s->sliceCount ? s->slices[0].offset : 0;
}
// The buffer's own allocation (a buffer may have no sub-resource list).
const CilAllocationRecord* bufferRecord(const CilResource* r) {
  if (const CilAllocationRecord* a = recordOf(r, 0)) return a;
  return r && r->allocations && r->allocationCount ? &r->allocations[0] : nullptr;
}
// The sample code (0-3 for 1, 2, 4, 8 samples).
uint32_t sampleCode(const CilResource* r) { return r->sampleShift & 3; }
constexpr uint16_t kSampleMasks[4] = {1, 3, 15, 255};
// The level's tiling bits for the template: bits 0-2 of the layout's tile
// mode, bit 3 the width bit of its small-level form.
uint32_t layoutBits(const CilSubresource* s) {
  return s ? (s->tileMode & 7u) | (s->tileInfo & 8u) : 0;
}
bool compressedBit(const CilSubresource* s) { return s && (s->stateBits & kCilSubCompressed); }

CilResource* stencilCompanion(CilResource* r) {
  return r && r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
}

// The GPU slices that Q7GDW_SliceEnableMask leaves off.
uint32_t disabledSlices(const HwDevice* device) {
  const auto* limits = static_cast<const CilContextLimits*>(device->hwLimits);
  const uint32_t units = limits ? __atomic_load_n(&limits->units, __ATOMIC_RELAXED) : 1;
  const uint32_t all = units >= 32 ? 0xffffffffu : (1u << units) - 1;
  return ~(device->options.Q7GDW_SliceEnableMask & all) & 7;
}

void addRelocation(HwDevice* device, __SvcAllocation* a, uint32_t type, uint64_t offset, bool write,
                   uint32_t* position) {
  CommandManager* cm = device->commandManager;
  if (!cm) return;
  const CilRelocation r{0, a, write ? kCilRelocationWrite : 0u, CilRelocationTypeTable[type], type,
                        offset, position};
  if (a) cmAddAllocation(cm, &r);
  else cmAddNullPatch(cm, &r);
}

void trackUse(HwDevice* device, CilResource* r, uint32_t engine) {
  const CilUseRequest use{r->bindingBlock, 3, engine};
  cilTrackResourceUse(device, &use);
}
void recordAccess(HwDevice* device, CilResource* r, uint32_t engine, uint32_t* mask) {
  const CilBindingMasks* m = r->bindingBlock ? r->bindingBlock->masks : nullptr;
  const CilAccessRequest a{r->bindingBlock, engine, mask, reinterpret_cast<const uint32_t*>(m)};
  cilRecordEngineAccess(device, &a);
}

// A resource with a render-target binding record is bound to a companion
// slot for the transfer, with one more use of the record.
struct Binding {
  CilResource* resource = nullptr;
  uint32_t column = 0, slot = 0;
};
Binding bind(HwDevice* device, CilResource* r, uint32_t subresource, uint32_t slot, uint32_t** p) {
  const CilSubresource* s = subOf(r, subresource);
  if (!r || !r->meta || !s) return {};
  const uint32_t column = uint32_t(s->stateBits & kCilSubAllocationMask) >> kCilSubAllocationShift;
  const CilTargetRequest t{1, r, column, slot, 0, 0, nullptr, slot == kTextureSlot ? 6u : 10u, 0};
  cilSetRenderTarget(device, &t, p);
  HwSharedBindingGuard guard;
  ++r->meta->useCount;
  return {r, column, slot};
}
void unbind(HwDevice* device, const Binding& b, uint32_t** p) {
  if (!b.resource) return;
  const CilTargetRequest t{0, b.resource, b.column, b.slot, 0, 0, nullptr, kCilTargetColour, 0};
  cilSetRenderTarget(device, &t, p);
  HwSharedBindingGuard guard;
  if (b.resource->meta && b.resource->meta->useCount) --b.resource->meta->useCount;
}

// ---- the transfer ----------------------------------------------------------------

// The covering triangle: three vertices of {x, y, 0, 1, 0, 0, 0}.
void writeTriangle(uint32_t* t, const float (&xy)[3][2]) {
  float v[21] = {};
  for (int k = 0; k < 3; ++k) {
    v[7 * k] = xy[k][0];
    v[7 * k + 1] = xy[k][1];
    v[7 * k + 3] = 1.0f;
  }
  std::memcpy(reinterpret_cast<uint8_t*>(t) + kVerticesByte, v, sizeof v);
}

// What one transfer draws.
struct Transfer {
  CilResource* texture;     // read by the program
  uint32_t textureSub;
  CilResource* target;      // written by the draw
  uint32_t targetSub;
  CilResource* second;      // a second texture (the stencil of a depth-stencil read), or null
  const HwPixelProgram* program;
  const uint32_t* words;    // the patched program copy
  bool readback;
};

// Opens the command, writes everything before the template and returns the
// template's position; null when no command can be had.
uint32_t* openTransfer(HwContext* hwc, const Transfer& x, uint32_t dwords, uint32_t** start,
                       Binding (&bindings)[2]) {
  HwDevice* device = deviceOf(hwc);
  CommandManager* cm = device->commandManager;
  if (!cm) return nullptr;
  svcSetSubmitMode(device, 1);
  CmCommandRequest r{0, int64_t(dwords), 0, 0, start, device->submitMode};
  if (cmBeginCommand(cm, &r) != 0 || !*start) {
    svcSetSubmitMode(device, 0);
    return nullptr;
  }
  uint32_t* p = *start;
  cilEmitPresetBlock(device, 7, &p);
  trackUse(device, x.texture, kEngineRead);
  if (x.second) trackUse(device, x.second, kEngineRead);
  trackUse(device, x.target, kEngineWrite);
  cilFlushPending(device, &p);
  cilEmitSlotAddresses(device, 0, &p);
  bindings[0] = bind(device, x.texture, x.textureSub, kTextureSlot, &p);
  bindings[1] = bind(device, x.target, x.targetSub, kTargetSlot, &p);
  cilEmitFence(device, 2, 7, &p);
  CilSurfaceEntry scratch{hwc->blitScratch.allocation, 0, 0};
  CilUploadRequest upload{};
  upload.destination = &scratch;
  upload.data = x.words;
  upload.sourceFlags = kCilUploadSystemMemory;
  upload.sizeBits = x.program->bytes * 8;
  cilUploadData(device, &upload, &p);
  cilEmitFence(device, 1, 1, &p);
  cilEmitStageCodeRange(device, &hwc->blitScratch, kPixelStage, x.program->bytes, 0, &p);
  cilEmitAddressRange(device, &hwc->blitScratch, x.program->bytes, 0, &p);
  __glQ7ExcSetBlitSync(hwc, x.readback ? 1 : 0, x.readback ? 1 : 0, &p);
  return p;
}

// Everything after the template, and the command's end.
void closeTransfer(HwContext* hwc, const Transfer& x, uint32_t* start, uint32_t* p,
                   const Binding (&bindings)[2]) {
  HwDevice* device = deviceOf(hwc);
  // The null patches clear the template's patch ids for later commands; they
  // lie on the word after the template, which the cache flush writes.
  uint32_t* const after = p;
  cilEmitCacheFlush(device, 8, 8, &p);
  uint32_t mask = 0;
  recordAccess(device, x.texture, kEngineRead, &mask);
  if (x.second) recordAccess(device, x.second, kEngineRead, &mask);
  recordAccess(device, x.target, kEngineWrite, &mask);
  cilFlushMask(device, &mask, &p);
  for (uint32_t type : {kRelocTexture, x.readback ? kRelocBufferTarget : kRelocTarget, kRelocRangeStart,
                        kRelocRangeEnd, kRelocProgram})
    addRelocation(device, nullptr, type, 0, false, after);
  for (int k = 1; k >= 0; --k) unbind(device, bindings[k], &p);
  CmCommandRequest r{0, int64_t(p - start), 0, 0, nullptr, 0};
  cmEndCommand(device->commandManager, &r);
  svcSetSubmitMode(device, 0);
  cmMarkCommandOffset(device->commandManager);
  cilPerDrawKick(device, 1);
}

// The template fields both directions set alike.
void patchCommon(HwContext* hwc, uint32_t* t, uint32_t textureFormat,
                 const CilAllocationRecord* textureRecord, uint32_t textureOffset) {
  HwDevice* device = deviceOf(hwc);
  const uint32_t address = textureRecord ? textureRecord->gpuAddress + textureOffset : 0;
  word(t, 280) = (word(t, 280) & 0x80000000u) | ((address >> 8) & 0xFFFFFFu) | (textureFormat & 0x7Fu) << 24;
  addRelocation(device, textureRecord ? textureRecord->allocation : nullptr, kRelocTexture,
                textureOffset, false, wordAt(t, 280));
  word(t, 988) = (word(t, 988) & ~device->hw.blitOverrideClear) | device->hw.blitOverrideSet;
  byteAt(t, 1207) |= 0x10;
  byteAt(t, 1296) |= 0x01;
  byteAt(t, 1299) |= 0x30;
  word(t, 1216) = 0x30004808u;
  word(t, 1220) = hwc->blitScratch.allocation ? mmGetAllocationAddress(hwc->blitScratch.allocation) : 0;
  addRelocation(device, hwc->blitScratch.allocation, kRelocProgram, 0, false, wordAt(t, 1220));
  byteAt(t, 1328) = uint8_t((byteAt(t, 1328) & ~7u) | disabledSlices(device));
  word(t, 1500) = 0x30002428u;
  word(t, 1508) = 0x3000242Cu;
  word(t, 1572) = 0x64441C00u;
}

// The range words over the texture's allocation (its start and its end
// plus 255).
void patchRange(HwDevice* device, uint32_t* t, const CilAllocationRecord* record, uint64_t end) {
  __SvcAllocation* a = record ? record->allocation : nullptr;
  const uint32_t base = record ? record->gpuAddress : 0;
  word(t, 836) = base;
  word(t, 840) = base + uint32_t(end);
  addRelocation(device, a, kRelocRangeStart, 0, false, wordAt(t, 836));
  addRelocation(device, a, kRelocRangeEnd, end, false, wordAt(t, 840));
}

// The scissor words: [lo, hi) clamped to [0, size); false when empty.
bool clampSpan(int32_t lo, int32_t hi, uint32_t size, uint16_t* first, uint16_t* last) {
  if (lo < 0) lo = 0;
  if (hi > int32_t(size)) hi = int32_t(size);
  if (hi <= lo) return false;
  *first = uint16_t(lo);
  *last = uint16_t(hi - 1);
  return true;
}

// The bytes a rectangle of width x height pixels of the format and type
// takes in a buffer, tightly packed; 0 for a pair that has no size.
uint64_t pixelBytes(uint32_t format, uint32_t type) {
  switch (type) {
    case GL_UNSIGNED_BYTE_3_3_2:
    case GL_UNSIGNED_BYTE_2_3_3_REV: return 1;
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_1_5_5_5_REV:
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_6_5_REV: return 2;
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_24_8: return 4;
    default: break;
  }
  uint64_t size;
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: size = 1; break;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT: size = 2; break;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT: size = 4; break;
    case GL_BITMAP: return 1;  // one byte per pixel as the view reads it
    default: return 0;
  }
  switch (format) {
    case GL_RGBA:
    case GL_BGRA:
    case GL_ABGR_EXT:
    case GL_RGBA_INTEGER:
    case GL_BGRA_INTEGER: return 4 * size;
    case GL_RGB:
    case GL_BGR: return 3 * size;
    case GL_LUMINANCE_ALPHA: return 2 * size;
    default: return size;
  }
}

// Whether the buffer's storage holds the rectangle's bytes from offset on:
// the GL object's size (when given), and no more than its resource has.
bool fitsBuffer(const GLBufferObject* object, const CilResource* buffer, uint64_t offset,
                int32_t width, int32_t height, uint32_t format, uint32_t type) {
  const uint64_t bpp = pixelBytes(format, type);
  if (!buffer || width <= 0 || height <= 0 || !bpp) return false;
  const uint64_t size = object && object->size < buffer->width ? object->size : buffer->width;
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * bpp;
  return offset <= size && bytes <= size - offset;
}

uint64_t offsetOf(const void* pixels) { return uint64_t(reinterpret_cast<uintptr_t>(pixels)); }

// The pixel buffer bound at a binding point: its GL object and its
// hardware buffer's resource (null when the name resolves to nothing).
struct BoundBuffer {
  GLBufferObject* object = nullptr;
  HwBuffer* hw = nullptr;
  CilResource* resource = nullptr;
};
BoundBuffer boundBuffer(GLContext* gc, uint32_t point) {
  BoundBuffer b;
  const uint32_t name = gc->objects.bufferBindings[point].name;
  GLNameTable* names = gc->objects.bufferNames;
  if (!name || !names) return b;
  GLNameTableGuard guard(names);
  b.object = static_cast<GLBufferObject*>(__glLookupObject(gc, names, name));
  b.hw = b.object ? b.object->hw : nullptr;
  b.resource = __glQ7ExcBufferResource(b.hw);
  return b;
}

}  // namespace

// ---- the format chooser ------------------------------------------------------------

uint32_t __glQ7ExcChooseTexFormat(GLContext*, uint32_t format, uint32_t type, uint32_t* code,
                                  uint32_t* hwFormat) {
  return __glQ7ExcChooseSwizzle(format, type, code, hwFormat) ? 1 : 0;
}

// ---- the blit scratch -------------------------------------------------------------

void __glQ7ExcCreateBlitScratch(HwContext* hwc) {
  if (!hwc || hwc->blitScratch.allocation) return;
  HwDevice* device = deviceOf(hwc);
  MmResourceRequest request{};
  request.size = kScratchBytes;
  request.placementHint = 2;
  request.explicitKind = kScratchKind;
  request.memory = &hwc->blitScratch;
  if (int32_t(mmAllocResource(device, &request)) < 0 || !hwc->blitScratch.allocation) {
    hwc->blitScratch = MmMemoryFields{};
    return;
  }
  if (escape(device, kCilBlitAdapterEscape, hwc->blitAdapterBlock, kCilBlitAdapterBytes) < 0) {
    // Without the adapter block there is no template; the next make-current
    // tries again, and until then no transfer takes the GPU path.
    mmFreeResource(device, &hwc->blitScratch);
    hwc->blitScratch = MmMemoryFields{};
    return;
  }
  cilFillBlitTemplate(hwc->blitAdapterBlock[0], hwc->blitTemplate, hwc->blitAdapterBlock);
  const bool sizeZero = device->options.Q7GDW_ForceHittestSizeZero != 0;
  if (sizeZero) byteAt(hwc->blitTemplate, kHitTestByte) &= 0x0f;
  if (device->hw.hitTestRecord) device->hw.hitTestRecord->hitTestSizeZero = sizeZero ? 1 : 0;
}

// ---- buffer into surface ------------------------------------------------------------

HwPixelUploadObserver gHwPixelUploadObserver = nullptr;

bool __glQ7ExcUploadPixelsFromBuffer(GLContext*, HwContext* hwc, CilResource* buffer,
                                     CilResource* target, int32_t x0, int32_t y0, int32_t x1,
                                     int32_t y1, uint64_t offset, uint32_t targetSub,
                                     uint32_t format, uint32_t type) {
  if (gHwPixelUploadObserver) {
    const HwPixelUploadRecord record{buffer, target, x0, y0, x1, y1, offset, targetSub, format, type};
    gHwPixelUploadObserver(&record);
  }
  uint32_t code = 0, viewFormat = 0;
  if (!hwc || !buffer || !target || !hwc->blitScratch.allocation ||
      !__glQ7ExcChooseSwizzle(format, type, &code, &viewFormat))
    return false;
  const HwPixelProgram* program = __glQ7ExcUploadProgram(code);
  const CilSubresource* level = subOf(target, targetSub);
  const CilAllocationRecord* targetRecord = recordOf(target, targetSub);
  const CilAllocationRecord* bufferRec = bufferRecord(buffer);
  // The program takes the offset as a float: one it cannot hold exactly
  // would read the wrong pixels.
  if (!program || !level || !targetRecord || !bufferRec || uint64_t(float(offset)) != offset ||
      !fitsBuffer(nullptr, buffer, offset, x1 - x0, y1 < y0 ? y0 - y1 : y1 - y0, format, type))
    return false;
  uint16_t left, right, top, bottom;
  if (!clampSpan(x0, x1, level->width, &left, &right) ||
      !clampSpan(y1 < y0 ? y1 : y0, y1 < y0 ? y0 : y1, level->height, &top, &bottom))
    return true;  // nothing of the rectangle lies on the surface

  uint32_t words[kHwPixelProgramMaxBytes / 4];
  std::memcpy(words, program->words, program->bytes);
  __glQ7ExcPatchUploadProgram(words, x0, y0, x1, y1, uint32_t(offset));
  const uint32_t elements = buffer->width * (code == 1 || code == 2 ? 3 : 1);

  HwDevice* device = deviceOf(hwc);
  const Transfer x{buffer, 0, target, targetSub, nullptr, program, words, false};
  Binding bindings[2];
  uint32_t* start = nullptr;
  uint32_t* t = openTransfer(hwc, x, kUploadDwords, &start, bindings);
  if (!t) return false;
  std::memcpy(t, hwc->blitTemplate, kCilBlitTemplateBytes);

  const float xy[3][2] = {{float(x0), float(y0)},
                          {float(2 * x1 - x0), float(y0)},
                          {float(x0), float(2 * y1 - y0)}};
  writeTriangle(t, xy);
  patchCommon(hwc, t, viewFormat, bufferRec, 0);
  word(t, 284) = (word(t, 284) & 0x80008000u) | (elements & 0x7FFFu) | ((elements >> 15) & 0xFFu) << 16 |
                 ((elements >> 23) & 0x7Fu) << 24;
  half(t, 288) = uint16_t((half(t, 288) & 0x7000u) | 1u);
  word(t, 288) &= ~(0xFu << 15);
  word(t, 292) = 0;
  byteAt(t, 376) = uint8_t((byteAt(t, 376) & 0xC0u) | 0x25u);
  byteAt(t, 383) |= 0x30;
  patchRange(device, t, bufferRec, uint64_t(elements) + 255);
  word(t, 928) = field(word(t, 928), 14, 6, 12);
  const uint32_t samples = sampleCode(target);
  byteAt(t, 1109) = uint8_t((byteAt(t, 1109) & ~6u) | samples << 1);
  half(t, 1110) = kSampleMasks[samples];
  half(t, 1280) = kSampleMasks[samples];
  byteAt(t, 1117) = uint8_t((byteAt(t, 1117) & ~0x10u) | (y1 < y0 ? 0u : 0x10u));
  half(t, 1132) = left;
  half(t, 1134) = right;
  half(t, 1140) = top;
  half(t, 1142) = bottom;
  word(t, 1212) = field(field(word(t, 1212) | 0x20u, 7, 3, samples), 15, 7, 2);
  byteAt(t, 1213) |= 0x10;
  half(t, 1214) = uint16_t(field(half(t, 1214), 6, 4, 1));
  word(t, 1256) = field(word(t, 1256), 4, 3, __glQ7ExcExportClass(target->format));
  byteAt(t, 1344) = uint8_t(target->format);
  byteAt(t, 1345) = uint8_t((byteAt(t, 1345) & 0x70u) | layoutBits(level) | (compressedBit(level) ? 0x80u : 0u));
  byteAt(t, 1346) = uint8_t((byteAt(t, 1346) & ~0x0Fu) | 0x05u);
  word(t, 1504) = field(field(word(t, 1504), 0, 15, level->pitch), 15, 15, level->height);
  const uint32_t targetOffset = sliceOffset(target, targetSub);
  word(t, 1512) = (word(t, 1512) & 0xFFu) | ((targetRecord->gpuAddress + targetOffset) & ~0xFFu);
  addRelocation(device, targetRecord->allocation, kRelocTarget, targetOffset, true, wordAt(t, 1512));

  closeTransfer(hwc, x, start, t + kTemplateDwords, bindings);
  return true;
}

bool __glQ7ExcCopyBufferToSurface(GLContext* gc, HwContext* hwc, const HwBufferToSurfaceRequest* request) {
  if (!request || !request->rect) return false;
  const HwTexRect& r = *request->rect;
  return __glQ7ExcUploadPixelsFromBuffer(gc, hwc, request->source, request->dest, r.x0, r.y0, r.x1,
                                         r.y1, request->offset, request->subresource,
                                         request->format, request->type);
}

// ---- surface into buffer --------------------------------------------------------------

namespace {

bool readback(HwContext* hwc, CilResource* buffer, CilResource* source, uint32_t sourceSub,
              CilResource* stencil, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint64_t offset,
              uint32_t format, uint32_t type) {
  uint32_t code = 0, viewFormat = 0;
  if (!hwc || !buffer || !source || !hwc->blitScratch.allocation ||
      !__glQ7ExcChooseSwizzle(format, type, &code, &viewFormat))
    return false;
  const HwPixelProgram* program = __glQ7ExcReadbackProgram(code);
  const CilSubresource* level = subOf(source, sourceSub);
  const CilAllocationRecord* sourceRec = recordOf(source, sourceSub);
  const CilAllocationRecord* bufferRec = bufferRecord(buffer);
  // The buffer's address word keeps its low byte, so the data can only start
  // on a 256-byte boundary of the buffer.
  if (!program || !level || !sourceRec || !bufferRec || (offset & 0xFF) || offset > 0xFFFFFFFFu)
    return false;
  if (!fitsBuffer(nullptr, buffer, offset, x1 - x0, y1 - y0, format, type)) return false;
  const int32_t width = x1 - x0, height = y1 - y0;

  uint32_t words[kHwPixelProgramMaxBytes / 4];
  std::memcpy(words, program->words, program->bytes);
  __glQ7ExcPatchReadbackProgram(words, x0, x1, y0, level->height);

  HwDevice* device = deviceOf(hwc);
  const Transfer x{source, sourceSub, buffer, 0, stencil, program, words, true};
  Binding bindings[2];
  uint32_t* start = nullptr;
  uint32_t* t = openTransfer(hwc, x, kReadbackDwords, &start, bindings);
  if (!t) return false;
  std::memcpy(t, hwc->blitTemplate, kCilBlitTemplateBytes);

  const float xy[3][2] = {{0.0f, 0.0f}, {float(2 * width), 0.0f}, {0.0f, float(2 * height)}};
  writeTriangle(t, xy);
  const uint32_t sourceFormat = stencil || source->format == 45 ? 42 : source->format;
  const uint32_t sourceOffset = sliceOffset(source, sourceSub);
  patchCommon(hwc, t, sourceFormat, sourceRec, sourceOffset);
  half(t, 284) = uint16_t((half(t, 284) & 0x8000u) | (level->width & 0x7FFFu));
  half(t, 286) = uint16_t(level->height & 0x7FFFu);
  word(t, 288) = field(word(t, 288), 15, 4, 2);
  half(t, 288) = uint16_t((half(t, 288) & 0x7000u) | 1u);
  byteAt(t, 289) = uint8_t(field(byteAt(t, 289), 4, 2, sampleCode(source)));
  word(t, 292) = field(word(t, 292), 8, 11, 0);
  byteAt(t, 292) = 16;
  half(t, 294) = uint16_t((half(t, 294) & 0x4007u) | 0x8u);
  patchRange(device, t, sourceRec, sourceRec->size + 255);
  const uint32_t samples = sampleCode(buffer);
  byteAt(t, 1109) = uint8_t((byteAt(t, 1109) & ~6u) | samples << 1);
  if (samples == 0) {
    half(t, 1110) = 1;
    half(t, 1280) = 1;
  }
  half(t, 1132) = 0;
  half(t, 1134) = uint16_t(width - 1);
  half(t, 1140) = 0;
  half(t, 1142) = uint16_t(height - 1);
  word(t, 1212) = field(field(word(t, 1212) | 0x20u, 7, 3, samples), 15, 7, 2);
  word(t, 1256) = field(word(t, 1256), 4, 3, __glQ7ExcExportClass(viewFormat));
  byteAt(t, 1344) = uint8_t(viewFormat);
  const CilSubresource* bufferLevel = subOf(buffer, 0);
  byteAt(t, 1345) = uint8_t((byteAt(t, 1345) & 0xF0u) | layoutBits(bufferLevel));
  byteAt(t, 1346) = uint8_t((byteAt(t, 1346) & 0x06u) | 0x91u);
  byteAt(t, 1347) |= 0x40;
  const uint32_t bits = cilFormatBits(viewFormat);
  const uint64_t elements = bits ? uint64_t(buffer->width) * 8 / bits : 0;
  word(t, 1388) = field(word(t, 1388), 0, 30, uint32_t(elements));
  word(t, 1396) &= ~0x3FFFFFFFu;
  const uint32_t pitch = bufferLevel ? bufferLevel->pitch : uint32_t(width);
  word(t, 1504) = field(word(t, 1504), 0, 15, pitch);
  word(t, 1512) = (word(t, 1512) & 0xFFu) | ((bufferRec->gpuAddress + uint32_t(offset)) & ~0xFFu);
  addRelocation(device, bufferRec->allocation, kRelocBufferTarget, offset, true, wordAt(t, 1512));
  uint32_t* sync = t + 1544 / 4;
  __glQ7ExcEndBlitSync(hwc, &sync);
  uint32_t* idle = t + 1592 / 4;
  cilEmitWaitIdle(device, &idle);

  closeTransfer(hwc, x, start, t + kTemplateDwords, bindings);
  return true;
}

}  // namespace

bool __glQ7ExcReadbackToBuffer(GLContext*, HwContext* hwc, CilResource* buffer, CilResource* source,
                               uint32_t sourceSub, const HwTexRect* rect, uint64_t offset,
                               uint32_t format, uint32_t type) {
  return rect && readback(hwc, buffer, source, sourceSub, nullptr, rect->x0, rect->y0, rect->x1,
                          rect->y1, offset, format, type);
}

bool __glQ7ExcReadbackDepthStencilToBuffer(GLContext*, HwContext* hwc, CilResource* buffer,
                                           CilResource* depth, CilResource* stencil,
                                           uint32_t sourceSub, const HwTexRect* rect,
                                           uint64_t offset, uint32_t format, uint32_t type) {
  return rect && stencil && readback(hwc, buffer, depth, sourceSub, stencil, rect->x0, rect->y0,
                                     rect->x1, rect->y1, offset, format, type);
}

// ---- the slot functions --------------------------------------------------------------

uint32_t __glQ7ExcDrawPixelsFromBuffer(GLContext* gc, int32_t width, int32_t height, uint32_t format,
                                       uint32_t type, const void* pixels) {
  HwContext* hwc = hwOf(gc);
  if (!hwc) return 0;
  const BoundBuffer b = boundBuffer(gc, kBindingPointUnpack);
  if (!b.resource) return 0;
  // Depth and stencil have no upload program; those, and pixels that the
  // transfer state or a fragment operation would change, are drawn in
  // software.
  uint32_t code = 0, viewFormat = 0;
  if (!__glQ7ExcChooseSwizzle(format, type, &code, &viewFormat) || !__glQ7ExcUploadProgram(code) ||
      !__glQ7ExcPixelBufferDrawPossible(gc))
    return 0;
  // The program reads rows of width pixels one after another from the
  // offset and swaps no bytes: pixels the unpack state lays out otherwise
  // (a row length, skips, padded rows) are drawn in software as well.
  const GLPixelStoreState& u = gc->pixel.unpack;
  const int64_t element = __glPixelTypeSize(type);
  const int64_t row = int64_t{__glPixelComponents(format, type)} * element * width;
  if ((u.rowLength != 0 && u.rowLength != width) || u.skipPixels != 0 || u.skipRows != 0 ||
      (u.swapBytes && element > 1) ||
      (height > 1 && element < u.alignment && u.alignment > 0 && row % u.alignment != 0))
    return 0;
  const uint64_t offset = offsetOf(pixels);
  if (!fitsBuffer(b.object, b.resource, offset, width, height, format, type)) return 0;
  HwResourceView* view = hwc->targets.colour[0];
  CilResource* target = view ? view->resource : nullptr;
  if (!target) return 0;
  const uint32_t sub = view->subresource;
  if ((target->depthStencilBlock || target->meta) && ((target->flags & kCilFlagMultisampled) || target->meta))
    cilPrepareSurfaceAccess(deviceOf(hwc), target, sub, 0, nullptr);

  const float rx = gc->state.raster.position[0], ry = gc->state.raster.position[1];
  const int32_t x0 = int32_t(std::trunc(rx)), y0 = int32_t(std::trunc(ry));
  const int32_t x1 = int32_t(std::trunc(rx + float(width)));
  const int32_t y1 = int32_t(std::trunc(hwc->targets.yInverted ? ry - float(height) : ry + float(height)));
  return __glQ7ExcUploadPixelsFromBuffer(gc, hwc, b.resource, target, x0, y0, x1, y1, offset, sub,
                                         format, type)
             ? 1
             : 0;
}

uint32_t __glQ7ExcReadPixelsToBuffer(GLContext* gc, int32_t x, int32_t y, int32_t width,
                                     int32_t height, uint32_t format, uint32_t type, void* pixels) {
  HwContext* hwc = hwOf(gc);
  if (!hwc) return 0;
  const BoundBuffer b = boundBuffer(gc, kBindingPointPack);
  // A name that resolves to nothing, a buffer without storage: the read did
  // not happen, and the caller reports it.
  if (!b.resource) return 0;
  const uint64_t offset = offsetOf(pixels);
  if (!fitsBuffer(b.object, b.resource, offset, width, height, format, type)) return 0;

  const HwTargetState& t = hwc->targets;
  HwResourceView* depthView = t.readDepth;
  HwResourceView* stencilView = t.readStencilInDepth ? t.readDepth : t.readStencil;
  CilResource* source = nullptr;
  CilResource* stencil = nullptr;
  uint32_t sub = 0;
  if (format == GL_DEPTH_COMPONENT || format == GL_DEPTH_STENCIL) {
    source = depthView ? depthView->resource : nullptr;
    sub = depthView ? depthView->subresource : 0;
    if (format == GL_DEPTH_STENCIL && !t.readStencilInDepth)
      stencil = t.readStencil ? t.readStencil->resource : nullptr;
    if (format == GL_DEPTH_STENCIL && !t.readStencilInDepth && !stencil) return 0;
  } else if (format == GL_STENCIL_INDEX) {
    source = stencilView ? stencilView->resource : nullptr;
    if (t.readStencilInDepth) source = stencilCompanion(source);
    sub = stencilView ? stencilView->subresource : 0;
  } else {
    source = t.readColour ? t.readColour->resource : nullptr;
    sub = t.readColour ? t.readColour->subresource : 0;
  }
  if (!source) return 0;
  HwDevice* device = deviceOf(hwc);
  cilPrepareSurfaceAccess(device, source, sub, 0, nullptr);
  if (stencil) cilPrepareSurfaceAccess(device, stencil, 0, 0, nullptr);

  const HwTexRect rect{x, y, x + width, y + height};
  const bool done = stencil ? __glQ7ExcReadbackDepthStencilToBuffer(gc, hwc, b.resource, source, stencil,
                                                                    sub, &rect, offset, format, type)
                            : __glQ7ExcReadbackToBuffer(gc, hwc, b.resource, source, sub, &rect,
                                                        offset, format, type);
  if (!done) return 0;
  // The buffer's contents changed on the GPU: a CPU copy no longer matches.
  b.object->shadowCurrent = 0;
  return 1;
}
