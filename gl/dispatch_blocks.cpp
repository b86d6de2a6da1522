// The dispatch blocks of a context: the installers that rewrite groups of
// slots from the generated slot tables, the one-time fill of the list-compile
// image, and the operations that switch or recopy blocks.
#include <GL/gl.h>

#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "gl/context.h"
#include "gl/dispatch_blocks.h"
#include "gl_gen/entries.h"
#include "gl/core_state.h"

namespace {

void writeSlots(GLEntryPoint* slots, const GLSlotFill* fills, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) slots[fills[i].slot] = fills[i].entry;
}

}  // namespace

uint64_t __glDispatchNop() { return 0; }
// The ignored entries of the list-compile block: those that return a value
// answer 0 (GL_FALSE).
uint64_t __glListExecNop() { return 0; }
uint32_t __glReturnZero() { return 0; }

GLenum __glim_GetGraphicsResetStatus() { return GL_NO_ERROR; }
GLenum __glimES2_GetGraphicsResetStatus() { return GL_NO_ERROR; }

void __glInitListExecSlots() {
  for (uint32_t slot : __glListExecSlots)
    __glListCompileImage.slots[slot] = __glDesktopImage.slots[slot];
}

void __glSetVertexSlots(GLEntryPoint* slots) {
  writeSlots(slots, __glVariantA, kGLVariantASlotCount);
}
void __glSetVertexSlotsRecord(GLEntryPoint* slots) {
  writeSlots(slots, __glVariantB, kGLVariantSlotCount);
}
void __glSetVertexSlotsCompare(GLEntryPoint* slots) {
  writeSlots(slots, __glVariantC, kGLVariantSlotCount);
}
void __glSetVertexSlotsCurrent(GLEntryPoint* slots) {
  writeSlots(slots, __glVariantD, kGLVariantSlotCount);
}
void __glSetCoreProfileSlots(GLEntryPoint* slots) {
  writeSlots(slots, __glCoreProfileEntries, kGLCoreProfileSlotCount);
}

void __glCopyStaticImages(GLContext* gc) {
  gc->es2Block = __glES2Image;
  gc->es1Block = __glES1Image;
  gc->insideBlock = __glDesktopImage;
  gc->outsideBlock = __glDesktopImage;
  gc->vertexCacheBlock = __glDesktopImage;
  gc->listCompileBlock = __glListCompileImage;
}

void __glInstallOutsideBlock(GLContext* gc) {
  gc->dispatchOffset = GL_BLOCK_OFFSET(outsideBlock);
  gc->currentExecBlock = &gc->outsideBlock;
}

void __glInstallNoopDispatch(GLContext* gc) {
  gc->insideBlock = __glNoopImage;
  gc->dispatchOffset = GL_BLOCK_OFFSET(insideBlock);
  gc->currentExecBlock = &gc->insideBlock;
}

void __glResetExecBlock(GLContext* gc) {
  if (gc->apiKind == kGLApiDesktop) gc->insideBlock = __glDesktopImage;
}

void __glRestoreExecBlock(GLContext* gc) {
  gc->insideBlock = __glDesktopImage;
  gc->dispatchOffset = gc->savedDispatchOffset;
}

void __glSaveDispatchOffset(GLContext* gc) { gc->savedDispatchOffset = gc->dispatchOffset; }

void __glRestorePlainDrawSlots(GLContext* gc) {
  __glDispatchSet<kSlotBegin>(&gc->outsideBlock, &__glim_Begin);
  __glDispatchCopy<kSlotDrawArrays, kSlotDrawElements, kSlotDrawArraysInstanced,
                   kSlotDrawElementsInstanced>(&gc->outsideBlock, &__glDesktopImage);
  // The array paths must be chosen again for the entries now in place.
  __glMarkAllDirty(gc);
}
