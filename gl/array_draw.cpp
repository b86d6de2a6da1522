// The array draw commands: glDrawArrays, glDrawElements and their instanced,
// ranged, base-vertex and multi-draw forms, glArrayElement and
// glPrimitiveRestartIndex. Each draw checks its arguments, applies deferred
// state, describes the draw and hands it to the array draw core; when the
// device cannot fetch an array directly the draw is made again through
// glBegin, glArrayElement and glEnd. Line loops and triangle fans with
// primitive restart are rewritten into lines and triangles on the CPU.
#include "gl/array_draw.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "api/glapi.h"
#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "gl/drawable.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl_gen/entries.h"
#include "gl/command.h"
#include "gl/dirty.h"
#include "gl/draw.h"
#include "gl/immediate.h"
#include "gl/core_state.h"
#include "gl/lists.h"
#include "gl/vertex_array.h"

#ifndef GL_PATCHES
// Serves as the highest mode that __glCheckDrawMode accepts for GL ES 2 contexts when the GL
// headers lack the name.
#define GL_PATCHES 0x000E
#endif

namespace {


void deferred(GLContext* gc) {
  if (gc->state.deferredFlags) __glApplyDeferredCurrent(gc);
}

// Draws without a base vertex pass 0, so the base of an earlier draw cannot shift their elements.
// An unchanged value returns early and leaves the transform group clean.
void setBaseVertex(GLContext* gc, int32_t base) {
  if (gc->vertexArrays.baseVertex == base) return;
  gc->vertexArrays.baseVertex = base;
  __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyIndexKind);
}

bool validType(uint32_t type) {
  return type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT || type == GL_UNSIGNED_INT;
}

// Any type other than byte or short counts as four bytes, so the type must have passed validType
// before it gets here.
uint32_t indexBytes(uint32_t type) {
  return type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : 4;
}

// The end is exclusive: first 10 with 5 vertices is stored as start 10, end 15, count 5.
void setRange(GLContext* gc, uint32_t start, uint32_t end) {
  gc->vertexArrays.drawRangeStart = start;
  gc->vertexArrays.drawRangeEnd = end;
  gc->draw.drawFirst = start;
  gc->draw.drawCount = end - start;
}

// The pointer is an address in client memory or, with an element buffer bound, a byte offset into
// that buffer.
void setIndices(GLContext* gc, uint32_t count, uint32_t type, const void* indices) {
  gc->draw.drawIndexCount = count;
  gc->draw.drawIndices = indices;
  gc->draw.drawIndexType = type;
}

// Keeps the low 32 bits of a 64-bit sum, so adding never overflows a signed int. Index 0xFFFFFFFF
// with base 1 becomes 0; index 2 with base -5 becomes -3.
int32_t arrayIndex(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// A draw whose arrays cannot be fetched directly, again through immediate
// mode. Out of line: the draws that need it are rare.
[[gnu::noinline]] void redrawArraysAsVertices(GLContext* gc, uint32_t mode, int32_t first,
                                              int32_t count) {
  // The request is used up before the vertices are issued, so it does not carry over to a later
  // draw.
  gc->draw.drawFallback = 0;
  __glim_Begin(mode);
  // The sum is taken in 64 bits because first + i may pass INT32_MAX. It then wraps to a negative
  // index, which __glim_ArrayElement refuses with GL_INVALID_VALUE.
  for (int32_t i = 0; i < count; ++i) __glim_ArrayElement(arrayIndex(int64_t(first) + i));
  __glim_End();
}

void redrawArrays(GLContext* gc, uint32_t mode, int32_t first, int32_t count) {
  if (gc->draw.drawFallback) redrawArraysAsVertices(gc, mode, first, count);
}

// Takes the application's own mode, count and indices, even after a restart rewrite: the End/Begin
// pair below splits the primitive instead. The buffer is passed in because drawElements may have
// unbound it by now.
void redrawElements(GLContext* gc, GLBufferObject* buffer, uint32_t mode, uint32_t count,
                    uint32_t type, const void* indices, int32_t base) {
  if (!gc->draw.drawFallback) return;
  gc->draw.drawFallback = 0;
  auto* list = static_cast<uint32_t*>(gc->imports.malloc(nullptr, size_t(count) * 4));
  if (!list) {
    __glSetError(GL_OUT_OF_MEMORY);
    return;
  }
  // May be smaller than count when the buffer ends early or cannot be mapped; the loop uses n so
  // that unset list entries are not read.
  const uint32_t n = __glReadIndices(gc, buffer, count, type, indices, list);
  // With primitive restart on, the restart index ends the primitive and
  // begins the next one: it names no element and is not read.
  const bool restarts = gc->state.enables.primitiveRestart != 0;
  const uint32_t restart = gc->vertexArrays.primitiveRestartIndex;
  __glim_Begin(mode);
  // An index that the base vertex makes negative names no element: it is
  // skipped, not read.
  for (uint32_t i = 0; i < n; ++i) {
    // The raw index is compared, before the base vertex is added, so a base cannot create or hide
    // a restart.
    if (restarts && list[i] == restart) {
      __glim_End();
      __glim_Begin(mode);
      continue;
    }
    // The base is added here because __glim_ArrayElement sets the context's base vertex to 0.
    // Index 5 with base 100 fetches element 105.
    const int32_t element = arrayIndex(int64_t(list[i]) + base);
    if (element >= 0) __glim_ArrayElement(element);
  }
  __glim_End();
  gc->imports.free(nullptr, list);
}

// The clear the platform asked for before this draw: the rectangle is
// cleared to zero in tiles through the scissor box. Out of line: a request
// is rare.
[[gnu::noinline]] void clearRequestedRectangle(GLContext* gc) {
  GLVertexArrayContext& va = gc->vertexArrays;
  GLCoreState& s = gc->state;
  // The state changed below belongs to the application; it is copied here and put back after the
  // last tile.
  const uint8_t scissorTest = s.enables.scissorTest;
  int32_t scissor[4];
  memcpy(scissor, s.viewport.scissor, sizeof scissor);
  uint32_t clearColor[4];
  memcpy(clearColor, s.colorBuffer.clearColor, sizeof clearColor);
  const uint8_t alphaTest = s.enables.alphaTest;
  const uint8_t blend = s.enables.blend[0];

  // Held geometry was issued under the application's state, so it has to go out before blend,
  // scissor and clear colour change.
  __glFlushHeldGeometry(gc);
  s.enables.blend[0] = 0;
  s.enables.alphaTest = 0;
  s.enables.scissorTest = 1;
  memset(s.colorBuffer.clearColor, 0, sizeof s.colorBuffer.clearColor);
  __glMarkGroupDirty(gc, kGLDirtyFragment, kGLDirtyAlphaTest | kGLDirtyBlendEnables |
                                               kGLDirtyClearColor | kGLDirtyScissorTest);

  const int32_t* r = va.pendingClearRect;
  // The rectangle is x, y, width, height. The far edges are summed in 64 bits so that a large
  // origin plus size cannot overflow; a zero or negative size runs no tile.
  const int64_t right = int64_t(r[0]) + r[2];
  const int64_t top = int64_t(r[1]) + r[3];
  for (int64_t x = r[0]; x < right;) {
    const int64_t restW = right - x;
    // Tiles are 128 wide until fewer than 256 remain, and the last one takes the rest. A width of
    // 600 gives 128, 128, 128 and 216, so no narrow strip is left over. Heights are split the same
    // way.
    const int64_t w = restW < 256 ? restW : 128;
    for (int64_t y = r[1]; y < top;) {
      const int64_t restH = top - y;
      const int64_t h = restH < 256 ? restH : 128;
      s.viewport.scissor[0] = static_cast<int32_t>(x);
      s.viewport.scissor[1] = static_cast<int32_t>(y);
      s.viewport.scissor[2] = static_cast<int32_t>(w);
      s.viewport.scissor[3] = static_cast<int32_t>(h);
      // The scissor box is what limits the clear to this tile, so it is marked and emitted before
      // every device clear.
      __glMarkGroupDirty(gc, kGLDirtyFragment, kGLDirtyScissor);
      __glValidateAndEmit(gc);
      __glDeviceCall<kDevClear>(gc, GL_COLOR_BUFFER_BIT);
      y += h;
    }
    x += w;
  }

  s.enables.scissorTest = scissorTest;
  memcpy(s.viewport.scissor, scissor, sizeof scissor);
  memcpy(s.colorBuffer.clearColor, clearColor, sizeof clearColor);
  s.enables.alphaTest = alphaTest;
  s.enables.blend[0] = blend;
  // The restored values differ from what was last emitted; without these marks the next draw could
  // run with the clear's state.
  __glMarkGroupDirty(gc, kGLDirtyFragment, kGLDirtyAlphaTest | kGLDirtyBlendEnables |
                                               kGLDirtyClearColor | kGLDirtyScissorBits);
}

void carryOutClearRequest(GLContext* gc) {
  if (gc->vertexArrays.pendingColorClear) clearRequestedRectangle(gc);
}

// glDrawArrays and glDrawElements of GL ES 2 and 3 choose their paths in the
// body: their dispatch block has no lazy entries.
void prepareES2Paths(GLContext* gc, const uint32_t* mode) {
  // Other API kinds return at once. A caller with a mode gets the full path choice; glDrawArrays
  // passes null and refreshes just the used arrays, from the needed mask it has brought up to date
  // beforehand.
  if (gc->apiKind != kGLApiES2) return;
  if (mode)
    __glPrepareArrayPaths(gc, *mode);
  else
    __glUpdateUsedArrays(gc, gc->imm.immNeededMask);
}

}  // namespace

// Relies on the primitive enums running upward from GL_POINTS = 0, so one upper limit per API is
// enough. Desktop stops at 0xD, GL ES 1 at 6 and GL ES 2 at 0xE.
bool __glCheckDrawMode(uint32_t mode, uint32_t apiKind) {
  const uint32_t last = apiKind == kGLApiDesktop ? GL_TRIANGLE_STRIP_ADJACENCY
                        : apiKind == kGLApiES1   ? GL_TRIANGLE_FAN
                        : apiKind == kGLApiES2   ? GL_PATCHES
                                                 : 0;
  // For an unknown kind the limit is 0, which would still admit GL_POINTS; the second test refuses
  // kinds above kGLApiES2.
  if (mode <= last && apiKind <= kGLApiES2) return true;
  __glSetError(GL_INVALID_ENUM);
  return false;
}

// Decides whether the stream groups already recorded in the draw state still describe the current
// arrays. The answer starts as yes, and any difference in use, format, buffer, pointer or divisor
// turns it to no.
void __glCheckArrayStreams(GLContext* gc) {
  GLVertexArrayContext& va = gc->vertexArrays;
  GLDrawState& d = gc->draw;
  d.streamsUnchanged = 1;
  const uint32_t changes = va.arrayChangesAtDraw | va.arrayPathFlags;
  // The accumulated changes are consumed here, so they count against one draw. The path flags are
  // read but left set.
  va.arrayChangesAtDraw = 0;
  if (changes & (kGLArrayUsedChanged | kGLArrayFormatChanged) || !va.currentArrayState) {
    d.streamsUnchanged = 0;
    return;
  }
  const GLVertexArrayRecord* arrays = va.currentArrayState->arrays;
  const uint32_t groups = d.streamGroupCount < kGLMaxStreamGroups ? d.streamGroupCount : 0;
  for (uint32_t g = 0; g < groups; ++g) {
    const GLStreamGroup& group = d.streamGroups[g];
    const uint32_t members = group.count < kGLMaxStreamDescs ? group.count : kGLMaxStreamDescs;
    if (members == 0) continue;
    // The remainder keeps a recorded attribute number inside the array table.
    const GLVertexArrayRecord& first = arrays[group.descs[0].attribute % kGLArraySlotCount];
    for (uint32_t k = 0; k < members; ++k) {
      const GLStreamDesc& desc = group.descs[k];
      const GLVertexArrayRecord& rec = arrays[desc.attribute % kGLArraySlotCount];
      // Client groups keep their pointers relative to the group's base.
      const uint64_t saved =
          group.base ? reinterpret_cast<uintptr_t>(group.base) + desc.offset : desc.offset;
      // A group is fetched from one buffer, so its members must still share the buffer of the
      // first.
      if (k > 0 && rec.bufferName != first.bufferName) d.streamsUnchanged = 0;
      // A client group with base 0x1000 and a member at offset 12 matches if the array's pointer
      // is still 0x100C. Without a base the offset itself is compared with the pointer.
      if (reinterpret_cast<uintptr_t>(rec.pointer) != saved || rec.divisor != desc.divisor)
        d.streamsUnchanged = 0;
    }
    if (!d.streamsUnchanged) return;
  }
}

// ---- index reading and the restart rewrite ----

GLBufferObject* __glCurrentElementBuffer(GLContext* gc, uint32_t* name) {
  // A bound vertex array object supplies its own element buffer; otherwise the context's binding
  // slot 1 is used.
  const GLVertexArrayObject* vao = gc->vertexArrays.boundVertexArrayObject;
  uint32_t n = vao ? vao->elementBufferName : gc->objects.bufferBindings[1].name;
  GLBufferObject* buffer =
      vao ? vao->elementBuffer : static_cast<GLBufferObject*>(gc->objects.bufferBindings[1].object);
  // Name 0 means the indices are in client memory, so an object pointer still held in the binding
  // is ignored.
  if (n == 0) buffer = nullptr;
  if (name) *name = n;
  return buffer;
}

// Widens the indices to 32 bits in out, which must have room for count entries, and returns how
// many were stored. Client memory is read for the full count, while a buffer can shorten it. The
// type must already be valid.
uint32_t __glReadIndices(GLContext* gc, GLBufferObject* buffer, uint32_t count, uint32_t type,
                         const void* indices, uint32_t* out) {
  const uint32_t bytes = indexBytes(type);
  const unsigned char* src = static_cast<const unsigned char*>(indices);
  void* mapped = nullptr;
  if (buffer) {
    // The offset and count come from the application: read only what lies
    // inside the buffer's storage.
    const uint64_t offset = reinterpret_cast<uintptr_t>(indices);
    // A 100-byte buffer read from offset 90 as shorts has (100 - 90) / 2 = 5 indices. The
    // comparison comes first because an offset past the end would make the unsigned subtraction
    // wrap.
    const uint64_t available = offset < buffer->size ? (buffer->size - offset) / bytes : 0;
    if (available < count) count = static_cast<uint32_t>(available);
    mapped = count ? __glDeviceCall<kDevMapIndexBuffer>(gc, buffer) : nullptr;
    // Nothing to read and a failed mapping end alike: zero indices, with no error set here.
    if (!mapped) count = 0;
    src = static_cast<const unsigned char*>(mapped) + offset;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* p = src + size_t(i) * bytes;
    if (bytes == 1) {
      out[i] = *p;
    } else if (bytes == 2) {
      uint16_t v;
      // The application's offset need not be aligned to the index size, so the value is copied
      // bytewise rather than read through a typed pointer.
      memcpy(&v, p, 2);
      out[i] = v;
    } else {
      memcpy(&out[i], p, 4);
    }
  }
  if (mapped) __glDeviceCall<kDevUnmapIndexBuffer>(gc, buffer);
  return count;
}

// True when a line loop or triangle fan could meet the restart index. An index type too narrow to
// hold the value can never match it: restart 0xFFFF with byte indices needs no rewrite.
bool __glNeedsRestartRewrite(GLContext* gc, uint32_t mode, uint32_t type) {
  if (!gc->state.enables.primitiveRestart) return false;
  if (mode != GL_LINE_LOOP && mode != GL_TRIANGLE_FAN) return false;
  const uint32_t restart = gc->vertexArrays.primitiveRestartIndex;
  if (type == GL_UNSIGNED_BYTE) return restart < 256;
  if (type == GL_UNSIGNED_SHORT) return restart < 65536;
  return true;
}

// Returns a list the caller frees through gc->imports, or null when memory runs out or no run is
// long enough to draw. On null the count is 0 and *outMode is untouched. A fan needs at least 3
// indices, or count - 2 below leaves nothing or wraps; drawElements checks this first.
uint32_t* __glRewriteRestartPrimitive(GLContext* gc, uint32_t mode, uint32_t count, uint32_t type,
                                      const void* indices, uint32_t* outCount, uint32_t* outMode) {
  *outCount = 0;
  const bool loop = mode == GL_LINE_LOOP;
  auto* in = static_cast<uint32_t*>(gc->imports.malloc(nullptr, size_t(count) * 4));
  if (!in) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  const uint32_t n = __glReadIndices(gc, __glCurrentElementBuffer(gc, nullptr), count, type,
                                     indices, in);
  // The worst case is one unbroken run: 8 fan indices make 6 triangles, or 18 entries, and 8 loop
  // indices make 8 lines, or 16. Splitting the run with restarts only lowers the total.
  const size_t capacity = loop ? size_t(2) * count : size_t(3) * (count - 2);
  auto* out = static_cast<uint32_t*>(gc->imports.malloc(nullptr, capacity * 4));
  if (!out) {
    gc->imports.free(nullptr, in);
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  const uint32_t restart = gc->vertexArrays.primitiveRestartIndex;
  uint32_t written = 0;
  uint32_t runStart = 0;
  // The extra pass at i == n closes the last run as a restart would, without reading in[n].
  for (uint32_t i = 0; i <= n; ++i) {
    if (i < n && in[i] != restart) continue;
    const uint32_t runLength = i - runStart;
    const uint32_t* e = in + runStart;
    if (loop && runLength >= 2) {
      for (uint32_t k = 0; k + 1 < runLength; ++k) {
        out[written++] = e[k];
        out[written++] = e[k + 1];
      }
      out[written++] = e[runLength - 1];
      out[written++] = e[0];
    } else if (!loop && runLength >= 3) {
      // The first index of the run is the hub of its triangles: the fan 0 1 2 3 R 4 5 6 becomes 0
      // 1 2, 0 2 3 and 4 5 6.
      for (uint32_t k = 1; k + 1 < runLength; ++k) {
        out[written++] = e[0];
        out[written++] = e[k];
        out[written++] = e[k + 1];
      }
    }
    runStart = i + 1;
  }
  gc->imports.free(nullptr, in);
  // Nothing to draw is not an error; the caller sees the same null as for failed memory and skips
  // the draw.
  if (written == 0) {
    gc->imports.free(nullptr, out);
    return nullptr;
  }
  *outCount = written;
  *outMode = loop ? GL_LINES : GL_TRIANGLES;
  return out;
}

// ---- glDrawArrays ----

void __glim_DrawArrays(uint32_t mode, int32_t first, int32_t count) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!__glCheckDrawMode(mode, gc->apiKind)) return;
  if (first < 0 || count < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (count == 0) return;
  // From here on draw state changes, so geometry held from earlier commands goes out first, under
  // the state it was issued with.
  __glFlushHeldGeometry(gc);
  deferred(gc);
  setBaseVertex(gc, 0);
  GLImmediateState& imm = gc->imm;
  // The attributes a draw needs can depend on its mode, so a new mode forces the mask to be
  // computed again even when nothing marked it stale.
  if (imm.immNeededStale || mode != gc->draw.drawMode) {
    __glComputeNeededAttribs(gc);
    imm.immNeededStale = 0;
  }
  imm.immActiveMask = imm.immNeededMask;
  prepareES2Paths(gc, nullptr);
  // Clears the index count an earlier element draw may have left.
  gc->draw.drawIndexCount = 0;
  // Both values are non-negative here, and the sum is unsigned, so it cannot overflow a signed
  // int.
  setRange(gc, static_cast<uint32_t>(first), static_cast<uint32_t>(first) + uint32_t(count));
  __glCheckArrayStreams(gc);
  __glValidateArrayDraw(gc, mode, 1);
  // Comes after validation, so that a fallback raised during the draw is answered within the same
  // call.
  redrawArrays(gc, mode, first, count);
  carryOutClearRequest(gc);
}

void __glim_DrawArraysInstanced(uint32_t mode, int32_t first, int32_t count, int32_t instances) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (mode > GL_TRIANGLE_STRIP_ADJACENCY) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (instances < 0 || count < 0 || first < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (count == 0) return;
  __glFlushHeldGeometry(gc);
  deferred(gc);
  setBaseVertex(gc, 0);
  // Zero instances is valid and draws nothing, but held geometry and deferred state have already
  // been dealt with.
  if (instances == 0) return;
  gc->draw.drawIndexCount = 0;
  setRange(gc, static_cast<uint32_t>(first), static_cast<uint32_t>(first) + uint32_t(count));
  __glCheckArrayStreams(gc);
  __glValidateArrayDraw(gc, mode, static_cast<uint32_t>(instances));
  redrawArrays(gc, mode, first, count);
}

// ---- the element draws ----

namespace {

// Selects which arguments drawElements honours; the public entries pass neutral values for the
// rest. kPlain alone takes its mode limit from the API kind and prepares the GL ES 2 paths.
enum ElementKind { kPlain, kBaseVertex, kInstanced, kInstancedBaseVertex, kRange, kRangeBaseVertex };

// False means stop, either with an error set or because there is nothing to draw. Instances and
// the range are tested just for the kinds that use them.
bool checkElementArgs(GLContext* gc, ElementKind kind, uint32_t mode, int32_t count,
                      uint32_t type, int32_t instances, uint32_t start, uint32_t end) {
  if (__glRefuseInsideBeginEnd(gc)) return false;
  if (kind == kPlain) {
    if (!__glCheckDrawMode(mode, gc->apiKind)) return false;
  } else if (mode > GL_TRIANGLE_STRIP_ADJACENCY) {
    __glSetError(GL_INVALID_ENUM);
    return false;
  }
  const bool instanced = kind == kInstanced || kind == kInstancedBaseVertex;
  const bool ranged = kind == kRange || kind == kRangeBaseVertex;
  if (count < 0 || (instanced && instances < 0) || (ranged && start > end)) {
    __glSetError(GL_INVALID_VALUE);
    return false;
  }
  // Tested before the type, so an empty draw with a bad type raises no error.
  if (count == 0) return false;
  if (!validType(type)) {
    __glSetError(GL_INVALID_ENUM);
    return false;
  }
  return true;
}

// A range draw settles the glDrawElements slot the way its lazy entry would.
void settleElementSlot(GLContext* gc, uint32_t mode, bool baseVertex) {
  // The outside-Begin/End table is the one changed. A slot that no longer holds its lazy entry is
  // left as it is.
  GLDispatchTable* main = &gc->outsideBlock;
  const bool lazy =
      baseVertex ? __glDispatchGet<kSlotDrawElementsBaseVertex>(main) == &__glLazyDrawElementsBaseVertex
                 : __glDispatchGet<kSlotDrawElements>(main) == &__glLazyDrawElements;
  if (!lazy) return;
  __glPrepareArrayPaths(gc, mode);
  const GLArrayPaths& p = gc->vertexArrays.arrayPaths;
  if (baseVertex)
    __glDispatchSet<kSlotDrawElementsBaseVertex>(main, p.drawElementsBaseVertex);
  else
    __glDispatchSet<kSlotDrawElements>(main, p.drawElements);
}

void drawElements(ElementKind kind, uint32_t mode, int32_t count, uint32_t type,
                  const void* indices, int32_t instances, int32_t base, uint32_t start,
                  uint32_t end) {
  GLContext* gc = __glCurrentContext();
  if (!checkElementArgs(gc, kind, mode, count, type, instances, start, end)) return;
  __glFlushHeldGeometry(gc);
  deferred(gc);
  const bool ranged = kind == kRange || kind == kRangeBaseVertex;
  const bool hasBase = kind == kBaseVertex || kind == kInstancedBaseVertex || kind == kRangeBaseVertex;
  const bool instanced = kind == kInstanced || kind == kInstancedBaseVertex;
  if (kind == kPlain) prepareES2Paths(gc, &mode);
  if (ranged) settleElementSlot(gc, mode, kind == kRangeBaseVertex);
  if (instanced && instances == 0) return;
  __glCheckArrayStreams(gc);

  GLVertexArrayContext& va = gc->vertexArrays;
  // The API's end is inclusive and setRange's is not: range 4 to 9 is stored as 4, 10, count 6.
  // Without a range the locked arrays supply one, and failing that it is left empty.
  if (ranged)
    setRange(gc, start, end + 1);
  else if (va.arraysLocked)
    setRange(gc, static_cast<uint32_t>(va.lockedFirst),
             static_cast<uint32_t>(va.lockedFirst) + static_cast<uint32_t>(va.lockedCount));
  else
    setRange(gc, 0, 0);
  setBaseVertex(gc, hasBase ? base : 0);
  setIndices(gc, static_cast<uint32_t>(count), type, indices);

  const uint32_t n = instanced ? static_cast<uint32_t>(instances) : 1;
  uint32_t elementName = 0;
  // Taken before the rewrite, which may unbind the buffer: the name is needed to bind it again and
  // the object for the fallback redraw.
  GLBufferObject* elementBuffer = __glCurrentElementBuffer(gc, &elementName);
  uint32_t* rewritten = nullptr;
  // Fans of up to 3 indices and loops of fewer than 3 skip the rewrite and are drawn as given.
  if (__glNeedsRestartRewrite(gc, mode, type) &&
      ((mode == GL_TRIANGLE_FAN && count > 3) || (mode == GL_LINE_LOOP && count >= 3))) {
    uint32_t newCount = 0;
    uint32_t newMode = mode;
    rewritten = __glRewriteRestartPrimitive(gc, mode, static_cast<uint32_t>(count), type, indices,
                                            &newCount, &newMode);
    // After a null result no array draw is made.
    if (rewritten) {
      setIndices(gc, newCount, GL_UNSIGNED_INT, rewritten);
      // The rewritten indices are in client memory; with an element buffer still bound their
      // address would be taken as an offset into it.
      if (elementName) __glexec_BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
      __glValidateArrayDraw(gc, newMode, n);
    }
  } else {
    __glValidateArrayDraw(gc, mode, n);
  }
  redrawElements(gc, elementBuffer, mode, static_cast<uint32_t>(count), type, indices,
                 hasBase ? base : 0);
  // Runs after the draw has read the list, and puts back the application's element buffer binding.
  if (rewritten) {
    gc->imports.free(nullptr, rewritten);
    if (elementName) __glexec_BindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementName);
  }
}

}  // namespace

// This and the next five entries differ in the kind they pass; a count of 1 instance, base 0 and
// range 0 to 0 stand in for arguments the form lacks.
void __glim_DrawElements(uint32_t mode, int32_t count, uint32_t type, const void* indices) {
  drawElements(kPlain, mode, count, type, indices, 1, 0, 0, 0);
}
void __glim_DrawElementsBaseVertex(uint32_t mode, int32_t count, uint32_t type,
                                   const void* indices, int32_t base) {
  drawElements(kBaseVertex, mode, count, type, indices, 1, base, 0, 0);
}
void __glim_DrawElementsInstanced(uint32_t mode, int32_t count, uint32_t type,
                                  const void* indices, int32_t instances) {
  drawElements(kInstanced, mode, count, type, indices, instances, 0, 0, 0);
}
void __glim_DrawElementsInstancedBaseVertex(uint32_t mode, int32_t count, uint32_t type,
                                            const void* indices, int32_t instances, int32_t base) {
  drawElements(kInstancedBaseVertex, mode, count, type, indices, instances, base, 0, 0);
}
void __glim_DrawRangeElements(uint32_t mode, uint32_t start, uint32_t end, int32_t count,
                              uint32_t type, const void* indices) {
  drawElements(kRange, mode, count, type, indices, 1, 0, start, end);
}
void __glim_DrawRangeElementsBaseVertex(uint32_t mode, uint32_t start, uint32_t end, int32_t count,
                                        uint32_t type, const void* indices, int32_t base) {
  drawElements(kRangeBaseVertex, mode, count, type, indices, 1, base, start, end);
}

// ---- multi-draws: one call of the settled (or lazy) slot per non-empty draw ----

namespace {

// A negative draw count, or any negative count, refuses the whole call.
bool refuseNegativeCounts(const int32_t* counts, int32_t n) {
  // The scan ends at the first negative count and runs before any draw, so a refused call draws
  // nothing. A null array is not scanned; the callers return on it afterwards.
  bool negative = n < 0;
  for (int32_t i = 0; counts && i < n && !negative; ++i) negative = counts[i] < 0;
  if (negative) __glSetError(GL_INVALID_VALUE);
  return negative;
}

}  // namespace

void __glim_MultiDrawArrays(uint32_t mode, const int32_t* firsts, const int32_t* counts, int32_t n) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc) || refuseNegativeCounts(counts, n)) return;
  if (n < 1 || !firsts || !counts) return;
  for (int32_t i = 0; i < n; ++i) {
    if (counts[i] < 1) continue;
    // The slot is read anew for each draw because the first one may replace a lazy entry with the
    // settled function. Errors in the mode or in a first value are left to that function.
    __glDispatchGet<kSlotDrawArrays>(&gc->outsideBlock)(mode, firsts[i], counts[i]);
  }
}

void __glim_MultiDrawElements(uint32_t mode, const int32_t* counts, uint32_t type,
                              const void* const* indices, int32_t n) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc) || refuseNegativeCounts(counts, n)) return;
  if (n < 1 || !counts || !indices) return;
  for (int32_t i = 0; i < n; ++i) {
    // Empty draws are skipped here, so their index pointers are not used.
    if (counts[i] < 1) continue;
    __glDispatchGet<kSlotDrawElements>(&gc->outsideBlock)(mode, counts[i], type, indices[i]);
  }
}

void __glim_MultiDrawElementsBaseVertex(uint32_t mode, const int32_t* counts, uint32_t type,
                                        const void* const* indices, int32_t n,
                                        const int32_t* bases) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // The mode is tested before the counts, so a bad mode is an error even when no draw follows. The
  // two multi-draws above leave it to the single draws.
  if (mode > GL_TRIANGLE_STRIP_ADJACENCY) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (refuseNegativeCounts(counts, n)) return;
  // Testing for 0 is enough, as a negative n has been refused just above.
  if (n == 0 || !counts || !indices || !bases) return;
  for (int32_t i = 0; i < n; ++i) {
    if (counts[i] < 1) continue;
    auto fn = __glDispatchGet<kSlotDrawElementsBaseVertex>(&gc->outsideBlock);
    fn(mode, counts[i], type, indices[i], bases[i]);
  }
}

// ---- glArrayElement ----

namespace {

// The per-vertex command in a slot of the current table. The GL ES 1 table
// leaves the vector forms empty; there the GL body itself is run.
template <uint32_t Slot, GLSlotFn<Slot> Body>
GLSlotFn<Slot> perVertex(const GLDispatchTable* table) {
  // The slot is used when filled, so whatever the current table installs for the command also
  // receives array elements.
  const GLSlotFn<Slot> fn = __glDispatchGet<Slot>(table);
  return fn ? fn : Body;
}

}  // namespace

// Fetches one element of the arrays into data with a list of codes, then replays it as per-vertex
// commands. The codes say which command comes next and how far to advance through data. A vertex
// command ends the element, so attributes have to precede it to apply to that vertex.
void __glim_ArrayElement(GLint i) {
  GLContext* gc = __glCurrentContext();
  // A negative index would read before the application's arrays.
  if (i < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // The index is final here; redrawElements has already added any base.
  setBaseVertex(gc, 0);
  float data[kGLArraySlotCount * 4];
  float* cursor = data;
  uint8_t edgeFlag = 0;
  uint32_t codes[kGLArraySlotCount + 1];
  // Gives the loop a defined first code even if the fetch writes none.
  codes[0] = 0;
  if (uint32_t error = __glFetchArrayVertices(gc, i, nullptr, &cursor, &edgeFlag, codes)) {
    __glSetError(error);
    return;
  }
  const float* p = data;
  const GLDispatchTable* table = nullptr;
  for (uint32_t k = 0; k < kGLArraySlotCount; ++k) {
    const uint32_t code = codes[k];
    // A code outside the known range ends the list without a vertex.
    if (code < kGLFetchVertex2 || code > kGLFetchLast) return;
    // The table is read before each call: a call may switch it.
    table = __glBlockAtOffset(gc, gc->dispatchOffset);
    if (code == kGLFetchVertex2) return perVertex<kSlotVertex2fv, &__glim_Vertex2fv>(table)(p);
    if (code == kGLFetchVertex2 + 1) return perVertex<kSlotVertex3fv, &__glim_Vertex3fv>(table)(p);
    if (code == kGLFetchVertex2 + 2) return perVertex<kSlotVertex4fv, &__glim_Vertex4fv>(table)(p);
    switch (code) {
      case kGLFetchColor3: perVertex<kSlotColor3fv, &__glim_Color3fv>(table)(p); p += 3; continue;
      case kGLFetchColor4: perVertex<kSlotColor4fv, &__glim_Color4fv>(table)(p); p += 4; continue;
      case kGLFetchColor4ub:
        perVertex<kSlotColor4ubv, &__glim_Color4ubv>(table)(reinterpret_cast<const GLubyte*>(p));
        // The four colour bytes fill the space of one float, so the cursor moves by one, not four.
        p += 1;
        continue;
      case kGLFetchNormal: perVertex<kSlotNormal3fv, &__glim_Normal3fv>(table)(p); p += 3; continue;
      case kGLFetchTexCoord2: perVertex<kSlotTexCoord2fv, &__glim_TexCoord2fv>(table)(p); p += 2; continue;
      case kGLFetchTexCoord3: perVertex<kSlotTexCoord3fv, &__glim_TexCoord3fv>(table)(p); p += 3; continue;
      case kGLFetchTexCoord4: perVertex<kSlotTexCoord4fv, &__glim_TexCoord4fv>(table)(p); p += 4; continue;
      // The flag comes from its own variable, not from data, so p stays where it is.
      case kGLFetchEdgeFlag:
        perVertex<kSlotEdgeFlag, &__glim_EdgeFlag>(table)(edgeFlag);
        continue;
      case kGLFetchSecondaryColor:
        perVertex<kSlotSecondaryColor3fv, &__glim_SecondaryColor3fv>(table)(p);
        p += 3;
        continue;
      case kGLFetchFogCoord: perVertex<kSlotFogCoordfv, &__glim_FogCoordfv>(table)(p); p += 1; continue;
      default: break;
    }
    // Codes between the named ones stand for further texture units: kGLFetchTexCoord2 + 1 gives
    // GL_TEXTURE1 and + 3 gives GL_TEXTURE3. Unit 0 went through the plain glTexCoord cases above.
    if (code > kGLFetchTexCoord2 && code < kGLFetchTexCoord3) {
      perVertex<kSlotMultiTexCoord2fv, &__glim_MultiTexCoord2fv>(table)(GL_TEXTURE1 + code - (kGLFetchTexCoord2 + 1),
                                                    p);
      p += 2;
    } else if (code > kGLFetchTexCoord3 && code < kGLFetchTexCoord4) {
      perVertex<kSlotMultiTexCoord3fv, &__glim_MultiTexCoord3fv>(table)(GL_TEXTURE1 + code - (kGLFetchTexCoord3 + 1),
                                                    p);
      p += 3;
    } else if (code > kGLFetchTexCoord4 && code < kGLFetchEdgeFlag) {
      perVertex<kSlotMultiTexCoord4fv, &__glim_MultiTexCoord4fv>(table)(GL_TEXTURE1 + code - (kGLFetchTexCoord4 + 1),
                                                    p);
      p += 4;
    } else if (code >= kGLFetchGeneric) {
      // The distance from kGLFetchGeneric is the attribute index, and generic attributes take four
      // floats in data whatever their number.
      perVertex<kSlotVertexAttrib4fv, &__glim_VertexAttrib4fv>(table)(code - kGLFetchGeneric, p);
      p += 4;
    }
  }
}

// The value is kept even while restart is disabled. Setting the same index again marks nothing
// dirty.
void __glim_PrimitiveRestartIndex(GLuint index) {
  GLContext* gc = __glCurrentContext();
  if (gc->vertexArrays.primitiveRestartIndex == index) return;
  gc->vertexArrays.primitiveRestartIndex = index;
  __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyPrimitiveRestartIndex);
}

// ---- entries the context accepts and ignores ----

void __glimES2_DispatchCompute(GLuint, GLuint, GLuint) {}
// These bodies do not look at the context or their arguments, so they raise no error and change no
// state, and pointers passed to them are not read.
void __glimES2_DispatchComputeIndirect(GLintptr) {}
void __glimES2_DrawArraysIndirect(GLenum, const void*) {}
void __glimES2_DrawElementsIndirect(GLenum, GLenum, const void*) {}
void __glimES2_VertexAttribFormat(GLuint, GLint, GLenum, GLboolean, GLuint) {}
void __glimES2_VertexAttribIFormat(GLuint, GLint, GLenum, GLuint) {}
void __glimES2_VertexAttribBinding(GLuint, GLuint) {}
void __glimES2_VertexBindingDivisor(GLuint, GLuint) {}
void __glimES2_BindVertexBuffer(GLuint, GLuint, GLintptr, GLsizei) {}
void __glimES2_PrimitiveBoundingBox(GLfloat, GLfloat, GLfloat, GLfloat, GLfloat, GLfloat, GLfloat,
                                    GLfloat) {}
void __glimES2_PatchParameteri(GLenum, GLint) {}
void __glimES2_RxaBegin(GLint) {}
void __glimES2_RxaDrawCoverage(GLint, GLintptr) {}
void __glimES2_RxaEnd() {}
void __glimES1_DrawTexsOES(GLshort, GLshort, GLshort, GLshort, GLshort) {}
void __glimES1_DrawTexiOES(GLint, GLint, GLint, GLint, GLint) {}
void __glimES1_DrawTexxOES(GLfixed, GLfixed, GLfixed, GLfixed, GLfixed) {}
void __glimES1_DrawTexfOES(GLfloat, GLfloat, GLfloat, GLfloat, GLfloat) {}
void __glimES1_DrawTexsvOES(const GLshort*) {}
void __glimES1_DrawTexivOES(const GLint*) {}
void __glimES1_DrawTexxvOES(const GLfixed*) {}
void __glimES1_DrawTexfvOES(const GLfloat*) {}
