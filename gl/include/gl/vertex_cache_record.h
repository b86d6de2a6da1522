// The recording kind of the attribute rows: while the vertex cache records,
// every attribute and vertex command does what its immediate-buffer form
// does and, when its value went into a vertex slot of the batch's own
// layout (a layout that holds the format, or the open primitive's first
// vertex), appends one command record to the batch's command stream.
//
// A file that defines GLAttribStore<GLAttribImmediate, A> expands its rows
// with QM_ATTRIB_RECORD; the wrapper here watches the batch around the
// immediate store and appends afterwards.
#pragma once

#include <bit>
#include <type_traits>

#include "gl/attrib_entries.h"
#include "gl/vertex_cache.h"

// Records of the stream area: ten per vertex of a full batch.
inline constexpr uint32_t kVertexCacheCommands = 81900;
// Begin ids are 16 plus the mode; modes above GL_TRIANGLE_STRIP (9) would
// collide with the End and end-of-stream ids and are not recorded.
inline constexpr uint16_t kVertexCacheIdBegin = 16;
inline constexpr uint32_t kVertexCacheMaxBeginMode = 9;

// `Own`: the command hands on the caller's own float array (a vector form
// of floats), whose address a later comparison may trust with its page.
template <bool Own>
struct GLAttribRecord {};

template <class T>
inline constexpr bool kGLAttribIsFloat = std::is_same_v<T, GLfloat>;
#define QM_ATTRIB_OWN_S(T) false
#define QM_ATTRIB_OWN_V(T) kGLAttribIsFloat<T>

// The recording kind: __glimRecord_<name>.
#define QM_ATTRIB_RECORD(A, lead, name, T, N, norm, form, flag) \
  QM_ATTRIB_ENTRY_##form(GLAttribRecord<QM_ATTRIB_OWN_##form(T)>, __glimRecord_##name, A, lead, T, N, norm)

// Appends one command to the batch's stream: `id`, the words at `at` in the
// vertex data, the address `data` the values came from and, for `own`
// addresses, the page word of that address (the dummy page for every other
// address, so no comparison trusts a temporary). A stream that would pass
// its area, or a position that does not fit the record's 16 bits, stops the
// batch's recording instead. No result.
void __glVertexCacheAppend(GLContext* gc, uint16_t id, const float* at, const void* data,
                           uint32_t attrib, bool own);
// The cached blocks of a store: a complete recorded stream (closed by the
// end-of-stream record) with a copy of the batch's vertex data.
struct VertexCacheBlock {
  VertexCacheCommand* commands;
  uint32_t commandCount;
  float* vertices;
  uint32_t vertexCount;
  uint32_t stride;  // words per vertex
  uint32_t mode;
  GLImmediateState* batch;  // the batch fields as they were drawn
  uint8_t* edgeFlags;       // the batch's edge-flag bytes, or null
};
inline constexpr uint32_t kVertexCacheBlocks = 16;
inline constexpr uint32_t kVertexCacheMinVertices = 30;
struct VertexCacheBlockTable {
  VertexCacheBlock blocks[kVertexCacheBlocks];
  uint32_t next;  // the block the next build replaces
};
// Keeps the batch about to be drawn as a cached block when it has at least
// kVertexCacheMinVertices vertices and its stream is complete (its last
// record an End): closes the stream with the end-of-stream record and
// copies it and the vertex data. A block that cannot be allocated is not
// kept. No result.
void __glVertexCacheBuild(GLContext* gc);
// Frees every block of a table through `release`, or through the context's
// free callback when `release` is null.
void __glVertexCacheEmptyBlocks(VertexCacheBlockTable* table, GLContext* gc, void (*release)(void*));

// ---- replay ----
// After a batch reset with the cache on: sets up the next cached block for
// replay (the outside block's glBegin becomes the replay's), or, with no
// block ready, leaves the cursor null. No result.
void __glVertexCacheSelectReplay(GLContext* gc);
// A call that does not match the replayed stream (id: the command's id, 0
// for none): hands the commands matched so far to the recording entries,
// which build and record them as an ordinary batch, so the caller can then
// re-issue its command through the block in force. No result.
void __glVertexCacheMiss(GLContext* gc, uint16_t id);
// A call after the whole stream matched: draws the cached block, refreshes
// the current values from it and resets the batch (which may set up the
// next replay). The caller then re-issues its command. No result.
void __glVertexCacheFallback(GLContext* gc, uint16_t id);
// The pending vertices of a replay are flushed: a whole match draws the
// block, a partial one is rebuilt through the recording entries and drawn.
void __glVertexCacheReplayFlush(GLContext* gc);
// The outside block's glBegin while a block is set up for replay.
void __glimReplay_Begin(GLenum mode);
// Ends a replay without re-issuing what matched (the store goes away).
void __glVertexCacheDropReplay(GLContext* gc);

// ---- the combined normal-and-vertex path ----
// Arms the recording (inside) block while its glVertex3fv slot holds the
// plain recording entry: the combined entry, and disarm entries in the ten
// normal and seven other three-component vertex slots.
void __glSelectNormalVertexPath(GLContext* gc);
// The same for the comparison block, while it holds the plain comparison
// glVertex3fv.
void __glArmCompareNormalVertex(GLContext* gc);
// A needed mask without the normal: both blocks' glVertex3fv plain again.
void __glNormalVertexPathsPlain(GLContext* gc);
void __glimRecord_NormalVertex3fv(const GLfloat* v);
void __glimCompare_NormalVertex3fv(const GLfloat* v);
#define QM_NV_DECLARE(kind)                                              \
  void __glim##kind##Disarm_Normal3b(GLbyte, GLbyte, GLbyte);            \
  void __glim##kind##Disarm_Normal3bv(const GLbyte*);                    \
  void __glim##kind##Disarm_Normal3d(GLdouble, GLdouble, GLdouble);      \
  void __glim##kind##Disarm_Normal3dv(const GLdouble*);                  \
  void __glim##kind##Disarm_Normal3f(GLfloat, GLfloat, GLfloat);         \
  void __glim##kind##Disarm_Normal3fv(const GLfloat*);                   \
  void __glim##kind##Disarm_Normal3i(GLint, GLint, GLint);               \
  void __glim##kind##Disarm_Normal3iv(const GLint*);                     \
  void __glim##kind##Disarm_Normal3s(GLshort, GLshort, GLshort);         \
  void __glim##kind##Disarm_Normal3sv(const GLshort*);                   \
  void __glim##kind##Disarm_Vertex3d(GLdouble, GLdouble, GLdouble);      \
  void __glim##kind##Disarm_Vertex3dv(const GLdouble*);                  \
  void __glim##kind##Disarm_Vertex3f(GLfloat, GLfloat, GLfloat);         \
  void __glim##kind##Disarm_Vertex3i(GLint, GLint, GLint);               \
  void __glim##kind##Disarm_Vertex3iv(const GLint*);                     \
  void __glim##kind##Disarm_Vertex3s(GLshort, GLshort, GLshort);         \
  void __glim##kind##Disarm_Vertex3sv(const GLshort*);
QM_NV_DECLARE(Record)
QM_NV_DECLARE(Compare)
#undef QM_NV_DECLARE

// Stops recording for the rest of the batch (it is drawn and not cached).
inline void __glVertexCacheStopRecording(GLContext* gc) { gc->imm.vcRecordStopped = 1; }
inline bool __glVertexCacheRecording(const GLContext* gc) {
  return gc->imm.vcCommandCursor && !gc->imm.vcRecordStopped;
}

// The attribute number a row's command writes, or kGLAttribCount when its
// leading argument names none.
template <GLAttr A>
inline uint32_t __glAttribNumberOf(uint32_t index) {
  switch (A) {
    case GLAttr::Color: return kGLAttribColor;
    case GLAttr::SecondaryColor: return kGLAttribSecondaryColor;
    case GLAttr::FogCoord: return kGLAttribFogCoord;
    case GLAttr::Normal: return kGLAttribNormal;
    case GLAttr::TexCoord: return kGLAttribTexCoord0;
    case GLAttr::MultiTexCoord: {
      const uint32_t u = index - GL_TEXTURE0;
      return u < 8 ? kGLAttribTexCoord0 + u : kGLAttribCount;
    }
    case GLAttr::Vertex: return kGLAttribPosition;
    case GLAttr::Generic: return index < 16 ? kGLAttribGeneric0 + index : kGLAttribCount;
    default: return kGLAttribCount;
  }
}

// Watches the batch around one immediate store and appends the command when
// the value went into the batch's own layout.
class GLRecordProbe {
 public:
  GLRecordProbe(GLContext* gc, uint32_t attrib) : gc_(gc), attrib_(attrib) {
    const GLImmediateState& im = gc->imm;
    active_ = __glVertexCacheRecording(gc) && attrib < kGLAttribCount;
    epoch_ = im.vcBatchEpoch;
    if (!active_) return;
    if (attrib == kGLAttribPosition) {
      count_ = im.immSlots[kGLAttribPosition].count;
      eligible_ = !im.immLayoutFixed;
    } else {
      eligible_ = !im.immLayoutFixed &&
                  ((im.immBatchFormat & __glImmAttribLayoutBits[attrib]) || __glImmFirstVertexOpen(im));
    }
  }
  // After the store: `data` the address the values came from.
  void finish(const void* data, bool own) {
    GLImmediateState& im = gc_->imm;
    if (!active_) return;
    if (im.vcBatchEpoch != epoch_) {
      // The batch was drawn, relaid or wrapped under the command: its stream
      // no longer describes it.
      __glVertexCacheStopRecording(gc_);
      return;
    }
    if (!eligible_ || im.immLayoutFixed) return;
    const ImmAttribSlot& s = im.immSlots[attrib_];
    if (attrib_ == kGLAttribPosition) {
      if (s.count != count_ + 1 || !s.lastSlot) return;
      const uint32_t p = s.size >= 2 && s.size <= 4 ? s.size - 2 : 0;
      __glVertexCacheAppend(gc_, uint16_t(kVertexCacheIdAttrib + p), s.lastSlot, data, attrib_, own);
      return;
    }
    const uint64_t stored = im.immBatchFormat & im.immPendingBits & __glImmAttribLayoutBits[attrib_];
    if (!stored || !s.lastSlot) return;
    const uint32_t b = uint32_t(std::countr_zero(stored));
    if (b == kImmBitColorPacked) {
      __glVertexCacheAppend(gc_, kVertexCacheIdColorPacked, s.lastSlot, nullptr, attrib_, false);
      return;
    }
    __glVertexCacheAppend(gc_, uint16_t(kVertexCacheIdAttrib + b), s.lastSlot, data, attrib_, own);
  }

 private:
  GLContext* gc_;
  uint32_t attrib_;
  uint32_t epoch_ = 0;
  uint32_t count_ = 0;
  bool active_ = false;
  bool eligible_ = false;
};

// Only the forms that hand on every component themselves keep the caller's
// address: one-component texture coordinates and generic attributes of
// fewer than four are completed in a temporary first.
template <GLAttr A, int N>
inline constexpr bool kGLRecordKeepsAddress =
    !((A == GLAttr::TexCoord || A == GLAttr::MultiTexCoord) && N < 2) && !(A == GLAttr::Generic && N < 4);

template <bool Own, GLAttr A>
struct GLAttribStore<GLAttribRecord<Own>, A> {
  using Store = GLAttribStore<GLAttribImmediate, A>;
  template <int N>
  static void put(GLContext* gc, uint32_t index, const float* v) {
    GLRecordProbe probe(gc, __glAttribNumberOf<A>(index));
    Store::template put<N>(gc, index, v);
    probe.finish(v, Own && kGLRecordKeepsAddress<A, N>);
  }
  template <class T, int N>
    requires requires(GLContext* gc, const T* v) { Store::template raw<T, N>(gc, 0u, v); }
  static void raw(GLContext* gc, uint32_t index, const T* v) {
    GLRecordProbe probe(gc, __glAttribNumberOf<A>(index));
    Store::template raw<T, N>(gc, index, v);
    probe.finish(v, false);
  }
};
