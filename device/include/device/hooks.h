// Device-layer functions the context layer calls that are not device-table
// slots: hardware-context set-up and tear-down, region buffers, read surfaces,
// resource records and sampler codes, screen buffers and per-chip tables.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;
struct HwResourceView;
struct CilResource;
struct HwResourceRecord;
struct DeviceRecord;
struct CommandEmitterTable;
struct RegionBufferRequest;
struct RegionBufferFreeRequest;
struct __SvcAllocation;
struct HwScreenStreams;
struct HwContextHead;
struct HwDevice;

// The same function types the context layer declares for these hooks.
using DriSlotReleaseFn = void (*)(void* block);

// Screen buffers and per-chip tables.
void __glQ7ExcReleaseScreenBuffer(DeviceRecord* device, uint32_t slot, DriSlotReleaseFn release);
// The adapter's entry for a thread slot's streaming buffers and the adapter's
// screen-level state (provided by the driver); null without an adapter or
// for a slot out of range.
HwScreenStreams** __glQ7DeviceScreenStreams(DeviceRecord* device, uint32_t slot);
HwContextHead* __glQ7DeviceScreenState(DeviceRecord* device);
// The adapter's total video memory in bytes; 0 without a device.
uint32_t __glQ7DeviceVideoMemory(const DeviceRecord* device);
extern const uint8_t __glQ7ChipByteTable[];
extern const CommandEmitterTable __glQ7CommandEmitterTable;

// Region buffers and read surfaces.
uint32_t __glQ7ExcAllocRegionBuffer(GLContext* gc, RegionBufferRequest* request,
                                    uint32_t adapterIndex, uint32_t compressible);
void __glQ7ExcFreeRegionBuffer(GLContext* gc, RegionBufferFreeRequest* request);
void __glQ7ExcUpdateReadSurfaces(GLContext* gc);
CilResource* __glQ7ExcSurfaceResource(void* surface);
const __SvcAllocation* __glQ7ExcSurfaceAllocation(void* surface);
// The view a region buffer's surface is bound through as a target (render
// target for colour, depth view for depth, depth-stencil view for stencil)
// and the view it is sampled through; null when it has none.
HwResourceView* __glQ7ExcSurfaceTargetView(void* surface);
HwResourceView* __glQ7ExcSurfaceSampleView(void* surface);
// The resource holder of a region buffer's surface; null without one.
HwResourceRecord* __glQ7ExcSurfaceRecord(void* surface);

// Hardware-context set-up and tear-down of the device layer.
void __glQ7ExcInitTextureList(GLContext* gc, HwContext* hwc);
void __glQ7ExcFreeTextureList(GLContext* gc, HwContext* hwc);
void __glQ7ExcInitQueryState(HwContext* hwc);
void __glQ7ExcFreeQueryState(HwContext* hwc);
// (the buffer functions are in device/buffers.h)
void __glQ7ExcCreateBlitScratch(HwContext* hwc);
void __glQ7ExcMarkAllDirty(GLContext* gc, HwContext* hwc);
// Held in the context's device: a draw of the hardware layer's own ended,
// so every group is written again by the next draw.
void __glQ7ExcInternalDrawEnded(HwDevice* device);
void __glQ7ExcEmitInitialState(HwContext* hwc);
void __glQ7ExcInitProgramState(GLContext* gc, HwContext* hwc);
void __glQ7ExcInitVertexFormatTable();

// Resource records, views and sampler state codes.
HwResourceView* __glQ7ExcCreateShaderResourceView(HwContext* hwc, HwResourceRecord* record,
                                                  uint32_t format, uint32_t targetIndex,
                                                  uint32_t sliceCount, uint32_t levelCount);
uint32_t __glQ7ExcGetResourceUsageCode(uint32_t usageClass);
uint32_t __glQ7ExcMapWrapMode(uint32_t mode);
uint32_t __glQ7ExcMapMinFilter(uint32_t filter, uint32_t anisotropy);
uint32_t __glQ7ExcMapMipFilter(uint32_t filter);
uint32_t __glQ7ExcMapMagFilter(uint32_t filter, uint32_t anisotropy);
uint32_t __glQ7ExcMapCompareFunc(uint32_t func);

// Context-level hooks.
uint32_t __glQ7ExcShareTextureObjects(GLContext* gc);
// The format code of the surface bound for depth reads; 0 (and no code) when
// none with storage is bound.
uint32_t __glQ7ExcReadDepthSurfaceFormat(HwContext* hw, uint32_t* format);
