// The combined normal-and-vertex path of the vertex cache: while a normal
// waits in the deferred normal, glVertex3fv in the recording block records
// the normal and the position as one command, and glVertex3fv in the
// comparison block matches such a command. A block is armed by rewriting
// its normal and three-component vertex slots; the entries put there
// (disarm entries) make it plain again before they run the plain entry.
#include <GL/gl.h>

#include <cstring>

#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "gl/context.h"
#include "gl/deferred.h"
#include "gl/immediate.h"
#include "gl/vertex_cache.h"
#include "gl/vertex_cache_record.h"
#include "gl_gen/entries.h"

namespace {

template <class Fn>
GLEntryPoint ep(Fn* f) {
  return reinterpret_cast<GLEntryPoint>(f);
}

GLDispatchTable& RecordBlock(GLContext* gc) { return gc->insideBlock; }
GLDispatchTable& CompareBlock(GLContext* gc) { return gc->vertexCacheBlock; }

}  // namespace

// A normal disarm entry puts its own plain entry back and the plain
// glVertex3fv; a vertex disarm entry only the plain glVertex3fv (its own slot
// keeps it). Both then run the plain entry of their command.
#define QM_NV_DISARM(kind, name, own, params, args)                      \
  void __glim##kind##Disarm_##name params {                              \
    GLContext* gc = __glCurrentContext();                                \
    GLDispatchTable& b = kind##Block(gc);                                \
    if (own) b.slots[kSlot##name] = ep(&__glim##kind##_##name);          \
    b.slots[kSlotVertex3fv] = ep(&__glim##kind##_Vertex3fv);             \
    __glim##kind##_##name args;                                          \
  }

#define QM_NV_ROWS(X, kind)                                                   \
  X(kind, Normal3b, true, (GLbyte x, GLbyte y, GLbyte z), (x, y, z))          \
  X(kind, Normal3bv, true, (const GLbyte* v), (v))                            \
  X(kind, Normal3d, true, (GLdouble x, GLdouble y, GLdouble z), (x, y, z))    \
  X(kind, Normal3dv, true, (const GLdouble* v), (v))                          \
  X(kind, Normal3f, true, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))       \
  X(kind, Normal3fv, true, (const GLfloat* v), (v))                           \
  X(kind, Normal3i, true, (GLint x, GLint y, GLint z), (x, y, z))             \
  X(kind, Normal3iv, true, (const GLint* v), (v))                             \
  X(kind, Normal3s, true, (GLshort x, GLshort y, GLshort z), (x, y, z))       \
  X(kind, Normal3sv, true, (const GLshort* v), (v))                           \
  X(kind, Vertex3d, false, (GLdouble x, GLdouble y, GLdouble z), (x, y, z))   \
  X(kind, Vertex3dv, false, (const GLdouble* v), (v))                         \
  X(kind, Vertex3f, false, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))      \
  X(kind, Vertex3i, false, (GLint x, GLint y, GLint z), (x, y, z))            \
  X(kind, Vertex3iv, false, (const GLint* v), (v))                            \
  X(kind, Vertex3s, false, (GLshort x, GLshort y, GLshort z), (x, y, z))      \
  X(kind, Vertex3sv, false, (const GLshort* v), (v))

QM_NV_ROWS(QM_NV_DISARM, Record)
QM_NV_ROWS(QM_NV_DISARM, Compare)

namespace {

struct ArmSlot {
  uint32_t slot;
  GLEntryPoint record, compare;
};
#define QM_NV_ARM(kind, name, own, params, args) \
  ArmSlot{kSlot##name, ep(&__glimRecordDisarm_##name), ep(&__glimCompareDisarm_##name)},
const ArmSlot kArmSlots[] = {QM_NV_ROWS(QM_NV_ARM, Record)};
static_assert(sizeof kArmSlots / sizeof kArmSlots[0] == 17);

}  // namespace

void __glSelectNormalVertexPath(GLContext* gc) {
  GLDispatchTable& b = gc->insideBlock;
  if (b.slots[kSlotVertex3fv] != ep(&__glimRecord_Vertex3fv)) return;
  for (const ArmSlot& a : kArmSlots) b.slots[a.slot] = a.record;
  b.slots[kSlotVertex3fv] = ep(&__glimRecord_NormalVertex3fv);
}

void __glArmCompareNormalVertex(GLContext* gc) {
  GLDispatchTable& b = gc->vertexCacheBlock;
  if (b.slots[kSlotVertex3fv] != ep(&__glimCompare_Vertex3fv)) return;
  for (const ArmSlot& a : kArmSlots) b.slots[a.slot] = a.compare;
  b.slots[kSlotVertex3fv] = ep(&__glimCompare_NormalVertex3fv);
}

void __glNormalVertexPathsPlain(GLContext* gc) {
  gc->vertexCacheBlock.slots[kSlotVertex3fv] = ep(&__glimCompare_Vertex3fv);
  if (gc->apiKind != kGLApiDesktop) return;
  // Only a desktop vertex entry is replaced, never another image's.
  GLEntryPoint& s = gc->insideBlock.slots[kSlotVertex3fv];
  if (s == ep(&__glimRecord_NormalVertex3fv) || s == ep(&__glimRecord_Vertex3fv) || s == ep(&__glim_Vertex3fv))
    s = gc->vertexCacheEnable ? ep(&__glimRecord_Vertex3fv) : ep(&__glim_Vertex3fv);
}

void __glimRecord_NormalVertex3fv(const GLfloat* v) {
  GLContext* gc = __glCurrentContext();
  if (!v) return;
  GLImmediateState& im = gc->imm;
  gc->state.deferredFlags &= static_cast<uint16_t>(~kGLDeferredNormal);
  float n[3];
  memcpy(n, gc->state.deferred.deferredNormal, sizeof n);
  VertexCacheCommand* before = im.vcCommandCursor;
  const uint32_t epoch = im.vcBatchEpoch;
  // The normal's values are the context's own, never a caller's page.
  const uint8_t reissuing = im.vcReissuing;
  im.vcReissuing = 1;
  __glimRecord_Normal3fv(n);
  im.vcReissuing = reissuing;
  __glimRecord_Vertex3fv(v);
  // A normal right before the position becomes one combined command.
  if (before && im.vcBatchEpoch == epoch && im.vcCommandCursor == before + 2 &&
      before[0].id == kVertexCacheIdNormal && before[1].id == kVertexCacheIdAttrib + 1 &&
      before[1].offset == before[0].offset + 3) {
    before[0] = VertexCacheCommand{kVertexCacheIdNormalVertex, before[0].offset, v, before[1].page};
    im.vcCommandCursor = before + 1;
  }
}

void __glimCompare_NormalVertex3fv(const GLfloat* p) {
  GLContext* gc = __glCurrentContext();
  GLImmediateState& im = gc->imm;
  const VertexCacheCommand* m = im.vcReplayCursor;
  const VertexCacheBlock* b = im.vcReplayBlock;
  if (p && im.vcReplaying && m && b && m->id == kVertexCacheIdNormalVertex &&
      size_t(m->offset) + 6 <= size_t(b->vertexCount) * b->stride) {
    const float* w = im.vcReplayVertexBase + m->offset;
    // The vertex would carry the deferred normal, waiting or not, so its
    // words are always compared: a normal changed since the recording that
    // was applied at glBegin must not match.
    const bool normal = memcmp(gc->state.deferred.deferredNormal, w, 12) == 0;
    const bool position =
        (m->data == p && !(gc->contextFlags & kGLFlagNoClientArrayCache) &&
         __glVertexCachePageUnchanged(m->page)) ||
        memcmp(p, w + 3, 12) == 0;
    if (normal && position) {
      gc->state.deferredFlags &= static_cast<uint16_t>(~kGLDeferredNormal);
      ++im.vcReplayCursor;
      return;
    }
  }
  if (m && im.vcReplaying && m->id == kVertexCacheIdEndOfStream) __glVertexCacheFallback(gc, kVertexCacheIdNormalVertex);
  else __glVertexCacheMiss(gc, kVertexCacheIdNormalVertex);
  GLDispatchTable* block = gc->currentExecBlock ? gc->currentExecBlock : &gc->outsideBlock;
  __glDispatchGet<kSlotVertex3fv>(block)(p);
}
