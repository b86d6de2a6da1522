// The device function table: how each of the 229 slots of a GL context's
// GLDeviceTable is filled when its hardware context is created, and the
// functions the slots hold. The slot list itself is driver/data/device_table.tsv.
#pragma once

#include <cstdint>

#include "gl/context.h"

struct GLTextureObject;
struct HwContext;

// What hardware-context creation does with a slot.
enum DeviceSlotKind : uint8_t {
  kDeviceSlotStored = 0,     // receives this driver's function
  kDeviceSlotDefault = 1,    // keeps the GL side's default function
  kDeviceSlotNone = 2,       // holds no function and is left alone
  kDeviceSlotCleared = 3,    // emitPrimitive: cleared, set per draw
  kDeviceSlotHwContext = 4,  // hwContext: the HwContext pointer, set by its creation
};

struct DeviceSlotInfo {
  uint16_t slot;
  DeviceSlotKind kind;
  const char* name;      // the slot's name
  const char* function;  // the function it holds after creation, "-" for none
};

// One row per slot, in slot order.
extern const DeviceSlotInfo __glDeviceSlotInfo[kGLDeviceSlotCount];

// Stores this driver's functions into the context's device table in slot
// order and clears emitPrimitive; the hwContext slot and the slots that keep
// a default or hold no function are not touched. Returns 1.
uint32_t __glQ7ExcInitDeviceTable(GLContext* gc);

// More slot numbers callers reach by name.
inline constexpr uint32_t kDevDrawBuffersChanged = 33;
inline constexpr uint32_t kDevDrawBufferChanged = 34;
inline constexpr uint32_t kDevReadBufferChanged = 35;
inline constexpr uint32_t kDevGlFlush = 131;
inline constexpr uint32_t kDevGlFinish = 132;

// ---- functions the slots hold ----------------------------------------------------
// The binding, destruction and context-level hooks are declared with the
// hardware context and the hooks (driver/hwcontext.h, driver/hooks.h). The
// slot functions below belong to the window-system buffers, the draw path,
// the fixed-function emulation and the GL objects on the hardware side; the
// slots hold them untyped.

// Window-system buffers on the hardware side.
void __glQ7ExcDrawableResized(GLContext* gc);
void __glQ7ExcRebindFramebuffers(GLContext* gc);
void __glQ7ExcDrawableChanged(GLContext* gc);
void __glQ7ExcBindDrawFramebuffer(GLContext* gc);
void __glQ7ExcBindReadFramebuffer(GLContext* gc);

// Draw validation and emission.
uint32_t __glQ7ExcDrawImmediate(GLContext* gc);
uint32_t __glQ7ExcPrepareDraw(GLContext* gc);
uint32_t __glQ7ExcPrepareVertexStreams(GLContext* gc);
uint32_t __glQ7ExcEndDraw(GLContext* gc);
uint32_t __glQ7ExcEndDrawHw(GLContext* gc);
uint32_t __glQ7ExcValidate(GLContext* gc);
uint32_t __glQ7ExcReleaseVertexBuffer(GLContext* gc);
uint32_t __glQ7ExcFreeClientMemory(GLContext* gc);
uint32_t __glQ7ExcGlFlush(GLContext* gc);
uint32_t __glQ7ExcGlFinish(GLContext* gc);
uint32_t __glQ7ExcReleaseCachedVertexBuffers(GLContext* gc);
uint32_t __glQ7ExcPauseStreamOut(GLContext* gc);
uint32_t __glQ7ExcResumeStreamOut(GLContext* gc);
uint32_t __glQ7ExcGetGeometryInputPrimitive(GLContext* gc);

// Fixed-function emulation and the legacy shader languages.
uint32_t __glQ7ExcProgramStringARB(GLContext* gc);
uint32_t __glQ7ExcCreateProgramARB(GLContext* gc);
uint32_t __glQ7ExcDeleteProgramARB(GLContext* gc);
uint32_t __glQ7ExcValidateFragmentShaderATI(GLContext* gc);
uint32_t __glQ7ExcDeleteFragmentShaderATI(GLContext* gc);
uint32_t __glQ7ExcBeginFragmentShaderATI(GLContext* gc);
uint32_t __glQ7ExcEndFragmentShaderATI(GLContext* gc);
uint32_t __glQ7ExcPassTexCoordATI(GLContext* gc);
uint32_t __glQ7ExcSampleMapATI(GLContext* gc);
uint32_t __glQ7ExcColorFragmentOp1ATI(GLContext* gc);
uint32_t __glQ7ExcColorFragmentOp2ATI(GLContext* gc);
uint32_t __glQ7ExcColorFragmentOp3ATI(GLContext* gc);
uint32_t __glQ7ExcAlphaFragmentOp1ATI(GLContext* gc);
uint32_t __glQ7ExcAlphaFragmentOp2ATI(GLContext* gc);
uint32_t __glQ7ExcAlphaFragmentOp3ATI(GLContext* gc);
uint32_t __glQ7ExcSetFragmentShaderConstantATI(GLContext* gc);
uint32_t __glQ7ExcBeginVertexShaderEXT(GLContext* gc);
uint32_t __glQ7ExcEndVertexShaderEXT(GLContext* gc);
uint32_t __glQ7ExcValidateVertexShaderEXT(GLContext* gc);
uint32_t __glQ7ExcDeleteVertexShaderEXT(GLContext* gc);
uint32_t __glQ7ExcSwizzleEXT(GLContext* gc);
uint32_t __glQ7ExcWriteMaskEXT(GLContext* gc);
uint32_t __glQ7ExcGenSymbolsEXT(GLContext* gc);
uint32_t __glQ7ExcBindLightParameterEXT(GLContext* gc);
uint32_t __glQ7ExcBindMaterialParameterEXT(GLContext* gc);
uint32_t __glQ7ExcBindTexGenParameterEXT(GLContext* gc);
uint32_t __glQ7ExcBindTextureUnitParameterEXT(GLContext* gc);
uint32_t __glQ7ExcBindParameterEXT(GLContext* gc);
uint32_t __glQ7ExcSetLocalConstantEXT(GLContext* gc);

// GL objects on the hardware side.
uint32_t __glQ7ExcDrawPixels(GLContext* gc);
uint32_t __glQ7ExcReadPixels(GLContext* gc);
uint32_t __glQ7ExcCopyPixels(GLContext* gc);
uint32_t __glQ7ExcBitmap(GLContext* gc);
uint32_t __glQ7ExcEmptyHook11(GLContext* gc);
uint32_t __glQ7ExcChoosePixelPath(GLContext* gc);
uint32_t __glQ7ExcFreePixelPathResources(GLContext* gc);
uint32_t __glQ7ExcBeginRasterPos(GLContext* gc);
uint32_t __glQ7ExcEndRasterPos(GLContext* gc);
uint32_t __glQ7ExcCreateTexture(GLContext* gc, GLTextureObject* texture);
uint32_t __glQ7ExcDeleteTexture(GLContext* gc);
uint32_t __glQ7ExcIsTextureResident(GLContext* gc);
uint32_t __glQ7ExcUnbindTextureViews(GLContext* gc);
uint32_t __glQ7ExcCollectDrawSurfaces(GLContext* gc);
uint32_t __glQ7ExcGetCompressedTexFormats(GLContext* gc);
uint32_t __glQ7ExcValidateTexture(GLContext* gc);
uint32_t __glQ7ExcTexImage1D(GLContext* gc);
uint32_t __glQ7ExcTexImage2D(GLContext* gc);
uint32_t __glQ7ExcTexImage3D(GLContext* gc);
uint32_t __glQ7ExcEmptyHook78(GLContext* gc);
uint32_t __glQ7ExcCompressedTexImage(GLContext* gc);
uint32_t __glQ7ExcEmptyHook80(GLContext* gc);
uint32_t __glQ7ExcCopyTexImage1D(GLContext* gc);
uint32_t __glQ7ExcCopyTexImage2D(GLContext* gc);
uint32_t __glQ7ExcTexSubImage1D(GLContext* gc);
uint32_t __glQ7ExcTexSubImage2D(GLContext* gc);
uint32_t __glQ7ExcTexSubImage3D(GLContext* gc);
uint32_t __glQ7ExcEmptyHook86(GLContext* gc);
uint32_t __glQ7ExcCompressedTexSubImage(GLContext* gc);
uint32_t __glQ7ExcEmptyHook88(GLContext* gc);
uint32_t __glQ7ExcCopyTexSubImage1D(GLContext* gc);
uint32_t __glQ7ExcCopyTexSubImage2D(GLContext* gc);
uint32_t __glQ7ExcCopyTexSubImage3D(GLContext* gc);
uint32_t __glQ7ExcUploadTexLevel(GLContext* gc);
uint32_t __glQ7ExcBindBuffer(GLContext* gc);
uint32_t __glQ7ExcBufferData(GLContext* gc);
uint32_t __glQ7ExcBufferSubData(GLContext* gc);
uint32_t __glQ7ExcMapBufferObject(GLContext* gc);
uint32_t __glQ7ExcUnmapBufferObject(GLContext* gc);
uint32_t __glQ7ExcDeleteBufferObject(GLContext* gc);
uint32_t __glQ7ExcGetBufferSubData(GLContext* gc);
uint32_t __glQ7ExcCopyBufferSubData(GLContext* gc);
uint32_t __glQ7ExcMapIndexBuffer(GLContext* gc);
uint32_t __glQ7ExcUnmapIndexBuffer(GLContext* gc);
uint32_t __glQ7ExcMapBufferRange(GLContext* gc);
uint32_t __glQ7ExcEmptyHook119(GLContext* gc);
uint32_t __glQ7ExcPrepareBufferMap(GLContext* gc);
uint32_t __glQ7ExcBeginQuery(GLContext* gc);
uint32_t __glQ7ExcEndQuery(GLContext* gc);
uint32_t __glQ7ExcGetQueryResult(GLContext* gc);
uint32_t __glQ7ExcDeleteQuery(GLContext* gc);
uint32_t __glQ7ExcBeginConditionalRender(GLContext* gc);
uint32_t __glQ7ExcEndConditionalRender(GLContext* gc);
uint32_t __glQ7ExcClear(GLContext* gc, uint32_t mask);
uint32_t __glQ7ExcClearBuffer(GLContext* gc, uint32_t buffer, int32_t drawbuffer, const void* value);
uint32_t __glQ7ExcClearBufferfi(GLContext* gc, uint32_t buffer, int32_t drawbuffer, int32_t stencil,
                                float depth);
uint32_t __glQ7ExcAccum(GLContext* gc);
uint32_t __glQ7ExcProgramNop(GLContext* gc);
uint32_t __glQ7ExcLinkProgram(GLContext* gc);
uint32_t __glQ7ExcIsProgramLinked(GLContext* gc, GLProgramObject* program);
uint32_t __glQ7ExcDeleteProgram(GLContext* gc);
uint32_t __glQ7ExcUseProgram(GLContext* gc);
uint32_t __glQ7ExcCreateBindableUniform(GLContext* gc);
uint32_t __glQ7ExcDeleteBindableUniform(GLContext* gc);
uint32_t __glQ7ExcUploadBindableUniform(GLContext* gc);
uint32_t __glQ7ExcOnBindDrawFramebuffer(GLContext* gc);
uint32_t __glQ7ExcOnBindReadFramebuffer(GLContext* gc);
uint32_t __glQ7ExcCreateRenderbuffer(GLContext* gc);
uint32_t __glQ7ExcDeleteRenderbuffer(GLContext* gc);
uint32_t __glQ7ExcRenderbufferStorage(GLContext* gc);
uint32_t __glQ7ExcBlitFramebuffer(GLContext* gc);
uint32_t __glQ7ExcFramebufferTexture(GLContext* gc);
uint32_t __glQ7ExcFramebufferRenderbuffer(GLContext* gc);
uint32_t __glQ7ExcCheckReadFramebuffer(GLContext* gc);
uint32_t __glQ7ExcNewBufferRegion(GLContext* gc);
uint32_t __glQ7ExcReadBufferRegion(GLContext* gc);
uint32_t __glQ7ExcDrawBufferRegion(GLContext* gc);
uint32_t __glQ7ExcBindTexImage(GLContext* gc);
uint32_t __glQ7ExcReleaseTexImage(GLContext* gc);
uint32_t __glQ7ExcTexBuffer(GLContext* gc);
uint32_t __glQ7ExcMapDrawableBuffer(GLContext* gc);
uint32_t __glQ7ExcUnmapDrawableBuffer(GLContext* gc);
uint32_t __glQ7ExcChooseTexFormat(GLContext* gc);
uint32_t __glQ7ExcGetNumOfCounters(GLContext* gc);
uint32_t __glQ7ExcGetCounterInfo(GLContext* gc);
uint32_t __glQ7ExcEmptyHook200(GLContext* gc);
uint32_t __glQ7ExcDeleteCounter(GLContext* gc);
uint32_t __glQ7ExcBeginCounter(GLContext* gc);
uint32_t __glQ7ExcEndCounter(GLContext* gc);
uint32_t __glQ7ExcGetCounter(GLContext* gc);
uint32_t __glQ7ExcGetCounterLocation(GLContext* gc);
uint32_t __glQ7ExcBeginTransformFeedback(GLContext* gc);
uint32_t __glQ7ExcEndTransformFeedback(GLContext* gc);
uint32_t __glQ7ExcFenceSync(GLContext* gc);
uint32_t __glQ7ExcDeleteSync(GLContext* gc);
uint32_t __glQ7ExcClientWaitSync(GLContext* gc);
uint32_t __glQ7ExcGetMultisamplefv(GLContext* gc);
uint32_t __glQ7ExcShaderSource(GLContext* gc);
uint32_t __glQ7ExcQueryCounter(GLContext* gc);
uint32_t __glQ7ExcCreateImage(GLContext* gc);
uint32_t __glQ7ExcDestroyImage(GLContext* gc);
uint32_t __glQ7ExcBlitImage(GLContext* gc);
uint32_t __glQ7ExcDeleteBufferRegion(GLContext* gc);
