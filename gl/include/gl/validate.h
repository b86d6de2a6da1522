// Program and texture-unit validation: the two steps of the delta update
// that work out which programmable stages are usable and which texture each
// unit really samples, and the services of the object and shading modules
// they call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/state.h"

struct GLContext;

// drawBlockFlags bits of these steps (the sampler-conflict bit, which drops
// no draw, is kGLDrawBlockSamplerConflict of gl/draw.h).
inline constexpr uint32_t kGLDrawBlockVertexUnusable = 0x2000;
inline constexpr uint32_t kGLDrawBlockFragmentUnusable = 0x4000;
inline constexpr uint32_t kGLDrawBlockGeometryUnusable = 0x40000;
inline constexpr uint32_t kGLDrawBlockUniformBuffers = 0x200000;

// The default sampler bindings without a GLSL program: fragment slot i reads
// unit i, every other slot no unit.
extern const uint32_t __glDefaultSamplerBindings[kGLSamplerSlots];

// Steps of __glDeltaUpdate: the program word (pending word 40) and the
// marked texture units. Each runs only when its pending state is nonzero.
void __glValidateProgramState(GLContext* gc);
void __glValidateTextureUnits(GLContext* gc);

// ---- services of the object and shading modules ----
bool __glIsTextureComplete(GLContext* gc, GLTextureObject* texture);
void __glUpdateSamplerUnitTargets(GLContext* gc);
void __glUpdateVertexProgramEnabled(GLContext* gc);
void __glUpdateFragmentProgramEnabled(GLContext* gc);
void __glUpdateVertexShaderEXTEnabled(GLContext* gc);
void __glUpdateATIFragmentShaderEnabled(GLContext* gc);
// An enabled ARB vertex or fragment program that no GLSL stage replaces is
// not valid: glBegin and the draws refuse with GL_INVALID_OPERATION.
bool __glARBProgramInvalid(const GLContext* gc);

// ---- comparison of live values with their mirrors (the delta update's steps) ----
namespace gldelta {

// Values compare exactly; floats compare as floats, so a NaN never equals
// its mirror and is sent again every time its bit is marked.
template <typename T>
bool same(const T& a, const T& b) {
  return a == b;
}
template <typename T, size_t N>
bool same(const T (&a)[N], const T (&b)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}
template <typename T>
void assign(T& dst, const T& src) {
  dst = src;
}
template <typename T, size_t N>
void assign(T (&dst)[N], const T (&src)[N]) {
  for (size_t i = 0; i < N; ++i) assign(dst[i], src[i]);
}

inline bool allSame() { return true; }
template <typename T, typename... R>
bool allSame(T& live, T& mirror, R&... rest) {
  return same(live, mirror) && allSame(rest...);
}
inline void assignAll() {}
template <typename T, typename... R>
void assignAll(T& live, T& mirror, R&... rest) {
  assign(mirror, live);
  assignAll(rest...);
}

// A marked group, given as (live, mirror) pairs: an unchanged group drops
// its bit, a changed one is copied into the mirror.
template <typename W, typename... V>
void filterMarked(W& word, W bit, V&... pairs) {
  if (allSame(pairs...))
    word &= ~bit;
  else
    assignAll(pairs...);
}

// One value or group of values under its dirty bit. The bit test stays in
// the caller, so an unmarked group costs a test and no call.
template <typename W, typename... V>
[[gnu::always_inline]] inline void filter(W& word, W bit, V&... pairs) {
  if (word & bit) filterMarked(word, bit, pairs...);
}

}  // namespace gldelta
