// Server and client attribute stacks and the context copy. A push copies
// whole state groups into a lazily allocated level; a pop (or a copy from
// another context) writes them back group by group, re-marks the dirty bits
// each group owns and tells the device layer through its notification slots.
#include "gl/attrib_stack.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "api/glapi.h"
#include "gl/error.h"
#include "gl/context.h"
#include "gl/command.h"
#include "gl/deferred.h"
#include "gl/dirty.h"
#include "gl/matrix.h"
#include "gl/core_state.h"
#include "gl/objects.h"
#include "gl/vertex_array.h"

namespace {

// The preamble of the four commands: null when the command must not run.
GLContext* enterCommand() {
  // Without a current context the command returns quietly, with no error recorded. The Begin/End
  // test comes before the flush, so a call made between glBegin and glEnd records
  // GL_INVALID_OPERATION and leaves the held geometry and the stacks as they were.
  GLContext* gc = __glCurrentContext();
  if (!gc) return nullptr;
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  // Geometry still held was specified under the state as it stands now, so it has to go out before
  // a pop rewrites that state.
  __glFlushHeldGeometry(gc);
  return gc;
}

// Indices into gc->objects.bufferBindings, passed on unchanged as the binding point of
// __glBindBufferObject.
constexpr uint32_t kBufferPointArray = 0;
constexpr uint32_t kBufferPointElement = 1;
constexpr uint32_t kBufferPointPack = 2;
constexpr uint32_t kBufferPointUnpack = 3;
constexpr uint32_t kBufferPointTexture = 5;

// Loops that mark lights dirty run to this count; the clamp turns a negative limit into 0 and
// keeps a large one within the fixed light records.
int lightCount(const GLContext* gc) { return std::clamp(gc->limits.maxLights, 0, kGLMaxLightRecords); }

uint32_t clipPlaneBits(const GLContext* gc) {
  // At most 16 planes, because callers also shift the result left by 16 into the upper half of the
  // same word. Six planes give 0x3F, and 0x3F0000 once shifted; sixteen give 0xFFFF, which still
  // fits.
  const int n = std::clamp(gc->limits.maxClipPlanes, 0, 16);
  return (1u << n) - 1u;
}

GLFramebufferObject* boundDrawFramebuffer(GLContext* gc) {
  // Framebuffer name 0 counts as none, so callers fall back to the draw buffers kept in the
  // context's own colour-buffer state.
  return gc->drawFramebuffer && gc->drawFramebuffer->name != 0 ? gc->drawFramebuffer : nullptr;
}

uint32_t boundTextureName(const GLContext* gc, int unit, int target) {
  return gc->textures.units[unit].target[target].boundName;
}

// The object bindings of a unit are this context's own and are rebound by
// name, never copied.
void restoreUnit(GLTextureUnitState& dst, const GLTextureUnitState& src) {
  dst = src;
}

// appliedModes and requestedModes take `bits` from the saved applied word.
void restoreModes(GLContext* gc, const GLAttribStackEntry& e, uint32_t bits) {
  GLDeferredState& d = gc->state.deferred;
  // Both words receive the saved applied value, so no change stays pending for these bits, while
  // bits outside the set keep whatever was waiting. With bits 011, a current word 101 and a saved
  // word 010, the result is 100 | 010 = 110.
  d.appliedModes = (d.appliedModes & ~bits) | (e.appliedModes & bits);
  d.requestedModes = (d.requestedModes & ~bits) | (e.appliedModes & bits);
}

void saveEnables(const GLContext* gc, GLAttribEnableSet& set) {
  const GLCoreState& s = gc->state;
  // Enables are spread over several places: this struct, a flag in each light record, the
  // clip-plane mask and per-unit bytes. All are gathered here so that one set can serve every
  // group that restores an enable.
  set.enables = s.enables;
  for (int i = 0; i < kGLMaxLightRecords; ++i) set.lightEnables[i] = s.lights[i].enabled;
  set.clipPlaneMask = s.clip.enabledMask;
  for (int u = 0; u < kGLAttribFixedUnits; ++u) {
    memcpy(set.texGenEnables[u], s.textureUnits[u].texGenEnables, 4);
    memcpy(set.targetEnables[u], s.textureUnits[u].targetEnables, 5);
  }
}

// Everything a push (or a copy) takes, whatever groups it will write back.
void saveGroups(GLContext* gc, GLAttribStackEntry& e, uint32_t mask) {
  GLCoreState& s = gc->state;
  // Taken whatever the mask says, even 0, because groups such as fog, line and stencil read their
  // enable flags from this set on the way back and not from their own saved struct.
  saveEnables(gc, e.enableSet);
  e.appliedModes = s.deferred.appliedModes;
  e.requestedModes = s.deferred.requestedModes;
  e.appliedColorMasks = s.deferred.appliedColorMasks;
  e.requestedColorMasks = s.deferred.requestedColorMasks;

  if (mask & GL_ACCUM_BUFFER_BIT) e.accum = s.accum;
  if (mask & GL_COLOR_BUFFER_BIT) {
    e.colorBuffer = s.colorBuffer;
    // Pointer and name are both kept because an address can be reused once a framebuffer is
    // deleted. The pointer is only compared at the pop, not followed.
    const GLFramebufferObject* fb = boundDrawFramebuffer(gc);
    e.drawFramebuffer = fb;
    e.drawFramebufferName = fb ? fb->name : 0;
    e.framebufferDrawBuffer0 = fb ? fb->drawBuffers[0] : 0;
  }
  if (mask & GL_CURRENT_BIT) {
    // Deferred values were folded in before the push saved anything.
    e.current = s.current;
    e.raster = s.raster;
    e.edgeFlag = s.polygon.edgeFlag;
  }
  if (mask & GL_DEPTH_BUFFER_BIT) e.depth = s.depth;
  if (mask & GL_EVAL_BIT) {
    e.grid1 = gc->evaluators.grid1;
    e.grid2 = gc->evaluators.grid2;
  }
  if (mask & GL_FOG_BIT) e.fog = s.fog;
  if (mask & GL_HINT_BIT) e.hints = s.hints;
  if (mask & GL_LIGHTING_BIT) {
    e.lighting = s.lighting;
    // The vertex colour clamp is stored with the colour buffer but travels with the lighting
    // group, so restoreColorBuffer leaves it alone.
    e.clampVertexColor = s.colorBuffer.clampVertexColor;
    memcpy(e.lights, s.lights, sizeof e.lights);
  }
  if (mask & GL_LINE_BIT) e.line = s.line;
  if (mask & GL_PIXEL_MODE_BIT) {
    // The read buffer also sits in the colour-buffer struct, yet it is saved and restored under
    // the pixel-mode bit.
    e.readBuffer = s.colorBuffer.readBuffer;
    e.readBufferRequested = s.colorBuffer.readBufferRequested;
    e.pixelTransfer = gc->pixel.transfer;
  }
  if (mask & GL_POINT_BIT) e.point = s.point;
  // Either bit saves the whole struct; the restore then picks the fields that belong to the bit at
  // hand, so a stipple-only push brings back no cull or offset state.
  if (mask & (GL_POLYGON_BIT | GL_POLYGON_STIPPLE_BIT)) e.polygon = s.polygon;
  if (mask & GL_SCISSOR_BIT) memcpy(e.scissor, s.viewport.scissor, sizeof e.scissor);
  if (mask & GL_STENCIL_BUFFER_BIT) e.stencil = s.stencil;
  if (mask & GL_TEXTURE_BIT) {
    // Every unit is saved, although a pop writes back just the first kGLAttribFixedUnits of them;
    // a context copy uses the full range.
    for (int u = 0; u < kGLTextureUnits; ++u) {
      e.textureUnits[u] = s.textureUnits[u];
      memcpy(e.unitTexGen[u], gc->textures.units[u].texGen, sizeof e.unitTexGen[u]);
      e.unitEnv[u] = gc->textures.units[u].env;
      for (int t = 0; t < kGLTextureTargetSlots; ++t) {
        // Bindings are remembered by name, so the saved level holds no reference to a texture
        // object.
        e.boundTextureNames[u][t] = boundTextureName(gc, u, t);
        e.textureParams[u][t] = gc->textures.units[u].target[t].params;
      }
    }
    e.activeTextureUnit = gc->activeTextureUnit;
    e.textureBufferName = gc->objects.bufferBindings[kBufferPointTexture].name;
  }
  if (mask & GL_TRANSFORM_BIT) {
    e.matrixMode = gc->matrices.matrixMode;
    memcpy(e.clipEyePlanes, s.clip.eyePlanes, sizeof e.clipEyePlanes);
  }
  if (mask & GL_VIEWPORT_BIT) {
    memcpy(e.viewport, s.viewport.viewport, sizeof e.viewport);
    // The depth range lives in the depth struct but belongs to the viewport group, which is why
    // the depth restore copies single fields.
    e.depthRange[0] = s.depth.depthRange[0];
    e.depthRange[1] = s.depth.depthRange[1];
  }
  if (mask & GL_MULTISAMPLE_BIT) e.multisample = s.multisample;
}

void markFragment(GLContext* gc, uint32_t bits) { __glMarkGroupDirty(gc, kGLDirtyFragment, bits); }
void markRaster(GLContext* gc, uint32_t bits) { __glMarkGroupDirty(gc, kGLDirtyRaster, bits); }
void markTransform(GLContext* gc, uint32_t bits) { __glMarkGroupDirty(gc, kGLDirtyTransform, bits); }

void restoreColorBuffer(GLContext* gc, const GLAttribStackEntry& e, bool copy) {
  GLCoreState& s = gc->state;
  GLColorBufferState& c = s.colorBuffer;
  const GLColorBufferState& v = e.colorBuffer;
  // Copied field by field: assigning the struct would also bring back the read buffer and the
  // vertex colour clamp, which belong to the pixel-mode and lighting bits and may not be in the
  // mask.
  c.alphaFunc = v.alphaFunc;
  c.alphaRef = v.alphaRef;
  memcpy(c.blendColor, v.blendColor, sizeof c.blendColor);
  c.blendSrcRGB = v.blendSrcRGB;
  c.blendDstRGB = v.blendDstRGB;
  c.blendSrcAlpha = v.blendSrcAlpha;
  c.blendDstAlpha = v.blendDstAlpha;
  c.blendEquationRGB = v.blendEquationRGB;
  c.blendEquationAlpha = v.blendEquationAlpha;
  c.logicOpMode = v.logicOpMode;
  memcpy(c.clearColor, v.clearColor, sizeof c.clearColor);
  c.clearIndex = v.clearIndex;
  c.indexWriteMask = v.indexWriteMask;
  memcpy(c.colorMasks, v.colorMasks, sizeof c.colorMasks);
  c.clampFragmentColor = v.clampFragmentColor;
  c.clampReadColor = v.clampReadColor;

  // A copy takes the first branch below whatever is bound in the destination. A pop with a
  // framebuffer bound leaves the context's own draw buffers untouched.
  GLFramebufferObject* fb = copy ? nullptr : boundDrawFramebuffer(gc);
  if (!fb) {
    memcpy(c.drawBuffers, v.drawBuffers, sizeof c.drawBuffers);
    c.drawBufferRequested = v.drawBufferRequested;
  } else if (fb == e.drawFramebuffer && fb->name == e.drawFramebufferName) {
    // The saved value belongs to this framebuffer only; another one bound
    // since the push keeps its own selection.
    if (fb->drawBuffers[0] != e.framebufferDrawBuffer0) {
      // Reached only when the selection really differs, so an unchanged framebuffer does not have
      // its change counter advanced.
      fb->drawBuffers[0] = e.framebufferDrawBuffer0;
      fb->flags &= ~0x300u;
      ++fb->changeCounter;
    }
  }

  const GLEnableState& se = e.enableSet.enables;
  s.enables.alphaTest = se.alphaTest;
  memcpy(s.enables.blend, se.blend, sizeof s.enables.blend);
  s.enables.dither = se.dither;
  s.enables.colorLogicOp = se.colorLogicOp;
  s.enables.logicOp = se.logicOp;
  s.enables.indexLogicOp = se.indexLogicOp;
  // Requested takes the applied masks too, so a colour-mask change that was still waiting is
  // dropped and does not land on top of the restored masks.
  s.deferred.appliedColorMasks = e.appliedColorMasks;
  s.deferred.requestedColorMasks = e.appliedColorMasks;

  __glMarkPixelDirty(gc, kGLDirtyDrawBuffers);
  if (!copy) __glDeviceCall<kDevDrawBufferChanged>(gc);
  markFragment(gc, kGLDirtyColorBufferBits);
}

void restoreAllEnables(GLContext* gc, const GLAttribStackEntry& e) {
  GLCoreState& s = gc->state;
  const GLAttribEnableSet& set = e.enableSet;
  const uint8_t core = s.enables.coreProfileFlag;  // a property of the context, not state
  s.enables = set.enables;
  s.enables.coreProfileFlag = core;
  // These enables live outside GLEnableState, so the struct assignment above does not reach them.
  for (int i = 0; i < kGLMaxLightRecords; ++i) s.lights[i].enabled = set.lightEnables[i];
  s.clip.enabledMask = set.clipPlaneMask;
  for (int u = 0; u < kGLAttribFixedUnits; ++u) {
    memcpy(s.textureUnits[u].texGenEnables, set.texGenEnables[u], 4);
    memcpy(s.textureUnits[u].targetEnables, set.targetEnables[u], 5);
  }
  // Depth writing is left out because the depth mask is not an enable; the depth-buffer group
  // restores that bit.
  restoreModes(gc, e, kGLModePolygonOffsetFill | kGLModeDepthTest | kGLModeLineStipple);

  __glDeviceCall<kDevEnableHook41>(gc);
  markFragment(gc, kGLDirtyAlphaTest | kGLDirtyBlendEnables | kGLDirtyLogicOpEnable |
                       kGLDirtyDither | kGLDirtyDepthTest | kGLDirtyStencilTest |
                       kGLDirtyScissorTest | kGLDirtyDepthBoundsTest);
  markRaster(gc, kGLDirtyFogEnable | kGLDirtyCullFaceEnable | kGLDirtyPolygonOffsetPoint |
                     kGLDirtyPolygonOffsetLine | kGLDirtyPolygonOffsetFill | kGLDirtyPolygonSmooth |
                     kGLDirtyPolygonStippleEnable | kGLDirtyLineSmooth | kGLDirtyLineStippleEnable |
                     kGLDirtyPointSmooth);
  markTransform(gc, kGLDirtyNormalize | kGLDirtyRescaleNormal | kGLDirtyMultisampleEnables |
                        kGLDirtyEvaluatorEnables | kGLDirtyColorSum | kGLDirtyRasterizerDiscard |
                        kGLDirtyFramebufferSRGB | kGLDirtyDepthClamp | kGLDirtyCubeMapSeamless |
                        kGLDirtyPrimitiveRestart | kGLDirtySampleMaskEnable);
  // The upper half of the word marks the plane enables alone; the planes themselves are not
  // touched here. Six planes mark 0x3F0000.
  __glMarkGroupDirty(gc, kGLDirtyClipPlanes, clipPlaneBits(gc) << 16);
  __glMarkGroupDirty(gc, kGLDirtyLighting, kGLDirtyLightingEnable | kGLDirtyColorMaterialEnable);
  for (int i = 0; i < lightCount(gc); ++i) __glMarkLightDirty(gc, i, kGLDirtyLightEnable);
  for (int u = 0; u < kGLAttribFixedUnits; ++u) {
    // Called once the unit's target enables are back, so that the enabled target is worked out
    // from the restored flags.
    __glUpdateUnitEnabledTarget(gc, u);
    __glMarkUnitDirty(gc, u, kGLUnitSource | kGLUnitTexGenEnables);
  }
  __glRevalidateProgramStages(gc);
  __glMarkGroupDirty(gc, kGLDirtyProgram,
                     kGLDirtyVertexProgramEnable | kGLDirtyVertexProgramPointSize |
                         kGLDirtyVertexProgramTwoSide | kGLDirtyFragmentProgramEnable |
                         kGLDirtyVertexShaderEXTEnable | kGLDirtyFragmentShaderATIEnable);
}

// A buffer name as a pop may bind it: a name whose buffer was
// deleted since the push is not brought back to life as a new, empty buffer.
uint32_t liveBufferName(GLContext* gc, uint32_t name) {
  // Name 0 means no buffer and needs no lookup. If buffer 7 was bound at the push and has been
  // deleted since, the lookup fails and the point is bound to 0.
  if (name == 0) return 0;
  const GLNameTable* table = gc->objects.bufferNames;
  return table && __glLookupObject(gc, table, name) ? name : 0;
}

void rebindBuffer(GLContext* gc, uint32_t point, uint32_t savedName) {
  const uint32_t name = liveBufferName(gc, savedName);
  // A point that already has the right name is skipped, which avoids a needless bind.
  if (name != gc->objects.bufferBindings[point].name) __glBindBufferObject(gc, point, name);
}

void restoreTexture(GLContext* gc, const GLAttribStackEntry& e, bool copy) {
  GLCoreState& s = gc->state;
  // Textures are rebound before the unit state is written, so anything a bind changes in the
  // fields below is overwritten by the saved values. Slots whose name has not changed are skipped,
  // and units past kGLAttribFixedUnits are not rebound, even for a copy.
  for (int u = 0; u < kGLAttribFixedUnits; ++u)
    for (int t = 0; t < kGLTextureTargetSlots; ++t)
      if (e.boundTextureNames[u][t] != boundTextureName(gc, u, t))
        __glBindTextureObject(gc, static_cast<uint32_t>(u), static_cast<uint32_t>(t),
                              e.boundTextureNames[u][t]);
  // A pop leaves the higher units as they are now, although the push saved them.
  const int units = copy ? kGLTextureUnits : kGLAttribFixedUnits;
  for (int u = 0; u < units; ++u) {
    restoreUnit(s.textureUnits[u], e.textureUnits[u]);
    memcpy(gc->textures.units[u].texGen, e.unitTexGen[u], sizeof e.unitTexGen[u]);
    gc->textures.units[u].env = e.unitEnv[u];
    for (int t = 0; t < kGLTextureTargetSlots; ++t)
      gc->textures.units[u].target[t].params = e.textureParams[u][t];
  }
  for (int u = 0; u < kGLAttribFixedUnits; ++u) {
    memcpy(s.textureUnits[u].texGenEnables, e.enableSet.texGenEnables[u], 4);
    memcpy(s.textureUnits[u].targetEnables, e.enableSet.targetEnables[u], 5);
  }
  // Clamped because the value serves as an index into the unit arrays.
  gc->activeTextureUnit = std::min<uint32_t>(e.activeTextureUnit, kGLTextureUnits - 1);
  for (int u = 0; u < kGLAttribFixedUnits; ++u) {
    __glUpdateUnitEnabledTarget(gc, u);
    __glMarkUnitDirty(gc, u, kGLUnitAll & ~(kGLUnitSource | kGLUnitTextureMatrix));
  }
  __glRevalidateProgramStages(gc);
  __glDeviceCall<kDevAttribPopped>(gc, gc->activeTextureUnit);
  if (!copy) rebindBuffer(gc, kBufferPointTexture, e.textureBufferName);
}

void setMatrixMode(GLContext* gc, uint32_t mode) {
  // The command form takes no context argument and acts on the current one, so it can be used only
  // when gc is that context.
  if (__glCurrentContext() == gc) {
    __glexec_MatrixMode(mode);
  } else {
    // A copy into a context that is not current: the mode's operations are
    // installed by the next glMatrixMode of that context.
    gc->matrices.matrixMode = mode;
  }
}

// Writes the groups of mask back from e, with the pop's marks and calls, or
// the copy's where copy is set.
void restoreGroups(GLContext* gc, const GLAttribStackEntry& e, uint32_t mask, bool copy) {
  // Each group restores its own values and its own enable flags. When GL_ENABLE_BIT is set as
  // well, a flag may be written twice, but both writes take it from the same enableSet, so the
  // order of the groups does not matter for it.
  GLCoreState& s = gc->state;
  GLEnableState& ce = s.enables;
  const GLEnableState& se = e.enableSet.enables;

  if (mask & GL_ACCUM_BUFFER_BIT) {
    s.accum = e.accum;
    markFragment(gc, kGLDirtyClearAccum);
  }
  if (mask & GL_COLOR_BUFFER_BIT) restoreColorBuffer(gc, e, copy);
  if (mask & GL_CURRENT_BIT) {
    s.current = e.current;
    // yFlipHeight is not treated as saved state: the value in force now survives the struct
    // assignment. If it was 480 at the push and is 600 now, it stays 600.
    const float yFlip = s.raster.yFlipHeight;
    s.raster = e.raster;
    s.raster.yFlipHeight = yFlip;
    // The edge flag is part of the current values although it is stored with the polygon state;
    // the polygon group below does not write it.
    s.polygon.edgeFlag = e.edgeFlag;
    if (!copy) {
      // The deferred copies are brought level with the restored values, and the flags are cleared
      // below, so a normal or colour that was waiting before the pop cannot later overwrite them.
      memcpy(s.deferred.deferredNormal, s.current.normal, sizeof s.current.normal);
      memcpy(s.deferred.deferredColor, s.current.color, sizeof s.current.color);
    }
    s.deferredFlags &= static_cast<uint16_t>(~(kGLDeferredNormal | kGLDeferredColor));
  }
  if (mask & GL_DEPTH_BUFFER_BIT) {
    // Single fields again, because depthRange in the same struct belongs to GL_VIEWPORT_BIT. The
    // depth bounds are left out of a context copy.
    s.depth.depthFunc = e.depth.depthFunc;
    s.depth.depthWriteMask = e.depth.depthWriteMask;
    s.depth.clearDepth = e.depth.clearDepth;
    if (!copy) memcpy(s.depth.depthBounds, e.depth.depthBounds, sizeof s.depth.depthBounds);
    ce.depthTest = se.depthTest;
    restoreModes(gc, e, kGLModeDepthTest | kGLModeDepthWrite);
    markFragment(gc, kGLDirtyDepthBits);
  }
  if (mask & GL_ENABLE_BIT) restoreAllEnables(gc, e);
  if (mask & GL_EVAL_BIT) {
    gc->evaluators.grid1 = e.grid1;
    gc->evaluators.grid2 = e.grid2;
    memcpy(ce.map1, se.map1, sizeof ce.map1);
    memcpy(ce.map2, se.map2, sizeof ce.map2);
    ce.autoNormal = se.autoNormal;
    markTransform(gc, kGLDirtyEvaluatorEnables);
  }
  if (mask & GL_FOG_BIT) {
    s.fog = e.fog;
    ce.fog = se.fog;
    markRaster(gc, kGLDirtyFogBits);
  }
  if (mask & GL_HINT_BIT) {
    s.hints = e.hints;
    markTransform(gc, kGLDirtyHints);
  }
  if (mask & GL_LIGHTING_BIT) {
    s.lighting = e.lighting;
    s.colorBuffer.clampVertexColor = e.clampVertexColor;
    memcpy(s.lights, e.lights, sizeof s.lights);
    ce.lighting = se.lighting;
    ce.colorMaterial = se.colorMaterial;
    for (int i = 0; i < kGLMaxLightRecords; ++i) s.lights[i].enabled = e.enableSet.lightEnables[i];
    __glDeviceCall<kDevEnableHook41>(gc);
    __glMarkGroupDirty(gc, kGLDirtyLighting, kGLDirtyLightingAll);
    for (int i = 0; i < lightCount(gc); ++i) __glMarkLightDirty(gc, i, kGLDirtyLightAll);
  }
  if (mask & GL_LINE_BIT) {
    s.line = e.line;
    ce.lineSmooth = se.lineSmooth;
    ce.lineStipple = se.lineStipple;
    ce.lineStippleEffective = se.lineStippleEffective;
    restoreModes(gc, e, kGLModeLineStipple);
    markRaster(gc, kGLDirtyLineBits);
  }
  // GL_LIST_BIT: the display-list base is kept by the display-list module.
  if (mask & GL_PIXEL_MODE_BIT) {
    s.colorBuffer.readBuffer = e.readBuffer;
    s.colorBuffer.readBufferRequested = e.readBufferRequested;
    gc->pixel.transfer = e.pixelTransfer;
    __glMarkPixelDirty(gc, kGLDirtyReadBuffer | kGLDirtyPixelTransfer | kGLDirtyPixelZoom);
    if (!copy) __glDeviceCall<kDevReadBufferChanged>(gc);
    __glDeviceCall<kDevPixelTransferChanged>(gc);
    __glDeviceCall<kDevPixelZoomChanged>(gc);
  }
  if (mask & GL_POINT_BIT) {
    s.point = e.point;
    ce.pointSmooth = se.pointSmooth;
    markRaster(gc, kGLDirtyPointBits);
  }
  if (mask & GL_POLYGON_BIT) {
    // The stipple pattern and the edge flag are in this struct too but belong to other bits, so
    // the fields are copied one by one.
    GLPolygonState& p = s.polygon;
    const GLPolygonState& v = e.polygon;
    p.polygonModeFront = v.polygonModeFront;
    p.polygonModeBack = v.polygonModeBack;
    p.polygonBothFill = v.polygonBothFill;
    p.cullFaceMode = v.cullFaceMode;
    p.frontFace = v.frontFace;
    p.polygonOffsetFactor = v.polygonOffsetFactor;
    p.polygonOffsetUnits = v.polygonOffsetUnits;
    p.polygonOffsetBias = v.polygonOffsetBias;
    ce.polygonSmooth = se.polygonSmooth;
    ce.polygonStipple = se.polygonStipple;
    ce.cullFace = se.cullFace;
    ce.polygonOffsetPoint = se.polygonOffsetPoint;
    ce.polygonOffsetLine = se.polygonOffsetLine;
    ce.polygonOffsetFill = se.polygonOffsetFill;
    restoreModes(gc, e, kGLModePolygonOffsetFill);
    // The stipple enable is restored here but the pattern is not, so the pattern's own dirty bit
    // is masked out.
    markRaster(gc, kGLDirtyPolygonBits & ~kGLDirtyPolygonStipple);
  }
  if (mask & GL_POLYGON_STIPPLE_BIT) {
    memcpy(s.polygon.polygonStipplePattern, e.polygon.polygonStipplePattern,
           sizeof s.polygon.polygonStipplePattern);
    // A copy transfers the pattern without the enable, and marks only what it wrote. The scissor
    // group below follows the same rule with its rectangles and test.
    if (copy) {
      markRaster(gc, kGLDirtyPolygonStipple);
    } else {
      ce.polygonStipple = se.polygonStipple;
      markRaster(gc, kGLDirtyPolygonStippleBits);
    }
  }
  if (mask & GL_SCISSOR_BIT) {
    memcpy(s.viewport.scissor, e.scissor, sizeof e.scissor);
    if (copy) {
      markFragment(gc, kGLDirtyScissor);
    } else {
      ce.scissorTest = se.scissorTest;
      markFragment(gc, kGLDirtyScissorBits);
    }
  }
  if (mask & GL_STENCIL_BUFFER_BIT) {
    s.stencil = e.stencil;
    ce.stencilTest = se.stencilTest;
    markFragment(gc, kGLDirtyStencilAll);
  }
  if (mask & GL_TEXTURE_BIT) restoreTexture(gc, e, copy);
  if (mask & GL_TRANSFORM_BIT) {
    memcpy(s.clip.eyePlanes, e.clipEyePlanes, sizeof s.clip.eyePlanes);
    ce.normalize = se.normalize;
    ce.rescaleNormal = se.rescaleNormal;
    // The plane enables come from enableSet, as no separate copy is saved for this group.
    s.clip.enabledMask = e.enableSet.clipPlaneMask;
    setMatrixMode(gc, e.matrixMode);
    markFragment(gc, kGLDirtyAlphaTest | kGLDirtyBlendColor);
    const uint32_t m = clipPlaneBits(gc);
    // Both halves are marked, since planes and enables have both changed: six planes give
    // 0x3F003F.
    __glMarkGroupDirty(gc, kGLDirtyClipPlanes, m | (m << 16));
  }
  if (mask & GL_VIEWPORT_BIT) {
    memcpy(s.viewport.viewport, e.viewport, sizeof e.viewport);
    s.depth.depthRange[0] = e.depthRange[0];
    s.depth.depthRange[1] = e.depthRange[1];
    markFragment(gc, kGLDirtyViewport | kGLDirtyDepthRange);
  }
  // Multisample state is not carried over by a context copy, even when its bit is in the mask.
  if ((mask & GL_MULTISAMPLE_BIT) && !copy) {
    s.multisample = e.multisample;
    ce.multisample = se.multisample;
    memcpy(ce.multisampleFollowing, se.multisampleFollowing, sizeof ce.multisampleFollowing);
    ce.sampleMask = se.sampleMask;
    markTransform(gc, kGLDirtySampleCoverage | kGLDirtyMultisampleEnables |
                            kGLDirtySampleMaskEnable | kGLDirtySampleMask);
  }
}

template <typename Entry>
Entry** allocLevels(GLContext* gc, int32_t depth) {
  // At least one slot is requested, so a limit of 0 still yields a real table and a null result
  // means that the allocation failed. Cleared slots mark levels not allocated yet.
  return static_cast<Entry**>(
      gc->imports.calloc(gc, static_cast<size_t>(std::max(depth, 1)), sizeof(Entry*)));
}

template <typename Entry>
void freeLevels(GLContext* gc, Entry**& levels, Entry**& top, int32_t depth) {
  if (levels) {
    // Levels are allocated from the bottom up, so the first null slot ends the list. The walk goes
    // by slots and not by top, because popped levels stay allocated.
    for (int32_t i = 0; i < depth && levels[i]; ++i) gc->imports.free(gc, levels[i]);
    gc->imports.free(gc, levels);
  }
  levels = nullptr;
  top = nullptr;
}

// The next level of a stack, allocated on first use; records the error and
// answers null when the push cannot be made.
template <typename Entry>
Entry* pushLevel(GLContext* gc, Entry** levels, Entry**& top, int32_t depth) {
  // The distance from levels to top is the number of levels in use. With a depth of 16, sixteen
  // pushes succeed and the next finds 16 >= 16. A missing table reports overflow as well.
  if (!levels || top - levels >= depth) {
    __glSetError(GL_STACK_OVERFLOW);
    return nullptr;
  }
  if (!*top) {
    *top = static_cast<Entry*>(gc->imports.calloc(gc, 1, sizeof(Entry)));
    // The top has not moved yet, so a failed allocation leaves the depth as it was and a later
    // push tries again.
    if (!*top) {
      __glSetError(GL_OUT_OF_MEMORY);
      return nullptr;
    }
  }
  // The top points at the next free slot. A reused level still holds data from an earlier push in
  // the groups not saved this time, so a pop must go by the entry's mask.
  return *top++;
}

template <typename Entry>
Entry* popLevel(Entry** levels, Entry**& top) {
  if (!levels || top == levels) {
    __glSetError(GL_STACK_UNDERFLOW);
    return nullptr;
  }
  // The entry stays allocated and readable after the step down; its contents last until the next
  // push reuses the level.
  return *--top;
}

void restoreClientArrays(GLContext* gc, const GLClientAttribStackEntry& e) {
  GLVertexArrayContext& va = gc->vertexArrays;
  GLVertexArrayState& st = va.defaultArrayState;
  // The arrays' references move from the buffers they held to the restored
  // ones; the old ones are let go last, so none goes away in between.
  GLBufferObject* held[kGLArraySlotCount];
  memcpy(held, st.buffers, sizeof held);
  // This also brings back the buffer pointers of push time, for which the push took no reference.
  // The loop replaces each of them with the result of a fresh bind by name before they can be
  // used.
  st = e.arrays;
  for (int i = 0; i < kGLArraySlotCount; ++i) {
    GLVertexArrayRecord& rec = st.arrays[i];
    const uint32_t name = liveBufferName(gc, rec.bufferName);
    if (name != rec.bufferName) {
      // The saved pointer was an offset into the buffer that went; read as
      // client memory it would name an arbitrary address.
      rec.bufferName = 0;
      rec.pointer = nullptr;
      st.bufferMask &= ~(1u << i);
    }
    // Binding goes through the array-buffer point and changes it on each turn, so the saved array
    // binding can be put back only after the loop.
    GLBufferObject* buffer = __glBindBufferObject(gc, kBufferPointArray, name);
    if (buffer) __glHoldBufferObject(buffer);
    st.buffers[i] = buffer;
    va.arrayPathFlags |= kGLArrayUsedChanged | kGLArrayFormatChanged | kGLArrayBufferChanged;
  }
  // A buffer found in both the old and the restored set was held again in the loop, so this
  // release cannot drop its last reference.
  for (GLBufferObject* old : held) __glReleaseBufferObject(gc, old);
  rebindBuffer(gc, kBufferPointArray, e.arrayBufferName);
  rebindBuffer(gc, kBufferPointElement, e.elementArrayBufferName);
  va.clientActiveTexture = std::min<uint32_t>(e.clientActiveTexture, kGLAttribFixedUnits - 1);
  __glDeviceCall<kDevEmptyHook93>(gc, va.clientActiveTexture);
  __glInvalidateArrayPaths(gc, kGLInvalidateLayout);
}

// deferredFlags bits that say whether the mode and colour-mask words wait.
void recomputeDeferredFlags(GLContext* gc) {
  GLCoreState& s = gc->state;
  uint16_t f = s.deferredFlags;
  // Both bits are cleared and then set again from the words themselves. A pop settles only the
  // modes of its own groups, so a request for some other mode may still be waiting and has to keep
  // its flag. Other deferred flags pass through unchanged.
  f = static_cast<uint16_t>(f & ~(kGLDeferredModes | kGLDeferredColorMasks));
  if (s.deferred.appliedModes != s.deferred.requestedModes) f |= kGLDeferredModes;
  if (s.deferred.appliedColorMasks != s.deferred.requestedColorMasks) f |= kGLDeferredColorMasks;
  s.deferredFlags = f;
}

}  // namespace

// ---- lifecycle ----

void __glInitAttribStacks(GLContext* gc) {
  GLAttribStacks& st = gc->attribStacks;
  // A negative limit is treated as a stack without levels, on which each push overflows.
  st.serverDepthMax = std::max(gc->limits.maxAttribStackDepth, 0);
  st.clientDepthMax = std::max(gc->limits.maxClientAttribStackDepth, 0);
  st.server = allocLevels<GLAttribStackEntry>(gc, st.serverDepthMax);
  st.serverTop = st.server;
  st.client = allocLevels<GLClientAttribStackEntry>(gc, st.clientDepthMax);
  st.clientTop = st.client;
  // Recorded on the context being created, which is not current yet.
  if ((!st.server || !st.client) && gc->errorCode == 0) gc->errorCode = GL_OUT_OF_MEMORY;
}

void __glFreeAttribStacks(GLContext* gc) {
  GLAttribStacks& st = gc->attribStacks;
  // Tables that were never allocated are skipped, and the pointers are reset, so a second call
  // finds nothing to free and the depth queries answer 0.
  freeLevels(gc, st.server, st.serverTop, st.serverDepthMax);
  freeLevels(gc, st.client, st.clientTop, st.clientDepthMax);
}

int32_t __glAttribStackDepth(const GLContext* gc) {
  const GLAttribStacks& st = gc->attribStacks;
  return st.server ? static_cast<int32_t>(st.serverTop - st.server) : 0;
}

int32_t __glClientAttribStackDepth(const GLContext* gc) {
  const GLAttribStacks& st = gc->attribStacks;
  return st.client ? static_cast<int32_t>(st.clientTop - st.client) : 0;
}

// ---- server stack ----

void __glim_PushAttrib(GLbitfield mask) {
  GLContext* gc = enterCommand();
  if (!gc) return;
  // Done before a level is claimed, so pending values are applied even when the push then fails
  // with overflow.
  if (gc->state.deferredFlags) __glApplyDeferredCurrent(gc);
  GLAttribStacks& st = gc->attribStacks;
  GLAttribStackEntry* e = pushLevel(gc, st.server, st.serverTop, st.serverDepthMax);
  if (!e) return;
  // The pop takes no mask of its own; this one decides which groups are written back.
  e->mask = mask;
  saveGroups(gc, *e, mask);
}

void __glim_PopAttrib() {
  GLContext* gc = enterCommand();
  if (!gc) return;
  GLAttribStacks& st = gc->attribStacks;
  GLAttribStackEntry* e = popLevel(st.server, st.serverTop);
  if (!e) return;
  const uint32_t mask = e->mask;
  restoreGroups(gc, *e, mask, false);
  __glInvalidateArrayPaths(gc, kGLInvalidateAttribs);
  // Must follow restoreGroups, which changes the applied and requested words that are compared
  // here.
  recomputeDeferredFlags(gc);
  // Either bit can change the scissor test, and GL_SCISSOR_BIT the rectangles too, so the clip is
  // worked out again once both are in place.
  if (mask & (GL_ENABLE_BIT | GL_SCISSOR_BIT)) __glUpdateScissorClip(gc);
  e->mask = 0;
}

// ---- client stack ----

void __glim_PushClientAttrib(GLbitfield mask) {
  GLContext* gc = enterCommand();
  if (!gc) return;
  GLAttribStacks& st = gc->attribStacks;
  GLClientAttribStackEntry* e = pushLevel(gc, st.client, st.clientTop, st.clientDepthMax);
  if (!e) return;
  e->mask = mask;
  const GLBufferBinding* b = gc->objects.bufferBindings;
  if (mask & GL_CLIENT_PIXEL_STORE_BIT) {
    // Buffers are remembered by name without a reference, so one deleted before the pop is noticed
    // there and replaced by 0.
    e->packBufferName = b[kBufferPointPack].name;
    e->unpackBufferName = b[kBufferPointUnpack].name;
    e->pack = gc->pixel.pack;
    e->unpack = gc->pixel.unpack;
  }
  if (mask & GL_CLIENT_VERTEX_ARRAY_BIT) {
    e->arrays = gc->vertexArrays.defaultArrayState;
    e->arrayBufferName = b[kBufferPointArray].name;
    e->elementArrayBufferName = b[kBufferPointElement].name;
    e->clientActiveTexture = gc->vertexArrays.clientActiveTexture;
  }
}

void __glim_PopClientAttrib() {
  GLContext* gc = enterCommand();
  if (!gc) return;
  GLAttribStacks& st = gc->attribStacks;
  GLClientAttribStackEntry* e = popLevel(st.client, st.clientTop);
  if (!e) return;
  if (e->mask & GL_CLIENT_PIXEL_STORE_BIT) {
    gc->pixel.pack = e->pack;
    gc->pixel.unpack = e->unpack;
    __glMarkPixelDirty(gc, kGLDirtyPixelStore);
    __glDeviceCall<kDevClientAttribPopped>(gc);
    rebindBuffer(gc, kBufferPointPack, e->packBufferName);
    rebindBuffer(gc, kBufferPointUnpack, e->unpackBufferName);
  }
  if (e->mask & GL_CLIENT_VERTEX_ARRAY_BIT) restoreClientArrays(gc, *e);
  e->mask = 0;
}

// ---- context copy ----

void __glCopyContext(GLContext* dst, GLContext* src, uint32_t mask) {
  // A missing context makes the copy a no-op, with no error recorded.
  if (!dst || !src) return;
  __glFlushHeldGeometry(src);
  __glFlushHeldGeometry(dst);
  // The source's pending values must be in its current state before it is read. The destination's
  // are settled first as well, so they cannot be applied later over what was copied.
  if (src->state.deferredFlags) __glApplyDeferredCurrent(src);
  if (dst->state.deferredFlags) __glApplyDeferredCurrent(dst);
  // The source's groups pass through one level's worth of storage, written
  // back into the destination as a pop would, less what a copy leaves out.
  auto* e = static_cast<GLAttribStackEntry*>(dst->imports.calloc(dst, 1, sizeof(GLAttribStackEntry)));
  if (!e) return;
  saveGroups(src, *e, mask);
  // With copy set, the draw buffers go to the context's own state and not to a bound framebuffer,
  // and the texture buffer binding stays that of the destination.
  restoreGroups(dst, *e, mask, true);
  __glInvalidateArrayPaths(dst, kGLInvalidateAttribs);
  dst->imports.free(dst, e);
}
