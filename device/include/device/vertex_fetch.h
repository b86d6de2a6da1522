// The vertex fetch set-up of a draw: vertex elements, vertex-buffer slots and
// the index binding, with the client data, the converted attributes, the
// current values and the edge flags copied into the streaming buffers.
// (__glQ7ExcSetupVertexFetch itself is declared with the other draw steps.)
#pragma once

#include <cstdint>

struct GLContext;
struct HwBuffer;
struct HwContext;

// Binds vertex-buffer slot b (0-31). A new buffer, or one with its rebind
// flag set, releases the old one and counts a use of the new one; each of
// buffer, offset and stride raises its dirty bit only when it changes.
void __glQ7ExcBindVertexSlot(HwContext* hwc, uint32_t slot, HwBuffer* buffer, uint32_t stride,
                             uint32_t offset);
// Unbinds the slots from `first` to 31, raising the buffer bit of those that
// held a buffer.
void __glQ7ExcUnbindVertexSlots(HwContext* hwc, uint32_t first);
// Binds the index buffer (null for non-indexed draws) with its index size and
// the byte offset of the first index.
void __glQ7ExcBindIndexBuffer(HwContext* hwc, HwBuffer* buffer, uint32_t indexSize,
                              uint32_t offset);
// Sets element e (0-31) and raises its dirty bit when the record changes.
void __glQ7ExcSetVertexElement(HwContext* hwc, uint32_t element, uint32_t formatCode,
                               uint32_t slot, uint32_t offset, uint32_t divisor);

// Copies the current values of the attributes without arrays into the
// fixed-function vertex constants.
void __glQ7ExcUpdateCurrentAttribConstants(GLContext* gc);
