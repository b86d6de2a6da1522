// glRect: an axis-aligned rectangle replayed as glBegin(GL_QUADS), four
// glVertex2f and glEnd through the dispatch block in use, so that it behaves
// as that sequence would in every mode of the context (inside glBegin/glEnd
// and while a display list is compiled included). The block is looked up
// again before every call, since glBegin switches it.
#include <GL/gl.h>
#include <GL/glext.h>

#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/attrib_entries.h"

namespace {

template <uint32_t Slot>
GLSlotFn<Slot> slotOf(GLContext* gc) {
  return __glDispatchGet<Slot>(__glBlockAtOffset(gc, gc->dispatchOffset));
}

void rect(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) {
  GLContext* gc = __glCurrentContext();
  slotOf<kSlotBegin>(gc)(GL_QUADS);
  slotOf<kSlotVertex2f>(gc)(x1, y1);
  slotOf<kSlotVertex2f>(gc)(x2, y1);
  slotOf<kSlotVertex2f>(gc)(x2, y2);
  slotOf<kSlotVertex2f>(gc)(x1, y2);
  slotOf<kSlotEnd>(gc)();
}

}  // namespace

void __glim_Rectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) { rect(x1, y1, x2, y2); }
void __glim_Rectfv(const GLfloat* p1, const GLfloat* p2) { rect(p1[0], p1[1], p2[0], p2[1]); }
void __glim_Rectd(GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2) {
  rect(float(x1), float(y1), float(x2), float(y2));
}
void __glim_Rectdv(const GLdouble* p1, const GLdouble* p2) {
  rect(float(p1[0]), float(p1[1]), float(p2[0]), float(p2[1]));
}
void __glim_Recti(GLint x1, GLint y1, GLint x2, GLint y2) {
  rect(float(x1), float(y1), float(x2), float(y2));
}
void __glim_Rectiv(const GLint* p1, const GLint* p2) {
  rect(float(p1[0]), float(p1[1]), float(p2[0]), float(p2[1]));
}
void __glim_Rects(GLshort x1, GLshort y1, GLshort x2, GLshort y2) {
  rect(float(x1), float(y1), float(x2), float(y2));
}
void __glim_Rectsv(const GLshort* p1, const GLshort* p2) {
  rect(float(p1[0]), float(p1[1]), float(p2[0]), float(p2[1]));
}
