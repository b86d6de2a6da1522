// The hardware context behind every GL context: its command-manager binding,
// its own HwDevice, the hardware-context buffer with its serial, the compile
// host, the register images and the caches of the emission code; with the
// binding of a hardware context to the command manager of the thread slot it
// is current on, and the hook the command managers call when a command
// buffer starts or ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/hwcontext.h"
#include "driver/device.h"
#include "driver/device_table.h"
#include "hwlayer/context_state.h"
#include "platform/cm.h"
#include "platform/containers.h"
#include "platform/mm.h"
#include "shaderbackend/host.h"

struct GLContext;
struct GLTextureObject;
struct GLDrawable;
struct GLDrawableBuffers;


// Bits of the register templates' flag bytes.
inline constexpr uint32_t kHwTemplateHeader = 0x31000C08;

// The process-wide counter the hardware-context buffers take their serials from.
uint32_t __glQ7ExcPeekHwContextBufferSerial();

inline constexpr uint32_t kHwContextBufferSize = 5440;
inline constexpr uint32_t kHwContextBufferKind = 8;
inline constexpr int32_t kHwContextBufferUsage = 68;

// Application flag bits that the compile host reads.
inline constexpr uint64_t kAppFlagBit36 = 1ull << 36;
inline constexpr uint64_t kAppFlagBit37 = 1ull << 37;
inline constexpr uint64_t kAppFlagBit39 = 1ull << 39;

// The flag word for an application id (0 for ids without a rule).
uint64_t __glQ7ExcAppFlagWord(uint32_t applicationId);

// ---- operations ---------------------------------------------------------------------

// The HwContext of a current or created context (device-table slot 18).
inline HwContext* __glQ7ExcHwContext(GLContext* gc);

uint32_t __glQ7ExcCreateContext(GLContext* gc);
uint32_t osAlloc(GLContext* gc, HwContextHead* state);
void osFree(GLContext* gc, HwContextHead* state);
uint32_t __glQ7ExcCreateHwContextBuffer(void* ignored, HwContextHead* state);
void __glQ7ExcInitChipCaps(HwContextHead* state);
uint32_t __glQ7ExcInitCompileHost(GLContext* gc, HwContext* hwc);
void __glQ7ExcFreeCompileHost(GLContext* gc, HwContext* hwc);
uint32_t __glQ7ExcInitStateBuffersA(HwContext* hwc);
void __glQ7ExcFreeStateBuffersA(HwContext* hwc);
uint32_t __glQ7ExcInitStateBuffersB(HwContext* hwc);
void __glQ7ExcFreeStateBuffersB(HwContext* hwc);
uint32_t __glQ7ExcCreateStateObjectCache(GLContext* gc, HwContext* hwc);
void __glQ7ExcDestroyStateObjectCache(GLContext* gc, HwContext* hwc);
void __glQ7ExcInitVertexFormats(HwContext* hwc);

// Binding to command managers; these work on the screen state too.
void __glQ7ExcAttachCommandManager(HwContextHead* hwc, CommandManager* cm);
void __glQ7ExcDetachCommandManager(HwContextHead* hwc, CommandManager* cm);
void __glQ7ExcUseScreenCommandManager(HwContextHead* hwc);
void __glQ7ExcAttachScreenCommandManager(HwContextHead* hwc);

// ---- neighbours --------------------------------------------------------------------

// Device layer.

// Draw validation and emission.

// Window-system buffers on the hardware side.
// Whether the draw drawable's hardware buffer record has its buffers.
uint32_t __glQ7ExcDrawableHasBuffers(GLContext* gc);
void __glQ7ExcBindDrawableSurfaces(GLContext* gc);
void __glQ7ExcUnbindDrawableSurfaces(GLContext* gc);
void __glQ7ExcUpdateDrawableSurfaces(GLContext* gc, GLDrawable* drawable,
                                    GLDrawableBuffers* buffers);

// Per-context default resources.
void __glQ7ExcCreateDefaultResources(GLContext* gc, HwContext* hwc);
void __glQ7ExcFreeDefaultResources(GLContext* gc, HwContext* hwc);

// ---- inline helpers --------------------------------------------------------------------

#include "gl/context.h"
#include "device/hooks.h"

inline HwContext* __glQ7ExcHwContext(GLContext* gc) {
  return gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
}
