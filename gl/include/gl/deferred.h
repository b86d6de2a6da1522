// Deferred current values and write masks: the normal and colour given while
// they belong to the immediate-mode vertex layout, and the depth-test,
// polygon-offset-fill, line-stipple and write-mask state, recorded as asked
// for and applied only before something reads or draws with it.
#pragma once

#include <cstdint>

struct GLContext;

// ---- deferredFlags ----
inline constexpr uint16_t kGLDeferredModes = 0x1;       // requestedModes differs from applied
inline constexpr uint16_t kGLDeferredNormal = 0x4;      // deferredNormal is waiting
inline constexpr uint16_t kGLDeferredColor = 0x8;       // deferredColor is waiting
inline constexpr uint16_t kGLDeferredColorMasks = 0x10;  // requestedColorMasks differs from applied

// ---- requestedModes / appliedModes ----
inline constexpr uint32_t kGLModePolygonOffsetFill = 0x1;
inline constexpr uint32_t kGLModeDepthTest = 0x2;
inline constexpr uint32_t kGLModeDepthWrite = 0x4;
inline constexpr uint32_t kGLModeLineStipple = 0x8;  // enabled and the pattern is not 0xFFFF

// Brings the effective enables, the depth write mask and the colour-mask
// bytes in line with the requested words, marking what changed.
void __glApplyDeferredMasks(GLContext* gc);
// __glApplyDeferredCurrent, which also folds in the waiting normal and
// colour, and __glInitDeferredState (context creation: depth writes on, the
// three enables off, every colour channel writable) are declared with the
// core-state services (gl/core_state.h).

// Lighting: stores a colour into the material properties that pname selects
// on the given face(s), as glMaterialfv does.
void __glUpdateColorMaterial(GLContext* gc, uint32_t face, uint32_t pname, const float* values);
