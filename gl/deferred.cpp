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

// The channel bytes (red, green, blue, alpha as 0 or 1) of two buffers'
// eight mask bits: one row per mask byte, so four rows give all 32 bytes.
constexpr auto kChannelBytes = [] {
  std::array<std::array<uint8_t, 8>, 256> bytes{};
  for (int bits = 0; bits < 256; ++bits)
    for (int channel = 0; channel < 8; ++channel) bytes[bits][channel] = (bits >> channel) & 1;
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

  // Two buffers' channel bytes at a time, compared in place; copied only
  // when they differ.
  const uint32_t requested = d.requestedColorMasks;
  uint8_t* bytes = &s.colorBuffer.colorMasks[0][0];
  static_assert(sizeof s.colorBuffer.colorMasks == 4 * sizeof kChannelBytes[0]);
  const auto row = [&](int pair) -> const auto& {
    return kChannelBytes[(requested >> (8 * pair)) & 0xFF];
  };
  const auto differs = [&](int pair) { return memcmp(bytes + 8 * pair, row(pair).data(), 8) != 0; };
  if (differs(0) || differs(1) || differs(2) || differs(3)) {
    for (int pair = 0; pair < 4; ++pair) memcpy(bytes + 8 * pair, row(pair).data(), 8);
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
