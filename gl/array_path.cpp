// The array-path choice: the table of routines that the dispatch slots of
// glArrayElement and the array draws settle on, the chooser that picks a
// specialised glArrayElement for the interleaved layouts, the lazy entries
// that re-arm the slots after a state change, and the used-array mask.
#include <GL/gl.h>

#include "api/glapi.h"
#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "gl/error.h"
#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/command.h"
#include "gl/immediate.h"
#include "gl/vertex_array.h"

namespace {

// Points the slots back at the lazy entries, so the next call through one of them works out the
// paths again before it draws. glArrayElement is re-armed in both tables because it may be called
// inside glBegin/glEnd; the draw slots are re-armed only in the outside table.
void installLazyEntries(GLContext* gc) {
  GLDispatchTable* main = &gc->outsideBlock;
  __glDispatchSet<kSlotArrayElement>(main, &__glLazyArrayElement);
  __glDispatchSet<kSlotArrayElement>(&gc->insideBlock, &__glLazyArrayElement);
  __glDispatchSet<kSlotDrawArrays>(main, &__glLazyDrawArrays);
  __glDispatchSet<kSlotDrawElements>(main, &__glLazyDrawElements);
  __glDispatchSet<kSlotDrawArraysInstanced>(main, &__glLazyDrawArraysInstanced);
  __glDispatchSet<kSlotDrawElementsInstanced>(main, &__glLazyDrawElementsInstanced);
  __glDispatchSet<kSlotDrawElementsBaseVertex>(main, &__glLazyDrawElementsBaseVertex);
  __glDispatchSet<kSlotDrawElementsInstancedBaseVertex>(main,
                                                        &__glLazyDrawElementsInstancedBaseVertex);
}

// One specialised layout: the exact set of used arrays, plus the component count each of the four
// arrays must have. Components are floats, except that colorBytes asks for unsigned byte colours.
struct PathRow {
  // Compared for equality, not as a subset. In the rows 0x1 goes with position, 0x4 with normal,
  // 0x8 with colour and 0x100 with texture, so 0x10D = 0x100 + 0x8 + 0x4 + 0x1 uses all four.
  uint32_t usedMask;
  int8_t position;  // components; 0 = array not in the layout
  int8_t normal;
  int8_t color;
  bool colorBytes;  // colour of 4 unsigned bytes
  int8_t texture;
  void (*routine)(int32_t);
};

// Rows may share a mask and are then told apart by size and type: under 0x9, four colour bytes
// with a 3-float position give C4UB_V3F, while three colour floats give C3F_V3F. A new row needs a
// mask that agrees with its nonzero sizes, since a zero size is not checked against the array.
constexpr PathRow kPathRows[] = {
    {0x1, 2, 0, 0, false, 0, &__glArrayElement_V2F},
    {0x1, 3, 0, 0, false, 0, &__glArrayElement_V3F},
    {0x5, 3, 3, 0, false, 0, &__glArrayElement_N3F_V3F},
    {0x9, 2, 0, 4, true, 0, &__glArrayElement_C4UB_V2F},
    {0x9, 3, 0, 4, true, 0, &__glArrayElement_C4UB_V3F},
    {0x9, 3, 0, 3, false, 0, &__glArrayElement_C3F_V3F},
    {0xD, 3, 3, 4, false, 0, &__glArrayElement_C4F_N3F_V3F},
    {0x101, 3, 0, 0, false, 2, &__glArrayElement_T2F_V3F},
    {0x101, 4, 0, 0, false, 4, &__glArrayElement_T4F_V4F},
    {0x105, 3, 3, 0, false, 2, &__glArrayElement_T2F_N3F_V3F},
    {0x109, 3, 0, 4, true, 2, &__glArrayElement_T2F_C4UB_V3F},
    {0x109, 3, 0, 3, false, 2, &__glArrayElement_T2F_C3F_V3F},
    {0x10D, 3, 3, 4, false, 2, &__glArrayElement_T2F_C4F_N3F_V3F},
    {0x10D, 4, 3, 4, false, 4, &__glArrayElement_T4F_C4F_N3F_V4F},
};

// Tests component count and type only; stride is not looked at here. A size of 0 passes whatever
// the record holds, because the mask comparison has already ruled that array out.
bool arrayMatches(const GLVertexArrayRecord& r, int8_t size, bool bytes) {
  if (size == 0) return true;
  return r.size == size && r.type == (bytes ? GL_UNSIGNED_BYTE : GL_FLOAT);
}

// Falls back to the context's own default state when no array state is current, so callers get a
// usable pointer without a null check.
GLVertexArrayState* arrayState(GLContext* gc) {
  GLVertexArrayContext& va = gc->vertexArrays;
  return va.currentArrayState ? va.currentArrayState : &va.defaultArrayState;
}

}  // namespace

void __glResetArrayPaths(GLContext* gc) {
  GLArrayPaths& p = gc->vertexArrays.arrayPaths;
  p.arrayElement = &__glArrayElement_Generic;
  p.drawArrays = &__glexec_DrawArrays;
  p.drawElements = &__glexec_DrawElements;
  p.drawArraysInstanced = &__glexec_DrawArraysInstanced;
  p.drawElementsInstanced = &__glexec_DrawElementsInstanced;
  p.drawElementsBaseVertex = &__glexec_DrawElementsBaseVertex;
  p.drawElementsInstancedBaseVertex = &__glexec_DrawElementsInstancedBaseVertex;
}

// Only arrayElement is ever specialised; the draw routines stay as the reset leaves them.
void __glChooseArrayPaths(GLContext* gc) {
  // Resetting first means that both the early return and a search without a match end on the
  // generic routines, not on a choice left from an earlier state.
  __glResetArrayPaths(gc);
  const GLVertexArrayState* s = arrayState(gc);
  // One used array with its bit in bufferMask is enough to keep the generic path: used 0x109 with
  // bufferMask 0x100 gives 0x100 and returns.
  if (s->usedMask & s->bufferMask) return;
  const GLVertexArrayRecord* a = s->arrays;
  for (const PathRow& row : kPathRows) {
    if (row.usedMask != s->usedMask) continue;
    if (!arrayMatches(a[kGLArrayPosition], row.position, false)) continue;
    if (!arrayMatches(a[kGLArrayNormal], row.normal, false)) continue;
    if (!arrayMatches(a[kGLArrayColor], row.color, row.colorBytes)) continue;
    if (!arrayMatches(a[kGLArrayTexCoord0], row.texture, false)) continue;
    gc->vertexArrays.arrayPaths.arrayElement = row.routine;
    return;
  }
}

// The attribute form also marks the needed mask stale, and when the mark is already set it returns
// without installing again, so a run of attribute changes does the work once. Other forms re-arm
// the slots on each call.
void __glInvalidateArrayPaths(GLContext* gc, GLArrayInvalidation form) {
  if (form == kGLInvalidateAttribs) {
    if (gc->imm.immNeededStale) return;
    gc->imm.immNeededStale = 1;
  }
  installLazyEntries(gc);
}

// Brings the active mask, the used arrays and the chosen routines up to date, in that order, since
// each is derived from the one before. Lazy entries must call this before they read arrayPaths.
void __glPrepareArrayPaths(GLContext* gc, uint32_t mode) {
  GLImmediateState& imm = gc->imm;
  // Inside glBegin/glEnd the open primitive's layout was built for the
  // attributes active at its glBegin: they stay so until glEnd, and stale
  // state is recomputed at the next glBegin or draw.
  if (gc->beginEndState == kGLInsideBeginEnd) {
    // Reuses the mask fixed earlier and ignores mode; the stale mark stays set for later.
    __glUpdateUsedArrays(gc, imm.immActiveMask);
    return;
  }
  if (imm.immNeededStale) {
    __glComputeNeededAttribs(gc);
    imm.immNeededStale = 0;
  }
  // An attribute counts only if current state needs it and the primitive mode allows it.
  const uint32_t active = imm.immNeededMask & __glImmPrimitiveMask(mode);
  imm.immActiveMask = active;
  __glUpdateUsedArrays(gc, active);
}

// Derives the used mask from the active attributes and enabled arrays, and runs the chooser only
// when a choice bit is set.
void __glUpdateUsedArrays(GLContext* gc, uint32_t active) {
  GLVertexArrayContext& va = gc->vertexArrays;
  GLVertexArrayState* s = arrayState(gc);
  uint32_t used = active & s->enabledMask;
  // Bit 0x10000 follows position: active 0x9 with enabled 0x10009 first gives 0x9, then 0x10009.
  // No row has that bit, so such a layout takes the generic routine.
  if ((active & 0x1) && (s->enabledMask & 0x10000)) used |= 0x10000;
  if (used != s->usedMask) {
    s->usedMask = used;
    va.arrayPathFlags |= kGLArrayUsedChanged;
  } else {
    va.arrayPathFlags &= ~kGLArrayUsedChanged;
  }
  if (va.arrayPathFlags & kGLArrayChoiceBits) {
    __glChooseArrayPaths(gc);
    // A forced choice is spent once the chooser has run; without a run, the bit survives the final
    // masking and waits for the next call.
    va.arrayPathFlags &= ~kGLArrayForceChoice;
  }
  // Saved before the flags are cut down, so this draw can still see what changed, including a new
  // used mask.
  va.arrayChangesAtDraw = va.arrayPathFlags;
  va.arrayPathFlags &= kGLArrayForceChoice;
}

// ---- the lazy entries ----

void __glLazyArrayElement(int32_t i) {
  GLContext* gc = __glCurrentContext();
  __glPrepareArrayPaths(gc, gc->imm.immPrimMode);
  void (*routine)(int32_t) = gc->vertexArrays.arrayPaths.arrayElement;
  // The slot is patched in the table now executing, or in the outside table when none is set.
  GLDispatchTable* table = gc->currentExecBlock ? gc->currentExecBlock : &gc->outsideBlock;
  __glDispatchSet<kSlotArrayElement>(table, routine);
  routine(i);
}

void __glLazyDrawArrays(uint32_t mode, int32_t first, int32_t count) {
  GLContext* gc = __glCurrentContext();
  // A refused call leaves before anything is prepared or patched, so the slot stays lazy.
  if (__glRefuseInsideBeginEnd(gc)) return;
  __glPrepareArrayPaths(gc, gc->imm.immPrimMode);
  auto routine = gc->vertexArrays.arrayPaths.drawArrays;
  __glDispatchSet<kSlotDrawArrays>(&gc->outsideBlock, routine);
  routine(mode, first, count);
}

void __glLazyDrawArraysInstanced(uint32_t mode, int32_t first, int32_t count, int32_t instances) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  __glPrepareArrayPaths(gc, gc->imm.immPrimMode);
  auto routine = gc->vertexArrays.arrayPaths.drawArraysInstanced;
  __glDispatchSet<kSlotDrawArraysInstanced>(&gc->outsideBlock, routine);
  routine(mode, first, count, instances);
}

namespace {

// The element entries judge the mode before they settle.
GLContext* elementEntry(uint32_t mode) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return nullptr;
  // Modes run from 0 to 0x0D here; GL_PATCHES, 0x0E, is refused. The test must precede the
  // preparation, which uses mode to look up a primitive mask.
  if (mode > GL_TRIANGLE_STRIP_ADJACENCY) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  __glPrepareArrayPaths(gc, mode);
  return gc;
}

}  // namespace

void __glLazyDrawElements(uint32_t mode, int32_t count, uint32_t type, const void* indices) {
  GLContext* gc = elementEntry(mode);
  if (!gc) return;
  // Read only after elementEntry has returned, since the preparation may have rewritten the
  // routines.
  auto routine = gc->vertexArrays.arrayPaths.drawElements;
  __glDispatchSet<kSlotDrawElements>(&gc->outsideBlock, routine);
  routine(mode, count, type, indices);
}

void __glLazyDrawElementsInstanced(uint32_t mode, int32_t count, uint32_t type,
                                   const void* indices, int32_t instances) {
  GLContext* gc = elementEntry(mode);
  if (!gc) return;
  auto routine = gc->vertexArrays.arrayPaths.drawElementsInstanced;
  __glDispatchSet<kSlotDrawElementsInstanced>(&gc->outsideBlock, routine);
  routine(mode, count, type, indices, instances);
}

void __glLazyDrawElementsBaseVertex(uint32_t mode, int32_t count, uint32_t type,
                                    const void* indices, int32_t base) {
  GLContext* gc = elementEntry(mode);
  if (!gc) return;
  auto routine = gc->vertexArrays.arrayPaths.drawElementsBaseVertex;
  __glDispatchSet<kSlotDrawElementsBaseVertex>(&gc->outsideBlock, routine);
  routine(mode, count, type, indices, base);
}

void __glLazyDrawElementsInstancedBaseVertex(uint32_t mode, int32_t count, uint32_t type,
                                             const void* indices, int32_t instances,
                                             int32_t base) {
  GLContext* gc = elementEntry(mode);
  if (!gc) return;
  auto routine = gc->vertexArrays.arrayPaths.drawElementsInstancedBaseVertex;
  __glDispatchSet<kSlotDrawElementsInstancedBaseVertex>(&gc->outsideBlock, routine);
  routine(mode, count, type, indices, instances, base);
}
