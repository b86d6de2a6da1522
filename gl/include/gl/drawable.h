// The GL side of a window-system drawable: the GLDrawable that a context
// binds for drawing and reading, and the buffer-set records it keeps, most
// recent first; the draw-time validation that keeps a context's buffer sets
// in step with its drawables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/config.h"
#include "gl/sw_buffers.h"

struct GLContext;
struct GLTexFormat;
struct __DRIdrawableRec;
struct GLDrawable;
struct DeviceRecord;
struct TexBufferRecord;
struct GLRegionList;
struct GLBufferRegion;
struct BufferSetHwRecord;
struct SwFramebuffer;

// A region buffer of the device layer as a buffer set describes it: the
// drawable code writes its size, pixel sizes and format row; the hardware
// side keeps its surface and views behind them.
struct GLRegionBuffer {
  int32_t width, height;
  int32_t bitsPerPixel;
  int32_t bytesPerPixel;
  const GLTexFormat* format;
  void* surface;
  void* hwWords[6];
  uint8_t textureBound;  // the hardware side allocated the surface bound to a texture
  // Set while the buffer is bound as a texture's image: the texture's name
  // and the context that bound it (null when unbound).
  uint32_t boundTexture;
  GLContext* boundContext;
};

// The hardware side's screen-copy record of a buffer set.
struct GLScreenCopyRecord {
  BufferSetHwRecord* hwRecord;  // the buffer set's hardware record
  uint32_t words[14];
};
static_assert(sizeof(GLScreenCopyRecord) == 64);

inline constexpr uint32_t kGLDrawableColourBuffers = 8;
inline constexpr uint32_t kGLDrawableExtraColourBuffers = 2;
inline constexpr uint32_t kGLDrawableMultisampleBuffers = 7;

// One buffer set of a drawable: its size and formats; contexts hold it by
// reference count.
struct GLDrawableBuffers {
  int32_t refCount;
  int32_t width, height;
  uint32_t colorFormat, colorFormatIndex;
  uint32_t depthFormat, depthFormatIndex;
  uint32_t stencilFormat, stencilFormatIndex;
  uint32_t accumFormat, accumFormatIndex;
  GLRegionBuffer colour[kGLDrawableColourBuffers + kGLDrawableExtraColourBuffers];
  GLRegionBuffer accum;
  GLRegionBuffer depth;
  GLRegionBuffer stencil;
  GLRegionBuffer multisampleColour;
  GLScreenCopyRecord screenCopy;
  GLRegionBuffer multisample[kGLDrawableMultisampleBuffers];
  // The software rasteriser's buffer set of this record; its hooks create
  // and free it.
  SwFramebuffer* swFramebuffer;
  GLDrawableBuffers* previous;
  GLDrawableBuffers* next;
};

// The window-system hooks the drawable layer fills.
struct GLDrawableWindowHooks {
  void* (*allocate)(size_t size);
  void* (*allocateZeroed)(size_t count, size_t size);
  void* (*reallocate)(void* block, size_t size);
  void (*free)(void* block);
  void* words[2];
  uint32_t (*queryZero)();
  void (*lock)(GLDrawable* drawable, GLContext* gc);
  void (*unlock)(GLDrawable* drawable);
  void (*prePresent)();
  void (*postPresent)();
  void (*getOrigin)(GLDrawable* drawable, int32_t* x, int32_t* y);
  void (*present)();
  void (*getBufferHandles)(GLDrawable* drawable, uint32_t flags, uint32_t* out);
  uint32_t (*takePendingBuffers)(void* ignored, GLDrawable* drawable);
};

using GLDrawableRecordHook = void (*)(GLDrawable* drawable, GLDrawableBuffers* record);

// The software rasteriser's per-drawable state and hooks.
struct GLDrawableSwBlock {
  void* state;
  void (*swDestroy)(GLDrawable* drawable);
  void (*swHook)();
  GLDrawableRecordHook swBufferCreated;
  GLDrawableRecordHook swBufferFree;
  GLDrawableRecordHook swUpdateTail;
  GLDrawableRecordHook swBufferUpdate;
  // The depth and stencil buffers as the pixel path reads and writes them.
  GLSwDepthBuffer depthBuffer;
  GLSwStencilBuffer stencilBuffer;
};

// The hardware side's hooks, in their fixed order.
struct GLDrawableHwBlock {
  void* record;  // the hardware side's record of the drawable
  void (*hwFreeRecord)(GLDrawable* drawable);
  GLDrawableRecordHook hwCreateBufferRecord;
  GLDrawableRecordHook hwFreeBufferRecord;
  // Takes a buffer set's surfaces out of use before the context lets it go.
  void (*hwUpdateSurfaces)(GLContext* gc, GLDrawable* drawable, GLDrawableBuffers* record);
  GLDrawableRecordHook hwCreateBuffers;
  GLDrawableRecordHook hwDestroyBuffers;
  void (*hwApplyForceBlit)();
  void (*hwResizeBuffers)(GLContext* gc, GLDrawable* drawable, GLDrawableBuffers* record,
                          uint32_t changed);
  void (*hwCompleteFlip)();
  void (*hwClearImported)();
  void (*hwSetValue)(GLDrawable* drawable, uint64_t value);
  void (*hwClearValue)();
  void (*hwDeleteBufferRegion)(GLContext* gc, GLBufferRegion* region);
  void (*hwPrepareFlip)();
  void (*hwSetDrawableFlag)();
  void (*hwUpdateFlipState)();
  void (*hwCopyToScreen)();
  void (*hwSwapBuffers)();
  void (*unwritten)();
  void (*hwClassifyOverlap)();
  void (*cleared)();
  void (*hwCopyFront)(GLContext* gc, GLDrawable* drawable, GLDrawableBuffers* record,
                      uint32_t source, uint32_t flag);
  void (*hwExchangeColour)(GLContext* gc, GLDrawable* drawable, GLDrawableBuffers* record);
  void (*hwBufferAge)();
};

// The swap-hint rectangles of a drawable.
struct GLSwapHintRect {
  int32_t x, y, width, height;
};
struct GLSwapHintList {
  uint32_t count;
  GLSwapHintRect* rects;
};

struct GLDrawable {
  int32_t useCount;        // 1 at creation; each context binding adds its own
  uint32_t stamp;          // compared with a context's clip-rectangle stamp
  __DRIdrawableRec* windowSystemLink;
  TexBufferRecord* texBufferRecord;  // null until first bound as a texture
  DriConfig config;
  int32_t width, height;   // the size last taken from the loader
  uint32_t word7;
  int32_t windowFlag;      // 1 for a window: the framebuffer's y-inversion
  int32_t kind;            // 0 window, 1 pixmap
  uint8_t hwBytes[6];
  uint8_t updatePending;   // set by the hardware side, cleared by validation
  uint8_t valid;           // set by the DRI layer when it creates the drawable
  GLDrawableWindowHooks window;
  GLDrawableSwBlock sw;
  GLDrawableHwBlock hw;
  GLDrawableBuffers* buffers;  // the current buffer set, most recent first
  uint32_t screenCopyWord;     // compared by the hardware side's screen-copy choice
  int32_t screenSlot;          // picks the device's screen-slot record
  DeviceRecord* device;
  // The device's render-format choice, taken from its hooks at creation;
  // null on the chips that have none.
  uint32_t (*chooseRenderFormat)(uint32_t glFormat, uint32_t decompress);
  uint32_t presentCounter;     // kept by the hardware side
  uint8_t backBuffer;          // 1: buffer-set updates resize instead of recreating
  uint8_t internalResolve;     // render into internal multisample buffers, then copy
  GLRegionList* regionList;    // saved buffer regions; null until the first region is made
  // Swap hints, set by a window-system side that takes them (null otherwise):
  // the first adds a rectangle and answers the drawable's hint list, which
  // is then handed to the second.
  GLSwapHintList* (*addSwapHintRect)(GLDrawable* drawable, int32_t x, int32_t y, int32_t width,
                                     int32_t height);
  void (*setSwapHintRects)(GLDrawable* drawable, const GLSwapHintRect* rects, uint32_t count);
  // Reads of a window-system buffer: when prepareReads is set and the
  // drawable has more than one buffer, the prepare-buffer callback runs
  // before the read (code 0 for a back buffer when backBufferPrepare is set,
  // code 6 for a front buffer of a front-rendering context).
  uint8_t prepareReads;
  uint8_t backBufferPrepare;
  int32_t bufferCount;
  void (*prepareBuffer)(GLContext* gc, GLDrawable* drawable, void* windowSystem, uint32_t code,
                        uint32_t zero);
};

// A drawable bound as a texture.
struct TexBufferRecord {
  uint8_t bound;  // the binding's target was not 0
  uint8_t byte1;
  uint32_t target;
  uint32_t word;
  uint32_t glFormat;  // GL_BGR / GL_BGRA for the GLX texture formats, else as given
};

// Buffer sets of a drawable.
void __glUpdateDrawable(GLContext* gc, GLDrawable* drawable, GLDrawableBuffers* record);
GLDrawableBuffers* __glNewDrawableRecord(GLDrawable* drawable);
void __glDestroyDrawableRecord(GLDrawable* drawable, GLDrawableBuffers* record);
// Slot of a colour buffer in the multisample set: 0 gives 6, 2 gives 0, any
// other 255 (none).
uint32_t __glMultisampleBufferSlot(uint32_t colourBuffer);
// Picks the surface formats of a buffer set from the drawable's configuration.
void __glChooseDrawableFormats(GLDrawable* drawable, GLDrawableBuffers* record);

// ---- draw-time validation, drawable refresh and notifications, device flags ----

void __glValidateAndEmit(GLContext* gc);
void __glValidateDrawables(GLContext* gc);
void __glRefreshDrawableBuffers(GLContext* gc);
void __glRefreshDrawableBuffer(GLContext* gc, GLDrawable* drawable, GLDrawableBuffers** held);
void __glNotifyDrawableChanged(GLContext* gc);
void __glNotifyDrawableMoved(GLContext* gc);
void __glNotifyDrawableSwap(GLContext* gc);
void __glNotifyDrawableResized(GLContext* gc);
void __glQueryDeviceFlags(GLContext* gc, uint64_t* flags);
uint32_t __glVertexCacheUsable(GLContext* gc);

// drawableFlags bits.
inline constexpr uint32_t kGLDrawableRefresh = 1u << 0;
inline constexpr uint32_t kGLDrawableCleared = 1u << 1;
inline constexpr uint32_t kGLDrawableChanged = 1u << 2;
inline constexpr uint32_t kGLDrawableResized = 1u << 3;
inline constexpr uint32_t kGLDrawableRefresh7 = 1u << 7;
inline constexpr uint32_t kGLDrawableRefresh8 = 1u << 8;
inline constexpr uint32_t kGLDrawableVertexCacheThreads = 1u << 31;

// Device flag bits the GL side reads.
inline constexpr uint64_t kGLDeviceFlagResetBuffers = 1ull << 2;
inline constexpr uint64_t kGLDeviceFlagClientArrayCache = 1ull << 28;
