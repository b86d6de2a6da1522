// Applying the deferred current values and write masks. Every comparison is
// against the value in the state group, not against the applied words, so a
// value restored behind the deferral's back (attribute pop, context copy)
// is brought back in line with what was requested.
#include "gl/deferred.h"

#include <array>
#include <cstring>

#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/core_state.h"

namespace {

// Stores the requested on/off value in an effective flag and marks it when
// it changes; the flag is compared as a truth value.
void applyFlag(GLContext* gc, uint8_t& flag, bool requested, int word, uint32_t bit) {
  if ((flag != 0) == requested) return;
  flag = requested ? 1 : 0;
  __glMarkGroupDirty(gc, word, bit);
}

// The four channel bytes (red, green, blue, alpha as 0 or 1) of each
// buffer's four mask bits.
constexpr auto kChannelBytes = [] {
  std::array<std::array<uint8_t, 4>, 16> bytes{};
  for (int bits = 0; bits < 16; ++bits)
    for (int channel = 0; channel < 4; ++channel) bytes[bits][channel] = (bits >> channel) & 1;
  return bytes;
}();

}  // namespace

void __glInitDeferredState(GLContext* gc) {
  GLDeferredState& d = gc->state.deferred;
  d.requestedModes = d.appliedModes = kGLModeDepthWrite;
  d.requestedColorMasks = d.appliedColorMasks = 0xFFFFFFFFu;
}

void __glApplyDeferredMasks(GLContext* gc) {
  GLCoreState& s = gc->state;
  GLDeferredState& d = s.deferred;
  const uint32_t modes = d.requestedModes;

  applyFlag(gc, s.enables.polygonOffsetFill, modes & kGLModePolygonOffsetFill, kGLDirtyRaster,
            kGLDirtyPolygonOffsetFill);
  applyFlag(gc, s.enables.depthTest, modes & kGLModeDepthTest, kGLDirtyFragment,
            kGLDirtyDepthTest);
  applyFlag(gc, s.enables.lineStippleEffective, modes & kGLModeLineStipple, kGLDirtyRaster,
            kGLDirtyLineStippleEnable);
  applyFlag(gc, s.depth.depthWriteMask, modes & kGLModeDepthWrite, kGLDirtyFragment,
            kGLDirtyDepthMask);

  uint8_t masks[8][4];
  for (int buffer = 0; buffer < 8; ++buffer)
    memcpy(masks[buffer], kChannelBytes[(d.requestedColorMasks >> (4 * buffer)) & 0xF].data(), 4);
  if (memcmp(masks, s.colorBuffer.colorMasks, sizeof masks) != 0) {
    memcpy(s.colorBuffer.colorMasks, masks, sizeof masks);
    __glMarkGroupDirty(gc, kGLDirtyFragment, kGLDirtyColorMasks);
  }

  s.deferredFlags &= static_cast<uint16_t>(~(kGLDeferredModes | kGLDeferredColorMasks));
  d.appliedColorMasks = d.requestedColorMasks;
  d.appliedModes = d.requestedModes;
}

void __glApplyDeferredCurrent(GLContext* gc) {
  GLCoreState& s = gc->state;
  GLDeferredState& d = s.deferred;

  if (s.deferredFlags & kGLDeferredNormal) {
    s.deferredFlags &= static_cast<uint16_t>(~kGLDeferredNormal);
    memcpy(s.current.normal, d.deferredNormal, sizeof s.current.normal);
  }
  if (s.deferredFlags & kGLDeferredColor) {
    s.deferredFlags &= static_cast<uint16_t>(~kGLDeferredColor);
    memcpy(s.current.color, d.deferredColor, sizeof s.current.color);
    if (s.enables.colorMaterial)
      __glUpdateColorMaterial(gc, s.lighting.colorMaterialFace, s.lighting.colorMaterialMode,
                              s.current.color);
  }
  if (s.deferredFlags & (kGLDeferredModes | kGLDeferredColorMasks)) __glApplyDeferredMasks(gc);
}
