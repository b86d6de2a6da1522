// Core GL state services the context layer and other modules call: context
// copy, viewport and scissor, dirty-state update, deferred current values,
// the extension string, and the initialisers and free functions of the core
// state groups.
#pragma once

#include <cstdint>

struct GLContext;
struct GLLimits;

void __glCopyContext(GLContext* dst, GLContext* src, uint32_t mask);
void __glSetViewportUnchecked(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height);
void __glSetScissorUnchecked(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height);
void __glMarkAllDirty(GLContext* gc);
void __glDeltaUpdate(GLContext* gc);
void __glApplyDeferredCurrent(GLContext* gc);
void __glInitDeferredState(GLContext* gc);
void __glUpdateScissorClip(GLContext* gc);
float __glClampLineWidth(const GLLimits* limits, float width);
void __glBuildExtensionString(GLContext* gc);
void __glInitAttribStacks(GLContext* gc);
void __glFreeAttribStacks(GLContext* gc);
void __glInitMatrixStacks(GLContext* gc);
void __glFreeMatrixStacks(GLContext* gc);
void __glInitFeedback(GLContext* gc);
void __glInitSelection(GLContext* gc);
void __glFreeSelection(GLContext* gc);
void __glInitFog(GLContext* gc);
void __glInitLighting(GLContext* gc);
void __glInitEvaluators(GLContext* gc);
void __glFreeEvaluators(GLContext* gc);

// The default GL state of a new context: the module initialisers in order
// (gl/modules.h) and the small initialisers of the basic state groups.
void __glInitContextState(GLContext* gc);
void __glInitCurrentValues(GLContext* gc);
void __glInitHints(GLContext* gc);
void __glInitColorBufferState(GLContext* gc);
void __glInitStencilState(GLContext* gc);
void __glInitDepthState(GLContext* gc);
void __glInitPointState(GLContext* gc);
void __glInitLineState(GLContext* gc);
void __glInitPolygonState(GLContext* gc);
void __glInitAccumState(GLContext* gc);
void __glInitMultisampleState(GLContext* gc);
