// Window mapping: viewport, depth range, depth bounds, scissor and user clip
// planes, and the window-space clip rectangle of the software rasteriser.
// __glSetViewportUnchecked, __glSetScissorUnchecked and __glUpdateScissorClip
// are declared with the core-state services (gl/core_state.h).
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

void __glim_Viewport(GLint x, GLint y, GLsizei width, GLsizei height);
void __glim_Scissor(GLint x, GLint y, GLsizei width, GLsizei height);
void __glim_DepthRangef(GLfloat zNear, GLfloat zFar);
void __glim_DepthRangex(GLfixed zNear, GLfixed zFar);
void __glim_ClipPlanef(GLenum plane, const GLfloat* equation);
void __glim_ClipPlanex(GLenum plane, const GLfixed* equation);

// The clip rectangle for a scissor box on a W x H drawable, before the
// y flip: (x0, y0, x1, y1), all 0 when nothing is inside.
void __glComputeScissorRect(const int32_t box[4], int32_t width, int32_t height, int32_t out[4]);
