// Creation of the GL context record: the imports copy, the export table, the
// process-wide conversion tables, the limits and default state, the device
// function table with its defaults and the six dispatch blocks.
#include "driver/context.h"

#include <GL/gl.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "driver/device.h"
#include "gl/conversion_tables.h"
#include "gl/core_state.h"
#include "gl/modules.h"
#include "gl/objects.h"
#include "gl_gen/entries.h"
#include "interface/compiler.h"
#include "platform/mutex_guard.h"
#include "softrender/softrender.h"

uint32_t __glGlobalInitPending = 1;

namespace {

pthread_once_t gGlobalTablesOnce = PTHREAD_ONCE_INIT;
// The use counts of the two shared-object mutexes change at every creation
// and destruction, on whatever threads those run.
pthread_mutex_t gSharedMutexUseLock = PTHREAD_MUTEX_INITIALIZER;

void buildGlobalTables() { __glInitGlobalTables(nullptr); }

void fillExports(GLContextExports* e) {
  e->destroyContext = __glDestroyContext;
  e->loseCurrent = __glLoseCurrent;
  e->makeCurrent = __glMakeCurrent;
  e->shareContext = __glShareContext;
  e->copyContext = __glCopyContext;
  e->bindDrawables = __glBindDrawables;
  e->unbindDrawables = __glUnbindDrawables;
  e->setContextFlags = __glSetContextFlags;
  e->setVertexCacheMode = __glSetVertexCacheMode;
  e->refreshDrawableConfig = __glRefreshDrawableConfig;
  e->setContextVersion = __glSetContextVersion;
  e->deviceHook187 = __glExportDeviceHook187;
  e->bindTexImage = __glBindTexImage;
  e->releaseTexImage = __glReleaseTexImage;
  e->newBufferRegion = __glExportNewBufferRegion;
  e->deleteBufferRegion = __glExportDeleteBufferRegion;
  e->readBufferRegion = __glExportReadBufferRegion;
  e->drawBufferRegion = __glExportDrawBufferRegion;
  e->queryDeviceFlags = __glQueryDeviceFlags;
  e->interopDeviceInfo = __glExportInteropDeviceInfo;
  e->interopGetBuffer = __glExportInteropGetBuffer;
  e->interopGetTexture = __glExportInteropGetTexture;
  e->interopGetRenderbuffer = __glExportInteropGetRenderbuffer;
  e->interopScreenInfo = __glExportInteropScreenInfo;
  e->interopGetTextureImage = __glExportInteropGetTextureImage;
  e->interopHook219 = __glExportInteropHook219;
  e->interopReleaseTexture = __glExportInteropReleaseTexture;
}

}  // namespace

void __glInitGlobalTables(GLContext*) {
  __glInitConversionTables();
  __glInitListExecSlots();
  __glGlobalInitPending = 0;
}

namespace {

pthread_once_t gCompilerInterfaceOnce = PTHREAD_ONCE_INIT;

void fillCompilerInterface() {
  __glCompilerInterface = OGL_CompilerInterface{
      OGL_Compiler_Reserved0,
      OGL_Compiler_GetGeometryExecutable,
      OGL_Compiler_GetFragmentExecutable,
      OGL_Compiler_GetVertexExecutable,
      OGL_Compiler_BindFragDataLocation,
      OGL_Compiler_BindAttribLocation,
      OGL_Compiler_TransformFeedbackVaryings,
      OGL_Compiler_GetStatus,
      OGL_Compiler_GetInfoLog,
      OGL_Compiler_AppendInfoLog,
      OGL_Compiler_Reserved10,
      OGL_Compiler_ProgramParameter,
      OGL_Compiler_IsLinked,
      OGL_Compiler_BuildBindingTables,
      OGL_Compiler_LinkProgram,
      OGL_Compiler_GetAttachedShaders,
      OGL_Compiler_GetAttachedShaderCount,
      OGL_Compiler_DetachShader,
      OGL_Compiler_AttachShader,
      OGL_Compiler_ReleaseProgram,
      OGL_Compiler_CreateProgram,
      OGL_Compiler_CompileShader,
      OGL_Compiler_GetSourceLength,
      OGL_Compiler_GetSource,
      OGL_Compiler_ShaderSource,
      OGL_Compiler_ReleaseShader,
      OGL_Compiler_CreateShader,
      OGL_Compiler_Release,
      OGL_Compiler_Initialize,
  };
}

}  // namespace

// The table is process-wide and read by every context: it is filled once,
// by the first creation, and only read afterwards.
uint32_t __glInitCompilerInterface(GLContext*) {
  pthread_once(&gCompilerInterfaceOnce, fillCompilerInterface);
  return 1;
}

void __glInitObjectDefaults(GLContext* gc) {
  __glInitTextureDefaults(gc);
  __glInitBufferDefaults(gc);
  __glInitSamplerDefaults(gc);
}

// __glInitDeviceTableDefaults is generated with the device table from the
// default column of driver/data/device_table.tsv.

void __glInitDefaultConfig(DriConfig* c) {
  if (!c) return;
  c->rgbMode = 1;
  c->doubleBufferMode = 0;
  c->haveAccumBuffer = c->haveDepthBuffer = c->haveStencilBuffer = 0;
  c->samples = c->sampleBuffers = 0;
  c->redBits = c->greenBits = c->blueBits = c->alphaBits = 8;
  c->redMask = 0xFF0000;
  c->greenMask = c->blueMask = c->alphaMask = 0;
  c->rgbBits = 32;
  c->accumBits = c->accumRedBits = c->accumGreenBits = c->accumBlueBits = c->accumAlphaBits = 0;
  c->depthBits = c->stencilBits = 0;
  c->sRGBCapable = 0;
  c->visualRating = 0x8000;
  c->transparentPixel = 0x8000;
  c->transparentRed = c->transparentGreen = c->transparentBlue = c->transparentAlpha =
      c->transparentIndex = -1;
  c->bindToTextureRgb = 1;
  c->bindToTextureRgba = 1;
  c->bindToMipmapTexture = 0;
  c->bindToTextureTargets = 7;
  c->yInverted = 1;
}

void __glSetContextFlag15(GLContext* gc) { gc->contextFlags |= kGLFlag15; }
void __glClearContextFlag15(GLContext* gc) { gc->contextFlags &= ~kGLFlag15; }

void __glTakeSharedMutexUses(GLContext* gc) {
  OsMutexGuard guard(&gSharedMutexUseLock);
  gc->imports.mutexInit(&__glSharedTextureMutex);
  gc->imports.mutexInit(&__glSharedBufferMutex);
}

void __glReleaseSharedMutexUses(GLContext* gc) {
  OsMutexGuard guard(&gSharedMutexUseLock);
  gc->imports.mutexRelease(&__glSharedTextureMutex);
  gc->imports.mutexRelease(&__glSharedBufferMutex);
}

GLContext* __glCreateContext(GLImports* imports, const DriConfig* config) {
  auto* device = static_cast<DeviceRecord*>(imports->device);
  auto* gc = static_cast<GLContext*>(imports->calloc(nullptr, 1, sizeof(GLContext)));
  if (!gc) return nullptr;

  if (config)
    gc->config = *config;
  else
    __glInitDefaultConfig(&gc->config);
  gc->configIndexBits = __glConfigIndexBits(gc->config);
  gc->configES = imports->apiKind != kGLApiDesktop;
  gc->apiKind = imports->apiKind;
  if (gc->apiKind == kGLApiES1) gc->configESMajor = 1;
  if (gc->apiKind == kGLApiES2) gc->configESMajor = 2;

  gc->imports = *imports;
  fillExports(&gc->exports);
  gc->threadSlot = -1;

  // The tables are built once per process; later creations find them ready.
  pthread_once(&gGlobalTablesOnce, buildGlobalTables);

  if (!imports->driContext) return gc;  // an import-only context: nothing else is built

  if (device && device->videoMemorySize > 0x7FFFFFFu && gc->config.doubleBufferMode) {
    // The device record is shared by the contexts of a screen, created on
    // any thread: the word is stored whole, and only when it changes.
    const uint64_t doubled = uint64_t(device->videoMemorySize) * 2;
    const uint32_t word = doubled > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(doubled);
    if (__atomic_load_n(&device->doubledVideoMemory, __ATOMIC_RELAXED) != word)
      __atomic_store_n(&device->doubledVideoMemory, word, __ATOMIC_RELAXED);
  }

  __glInitImplementationLimits(&gc->limits);
  if (device && device->hooks.getString) device->hooks.getString(gc, &gc->limits);

  __glInitObjectDefaults(gc);
  __glInitCompilerInterface(gc);
  __glInitContextState(gc);
  __glSwCreateClipState(gc, &gc->swClipState);
  if (!__glModulesBuilt(gc)) {
    // A module's state the context cannot run without could not be built.
    __glFreeContextState(gc);
    gc->imports.free(nullptr, gc);
    return nullptr;
  }

  __glInitVdpauState(gc);
  __glSwCreateRasterizer(gc);

  __glInitDeviceTableDefaults(&gc->deviceTable);
  gc->deviceFunctions = gc->deviceTable.slots;

  if (device && device->hooks.createContext && device->hooks.createContext(gc) == 0) {
    // The hardware side refused the context: take back everything built so far.
    __glFreeContextState(gc);
    __glSwDeviceCall<kDevDestroyContext>(gc);
    gc->imports.free(nullptr, gc);
    return nullptr;
  }

  __glBuildExtensionString(gc);
  __glTakeSharedMutexUses(gc);

  __glCopyStaticImages(gc);
  __glSetVertexSlotsCurrent(gc->outsideBlock.slots);
  __glSetVertexSlots(gc->insideBlock.slots);
  __glDispatchSet<kSlotBegin>(&gc->outsideBlock, &__glim_Begin);
  __glSetVertexSlotsCompare(gc->vertexCacheBlock.slots);
  gc->insideBlockOffset = GL_BLOCK_OFFSET(insideBlock);
  gc->insideBlockHeader = &gc->insideBlock;

  gc->deviceFunctions = gc->deviceTable.slots;
  return gc;
}
