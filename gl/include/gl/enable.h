// Capabilities: the one table behind glEnable, glDisable and glIsEnabled,
// and the generic set operation the indexed enables use.
#pragma once

#include <cstddef>
#include <cstdint>

#include <GL/gl.h>

#include "api/glapi.h"
#include "gl/error.h"
#include "gl/context.h"
#include "gl/command.h"

// How a capability row is switched and answered.
enum class GLCapKind : uint8_t {
  Flag,          // one byte of GLEnableState at `index`
  Blend,         // all eight draw-buffer blend flags
  IndexLogicOp,  // indexLogicOp, effective on a colour-index drawable
  ColorLogicOp,  // colorLogicOp, effective on an RGBA drawable
  TexGen,        // texGen entry `index` of the active unit (units 0-7 only)
  TexTarget,     // target flag `index` (target index - 1) of the active unit
  ClipPlane,     // bit `index` of the clip-plane mask, no early test
  Light,         // light `index`
  Mode,          // deferred mode bit `index` (depth test, offset fill, stipple)
  ClientArray,   // becomes glEnableClientState / glDisableClientState
};

// Further effects of a row, run after the marks.
inline constexpr uint8_t kGLCapPaths = 0x1;          // re-arm the array paths (attribute form)
inline constexpr uint8_t kGLCapCoreRejected = 0x2;   // refused by the core-profile filter
inline constexpr uint8_t kGLCapColorMaterial = 0x4;  // enabling applies the current colour
inline constexpr uint8_t kGLCapDeviceFirst = 0x8;    // device slot called before the marks

struct GLCapabilityRow {
  uint32_t cap;
  GLCapKind kind;
  uint8_t effects;
  uint8_t word;        // dirty word of the marks, 0 for none; 39 marks the accumulated block
  uint8_t deviceSlot;  // device hook called with the context on a change, 0 for none
  uint16_t index;      // flag offset, plane, light, unit entry or mode bit (see kind)
  uint32_t bitsOn;     // bits marked when the flag becomes 1
  uint32_t bitsOff;    // bits marked when it becomes 0
};

// The rows in ascending capability order.
const GLCapabilityRow* __glCapabilityRows();
size_t __glCapabilityRowCount();
const GLCapabilityRow* __glFindCapability(uint32_t cap);

// The array enables of the bound vertex array object, as glIsEnabled
// answers them.
GLboolean __glIsClientStateEnabled(GLContext* gc, uint32_t cap);

// EXT_vertex_shader variants, read only: the variant counter (indices up to
// and including it are valid) and the generic attribute of a variant.
uint32_t __glVariantCount(GLContext* gc);
uint32_t __glVariantAttribIndex(GLContext* gc, uint32_t variant);

// The command bodies; the exec dispatchers and API variants are declared
// with the dispatch images.
void __glim_Enable(GLenum cap);
void __glim_Disable(GLenum cap);
GLboolean __glim_IsEnabled(GLenum cap);
void __glim_EnableClientState(GLenum cap);
void __glim_DisableClientState(GLenum cap);
void __glim_EnableVertexAttribArray(GLuint index);
void __glim_DisableVertexAttribArray(GLuint index);
void __glim_Enablei(GLenum cap, GLuint index);
void __glim_Disablei(GLenum cap, GLuint index);
GLboolean __glim_IsEnabledi(GLenum cap, GLuint index);

// glEnable (value 1) or glDisable (value 0) without the Begin/End test.
void __glSetCapability(GLContext* gc, uint32_t cap, uint8_t value);

// Whether the context's API defines cap for glIsEnabled and the state
// queries: every name on desktop GL, only their own on GL ES 1 and 2/3.
bool __glCapabilityAnsweredByApi(const GLContext* gc, uint32_t cap);

// ---- helpers of the state commands ----

// Recomputes the deferred-state bit after a change of the requested modes.
inline void __glUpdateDeferredModesBit(GLContext* gc) {
  if (gc->state.deferred.requestedModes != gc->state.deferred.appliedModes)
    gc->state.deferredFlags |= 0x1;
  else
    gc->state.deferredFlags &= static_cast<uint16_t>(~0x1u);
}

