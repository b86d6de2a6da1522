// The accumulation buffer (slot 136). Each operation is one full-window quad
// drawn through the context's own GL entries; the GL state around it is
// saved, neutralised and restored with GL calls only, and the application's
// pending GL error survives the pass.
#include "device/accum.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "device/clears.h"
#include "device/ffx_state.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "device/render_targets.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/core_state.h"
#include "gl/drawable.h"
#include "hwlayer/blit.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/views.h"

namespace {

// Calls a GL entry of the block in force; glBegin switches the block, so it
// is looked up for every call.
template <uint32_t Slot, typename... Args>
void gl(GLContext* gc, Args... args) {
  if (auto fn = __glDispatchGet<Slot>(__glBlockAtOffset(gc, gc->dispatchOffset))) fn(args...);
}
template <uint32_t Slot, typename R, typename... Args>
R glAnswer(GLContext* gc, R none, Args... args) {
  if (auto fn = __glDispatchGet<Slot>(__glBlockAtOffset(gc, gc->dispatchOffset)))
    return R(fn(args...));
  return none;
}

// The colour descriptors of a buffer set that the accumulation pass reads or
// writes: the front-left and the back-left one.
constexpr uint32_t kFrontColour = 0;
constexpr uint32_t kBackColour = 2;

// The colour buffer a selection names: the back one for the back and the
// left or right selections, the front one for the front selections, none
// for any other.
void* selectedColour(GLDrawableBuffers* set, uint32_t selection) {
  if (!set) return nullptr;
  switch (selection) {
    case GL_BACK_LEFT:
    case GL_BACK_RIGHT:
    case GL_BACK:
    case GL_LEFT:
    case GL_RIGHT:
      return set->colour[kBackColour].surface;
    case GL_FRONT_LEFT:
    case GL_FRONT_RIGHT:
    case GL_FRONT:
      return set->colour[kFrontColour].surface;
    default:
      return nullptr;
  }
}

constexpr uint64_t kUnits01 = 0x3;

void markUnits(HwContext* hwc) {
  hwc->emit.dirty.unitResourceMask |= kUnits01;
  hwc->emit.dirty.unitSamplerMask |= kUnits01;
}

// The whole accumulation buffer into its sampled copy.
void copyAccum(HwContext* hwc, HwResourceView* target, HwResourceView* copy, int32_t width,
               int32_t height) {
  if (!target || !copy || !target->resource || !copy->resource) return;
  CilBlitRequest r = {};
  r.source = target->resource;
  r.dest = copy->resource;
  r.subresourceCount = 1;
  r.blitFlags = 1;
  r.sourceBox = {0, 0, width, height, 0, 1};
  r.destBox = r.sourceBox;
  cilBlt(&hwc->head.device, &r);
}

void drawQuad(GLContext* gc) {
  struct Corner {
    float s, t, x, y;
  };
  // t runs from 1 at the bottom to 0 at the top: surfaces hold the top row first.
  constexpr Corner kCorners[4] = {{0, 1, -1, -1}, {1, 1, 1, -1}, {1, 0, 1, 1}, {0, 0, -1, 1}};
  gl<kSlotBegin>(gc, GLenum(GL_QUADS));
  for (const Corner& c : kCorners) {
    gl<kSlotMultiTexCoord2f>(gc, GLenum(GL_TEXTURE0), c.s, c.t);
    gl<kSlotMultiTexCoord2f>(gc, GLenum(GL_TEXTURE1), c.s, c.t);
    const GLfloat v[4] = {c.x, c.y, 1.0f, 1.0f};
    gl<kSlotVertex4fv>(gc, static_cast<const GLfloat*>(v));
  }
  gl<kSlotEnd>(gc);
}

}  // namespace

namespace {

// The fixed-function programs of the operation: the vertex block's internal
// accumulation program, the fragment block's program of the operation's
// code, and the operation's value in c11 of the fragment constant file.
void selectAccumPrograms(HwContext* hwc, uint32_t code, float value) {
  FfVertexState& vs = hwc->ffVertex;
  vs.kind = 1;
  vs.internalCode = kFfInternalAccum;
  vs.dirty = 1;
  FfFragmentState& f = hwc->ffFragment;
  f.accumMode = 1;
  f.accumCode = code;
  f.dirty = 1;
  FfConstantFile& file = hwc->fragmentConstantFile;
  for (float& c : file.slots[11]) c = value;
  __glQ7ExcMarkConstantSlot(file.dirty, 11);
  hwc->fragmentStageDirty |= kFfStageConstantsChanged;
}

// Back to the keyed programs; the next draw selects them again.
void releaseAccumPrograms(HwContext* hwc) {
  FfVertexState& vs = hwc->ffVertex;
  vs.kind = 0;
  vs.dirty = 1;
  FfFragmentState& f = hwc->ffFragment;
  f.accumMode = 0;
  f.accumCode = 0;
  f.dirty = 1;
}

}  // namespace

uint32_t __glQ7ExcOperationAccumCode(uint32_t operation) {
  switch (operation) {
    case GL_ACCUM: return kHwAccumAccum;
    case GL_LOAD: return kHwAccumLoad;
    case GL_MULT: return kHwAccumMult;
    case GL_ADD: return kHwAccumAdd;
    case GL_RETURN: return kHwAccumReturn;
    default: return kHwAccumNone;
  }
}

bool __glQ7ExcSaveGLState(GLContext* gc, HwContext* hwc) {
  HwAccumState& a = hwc->accum;
  a.savedError = gc->errorCode;
  // A full attribute stack pushes nothing; popping afterwards would take the
  // application's own level, so the pass does not run.
  gc->errorCode = 0;
  gl<kSlotPushAttrib>(gc, GLbitfield(0x6D99));
  if (gc->errorCode != 0) {
    gc->errorCode = a.savedError;
    return false;
  }
  a.savedMultisample = glAnswer<kSlotIsEnabled>(gc, GLboolean(0), GLenum(GL_MULTISAMPLE)) ? 1 : 0;
  a.savedProgram = glAnswer<kSlotGetHandleARB>(gc, GLhandleARB(0), GLenum(GL_PROGRAM_OBJECT_ARB));
  return true;
}

void __glQ7ExcNeutraliseGLState(GLContext* gc, HwContext*) {
  for (GLenum cap : {GLenum(GL_CULL_FACE), GLenum(GL_POLYGON_STIPPLE), GLenum(GL_POLYGON_OFFSET_FILL),
                     GLenum(GL_ALPHA_TEST), GLenum(GL_BLEND), GLenum(GL_COLOR_LOGIC_OP),
                     GLenum(GL_STENCIL_TEST), GLenum(GL_DEPTH_TEST)})
    gl<kSlotDisable>(gc, cap);
  gl<kSlotDepthMask>(gc, GLboolean(GL_FALSE));
  for (GLenum cap : {GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_FRAGMENT_PROGRAM_ARB),
                     GLenum(GL_VERTEX_SHADER_EXT), GLenum(GL_FRAGMENT_SHADER_ATI), GLenum(GL_FOG)})
    gl<kSlotDisable>(gc, cap);
  gl<kSlotPolygonMode>(gc, GLenum(GL_FRONT_AND_BACK), GLenum(GL_FILL));
  const GLDrawable* d = gc->drawDrawable;
  gl<kSlotViewport>(gc, GLint(0), GLint(0), GLsizei(d ? d->width : 0), GLsizei(d ? d->height : 0));
  gl<kSlotDepthRange>(gc, 0.0, 1.0);
  for (GLenum plane = GL_CLIP_PLANE0; plane <= GL_CLIP_PLANE5; ++plane) gl<kSlotDisable>(gc, plane);
  gl<kSlotDisable>(gc, GLenum(GL_MULTISAMPLE));
  gl<kSlotUseProgram>(gc, GLuint(0));
  gc->errorCode = 0;
}

void __glQ7ExcRestoreGLState(GLContext* gc, HwContext* hwc) {
  const HwAccumState& a = hwc->accum;
  gl<kSlotPopAttrib>(gc);
  if (a.savedMultisample)
    gl<kSlotEnable>(gc, GLenum(GL_MULTISAMPLE));
  else
    gl<kSlotDisable>(gc, GLenum(GL_MULTISAMPLE));
  gc->errorCode = a.savedError;
  gl<kSlotUseProgram>(gc, GLuint(a.savedProgram));
}

uint32_t __glQ7ExcAccum(GLContext* gc, uint32_t operation, float value) {
  HwContext* hwc = gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
  if (!hwc || !gc->drawBuffer) return 0;
  GLDrawableBuffers* set = gc->drawBuffer;
  // The buffer is made on first use, for drawables whose configuration has one.
  const GLDrawable* d = gc->drawDrawable;
  if (!set->accum.surface &&
      (!d || !d->config.haveAccumBuffer || !__glQ7ExcEnsureAccumBuffer(gc)))
    return 0;
  if (!set->accum.surface) return 0;
  if (!__glQ7ExcSaveGLState(gc, hwc)) return 0;
  __glQ7ExcNeutraliseGLState(gc, hwc);

  const bool toColour = operation == GL_RETURN;
  if (!toColour) {
    // The accumulation buffer takes all four channels, unclamped.
    gl<kSlotColorMask>(gc, GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1));
    gl<kSlotClampColor>(gc, GLenum(GL_CLAMP_FRAGMENT_COLOR), GLenum(GL_FALSE));
  }

  __glDeltaUpdate(gc);
  HwAccumState& a = hwc->accum;
  a.flagA = a.flagB = 1;
  a.flagC = 1;
  a.fragmentFlag = 1;
  a.opCode = __glQ7ExcOperationAccumCode(operation);
  a.passFlag = 1;
  a.value = value;
  a.constantDirty |= kHwAccumConstantDirty;
  hwc->emit.dirty.pixelStageBits |= kHwAccumPixelPending;
  GLImmediateState& im = gc->imm;
  im.immNeededOverride = 1;
  im.immNeededOverrideMask = 0x301;

  HwResourceView* savedTarget = hwc->targets.colour[0];
  HwResourceView* savedViews[2] = {hwc->emit.resources.views[0], hwc->emit.resources.views[1]};
  uint64_t savedSamplers[2][4];
  for (int u = 0; u < 2; ++u)
    for (int w = 0; w < 4; ++w) {
      savedSamplers[u][w] = a.samplerImages[u][w];
      a.samplerImages[u][w] = w == 2 ? kHwAccumSamplerWord : 0;
    }

  const int32_t width = set->accum.width, height = set->accum.height;
  bool bound = false;
  if (width > 0 && height > 0) {
    void* colourSurface = toColour
        ? selectedColour(gc->drawBuffer, gc->state.colorBuffer.drawBuffers[0])
        : selectedColour(gc->readBuffer, gc->state.colorBuffer.readBuffer);
    HwResourceView* colourView = __glQ7ExcSurfaceTargetView(colourSurface);
    HwResourceView* colourSample = __glQ7ExcSurfaceSampleView(colourSurface);
    HwResourceView* accumTarget = __glQ7ExcSurfaceTargetView(set->accum.surface);
    HwResourceView* accumCopy = __glQ7ExcSurfaceSampleView(set->accum.surface);
    if (operation != GL_LOAD) copyAccum(hwc, accumTarget, accumCopy, width, height);
    HwResourceView* target = accumTarget;
    HwResourceView* unit0 = accumCopy;
    HwResourceView* unit1 = nullptr;
    switch (operation) {
      case GL_ACCUM: unit1 = colourSample; break;
      case GL_LOAD: unit0 = nullptr; unit1 = colourSample; break;
      case GL_RETURN: target = colourView; break;
      default: break;
    }
    __glQ7ExcSetColorTarget(hwc, target, 0);
    hwc->emit.resources.views[0] = unit0;
    hwc->emit.resources.views[1] = unit1;
    markUnits(hwc);
    bound = true;
  }

  selectAccumPrograms(hwc, a.opCode, value);
  drawQuad(gc);
  releaseAccumPrograms(hwc);
  if (toColour) gl<kSlotFlush>(gc);

  if (bound) {
    __glQ7ExcSetColorTarget(hwc, savedTarget, 0);
    markUnits(hwc);
  }
  hwc->emit.resources.views[0] = savedViews[0];
  hwc->emit.resources.views[1] = savedViews[1];
  for (int u = 0; u < 2; ++u)
    for (int w = 0; w < 4; ++w) a.samplerImages[u][w] = savedSamplers[u][w];
  im.immNeededOverride = 0;
  a.flagB = 0;
  a.flagC = 1;
  a.fragmentFlag = 1;
  a.passFlag = 0;
  a.opCode = kHwAccumNone;

  __glQ7ExcRestoreGLState(gc, hwc);
  return 0;
}
