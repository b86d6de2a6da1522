// The process-wide vertex format table and the pure steps of the vertex fetch
// set-up that need no buffers: the converting copy of attributes the hardware
// cannot fetch, the copy sizes of streamed data, the widening of 8-bit
// indices and the index range scan. (__glQ7ExcInitVertexFormatTable, which
// builds the table, is declared with the other context set-up hooks.)
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kVertexFormatFirstType = 0x1400;  // GL_BYTE
inline constexpr uint32_t kVertexFormatTypeCount = 16;
inline constexpr uint32_t kVertexFormatTableEntries = kVertexFormatTypeCount * 8 * 4;
// Fetch conversion flags of a type and size the hardware cannot fetch.
inline constexpr uint32_t kVertexFetchNotFetchable = 0xFFFF;

// How an attribute is read: the variant of its format entry.
inline constexpr uint32_t kVertexReadFloat = 0;
inline constexpr uint32_t kVertexReadInteger = 1;
inline constexpr uint32_t kVertexReadNormalised = 2;

inline constexpr uint32_t vertexFormatCode(uint64_t entry) { return static_cast<uint32_t>(entry); }
inline constexpr uint32_t vertexFetchFlags(uint64_t entry) {
  return static_cast<uint32_t>(entry >> 32) & 0xFFFF;
}

// The table of 512 entries, index (type - 0x1400) x 32 + size x 4 + variant;
// built on the first call (of this or __glQ7ExcInitVertexFormatTable).
const uint64_t* __glQ7ExcVertexFormatTable();
// The entry of an attribute. A type outside 0x1400-0x140F (the packed and
// OES types) cannot be fetched: it gets the float format of its size with the
// not-fetchable flags; a size outside 1-4 gives 0.
uint64_t __glQ7ExcVertexFormatEntry(uint32_t type, uint32_t size, uint32_t variant);
// Whether the general set-up converts the attribute into floats (or 32-bit
// integers) in the streaming buffer instead of fetching it.
bool __glQ7ExcVertexNeedsConversion(uint32_t type, uint32_t size, uint32_t variant);

// One attribute's source layout for the converting copy.
struct VertexConversion {
  uint32_t type;    // GL source type
  uint32_t size;    // components 1-4
  bool normalised;  // fixed-point values map to [0, 1] or [-1, 1]
  bool integer;     // written as 32-bit integers instead of floats
};

// Converts count vertices, read srcStride bytes apart from src, and writes
// them dstStride bytes apart at dst: min(dstStride / 4, 4) components per
// vertex, those beyond size taking the defaults (0, 0, 0, 1). Returns false,
// writing nothing, for a type, size or integer read it cannot convert or a
// dstStride below size x 4.
bool __glQ7ExcConvertVertices(const VertexConversion& conv, const void* src, size_t srcStride,
                              uint32_t count, void* dst, size_t dstStride);

// The vertices of a draw one stream covers.
struct VertexStreamSpan {
  uint32_t first, end;     // the draw's first and end vertex
  uint32_t instanceCount;  // instances of the draw
  uint32_t divisor;        // 0: per vertex, else per divisor instances
  bool arrayKind2;         // the GL side's array kind is 2
  bool indexed;            // an indexed draw
};

// Vertices copied for the stream: per-instance streams one per divisor
// instances, non-indexed draws of array kind 2 end - first (0 when end <=
// first), others end.
uint64_t __glQ7ExcStreamSpanVertices(const VertexStreamSpan& span);
// Bytes of a plain stream copy: vertices x stride, and for array kind 2 the
// last vertex only up to tailBytes (the last attribute's offset plus its
// size). False when the size does not fit 32 bits.
bool __glQ7ExcPlainCopyBytes(const VertexStreamSpan& span, uint32_t stride, uint32_t tailBytes,
                             uint32_t* bytes);
// Bytes of a converting copy: vertices x size x 4. False when they do not fit
// 32 bits.
bool __glQ7ExcConvertedCopyBytes(const VertexStreamSpan& span, uint32_t size, uint32_t* bytes);
// Bytes the streaming buffer gives count indices of the GL type: 8-bit
// indices are widened to 16 bits. False for another type or a size beyond 32
// bits.
bool __glQ7ExcIndexStageBytes(uint32_t type, uint32_t count, uint32_t* bytes);

// Widens count 8-bit indices to 16 bits. Only the first `available` bytes of
// src are read; indices beyond them are written as 0. Returns the indices
// read.
uint32_t __glQ7ExcWidenIndices8(const uint8_t* src, uint32_t count, size_t available,
                                uint16_t* dst);

// The vertex range an indexed draw reads: first = smallest index, end =
// largest + 1, both plus baseVertex (kept within 0 to 0xFFFFFFFF). Only the
// first `available` bytes of indices are read. No index (count 0, nothing
// readable or a type other than GL_UNSIGNED_BYTE, _SHORT and _INT) gives the
// empty range {0, 0}.
struct VertexIndexRange {
  uint32_t first, end;
};
VertexIndexRange __glQ7ExcScanIndexRange(const void* indices, uint32_t type, uint32_t count,
                                         size_t available, int32_t baseVertex);
