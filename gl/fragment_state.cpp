// Per-fragment state: stencil functions and operations in the separate and
// the two-sided configurations, blend colour, factors and equations, alpha
// and depth functions, logic operation, sample coverage and hints.
#include <GL/gl.h>
#include <GL/glext.h>

#include "gl_gen/entries.h"
#include "gl/dirty.h"
#include "gl/enable.h"
#include "gl/strings.h"

namespace {

// Validates and stores the per-fragment settings of the current context. The usual path of a
// setter is to refuse calls inside Begin/End, check the enumerants, draw held geometry under the
// old values, write the state and mark a dirty bit. Stencil state exists twice, as a separate
// front/back pair and as a two-sided pair, and the plain stencil calls keep both up to date. The
// exported entries mostly forward to the helpers here, after converting fixed-point arguments or
// filtering GL ES hint targets.
void markFragment(GLContext* gc, uint32_t bits) { __glMarkGroupDirty(gc, kGLDirtyFragment, bits); }

// The eight comparison functions are consecutive enumerants from GL_NEVER to GL_ALWAYS.
bool isCompareFunc(GLenum f) { return f >= GL_NEVER && f <= GL_ALWAYS; }

// Listed one by one because the values are scattered over the enumerant space and no range would
// cover them.
bool isStencilOp(GLenum op) {
  switch (op) {
    case GL_ZERO:
    case GL_KEEP:
    case GL_REPLACE:
    case GL_INCR:
    case GL_DECR:
    case GL_INVERT:
    case GL_INCR_WRAP:
    case GL_DECR_WRAP:
      return true;
    default:
      return false;
  }
}

// ---- stencil ----

GLStencilState& stencil(GLContext* gc) { return gc->state.stencil; }

// Face 0 is front, 1 back: the bits of the back face follow the front's.
void setStencilFunc(GLContext* gc, GLStencilFace& f, int face, GLenum func, GLint ref, GLuint mask) {
  // An unchanged face sets no dirty bit. Callers raise a negative ref to 0 beforehand, so the
  // comparison is against the value as stored.
  if (f.func == func && f.ref == ref && f.valueMask == mask) return;
  f.func = func;
  f.ref = ref;
  f.valueMask = mask;
  markFragment(gc, face ? kGLDirtyStencilFuncBack : kGLDirtyStencilFuncFront);
}

// The three operations of a face share one dirty bit, which is marked only when at least one of
// them really changes.
void setStencilOps(GLContext* gc, GLStencilFace& f, int face, GLenum fail, GLenum zfail,
                   GLenum zpass) {
  const uint32_t bit = face ? kGLDirtyStencilOpBack : kGLDirtyStencilOpFront;
  // The order must match values below: stencil fail, depth fail, depth pass.
  uint32_t* ops[3] = {&f.failOp, &f.depthFailOp, &f.depthPassOp};
  const GLenum values[3] = {fail, zfail, zpass};
  for (int i = 0; i < 3; ++i) {
    if (*ops[i] == values[i]) continue;
    *ops[i] = values[i];
    markFragment(gc, bit);
  }
}

// Anything but GL_BACK counts as the front face.
int activeTwoSideFace(GLContext* gc) { return stencil(gc).activeStencilFace == GL_BACK ? 1 : 0; }

void stencilFunc(GLenum func, GLint ref, GLuint mask) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!isCompareFunc(func)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  // Only the lower end is clamped here: a ref of -3 is stored as 0, while large values are kept as
  // given.
  if (ref < 0) ref = 0;
  GLStencilState& s = stencil(gc);
  // Both separate faces are set, but only the active face of the two-sided pair. With GL_BACK
  // active, one call writes stencilSeparate[0], stencilSeparate[1] and stencilExtTwoSide[1], and
  // the other two-sided face keeps its values.
  setStencilFunc(gc, s.stencilSeparate[0], 0, func, ref, mask);
  setStencilFunc(gc, s.stencilSeparate[1], 1, func, ref, mask);
  const int face = activeTwoSideFace(gc);
  setStencilFunc(gc, s.stencilExtTwoSide[face], face, func, ref, mask);
}

// Touches the separate pair alone; the two-sided pair follows only the plain call.
void stencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!isCompareFunc(func)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  if (ref < 0) ref = 0;
  GLStencilState& s = stencil(gc);
  switch (face) {
    case GL_FRONT: return setStencilFunc(gc, s.stencilSeparate[0], 0, func, ref, mask);
    case GL_BACK: return setStencilFunc(gc, s.stencilSeparate[1], 1, func, ref, mask);
    case GL_FRONT_AND_BACK:
      setStencilFunc(gc, s.stencilSeparate[0], 0, func, ref, mask);
      setStencilFunc(gc, s.stencilSeparate[1], 1, func, ref, mask);
      return;
    // An unknown face is noticed after held geometry was drawn, but before any stencil value is
    // written.
    default: __glSetError(GL_INVALID_ENUM);
  }
}

// All three operations are checked before the first write, so one bad enumerant leaves every face
// as it was. The faces written are the same as in stencilFunc.
void stencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!isStencilOp(fail) || !isStencilOp(zfail) || !isStencilOp(zpass)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  GLStencilState& s = stencil(gc);
  setStencilOps(gc, s.stencilSeparate[0], 0, fail, zfail, zpass);
  setStencilOps(gc, s.stencilSeparate[1], 1, fail, zfail, zpass);
  const int face = activeTwoSideFace(gc);
  setStencilOps(gc, s.stencilExtTwoSide[face], face, fail, zfail, zpass);
}

// Like stencilFuncSeparate, leaves the two-sided pair and its active face out of it.
void stencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!isStencilOp(fail) || !isStencilOp(zfail) || !isStencilOp(zpass)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  GLStencilState& s = stencil(gc);
  switch (face) {
    case GL_FRONT: return setStencilOps(gc, s.stencilSeparate[0], 0, fail, zfail, zpass);
    case GL_BACK: return setStencilOps(gc, s.stencilSeparate[1], 1, fail, zfail, zpass);
    case GL_FRONT_AND_BACK:
      setStencilOps(gc, s.stencilSeparate[0], 0, fail, zfail, zpass);
      setStencilOps(gc, s.stencilSeparate[1], 1, fail, zfail, zpass);
      return;
    default: __glSetError(GL_INVALID_ENUM);
  }
}

// ---- blend ----

bool isDstFactor(GLenum f) {
  switch (f) {
    case GL_ZERO:
    case GL_ONE:
    case GL_CONSTANT_COLOR:
    case GL_ONE_MINUS_CONSTANT_COLOR:
    case GL_CONSTANT_ALPHA:
    case GL_ONE_MINUS_CONSTANT_ALPHA:
    case GL_SRC1_ALPHA:
    case GL_SRC1_COLOR:
    case GL_ONE_MINUS_SRC1_COLOR:
    case GL_ONE_MINUS_SRC1_ALPHA:
      return true;
    default:
      // The range stops just short of GL_SRC_ALPHA_SATURATE, which this list therefore refuses as
      // a destination: glBlendFunc(GL_ONE, GL_SRC_ALPHA_SATURATE) ends in GL_INVALID_ENUM.
      return f >= GL_SRC_COLOR && f < GL_SRC_ALPHA_SATURATE;
  }
}

// Sources accept every destination factor plus GL_SRC_ALPHA_SATURATE, so a factor added to
// isDstFactor is accepted on both sides.
bool isSrcFactor(GLenum f) { return f == GL_SRC_ALPHA_SATURATE || isDstFactor(f); }

bool isEquation(GLContext* gc, GLenum mode) {
  switch (mode) {
    case GL_FUNC_ADD:
    case GL_MIN:
    case GL_MAX:
    case GL_FUNC_SUBTRACT:
    case GL_FUNC_REVERSE_SUBTRACT:
      return true;
    case GL_LOGIC_OP:
      // The logic-op equation counts as known only in a desktop context with its extension
      // enabled; elsewhere it is an invalid enumerant.
      return gc->apiKind == kGLApiDesktop &&
             __glExtensionsGL[kExtGL_GL_EXT_blend_logic_op].enabled != 0;
    default:
      return false;
  }
}

// Blending does not apply to a colour-index drawable: the blend setters
// return at once there, without an error.
bool colorIndexDrawable(const GLContext* gc) { return gc->config.rgbMode == 0; }

// Null tells the caller to return without raising an error of its own. On a colour-index drawable
// this happens before the arguments are looked at, so even bad enumerants pass silently there.
GLContext* blendContext() {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc) || colorIndexDrawable(gc)) return nullptr;
  return gc;
}

// Takes the context directly instead of through blendContext, so the colour is stored on a
// colour-index drawable as well. Components are kept unclamped.
void blendColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  __glFlushHeldGeometry(gc);
  float* c = gc->state.colorBuffer.blendColor;
  if (c[0] == r && c[1] == g && c[2] == b && c[3] == a) return;
  c[0] = r;
  c[1] = g;
  c[2] = b;
  c[3] = a;
  markFragment(gc, kGLDirtyBlendColor);
}

void blendFunc(GLenum sfactor, GLenum dfactor) {
  GLContext* gc = blendContext();
  if (!gc) return;
  if (!isSrcFactor(sfactor) || !isDstFactor(dfactor)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  GLColorBufferState& c = gc->state.colorBuffer;
  // RGB and alpha are both compared because blendFuncSeparate may have set them apart: after
  // (GL_ONE, GL_ZERO, GL_SRC_ALPHA, GL_ZERO), a plain (GL_ONE, GL_ZERO) still has to change the
  // source alpha. The test comes before the flush, so a repeated call leaves held geometry
  // batched.
  if (c.blendSrcRGB == sfactor && c.blendSrcAlpha == sfactor && c.blendDstRGB == dfactor &&
      c.blendDstAlpha == dfactor)
    return;
  __glFlushHeldGeometry(gc);
  c.blendSrcRGB = c.blendSrcAlpha = sfactor;
  c.blendDstRGB = c.blendDstAlpha = dfactor;
  markFragment(gc, kGLDirtyBlendFunc);
}

// The arguments alternate source and destination, RGB first and then alpha; each is checked
// against the list for its side. Nothing is compared with the old state, so every accepted call
// marks the bit.
void blendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha) {
  GLContext* gc = blendContext();
  if (!gc) return;
  if (!isSrcFactor(srcRGB) || !isSrcFactor(srcAlpha) || !isDstFactor(dstRGB) ||
      !isDstFactor(dstAlpha)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  GLColorBufferState& c = gc->state.colorBuffer;
  c.blendSrcRGB = srcRGB;
  c.blendDstRGB = dstRGB;
  c.blendSrcAlpha = srcAlpha;
  c.blendDstAlpha = dstAlpha;
  markFragment(gc, kGLDirtyBlendFunc);
}

// Also serves the single-mode entry, which passes the same mode twice. Both modes must pass before
// either is stored.
void blendEquationSeparate(GLenum modeRGB, GLenum modeAlpha) {
  GLContext* gc = blendContext();
  if (!gc) return;
  if (!isEquation(gc, modeRGB) || !isEquation(gc, modeAlpha)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  gc->state.colorBuffer.blendEquationRGB = modeRGB;
  gc->state.colorBuffer.blendEquationAlpha = modeAlpha;
  markFragment(gc, kGLDirtyBlendEquation);
}

// ---- other tests ----

void alphaFunc(GLenum func, GLfloat ref) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!isCompareFunc(func)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  gc->state.colorBuffer.alphaFunc = func;
  gc->state.colorBuffer.alphaRef = ref;
  markFragment(gc, kGLDirtyAlphaFunc);
}

void depthFunc(GLenum func) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!isCompareFunc(func)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  // The comparison follows the flush, so a repeated function still draws held geometry but marks
  // nothing dirty.
  if (gc->state.depth.depthFunc == func) return;
  gc->state.depth.depthFunc = func;
  markFragment(gc, kGLDirtyDepthFunc);
}

void logicOp(GLenum opcode) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // The sixteen logic operations are consecutive from GL_CLEAR to GL_SET.
  if (opcode < GL_CLEAR || opcode > GL_SET) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  gc->state.colorBuffer.logicOpMode = opcode;
  markFragment(gc, kGLDirtyLogicOp);
}

void sampleCoverage(GLclampf value, GLboolean invert) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  __glFlushHeldGeometry(gc);
  // Clamping precedes the comparison, so passing 1.5 while 1.0 is stored counts as no change.
  value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
  GLMultisampleState& m = gc->state.multisample;
  if (m.sampleCoverageValue == value && m.sampleCoverageInvert == invert) return;
  // This bit lives in the transform group, not the fragment group, so markFragment cannot be used
  // here.
  __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtySampleCoverage);
  m.sampleCoverageValue = value;
  m.sampleCoverageInvert = invert;
}

// ---- hints ----

int hintEntry(GLenum target) {
  switch (target) {
    case GL_PERSPECTIVE_CORRECTION_HINT: return 0;
    case GL_POINT_SMOOTH_HINT: return 1;
    case GL_LINE_SMOOTH_HINT: return 2;
    case GL_POLYGON_SMOOTH_HINT: return 3;
    case GL_FOG_HINT: return 4;
    case GL_GENERATE_MIPMAP_HINT: return 5;
    case GL_TEXTURE_COMPRESSION_HINT: return 6;
    case GL_FRAGMENT_SHADER_DERIVATIVE_HINT: return 7;
    default: return -1;
  }
}

// The desktop targets that a context without legacy names refuses. Line and polygon smoothing are
// not among them, since core profiles kept those hints.
bool legacyHint(GLenum target) {
  return target == GL_PERSPECTIVE_CORRECTION_HINT || target == GL_POINT_SMOOTH_HINT ||
         target == GL_FOG_HINT || target == GL_GENERATE_MIPMAP_HINT;
}

void hint(GLenum target, GLenum mode) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // The mode is checked first, so a bad mode gives GL_INVALID_ENUM even for a target that would be
  // refused as legacy.
  if (mode != GL_DONT_CARE && mode != GL_FASTEST && mode != GL_NICEST) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // Applies to desktop contexts only. A refused legacy target is a known name, hence
  // GL_INVALID_OPERATION and not the GL_INVALID_ENUM of an unknown one.
  if (gc->apiKind == kGLApiDesktop && legacyHint(target) && __glLegacyNameRefused(gc)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const int entry = hintEntry(target);
  if (entry < 0) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  gc->state.hints.hints[entry] = mode;
  __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyHints);
}

// The hints each GL ES defines: GL ES 1 the fixed-function ones and mipmap
// generation; GL ES 2 and 3 mipmap generation and the derivative hint (the
// standard-derivatives extension of GL ES 2, core in GL ES 3).
bool esHint(const GLContext* gc, GLenum target) {
  // Common to all the GL ES versions, so it is answered before the API is looked at.
  if (target == GL_GENERATE_MIPMAP_HINT) return true;
  if (gc->apiKind == kGLApiES1)
    return target == GL_PERSPECTIVE_CORRECTION_HINT || target == GL_POINT_SMOOTH_HINT ||
           target == GL_LINE_SMOOTH_HINT || target == GL_FOG_HINT;
  return target == GL_FRAGMENT_SHADER_DERIVATIVE_HINT;
}

// glHint of a GL ES context: another API's target is an unknown one.
void hintES(GLenum target, GLenum mode) {
  GLContext* gc = __glCurrentContext();
  // Needed because hintEntry knows the targets of every API: GL_POLYGON_SMOOTH_HINT has an entry
  // there, yet must be an invalid enumerant in GL ES. The mode is left for hint to check.
  if (gc && !esHint(gc, target)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  hint(target, mode);
}

}  // namespace

// ---- entries ----

void __glim_StencilFunc(GLenum func, GLint ref, GLuint mask) { stencilFunc(func, ref, mask); }

void __glim_StencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
  stencilFuncSeparate(face, func, ref, mask);
}

// Gives each face its own function but one shared reference and mask. It writes the separate pair
// directly, without comparing, so both function bits are marked on every accepted call; the
// two-sided pair is untouched.
void __glim_StencilFuncSeparateATI(GLenum frontfunc, GLenum backfunc, GLint ref, GLuint mask) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!isCompareFunc(frontfunc) || !isCompareFunc(backfunc)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  if (ref < 0) ref = 0;
  GLStencilFace* f = stencil(gc).stencilSeparate;
  f[0].func = frontfunc;
  f[1].func = backfunc;
  for (int face = 0; face < 2; ++face) {
    f[face].ref = ref;
    f[face].valueMask = mask;
  }
  markFragment(gc, kGLDirtyStencilFuncFront | kGLDirtyStencilFuncBack);
}

void __glim_StencilOp(GLenum fail, GLenum zfail, GLenum zpass) { stencilOp(fail, zfail, zpass); }

void __glim_StencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
  stencilOpSeparate(face, fail, zfail, zpass);
}

// Changes no stencil values itself; it selects which face of the two-sided pair later stencilFunc
// and stencilOp calls write. The faces' own setters mark the dirty bits.
void __glim_ActiveStencilFaceEXT(GLenum face) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (face != GL_FRONT && face != GL_BACK) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  stencil(gc).activeStencilFace = face;
}

void __glim_BlendColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { blendColor(r, g, b, a); }

void __glim_BlendFunc(GLenum s, GLenum d) { blendFunc(s, d); }

void __glim_BlendFuncSeparate(GLenum sr, GLenum dr, GLenum sa, GLenum da) {
  blendFuncSeparate(sr, dr, sa, da);
}

void __glim_BlendEquation(GLenum mode) { blendEquationSeparate(mode, mode); }

void __glim_BlendEquationSeparate(GLenum rgb, GLenum alpha) { blendEquationSeparate(rgb, alpha); }

// The per-draw-buffer blend forms and sample shading of the ES 2 table do nothing.
void __glimES2_BlendEquationi(GLuint, GLenum) {}
void __glimES2_BlendEquationSeparatei(GLuint, GLenum, GLenum) {}
void __glimES2_BlendFunci(GLuint, GLenum, GLenum) {}
void __glimES2_BlendFuncSeparatei(GLuint, GLenum, GLenum, GLenum, GLenum) {}
void __glimES2_MinSampleShading(GLfloat) {}

void __glim_AlphaFunc(GLenum func, GLfloat ref) { alphaFunc(func, ref); }
// The reference arrives as 16.16 fixed point: 0x8000 becomes 0.5.
void __glimES1_AlphaFuncx(GLenum func, GLfixed ref) {
  __glim_AlphaFunc(func, __glFixedToFloat(ref));
}

void __glim_DepthFunc(GLenum func) { depthFunc(func); }

void __glim_LogicOp(GLenum opcode) { logicOp(opcode); }

void __glim_SampleCoverage(GLfloat value, GLboolean invert) { sampleCoverage(value, invert); }
// Converts from 16.16 before the clamp to 0 to 1 is applied, so 0x20000 arrives as 2.0 and is
// stored as 1.0.
void __glimES1_SampleCoveragex(GLclampx v, GLboolean i) {
  __glim_SampleCoverage(__glFixedToFloat(v), i);
}

void __glim_Hint(GLenum target, GLenum mode) { hint(target, mode); }
// The GL ES 1 and GL ES 2 entries share one body; the set of permitted targets follows the
// context's apiKind, not the entry that was called.
void __glimES1_Hint(GLenum target, GLenum mode) { hintES(target, mode); }
void __glimES2_Hint(GLenum target, GLenum mode) { hintES(target, mode); }
