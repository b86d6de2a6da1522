// glEnable, glDisable and glIsEnabled over one capability table. A call that
// leaves a flag as it was returns before touching pending geometry; a real
// change flushes, stores the flag, marks the dirty bits of its row and runs
// the row's further effects.
#include "gl/enable.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "gl_gen/entries.h"
#include "gl/core_state.h"
#include "gl/deferred.h"
#include "gl/dirty.h"
#include "gl/name_index.h"
#include "gl/vertex_array.h"


namespace {

// Rows keep the offset in 16 bits to stay small; flagByte adds it back to the start of the enables
// block.
constexpr uint16_t flagAt(size_t offset) { return static_cast<uint16_t>(offset); }
#define QM_FLAG(field) flagAt(offsetof(GLEnableState, field))

using K = GLCapKind;

// A capability that is one byte of GLEnableState. The same bits are marked for on and off; a row
// that needs different ones changes bitsOff after the call. The device slot stays 0, meaning no
// hook.
constexpr GLCapabilityRow flag(uint32_t cap, uint16_t at, uint8_t word, uint32_t bits,
                               uint8_t effects = 0) {
  return {cap, K::Flag, effects, static_cast<uint8_t>(word), 0, at, bits, bits};
}

// An imaging switch: its bits live in the pixel dirty word, and its device hook runs once the flag
// is stored but before the bits are marked.
constexpr GLCapabilityRow imaging(uint32_t cap, uint16_t at, uint32_t bits, uint8_t slot) {
  return {cap, K::Flag, kGLCapDeviceFirst, kGLDirtyPixel, slot, at, bits, bits};
}

// A capability that is not a plain flag byte. The meaning of index depends on the kind: a mode
// bit, a texture coordinate, a target, a clip plane or a light number.
constexpr GLCapabilityRow special(uint32_t cap, K kind, uint16_t index, uint8_t effects = 0,
                                  uint8_t word = 0, uint32_t bits = 0) {
  return {cap, kind, effects, word, 0, index, bits, bits};
}

constexpr uint8_t kCore = kGLCapCoreRejected;
constexpr uint8_t kPaths = kGLCapPaths;

// Runs at compile time only, so a row added beyond the array's size fails the build instead of
// writing past the end. Adding or removing a row means changing the size as well.
constexpr auto buildTable() {
  std::array<GLCapabilityRow, 98> t{};
  size_t n = 0;
  auto add = [&](GLCapabilityRow r) { t[n++] = r; };
  add(flag(GL_POINT_SMOOTH, QM_FLAG(pointSmooth), kGLDirtyRaster, kGLDirtyPointSmooth, kCore));
  add(flag(GL_LINE_SMOOTH, QM_FLAG(lineSmooth), kGLDirtyRaster, kGLDirtyLineSmooth));
  // For a Mode row the index is a bit of requestedModes, not an offset: 0x8 here, 0x2 for the
  // depth test and 0x1 for polygon offset fill.
  add(special(GL_LINE_STIPPLE, K::Mode, 0x8, kCore));
  add(flag(GL_POLYGON_SMOOTH, QM_FLAG(polygonSmooth), kGLDirtyRaster, kGLDirtyPolygonSmooth));
  add(flag(GL_POLYGON_STIPPLE, QM_FLAG(polygonStipple), kGLDirtyRaster,
           kGLDirtyPolygonStippleEnable, kCore));
  add(flag(GL_CULL_FACE, QM_FLAG(cullFace), kGLDirtyRaster, kGLDirtyCullFaceEnable));
  add(flag(GL_LIGHTING, QM_FLAG(lighting), kGLDirtyLighting, kGLDirtyLightingEnable,
           kPaths | kCore));
  {
    GLCapabilityRow r = flag(GL_COLOR_MATERIAL, QM_FLAG(colorMaterial), kGLDirtyLighting,
                             kGLDirtyColorMaterialEnable, kPaths | kCore | kGLCapColorMaterial);
    // The nonzero slot keeps this row off the quick path. Without kGLCapDeviceFirst, the hook runs
    // after the dirty bits are marked.
    r.deviceSlot = 41;
    add(r);
  }
  add(flag(GL_FOG, QM_FLAG(fog), kGLDirtyRaster, kGLDirtyFogEnable, kPaths | kCore));
  add(special(GL_DEPTH_TEST, K::Mode, 0x2));
  add(flag(GL_STENCIL_TEST, QM_FLAG(stencilTest), kGLDirtyFragment, kGLDirtyStencilTest));
  add(flag(GL_NORMALIZE, QM_FLAG(normalize), kGLDirtyTransform, kGLDirtyNormalize, kCore));
  add(flag(GL_ALPHA_TEST, QM_FLAG(alphaTest), kGLDirtyFragment, kGLDirtyAlphaTest, kCore));
  add(flag(GL_DITHER, QM_FLAG(dither), kGLDirtyFragment, kGLDirtyDither));
  // The word and bits are here for the quick path, which is the one place where blending is
  // switched.
  add(special(GL_BLEND, K::Blend, 0, 0, kGLDirtyFragment, kGLDirtyBlendEnables));
  add(special(GL_INDEX_LOGIC_OP, K::IndexLogicOp, 0, 0, kGLDirtyFragment, kGLDirtyLogicOpEnable));
  add(special(GL_COLOR_LOGIC_OP, K::ColorLogicOp, 0, 0, kGLDirtyFragment, kGLDirtyLogicOpEnable));
  add(flag(GL_SCISSOR_TEST, QM_FLAG(scissorTest), kGLDirtyFragment, kGLDirtyScissorTest));
  // S, T, R and Q are consecutive enumerants, so k is both the enumerant's distance and the index
  // into texGenEnables. The first three also invalidate the array paths; Q does not.
  for (uint16_t k = 0; k < 4; ++k)
    add(special(GL_TEXTURE_GEN_S + k, K::TexGen, k, static_cast<uint8_t>(kCore | (k < 3 ? kPaths : 0))));
  add(flag(GL_AUTO_NORMAL, QM_FLAG(autoNormal), kGLDirtyTransform, kGLDirtyAutoNormal, kCore));
  // Nine consecutive enumerants match nine consecutive flag bytes. They share one dirty bit, so a
  // change to one map marks the whole group.
  for (uint16_t k = 0; k < 9; ++k)
    add(flag(GL_MAP1_COLOR_4 + k, QM_FLAG(map1) + k, kGLDirtyTransform, kGLDirtyMap1Enables));
  for (uint16_t k = 0; k < 9; ++k)
    add(flag(GL_MAP2_COLOR_4 + k, QM_FLAG(map2) + k, kGLDirtyTransform, kGLDirtyMap2Enables));
  // Target numbers start at 1 while targetEnables starts at 0, hence the subtraction in each
  // TexTarget row.
  add(special(GL_TEXTURE_1D, K::TexTarget, kGLTarget1D - 1, kPaths | kCore));
  add(special(GL_TEXTURE_2D, K::TexTarget, kGLTarget2D - 1, kPaths | kCore));
  add(flag(GL_POLYGON_OFFSET_POINT, QM_FLAG(polygonOffsetPoint), kGLDirtyRaster,
           kGLDirtyPolygonOffsetPoint));
  add(flag(GL_POLYGON_OFFSET_LINE, QM_FLAG(polygonOffsetLine), kGLDirtyRaster,
           kGLDirtyPolygonOffsetLine));
  // Each plane has its own dirty bit: plane 2 marks kGLDirtyClipPlaneEnable << 2.
  for (uint16_t i = 0; i < 6; ++i)
    add(special(GL_CLIP_PLANE0 + i, K::ClipPlane, i, 0, kGLDirtyClipPlanes,
                kGLDirtyClipPlaneEnable << i));
  for (uint16_t i = 0; i < 8; ++i) add(special(GL_LIGHT0 + i, K::Light, i, kCore));
  add(imaging(GL_CONVOLUTION_1D, QM_FLAG(convolution1D), kGLDirtyConvolution1D, 45));
  add(imaging(GL_CONVOLUTION_2D, QM_FLAG(convolution2D), kGLDirtyConvolution2D, 46));
  add(imaging(GL_SEPARABLE_2D, QM_FLAG(separable2D), kGLDirtySeparable2D, 49));
  add(imaging(GL_HISTOGRAM, QM_FLAG(histogram), kGLDirtyHistogram, 48));
  add(imaging(GL_MINMAX, QM_FLAG(minmax), kGLDirtyMinmax, 47));
  add(special(GL_POLYGON_OFFSET_FILL, K::Mode, 0x1));
  add(flag(GL_RESCALE_NORMAL, QM_FLAG(rescaleNormal), kGLDirtyTransform, kGLDirtyRescaleNormal,
           kCore));
  add(special(GL_TEXTURE_3D, K::TexTarget, kGLTarget3D - 1, kPaths | kCore));
  // The enumerants from GL_VERTEX_ARRAY to GL_EDGE_FLAG_ARRAY are contiguous. These rows need no
  // index, because the capability itself is handed to the client-state entries.
  for (uint32_t c = GL_VERTEX_ARRAY; c <= GL_EDGE_FLAG_ARRAY; ++c) add(special(c, K::ClientArray, 0));
  add(flag(GL_MULTISAMPLE, QM_FLAG(multisample), kGLDirtyTransform, kGLDirtyMultisampleEnables));
  // The three sample switches are consecutive bytes that start at multisampleFollowing, at offsets
  // 0, 1 and 2; reordering those bytes in the structure would break these rows.
  add(flag(GL_SAMPLE_ALPHA_TO_COVERAGE, QM_FLAG(multisampleFollowing), kGLDirtyTransform,
           kGLDirtySampleAlphaToCoverage));
  add(flag(GL_SAMPLE_ALPHA_TO_ONE, QM_FLAG(multisampleFollowing) + 1, kGLDirtyTransform,
           kGLDirtySampleAlphaToOne));
  add(flag(GL_SAMPLE_COVERAGE, QM_FLAG(multisampleFollowing) + 2, kGLDirtyTransform,
           kGLDirtySampleCoverageEnable));
  add(imaging(GL_COLOR_TABLE, QM_FLAG(colorTable), kGLDirtyColorTable, 42));
  add(imaging(GL_POST_CONVOLUTION_COLOR_TABLE, QM_FLAG(postConvolutionColorTable),
              kGLDirtyPostConvolutionColorTable, 43));
  add(imaging(GL_POST_COLOR_MATRIX_COLOR_TABLE, QM_FLAG(postColorMatrixColorTable),
              kGLDirtyPostColorMatrixColorTable, 44));
  add(flag(GL_COLOR_SUM, QM_FLAG(colorSum), kGLDirtyTransform, kGLDirtyColorSum, kPaths | kCore));
  add(special(GL_TEXTURE_RECTANGLE, K::TexTarget, kGLTargetRectangle - 1, kPaths));
  add(special(GL_TEXTURE_CUBE_MAP, K::TexTarget, kGLTargetCubeMap - 1, kPaths));
  {
    GLCapabilityRow r = flag(GL_VERTEX_PROGRAM_ARB, QM_FLAG(vertexProgramARB), kGLDirtyProgram,
                             kGLDirtyVertexProgramEnable, kPaths);
    // Switching the program off also marks the EXT vertex shader bit, which switching it on does
    // not. The ATI fragment shader bit is treated the same way below.
    r.bitsOff = kGLDirtyVertexProgramEnable | kGLDirtyVertexShaderEXT;
    add(r);
  }
  add(flag(GL_VERTEX_PROGRAM_POINT_SIZE, QM_FLAG(vertexProgramPointSize), kGLDirtyProgram,
           kGLDirtyVertexProgramPointSize));
  add(flag(GL_VERTEX_PROGRAM_TWO_SIDE, QM_FLAG(vertexProgramTwoSide), kGLDirtyProgram,
           kGLDirtyVertexProgramTwoSide, kCore));
  add(flag(GL_DEPTH_CLAMP, QM_FLAG(depthClamp), kGLDirtyTransform, kGLDirtyDepthClamp));
  add(flag(GL_VERTEX_SHADER_EXT, QM_FLAG(vertexShaderEXT), kGLDirtyProgram,
           kGLDirtyVertexShaderEXTEnable, kPaths));
  {
    GLCapabilityRow r = flag(GL_FRAGMENT_PROGRAM_ARB, QM_FLAG(fragmentProgramARB), kGLDirtyProgram,
                             kGLDirtyFragmentProgramEnable);
    r.bitsOff = kGLDirtyFragmentProgramEnable | kGLDirtyFragmentShaderATI;
    add(r);
  }
  add(flag(GL_TEXTURE_CUBE_MAP_SEAMLESS, QM_FLAG(cubeMapSeamless), kGLDirtyTransform,
           kGLDirtyCubeMapSeamless));
  add(flag(GL_POINT_SPRITE, QM_FLAG(pointSprite), kGLDirtyRaster, kGLDirtyPointSprite, kCore));
  add(flag(GL_DEPTH_BOUNDS_TEST_EXT, QM_FLAG(depthBoundsTest), kGLDirtyFragment,
           kGLDirtyDepthBoundsTest));
  add(flag(GL_STENCIL_TEST_TWO_SIDE_EXT, QM_FLAG(stencilTestTwoSide), kGLDirtyFragment,
           kGLDirtyStencilAll));
  add(flag(GL_FRAGMENT_SHADER_ATI, QM_FLAG(fragmentShaderATI), kGLDirtyProgram,
           kGLDirtyFragmentShaderATIEnable));
  add(flag(GL_RASTERIZER_DISCARD, QM_FLAG(rasterizerDiscard), kGLDirtyTransform,
           kGLDirtyRasterizerDiscard));
  add(flag(GL_FRAMEBUFFER_SRGB, QM_FLAG(framebufferSRGB), kGLDirtyTransform,
           kGLDirtyFramebufferSRGB));
  add(flag(GL_SAMPLE_MASK, QM_FLAG(sampleMask), kGLDirtyTransform, kGLDirtySampleMaskEnable));
  add(flag(GL_PRIMITIVE_RESTART, QM_FLAG(primitiveRestart), kGLDirtyTransform,
           kGLDirtyPrimitiveRestart));
  // Insertion sort: the rows above follow the enumerant order but for the
  // ranges, and a constexpr sort keeps the list readable.
  for (size_t i = 1; i < n; ++i)
    for (size_t j = i; j > 0 && t[j - 1].cap > t[j].cap; --j) std::swap(t[j - 1], t[j]);
  // The count travels with the rows so that the assertion below can compare it with the array's
  // size.
  return std::pair{t, n};
}

constexpr auto kBuilt = buildTable();
// A row left unfilled would have capability 0, and the index would then find 0 instead of leaving
// it to setUnlistedCapability.
static_assert(kBuilt.second == kBuilt.first.size(), "every row of the table is filled");

// The direct index from a capability to its row.
constexpr auto kCapNames = [] {
  // A separate static array of the names alone, because the index template takes it as a template
  // argument.
  std::array<uint32_t, kBuilt.first.size()> names{};
  for (size_t i = 0; i < names.size(); ++i) names[i] = kBuilt.first[i].cap;
  return names;
}();
// Row numbers fit a uint8_t, since the table has 98 rows.
constexpr GLNameIndex<uint8_t> kCapIndex = GLNameIndexOf<uint8_t, kCapNames>::kIndex;

// Also catches a capability entered twice: the index can give only one row for a name, so the
// other row would fail the comparison.
constexpr bool everyRowIndexed() {
  for (size_t i = 0; i < kCapNames.size(); ++i)
    if (kCapIndex.find(kCapNames[i]) != static_cast<int32_t>(i)) return false;
  return true;
}
static_assert(everyRowIndexed(), "the index finds every capability at its own row");

// Valid only for K::Flag rows; in the other kinds the index is not a byte offset.
uint8_t* flagByte(GLContext* gc, const GLCapabilityRow& r) {
  return reinterpret_cast<uint8_t*>(&gc->state.enables) + r.index;
}

// Marks the bits that belong to the new value. A row without a word, or without bits for that
// value, marks nothing; the pixel word has a marking function of its own.
void markRow(GLContext* gc, const GLCapabilityRow& r, uint8_t v) {
  const uint32_t bits = v ? r.bitsOn : r.bitsOff;
  if (!r.word || !bits) return;
  if (r.word == kGLDirtyPixel)
    __glMarkPixelDirty(gc, bits);
  else
    __glMarkGroupDirty(gc, r.word, bits);
}

void callDeviceHook(GLContext* gc, uint8_t slot) {
  __glDeviceNotify(gc, slot);
}

// Clamps rather than fails: an active unit past the last one acts on the last one. The TexGen case
// of switchRow reports an error instead.
uint32_t activeUnit(const GLContext* gc) {
  return std::min<uint32_t>(gc->activeTextureUnit, kGLTextureUnits - 1);
}

bool rgbaDrawable(const GLContext* gc) { return gc->config.rgbMode != 0; }

// setCapability sends only line stipple here, as the other Mode rows take the quick path. The bit
// in requestedModes says what drawing needs, which for line stipple can differ from what the
// application set.
void setModeFlag(GLContext* gc, const GLCapabilityRow& r, uint8_t v) {
  // Geometry waiting from a list belongs to the old modes, so it is drawn before they change.
  if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
  uint32_t bit = r.index;
  bool on = v != 0;
  // The application's flag is stored as given, but the mode is requested only if the pattern has
  // gaps. With pattern 0xFFFF every fragment is drawn, so stippling stays off while glIsEnabled
  // still answers true.
  if (r.cap == GL_LINE_STIPPLE) {
    gc->state.enables.lineStipple = v;
    on = on && gc->state.line.lineStipplePattern != 0xFFFF;
  }
  if (on)
    gc->state.deferred.requestedModes |= bit;
  else
    gc->state.deferred.requestedModes &= ~bit;
  // Has to follow the change to requestedModes.
  __glUpdateDeferredModesBit(gc);
}

// Enabling colour material first takes a waiting deferred colour, then
// applies the current colour to the selected material properties.
void applyColorMaterial(GLContext* gc) {
  GLCoreState& s = gc->state;
  // A colour still waiting is newer than current.color. Without this copy the material would take
  // the older colour; clearing the flag keeps it from being applied a second time.
  if (s.deferredFlags & kGLDeferredColor) {
    s.deferredFlags &= static_cast<uint16_t>(~kGLDeferredColor);
    std::copy(s.deferred.deferredColor, s.deferred.deferredColor + 4, s.current.color);
  }
  const GLLightingState& l = s.lighting;
  __glUpdateColorMaterial(gc, l.colorMaterialFace, l.colorMaterialMode, gc->state.current.color);
}

// Passes the switch to the client-state entries, so that glEnable(GL_VERTEX_ARRAY) and
// glEnableClientState have the same effect.
void setClientArray(uint32_t cap, uint8_t v) {
  if (v)
    __glexec_EnableClientState(cap);
  else
    __glexec_DisableClientState(cap);
}

// Runs a row; the Begin/End test has been made by the caller.
void switchRow(GLContext* gc, const GLCapabilityRow& r, uint8_t v) {
  // Cases that end in break have made a real change and go on to the array-path test at the
  // bottom; cases that return skip it.
  GLCoreState& s = gc->state;
  switch (r.kind) {
    case K::Flag: {
      uint8_t* f = flagByte(gc, r);
      if (*f == v) return;
      // Held geometry was specified under the old value, so it must be drawn before the flag is
      // stored. The other cases keep the same order.
      __glFlushHeldGeometry(gc);
      // Only on a change from off to on, and while the flag still reads off.
      if ((r.effects & kGLCapColorMaterial) && v && !*f) applyColorMaterial(gc);
      *f = v;
      // The flag is already stored when either hook call is made; the effect bit only decides
      // whether the hook comes before or after the marks.
      if (r.effects & kGLCapDeviceFirst) callDeviceHook(gc, r.deviceSlot);
      markRow(gc, r, v);
      if (!(r.effects & kGLCapDeviceFirst) && r.deviceSlot) callDeviceHook(gc, r.deviceSlot);
      break;
    }
    case K::Blend:  // a quick row: setCapability switches it
      return;
    case K::IndexLogicOp:
    case K::ColorLogicOp: {
      // The application's flag always follows, so that glIsEnabled answers
      // what was set; the effective flag only for the drawable's own kind.
      const bool index = r.kind == K::IndexLogicOp;
      // With an RGBA drawable, enabling GL_COLOR_LOGIC_OP sets colorLogicOp and logicOp, while
      // enabling GL_INDEX_LOGIC_OP sets only indexLogicOp. With a colour-index drawable the roles
      // swap.
      uint8_t& own = index ? s.enables.indexLogicOp : s.enables.colorLogicOp;
      const bool effective = rgbaDrawable(gc) != index && s.enables.logicOp != v;
      if (own == v && !effective) return;
      __glFlushHeldGeometry(gc);
      own = v;
      // Only the answer of glIsEnabled has changed, so there is nothing to mark.
      if (!effective) return;
      s.enables.logicOp = v;
      markRow(gc, r, v);
      break;
    }
    case K::TexGen: {
      const uint32_t u = gc->activeTextureUnit;
      // Texture generation is limited to units 0 to 7. The test comes before texGenEnables is
      // indexed.
      if (u > 7) {
        __glSetError(GL_INVALID_OPERATION);
        return;
      }
      uint8_t& f = s.textureUnits[u].texGenEnables[r.index];
      if (f == v) return;
      __glFlushHeldGeometry(gc);
      f = v;
      // One dirty bit per coordinate: index 2, the R coordinate, marks kGLUnitTexGenEnableS << 2.
      __glMarkUnitDirty(gc, static_cast<int>(u), kGLUnitTexGenEnableS << r.index);
      break;
    }
    case K::TexTarget: {
      // A colour-index drawable ignores the texture targets without raising an error.
      if (!rgbaDrawable(gc)) return;
      const uint32_t u = activeUnit(gc);
      uint8_t& f = s.textureUnits[u].targetEnables[r.index];
      if (f == v) return;
      __glFlushHeldGeometry(gc);
      f = v;
      // Several targets can be enabled on one unit at once, so the unit's state is updated as a
      // whole, after the flag is stored.
      __glUpdateUnitEnabledTarget(gc, static_cast<int>(u));
      break;
    }
    case K::ClipPlane: {
      __glFlushHeldGeometry(gc);
      // Plane i is bit i of the mask: plane 3 sets or clears 0x8.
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
      // Lights are marked one by one, so a change to one leaves the others as they were.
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
  // Reached only after a real change; a call that repeated the current value has already returned.
  if (r.effects & kGLCapPaths) __glInvalidateArrayPaths(gc, kGLInvalidateAttribs);
}

// The capability that has no row: glDisable's cube-map special case, else
// GL_INVALID_ENUM.
[[gnu::noinline]] void setUnlistedCapability(GLContext* gc, uint32_t cap, uint8_t v) {
  if (!v && (cap == 0 || cap == 0xF99999A0u)) {
    // A device that asks for it takes these values as a cube-map disable.
    uint64_t flags = 0;
    // The flags start at 0, so a device without this slot falls through to the error below.
    __glDeviceCall<kDevGetDeviceFlags>(gc, &flags);
    if (flags & 0x40) {
      // The table has a cube-map row, so the lookup cannot give null here. v is 0 on this path.
      switchRow(gc, *__glFindCapability(GL_TEXTURE_CUBE_MAP), v);
      return;
    }
  }
  __glSetError(GL_INVALID_ENUM);
}

// The rows the set operation runs without the general switch: a plain flag
// (marks and the array paths only), a mode bit other than line stipple, and
// the blend flags. Each keeps the flag's offset or mode bit, its dirty word
// with the word's summary bit, and the bits of either value.
enum : uint8_t { kSetGeneral, kSetFlag, kSetMode, kSetBlend };

// A compact copy of what the quick path needs from a row, at the same position as the full row in
// kBuilt. For kSetMode the index is the mode bit; for kSetFlag it is the flag's byte offset.
struct QuickRow {
  uint8_t how;
  uint8_t word;
  uint16_t index;
  uint32_t bits[2];  // marked when the flag becomes 0, 1
  uint16_t summary;
  uint8_t paths;
};
// The fields take 1 + 1 + 2 + 8 + 2 + 1 = 15 bytes, padded to 16 by the alignment of bits.
static_assert(sizeof(QuickRow) == 16);

// Sorts each row at compile time into one of the four ways. Whatever does not clearly fit stays
// kSetGeneral and goes through switchRow.
constexpr auto kQuick = [] {
  std::array<QuickRow, kBuilt.first.size()> q{};
  for (size_t i = 0; i < q.size(); ++i) {
    const GLCapabilityRow& r = kBuilt.first[i];
    // True only for words that markQuick can mark by itself. It excludes rows without a word and
    // the pixel word, which needs __glMarkPixelDirty.
    const bool groupWord = r.word > kGLDirtySummaryWord && r.word < kGLDirtyWordCount &&
                           r.word != kGLDirtyPixel;
    uint8_t how = kSetGeneral;
    // GL_SCISSOR_TEST passes and becomes kSetFlag. GL_COLOR_MATERIAL fails because of its slot and
    // its effect bit, and GL_CONVOLUTION_1D because of the pixel word and its hook.
    if (r.kind == K::Flag && groupWord && r.deviceSlot == 0 &&
        !(r.effects & (kGLCapColorMaterial | kGLCapDeviceFirst)))
      how = kSetFlag;
    else if (r.kind == K::Mode && r.cap != GL_LINE_STIPPLE)
      how = kSetMode;
    else if (r.kind == K::Blend && groupWord)
      how = kSetBlend;
    // The off bits come first so that the new value itself selects the entry.
    q[i] = {how, r.word, r.index, {r.bitsOff, r.bitsOn},
            static_cast<uint16_t>(groupWord ? __glDirtySummaryBit(r.word) : 0),
            static_cast<uint8_t>((r.effects & kGLCapPaths) != 0)};
  }
  return q;
}();

// The Blend case of switchRow does nothing, so a blend row left on the general path would make
// glEnable(GL_BLEND) silently have no effect.
constexpr bool quickWhereTheGeneralSwitchDoesNot() {
  for (size_t i = 0; i < kQuick.size(); ++i)
    if (kBuilt.first[i].kind == K::Blend && kQuick[i].how != kSetBlend) return false;
  return true;
}
static_assert(quickWhereTheGeneralSwitchDoesNot(), "the blend row is switched by the quick path");

// Marks a quick row's bits for value v (no bits, no marks).
inline void markQuick(GLContext* gc, const QuickRow& q, uint8_t v) {
  const uint32_t bits = q.bits[v != 0];
  if (!bits) return;
  GLDirtyState& d = gc->state.pendingDirty;
  // The word and its summary bit must be set together: __glValidateAndEmit looks only at the
  // summary to decide whether an update is needed.
  d.words[q.word] |= bits;
  d.words[kGLDirtySummaryWord] |= q.summary;
}

// A quick flag's change when geometry is held or the array paths follow:
// the flush first, the paths after the marks.
[[gnu::noinline]] void changeFlagFully(GLContext* gc, const QuickRow& q, uint8_t v) {
  // Also runs outside Begin/End for rows that invalidate the array paths; the flush has to come
  // before the store in either case.
  __glFlushHeldGeometry(gc);
  reinterpret_cast<uint8_t*>(&gc->state.enables)[q.index] = v;
  markQuick(gc, q, v);
  if (q.paths) __glInvalidateArrayPaths(gc, kGLInvalidateAttribs);
}

// The caller has already found that the flags differ and passes the eight new bytes in all.
[[gnu::noinline]] void changeBlendFully(GLContext* gc, const QuickRow& q, uint8_t v,
                                        uint64_t all) {
  __glFlushHeldGeometry(gc);
  memcpy(gc->state.enables.blend, &all, sizeof all);
  markQuick(gc, q, v);
}

// Changes the request only, not the flag in enables. Clearing index 0x2 masks with 0xFFFFFFFD and
// leaves the other modes alone.
inline void setModeBit(GLContext* gc, const QuickRow& q, uint8_t v) {
  uint32_t& modes = gc->state.deferred.requestedModes;
  if (v)
    modes |= q.index;
  else
    modes &= ~uint32_t(q.index);
  __glUpdateDeferredModesBit(gc);
}

// Draws the waiting list geometry with the old modes before the bit changes.
[[gnu::noinline]] void setModeAfterListGeometry(GLContext* gc, const QuickRow& q, uint8_t v) {
  __glFlushDeferredListGeometry(gc);
  setModeBit(gc, q, v);
}

// glEnable (v 1) or glDisable (v 0) of cap, the Begin/End test made. The
// usual rows run here, with no call but in their rare cases; the others go
// through switchRow.
[[gnu::always_inline]] inline void setCapability(GLContext* gc, uint32_t cap, uint8_t v) {
  const int32_t i = kCapIndex.find(cap);
  if (i < 0) [[unlikely]]
    return setUnlistedCapability(gc, cap, v);
  // kQuick and kBuilt share one order, so the one index serves both.
  const QuickRow& q = kQuick[static_cast<size_t>(i)];
  GLCoreState& s = gc->state;
  switch (q.how) {
    case kSetFlag: {
      uint8_t* f = reinterpret_cast<uint8_t*>(&s.enables) + q.index;
      if (*f == v) return;
      // Begin/End has been refused already, so any state other than outside means that geometry is
      // being held.
      if (gc->beginEndState != kGLOutsideBeginEnd || q.paths) return changeFlagFully(gc, q, v);
      *f = v;
      markQuick(gc, q, v);
      return;
    }
    case kSetMode:
      // No early test, and only deferred list geometry is drawn first.
      if (gc->beginEndState == kGLListGeometryPending) return setModeAfterListGeometry(gc, q, v);
      setModeBit(gc, q, v);
      return;
    case kSetBlend: {
      // The eight draw buffers' flags as one word.
      static_assert(sizeof s.enables.blend == sizeof(uint64_t));
      // Copies v into all eight bytes: 1 gives 0x0101010101010101 and 0 gives 0. This relies on v
      // being exactly 0 or 1.
      const uint64_t all = uint64_t(v) * 0x0101010101010101ull;
      uint64_t flags;
      memcpy(&flags, s.enables.blend, sizeof flags);
      // Equal only if all eight buffers already have the value. If just one of them has blending
      // on, both glEnable and glDisable count as a change.
      if (flags == all) return;
      if (gc->beginEndState != kGLOutsideBeginEnd) return changeBlendFully(gc, q, v, all);
      memcpy(s.enables.blend, &all, sizeof all);
      markQuick(gc, q, v);
      return;
    }
    default:
      return switchRow(gc, kBuilt.first[static_cast<size_t>(i)], v);
  }
}

void enableOrDisable(uint32_t cap, uint8_t v) {
  // The Begin/End test comes before the lookup, so an unknown capability inside a pair never
  // reaches the GL_INVALID_ENUM path.
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  setCapability(gc, cap, v);
}

// Reads state only; __glim_IsEnabled has already flushed and applied what was waiting.
GLboolean isEnabled(GLContext* gc, uint32_t cap) {
  const GLCoreState& s = gc->state;
  const GLCapabilityRow* r = __glFindCapability(cap);
  if (!r) {
    // Names that can be queried but have no row in the table. GL_PRIMITIVE_RESTART_NV reads the
    // same flag that GL_PRIMITIVE_RESTART switches.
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
      // Blending is kept per draw buffer; the query without an index answers for buffer 0.
      return s.enables.blend[0] != 0;
    case K::IndexLogicOp:
      // Both logic-op queries answer from the application's own flags, not from the effective
      // logicOp.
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
      // Mode rows keep no offset to their flag, so each is read by name. Line stipple is the one
      // left for the last return.
      if (cap == GL_DEPTH_TEST) return s.enables.depthTest != 0;
      if (cap == GL_POLYGON_OFFSET_FILL) return s.enables.polygonOffsetFill != 0;
      return s.enables.lineStipple != 0;
    case K::ClientArray:
      return __glIsClientStateEnabled(gc, cap);
  }
  return GL_FALSE;
}

// ---- the capabilities of each GL ES ----

// The switches GL ES 1.1 defines (point sprites are part of it), with the
// cube-map target whose texture generation the ES 1 table exports;
// glIsEnabled also answers its arrays, the matrix-palette weights among them.
constexpr uint32_t kES1Switches[] = {
    GL_POINT_SMOOTH,   GL_LINE_SMOOTH,      GL_CULL_FACE,     GL_LIGHTING,
    GL_COLOR_MATERIAL, GL_FOG,              GL_DEPTH_TEST,    GL_STENCIL_TEST,
    GL_NORMALIZE,      GL_ALPHA_TEST,       GL_DITHER,        GL_BLEND,
    GL_COLOR_LOGIC_OP, GL_SCISSOR_TEST,     GL_TEXTURE_2D,    GL_CLIP_PLANE0,
    GL_CLIP_PLANE1,    GL_CLIP_PLANE2,      GL_CLIP_PLANE3,   GL_CLIP_PLANE4,
    GL_CLIP_PLANE5,    GL_LIGHT0,           GL_LIGHT1,        GL_LIGHT2,
    GL_LIGHT3,         GL_LIGHT4,           GL_LIGHT5,        GL_LIGHT6,
    GL_LIGHT7,         GL_POLYGON_OFFSET_FILL, GL_RESCALE_NORMAL, GL_MULTISAMPLE,
    GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_ALPHA_TO_ONE, GL_SAMPLE_COVERAGE, GL_POINT_SPRITE,
    GL_TEXTURE_CUBE_MAP};
// Accepted by glIsEnabled only: definedByApi consults this list when answered is true, so glEnable
// refuses these names in an ES 1 context.
constexpr uint32_t kES1Arrays[] = {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY,
                                   GL_TEXTURE_COORD_ARRAY, GL_WEIGHT_ARRAY_ARB};
// GL ES 2's switches, with the sRGB write switch of the sRGB framebuffer
// feature its table enables; GL ES 3 adds rasterizer discard.
constexpr uint32_t kES2Switches[] = {GL_CULL_FACE,  GL_DEPTH_TEST,          GL_STENCIL_TEST,
                                     GL_DITHER,     GL_BLEND,               GL_SCISSOR_TEST,
                                     GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE,
                                     GL_SAMPLE_COVERAGE, GL_FRAMEBUFFER_SRGB};
constexpr uint32_t kES3Switches[] = {GL_RASTERIZER_DISCARD};

// A plain linear search; the lists are short and only ES contexts come here.
template <size_t N>
constexpr bool among(const uint32_t (&names)[N], uint32_t cap) {
  for (uint32_t n : names)
    if (n == cap) return true;
  return false;
}

// Whether the context's API defines cap; answered names also take the arrays
// that glIsEnabled reports.
bool definedByApi(const GLContext* gc, uint32_t cap, bool answered) {
  // ES 3 has no kind of its own here: it is kGLApiES2 with a requested major version of 3 or more.
  // Any other kind accepts every name and leaves unknown ones to the table.
  switch (gc->apiKind) {
    case kGLApiES1:
      return among(kES1Switches, cap) || (answered && among(kES1Arrays, cap));
    case kGLApiES2:
      return among(kES2Switches, cap) || (gc->requestedMajor >= 3 && among(kES3Switches, cap));
    default:
      return true;
  }
}

// glEnable and glDisable of a GL ES context: a capability of the table that
// its API does not define is an unknown one there; names without a row take
// the table's own path.
void enableOrDisableES(uint32_t cap, uint8_t v) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // GL_ALPHA_TEST has a row but is not among the ES 2 switches, so an ES 2 context gets
  // GL_INVALID_ENUM, while an ES 1 context goes on to setCapability.
  if (__glFindCapability(cap) && !definedByApi(gc, cap, false)) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  setCapability(gc, cap, v);
}

GLboolean isEnabledES(GLenum cap) {
  GLContext* gc = __glCurrentContext();
  if (!definedByApi(gc, cap, true)) {
    // Needed only on this path, where the Begin/End refusal takes precedence over the enum error;
    // __glim_IsEnabled makes the same test for names that are accepted.
    if (__glRefuseInsideBeginEnd(gc)) return GL_FALSE;
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return GL_FALSE;
  }
  return __glim_IsEnabled(cap);
}

}  // namespace

// Rows are in ascending order of capability and live in static storage, so the pointer stays valid
// and must not be freed.
const GLCapabilityRow* __glCapabilityRows() { return kBuilt.first.data(); }
size_t __glCapabilityRowCount() { return kBuilt.second; }

// Gives null for a name without a row, including some that glIsEnabled still answers, such as
// GL_SECONDARY_COLOR_ARRAY.
const GLCapabilityRow* __glFindCapability(uint32_t cap) {
  const int32_t i = kCapIndex.find(cap);
  return i < 0 ? nullptr : &kBuilt.first[static_cast<size_t>(i)];
}

// Makes no Begin/End or API test; both are up to the caller. The value must be 0 or 1, because
// flags are compared for equality and blending spreads the value over eight bytes.
void __glSetCapability(GLContext* gc, uint32_t cap, uint8_t value) { setCapability(gc, cap, value); }

void __glim_Enable(GLenum cap) { enableOrDisable(cap, 1); }
void __glim_Disable(GLenum cap) { enableOrDisable(cap, 0); }
// The ES 1 and ES 2 entries share one body; the current context's apiKind decides which
// capabilities are accepted.
void __glimES1_Enable(GLenum cap) { enableOrDisableES(cap, 1); }
void __glimES2_Enable(GLenum cap) { enableOrDisableES(cap, 1); }
void __glimES1_Disable(GLenum cap) { enableOrDisableES(cap, 0); }
void __glimES2_Disable(GLenum cap) { enableOrDisableES(cap, 0); }
GLboolean __glimES1_IsEnabled(GLenum cap) { return isEnabledES(cap); }
GLboolean __glimES2_IsEnabled(GLenum cap) { return isEnabledES(cap); }

// Uses the wider set of names, the one glIsEnabled answers, so in ES 1 the client arrays count as
// well.
bool __glCapabilityAnsweredByApi(const GLContext* gc, uint32_t cap) {
  return definedByApi(gc, cap, true);
}

// The exec dispatchers: every API kind runs the one body, on the context
// the dispatcher fetched.
void __glexec_Enable(GLenum cap) {
  GLContext* gc = __glCurrentContext();
  // The null test has to come first, as the later tests read the context. Without a context, or
  // with a kind above kGLApiES2, the call does nothing.
  if (!gc || gc->apiKind > kGLApiES2 || __glRefuseInsideBeginEnd(gc)) return;
  setCapability(gc, cap, 1);
}

void __glexec_Disable(GLenum cap) {
  GLContext* gc = __glCurrentContext();
  if (!gc || gc->apiKind > kGLApiES2 || __glRefuseInsideBeginEnd(gc)) return;
  setCapability(gc, cap, 0);
}

GLboolean __glim_IsEnabled(GLenum cap) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return GL_FALSE;
  // The query must see the state as the application left it. Mode switches are written to
  // requestedModes, while isEnabled reads flags such as depthTest, so deferred state is applied
  // before the answer is read.
  __glFlushHeldGeometry(gc);
  if (gc->state.deferredFlags) __glApplyDeferredCurrent(gc);
  return isEnabled(gc, cap);
}
