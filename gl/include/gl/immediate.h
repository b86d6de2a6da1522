// The immediate-mode vertex buffer: one interleaved float buffer per thread
// slot that collects the vertices given between glBegin and glEnd, its layout
// bookkeeping, and the operations the attribute and vertex entry points call.
//
// A batch has no fixed vertex format: the first vertex builds the layout in
// the order its attributes arrive (position last); an attribute first given
// later widens the layout, one given in another format converts the batch to
// the full layout, which stays fixed until glEnd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct GLContext;
struct GLDispatchTable;

// ---- storage ----

inline constexpr uint32_t kImmVertexBufferBytes = 1048320;
inline constexpr uint32_t kImmVertexBufferWords = kImmVertexBufferBytes / 4;
inline constexpr uint32_t kImmIndexBufferBytes = 49140;  // 24,570 16-bit indices
inline constexpr uint32_t kImmEdgeFlagBufferBytes = 8190;
inline constexpr uint32_t kImmMaxVertices = 8190;           // one edge-flag byte each
inline constexpr uint32_t kImmVertexLimitBytes = 1047808;   // 512 bytes short of the end
inline constexpr uint32_t kImmStoreSlots = 256;             // one store per thread slot

// The storage of one thread slot.
struct ImmVertexStore {
  float* vertices;     // kImmVertexBufferBytes
  uint16_t* indices;   // kImmIndexBufferBytes
  uint8_t* edgeFlags;  // kImmEdgeFlagBufferBytes
  // Vertex-cache storage, made when a context with the cache byte set
  // attaches: [0] the command area, [1] the cached-block table.
  void* cacheBuffers[4];
};
static_assert(offsetof(ImmVertexStore, indices) == 8);
static_assert(offsetof(ImmVertexStore, edgeFlags) == 16);
static_assert(sizeof(ImmVertexStore) == 56);

// ---- attribute numbers: mask bits, slot index and current-value index ----

enum GLAttribute : uint32_t {
  kGLAttribPosition = 0,
  kGLAttribWeight = 1,
  kGLAttribNormal = 2,
  kGLAttribColor = 3,
  kGLAttribSecondaryColor = 4,
  kGLAttribFogCoord = 5,
  kGLAttribEdgeFlag = 6,
  kGLAttribColorIndex = 7,  // array slots only
  kGLAttribTexCoord0 = 8,   // units 0 to 7: 8 to 15
  kGLAttribGeneric0 = 16,   // generic attributes 0 to 15: 16 to 31
};
inline constexpr uint32_t kGLAttribCount = 32;

constexpr uint32_t __glAttribBit(uint32_t attrib) { return 1u << attrib; }
// Attributes that can be part of a vertex layout (the edge flag included).
inline constexpr uint32_t kImmLayoutAttribs = ~(__glAttribBit(kGLAttribWeight) |
                                                __glAttribBit(kGLAttribColorIndex));

// ---- layout bits: one attribute in one storage format ----

inline constexpr uint32_t kImmBitPosition2 = 0;
inline constexpr uint32_t kImmBitPosition3 = 1;
inline constexpr uint32_t kImmBitPosition4 = 2;
inline constexpr uint32_t kImmBitColor3 = 3;
inline constexpr uint32_t kImmBitColor4 = 4;
inline constexpr uint32_t kImmBitColorPacked = 5;  // 4 normalised bytes in one word, red lowest
inline constexpr uint32_t kImmBitNormal3 = 6;
inline constexpr uint32_t kImmBitTexCoord2 = 7;   // + unit
inline constexpr uint32_t kImmBitTexCoord3 = 15;  // + unit
inline constexpr uint32_t kImmBitTexCoord4 = 23;  // + unit
inline constexpr uint32_t kImmBitEdgeFlag = 31;   // kept in the edge-flag buffer
inline constexpr uint32_t kImmBitSecondaryColor3 = 32;
inline constexpr uint32_t kImmBitFogCoord1 = 33;
inline constexpr uint32_t kImmBitGeneric4 = 34;  // + generic index
inline constexpr uint32_t kImmBitWeight = 50;    // never stored
inline constexpr uint32_t kImmLayoutBitCount = 51;

constexpr uint64_t __glImmBit(uint32_t bit) { return 1ull << bit; }

struct ImmLayoutBitInfo {
  uint8_t attribute;
  uint8_t size;  // words in a vertex
};

// By layout bit number.
extern const ImmLayoutBitInfo __glImmLayoutBitInfo[kImmLayoutBitCount];
// By attribute number: every layout bit of the attribute, its full-format
// bit number and its full size in words.
extern const uint64_t __glImmAttribLayoutBits[kGLAttribCount];
extern const uint8_t __glImmFullFormatBit[kGLAttribCount];
extern const uint8_t __glImmFullSize[kGLAttribCount];

// ---- the layout of the batch ----

struct ImmAttribSlot {
  float* firstSlot;  // the attribute's words in the first vertex of the batch
  float* lastSlot;   // its words in the most recently written vertex
  uint32_t offset;   // word offset inside a vertex
  uint32_t count;    // vertices the attribute is stored in; the position's is the vertex count
  uint32_t size;     // words per vertex (1 to 4)
};

// The widest vertex: every stored attribute once, at its full size.
inline constexpr uint32_t kImmMaxStrideWords = 4 + 3 + 4 + 3 + 1 + 8 * 4 + 16 * 4;

struct ImmSuspendedPrimitive {
  uint8_t held;            // set from lose-current until the next make-current
  uint32_t words;          // words of `data` in use
  uint32_t vertexCount;
  uint32_t edgeFlagCount;
  uint32_t primFirst;
  uint64_t batchFormat;
  uint64_t formatCodes;
  ptrdiff_t primStart;     // offsets in words from the buffer start
  ptrdiff_t writePtr;
  ptrdiff_t firstSlot[kGLAttribCount];
  ptrdiff_t lastSlot[kGLAttribCount];
  uint8_t slotSet[kGLAttribCount];  // the slot's pointers were not null
  uint8_t edgeFlags[4];
  float data[4 * kImmMaxStrideWords];  // at most three carried vertices and the one being built
};

// The immediate-mode state group (GLContext::imm).
struct GLImmediateState {
  float* immVertexBase;
  float* immVertexStart;  // equals immVertexBase while the vertex cache is off
  float* immVertexLimit;  // immVertexBase + kImmVertexLimitBytes
  float* immWritePtr;     // first free word behind the vertex data
  float* immPrimStart;    // start of the open primitive, null outside glBegin/glEnd
  uint16_t* immIndexBase;
  uint16_t* immIndexPtr;
  uint32_t immIndexCount;  // always 0: batching with an index list is off
  uint8_t* immEdgeFlags;
  uint32_t immEdgeFlagCount;
  uint32_t immStride;     // words per vertex
  uint32_t immPrimFirst;  // first vertex of the open primitive in the batch
  uint32_t immNeededMask;  // attributes the pipeline consumes
  uint32_t immNeededStale;
  uint32_t immActiveMask;  // immNeededMask restricted by the primitive mode
  uint32_t immPresentMask;
  uint32_t immPrevPresentMask;
  uint32_t immAttribCount;  // present attributes other than the edge flag
  uint64_t immLayoutBits;
  uint64_t immBatchFormat;  // bits every vertex of the batch carries; 0 in a fixed layout
  uint64_t immPendingBits;  // bits written for the vertex being built
  uint64_t immFormatCodes;  // six bits per code, the oldest highest
  uint8_t immLayoutFixed;
  uint32_t immPrimMode;   // mode of the open glBegin
  uint32_t immBatchMode;  // mode of the batch as handed to the draw core
  uint32_t immDrawMode;   // mode recorded for the next part after a wrap
  uint32_t immCarryCount;
  uint32_t immCarryIndex[4];
  uint32_t immWrapRemainder;
  ImmAttribSlot immSlots[kGLAttribCount];

  // The accumulation operation's override of the needed mask: 0 computed
  // mask, 1 immNeededOverrideMask, other values keep the mask.
  uint32_t immNeededOverride;
  uint32_t immNeededOverrideMask;

  // A GL_LINE_LOOP that spans several batches: vertex 0 of each later batch
  // holds the loop's first vertex, which the parts skip and the last closes on.
  uint8_t immLoopContinued;
  uint32_t immDrawSkip;  // vertices at the batch start the next draw leaves out

  // An open primitive while the context is not current (its buffer went
  // back to the thread slot): the words of the vertices it still needs and
  // of the vertex being built, their edge flags, and every pointer of the
  // batch as a word offset from the buffer start.
  ImmSuspendedPrimitive immSuspended;

  // The vertex cache's command stream of the batch, while the recording
  // entries are installed: the screen store's command area, the batch's
  // first command and the next free one (all null while the cache is off).
  // vcBatchEpoch counts the resets, relayouts and wraps of the batch, so a
  // recording entry can tell that the batch changed under its command;
  // vcRecordStopped keeps the rest of the batch from being recorded.
  struct VertexCacheCommand* vcCommandBase;
  struct VertexCacheCommand* vcCommandStart;
  struct VertexCacheCommand* vcCommandCursor;
  uint32_t vcBatchEpoch;
  uint8_t vcRecordStopped;
  struct VertexCacheBlockTable* vcBlocks;  // the store's cached blocks
  // A cached block being replayed: the next command a call must match, the
  // block's vertex data the offsets count from, and the block itself (all
  // per context, so contexts on two threads never share a replay).
  // vcReissuing is set while a miss hands the matched commands back to the
  // recording entries; vcReplayNext is the block the next reset tries.
  const struct VertexCacheCommand* vcReplayCursor;
  const float* vcReplayVertexBase;
  struct VertexCacheBlock* vcReplayBlock;
  uint8_t vcReplaying;
  uint8_t vcReissuing;
  uint32_t vcReplayNext;

  // Stream-out scratch buffers of the device layer.
  void* tfBuffers[3];
  uint32_t tfCapacities[3];
};

// The current value of an attribute (four floats), or null for the
// position, the weight, the edge flag (GLPolygonState::edgeFlag) and 7.
float* __glCurrentAttrib(GLContext* gc, uint32_t attrib);

// ---- the slot stores ----

// __glImmVertexStoreCreate, __glImmVertexStoreAttach, __glImmVertexStoreFree
// and __glVertexCacheDisable are declared in gl/vertex_state.h.
// The store of a slot, or null.
ImmVertexStore* __glImmStoreOfSlot(int32_t slot);

// ---- masks ----

void __glComputeNeededAttribs(GLContext* gc);
void __glComputeActiveAttribs(GLContext* gc, uint32_t mode);
void __glComputeVertexAttribMask(GLContext* gc);
// The attributes every vertex of a primitive of this mode can use.
uint32_t __glImmPrimitiveMask(uint32_t mode);

// ---- batch operations ----

// __glResetVertexBatch(gc, useCache) is declared in gl/vertex_state.h.
void __glImmCopyCurrent(GLContext* gc);
void __glImmFillMissingAttribs(GLContext* gc);
void __glUpdateCurrentFromVertex(GLContext* gc);

// The bookkeeping every end of a primitive leaves, after its batch is drawn
// (glEnd and the glEnd of a batch split by a material change): outside
// glBegin/glEnd, the layout open again, nothing pending.
void __glImmCloseBatch(GLContext* gc);

// Wrap and relayout.
void __glImmWrapPrimitive(GLContext* gc);
void __glImmRelayout1(GLContext* gc);
void __glImmRelayout2(GLContext* gc, uint32_t layoutBit);
void __glImmRelayout3(GLContext* gc);
// The wrap while a material change has split the batch: the batch is handed
// to the split draw as a part and the next part starts at the buffer start.
void __glImmWrapSplit(GLContext* gc);
// Lose-current inside glBegin/glEnd: what the buffer holds is drawn as a
// wrap draws it, and what the open primitive still needs is kept in the
// context. Make-current inside glBegin/glEnd: puts it back on the attached
// buffer, or abandons the primitive when no buffer could be attached.
void __glImmSuspendPrimitive(GLContext* gc);
void __glImmResumePrimitive(GLContext* gc);
// Before the last draw of a GL_LINE_LOOP that spans several batches: closes
// the loop on its first vertex and draws the part as a strip.
void __glImmFinishLoop(GLContext* gc);

// ---- the write protocols the entry points use inside glBegin/glEnd ----

// A non-position attribute in the format of layoutBit; values holds the
// bit's size in floats (for kImmBitColorPacked one word with the packed bytes).
void __glImmAttrib(GLContext* gc, uint32_t layoutBit, const float* values);
// The packed colour (red in the lowest byte).
void __glImmColorPacked(GLContext* gc, uint32_t rgba);
// The edge flag of the vertex being built.
void __glImmEdgeFlag(GLContext* gc, uint8_t flag);
// A position with layout bit kImmBitPosition2/3/4; completes the vertex.
void __glImmVertex(GLContext* gc, uint32_t layoutBit, const float* values);

// Packs a float colour as the packed colour format does: each component
// clamped to [0, 1], times 255, plus 0.5, truncated.
uint32_t __glImmPackColor(const float* rgba);

// Copies an attribute's 1 to 4 words (more through memcpy). The sizes are
// tiny and vary per call, where a variable-length memcpy becomes a string
// move whose start-up costs more than the copy.
inline void __glImmCopyWords(void* dst, const void* src, uint32_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  switch (n) {
    case 4: memcpy(d + 12, s + 12, 4); [[fallthrough]];
    case 3: memcpy(d + 8, s + 8, 4); [[fallthrough]];
    case 2: memcpy(d + 4, s + 4, 4); [[fallthrough]];
    case 1: memcpy(d, s, 4); [[fallthrough]];
    case 0: return;
    default: memcpy(d, s, size_t(n) * 4);
  }
}

// Layout bit b, which the batch's layout already carries, takes its place in
// the vertex being built; false (nothing written) when the layout lacks it.
// b is an attribute's bit, never a position, the edge flag or the weight.
inline bool __glImmStoreInLayout(GLImmediateState& im, uint32_t b, const float* values) {
  const uint64_t bit = __glImmBit(b);
  if (!(im.immBatchFormat & bit)) return false;
  const ImmLayoutBitInfo info = __glImmLayoutBitInfo[b];
  ImmAttribSlot& s = im.immSlots[info.attribute];
  if (!(im.immPendingBits & bit)) s.lastSlot += im.immStride;
  __glImmCopyWords(s.lastSlot, values, info.size);
  im.immPendingBits |= bit;
  return true;
}

// The first vertex of a batch is still being built: attribute a, of layout
// bit b and `words` words, takes the next words of it (in arrival order)
// and joins the batch's format. The caller has made sure that no other
// format of a waits for the vertex.
inline void __glImmAppendToFirstVertex(GLImmediateState& im, uint32_t a, uint32_t b,
                                       const float* values, uint32_t words) {
  ImmAttribSlot& s = im.immSlots[a];
  s.firstSlot = s.lastSlot = im.immWritePtr;
  s.offset = uint32_t(im.immWritePtr - im.immPrimStart);
  s.size = words;
  im.immWritePtr += words;
  __glImmCopyWords(s.lastSlot, values, words);
  im.immBatchFormat |= __glImmBit(b);
  im.immPendingBits |= __glImmBit(b);
  im.immFormatCodes = (im.immFormatCodes << 6) | b;
}

// The position of layout bit p (`words` words), already in immPendingBits,
// closes the batch's first vertex: it is the vertex's last attribute, the
// stride follows from its place, and the pending bits become the format.
// The caller counts the vertex.
inline void __glImmCloseFirstVertex(GLImmediateState& im, uint32_t p, const float* values,
                                    uint32_t words) {
  ImmAttribSlot& pos = im.immSlots[0];
  pos.firstSlot = pos.lastSlot = im.immWritePtr;
  pos.offset = uint32_t(im.immWritePtr - im.immPrimStart);
  pos.size = words;
  im.immStride = pos.offset + words;
  im.immWritePtr += words;
  im.immBatchFormat = im.immPendingBits;
  im.immFormatCodes = (im.immFormatCodes << 6) | p;
  __glImmCopyWords(pos.lastSlot, values, words);
}
