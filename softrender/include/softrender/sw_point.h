// Point rasterisation: one-pixel, textured one-pixel, wide and antialiased
// points, each handing fragments to the state's fragment function.
#pragma once

#include <cstdint>

struct GLContext;
struct SwVertex;

void __glSwDrawPoint(GLContext* gc, SwVertex* vertex);
void __glSwDrawTexturedPoint(GLContext* gc, SwVertex* vertex);
void __glSwDrawWidePoint(GLContext* gc, SwVertex* vertex);
void __glSwDrawSmoothPoint(GLContext* gc, SwVertex* vertex);
// The coverage (0 to 1 in steps of 1/16) of the pixel whose lower-left
// corner is (dx, dy) from the point centre, for a squared radius.
float __glSwPointCoverage(float dx, float dy, float radiusSquared);
