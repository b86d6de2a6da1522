// The default GL state of a new context: the module rows run in order, and
// the small initialisers of the basic state groups.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "gl/context.h"
#include "gl/core_state.h"
#include "gl/modules.h"

namespace {

void setFloats(float* v, float a, float b, float c, float d) {
  v[0] = a;
  v[1] = b;
  v[2] = c;
  v[3] = d;
}

// GL_ALWAYS with GL_KEEP for all three outcomes leaves the stencil buffer as it was, so turning
// the test on with these defaults alters nothing.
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
  for (auto& attrib : c.genericAttribs) setFloats(attrib, 0, 0, 0, 1);
}

void __glInitHints(GLContext* gc) {
  // Perspective correction, point, line and polygon smoothing, fog, mipmap
  // generation, texture compression and fragment-shader derivatives.
  for (uint32_t& hint : gc->state.hints.hints) hint = GL_DONT_CARE;
}

void __glInitColorBufferState(GLContext* gc) {
  GLColorBufferState& cb = gc->state.colorBuffer;
  cb.alphaFunc = GL_ALWAYS;
  cb.alphaRef = 0.0f;
  // One, zero and add make the blended result equal to the source, so blending with these defaults
  // still just replaces the destination.
  cb.blendSrcRGB = cb.blendSrcAlpha = GL_ONE;
  cb.blendDstRGB = cb.blendDstAlpha = GL_ZERO;
  cb.blendEquationRGB = cb.blendEquationAlpha = GL_FUNC_ADD;
  setFloats(cb.blendColor, 0, 0, 0, 0);
  cb.logicOpMode = GL_COPY;
  memset(cb.clearColor, 0, sizeof cb.clearColor);
  cb.clampFragmentColor = GL_FIXED_ONLY;
  cb.clampReadColor = GL_FIXED_ONLY;
  // A byte fill works because each mask is one byte holding 0 or 1. All ones matches the
  // 0xFFFFFFFF requested by __glInitDeferredState, so applying the deferred masks to these
  // defaults finds no difference.
  memset(cb.colorMasks, 1, sizeof cb.colorMasks);
  const uint32_t drawBuffer = gc->config.doubleBufferMode ? GL_BACK : GL_FRONT;
  // The flag has to agree with the buffer chosen above: GL_FRONT goes with the flag set, GL_BACK
  // with it cleared. Only this bit is touched.
  if (gc->config.doubleBufferMode)
    gc->contextFlags &= ~kGLFlagFrontRendering;
  else
    gc->contextFlags |= kGLFlagFrontRendering;
  cb.drawBuffers[0] = drawBuffer;
  cb.drawBufferRequested = drawBuffer;
  if (!gc->config.rgbMode) cb.indexWriteMask = gc->config.redMask;
  gc->state.enables.dither = 1;

  GLRasterState& r = gc->state.raster;
  setFloats(r.color, 1, 1, 1, 1);
  setFloats(r.secondaryColor, 0, 0, 0, 1);
  for (auto& tc : r.texCoords) setFloats(tc, 0, 0, 0, 1);
  setFloats(r.position, 0, 0, 0, 1);
  setFloats(r.clip, 0, 0, -1, 1);
  setFloats(r.colorSet2, 1, 1, 1, 1);
  setFloats(r.secondarySet2, 0, 0, 0, 1);
  r.positionValid = 1;
  r.distance = 1.0f;
}

void __glInitStencilState(GLContext* gc) {
  GLStencilState& s = gc->state.stencil;
  // All three records start equal. fragmentWord overwrites the effective one from either of the
  // other two, so whichever it picks, the first copy changes nothing.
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
  // Agrees with kGLModeDepthWrite in the modes __glInitDeferredState requests; otherwise the first
  // __glApplyDeferredMasks would overwrite this flag and mark it dirty.
  d.depthWriteMask = 1;
  d.depthFunc = GL_LESS;
  d.clearDepth = 1.0f;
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
  p.pointDistanceAttenuation[0] = 1.0f;
  p.pointDistanceAttenuation[1] = 0.0f;
  p.pointDistanceAttenuation[2] = 0.0f;
  p.pointSpriteCoordOrigin = GL_UPPER_LEFT;
}

void __glInitLineState(GLContext* gc) {
  GLLineState& l = gc->state.line;
  l.lineWidth = 1.0f;
  // Reads gc->limits, so the limits must be filled in before this runs.
  l.lineWidthClamped = __glClampLineWidth(&gc->limits, 1.0f);
  l.lineWidthInt = 1;
  l.lineStipplePattern = 0xFFFF;
  l.lineStippleRepeat = 1;
  gc->state.enables.lineStipple = 0;
}

void __glInitPolygonState(GLContext* gc) {
  GLPolygonState& p = gc->state.polygon;
  p.polygonModeFront = p.polygonModeBack = GL_FILL;
  // Derived from the two modes above: it is 1 because both are GL_FILL, and must change with them.
  p.polygonBothFill = 1;
  p.cullFaceMode = GL_BACK;
  p.frontFace = GL_CCW;
  p.polygonOffsetFactor = p.polygonOffsetUnits = p.polygonOffsetBias = 0.0f;
  p.edgeFlag = 1;
  memset(p.polygonStipplePattern, 0xFF, sizeof p.polygonStipplePattern);
}

void __glInitAccumState(GLContext* gc) { setFloats(gc->state.accum.clearAccum, 0, 0, 0, 0); }

void __glInitMultisampleState(GLContext* gc) {
  gc->state.multisample.sampleCoverageValue = 1.0f;
  gc->state.multisample.sampleCoverageInvert = 0;
  gc->state.enables.multisample = 1;
  memset(gc->state.enables.multisampleFollowing, 0, sizeof gc->state.enables.multisampleFollowing);
}

void __glInitContextState(GLContext* gc) {
  // This assignment replaces the whole word, so it comes before the module rows: an initialiser
  // such as __glInitColorBufferState sets or clears single bits in it.
  gc->contextFlags = kGLFlagFirstMakeCurrent;
  gc->renderMode = GL_RENDER;

  // The software rasteriser's clip state is set up by creation right after.
  __glInitModules(gc);

  gc->vertexPath.drawPathWord = 0;
  // The bit is ORed in to keep what the modules may have set, and the second word is copied only
  // afterwards so that both match.
  gc->state.rasterFeatures[0] |= 4;
  gc->state.rasterFeatures[1] = gc->state.rasterFeatures[0];
  gc->state.rasterMasks[0] = gc->state.rasterMasks[1] = 0xFFFFFFFFu;

  __glMarkAllDirty(gc);
}

void __glInitModules(GLContext* gc) {
  for (const GLModule& m : kGLModules)
    if (m.init) m.init(gc);
}

bool __glModulesBuilt(const GLContext* gc) {
  // A row without a built hook counts as built; the first hook that reports false ends the walk.
  for (const GLModule& m : kGLModules)
    if (m.built && !m.built(gc)) return false;
  return true;
}

void __glFreeModules(GLContext* gc) {
  // Freeing follows its own order table, not the row order used for initialising. There is no null
  // test, so each row listed there must have a free hook.
  for (uint8_t row : kGLModuleFreeOrder) kGLModules[row].free(gc);
}

void __glShareModules(GLContext* gc, GLContext* share) {
  for (uint8_t row : kGLModuleShareOrder) kGLModules[row].share(gc, share);
}
