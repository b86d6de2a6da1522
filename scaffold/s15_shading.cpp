// Programmable-shading initialisers, free and share functions of the context
// layer, until the ARB, ATI and EXT shading APIs are built: their names live
// in empty tables that contexts share by reference.
#include "driver/context.h"
#include "gl/nametable.h"
#include "gl/shading.h"

namespace {


void freeTable(GLContext* gc, GLNameTable** table) {
  __glFreeNameTable(gc, *table);
  *table = nullptr;
}

void shareTable(GLContext* gc, GLNameTable** mine, GLNameTable* theirs) {
  if (!theirs || *mine == theirs) return;
  __glFreeNameTable(gc, *mine);
  *mine = __glReferenceNameTable(gc, theirs);
}

}  // namespace

void __glInitATIFragmentShaderState(GLContext* gc) {
  gc->objects.atiFragmentShaderNames = __glNewNameTableOfKind(gc, kGLNamesATIFragmentShaders, nullptr);
}

void __glFreeProgramARBState(GLContext* gc) { freeTable(gc, &gc->objects.programNamesARB); }
void __glFreeATIFragmentShaderState(GLContext* gc) {
  freeTable(gc, &gc->objects.atiFragmentShaderNames);
}

void __glShareProgramsARB(GLContext* gc, GLContext* share) {
  shareTable(gc, &gc->objects.programNamesARB, share->objects.programNamesARB);
}
void __glShareATIFragmentShaders(GLContext* gc, GLContext* share) {
  shareTable(gc, &gc->objects.atiFragmentShaderNames, share->objects.atiFragmentShaderNames);
}

// Program-state services of validation, until the shading API is built: an
// ARB, EXT or ATI program is active when enabled and valid.
#include "gl/validate.h"

void __glUpdateVertexProgramEnabled(GLContext* gc) {
  GLShadingState& sh = gc->state.shading;
  sh.vertexProgramARBActive = gc->state.enables.vertexProgramARB && sh.vertexProgramARBValid;
}
void __glUpdateFragmentProgramEnabled(GLContext* gc) {
  GLShadingState& sh = gc->state.shading;
  sh.fragmentProgramARBActive = gc->state.enables.fragmentProgramARB && sh.fragmentProgramARBValid;
}
void __glUpdateATIFragmentShaderEnabled(GLContext* gc) {
  GLShadingState& sh = gc->state.shading;
  sh.fragmentShaderATIActive = gc->state.enables.fragmentShaderATI && sh.fragmentShaderATIValid;
}
