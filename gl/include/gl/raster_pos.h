// The raster position: glRasterPos through the short fixed-function path or
// the software vertex pipeline, and glWindowPos in window coordinates.
#pragma once

#include <cstdint>

struct GLContext;

// drawBlockFlags bits under which glRasterPos keeps the previous position.
inline constexpr uint32_t kGLRasterPosBlockMask = 0x100000 | 0x4000 | 0x2000;

// Whether the position may take the short path: no vertex or fragment
// program stage, clip plane, lighting, fog, distance attenuation or enabled
// texture target, and GL_RENDER mode.
bool __glRasterPosShortPath(const GLContext* gc);
// The short path: transform by the combined modelview-projection matrix,
// clip against the view volume, map to the window.
void __glFastRasterPos(GLContext* gc, const float v[4]);
// Viewport and depth-range mapping of clip coordinates c: window x, y
// (flipped for a y-inverted window drawable), z and 1 / c.w.
void __glRasterPosToWindow(GLContext* gc, const float c[4], float out[4]);
// Whether window y is stored flipped: no draw framebuffer object bound and
// the draw drawable is y-inverted.
bool __glRasterPosFlipped(const GLContext* gc);
