// Feedback and selection output of the software rasteriser: vertices,
// points, lines and triangles as feedback records, the pixel-operation
// tokens, and selection hits.
#pragma once

#include <cstdint>

#include "softrender/sw_vertex.h"

struct GLContext;
struct GLRasterState;

void __glSwFeedbackVertex(GLContext* gc, const SwVertex* vertex);
void __glSwFeedbackPoint(GLContext* gc, const SwVertex* vertex);
void __glSwFeedbackLine(GLContext* gc, SwVertex* vertex0, SwVertex* vertex1);
void __glSwFeedbackTriangle(GLContext* gc, SwVertex* vertex0, SwVertex* vertex1,
                            SwVertex* vertex2);
void __glSwFeedbackBitmap(GLContext* gc, const SwVertex* rasterVertex);
void __glSwFeedbackDrawPixels(GLContext* gc, const SwVertex* rasterVertex);
void __glSwFeedbackCopyPixels(GLContext* gc, const SwVertex* rasterVertex);
// The raster position as a vertex for the pixel-operation tokens.
void __glSwRasterVertex(GLContext* gc, SwVertex* out);
void __glSwSelectLine(GLContext* gc, const SwVertex* vertex0, const SwVertex* vertex1);
void __glSwSelectTriangle(GLContext* gc, const SwVertex* vertex0, const SwVertex* vertex1,
                          const SwVertex* vertex2);
// A hit with a vertex's window z.
void __glSwSelectVertex(GLContext* gc, const SwVertex* vertex);
