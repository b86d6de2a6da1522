// The delta update: filters the pending dirty bits against the shadow of the
// last validated values, derives the effective stencil record and colour
// clamping, passes the survivors to the accumulated block and the device
// layer's validation in one call, and clears the pending block.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <initializer_list>

#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/core_state.h"
#include "gl/validate.h"

namespace {

using gldelta::filter;

// Ends a group step: the filtered word goes to the accumulated block, or its
// summary bit is cleared when nothing survived.
void finishGroup(GLContext* gc, int word, uint32_t filtered) {
  GLDirtyState& p = gc->state.pendingDirty;
  // The word is written back even when it is zero, so the device layer finds only surviving bits
  // in the pending block.
  p.words[word] = filtered;
  if (filtered)
    gc->state.accumulatedDirty.words[word] |= filtered;
  else
    p.words[kGLDirtySummaryWord] &= ~__glDirtySummaryBit(word);
}

// Filters the fragment word in a local copy and stores it once at the end. A value changed and
// then set back before validation equals its shadow again, so its bit is dropped and the device
// never hears of it. The outer tests on bit groups merely skip runs of filters when none of their
// bits is pending.
void fragmentWord(GLContext* gc) {
  GLCoreState& s = gc->state;
  GLShadowState& h = s.shadow;
  uint32_t w = s.pendingDirty.words[kGLDirtyFragment];
  GLEnableState& e = s.enables;
  GLEnableState& he = h.enables;
  GLColorBufferState& c = s.colorBuffer;
  GLColorBufferState& hc = h.colorBuffer;

  filter(w, kGLDirtyViewport, s.viewport.viewport, h.viewport.viewport);
  filter(w, kGLDirtyDepthRange, s.depth.depthRange, h.depth.depthRange);
  if (w & kGLDirtyColorBufferBits) {
    filter(w, kGLDirtyAlphaFunc, c.alphaFunc, hc.alphaFunc, c.alphaRef, hc.alphaRef);
    filter(w, kGLDirtyAlphaTest, e.alphaTest, he.alphaTest);
    filter(w, kGLDirtyBlendColor, c.blendColor, hc.blendColor);
    // One dirty bit stands for all four factors, so they are compared in a single call. With one
    // call per factor, the first unchanged factor would clear the bit and hide a change in a later
    // one.
    filter(w, kGLDirtyBlendFunc, c.blendSrcRGB, hc.blendSrcRGB, c.blendDstRGB, hc.blendDstRGB,
           c.blendSrcAlpha, hc.blendSrcAlpha, c.blendDstAlpha, hc.blendDstAlpha);
    filter(w, kGLDirtyBlendEquation, c.blendEquationRGB, hc.blendEquationRGB,
           c.blendEquationAlpha, hc.blendEquationAlpha);
    filter(w, kGLDirtyBlendEnables, e.blend, he.blend);
    filter(w, kGLDirtyLogicOp, c.logicOpMode, hc.logicOpMode);
    filter(w, kGLDirtyLogicOpEnable, e.colorLogicOp, he.colorLogicOp);
    filter(w, kGLDirtyClearColor, c.clearColor, hc.clearColor);
    // These bytes, like the depth test and depth write flags below, are written by
    // __glApplyDeferredMasks. Requested values have to be applied before this step, or the
    // comparison sees the old ones.
    filter(w, kGLDirtyColorMasks, c.colorMasks, hc.colorMasks);
    filter(w, kGLDirtyDither, e.dither, he.dither);
  }
  if (w & kGLDirtyDepthBits) {
    GLDepthState& d = s.depth;
    GLDepthState& hd = h.depth;
    filter(w, kGLDirtyDepthFunc, d.depthFunc, hd.depthFunc);
    filter(w, kGLDirtyDepthTest, e.depthTest, he.depthTest);
    filter(w, kGLDirtyClearDepth, d.clearDepth, hd.clearDepth);
    filter(w, kGLDirtyDepthMask, d.depthWriteMask, hd.depthWriteMask);
    filter(w, kGLDirtyDepthBounds, d.depthBounds, hd.depthBounds);
    filter(w, kGLDirtyDepthBoundsTest, e.depthBoundsTest, he.depthBoundsTest);
  }
  if (w & kGLDirtyStencilAll) {
    GLStencilState& st = s.stencil;
    // The two-sided record is used only when both enables are on. With the stencil test on and the
    // two-side enable off, for example, the separate record is copied. The copy has to come before
    // the filters, since they compare the effective record and not the one the application set.
    const GLStencilFace* src =
        (e.stencilTest && e.stencilTestTwoSide) ? st.stencilExtTwoSide : st.stencilSeparate;
    st.stencilEffective[0] = src[0];
    st.stencilEffective[1] = src[1];
    for (int face = 0; face < 2; ++face) {
      GLStencilFace& f = st.stencilEffective[face];
      GLStencilFace& hf = h.stencil.stencilEffective[face];
      const int shift = face * 2;  // the back face's bits follow the front's
      // Function and operation bits come in pairs per face, hence the shift of 0 for the front and
      // 2 for the back.
      filter(w, kGLDirtyStencilFuncFront << shift, f.func, hf.func, f.ref, hf.ref, f.valueMask,
             hf.valueMask);
      filter(w, kGLDirtyStencilOpFront << shift, f.failOp, hf.failOp, f.depthFailOp,
             hf.depthFailOp, f.depthPassOp, hf.depthPassOp);
      // The write-mask bits of the two faces are adjacent, so this one shifts by the face number,
      // 0 or 1, instead of by two.
      filter(w, kGLDirtyStencilMaskFront << face, f.writeMask, hf.writeMask);
    }
    filter(w, kGLDirtyStencilTest, e.stencilTest, he.stencilTest);
    filter(w, kGLDirtyClearStencil, st.stencilClear, h.stencil.stencilClear);
  }
  filter(w, kGLDirtyScissor, s.viewport.scissor, h.viewport.scissor);
  filter(w, kGLDirtyScissorTest, e.scissorTest, he.scissorTest);
  filter(w, kGLDirtyClearAccum, s.accum.clearAccum, h.accum.clearAccum);
  // The clamping bits travel as they are here; step ten settles them.
  finishGroup(gc, kGLDirtyFragment, w);
}

// Works like fragmentWord, on the raster word. Fog colour filtered out here can still be sent:
// colorClamping, which runs later, puts its bit back when fragment clamping changes.
void rasterWord(GLContext* gc) {
  GLCoreState& s = gc->state;
  GLShadowState& h = s.shadow;
  uint32_t w = s.pendingDirty.words[kGLDirtyRaster];
  GLEnableState& e = s.enables;
  GLEnableState& he = h.enables;
  if (w & kGLDirtyFogBits) {
    GLFogState& f = s.fog;
    GLFogState& hf = h.fog;
    filter(w, kGLDirtyFogColor, f.color, hf.color);
    filter(w, kGLDirtyFogIndex, f.index, hf.index);
    filter(w, kGLDirtyFogDensity, f.density, hf.density);
    filter(w, kGLDirtyFogStart, f.start, hf.start);
    filter(w, kGLDirtyFogEnd, f.end, hf.end);
    filter(w, kGLDirtyFogMode, f.mode, hf.mode);
    filter(w, kGLDirtyFogEnable, e.fog, he.fog);
  }
  if (w & kGLDirtyPolygonBits) {
    GLPolygonState& p = s.polygon;
    GLPolygonState& hp = h.polygon;
    filter(w, kGLDirtyFrontFace, p.frontFace, hp.frontFace);
    filter(w, kGLDirtyCullFace, p.cullFaceMode, hp.cullFaceMode);
    filter(w, kGLDirtyCullFaceEnable, e.cullFace, he.cullFace);
    // Front and back modes share one bit, so a change to either keeps it.
    filter(w, kGLDirtyPolygonMode, p.polygonModeFront, hp.polygonModeFront, p.polygonModeBack,
           hp.polygonModeBack);
    filter(w, kGLDirtyPolygonOffset, p.polygonOffsetFactor, hp.polygonOffsetFactor,
           p.polygonOffsetUnits, hp.polygonOffsetUnits);
    filter(w, kGLDirtyPolygonOffsetPoint, e.polygonOffsetPoint, he.polygonOffsetPoint);
    filter(w, kGLDirtyPolygonOffsetLine, e.polygonOffsetLine, he.polygonOffsetLine);
    filter(w, kGLDirtyPolygonOffsetFill, e.polygonOffsetFill, he.polygonOffsetFill);
    filter(w, kGLDirtyPolygonSmooth, e.polygonSmooth, he.polygonSmooth);
    filter(w, kGLDirtyPolygonStippleEnable, e.polygonStipple, he.polygonStipple);
  }
  if (w & kGLDirtyLineBits) {
    GLLineState& l = s.line;
    GLLineState& hl = h.line;
    filter(w, kGLDirtyLineWidth, l.lineWidth, hl.lineWidth);
    filter(w, kGLDirtyLineSmooth, e.lineSmooth, he.lineSmooth);
    filter(w, kGLDirtyLineStipple, l.lineStipplePattern, hl.lineStipplePattern,
           l.lineStippleRepeat, hl.lineStippleRepeat);
    // Compares the effective flag, which __glApplyDeferredMasks derives from the requested modes,
    // and not the lineStipple enable itself.
    filter(w, kGLDirtyLineStippleEnable, e.lineStippleEffective, he.lineStippleEffective);
  }
  if (w & kGLDirtyPointBits) {
    GLPointState& p = s.point;
    GLPointState& hp = h.point;
    filter(w, kGLDirtyPointSize, p.pointSize, hp.pointSize);
    filter(w, kGLDirtyPointSmooth, e.pointSmooth, he.pointSmooth);
    filter(w, kGLDirtyPointSizeMin, p.pointSizeMin, hp.pointSizeMin);
    filter(w, kGLDirtyPointSizeMax, p.pointSizeMax, hp.pointSizeMax);
    filter(w, kGLDirtyPointFadeThreshold, p.pointFadeThreshold, hp.pointFadeThreshold);
    filter(w, kGLDirtyPointAttenuation, p.pointDistanceAttenuation, hp.pointDistanceAttenuation);
    filter(w, kGLDirtyPointSprite, e.pointSprite, he.pointSprite);
    filter(w, kGLDirtyPointSpriteOrigin, p.pointSpriteCoordOrigin, hp.pointSpriteCoordOrigin);
  }
  finishGroup(gc, kGLDirtyRaster, w);
}

void transformWord(GLContext* gc) {
  GLCoreState& s = gc->state;
  GLShadowState& h = s.shadow;
  uint32_t w = s.pendingDirty.words[kGLDirtyTransform];
  GLEnableState& e = s.enables;
  GLEnableState& he = h.enables;
  GLMultisampleState& m = s.multisample;
  GLMultisampleState& hm = h.multisample;
  filter(w, kGLDirtyNormalize, e.normalize, he.normalize);
  filter(w, kGLDirtyRescaleNormal, e.rescaleNormal, he.rescaleNormal);
  filter(w, kGLDirtySampleCoverage, m.sampleCoverageValue, hm.sampleCoverageValue,
         m.sampleCoverageInvert, hm.sampleCoverageInvert);
  filter(w, kGLDirtySampleMask, m.sampleMaskValue, hm.sampleMaskValue);
  filter(w, kGLDirtyMultisample, e.multisample, he.multisample);
  // The slots of multisampleFollowing have fixed meanings: 0 is alpha to coverage, 1 is alpha to
  // one and 2 is sample coverage. Reordering the array would pair the flags with the wrong dirty
  // bits.
  filter(w, kGLDirtySampleAlphaToCoverage, e.multisampleFollowing[0], he.multisampleFollowing[0]);
  filter(w, kGLDirtySampleAlphaToOne, e.multisampleFollowing[1], he.multisampleFollowing[1]);
  filter(w, kGLDirtySampleCoverageEnable, e.multisampleFollowing[2], he.multisampleFollowing[2]);
  filter(w, kGLDirtySampleMaskEnable, e.sampleMask, he.sampleMask);
  filter(w, kGLDirtyColorSum, e.colorSum, he.colorSum);
  filter(w, kGLDirtyRasterizerDiscard, e.rasterizerDiscard, he.rasterizerDiscard);
  filter(w, kGLDirtyFramebufferSRGB, e.framebufferSRGB, he.framebufferSRGB);
  filter(w, kGLDirtyDepthClamp, e.depthClamp, he.depthClamp);
  filter(w, kGLDirtyCubeMapSeamless, e.cubeMapSeamless, he.cubeMapSeamless);
  filter(w, kGLDirtyPrimitiveRestart, e.primitiveRestart, he.primitiveRestart);
  // Tested after the filter, so a toggle that ends on its old value doesn't touch the units. The
  // pending mask set here is picked up in the same update, because __glDeltaUpdate looks at
  // unitMask only after the group steps.
  if (w & kGLDirtyCubeMapSeamless) {
    // Every unit samples differently now: the unit step and the software
    // path look at all of them.
    s.pendingDirty.unitMask = kGLAllUnits;
    // Set directly, because unitWords adds only the units still marked after its own filtering.
    s.accumulatedDirty.unitMask = kGLAllUnits;
  }
  finishGroup(gc, kGLDirtyTransform, w);
}

void lightingWord(GLContext* gc) {
  GLCoreState& s = gc->state;
  GLShadowState& h = s.shadow;
  uint32_t w = s.pendingDirty.words[kGLDirtyLighting];
  GLLightingState& l = s.lighting;
  GLLightingState& hl = h.lighting;
  filter(w, kGLDirtyShadeModel, l.shadeModel, hl.shadeModel);
  filter(w, kGLDirtyProvokingVertex, l.provokingVertex, hl.provokingVertex);
  filter(w, kGLDirtyLightingEnable, s.enables.lighting, h.enables.lighting);
  if (w & kGLDirtyLightModelBits) {
    filter(w, kGLDirtyLightModelAmbient, l.modelAmbient, hl.modelAmbient);
    filter(w, kGLDirtyLightModelLocalViewer, l.localViewer, hl.localViewer);
    filter(w, kGLDirtyLightModelTwoSide, l.twoSide, hl.twoSide);
    filter(w, kGLDirtyLightModelColorControl, l.colorControl, hl.colorControl);
  }
  // Both faces use the same bit layout, with the back face's bits moved up by
  // kGLDirtyBackMaterialShift. The front constants therefore serve for both, and a face with no
  // pending bits is skipped whole.
  for (int face = 0; face < 2; ++face) {
    const int shift = face * kGLDirtyBackMaterialShift;
    if (!(w & (kGLDirtyFrontMaterialBits << shift))) continue;
    GLMaterialFace& m = l.material[face];
    GLMaterialFace& hm = hl.material[face];
    filter(w, kGLDirtyMaterialColorIndexes << shift, m.colorIndexes, hm.colorIndexes);
    filter(w, kGLDirtyMaterialEmission << shift, m.emission, hm.emission);
    filter(w, kGLDirtyMaterialSpecular << shift, m.specular, hm.specular);
    filter(w, kGLDirtyMaterialShininess << shift, m.shininess, hm.shininess);
    filter(w, kGLDirtyMaterialAmbient << shift, m.ambient, hm.ambient);
    filter(w, kGLDirtyMaterialDiffuse << shift, m.diffuse, hm.diffuse);
  }
  filter(w, kGLDirtyColorMaterial, l.colorMaterialFace, hl.colorMaterialFace,
         l.colorMaterialMode, hl.colorMaterialMode);
  filter(w, kGLDirtyColorMaterialEnable, s.enables.colorMaterial, h.enables.colorMaterial);
  finishGroup(gc, kGLDirtyLighting, w);
}

// Two levels are filtered here: the word of each marked light, then the index word whose bit i
// says that light i has pending bits. If the index is 0x5 and only light 2 really changed, light
// 0's word becomes zero, its index bit is cleared, and 0x4 goes on to finishGroup.
void lightWords(GLContext* gc) {
  GLCoreState& s = gc->state;
  GLDirtyState& p = s.pendingDirty;
  uint32_t index = p.words[kGLDirtyLightIndex];
  // Clamped to the size of the record arrays, so a larger limit can't index past them and a
  // negative one gives no records.
  const int records = std::clamp(gc->limits.maxLights, 0, kGLMaxLightRecords);
  for (int i = 0; i < 32; ++i) {
    if (!(index & (1u << i))) continue;
    uint32_t w = p.words[kGLDirtyLights + i];
    // A marked light beyond the records has nothing to be compared with, so its word passes on
    // unfiltered. With 8 records, light 7 is filtered and light 8 is not.
    if (i < records) {
      GLLightSource& l = s.lights[i];
      GLLightSource& hl = s.shadow.lights[i];
      filter(w, kGLDirtyLightEnable, l.enabled, hl.enabled);
      filter(w, kGLDirtyLightAmbient, l.ambient, hl.ambient);
      filter(w, kGLDirtyLightDiffuse, l.diffuse, hl.diffuse);
      filter(w, kGLDirtyLightSpecular, l.specular, hl.specular);
      filter(w, kGLDirtyLightPosition, l.positionEye, hl.positionEye);
      filter(w, kGLDirtyLightConstantAtt, l.constantAttenuation, hl.constantAttenuation);
      filter(w, kGLDirtyLightLinearAtt, l.linearAttenuation, hl.linearAttenuation);
      filter(w, kGLDirtyLightQuadraticAtt, l.quadraticAttenuation, hl.quadraticAttenuation);
      filter(w, kGLDirtyLightSpotDirection, l.spotDirectionEye, hl.spotDirectionEye);
      filter(w, kGLDirtyLightSpotExponent, l.spotExponent, hl.spotExponent);
      filter(w, kGLDirtyLightSpotCutoff, l.spotCutoff, hl.spotCutoff);
    }
    // Stored even when zero: clearPending visits only lights whose index bit is still set, so a
    // word dropped from the index must already be empty.
    p.words[kGLDirtyLights + i] = w;
    if (w)
      s.accumulatedDirty.words[kGLDirtyLights + i] |= w;
    else
      index &= ~(1u << i);
  }
  finishGroup(gc, kGLDirtyLightIndex, index);
}

void clipPlaneWord(GLContext* gc) {
  GLCoreState& s = gc->state;
  uint32_t w = s.pendingDirty.words[kGLDirtyClipPlanes];
  const int planes = std::clamp(gc->limits.maxClipPlanes, 0, kGLMaxClipPlaneRecords);
  // Bits of planes at or above the limit are left in the word unfiltered.
  for (int i = 0; i < planes; ++i) {
    filter(w, kGLDirtyClipPlaneEquation << i, s.clip.eyePlanes[i], s.shadow.clip.eyePlanes[i]);
    const uint32_t enableBit = kGLDirtyClipPlaneEnable << i;
    if (!(w & enableBit)) continue;
    const uint32_t planeBit = 1u << i;
    // The enables of all planes share one mask, so a plain comparison of the masks would mix them
    // up; one bit is compared and copied by hand. For plane 2 with enabledMask 0x5 and shadow 0x1,
    // now is 0x4 and the shadow bit is 0, so the dirty bit stays and the shadow becomes 0x5. The
    // other planes' shadow bits must stay as they are, or their own changes would be missed.
    const uint32_t now = s.clip.enabledMask & planeBit;
    if (now == (s.shadow.clip.enabledMask & planeBit))
      w &= ~enableBit;
    else
      s.shadow.clip.enabledMask = (s.shadow.clip.enabledMask & ~planeBit) | now;
  }
  finishGroup(gc, kGLDirtyClipPlanes, w);
}

// Texture units: the unit step filters each marked unit; the pending mask
// then goes to the accumulated block, or the summary bit is cleared.
void unitWords(GLContext* gc) {
  GLDirtyState& p = gc->state.pendingDirty;
  __glValidateTextureUnits(gc);
  if (p.unitMask)
    gc->state.accumulatedDirty.unitMask |= p.unitMask;
  else
    p.words[kGLDirtySummaryWord] &= ~kGLSummaryUnits;
}

// GL_FIXED_ONLY clamps unless the colour buffer is floating point, giving 0 for a float buffer and
// 1 otherwise. For other modes the buffer type doesn't matter: GL_TRUE gives 1 and anything else
// 0.
uint8_t effectiveClamp(uint32_t mode, bool floatColor) {
  if (mode == GL_FIXED_ONLY) return floatColor ? 0 : 1;
  return mode == GL_TRUE ? 1 : 0;
}

// Settles the clamping bits that fragmentWord passed through, from the requested modes and the
// bound draw framebuffer. It must run after the raster and unit steps, because the colour bits it
// adds are meant to go out unfiltered and those steps would drop the ones whose values are
// unchanged.
void colorClamping(GLContext* gc) {
  GLCoreState& s = gc->state;
  GLDirtyState& p = s.pendingDirty;
  GLDirtyState& a = s.accumulatedDirty;
  uint32_t w = p.words[kGLDirtyFragment];
  if (!(w & (kGLDirtyClampVertex | kGLDirtyClampFragment))) return;
  GLColorBufferState& c = s.colorBuffer;
  GLColorBufferState& hc = s.shadow.colorBuffer;
  const GLFramebufferObject* fbo = gc->drawFramebuffer;
  // No framebuffer object, or one named 0, counts as the window system's. Integer colour is never
  // clamped, whatever mode was requested.
  if (fbo && fbo->name != 0 && fbo->integerColor) {
    c.effectiveClampVertex = 0;
    c.effectiveClampFragment = 0;
  } else {
    // The window-system configurations are all fixed-point colour.
    const bool floatColor = fbo && fbo->name != 0 && fbo->floatColor;
    c.effectiveClampVertex = effectiveClamp(c.clampVertexColor, floatColor);
    c.effectiveClampFragment = effectiveClamp(c.clampFragmentColor, floatColor);
  }
  // The effective results are compared, not the requested modes. Going from a float framebuffer to
  // the window under GL_FIXED_ONLY turns 0 into 1 and keeps the bit, though no clamp mode was set.
  filter(w, kGLDirtyClampVertex, c.effectiveClampVertex, hc.effectiveClampVertex);
  filter(w, kGLDirtyClampFragment, c.effectiveClampFragment, hc.effectiveClampFragment);
  if (w & kGLDirtyClampFragment) {
    // Every clamped constant colour goes out again, unfiltered, in this
    // same validation.
    constexpr uint64_t kUnitColors = kGLUnitBorderColor | kGLUnitEnvColor;
    // Both blocks are written by hand because the steps that normally copy raster and unit bits to
    // the accumulated block have already run.
    for (GLDirtyState* d : {&p, &a}) {
      // Setting each unit word together with the full mask keeps the rule clearPending relies on:
      // a unit word holds bits only while its mask bit is set.
      for (uint64_t& uw : d->unitWords) uw |= kUnitColors;
      d->unitMask |= kGLAllUnits;
      d->words[kGLDirtyRaster] |= kGLDirtyFogColor;
      // Earlier steps may have cleared these summary bits when nothing survived, so they are set
      // again with the bits they announce.
      d->words[kGLDirtySummaryWord] |= kGLSummaryUnits | kGLSummaryRaster;
    }
    w |= kGLDirtyAlphaFunc | kGLDirtyBlendColor;
    a.words[kGLDirtyFragment] |= kGLDirtyAlphaFunc | kGLDirtyBlendColor;
  }
  // Second finish for this word. If the clamping bits were all that was left and both were
  // dropped, this is where the fragment summary bit goes away.
  finishGroup(gc, kGLDirtyFragment, w);
}

// The group steps in the order they run, which is the order of their
// summary bits: only the groups whose summary bit is set are looked at.
struct GroupStep {
  // Index of the pending word the step works on; __glDeltaUpdate skips the step when that word is
  // zero.
  int word;
  void (*run)(GLContext* gc);
};
// Number of summary bit positions covered, not of steps. Positions without a step keep a null run
// pointer, and kGroupSummaryBits keeps the update loop away from them.
constexpr int kGroupStepCount = 10;
constexpr auto kGroupSteps = [] {
  std::array<GroupStep, kGroupStepCount> steps{};
  auto put = [&](int word, void (*run)(GLContext*)) {
    // The slot is the position of the group's summary bit: a summary bit of 0x8 would land in slot
    // 3. The order of the put calls below therefore has no effect on the order in which the steps
    // run.
    steps[std::countr_zero(__glDirtySummaryBit(word))] = {word, run};
  };
  put(kGLDirtyFragment, fragmentWord);
  put(kGLDirtyRaster, rasterWord);
  put(kGLDirtyTransform, transformWord);
  put(kGLDirtyLighting, lightingWord);
  put(kGLDirtyLightIndex, lightWords);
  put(kGLDirtyClipPlanes, clipPlaneWord);
  // The program word stays in the pending block with its summary bit.
  put(kGLDirtyProgram, __glValidateProgramState);
  return steps;
}();
constexpr uint32_t kGroupSummaryBits = __glDirtySummaryBit(kGLDirtyFragment) |
                                       __glDirtySummaryBit(kGLDirtyRaster) |
                                       __glDirtySummaryBit(kGLDirtyTransform) |
                                       __glDirtySummaryBit(kGLDirtyLighting) |
                                       __glDirtySummaryBit(kGLDirtyLightIndex) |
                                       __glDirtySummaryBit(kGLDirtyClipPlanes) |
                                       __glDirtySummaryBit(kGLDirtyProgram);
// Stops the build if a group's summary bit lies at position 10 or higher, where it would index
// past the table.
static_assert((kGroupSummaryBits >> kGroupStepCount) == 0);

// Empties the pending block after the device took it. A light word holds
// bits only while its bit in the light index is set, a unit word only while
// its unitMask bit is set, so only those are cleared, not the whole block.
void clearPending(GLDirtyState& p) {
  // Each round clears the lowest set bit, so 0b1010 visits light 1, then light 3, and ends.
  for (uint32_t lights = p.words[kGLDirtyLightIndex]; lights; lights &= lights - 1)
    p.words[kGLDirtyLights + std::countr_zero(lights)] = 0;
  for (uint64_t units = p.unitMask; units; units &= units - 1)
    p.unitWords[std::countr_zero(units)] = 0;
  p.unitMask = 0;
  // Words placed before kGLDirtySummaryWord are not reached by this loop; a new one there needs
  // clearing of its own.
  for (int w = kGLDirtySummaryWord; w < kGLDirtyWordCount; ++w) p.words[w] = 0;
}

}  // namespace

// Runs the steps in a fixed order: groups, texture units, clamping, then the device. Comparing
// also updates the shadow, as clipPlaneWord shows, so a surviving bit has to reach the device in
// this same call; if it were lost, the next update would find the value equal to its shadow and
// not send it.
void __glDeltaUpdate(GLContext* gc) {
  GLDirtyState& p = gc->state.pendingDirty;
  GLDirtyState& a = gc->state.accumulatedDirty;
  // No step marks a group whose step comes later, so the summary read once
  // names every group that holds bits.
  for (uint32_t groups = p.words[kGLDirtySummaryWord] & kGroupSummaryBits; groups;
       groups &= groups - 1) {
    // The loop walks a copy of the summary, so steps can clear their own summary bits in the block
    // without disturbing it.
    const GroupStep& step = kGroupSteps[std::countr_zero(groups)];
    if (p.words[step.word]) step.run(gc);
  }
  if (p.unitMask) unitWords(gc);
  colorClamping(gc);

  // With no summary bit left, the device call is skipped, and the sampler slot records at the end
  // keep their contents for a later update.
  if (p.words[kGLDirtySummaryWord] == 0) return;
  // finishGroup and unitWords add only their own words to the accumulated block, so the summary is
  // merged here, once all steps have settled it.
  a.words[kGLDirtySummaryWord] |= p.words[kGLDirtySummaryWord];
  __glDeviceCall<kDevValidate>(gc);
  // Must follow the device call, which takes its work from the pending block.
  clearPending(p);
  gc->state.validation.changedSamplerSlots = 0;
  gc->state.validation.samplerSlotChanges = 0;
}
