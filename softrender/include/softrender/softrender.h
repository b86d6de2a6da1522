// The software rasteriser: its device function set, its creation and
// derived-state update, clip state, raster position and selection, and its
// drawable set-up.
#pragma once

#include <cstdint>

struct GLContext;
struct GLDrawable;
struct GLRasterState;
struct GLTextureObject;
struct SwRasterStateRecord;

void __glSwCreateRasterizer(GLContext* gc);
void __glSwInitRasterState(GLContext* gc, SwRasterStateRecord* state);
void __glSwCreateClipState(GLContext* gc, void** state);
void __glSwFreeClipState(GLContext* gc, void** state);

// ---- the slots of the software set ----
uint32_t __glSwMakeCurrent(GLContext* gc);
uint32_t __glSwLoseCurrent(GLContext* gc, uint32_t realUnbind);
uint32_t __glSwDestroy(GLContext* gc);
void __glSwFlush(GLContext* gc);
void __glSwProcessRasterPos(GLContext* gc, float x, float y, float z, float w);
void __glSwUpdateDrawable(GLContext* gc);
void __glSwNop(GLContext* gc);
// Validates, and chooses the render function of a primitive; 1 when the
// software path took the draw.
uint32_t __glSwBeginPrimitive(GLContext* gc, uint32_t mode);
void __glSwReleaseObjectData(GLContext* gc, GLTextureObject* object);
// The render function that draws nothing.
void __glSwEmptyRender(GLContext* gc);

// A selection hit at the raster position's window z (GL_SELECT mode).
void __glSwSelectPoint(GLContext* gc, const GLRasterState* raster);

// ---- derived state ----
void __glSwValidateState(GLContext* gc);
// Validates when the accumulated dirty summary is set (and follows the
// drawables' buffer sets first).
void __glSwValidateIfDirty(GLContext* gc);
// Whether the state and its span arrays exist; records GL_OUT_OF_MEMORY
// when they do not.
bool __glSwReady(GLContext* gc);
void __glSwRefreshBufferSets(GLContext* gc);
void __glSwUpdateClampedColors(GLContext* gc);
void __glSwValidateBuffers(GLContext* gc);
void __glSwUpdateScaleFactors(GLContext* gc);
void __glUpdateComponentScaleTables(GLContext* gc);
bool __glSwClipCoversViewport(const GLContext* gc);
