// Programmable-shading initialisers, free and share functions of the context
// layer, until the EXT vertex shader API is built: their names live in
// empty tables that contexts share by reference.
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

void __glInitVertexShaderEXTState(GLContext* gc) {
  gc->objects.vertexShaderEXTNames = __glNewNameTableOfKind(gc, kGLNamesEXTVertexShaders, nullptr);
}

void __glFreeVertexShaderEXTState(GLContext* gc) {
  freeTable(gc, &gc->objects.vertexShaderEXTNames);
}

void __glShareVertexShadersEXT(GLContext* gc, GLContext* share) {
  shareTable(gc, &gc->objects.vertexShaderEXTNames, share->objects.vertexShaderEXTNames);
}

// EXT_vertex_shader variants, until the shading API keeps them: no variant
// has been generated, and variant 0 reads generic attribute 0.
uint32_t __glVariantCount(GLContext*) { return 0; }
uint32_t __glVariantAttribIndex(GLContext*, uint32_t) { return 0; }
uint32_t __glVariantComponents(GLContext*, uint32_t) { return 4; }
uint8_t __glVariantNormalized(GLContext*, uint32_t) { return 0; }

// Program-state services of validation, until the shading API is built: an
// EXT vertex shader is active when enabled and valid.
#include "gl/validate.h"

void __glUpdateVertexShaderEXTEnabled(GLContext* gc) {
  GLShadingState& sh = gc->state.shading;
  sh.vertexShaderEXTActive = gc->state.enables.vertexShaderEXT && sh.vertexShaderEXTValid;
}
