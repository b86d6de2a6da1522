// The EXT_vertex_shader variant values: each command checks the variant id
// and hands the caller's pointer on to the four-component generic attribute
// command of the variant's bound attribute, through the block in force, so
// the value lands in the vertex being built inside glBegin/glEnd and in the
// current value outside.
#include <GL/gl.h>
#include <GL/glext.h>

#include "api_gen/dispatch_access.h"
#include "gl/context.h"
#include "gl/enable.h"
#include "gl/error.h"
#include "gl_gen/entries.h"

namespace {

template <uint32_t Slot, typename T>
void reissueVariant(GLuint id, const T* addr) {
  GLContext* gc = __glCurrentContext();
  const uint32_t variant = id & 0x1FFFFFFFu;
  if ((id & 0xE0000000u) != 0x20000000u || variant > __glVariantCount(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  const uint32_t attrib = __glVariantAttribIndex(gc, variant);
  GLDispatchTable* block = gc->currentExecBlock ? gc->currentExecBlock : &gc->outsideBlock;
  // An index in range that names no generated variant has no attribute:
  // nothing is stored, as for the variant's array.
  if (attrib >= 16) return;
  if (auto f = __glDispatchGet<Slot>(block)) f(attrib, addr);
}

}  // namespace

void __glim_VariantbvEXT(GLuint id, const GLbyte* addr) { reissueVariant<kSlotVertexAttrib4bv>(id, addr); }
void __glim_VariantsvEXT(GLuint id, const GLshort* addr) { reissueVariant<kSlotVertexAttrib4sv>(id, addr); }
void __glim_VariantivEXT(GLuint id, const GLint* addr) { reissueVariant<kSlotVertexAttrib4iv>(id, addr); }
void __glim_VariantfvEXT(GLuint id, const GLfloat* addr) { reissueVariant<kSlotVertexAttrib4fv>(id, addr); }
void __glim_VariantdvEXT(GLuint id, const GLdouble* addr) { reissueVariant<kSlotVertexAttrib4dv>(id, addr); }
void __glim_VariantubvEXT(GLuint id, const GLubyte* addr) { reissueVariant<kSlotVertexAttrib4ubv>(id, addr); }
void __glim_VariantusvEXT(GLuint id, const GLushort* addr) { reissueVariant<kSlotVertexAttrib4usv>(id, addr); }
void __glim_VariantuivEXT(GLuint id, const GLuint* addr) { reissueVariant<kSlotVertexAttrib4uiv>(id, addr); }
