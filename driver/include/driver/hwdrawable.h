// The hardware side of window-system drawables: the records the drawable
// hooks keep, the allocation of a buffer set's colour, depth, stencil and
// accumulation buffers on the window system's buffer objects, and their
// binding as the context's draw and read buffers.
#pragma once

#include <cstdint>

#include "driver/device_table.h"
#include "driver/gl_drawable.h"
#include "driver/hwcontext.h"
#include "hwlayer/surfaces.h"
#include "platform/svc.h"
#include "device/hooks.h"

// One per GLDrawable, made by the device's drawable hook.
struct DrawableHwRecord {
  uint8_t valueSet;  // 1 while hwSetValue has stored a value
  uint64_t value;
  void* surface;     // imported window surface; none in this system
};

// One per buffer set: the surfaces the binding code picks from.
struct BufferSetHwRecord {
  uint8_t valid;        // 1 once filled
  void* frontSurface;   // the front-left record's surface
  void** frontLeft;     // front-left record (pixmap) or rendering colour buffer (window)
  void** slots[7];      // front-right, back-left, back-right, aux 0-3
  uint8_t hasDepth;
  uint8_t hasStencil;
  void* depthSurface;
  void* stencilSurface;
};

// Roles of the colour descriptors of a buffer set (and of its multisample set).
enum : uint32_t {
  kBufFrontLeft = 0,
  kBufFrontRight = 1,
  kBufBackLeft = 2,
  kBufBackRight = 3,
  kBufAux0 = 4,
  kBufRendering = 8,  // the colour buffer a window renders into
  kBufExtraColour = 9,
};

// Region-buffer kinds.
enum : uint32_t {
  kRegionFrontColour = 1,
  kRegionColour = 2,
  kRegionDepth = 3,
  kRegionStencil = 8,
  kRegionTextureColour = 9,
  kRegionAccum = 10,
};

// Slots of the hardware record a selection names.
enum : uint32_t {
  kHwSlotFrontLeft = 0,
  kHwSlotFrontRight = 1,
  kHwSlotBackLeft = 2,
  kHwSlotBackRight = 3,
  kHwSlotAux0 = 4,
};

// Flags of the window system's buffer request.
inline constexpr uint32_t kWsBufferFront = 0x40;
inline constexpr uint32_t kWsBufferBack = 1;

// The context flag word's front-reading bit.
inline constexpr uint32_t kGLFlagFrontReading = 1u << 5;

inline BufferSetHwRecord* __glQ7ExcBufferHwRecord(const GLDrawableBuffers* set) {
  return set ? set->screenCopy.hwRecord : nullptr;
}
inline DrawableHwRecord* __glQ7ExcDrawableHwRecord(const GLDrawable* d) {
  return d ? static_cast<DrawableHwRecord*>(d->hw.record) : nullptr;
}
// The drawable keeps its window buffers in the multisample set.
inline bool __glQ7ExcUsesMultisampleSet(const GLDrawable* d) {
  return (d->config.sampleBuffers != 0 && d->config.samples > 1) || d->internalResolve;
}

// ---- the drawable hooks --------------------------------------------------------

void __glQ7ExcFreeDrawableHwRecord(GLDrawable* d);
void __glQ7ExcCreateBufferHwRecord(GLDrawable* d, GLDrawableBuffers* set);
void __glQ7ExcFreeBufferHwRecord(GLDrawable* d, GLDrawableBuffers* set);
void __glQ7ExcDestroyDrawableBuffers(GLDrawable* d, GLDrawableBuffers* set);
void __glQ7ExcResizeDrawableBuffers(GLContext* gc, GLDrawable* d, GLDrawableBuffers* set,
                                    uint32_t sizeChanged);
void __glQ7ExcSetDrawableHwValue(GLDrawable* d, uint64_t value);
void __glQ7ExcCopyFrontBuffer(GLContext* gc, GLDrawable* d, GLDrawableBuffers* set,
                              uint32_t selection, uint32_t force);
void __glQ7ExcExchangeColourBuffers(GLContext* gc, GLDrawable* d, GLDrawableBuffers* set);

// ---- buffers and binding -------------------------------------------------------

void __glQ7ExcFillBufferHwRecord(GLDrawable* d, GLDrawableBuffers* set);
uint32_t __glQ7ExcAllocDrawableBuffer(GLContext* gc, GLDrawable* d, GLDrawableBuffers* set,
                                      GLRegionBuffer* record, uint32_t handle, uint32_t kind);
void __glQ7ExcFreeDrawableBuffer(GLContext* gc, DeviceRecord* device, GLRegionBuffer* record);
// Frees the saved buffers of a buffer region on the device (the context may
// be null when the device is given, as when a drawable goes).
void __glQ7ExcFreeBufferRegionBuffers(GLContext* gc, DeviceRecord* device, GLBufferRegion* region);
// The window surfaces the draw-buffer selections name, in selection order
// (at most eight), and whether a front buffer is among the selections.
uint32_t __glQ7ExcSelectDrawSurfaces(GLContext* gc, const BufferSetHwRecord* r, void** surfaces,
                                     bool* front);
// The surface the read-buffer selection names (a multisampled set's
// multisampled buffer of that slot first), or null.
void* __glQ7ExcSelectReadSurface(GLContext* gc, const BufferSetHwRecord* r, bool* front);
void __glQ7ExcBindWindowDrawBuffers(GLContext* gc);
void __glQ7ExcBindWindowReadBuffer(GLContext* gc);
uint32_t __glQ7ExcEnsureAccumBuffer(GLContext* gc);
void __glQ7ExcBeforeColorClear(GLContext* gc, HwContext* hwc);
// Removes each view from the bound targets, the resource slots and the read
// surfaces before it is freed.
void __glQ7ExcUnbindSurfaces(HwContext* hwc, HwResourceView* const* views, uint32_t count);

void __glQ7ExcBlitSurface(HwContext* hwc, const HwRect* source, const HwRect* destination,
                          void* sourceSurface, void* destinationSurface, uint32_t word0,
                          uint32_t word1);
bool __glQ7ExcOpenSharedAllocation(HwContext* hwc, SvcSharedAllocRequest* request);

// ---- neighbours: device layer ----------------------------------------------------

struct RegionBufferRequest {
  GLRegionBuffer* buffer;
  uint32_t kind;
  uint32_t handle;  // kernel buffer object to allocate on, or 0
  uint32_t samples;
  uint32_t sampleBuffers;
  DeviceRecord* device;
  int32_t screenSlot;
  uint32_t textureTarget;  // kind 9: 1 2D, 2 3D, 3 cube map, 4 rectangle
  uint32_t levels;         // kind 9
  uint32_t format;         // colour kinds: the surface format code, or 0 for the default
};
struct RegionBufferFreeRequest {
  GLRegionBuffer* buffer;
  uint32_t kind;
  DeviceRecord* device;
};
// The hardware resource and the allocation behind a region buffer's
// surface, or null.
