// Implementation limits before the device raises them, and the default GL
// state of a new context: the order of the module initialisers and the ten
// small initialisers of the basic state groups.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "driver/context.h"
#include "gl/services.h"

// Writes fixed starting limits into a limits record and gives a new context its default GL state.
// __glInitContextState runs the whole sequence: it sets the context flags and render mode, calls
// the group initialisers in order, then marks everything dirty. The initialisers defined here
// store constants in their own group of gc->state, and some also write the shared enables group.
// The colour-buffer one depends on gc->config and changes gc->contextFlags, while the line one
// reads gc->limits, so both records must be filled before the sequence starts.
void __glInitImplementationLimits(GLLimits* l) {
  l->maxClipPlanes = 6;
  l->maxLights = 8;
  l->queryCounterBits = 32;
  l->maxViewportWidth = 1024;
  l->maxViewportHeight = 1024;
  l->maxDrawBuffers = 1;
  l->maxTextureLodBias = 2;
  l->maxTextureMaxAnisotropy = 2;
  l->maxTextureUnits = 2;
  l->maxTextureCoords = 2;
  l->maxTextureSize = 64;
  l->maxArrayTextureLayers = 256;
  l->maxTextureBufferSize = 0x8000000;
  l->maxVertexTextureImageUnits = 0;
  l->maxGeometryTextureImageUnits = 16;
  l->maxTextureImageUnits = 2;
  l->maxCombinedTextureImageUnits = 2;
  l->minProgramTexelOffset = -8;
  l->maxProgramTexelOffset = 7;
  // Thirteen levels make a full chain for 4096 texels: 4096 is 2^12, so twelve halvings plus the
  // base level.
  l->maxMipmapLevels = 13;
  l->maxGeometryVaryingComponents = 16;
  l->maxVertexVaryingComponents = 32;
  l->maxVaryingFloats = 32;
  l->maxGeometryUniformComponents = 512;
  l->maxGeometryOutputVertices = 256;
  l->maxGeometryTotalOutputComponents = 1024;
  l->maxVertexUniformComponents = 512;
  l->maxFragmentUniformComponents = 64;
  l->maxVertexAttribs = 16;
  l->maxVertexOutputComponents = 0;
  l->unreportedWords[0] = l->unreportedWords[1] = 0;
  l->maxFragmentInputComponents = 0;
  for (int32_t& v : l->maxBindableUniforms) v = 8;
  l->maxBindableUniformSize = 16384;
  for (int32_t& v : l->maxUniformBlocks) v = 12;
  l->maxCombinedUniformBlocks = 36;
  // Equal to the combined block limit above, so each of the 36 blocks can have a binding point of
  // its own.
  l->maxUniformBufferBindings = 36;
  l->maxUniformBlockSize = 16384;
  for (int32_t& v : l->maxCombinedUniformComponents) v = 58368;
  l->uniformBufferOffsetAlignment = 1;
  l->subpixelBits = 4;
  l->maxListNesting = 64;
  l->maxEvalOrder = 30;
  l->maxAttribStackDepth = 16;
  l->maxClientAttribStackDepth = 16;
  l->maxNameStackDepth = 64;
  l->maxModelviewStackDepth = 32;
  l->maxProjectionStackDepth = 2;
  l->maxTextureStackDepth = 2;
  l->programMatrixStacks = 1;
  l->maxColorMatrixStackDepth = 2;
  l->maxElementsVertices = 32;
  l->maxElementsIndices = 65535;
  l->maxPixelMapTable = 32;
  l->maxConvolution1DWidth = 3;
  l->maxConvolution2DWidth = 3;
  l->maxConvolution2DHeight = 3;
  l->maxSeparable2DWidth = 65535;
  l->maxSeparable2DHeight = 65535;
  l->unreportedLimits[0] = 16;
  l->unreportedLimits[1] = 4096;
  l->unreportedLimits[2] = 2048;
  // Both ends of the range are 1.0, so until the limits are raised a size clamped to it comes out
  // as 1.0.
  l->pointSizeRange[0] = 1.0f;
  l->pointSizeRange[1] = 1.0f;
  l->pointSizeGranularity = 0.125f;
  l->lineWidthRange[0] = 1.0f;
  l->lineWidthRange[1] = 1.0f;
  l->lineWidthGranularity = 0.125f;
  l->maxProgramNativeInstructions[0] = l->maxProgramNativeInstructions[1] = 4096;
  l->maxProgramTemporaries[0] = 12;
  l->maxProgramTemporaries[1] = 16;
  l->maxProgramParameters[0] = 96;
  l->maxProgramParameters[1] = 24;
  l->unreportedProgramWords[0] = 16;
  l->unreportedProgramWords[1] = 10;
  l->maxProgramAddressRegisters[0] = l->maxProgramAddressRegisters[1] = 1;
  l->maxProgramLocalParameters[0] = 96;
  l->maxProgramLocalParameters[1] = 24;
  l->maxProgramEnvParameters[0] = 96;
  l->maxProgramEnvParameters[1] = 24;
  l->maxProgramAluInstructions = 72;
  l->maxProgramTexInstructions = 24;
  l->maxProgramTexIndirections = 4;
  l->maxRenderbufferWidth = 1024;
  l->maxRenderbufferHeight = 1024;
  l->maxSamples = 1;
  l->maxTransformFeedbackInterleavedComponents = 64;
  l->maxTransformFeedbackSeparateComponents = 16;
  l->maxTransformFeedbackSeparateAttribs = 4;
  l->pairWords[0] = l->pairWords[1] = 0;
  memset(l->featureBytes, 0, sizeof l->featureBytes);
  l->vertexAttribTypeMask = 0;
}

namespace {

// Writes exactly four floats, so v must point at room for four.
void setFloats(float* v, float a, float b, float c, float d) {
  v[0] = a;
  v[1] = b;
  v[2] = c;
  v[3] = d;
}

// Sets a face so that the stencil test passes and no outcome changes the buffer. The masks are all
// ones whatever the number of stencil bits, so nothing here depends on the configuration.
void initStencilFace(GLStencilFace* f) {
  f->func = GL_ALWAYS;
  f->ref = 0;
  f->valueMask = 0xFFFFFFFFu;
  f->failOp = GL_KEEP;
  f->depthFailOp = GL_KEEP;
  f->depthPassOp = GL_KEEP;
  f->writeMask = 0xFFFFFFFFu;
}

}  // namespace

void __glInitCurrentValues(GLContext* gc) {
  GLCurrentValues& c = gc->state.current;
  setFloats(c.color, 1, 1, 1, 1);
  setFloats(c.secondaryColor, 0, 0, 0, 1);
  c.index = 1.0f;
  // A generic attribute starts as the homogeneous origin, with 1 in the last component, not as
  // four zeros.
  for (auto& attrib : c.genericAttribs) setFloats(attrib, 0, 0, 0, 1);
}

void __glInitHints(GLContext* gc) {
  // Perspective correction, point, line and polygon smoothing, fog, mipmap
  // generation, texture compression and fragment-shader derivatives.
  for (uint32_t& hint : gc->state.hints.hints) hint = GL_DONT_CARE;
}

// Must run after contextFlags gets its initial value, because it sets or clears the
// front-rendering bit in that word. It also sets up the current raster position, which has no
// initialiser of its own here.
void __glInitColorBufferState(GLContext* gc) {
  GLColorBufferState& cb = gc->state.colorBuffer;
  cb.alphaFunc = GL_ALWAYS;
  cb.alphaRef = 0.0f;
  // One times the source plus zero times the destination is the source itself, so enabling
  // blending without choosing factors leaves the output unchanged.
  cb.blendSrcRGB = cb.blendSrcAlpha = GL_ONE;
  cb.blendDstRGB = cb.blendDstAlpha = GL_ZERO;
  cb.blendEquationRGB = cb.blendEquationAlpha = GL_FUNC_ADD;
  setFloats(cb.blendColor, 0, 0, 0, 0);
  cb.logicOpMode = GL_COPY;
  memset(cb.clearColor, 0, sizeof cb.clearColor);
  cb.clampFragmentColor = GL_FIXED_ONLY;
  cb.clampReadColor = GL_FIXED_ONLY;
  // memset fills bytes, so an entry reads as 1 only while a colour mask is one byte wide.
  memset(cb.colorMasks, 1, sizeof cb.colorMasks);
  // A single-buffered configuration has no back buffer, so drawing starts at the front. The
  // front-rendering flag is set from the same test and must stay in step with this choice.
  const uint32_t drawBuffer = gc->config.doubleBufferMode ? GL_BACK : GL_FRONT;
  if (gc->config.doubleBufferMode)
    gc->contextFlags &= ~kGLFlagFrontRendering;
  else
    gc->contextFlags |= kGLFlagFrontRendering;
  cb.drawBuffers[0] = drawBuffer;
  cb.drawBufferRequested = drawBuffer;
  // Only colour-index configurations use this mask, and they take it from the redMask field; in
  // RGB mode the field is left alone.
  if (!gc->config.rgbMode) cb.indexWriteMask = gc->config.redMask;
  // Dithering is one of the few GL capabilities that start enabled.
  gc->state.enables.dither = 1;

  GLRasterState& r = gc->state.raster;
  setFloats(r.color, 1, 1, 1, 1);
  setFloats(r.secondaryColor, 0, 0, 0, 1);
  for (auto& tc : r.texCoords) setFloats(tc, 0, 0, 0, 1);
  setFloats(r.position, 0, 0, 0, 1);
  setFloats(r.clip, 0, 0, -1, 1);
  setFloats(r.colorSet2, 1, 1, 1, 1);
  setFloats(r.secondarySet2, 0, 0, 0, 1);
  // The raster position counts as valid from the start, so pixel and bitmap drawing works before
  // the application sets one.
  r.positionValid = 1;
  r.distance = 1.0f;
}

void __glInitStencilState(GLContext* gc) {
  GLStencilState& s = gc->state.stencil;
  // The three sets of face state get the same defaults for front and back, so they agree whichever
  // of them is consulted first.
  for (int face = 0; face < 2; ++face) {
    initStencilFace(&s.stencilEffective[face]);
    initStencilFace(&s.stencilSeparate[face]);
    initStencilFace(&s.stencilExtTwoSide[face]);
  }
  s.stencilClear = 0;
  s.activeStencilFace = GL_FRONT;
}

void __glInitDepthState(GLContext* gc) {
  GLDepthState& d = gc->state.depth;
  d.depthWriteMask = 1;
  // Together with the clear value 1.0, a fragment at depth 0.5 passes on a freshly cleared buffer,
  // while one at exactly 1.0 fails.
  d.depthFunc = GL_LESS;
  d.clearDepth = 1.0f;
  // The bounds span the whole depth range, so the bounds test rejects nothing until they are
  // narrowed.
  d.depthBounds[0] = 0.0;
  d.depthBounds[1] = 1.0;
}

void __glInitPointState(GLContext* gc) {
  GLPointState& p = gc->state.point;
  p.pointSize = 1.0f;
  p.pointSizeRounded = 1.0f;
  p.pointSizeMin = 0.0f;
  p.pointSizeMax = 100.0f;
  p.pointFadeThreshold = 1.0f;
  // Coefficients 1, 0, 0 make the attenuation divisor 1 + 0*d + 0*d*d = 1, so the point size does
  // not vary with distance.
  p.pointDistanceAttenuation[0] = 1.0f;
  p.pointDistanceAttenuation[1] = 0.0f;
  p.pointDistanceAttenuation[2] = 0.0f;
  p.pointSpriteCoordOrigin = GL_UPPER_LEFT;
}

void __glInitLineState(GLContext* gc) {
  GLLineState& l = gc->state.line;
  l.lineWidth = 1.0f;
  // The requested width and its clamped form are kept side by side. With the starting range of 1.0
  // to 1.0 the clamped width is 1.0 too.
  l.lineWidthClamped = __glClampLineWidth(&gc->limits, 1.0f);
  l.lineWidthInt = 1;
  // All sixteen pattern bits are set, so enabling stippling before choosing a pattern still draws
  // solid lines.
  l.lineStipplePattern = 0xFFFF;
  l.lineStippleRepeat = 1;
  gc->state.enables.lineStipple = 0;
}

void __glInitPolygonState(GLContext* gc) {
  GLPolygonState& p = gc->state.polygon;
  p.polygonModeFront = p.polygonModeBack = GL_FILL;
  // Sums up the two modes set just above; it has to change whenever either of them stops being
  // GL_FILL.
  p.polygonBothFill = 1;
  p.cullFaceMode = GL_BACK;
  p.frontFace = GL_CCW;
  p.polygonOffsetFactor = p.polygonOffsetUnits = p.polygonOffsetBias = 0.0f;
  p.edgeFlag = 1;
  // All ones lets every pixel through, so polygon stippling has no visible effect until a pattern
  // is loaded.
  memset(p.polygonStipplePattern, 0xFF, sizeof p.polygonStipplePattern);
}

void __glInitAccumState(GLContext* gc) { setFloats(gc->state.accum.clearAccum, 0, 0, 0, 0); }

void __glInitMultisampleState(GLContext* gc) {
  // Full coverage without inversion keeps all samples.
  gc->state.multisample.sampleCoverageValue = 1.0f;
  gc->state.multisample.sampleCoverageInvert = 0;
  gc->state.enables.multisample = 1;
  memset(gc->state.enables.multisampleFollowing, 0, sizeof gc->state.enables.multisampleFollowing);
}

void __glInitContextState(GLContext* gc) {
  // A plain assignment that drops any earlier flags, so it has to come before the initialisers
  // that set bits in this word. The bit set here makes the first __glMakeCurrent size the viewport
  // and scissor from the drawable, whose dimensions are not used here; that call then clears it.
  gc->contextFlags = kGLFlagFirstMakeCurrent;
  gc->renderMode = GL_RENDER;

  __glInitCurrentValues(gc);
  __glInitAttribStacks(gc);
  __glInitHints(gc);
  __glInitColorBufferState(gc);
  __glInitStencilState(gc);
  __glInitDepthState(gc);
  __glInitDeferredState(gc);

  __glInitMatrixStacks(gc);
  __glInitFeedback(gc);
  __glInitSelection(gc);
  __glInitFog(gc);
  __glInitLighting(gc);

  __glInitPointState(gc);
  __glInitLineState(gc);
  __glInitPolygonState(gc);

  __glInitEvaluators(gc);
  __glInitVertexArrayState(gc);
  __glInitPixelState(gc);
  __glInitComponentScaleTables(gc);

  __glInitAccumState(gc);
  __glInitMultisampleState(gc);

  __glInitListState(gc);
  __glInitTextureState(gc);
  __glInitBufferObjectState(gc);
  __glInitProgramARBState(gc);
  __glInitShaderProgramState(gc);
  __glInitQueryState(gc);
  __glAllocPixelPipeline(gc);
  __glInitATIFragmentShaderState(gc);
  __glInitVertexShaderEXTState(gc);
  __glInitFramebufferState(gc);
  __glInitCounterState(gc);
  __glInitSamplerState(gc);
  __glInitSyncState(gc);

  __glSwCreateClipState(gc, &gc->swClipState);

  gc->vertexPath.drawPathWord = 0;
  // Adds one bit and keeps whatever the initialisers above left in the word. The copy into the
  // second word must follow, or the two would start out different.
  gc->state.rasterFeatures[0] |= 4;
  gc->state.rasterFeatures[1] = gc->state.rasterFeatures[0];
  gc->state.rasterMasks[0] = gc->state.rasterMasks[1] = 0xFFFFFFFFu;

  // Comes last so that the state written above is all pending; __glMakeCurrent runs the delta
  // update when it finds dirty bits.
  __glMarkAllDirty(gc);
}
