// The state translation's helpers (the translation itself is declared with
// the other draw steps in device/draw_steps.h): the per-mode primitive class
// and the hardware stencil operation codes.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;

// 1 for GL_POINTS, 2 for the line modes, 3 for the others (modes 0-13).
constexpr uint32_t __glQ7ExcPrimitiveClass(uint32_t mode) {
  switch (mode) {
    case 0x0:  // GL_POINTS
      return 1;
    case 0x1: case 0x2: case 0x3:  // GL_LINES, GL_LINE_LOOP, GL_LINE_STRIP
    case 0xA: case 0xB:            // and their adjacency forms
      return 2;
    default:
      return 3;
  }
}

// GL_KEEP 0, GL_ZERO 1, GL_REPLACE 2, GL_INCR 3, GL_DECR 4, GL_INVERT 5,
// GL_INCR_WRAP 6, GL_DECR_WRAP 7; any other value 0.
uint32_t __glQ7ExcStencilOpCode(uint32_t op);

// Provided by the driver beside context creation: uploads the polygon
// stipple pattern into the stipple texture when it changed.
void __glQ7ExcUpdatePolygonStipple(GLContext* gc, HwContext* hwc);
