// The immediate-mode vertex buffer: the slot stores, the masks of what the
// pipeline consumes and of what a batch holds, and the batch operations the
// entry points, glBegin/glEnd and the wrap call.
#include "gl/immediate.h"

#include <bit>
#include <GL/gl.h>

#include <cstring>

#include "gl/conversion_tables.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/program_arb.h"
#include "gl/deferred.h"
#include "gl/vertex_state.h"
#include "gl/vertex_cache_record.h"
#include "gl/vertex_array.h"

namespace {

// Gives the attribute and the size in words for a layout bit. The tests run in ascending bit order
// and each range test relies on the earlier ones having returned, so a new bit must be placed in
// the chain by its number. The weight and the edge flag get size 0 because they take no words in a
// vertex; edge flags lie in a byte array of their own.
constexpr ImmLayoutBitInfo bitInfo(uint32_t bit) {
  if (bit <= kImmBitPosition4) return {kGLAttribPosition, uint8_t(2 + bit)};
  if (bit == kImmBitColor3) return {kGLAttribColor, 3};
  if (bit == kImmBitColor4) return {kGLAttribColor, 4};
  if (bit == kImmBitColorPacked) return {kGLAttribColor, 1};
  if (bit == kImmBitNormal3) return {kGLAttribNormal, 3};
  if (bit < kImmBitTexCoord3) return {uint8_t(kGLAttribTexCoord0 + bit - kImmBitTexCoord2), 2};
  if (bit < kImmBitTexCoord4) return {uint8_t(kGLAttribTexCoord0 + bit - kImmBitTexCoord3), 3};
  if (bit < kImmBitEdgeFlag) return {uint8_t(kGLAttribTexCoord0 + bit - kImmBitTexCoord4), 4};
  if (bit == kImmBitEdgeFlag) return {kGLAttribEdgeFlag, 0};
  if (bit == kImmBitSecondaryColor3) return {kGLAttribSecondaryColor, 3};
  if (bit == kImmBitFogCoord1) return {kGLAttribFogCoord, 1};
  if (bit < kImmBitWeight) return {uint8_t(kGLAttribGeneric0 + bit - kImmBitGeneric4), 4};
  return {kGLAttribWeight, 0};
}

// Lookup tables in both directions: from a layout bit to its attribute, and from an attribute to
// the bits and size that can carry it.
struct Tables {
  ImmLayoutBitInfo info[kImmLayoutBitCount];
  uint64_t attribBits[kGLAttribCount];
  // The layout bit an attribute uses in the full layout, or 0xFF when it has none, as for the
  // colour index.
  uint8_t fullBit[kGLAttribCount];
  uint8_t fullSize[kGLAttribCount];
};

// Builds the tables at compile time. attribBits is gathered by inverting info, so bitInfo stays
// the one place where bits are tied to attributes; for colour it collects the three-float,
// four-float and packed bits.
constexpr Tables makeTables() {
  Tables t{};
  for (uint32_t b = 0; b < kImmLayoutBitCount; ++b) {
    t.info[b] = bitInfo(b);
    t.attribBits[t.info[b].attribute] |= __glImmBit(b);
  }
  for (uint32_t a = 0; a < kGLAttribCount; ++a) {
    // Four words is the default; only narrower attributes set a size below. A narrower value is
    // widened to this size when a batch goes over to the full layout.
    uint8_t bit = 0xFF, size = 4;
    switch (a) {
      case kGLAttribPosition: bit = kImmBitPosition4; break;
      case kGLAttribWeight: bit = kImmBitWeight; break;
      case kGLAttribNormal: bit = kImmBitNormal3; size = 3; break;
      case kGLAttribColor: bit = kImmBitColor4; break;
      case kGLAttribSecondaryColor: bit = kImmBitSecondaryColor3; size = 3; break;
      case kGLAttribFogCoord: bit = kImmBitFogCoord1; size = 1; break;
      case kGLAttribEdgeFlag: bit = kImmBitEdgeFlag; size = 1; break;
      case kGLAttribColorIndex: size = 0; break;
      default:
        bit = a < kGLAttribGeneric0 ? uint8_t(kImmBitTexCoord4 + a - kGLAttribTexCoord0)
                                    : uint8_t(kImmBitGeneric4 + a - kGLAttribGeneric0);
    }
    t.fullBit[a] = bit;
    t.fullSize[a] = size;
  }
  return t;
}

constexpr Tables kTables = makeTables();
// The last unit and the last generic attribute are checked because a range boundary shifted in
// bitInfo would show there.
static_assert(kTables.info[kImmBitTexCoord4 + 7].attribute == kGLAttribTexCoord0 + 7);
static_assert(kTables.info[kImmBitGeneric4 + 15].attribute == kGLAttribGeneric0 + 15);

// One store per slot, shared by whatever contexts attach to that slot. The array owns the buffers;
// a context only borrows pointers to them.
ImmVertexStore* gStores[kImmStoreSlots];

// The widest vertex the full layout can give: every attribute at full size.
constexpr uint32_t fullLayoutWords() {
  // The sum is 4 for position, 3 for normal, 4 for colour, 3 for secondary colour, 1 for fog, 8 *
  // 4 for the texture coordinates and 16 * 4 for the generics: 111 words. Weight and edge flag are
  // left out because they have no words in the vertex.
  uint32_t n = 0;
  for (uint32_t a = 0; a < kGLAttribCount; ++a)
    if (a != kGLAttribWeight && a != kGLAttribEdgeFlag) n += kTables.fullSize[a];
  return n;
}
// The limit test of the vertex protocol leaves this reserve behind the limit.
static_assert(fullLayoutWords() * 4 <= kImmVertexBufferBytes - kImmVertexLimitBytes);
static_assert(fullLayoutWords() == kImmMaxStrideWords);

}  // namespace

// The entries are written out one by one, so the list must grow together with kImmLayoutBitCount:
// entries left out would be zero-filled without a compile error.
const ImmLayoutBitInfo __glImmLayoutBitInfo[kImmLayoutBitCount] = {
#define B(n) kTables.info[n]
    B(0),  B(1),  B(2),  B(3),  B(4),  B(5),  B(6),  B(7),  B(8),  B(9),  B(10), B(11), B(12),
    B(13), B(14), B(15), B(16), B(17), B(18), B(19), B(20), B(21), B(22), B(23), B(24), B(25),
    B(26), B(27), B(28), B(29), B(30), B(31), B(32), B(33), B(34), B(35), B(36), B(37), B(38),
    B(39), B(40), B(41), B(42), B(43), B(44), B(45), B(46), B(47), B(48), B(49), B(50),
#undef B
};
#define A(t, n) kTables.t[n]
// Covers attributes 0 to 31; like the list above, it must be extended when kGLAttribCount grows.
#define ROW(t)                                                                                  \
  A(t, 0), A(t, 1), A(t, 2), A(t, 3), A(t, 4), A(t, 5), A(t, 6), A(t, 7), A(t, 8), A(t, 9),     \
      A(t, 10), A(t, 11), A(t, 12), A(t, 13), A(t, 14), A(t, 15), A(t, 16), A(t, 17), A(t, 18), \
      A(t, 19), A(t, 20), A(t, 21), A(t, 22), A(t, 23), A(t, 24), A(t, 25), A(t, 26), A(t, 27), \
      A(t, 28), A(t, 29), A(t, 30), A(t, 31)
const uint64_t __glImmAttribLayoutBits[kGLAttribCount] = {ROW(attribBits)};
const uint8_t __glImmFullFormatBit[kGLAttribCount] = {ROW(fullBit)};
const uint8_t __glImmFullSize[kGLAttribCount] = {ROW(fullSize)};
#undef ROW
#undef A

// Returns a pointer into the context's state, so writing through it changes the current value
// directly. Position, weight, edge flag and colour index have no entry here and give null, which
// callers must test for.
float* __glCurrentAttrib(GLContext* gc, uint32_t attrib) {
  GLCurrentValues& c = gc->state.current;
  switch (attrib) {
    case kGLAttribNormal: return c.normal;
    case kGLAttribColor: return c.color;
    case kGLAttribSecondaryColor: return c.secondaryColor;
    case kGLAttribFogCoord: return c.fogCoord;
    default: break;
  }
  // The generic range is tested before the texture range, and both tests have an upper bound, so
  // an attribute number past the end gives null and not a stray pointer.
  if (attrib >= kGLAttribGeneric0 && attrib < kGLAttribCount)
    return c.genericAttribs[attrib - kGLAttribGeneric0];
  if (attrib >= kGLAttribTexCoord0 && attrib < kGLAttribGeneric0)
    return c.texCoords[attrib - kGLAttribTexCoord0];
  return nullptr;
}

uint32_t __glImmPackColor(const float* rgba) {
  uint32_t packed = 0;
  for (int i = 0; i < 4; ++i) {
    float v = rgba[i];
    // Written as a negated comparison because every comparison with NaN is false; testing v < 0
    // would let NaN through to the integer conversion, which is undefined for it.
    if (!(v > 0.0f)) v = 0.0f;  // NaN packs as 0
    if (v > 1.0f) v = 1.0f;
    packed |= uint32_t(v * 255.0f + 0.5f) << (8 * i);
  }
  return packed;
}

// ---- slot stores ----

ImmVertexStore* __glImmStoreOfSlot(int32_t slot) {
  if (slot < 0 || slot >= int32_t(kImmStoreSlots)) return nullptr;
  return gStores[slot];
}

// Makes the store of a slot once; later calls find it and return 1. The result covers the slot and
// the store record only: a buffer that could not be allocated stays null and is reported by
// __glImmVertexStoreAttach.
uint32_t __glImmVertexStoreCreate(GLContext* gc, int32_t slot) {
  if (slot < 0 || slot >= int32_t(kImmStoreSlots)) return 0;
  if (gStores[slot]) return 1;
  // The record must be zeroed, because a null cache buffer is how the attach step knows it still
  // has to allocate one.
  auto* store = static_cast<ImmVertexStore*>(gc->imports.calloc(nullptr, 1, sizeof(ImmVertexStore)));
  if (!store) return 0;
  store->vertices = static_cast<float*>(gc->imports.malloc(nullptr, kImmVertexBufferBytes));
  store->indices = static_cast<uint16_t*>(gc->imports.malloc(nullptr, kImmIndexBufferBytes));
  store->edgeFlags = static_cast<uint8_t*>(gc->imports.malloc(nullptr, kImmEdgeFlagBufferBytes));
  gStores[slot] = store;
  return 1;
}

// Points the context at the buffers of a slot and starts an empty batch state. Returns 0 with
// GL_OUT_OF_MEMORY set when the vertex, index or edge-flag buffer is lacking.
uint32_t __glImmVertexStoreAttach(GLContext* gc, int32_t slot) {
  GLImmediateState& im = gc->imm;
  ImmVertexStore* store = __glImmStoreOfSlot(slot);
  // Pointers the context already holds are kept; __glVertexCacheDisable must clear them before
  // another store can take their place.
  if (!im.immVertexBase && store && store->vertices) {
    im.immVertexBase = im.immVertexStart = store->vertices;
    // The limit is given in bytes and the pointer counts floats, hence the division by 4.
    im.immVertexLimit = store->vertices + kImmVertexLimitBytes / 4;
  }
  if (!im.immIndexBase && store && store->indices) im.immIndexBase = im.immIndexPtr = store->indices;
  if (!im.immEdgeFlags && store && store->edgeFlags) im.immEdgeFlags = store->edgeFlags;
  // The command area comes with the store once a context records into it.
  if (store && gc->vertexCacheEnable && !store->cacheBuffers[0])
    store->cacheBuffers[0] = gc->imports.malloc(nullptr, sizeof(VertexCacheCommand) * kVertexCacheCommands);
  if (store && gc->vertexCacheEnable && !store->cacheBuffers[1])
    store->cacheBuffers[1] = gc->imports.calloc(nullptr, 1, sizeof(VertexCacheBlockTable));
  // The cache needs both the command area and the block table. If either allocation failed, both
  // pointers stay null and the attach still succeeds, just without the cache.
  const bool cache = gc->vertexCacheEnable && store && store->cacheBuffers[0] && store->cacheBuffers[1];
  im.vcCommandBase = cache ? static_cast<VertexCacheCommand*>(store->cacheBuffers[0]) : nullptr;
  im.vcBlocks = cache ? static_cast<VertexCacheBlockTable*>(store->cacheBuffers[1]) : nullptr;
  im.vcCommandStart = im.vcCommandCursor = im.vcCommandBase;
  if (!im.immVertexBase || !im.immIndexBase || !im.immEdgeFlags) {
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return 0;
  }
  gc->vertexCacheActive = 0;
  gc->vertexCacheDraw = 0;
  gc->insideBlockOffset = GL_BLOCK_OFFSET(insideBlock);
  gc->insideBlockHeader = &gc->insideBlock;
  im.immWritePtr = im.immVertexStart;
  im.immNeededStale = 1;  // the consumed attributes are worked out at the next use
  return 1;
}

// Releases the buffers of a slot and empties it. With a null release function nothing is given
// back and the slot merely forgets its store. Contexts are not touched, so any that borrowed these
// pointers must have dropped them.
uint32_t __glImmVertexStoreFree(int32_t slot, void (*release)(void* block)) {
  if (slot < 0 || slot >= int32_t(kImmStoreSlots) || !gStores[slot]) return 1;
  ImmVertexStore* store = gStores[slot];
  if (release) {
    if (store->vertices) release(store->vertices);
    if (store->indices) release(store->indices);
    if (store->edgeFlags) release(store->edgeFlags);
    if (store->cacheBuffers[0]) release(store->cacheBuffers[0]);
    if (auto* table = static_cast<VertexCacheBlockTable*>(store->cacheBuffers[1])) {
      // The blocks are reached through the table, so they are emptied before the table itself is
      // released.
      __glVertexCacheEmptyBlocks(table, nullptr, release);
      release(table);
    }
    release(store);
  }
  gStores[slot] = nullptr;
  return 1;
}

// Drops every cached block of the context's store: what they hold may no
// longer be what the batch would draw.
void __glVertexCacheInvalidate(GLContext* gc) {
  // A replay under way gives back what it matched before its block goes.
  if (gc->imm.vcReplaying) __glVertexCacheMiss(gc, 0);
  if (gc->imm.vcBlocks) __glVertexCacheEmptyBlocks(gc->imm.vcBlocks, gc, nullptr);
}

// Detaches the context from its store without freeing anything; the buffers still belong to the
// slot.
void __glVertexCacheDisable(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  // The replay is dropped first, while the buffer and command pointers cleared below are still
  // set.
  __glVertexCacheDropReplay(gc);
  im.immVertexBase = im.immVertexStart = im.immVertexLimit = nullptr;
  im.immWritePtr = im.immPrimStart = nullptr;
  im.immIndexBase = im.immIndexPtr = nullptr;
  im.immEdgeFlags = nullptr;
  im.vcCommandBase = im.vcCommandStart = im.vcCommandCursor = nullptr;
  im.vcBlocks = nullptr;
  // The slots point into the vertex buffer. A null firstSlot or lastSlot makes the copy, fill and
  // read-back functions pass over the attribute.
  for (ImmAttribSlot& s : im.immSlots) s.firstSlot = s.lastSlot = nullptr;
  // The next array draw chooses its paths again.
  gc->vertexArrays.arrayPathFlags |= kGLArrayForceChoice;
  __glInvalidateArrayPaths(gc, kGLInvalidateLayout);
}

// Only for a context whose pointers hold nothing yet: buffers already there would be overwritten,
// not freed.
void __glInitTransformFeedbackBuffers(GLContext* gc) {
  for (int i = 0; i < 3; ++i) {
    gc->imm.tfBuffers[i] = nullptr;
    gc->imm.tfCapacities[i] = 0;
  }
}

void __glFreeTransformFeedbackBuffers(GLContext* gc) {
  for (int i = 0; i < 3; ++i) {
    if (gc->imm.tfBuffers[i]) gc->imports.free(nullptr, gc->imm.tfBuffers[i]);
    // Cleared after the free so that a second call finds nothing to release.
    gc->imm.tfBuffers[i] = nullptr;
    gc->imm.tfCapacities[i] = 0;
  }
}

// ---- masks ----

void __glComputeNeededAttribs(GLContext* gc) {
  // Works out which attributes the current state consumes. The vertex stage is chosen in the order
  // GLSL program, ARB program, EXT shader, fixed function; the first one active decides alone. For
  // example, unlit fixed function with filled polygons, no fog and only unit 0 enabled needs
  // position, colour and texture coordinate 0.
  const GLCoreState& s = gc->state;
  const GLEnableState& e = s.enables;
  const GLProgramObject* program = s.shading.currentProgram;
  const bool glslVertex = program && program->hasStage[kGLStageVertex];
  const bool glslFragment = program && program->hasStage[kGLStageFragment];

  uint32_t vertexInputs;
  if (glslVertex) {
    vertexInputs = program->vertexInputMask;
  } else if (e.vertexProgramARB) {
    // The attributes the bound program's input declarations name, and the
    // vertex itself; a program without a valid string takes everything.
    const GLProgramARB* p = gc->programsARB.bound[0];
    vertexInputs = p && (p->status & kGLProgramARBValid)
                       ? p->attributeMask | __glAttribBit(kGLAttribPosition)
                       : 0xFFFFFFBFu;
  } else if (e.vertexShaderEXT) {
    // Everything an EXT vertex shader could read.
    vertexInputs = 0xFFFFFFBFu;
  } else {
    using A = GLAttribute;
    // With lighting on, the vertex colour counts only when colour material feeds it into the
    // material; with lighting off, the colour is used directly and the normal is not needed.
    if (e.lighting) {
      vertexInputs = __glAttribBit(A::kGLAttribPosition) | __glAttribBit(A::kGLAttribNormal);
      if (e.colorMaterial) vertexInputs |= __glAttribBit(A::kGLAttribColor);
    } else {
      vertexInputs = __glAttribBit(A::kGLAttribPosition) | __glAttribBit(A::kGLAttribColor);
      if (e.colorSum) vertexInputs |= __glAttribBit(A::kGLAttribSecondaryColor);
    }
    if (e.fog && s.fog.coordSource == GL_FOG_COORDINATE)
      vertexInputs |= __glAttribBit(A::kGLAttribFogCoord);
  }

  uint32_t texInputs = 0;
  if (glslFragment) {
    texInputs = program->texCoordInputMask;
  } else if (e.fragmentProgramARB) {
    texInputs = 0xFF00u;
  } else {
    for (int u = 0; u < 8; ++u)
      if (s.enabledTargetUnits & (1ull << u)) texInputs |= __glAttribBit(kGLAttribTexCoord0 + u);
  }
  // Keeps bits 8 to 15, the texture coordinates, so a fragment stage cannot add any other
  // attribute to the mask.
  texInputs &= 0xFF00u;

  uint32_t extra = 0;
  // Edge flags matter only when polygons are drawn as lines or points, so filled drawing avoids
  // storing them.
  if (s.polygon.polygonModeFront != GL_FILL || s.polygon.polygonModeBack != GL_FILL)
    extra |= __glAttribBit(kGLAttribEdgeFlag);

  uint32_t mask = vertexInputs | extra;
  // A GLSL or ARB vertex program has already named the texture coordinates it reads; what the
  // fragment side reads then comes from the program's outputs and not from the vertex.
  if (!glslVertex && !e.vertexProgramARB) mask |= texInputs;
  if (gc->renderMode == GL_FEEDBACK) mask |= __glAttribBit(kGLAttribTexCoord0);

  GLImmediateState& im = gc->imm;
  // Override 0 takes the computed mask and 1 takes the forced one; with any other value the mask
  // stays as it was.
  if (im.immNeededOverride == 0)
    im.immNeededMask = mask;
  else if (im.immNeededOverride == 1)
    im.immNeededMask = im.immNeededOverrideMask;
  // Without a consumed normal no vertex takes a waiting one along.
  if (!(im.immNeededMask & __glAttribBit(kGLAttribNormal))) __glNormalVertexPathsPlain(gc);
}

// Keeps the edge flag only for modes that draw separate triangles, quads or polygons; strips,
// fans, lines and points get a mask without it. The result is meant to be ANDed with the needed
// mask.
uint32_t __glImmPrimitiveMask(uint32_t mode) {
  switch (mode) {
    case GL_TRIANGLES:
    case GL_QUADS:
    case GL_POLYGON:
    case GL_TRIANGLES_ADJACENCY:
      return 0xFFFFFFFFu;
    default:
      return ~__glAttribBit(kGLAttribEdgeFlag);
  }
}

void __glComputeActiveAttribs(GLContext* gc, uint32_t mode) {
  GLImmediateState& im = gc->imm;
  // State changes only mark the needed mask stale, and the work is done once here. The active mask
  // is rebuilt on each call because it depends on the primitive mode too.
  if (im.immNeededStale) {
    __glComputeNeededAttribs(gc);
    im.immNeededStale = 0;
  }
  im.immActiveMask = im.immNeededMask & __glImmPrimitiveMask(mode);
}

namespace {

// The bits set in x, in a few instructions: without a population-count
// instruction in the target, std::popcount is a library call.
constexpr uint32_t bitCount(uint32_t x) {
  // Adds neighbouring bits into 2-bit, then 4-bit, then 8-bit sums; the multiplication adds the
  // four byte sums into the top byte. For 0x80000101 the bytes end as 1, 0, 1, 1, giving 3.
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  return (((x + (x >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}
static_assert(bitCount(0) == 0 && bitCount(0xFFFFFFFFu) == 32 && bitCount(0x80000101u) == 3);

}  // namespace

// Records which attributes the batch really holds. A fixed layout stores the active attributes, so
// the active mask tells; otherwise the answer is read from the layout bits.
void __glComputeVertexAttribMask(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  uint32_t present = 0;
  if (im.immLayoutFixed) {
    present = (im.immActiveMask | __glAttribBit(kGLAttribPosition)) & kImmLayoutAttribs;
  } else {
    // Clears the lowest set bit on each turn, so the loop runs once per layout bit in use.
    for (uint64_t bits = im.immLayoutBits; bits; bits &= bits - 1)
      present |= __glAttribBit(__glImmLayoutBitInfo[std::countr_zero(bits)].attribute);
    present &= ~__glAttribBit(kGLAttribWeight);
    // Outside the fixed layout, __glImmEdgeFlag stores a flag at the index of its vertex without
    // advancing this count, so it is set from the number of vertices here.
    if (present & __glAttribBit(kGLAttribEdgeFlag))
      im.immEdgeFlagCount = im.immSlots[kGLAttribPosition].count;
  }
  im.immPresentMask = present;
  // The edge flag is left out of the count because it is not part of the interleaved vertex.
  im.immAttribCount = bitCount(present & ~__glAttribBit(kGLAttribEdgeFlag));
}

// ---- batch operations ----

void __glResetVertexBatch(GLContext* gc, uint8_t) {
  // Throws away the batch and starts again at the base of the buffer. Callers that still need its
  // last values must run __glUpdateCurrentFromVertex first, since the vertex count it relies on is
  // zeroed here.
  GLImmediateState& im = gc->imm;
  im.immPrevPresentMask = im.immPresentMask;
  im.immVertexStart = im.immVertexBase;
  im.immFormatCodes = 0;
  gc->insideBlockOffset = GL_BLOCK_OFFSET(insideBlock);
  gc->insideBlockHeader = &gc->insideBlock;

  im.immWritePtr = im.immVertexStart;
  im.immSlots[kGLAttribPosition].count = 0;
  im.immWrapRemainder = 0;
  im.immCarryCount = 0;
  im.immEdgeFlagCount = 0;
  im.immPrimFirst = 0;
  im.immIndexCount = 0;
  im.immPrimStart = nullptr;
  im.immBatchFormat = 0;
  im.immDrawSkip = 0;
  // A new batch records a new stream.
  im.vcCommandStart = im.vcCommandCursor = im.vcCommandBase;
  im.vcRecordStopped = 0;
  ++im.vcBatchEpoch;

  const bool compiling = gc->list.listMode != 0;
  if (gc->beginEndState == kGLInsideBeginEnd) {
    gc->currentExecBlock = gc->insideBlockHeader;
    // While a display list is compiled, the dispatch offset is left alone; only the block used for
    // execution is switched.
    if (!compiling) gc->dispatchOffset = gc->insideBlockOffset;
  } else {
    gc->currentExecBlock = &gc->outsideBlock;
    if (!compiling) gc->dispatchOffset = GL_BLOCK_OFFSET(outsideBlock);
    gc->beginEndState = kGLOutsideBeginEnd;
  }
  // With the cache on, the next cached block may be replayed.
  __glVertexCacheSelectReplay(gc);
}

namespace {

// Writes the current value of an attribute in the words of its slot.
void copyFromCurrent(GLContext* gc, uint32_t attrib, float* dst, uint32_t size,
                     bool packedColor) {
  const float* cur = __glCurrentAttrib(gc, attrib);
  // Without a current value dst is left untouched, which is why __glImmFillMissingAttribs zeroes
  // its buffer beforehand.
  if (!cur) return;
  if (packedColor) {
    const uint32_t packed = __glImmPackColor(cur);
    memcpy(dst, &packed, 4);
  } else {
    __glImmCopyWords(dst, cur, size < 4 ? size : 4);  // a current value holds four words
  }
}

bool slotIsPackedColor(const GLImmediateState& im, uint32_t attrib) {
  // Size 1 means packed bytes for the colour only; a fog coordinate also has one word, but that
  // word is a float.
  return attrib == kGLAttribColor && im.immSlots[attrib].size == 1;
}

}  // namespace

// Completes the vertex being built, before its position is counted: each active attribute not
// given for it repeats the previous vertex, or the current value for the first one. With 3
// vertices closed, a colour count of 3 means none was given, so vertex 2 is copied to vertex 3; a
// count of 4 means it was given and is skipped.
void __glImmCopyCurrent(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  const uint32_t n = im.immSlots[kGLAttribPosition].count;
  const uint32_t mask = im.immActiveMask & kImmLayoutAttribs &
                        ~(__glAttribBit(kGLAttribPosition) | __glAttribBit(kGLAttribEdgeFlag));
  for (uint32_t bits = mask; bits; bits &= bits - 1) {
    const uint32_t a = std::countr_zero(bits);
    ImmAttribSlot& s = im.immSlots[a];
    if (s.count > n || !s.firstSlot) continue;
    float* dst = s.firstSlot + size_t(s.count) * im.immStride;
    if (s.count > 0)
      __glImmCopyWords(dst, dst - im.immStride, s.size);
    else
      copyFromCurrent(gc, a, dst, s.size, slotIsPackedColor(im, a));
    s.lastSlot = dst;
    ++s.count;
  }
  // Edge flags follow the same rule in their byte array, with the capacity tested because the
  // array is indexed by vertex.
  if ((im.immActiveMask & __glAttribBit(kGLAttribEdgeFlag)) && im.immEdgeFlagCount <= n &&
      im.immEdgeFlagCount < kImmMaxVertices) {
    const uint32_t i = im.immEdgeFlagCount;
    im.immEdgeFlags[i] = i > 0 ? im.immEdgeFlags[i - 1] : gc->state.polygon.edgeFlag;
    ++im.immEdgeFlagCount;
  }
}

// Brings every active attribute up to the number of closed vertices, however far behind it is.
// With 5 vertices and a count of 2, vertices 2, 3 and 4 receive the value of vertex 1.
// __glImmCopyCurrent adds at most one entry per call.
void __glImmFillMissingAttribs(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  const uint32_t n = im.immSlots[kGLAttribPosition].count;
  const uint32_t mask = im.immActiveMask & kImmLayoutAttribs &
                        ~(__glAttribBit(kGLAttribPosition) | __glAttribBit(kGLAttribEdgeFlag));
  for (uint32_t bits = mask; bits; bits &= bits - 1) {
    const uint32_t a = std::countr_zero(bits);
    ImmAttribSlot& s = im.immSlots[a];
    // With no vertices this test holds for every count, so n - 1 below cannot wrap around.
    if (s.count >= n || !s.firstSlot) continue;
    float value[4] = {};  // zero when the attribute has no current value
    const uint32_t words = s.size < 4 ? s.size : 4;  // an attribute has at most four words
    if (s.count > 0)
      __glImmCopyWords(value, s.firstSlot + size_t(s.count - 1) * im.immStride, words);
    else
      copyFromCurrent(gc, a, value, s.size, slotIsPackedColor(im, a));
    for (uint32_t v = s.count; v < n; ++v)
      __glImmCopyWords(s.firstSlot + size_t(v) * im.immStride, value, words);
    s.count = n;
    s.lastSlot = s.firstSlot + size_t(n - 1) * im.immStride;
  }
  if (im.immActiveMask & __glAttribBit(kGLAttribEdgeFlag)) {
    const uint8_t flag = im.immEdgeFlagCount > 0 ? im.immEdgeFlags[im.immEdgeFlagCount - 1]
                                                 : gc->state.polygon.edgeFlag;
    for (uint32_t v = im.immEdgeFlagCount; v < n; ++v) im.immEdgeFlags[v] = flag;
    // The count is only raised: a flag already given for the vertex under construction stays
    // counted.
    if (im.immEdgeFlagCount < n) im.immEdgeFlagCount = n;
  }
}

void __glUpdateCurrentFromVertex(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  GLCoreState& s = gc->state;
  const uint32_t n = im.immSlots[kGLAttribPosition].count;

  if ((im.immPresentMask & __glAttribBit(kGLAttribEdgeFlag)) && im.immEdgeFlagCount > 0)
    s.polygon.edgeFlag = im.immEdgeFlags[im.immEdgeFlagCount - 1];

  // The last value given for each attribute of the batch becomes the current
  // value, as the GL asks; attributes of the layout are read back when the
  // batch holds vertices, attributes of the vertex being built always.
  uint32_t pending = 0;
  // Layout bits name formats, so they are first folded into attribute bits that can be merged with
  // the present mask.
  for (uint64_t bits = im.immPendingBits; bits; bits &= bits - 1)
    pending |= __glAttribBit(__glImmLayoutBitInfo[std::countr_zero(bits)].attribute);
  uint32_t readBack = (n > 0 ? im.immPresentMask : 0) | pending;
  readBack &= ~(__glAttribBit(kGLAttribPosition) | __glAttribBit(kGLAttribWeight) |
                __glAttribBit(kGLAttribEdgeFlag) | __glAttribBit(kGLAttribColorIndex));
  bool colorCopied = false;
  for (uint32_t bits = readBack; bits; bits &= bits - 1) {
    const uint32_t a = std::countr_zero(bits);
    const ImmAttribSlot& slot = im.immSlots[a];
    float* cur = __glCurrentAttrib(gc, a);
    // An attribute that has no current value or was never written to the buffer is skipped, and
    // the size bound keeps the copy below inside v.
    if (!cur || !slot.lastSlot || slot.size == 0 || slot.size > 4) continue;
    if (slotIsPackedColor(im, a)) {
      uint32_t packed;
      memcpy(&packed, slot.lastSlot, 4);
      for (int i = 0; i < 4; ++i) cur[i] = __glUByteToFloat[(packed >> (8 * i)) & 0xFF];
    } else {
      // Missing components are 0, 0 and 1.0 for the fourth (a three-float
      // colour gets alpha 1.0); the normal and secondary colour keep three.
      float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      // The words present overwrite the defaults: a two-word texture coordinate (s, t) becomes (s,
      // t, 0, 1).
      memcpy(v, slot.lastSlot, size_t(slot.size) * sizeof(float));  // at most 4, checked above
      if (a == kGLAttribNormal || a == kGLAttribSecondaryColor)
        memcpy(cur, v, 3 * sizeof(float));
      else
        memcpy(cur, v, 4 * sizeof(float));
    }
    if (a == kGLAttribColor) colorCopied = true;
  }

  // Deferred values are copied after the read-back and so override what the batch held for the
  // normal and colour.
  if (s.deferredFlags & kGLDeferredNormal) memcpy(s.current.normal, s.deferred.deferredNormal, 12);
  if (s.deferredFlags & kGLDeferredColor) {
    memcpy(s.current.color, s.deferred.deferredColor, 16);
    colorCopied = true;
  }
  // Done last so that the material receives the final colour, whether it came from the batch or
  // was deferred.
  if (s.enables.colorMaterial && colorCopied)
    __glUpdateColorMaterial(gc, s.lighting.colorMaterialFace, s.lighting.colorMaterialMode,
                            s.current.color);
  s.deferredFlags &= static_cast<uint16_t>(~(kGLDeferredNormal | kGLDeferredColor));
}
