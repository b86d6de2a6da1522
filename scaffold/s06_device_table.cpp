// GL objects on the hardware side come later: the device-table slots that
// hold their operations get functions that do nothing and report nothing
// done; the raster-position pass only switches to the software set, and the
// empty hooks are empty anyway.
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"

// Supplies device-table functions, nearly all of which ignore their arguments and return 0. The
// few that act only repoint gc->deviceFunctions, the context's current function set, at either the
// hardware table or the software one. Starting a raster-position pass selects the software set;
// ending it, or ending a pixel operation, selects the hardware set again.
uint32_t __glQ7ExcDrawPixels(GLContext*, int32_t, int32_t, uint32_t, uint32_t, const void*) {
  return 0;
}
// The destination memory is not written, so after a 0 the caller still has whatever it held
// before.
uint32_t __glQ7ExcReadPixels(GLContext*, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t,
                            void*) {
  return 0;
}
uint32_t __glQ7ExcCopyPixels(GLContext*, int32_t, int32_t, int32_t, int32_t, uint32_t) {
  return 0;
}
uint32_t __glQ7ExcBitmap(GLContext*, int32_t, int32_t, const uint8_t*, GLBufferObject*, float, float,
                        float, float) {
  return 0;
}
void __glQ7ExcEmptyHook11(GLContext*, float, float, float, float) {}
uint32_t __glQ7ExcChoosePixelPath(GLContext*, uint32_t, uint32_t, int32_t, int32_t) { return 0; }
// The end of a pixel operation goes back to the hardware set.
uint32_t __glQ7ExcFreePixelPathResources(GLContext* gc, uint32_t) {
  // The hardware table is installed whatever set was current; no earlier choice is saved or
  // restored.
  gc->deviceFunctions = gc->deviceTable.slots;
  return 0;
}
// A raster-position pass runs on the software set.
uint32_t __glQ7ExcBeginRasterPos(GLContext* gc) {
  // The switch lasts until something repoints the set, so each pass needs its matching end call,
  // or later device calls keep going to the software functions.
  gc->deviceFunctions = gc->swDeviceFunctions.slots;
  return 0;
}
uint32_t __glQ7ExcEndRasterPos(GLContext* gc) {
  // Passes do not nest: after two begins, the first end already returns to the hardware set.
  gc->deviceFunctions = gc->deviceTable.slots;
  return 0;
}
uint32_t __glQ7ExcCollectDrawSurfaces(GLContext*) { return 0; }
uint32_t __glQ7ExcValidateTexture(GLContext*) { return 0; }
uint32_t __glQ7ExcCopyTexImage1D(GLContext*) { return 0; }
uint32_t __glQ7ExcCopyTexImage2D(GLContext*) { return 0; }
uint32_t __glQ7ExcCopyTexSubImage1D(GLContext*) { return 0; }
uint32_t __glQ7ExcCopyTexSubImage2D(GLContext*) { return 0; }
uint32_t __glQ7ExcCopyTexSubImage3D(GLContext*) { return 0; }
// The query functions leave the context untouched, so a begin leaves nothing behind for the end or
// the result call to find.
uint32_t __glQ7ExcBeginQuery(GLContext*) { return 0; }
uint32_t __glQ7ExcEndQuery(GLContext*) { return 0; }
uint32_t __glQ7ExcGetQueryResult(GLContext*) { return 0; }
uint32_t __glQ7ExcDeleteQuery(GLContext*) { return 0; }
uint32_t __glQ7ExcBeginConditionalRender(GLContext*) { return 0; }
uint32_t __glQ7ExcEndConditionalRender(GLContext*) { return 0; }
// Neither the operation nor the value is looked at, so every combination gives the same 0.
uint32_t __glQ7ExcAccum(GLContext*, uint32_t, float) { return 0; }
// Returns 1 where the program functions around it return 0, so the two results must not be merged
// into one shared stub.
uint32_t __glQ7ExcProgramNop(GLContext*) { return 1; }
uint32_t __glQ7ExcLinkProgram(GLContext*) { return 0; }
// The program is not examined, so the answer is 0 even for one that has just been through the link
// function above.
uint32_t __glQ7ExcIsProgramLinked(GLContext*, GLProgramObject*) { return 0; }
uint32_t __glQ7ExcDeleteProgram(GLContext*) { return 0; }
uint32_t __glQ7ExcUseProgram(GLContext*) { return 0; }
uint32_t __glQ7ExcCreateBindableUniform(GLContext*) { return 0; }
uint32_t __glQ7ExcDeleteBindableUniform(GLContext*) { return 0; }
// The uniform storage is not read or marked, so nothing in it shows that an upload was requested.
uint32_t __glQ7ExcUploadBindableUniform(GLContext*, GLUniformStorage*) { return 0; }
uint32_t __glQ7ExcOnBindDrawFramebuffer(GLContext*) { return 0; }
uint32_t __glQ7ExcOnBindReadFramebuffer(GLContext*) { return 0; }
uint32_t __glQ7ExcCreateRenderbuffer(GLContext*) { return 0; }
uint32_t __glQ7ExcDeleteRenderbuffer(GLContext*) { return 0; }
uint32_t __glQ7ExcRenderbufferStorage(GLContext*) { return 0; }
uint32_t __glQ7ExcBlitFramebuffer(GLContext*) { return 0; }
uint32_t __glQ7ExcFramebufferTexture(GLContext*) { return 0; }
uint32_t __glQ7ExcFramebufferRenderbuffer(GLContext*) { return 0; }
// The framebuffer object is not inspected; the result says nothing about its attachments.
uint32_t __glQ7ExcCheckReadFramebuffer(GLContext*, GLFramebufferObject*) { return 0; }
uint32_t __glQ7ExcChooseTexFormat(GLContext*) { return 0; }
uint32_t __glQ7ExcGetNumOfCounters(GLContext*) { return 0; }
uint32_t __glQ7ExcGetCounterInfo(GLContext*) { return 0; }
uint32_t __glQ7ExcEmptyHook200(GLContext*) { return 0; }
uint32_t __glQ7ExcDeleteCounter(GLContext*) { return 0; }
uint32_t __glQ7ExcBeginCounter(GLContext*) { return 0; }
uint32_t __glQ7ExcEndCounter(GLContext*) { return 0; }
uint32_t __glQ7ExcGetCounter(GLContext*) { return 0; }
uint32_t __glQ7ExcGetCounterLocation(GLContext*) { return 0; }
uint32_t __glQ7ExcFenceSync(GLContext*) { return 0; }
uint32_t __glQ7ExcDeleteSync(GLContext*) { return 0; }
// Returns at once with 0 and never blocks, since the fence function above creates nothing to wait
// for.
uint32_t __glQ7ExcClientWaitSync(GLContext*) { return 0; }
uint32_t __glQ7ExcShaderSource(GLContext*) { return 0; }
// The query object is left as it was, with no result stored in it.
uint32_t __glQ7ExcQueryCounter(GLContext*, GLQueryObject*) { return 0; }
