// The vertex input of a draw as the vertex-fetch set-up leaves it for the
// emission: vertex elements, vertex-buffer slots and the index binding.
#pragma once

#include <cstdint>

struct HwBuffer;

inline constexpr uint32_t kHwVertexElements = 32;
inline constexpr uint32_t kHwVertexSlots = 32;

// Word 0: bits 0-4 the buffer slot, bits 16-21 the hardware vertex format
// code; word 1 the byte offset; word 2 the instance divisor (0 per vertex).
struct HwVertexElement {
  uint32_t words[4];
};

struct HwVertexBufferSlot {
  HwBuffer* buffer;  // null when unbound
  uint32_t stride;   // bytes; the low 12 bits reach the hardware
  uint32_t offset;   // byte offset of the draw's first vertex
};

struct HwIndexBinding {
  HwBuffer* buffer;  // null for non-indexed draws
  uint32_t indexSize;  // 2 or 4
  uint32_t offset;     // byte offset of the first index
};

// The client arrays the last draw copied into the vertex streaming buffer,
// kept so that the next draw of the same bytes binds that copy again.
inline constexpr uint32_t kHwStreamedArrayBytes = 512;
struct HwStreamedArrays {
  HwBuffer* buffer;   // the streaming buffer the copy is in; null: nothing kept
  uint32_t restarts;  // its restart count when the copy was made
  uint32_t offset;    // of the copy in it
  uint32_t count;     // slots, in the order they were copied
  uint32_t slots[kHwVertexSlots];
  uint32_t bytes[kHwVertexSlots];
  uint32_t strides[kHwVertexSlots];
  uint32_t total;
  uint8_t data[kHwStreamedArrayBytes];
};

// What the last vertex-fetch set-up read, so that a draw reading the same
// skips it: the draw's vertices and kind, its streams with their buffers'
// storage, the vertex program and stage mode. Small draws only (a bounded
// number of streams and attributes). Any other change of the vertex input
// records clears it.
inline constexpr uint32_t kHwFetchMemoGroups = 4;
inline constexpr uint32_t kHwFetchMemoAttributes = 8;
struct HwFetchMemoAttribute {
  uint64_t offset;
  int32_t components, bytes;
  uint32_t type, divisor;
  uint8_t attribute, normalized, integer;
};
struct HwFetchMemoGroup {
  const void* base;
  HwBuffer* buffer;
  uint32_t storageSerial;  // of buffer
  uint32_t stride, divisor, count;
  const uint8_t* copySource;  // client bytes kept in the streamed copy, or null
};
struct HwVertexFetchMemo {
  uint8_t valid;
  uint8_t copies;     // the set-up's only copies are the kept client copies
  uint8_t constants;  // the current values went to the fixed-function constants
  uint8_t allBuffers;
  uint32_t source, constantMask;
  uint32_t first, end, instances;
  uint8_t arrayKind2, indexed, fromFirst;
  const uint8_t* edgeFlags;
  uint32_t vertexMode, vertexProgram;
  uint32_t groupCount;
  // The draw state's stream generation when the groups' layout last matched.
  uint32_t streamGeneration;
  HwFetchMemoGroup groups[kHwFetchMemoGroups];
  HwFetchMemoAttribute attributes[kHwFetchMemoAttributes];
};

// The stream layout of the last general set-up that left only elements of
// fetched attributes (no conversion, no current values or edge flags in the
// streaming buffer): while the elements and the conversion table stand as
// it left them (their serial), a set-up of the same layout, program and
// stage mode sets none of them again.
struct HwFetchLayoutMemo {
  uint8_t valid;
  uint8_t withMemo;  // the draw memo (HwVertexFetchMemo) records the same layout
  uint32_t elementSerial;
  uint32_t vertexMode, vertexProgram, constantMask;
  uint32_t groupCount;
  uint32_t strides[kHwFetchMemoGroups], divisors[kHwFetchMemoGroups], counts[kHwFetchMemoGroups];
  HwFetchMemoAttribute attributes[kHwFetchMemoAttributes];
};

struct HwVertexInputState {
  HwVertexElement elements[kHwVertexElements];
  HwVertexBufferSlot slots[kHwVertexSlots];
  HwIndexBinding index;
  HwVertexElement edgeFlag;
  uint16_t inputConversion[16];  // per element 0-15: its format's fetch conversion flags
  uint8_t directPathValid;       // cleared when the vertex program changes
  uint32_t boundSlots;           // bit b: slot b was bound to a buffer and not unbound since
  uint32_t elementsHeld;         // bit e: element e was set and not cleared since
  // The storage serial of each slot's buffer and of the index buffer when
  // their addresses were last sent.
  uint32_t slotStorage[kHwVertexSlots];
  uint32_t indexStorage;
  HwStreamedArrays streamed;
  HwVertexFetchMemo memo;
  // Counts the changes of the elements and of the conversion table.
  uint32_t elementSerial;
  HwFetchLayoutMemo layout;
};
