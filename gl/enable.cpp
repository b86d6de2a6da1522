// glEnable, glDisable and glIsEnabled over one capability table. A call that
// leaves a flag as it was returns before touching pending geometry; a real
// change flushes, stores the flag, marks the dirty bits of its row and runs
// the row's further effects.
#include "gl/enable.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <utility>

#include "gl_gen/entries.h"
#include "gl/core_state.h"
#include "gl/deferred.h"
#include "gl/dirty.h"
#include "gl/vertex_array.h"


namespace {

constexpr uint16_t flagAt(size_t offset) { return static_cast<uint16_t>(offset); }
#define QM_FLAG(field) flagAt(offsetof(GLEnableState, field))

using K = GLCapKind;

constexpr GLCapabilityRow flag(uint32_t cap, uint16_t at, uint8_t word, uint32_t bits,
                               uint8_t effects = 0) {
  return {cap, K::Flag, effects, static_cast<uint8_t>(word), 0, at, bits, bits};
}

constexpr GLCapabilityRow imaging(uint32_t cap, uint16_t at, uint32_t bits, uint8_t slot) {
  return {cap, K::Flag, kGLCapDeviceFirst, kGLDirtyPixel, slot, at, bits, bits};
}

constexpr GLCapabilityRow special(uint32_t cap, K kind, uint16_t index, uint8_t effects = 0,
                                  uint8_t word = 0, uint32_t bits = 0) {
  return {cap, kind, effects, word, 0, index, bits, bits};
}

constexpr uint8_t kCore = kGLCapCoreRejected;
constexpr uint8_t kPaths = kGLCapPaths;

constexpr auto buildTable() {
  std::array<GLCapabilityRow, 98> t{};
  size_t n = 0;
  auto add = [&](GLCapabilityRow r) { t[n++] = r; };
  add(flag(GL_POINT_SMOOTH, QM_FLAG(pointSmooth), 34, 0x1000000, kCore));
  add(flag(GL_LINE_SMOOTH, QM_FLAG(lineSmooth), 34, 0x100000));
  add(special(GL_LINE_STIPPLE, K::Mode, 0x8, kCore));
  add(flag(GL_POLYGON_SMOOTH, QM_FLAG(polygonSmooth), 34, 0x10000));
  add(flag(GL_POLYGON_STIPPLE, QM_FLAG(polygonStipple), 34, 0x40000, kCore));
  add(flag(GL_CULL_FACE, QM_FLAG(cullFace), 34, 0x400));
  add(flag(GL_LIGHTING, QM_FLAG(lighting), 36, 0x2, kPaths | kCore));
  {
    GLCapabilityRow r = flag(GL_COLOR_MATERIAL, QM_FLAG(colorMaterial), 36, 0x80000,
                             kPaths | kCore | kGLCapColorMaterial);
    r.deviceSlot = 41;
    add(r);
  }
  add(flag(GL_FOG, QM_FLAG(fog), 34, 0x80, kPaths | kCore));
  add(special(GL_DEPTH_TEST, K::Mode, 0x2));
  add(flag(GL_STENCIL_TEST, QM_FLAG(stencilTest), 33, 0x800000));
  add(flag(GL_NORMALIZE, QM_FLAG(normalize), 35, 0x8, kCore));
  add(flag(GL_ALPHA_TEST, QM_FLAG(alphaTest), 33, 0x8, kCore));
  add(flag(GL_DITHER, QM_FLAG(dither), 33, 0x1000));
  add(special(GL_BLEND, K::Blend, 0, 0, 33, 0x80));
  add(special(GL_INDEX_LOGIC_OP, K::IndexLogicOp, 0, 0, 33, 0x200));
  add(special(GL_COLOR_LOGIC_OP, K::ColorLogicOp, 0, 0, 33, 0x200));
  add(flag(GL_SCISSOR_TEST, QM_FLAG(scissorTest), 33, 0x4000000));
  for (uint16_t k = 0; k < 4; ++k)
    add(special(GL_TEXTURE_GEN_S + k, K::TexGen, k, static_cast<uint8_t>(kCore | (k < 3 ? kPaths : 0))));
  add(flag(GL_AUTO_NORMAL, QM_FLAG(autoNormal), 35, 0x1000, kCore));
  for (uint16_t k = 0; k < 9; ++k) add(flag(GL_MAP1_COLOR_4 + k, QM_FLAG(map1) + k, 35, 0x400));
  for (uint16_t k = 0; k < 9; ++k) add(flag(GL_MAP2_COLOR_4 + k, QM_FLAG(map2) + k, 35, 0x800));
  add(special(GL_TEXTURE_1D, K::TexTarget, kGLTarget1D - 1, kPaths | kCore));
  add(special(GL_TEXTURE_2D, K::TexTarget, kGLTarget2D - 1, kPaths | kCore));
  add(flag(GL_POLYGON_OFFSET_POINT, QM_FLAG(polygonOffsetPoint), 34, 0x2000));
  add(flag(GL_POLYGON_OFFSET_LINE, QM_FLAG(polygonOffsetLine), 34, 0x4000));
  for (uint16_t i = 0; i < 6; ++i)
    add(special(GL_CLIP_PLANE0 + i, K::ClipPlane, i, 0, 38, 0x10000u << i));
  for (uint16_t i = 0; i < 8; ++i) add(special(GL_LIGHT0 + i, K::Light, i, kCore));
  add(imaging(GL_CONVOLUTION_1D, QM_FLAG(convolution1D), 0x100, 45));
  add(imaging(GL_CONVOLUTION_2D, QM_FLAG(convolution2D), 0x200, 46));
  add(imaging(GL_SEPARABLE_2D, QM_FLAG(separable2D), 0x400, 49));
  add(imaging(GL_HISTOGRAM, QM_FLAG(histogram), 0x800, 48));
  add(imaging(GL_MINMAX, QM_FLAG(minmax), 0x1000, 47));
  add(special(GL_POLYGON_OFFSET_FILL, K::Mode, 0x1));
  add(flag(GL_RESCALE_NORMAL, QM_FLAG(rescaleNormal), 35, 0x10, kCore));
  add(special(GL_TEXTURE_3D, K::TexTarget, kGLTarget3D - 1, kPaths | kCore));
  for (uint32_t c = GL_VERTEX_ARRAY; c <= GL_EDGE_FLAG_ARRAY; ++c) add(special(c, K::ClientArray, 0));
  add(flag(GL_MULTISAMPLE, QM_FLAG(multisample), 35, 0x3C0));
  add(flag(GL_SAMPLE_ALPHA_TO_COVERAGE, QM_FLAG(multisampleFollowing), 35, 0x80));
  add(flag(GL_SAMPLE_ALPHA_TO_ONE, QM_FLAG(multisampleFollowing) + 1, 35, 0x100));
  add(flag(GL_SAMPLE_COVERAGE, QM_FLAG(multisampleFollowing) + 2, 35, 0x200));
  add(imaging(GL_COLOR_TABLE, QM_FLAG(colorTable), 0x20, 42));
  add(imaging(GL_POST_CONVOLUTION_COLOR_TABLE, QM_FLAG(postConvolutionColorTable), 0x40, 43));
  add(imaging(GL_POST_COLOR_MATRIX_COLOR_TABLE, QM_FLAG(postColorMatrixColorTable), 0x80, 44));
  add(flag(GL_COLOR_SUM, QM_FLAG(colorSum), 35, 0x2000, kPaths | kCore));
  add(special(GL_TEXTURE_RECTANGLE, K::TexTarget, kGLTargetRectangle - 1, kPaths));
  add(special(GL_TEXTURE_CUBE_MAP, K::TexTarget, kGLTargetCubeMap - 1, kPaths));
  {
    GLCapabilityRow r = flag(GL_VERTEX_PROGRAM_ARB, QM_FLAG(vertexProgramARB), 40, 0x1, kPaths);
    r.bitsOff = 0x1001;
    add(r);
  }
  add(flag(GL_VERTEX_PROGRAM_POINT_SIZE, QM_FLAG(vertexProgramPointSize), 40, 0x2));
  add(flag(GL_VERTEX_PROGRAM_TWO_SIDE, QM_FLAG(vertexProgramTwoSide), 40, 0x4, kCore));
  add(flag(GL_DEPTH_CLAMP, QM_FLAG(depthClamp), 35, 0x40000));
  add(flag(GL_VERTEX_SHADER_EXT, QM_FLAG(vertexShaderEXT), 40, 0x800, kPaths));
  {
    GLCapabilityRow r = flag(GL_FRAGMENT_PROGRAM_ARB, QM_FLAG(fragmentProgramARB), 40, 0x8);
    r.bitsOff = 0x4008;
    add(r);
  }
  add(flag(GL_TEXTURE_CUBE_MAP_SEAMLESS, QM_FLAG(cubeMapSeamless), 35, 0x80000));
  add(flag(GL_POINT_SPRITE, QM_FLAG(pointSprite), 34, 0x20000000, kCore));
  add(flag(GL_DEPTH_BOUNDS_TEST_EXT, QM_FLAG(depthBoundsTest), 33, 0x20000000));
  add(flag(GL_STENCIL_TEST_TWO_SIDE_EXT, QM_FLAG(stencilTestTwoSide), 33, 0x1FE0000));
  add(flag(GL_FRAGMENT_SHADER_ATI, QM_FLAG(fragmentShaderATI), 40, 0x2000));
  add(flag(GL_RASTERIZER_DISCARD, QM_FLAG(rasterizerDiscard), 35, 0x8000));
  add(flag(GL_FRAMEBUFFER_SRGB, QM_FLAG(framebufferSRGB), 35, 0x10000));
  add(flag(GL_SAMPLE_MASK, QM_FLAG(sampleMask), 35, 0x800000));
  add(flag(GL_PRIMITIVE_RESTART, QM_FLAG(primitiveRestart), 35, 0x200000));
  // Insertion sort: the rows above follow the enumerant order but for the
  // ranges, and a constexpr sort keeps the list readable.
  for (size_t i = 1; i < n; ++i)
    for (size_t j = i; j > 0 && t[j - 1].cap > t[j].cap; --j) std::swap(t[j - 1], t[j]);
  return std::pair{t, n};
}

constexpr auto kBuilt = buildTable();
static_assert(kBuilt.second == kBuilt.first.size(), "every row of the table is filled");

uint8_t* flagByte(GLContext* gc, const GLCapabilityRow& r) {
  return reinterpret_cast<uint8_t*>(&gc->state.enables) + r.index;
}

void markRow(GLContext* gc, const GLCapabilityRow& r, uint8_t v) {
  const uint32_t bits = v ? r.bitsOn : r.bitsOff;
  if (!r.word || !bits) return;
  if (r.word == kGLDirtyPixel)
    __glMarkPixelDirty(gc, bits);
  else
    __glMarkGroupDirty(gc, r.word, bits);
}

void callDeviceHook(GLContext* gc, uint8_t slot) {
  if (auto fn = __glDeviceSlot<GLDeviceNotifyFn>(gc->deviceTable.slots, slot)) fn(gc);
}

uint32_t activeUnit(const GLContext* gc) {
  return std::min<uint32_t>(gc->activeTextureUnit, kGLTextureUnits - 1);
}

bool rgbaDrawable(const GLContext* gc) { return gc->config.rgbMode != 0; }

void setModeFlag(GLContext* gc, const GLCapabilityRow& r, uint8_t v) {
  if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
  uint32_t bit = r.index;
  bool on = v != 0;
  if (r.cap == GL_LINE_STIPPLE) {
    gc->state.enables.lineStipple = v;
    on = on && gc->state.line.lineStipplePattern != 0xFFFF;
  }
  if (on)
    gc->state.deferred.requestedModes |= bit;
  else
    gc->state.deferred.requestedModes &= ~bit;
  __glUpdateDeferredModesBit(gc);
}

// Enabling colour material first takes a waiting deferred colour, then
// applies the current colour to the selected material properties.
void applyColorMaterial(GLContext* gc) {
  GLCoreState& s = gc->state;
  if (s.deferredFlags & kGLDeferredColor) {
    s.deferredFlags &= static_cast<uint16_t>(~kGLDeferredColor);
    std::copy(s.deferred.deferredColor, s.deferred.deferredColor + 4, s.current.color);
  }
  const GLLightingState& l = s.lighting;
  __glUpdateColorMaterial(gc, l.colorMaterialFace, l.colorMaterialMode, gc->state.current.color);
}

void setClientArray(uint32_t cap, uint8_t v) {
  if (v)
    __glexec_EnableClientState(cap);
  else
    __glexec_DisableClientState(cap);
}

// Runs a row; the Begin/End test has been made by the caller.
void switchRow(GLContext* gc, const GLCapabilityRow& r, uint8_t v) {
  GLCoreState& s = gc->state;
  switch (r.kind) {
    case K::Flag: {
      uint8_t* f = flagByte(gc, r);
      if (*f == v) return;
      __glFlushHeldGeometry(gc);
      if ((r.effects & kGLCapColorMaterial) && v && !*f) applyColorMaterial(gc);
      *f = v;
      if (r.effects & kGLCapDeviceFirst) callDeviceHook(gc, r.deviceSlot);
      markRow(gc, r, v);
      if (!(r.effects & kGLCapDeviceFirst) && r.deviceSlot) callDeviceHook(gc, r.deviceSlot);
      break;
    }
    case K::Blend: {
      uint8_t* b = s.enables.blend;
      if (std::all_of(b, b + 8, [v](uint8_t x) { return x == v; })) return;
      __glFlushHeldGeometry(gc);
      std::fill(b, b + 8, v);
      markRow(gc, r, v);
      break;
    }
    case K::IndexLogicOp:
    case K::ColorLogicOp: {
      if (s.enables.logicOp == v) return;
      __glFlushHeldGeometry(gc);
      const bool index = r.kind == K::IndexLogicOp;
      (index ? s.enables.indexLogicOp : s.enables.colorLogicOp) = v;
      if (rgbaDrawable(gc) == index) return;  // the other drawable kind's enable
      s.enables.logicOp = v;
      markRow(gc, r, v);
      break;
    }
    case K::TexGen: {
      const uint32_t u = gc->activeTextureUnit;
      if (u > 7) {
        __glSetError(GL_INVALID_OPERATION);
        return;
      }
      uint8_t& f = s.textureUnits[u].texGenEnables[r.index];
      if (f == v) return;
      __glFlushHeldGeometry(gc);
      f = v;
      __glMarkUnitDirty(gc, static_cast<int>(u), kGLUnitTexGenEnableS << r.index);
      break;
    }
    case K::TexTarget: {
      if (!rgbaDrawable(gc)) return;
      const uint32_t u = activeUnit(gc);
      uint8_t& f = s.textureUnits[u].targetEnables[r.index];
      if (f == v) return;
      __glFlushHeldGeometry(gc);
      f = v;
      __glUpdateUnitEnabledTarget(gc, static_cast<int>(u));
      break;
    }
    case K::ClipPlane: {
      __glFlushHeldGeometry(gc);
      const uint32_t bit = 1u << r.index;
      if (v)
        s.clip.enabledMask |= bit;
      else
        s.clip.enabledMask &= ~bit;
      markRow(gc, r, v);
      break;
    }
    case K::Light: {
      uint8_t& f = s.lights[r.index].enabled;
      if (f == v) return;
      __glFlushHeldGeometry(gc);
      f = v;
      __glMarkLightDirty(gc, r.index, kGLDirtyLightEnable);
      break;
    }
    case K::Mode:
      setModeFlag(gc, r, v);
      return;
    case K::ClientArray:
      setClientArray(r.cap, v);
      return;
  }
  if (r.effects & kGLCapPaths) __glInvalidateArrayPaths(gc, kGLInvalidateAttribs);
}

void setCapability(GLContext* gc, uint32_t cap, uint8_t v) {
  const GLCapabilityRow* r = __glFindCapability(cap);
  if (!r && !v && (cap == 0 || cap == 0xF99999A0u)) {
    // A device that asks for it takes these values as a cube-map disable.
    uint64_t flags = 0;
    if (auto fn = __glDeviceSlot<GLDeviceFlagsFn>(gc->deviceTable.slots, kDevGetDeviceFlags))
      fn(gc, &flags);
    if (flags & 0x40) r = __glFindCapability(GL_TEXTURE_CUBE_MAP);
  }
  if (!r) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  switchRow(gc, *r, v);
}

void enableOrDisable(uint32_t cap, uint8_t v) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  setCapability(gc, cap, v);
}

GLboolean isEnabled(GLContext* gc, uint32_t cap) {
  const GLCoreState& s = gc->state;
  const GLCapabilityRow* r = __glFindCapability(cap);
  if (!r) {
    switch (cap) {
      case GL_WEIGHT_ARRAY_ARB:
      case GL_SECONDARY_COLOR_ARRAY:
      case GL_FOG_COORDINATE_ARRAY:
      case GL_ELEMENT_ARRAY_ATI:
        return __glIsClientStateEnabled(gc, cap);
      case GL_PRIMITIVE_RESTART_NV:
        return s.enables.primitiveRestart != 0;
      default:
        __glSetError(GL_INVALID_ENUM);
        return GL_FALSE;
    }
  }
  switch (r->kind) {
    case K::Flag:
      return *flagByte(gc, *r) != 0;
    case K::Blend:
      return s.enables.blend[0] != 0;
    case K::IndexLogicOp:
      return s.enables.indexLogicOp != 0;
    case K::ColorLogicOp:
      return s.enables.colorLogicOp != 0;
    case K::TexGen:
      return s.textureUnits[activeUnit(gc)].texGenEnables[r->index] != 0;
    case K::TexTarget:
      return s.textureUnits[activeUnit(gc)].targetEnables[r->index] != 0;
    case K::ClipPlane:
      return (s.clip.enabledMask >> r->index) & 1;
    case K::Light:
      return s.lights[r->index].enabled != 0;
    case K::Mode:
      if (cap == GL_DEPTH_TEST) return s.enables.depthTest != 0;
      if (cap == GL_POLYGON_OFFSET_FILL) return s.enables.polygonOffsetFill != 0;
      return s.enables.lineStipple != 0;
    case K::ClientArray:
      return __glIsClientStateEnabled(gc, cap);
  }
  return GL_FALSE;
}

}  // namespace

const GLCapabilityRow* __glCapabilityRows() { return kBuilt.first.data(); }
size_t __glCapabilityRowCount() { return kBuilt.second; }

const GLCapabilityRow* __glFindCapability(uint32_t cap) {
  const auto& t = kBuilt.first;
  auto it = std::lower_bound(t.begin(), t.end(), cap,
                             [](const GLCapabilityRow& r, uint32_t c) { return r.cap < c; });
  return it != t.end() && it->cap == cap ? &*it : nullptr;
}

void __glSetCapability(GLContext* gc, uint32_t cap, uint8_t value) { setCapability(gc, cap, value); }

void __glim_Enable(GLenum cap) { enableOrDisable(cap, 1); }
void __glim_Disable(GLenum cap) { enableOrDisable(cap, 0); }
void __glimES1_Enable(GLenum cap) { __glim_Enable(cap); }
void __glimES2_Enable(GLenum cap) { __glim_Enable(cap); }
void __glimES1_Disable(GLenum cap) { __glim_Disable(cap); }
void __glimES2_Disable(GLenum cap) { __glim_Disable(cap); }

GLboolean __glim_IsEnabled(GLenum cap) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return GL_FALSE;
  __glFlushHeldGeometry(gc);
  if (gc->state.deferredFlags) __glApplyDeferredCurrent(gc);
  return isEnabled(gc, cap);
}
GLboolean __glimES1_IsEnabled(GLenum cap) { return __glim_IsEnabled(cap); }
GLboolean __glimES2_IsEnabled(GLenum cap) { return __glim_IsEnabled(cap); }

void __glexec_Enable(GLenum cap) {
  switch (__glCurrentContext()->apiKind) {
    case kGLApiDesktop: return __glim_Enable(cap);
    case kGLApiES1: return __glimES1_Enable(cap);
    case kGLApiES2: return __glimES2_Enable(cap);
    default: return;
  }
}

void __glexec_Disable(GLenum cap) {
  switch (__glCurrentContext()->apiKind) {
    case kGLApiDesktop: return __glim_Disable(cap);
    case kGLApiES1: return __glimES1_Disable(cap);
    case kGLApiES2: return __glimES2_Disable(cap);
    default: return;
  }
}

GLboolean __glexec_IsEnabled(GLenum cap) {
  switch (__glCurrentContext()->apiKind) {
    case kGLApiDesktop: return __glim_IsEnabled(cap);
    case kGLApiES1: return __glimES1_IsEnabled(cap);
    case kGLApiES2: return __glimES2_IsEnabled(cap);
    default: return GL_FALSE;
  }
}
