// The software rasteriser: its device function set, clip state, raster
// position and selection, and its drawable set-up.
#pragma once

#include <cstdint>

struct GLContext;
struct GLDrawable;
struct GLRasterState;

void __glSwCreateRasterizer(GLContext* gc);
void __glSwCreateClipState(GLContext* gc, void** state);
void __glSwFreeClipState(GLContext* gc, void** state);
// Software slot 11: one raster position through the software vertex
// pipeline, filling GLRasterState.
void __glSwProcessRasterPos(GLContext* gc, float x, float y, float z, float w);
// A selection hit at the raster position's window z (GL_SELECT mode).
void __glSwSelectPoint(GLContext* gc, const GLRasterState* raster);
// Sets up the software rasteriser's state of a drawable; 1 on success.
uint32_t __glSwInitDrawable(GLDrawable* drawable);
