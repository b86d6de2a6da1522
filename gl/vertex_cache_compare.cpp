// The vertex cache's replay: while a cached block is replayed, the attribute
// and vertex commands land in the comparison entries, which check each call
// against the next command of the block's stream. A match only moves the
// replay cursor on; a call that does not match leaves the cache (the
// commands matched so far are handed back to the recording entries) and is
// then performed normally. A whole match draws the cached block.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "gl/attrib_entries.h"
#include "gl/attrib_rows.h"
#include "gl/context.h"
#include "gl/core_state.h"
#include "gl/deferred.h"
#include "gl/error.h"
#include "gl/immediate.h"
#include "gl/lists.h"
#include "gl/vertex_cache.h"
#include "gl/vertex_cache_record.h"
#include "gl/vertex_state.h"
#include "gl_gen/entries.h"

namespace {

constexpr GLenum kLastMode = GL_TRIANGLE_STRIP_ADJACENCY;

GLDispatchTable* execBlock(GLContext* gc) {
  return gc->currentExecBlock ? gc->currentExecBlock : &gc->outsideBlock;
}

bool wordsEqual(const float* a, const float* b, int n) { return memcmp(a, b, size_t(n) * 4) == 0; }

// The n words a command's offset names, or null when they would lie past
// the block's vertex data.
const float* recordedWords(const GLImmediateState& im, const VertexCacheCommand& m, int n) {
  const VertexCacheBlock* b = im.vcReplayBlock;
  if (!b || !im.vcReplayVertexBase) return nullptr;
  if (size_t(m.offset) + size_t(n) > size_t(b->vertexCount) * b->stride) return nullptr;
  return im.vcReplayVertexBase + m.offset;
}

// The match rule: the id, then the caller's own array on an unchanged page,
// or the values bit for bit.
bool matches(GLContext* gc, uint16_t id, const float* v, int n, const void* own) {
  const GLImmediateState& im = gc->imm;
  const VertexCacheCommand* m = im.vcReplayCursor;
  if (!im.vcReplaying || !m || m->id != id) return false;
  if (own && m->data == own && !(gc->contextFlags & kGLFlagNoClientArrayCache) &&
      __glVertexCachePageUnchanged(m->page))
    return true;
  const float* w = recordedWords(im, *m, n);
  return w && wordsEqual(w, v, n);
}

bool atEnd(const GLContext* gc) {
  const VertexCacheCommand* m = gc->imm.vcReplayCursor;
  return gc->imm.vcReplaying && m && m->id == kVertexCacheIdEndOfStream;
}

// Leaves the cache for a call that did not match: the fallback when the
// whole stream matched, the miss otherwise.
void leave(GLContext* gc, uint16_t id) {
  if (atEnd(gc)) __glVertexCacheFallback(gc, id);
  else __glVertexCacheMiss(gc, id);
}

// ---- the float-valued attributes ----

template <GLAttr A, int N>
struct CompareShape;
// Ids, compared words and the attribute each command of a kind writes.
template <int N>
struct CompareShape<GLAttr::Color, N> {
  static constexpr int words = N;
  static uint16_t id(uint32_t) { return N == 3 ? kVertexCacheIdColor3 : kVertexCacheIdColor4; }
};
template <int N>
struct CompareShape<GLAttr::SecondaryColor, N> {
  static constexpr int words = 3;
  static uint16_t id(uint32_t) { return kVertexCacheIdSecondaryColor; }
};
template <int N>
struct CompareShape<GLAttr::FogCoord, N> {
  static constexpr int words = 1;
  static uint16_t id(uint32_t) { return kVertexCacheIdFogCoord; }
};
template <int N>
struct CompareShape<GLAttr::Normal, N> {
  static constexpr int words = 3;
  static uint16_t id(uint32_t) { return kVertexCacheIdNormal; }
};
template <int N>
struct CompareShape<GLAttr::Vertex, N> {
  static constexpr int words = N;
  static uint16_t id(uint32_t) { return uint16_t(kVertexCacheIdAttrib + (N - 2)); }
};
// Texture coordinates: unit u's two-, three- and four-float forms; one
// component is compared as (s, 0).
template <int N>
struct CompareShape<GLAttr::MultiTexCoord, N> {
  static constexpr int words = N < 2 ? 2 : N;
  static uint16_t id(uint32_t u) { return uint16_t(1031 + 8 * (words - 2) + u); }
};
template <int N>
struct CompareShape<GLAttr::TexCoord, N> : CompareShape<GLAttr::MultiTexCoord, N> {};
// Generic attributes: four words, filled with 0, 0, 1.
template <int N>
struct CompareShape<GLAttr::Generic, N> {
  static constexpr int words = 4;
  static uint16_t id(uint32_t i) { return uint16_t(1058 + i); }
};

// Re-issues a float command through a block with its converted words.
template <GLAttr A>
void reissue(GLDispatchTable* block, uint32_t index, const float* w, int words) {
  switch (A) {
    case GLAttr::Color:
      if (words == 3) __glDispatchGet<kSlotColor3fv>(block)(w);
      else __glDispatchGet<kSlotColor4fv>(block)(w);
      return;
    case GLAttr::SecondaryColor: __glDispatchGet<kSlotSecondaryColor3fv>(block)(w); return;
    case GLAttr::FogCoord: __glDispatchGet<kSlotFogCoordfv>(block)(w); return;
    case GLAttr::Normal: __glDispatchGet<kSlotNormal3fv>(block)(w); return;
    case GLAttr::TexCoord:
    case GLAttr::MultiTexCoord: {
      const GLenum target = GL_TEXTURE0 + index;
      if (words == 2) __glDispatchGet<kSlotMultiTexCoord2fv>(block)(target, w);
      else if (words == 3) __glDispatchGet<kSlotMultiTexCoord3fv>(block)(target, w);
      else __glDispatchGet<kSlotMultiTexCoord4fv>(block)(target, w);
      return;
    }
    case GLAttr::Generic: __glDispatchGet<kSlotVertexAttrib4fv>(block)(index, w); return;
    case GLAttr::Vertex:
      if (words == 2) __glDispatchGet<kSlotVertex2fv>(block)(w);
      else if (words == 3) __glDispatchGet<kSlotVertex3fv>(block)(w);
      else __glDispatchGet<kSlotVertex4fv>(block)(w);
      return;
    default: return;
  }
}

// A call that did not match. An attribute the pipeline does not consume
// (and a colour or normal outside an open primitive) only sets its current
// value through the current-value entry, which also keeps the waiting
// copies in step; the replay goes on. Every other call leaves the cache
// and is re-issued through the block then in force.
template <GLAttr A>
void mismatch(GLContext* gc, uint32_t index, uint32_t attrib, uint16_t id, const float* w, int words,
              const float* caller) {
  if (!atEnd(gc) && A != GLAttr::Vertex && attrib < kGLAttribCount) {
    const bool consumed = __glNeededAttribs(gc) & __glAttribBit(attrib);
    const bool deferredKind = A == GLAttr::Color || A == GLAttr::Normal;
    if (!consumed || (deferredKind && gc->beginEndState != kGLInsideBeginEnd)) {
      float full[4];
      const float* v = w;
      if constexpr (A == GLAttr::TexCoord || A == GLAttr::MultiTexCoord) {
        // Missing r is 0 and missing q 1, through the four-float form.
        full[0] = w[0], full[1] = words > 1 ? w[1] : 0.0f;
        full[2] = words > 2 ? w[2] : 0.0f, full[3] = words > 3 ? w[3] : 1.0f;
        reissue<A>(&gc->outsideBlock, index, full, 4);
        return;
      }
      reissue<A>(&gc->outsideBlock, index, v, words);
      return;
    }
  }
  leave(gc, id);
  reissue<A>(execBlock(gc), index, caller ? caller : w, words);
}

}  // namespace

// The comparison kind of the attribute rows: `Own` as for the recording
// kind, the caller's float array that may match by address.
template <bool Own>
struct GLAttribCompare {};

template <bool Own, GLAttr A>
struct GLAttribStore<GLAttribCompare<Own>, A> {
  template <int N>
  static void put(GLContext* gc, uint32_t index, const float* v) {
    using S = CompareShape<A, N>;
    constexpr int words = S::words;
    uint32_t unit = 0;
    uint32_t attrib = __glAttribNumberOf<A>(index);
    if constexpr (A == GLAttr::MultiTexCoord) {
      unit = index - GL_TEXTURE0;
      if (unit > 7) {  // checked before anything is compared
        __glSetErrorOn(gc, GL_INVALID_ENUM);
        return;
      }
    } else if constexpr (A == GLAttr::Generic) {
      // An index past the last attribute could form another command's id:
      // it leaves the cache and the re-issued command records its error.
      if (index > 15) {
        const float full[4] = {v[0], N > 1 ? v[1] : 0.0f, N > 2 ? v[2] : 0.0f, N > 3 ? v[3] : 1.0f};
        leave(gc, 0);
        reissue<A>(execBlock(gc), index, full, 4);
        return;
      }
      unit = index;
    }
    // The words as the immediate-buffer variant stores them.
    float w[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int k = 0; k < N && k < 4; ++k) w[k] = v[k];
    if constexpr (A == GLAttr::Generic) {
      if (N < 4) w[3] = 1.0f;
    }
    constexpr bool keepsAddress = Own && kGLRecordKeepsAddress<A, N>;
    const void* own = keepsAddress ? static_cast<const void*>(v) : nullptr;
    const uint16_t id = S::id(unit);
    if (matches(gc, id, w, words, own)) {
      ++gc->imm.vcReplayCursor;
      return;
    }
    if constexpr (A == GLAttr::TexCoord) unit = 0;
    mismatch<A>(gc, A == GLAttr::Generic ? index : unit, attrib, id, w, words,
                keepsAddress && N == words ? v : nullptr);
  }
  // Colour bytes compare as one packed word.
  template <class T, int N>
    requires(A == GLAttr::Color && (std::is_same_v<T, GLubyte> || std::is_same_v<T, GLbyte>))
  static void raw(GLContext* gc, uint32_t, const T* v) {
    GLubyte b[4];
    for (int k = 0; k < 3; ++k) {
      if constexpr (std::is_same_v<T, GLbyte>) b[k] = __glColorByteToUByte(v[k]);
      else b[k] = v[k];
    }
    if constexpr (N == 4) {
      if constexpr (std::is_same_v<T, GLbyte>) b[3] = __glColorByteToUByte(v[3]);
      else b[3] = v[3];
    } else {
      b[3] = 255;
    }
    float word;
    memcpy(&word, b, 4);
    if (matches(gc, kVertexCacheIdColorPacked, &word, 1, nullptr)) {
      ++gc->imm.vcReplayCursor;
      return;
    }
    const uint32_t attrib = kGLAttribColor;
    if (!atEnd(gc) &&
        (!(__glNeededAttribs(gc) & __glAttribBit(attrib)) || gc->beginEndState != kGLInsideBeginEnd)) {
      __glDispatchGet<kSlotColor4ub>(&gc->outsideBlock)(b[0], b[1], b[2], b[3]);
      return;
    }
    leave(gc, kVertexCacheIdColorPacked);
    __glDispatchGet<kSlotColor4ub>(execBlock(gc))(b[0], b[1], b[2], b[3]);
  }
};

#define QM_ATTRIB_COMPARE(A, lead, name, T, N, norm, form, flag) \
  QM_ATTRIB_ENTRY_##form(GLAttribCompare<QM_ATTRIB_OWN_##form(T)>, __glimCompare_##name, A, lead, T, N, norm)

QM_COLOR_ROWS(QM_ATTRIB_COMPARE)
QM_SECONDARY_COLOR_ROWS(QM_ATTRIB_COMPARE)
QM_FOG_COORD_ROWS(QM_ATTRIB_COMPARE)
QM_NORMAL_ROWS(QM_ATTRIB_COMPARE)
QM_TEXCOORD_ROWS(QM_ATTRIB_COMPARE)
QM_MULTI_TEXCOORD_ROWS(QM_ATTRIB_COMPARE)
QM_VERTEX_ROWS(QM_ATTRIB_COMPARE)
QM_GENERIC_ROWS(QM_ATTRIB_COMPARE)

// Every edge flag leaves the cache: the stream keeps no edge-flag command.
void __glimCompare_EdgeFlag(GLboolean flag) {
  GLContext* gc = __glCurrentContext();
  leave(gc, kVertexCacheIdEdgeFlag);
  __glDispatchGet<kSlotEdgeFlag>(execBlock(gc))(flag);
}
void __glimCompare_EdgeFlagv(const GLboolean* flag) {
  if (!flag) return;
  __glimCompare_EdgeFlag(*flag);
}

// ---- glBegin and glEnd of a replay ----

namespace {

// Matches the Begin command of `mode` at the cursor, passing over the
// Begin/End pairs of other modes that drew nothing.
bool matchBegin(GLImmediateState& im, GLenum mode) {
  const VertexCacheCommand* m = im.vcReplayCursor;
  if (!im.vcReplaying || !m) return false;
  const VertexCacheCommand* end = im.vcReplayBlock->commands + im.vcReplayBlock->commandCount;
  while (m + 1 < end && m->id >= kVertexCacheIdBegin && m->id < kVertexCacheIdEnd &&
         m->id != kVertexCacheIdBegin + mode && m[1].id == kVertexCacheIdEnd)
    m += 2;
  if (m >= end || m->id != kVertexCacheIdBegin + mode) return false;
  im.vcReplayCursor = m + 1;
  return true;
}

void beginPrimitive(GLContext* gc) {
  gc->beginEndState = kGLInsideBeginEnd;
  gc->currentExecBlock = &gc->vertexCacheBlock;
  if (gc->list.listMode == 0) gc->dispatchOffset = GL_BLOCK_OFFSET(vertexCacheBlock);
}

}  // namespace

void __glimReplay_Begin(GLenum mode) {
  GLContext* gc = __glCurrentContext();
  GLImmediateState& im = gc->imm;
  if (mode > kLastMode) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
  if (gc->beginEndState == kGLOutsideBeginEnd && gc->state.deferredFlags) __glApplyDeferredCurrent(gc);
  if (im.immNeededStale) {
    __glComputeNeededAttribs(gc);
    im.immNeededStale = 0;
  }
  // A block recorded under another set of consumed attributes holds another
  // layout: the batch is built afresh.
  if (im.vcReplaying && im.vcReplayBlock && im.vcReplayBlock->batch &&
      im.vcReplayBlock->batch->immNeededMask != im.immNeededMask)
    __glVertexCacheMiss(gc, 0);
  if (!im.vcReplaying || gc->beginEndState == kGLInsideBeginEnd) {
    __glimRecord_Begin(mode);
    return;
  }
  if (matchBegin(im, mode)) {
    beginPrimitive(gc);
    return;
  }
  leave(gc, uint16_t(kVertexCacheIdBegin + mode));
  __glDispatchGet<kSlotBegin>(execBlock(gc))(mode);
}

void __glimCompare_Begin(GLenum mode) {
  GLContext* gc = __glCurrentContext();
  if (mode > kLastMode) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (matchBegin(gc->imm, mode)) {
    beginPrimitive(gc);
    return;
  }
  leave(gc, uint16_t(kVertexCacheIdBegin + mode));
  __glDispatchGet<kSlotBegin>(execBlock(gc))(mode);
}

void __glimCompare_End() {
  GLContext* gc = __glCurrentContext();
  GLImmediateState& im = gc->imm;
  if (gc->beginEndState != kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (im.vcReplaying && im.vcReplayCursor && im.vcReplayCursor->id == kVertexCacheIdEnd) {
    ++im.vcReplayCursor;
    // The vertices wait; the comparison block stays for the next primitive.
    gc->beginEndState = kGLVerticesPending;
    return;
  }
  leave(gc, kVertexCacheIdEnd);
  __glDispatchGet<kSlotEnd>(execBlock(gc))();
}

// ---- the services of a replay ----

namespace {

bool blockReady(const VertexCacheBlock& b, const GLImmediateState& im) {
  return b.commands && b.vertices && b.batch && b.commandCount > 1 &&
         b.commands[b.commandCount - 1].id == kVertexCacheIdEndOfStream &&
         b.batch->immVertexStart == im.immVertexStart && b.stride == b.batch->immStride;
}

// Ends the replay state: the ordinary inside block and the recording
// glBegin are in force again, with an empty batch.
void endReplay(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  im.vcReplaying = 0;
  im.vcReplayCursor = nullptr;
  im.vcReplayVertexBase = nullptr;
  im.vcReplayBlock = nullptr;
  gc->insideBlockOffset = GL_BLOCK_OFFSET(insideBlock);
  gc->insideBlockHeader = &gc->insideBlock;
  if (gc->vertexCacheEnable) gc->outsideBlock.slots[kSlotBegin] = reinterpret_cast<GLEntryPoint>(&__glimRecord_Begin);
}

// One matched command again, through the recording entries, with the words
// the block keeps for it.
void reissueRecorded(GLContext* gc, const VertexCacheBlock& b, const VertexCacheCommand& c) {
  const uint32_t id = c.id;
  if (id >= kVertexCacheIdBegin && id < kVertexCacheIdEnd) {
    __glimRecord_Begin(id - kVertexCacheIdBegin);
    return;
  }
  if (id == kVertexCacheIdEnd) {
    if (gc->beginEndState == kGLInsideBeginEnd) __glimRecord_End();
    return;
  }
  if (size_t(c.offset) + 4 > size_t(b.vertexCount) * b.stride + 4) return;
  const float* w = b.vertices + c.offset;
  const size_t room = size_t(b.vertexCount) * b.stride - c.offset;
  auto fits = [&](size_t n) { return n <= room; };
  if (id >= 1024 && id <= 1026 && fits(id - 1022)) {
    if (id == 1024) __glimRecord_Vertex2fv(w);
    else if (id == 1025) __glimRecord_Vertex3fv(w);
    else __glimRecord_Vertex4fv(w);
  } else if (id == kVertexCacheIdColor3 && fits(3)) {
    __glimRecord_Color3fv(w);
  } else if (id == kVertexCacheIdColor4 && fits(4)) {
    __glimRecord_Color4fv(w);
  } else if (id == kVertexCacheIdColorPacked && fits(1)) {
    GLubyte bytes[4];
    memcpy(bytes, w, 4);
    __glimRecord_Color4ubv(bytes);
  } else if (id == kVertexCacheIdNormal && fits(3)) {
    __glimRecord_Normal3fv(w);
  } else if (id >= 1031 && id <= 1054) {
    const uint32_t words = 2 + (id - 1031) / 8;
    const GLenum target = GL_TEXTURE0 + (id - 1031) % 8;
    if (!fits(words)) return;
    if (words == 2) __glimRecord_MultiTexCoord2fv(target, w);
    else if (words == 3) __glimRecord_MultiTexCoord3fv(target, w);
    else __glimRecord_MultiTexCoord4fv(target, w);
  } else if (id == kVertexCacheIdSecondaryColor && fits(3)) {
    __glimRecord_SecondaryColor3fv(w);
  } else if (id == kVertexCacheIdFogCoord && fits(1)) {
    __glimRecord_FogCoordfv(w);
  } else if (id >= 1058 && id <= 1073 && fits(4)) {
    __glimRecord_VertexAttrib4fv(id - 1058, w);
  } else if (id == kVertexCacheIdNormalVertex && fits(6)) {
    __glimRecord_Normal3fv(w);
    __glimRecord_Vertex3fv(w + 3);
  }
}

}  // namespace

void __glVertexCacheSelectReplay(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  // A miss handing commands back keeps its block pinned until it is done.
  if (im.vcReissuing) return;
  im.vcReplaying = 0;
  im.vcReplayCursor = nullptr;
  im.vcReplayVertexBase = nullptr;
  im.vcReplayBlock = nullptr;
  if (!gc->vertexCacheEnable || !im.vcBlocks || gc->list.listMode != 0 ||
      gc->beginEndState == kGLInsideBeginEnd || gc->apiKind != kGLApiDesktop)
    return;
  VertexCacheBlockTable& t = *im.vcBlocks;
  VertexCacheBlock* b = &t.blocks[im.vcReplayNext % kVertexCacheBlocks];
  if (!blockReady(*b, im)) b = &t.blocks[0];
  if (!blockReady(*b, im)) {
    gc->outsideBlock.slots[kSlotBegin] = reinterpret_cast<GLEntryPoint>(&__glimRecord_Begin);
    return;
  }
  im.vcReplayBlock = b;
  im.vcReplayCursor = b->commands;
  im.vcReplayVertexBase = b->vertices;
  im.vcReplaying = 1;
  gc->insideBlockOffset = GL_BLOCK_OFFSET(vertexCacheBlock);
  gc->insideBlockHeader = &gc->vertexCacheBlock;
  gc->outsideBlock.slots[kSlotBegin] = reinterpret_cast<GLEntryPoint>(&__glimReplay_Begin);
}

void __glVertexCacheDropReplay(GLContext* gc) {
  if (!gc->imm.vcReplaying) return;
  endReplay(gc);
  // A replayed primitive has nothing in the immediate buffer to go on with.
  gc->beginEndState = kGLOutsideBeginEnd;
  gc->currentExecBlock = &gc->outsideBlock;
  if (gc->list.listMode == 0) gc->dispatchOffset = GL_BLOCK_OFFSET(outsideBlock);
}

void __glVertexCacheMiss(GLContext* gc, uint16_t) {
  GLImmediateState& im = gc->imm;
  if (!im.vcReplaying || !im.vcReplayBlock) return;
  VertexCacheBlock* b = im.vcReplayBlock;
  const VertexCacheCommand* end = im.vcReplayCursor;
  endReplay(gc);
  gc->beginEndState = kGLOutsideBeginEnd;
  im.vcReissuing = 1;
  __glResetVertexBatch(gc, 0);
  // The block stays pinned while its commands are handed back: a batch
  // built meanwhile takes another slot.
  im.vcReplayBlock = b;
  const VertexCacheBlock kept = *b;
  const VertexCacheCommand* first = kept.commands;
  if (end < first || end > first + kept.commandCount) end = first;
  for (const VertexCacheCommand* c = first; c < end; ++c) reissueRecorded(gc, kept, *c);
  im.vcReplayBlock = nullptr;
  im.vcReissuing = 0;
  // The recording block follows the comparison block's normal-and-vertex path.
  const GLEntryPoint v3 = gc->vertexCacheBlock.slots[kSlotVertex3fv];
  if (v3 == reinterpret_cast<GLEntryPoint>(&__glimCompare_NormalVertex3fv))
    __glSelectNormalVertexPath(gc);
  else if (v3 == reinterpret_cast<GLEntryPoint>(&__glimCompare_Vertex3fv) && gc->vertexCacheEnable)
    gc->insideBlock.slots[kSlotVertex3fv] = reinterpret_cast<GLEntryPoint>(&__glimRecord_Vertex3fv);
  // The block in force follows the state the commands left.
  if (gc->beginEndState == kGLInsideBeginEnd) {
    gc->currentExecBlock = gc->insideBlockHeader;
    if (gc->list.listMode == 0) gc->dispatchOffset = gc->insideBlockOffset;
  } else {
    gc->currentExecBlock = &gc->outsideBlock;
    if (gc->list.listMode == 0) gc->dispatchOffset = GL_BLOCK_OFFSET(outsideBlock);
  }
}

void __glVertexCacheFallback(GLContext* gc, uint16_t id) {
  GLImmediateState& im = gc->imm;
  const VertexCacheBlock* b = im.vcReplayBlock;
  // A primitive still open carries the stream's vertices over into the
  // immediate buffer, where it goes on; drawing the block would close it
  // under the caller.
  if (!im.vcReplaying || !b || !b->batch || !blockReady(*b, im) || gc->beginEndState == kGLInsideBeginEnd) {
    __glVertexCacheMiss(gc, id);
    return;
  }
  const GLImmediateState& s = *b->batch;
  endReplay(gc);
  // The batch as it was drawn, with the block's vertex data.
  memcpy(im.immVertexStart, b->vertices, size_t(b->vertexCount) * b->stride * sizeof(float));
  if (b->edgeFlags && im.immEdgeFlags) memcpy(im.immEdgeFlags, b->edgeFlags, s.immEdgeFlagCount);
  im.immWritePtr = s.immWritePtr;
  im.immPrimStart = s.immPrimStart;
  im.immEdgeFlagCount = b->edgeFlags ? s.immEdgeFlagCount : 0;
  im.immStride = s.immStride;
  im.immPrimFirst = s.immPrimFirst;
  im.immActiveMask = s.immActiveMask;
  im.immPresentMask = s.immPresentMask;
  im.immAttribCount = s.immAttribCount;
  im.immLayoutBits = s.immLayoutBits;
  im.immBatchFormat = s.immBatchFormat;
  im.immPendingBits = s.immPendingBits;
  im.immFormatCodes = s.immFormatCodes;
  im.immLayoutFixed = s.immLayoutFixed;
  im.immPrimMode = s.immPrimMode;
  im.immBatchMode = s.immBatchMode;
  im.immDrawMode = s.immDrawMode;
  im.immLoopContinued = s.immLoopContinued;
  im.immDrawSkip = 0;
  memcpy(im.immSlots, s.immSlots, sizeof im.immSlots);
  // Drawn as it stands: it is already the cached block.
  im.vcRecordStopped = 1;
  gc->beginEndState = kGLVerticesPending;
  __glFlushPendingVertices(gc);
  if (gc->beginEndState == kGLVerticesPending) gc->beginEndState = kGLOutsideBeginEnd;
}

void __glVertexCacheReplayFlush(GLContext* gc) {
  if (atEnd(gc)) {
    __glVertexCacheFallback(gc, 0);
    return;
  }
  __glVertexCacheMiss(gc, 0);
  if (gc->beginEndState == kGLVerticesPending) __glFlushPendingVertices(gc);
}
