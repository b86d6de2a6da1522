// Lighting and material: the material batch split that lets glMaterial run
// between glBegin and glEnd, and the colour-material test.
#pragma once

#include <cstdint>

struct GLContext;

// Bookkeeping of a primitive whose vertices are drawn in parts because the
// material changed inside glBegin/glEnd (GLContext::materialSplit).
struct GLMaterialSplitState {
  uint32_t immSplitStart;  // first vertex of the batch no part has drawn; 0 with no split open
  uint32_t immSplitDrawn;  // vertices the parts of the open primitive drew
  void (*immSavedEnd)();   // the glEnd entry that __glEndSplitMaterialBatch stands in for
};

// Draws the vertices collected since the last part; final ends the primitive.
void __glSplitMaterialBatch(GLContext* gc, bool final);
// The glEnd entry while a split primitive is open.
void __glEndSplitMaterialBatch();
// A split primitive that cannot go on (no vertex buffer could be attached
// at make-current): the saved glEnd entry is put back and the bookkeeping
// cleared, without drawing.
void __glAbandonSplitMaterialBatch(GLContext* gc);
// Whether colour material drives property pname of face.
bool __glColorMaterialTracks(GLContext* gc, uint32_t face, uint32_t pname);
// __glUpdateColorMaterial is declared with the deferred state (gl/deferred.h).
