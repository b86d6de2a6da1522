// What the copy-engine and CPU blit paths share with the rest of the
// hardware layer: the copy descriptor that the engine paths hand to the
// upload operation, and the element-address functions of every CPU copy and
// clear.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwlayer/resource.h"

// ---- the copy descriptor -------------------------------------------------------------

// CilCopyDescriptor::flags.
inline constexpr uint8_t kCilCopySurface = 1u << 0;     // a rectangle per slice; else a bit range
inline constexpr uint8_t kCilCopyPredicated = 1u << 1;  // conditional rendering is in force

// The tiling byte of each side of a surface copy.
inline constexpr uint8_t kCilCopySideCpuAddress = 1u
                                                  << 0;  // the source is CPU memory (sourceAddress)
inline constexpr uint8_t kCilCopySideTiled = 1u << 1;
inline constexpr uint8_t kCilCopySideSmallTiled = 1u << 2;  // a level smaller than a tile
inline constexpr uint8_t kCilCopySideEngineVariant = 1u << 4;

// The linear form's source byte.
inline constexpr uint8_t kCilCopyLinearCpuSource = 1u << 0;  // the source is sourceAddress

// One copy for the copy engine, zeroed and then filled for one of two forms:
// a rectangle of one slice of each side (flags bit 0 set), or a range of
// bits between two allocations.
struct CilCopySurfaceFields {
  CilAllocationRecord* destination;
  uint32_t destinationSliceOffset;  // bytes
  uint8_t reserved12[12];
  uint8_t destinationTiling;  // kCilCopySide*
  uint8_t reserved25[3];
  uint32_t destinationX, destinationY;
  uint32_t destinationBits;
  uint32_t destinationPaddedWidth, destinationPaddedHeight;
  uint8_t reserved48[16];
  CilAllocationRecord* source;
  uint32_t sourceSliceOffset;  // bytes
  uint32_t reserved76;
  uint64_t sourceAddress;  // the slice's CPU address (sourceTiling bit 0)
  uint8_t sourceTiling;    // kCilCopySide*
  uint8_t reserved89[3];
  uint32_t sourceX, sourceY;
  uint32_t sourceBits;
  uint32_t sourcePaddedWidth, sourcePaddedHeight;
  uint8_t reserved112[8];
  uint32_t callerWord;  // the blit request's word at offset 80
  uint32_t reserved124;
  uint32_t width;   // elements
  uint32_t height;  // rows
};
static_assert(offsetof(CilCopySurfaceFields, destinationSliceOffset) == 8);
static_assert(offsetof(CilCopySurfaceFields, destinationTiling) == 24);
static_assert(offsetof(CilCopySurfaceFields, destinationX) == 28);
static_assert(offsetof(CilCopySurfaceFields, destinationY) == 32);
static_assert(offsetof(CilCopySurfaceFields, destinationBits) == 36);
static_assert(offsetof(CilCopySurfaceFields, destinationPaddedWidth) == 40);
static_assert(offsetof(CilCopySurfaceFields, destinationPaddedHeight) == 44);
static_assert(offsetof(CilCopySurfaceFields, source) == 64);
static_assert(offsetof(CilCopySurfaceFields, sourceSliceOffset) == 72);
static_assert(offsetof(CilCopySurfaceFields, sourceAddress) == 80);
static_assert(offsetof(CilCopySurfaceFields, sourceTiling) == 88);
static_assert(offsetof(CilCopySurfaceFields, sourceX) == 92);
static_assert(offsetof(CilCopySurfaceFields, sourceY) == 96);
static_assert(offsetof(CilCopySurfaceFields, sourceBits) == 100);
static_assert(offsetof(CilCopySurfaceFields, sourcePaddedWidth) == 104);
static_assert(offsetof(CilCopySurfaceFields, sourcePaddedHeight) == 108);
static_assert(offsetof(CilCopySurfaceFields, callerWord) == 120);
static_assert(offsetof(CilCopySurfaceFields, width) == 128);
static_assert(offsetof(CilCopySurfaceFields, height) == 132);
static_assert(sizeof(CilCopySurfaceFields) == 136);

struct CilCopyLinearFields {
  CilAllocationRecord* destination;
  uint8_t reserved8[16];
  uint32_t destinationOffsetBits;
  uint8_t reserved28[36];
  CilAllocationRecord* source;
  uint64_t sourceAddress;  // CPU memory (sourceFlags bit 0)
  uint8_t reserved80[8];
  uint32_t sourceOffsetBits;
  uint8_t sourceFlags;  // kCilCopyLinearCpuSource
  uint8_t reserved93[35];
  uint64_t lengthBits;
};
static_assert(offsetof(CilCopyLinearFields, destinationOffsetBits) == 24);
static_assert(offsetof(CilCopyLinearFields, source) == 64);
static_assert(offsetof(CilCopyLinearFields, sourceAddress) == 72);
static_assert(offsetof(CilCopyLinearFields, sourceOffsetBits) == 88);
static_assert(offsetof(CilCopyLinearFields, sourceFlags) == 92);
static_assert(offsetof(CilCopyLinearFields, lengthBits) == 128);
static_assert(sizeof(CilCopyLinearFields) == 136);

struct CilCopyDescriptor {
  union {
    CilCopySurfaceFields surface;
    CilCopyLinearFields linear;
  };
  uint8_t flags;  // kCilCopySurface, kCilCopyPredicated
  uint8_t reserved137[15];
};
static_assert(offsetof(CilCopyDescriptor, flags) == 136);
static_assert(sizeof(CilCopyDescriptor) == 152);

// Hands one copy to the copy engine: at *cursor (advanced), or in commands
// of its own without one. 0 or a negative status; a length that the engine
// cannot take (more than 2^32 - 1 bits) or a side without an allocation or
// CPU address fails with 0x80000008 before anything is written.
uint32_t cilUploadData(HwDevice* device, const CilCopyDescriptor* descriptor, uint32_t** cursor);

// Called with every descriptor handed over above, before it goes to the
// engine; null unless a test watches the copies.
using CilCopyObserver = void (*)(const CilCopyDescriptor* descriptor);
extern CilCopyObserver gCilCopyObserver;

// ---- element addresses ---------------------------------------------------------------

// Byte offset of sample `sample` of element (x, y) from the start of slice
// `slice` of a sub-resource: the tiled address (the second interleave) for
// a tiled resource, else y rows of `pitch` and the element's bits.
uint32_t cilGetElementOffset(HwDevice* device, const CilResource* resource, uint32_t subresource,
                             uint32_t slice, uint32_t bitsPerElement, uint32_t x, uint32_t y,
                             uint32_t sample);
// The tiled address of the same element: the second interleave when
// `variant` is non-zero, else the first.
uint32_t cilGetTiledElementOffset(HwDevice* device, const CilResource* resource,
                                  uint32_t subresource, uint32_t slice, uint32_t bitsPerElement,
                                  uint32_t x, uint32_t y, uint32_t sample, uint32_t variant);
// The views' element size class: 8 bits 0, 16 bits 1, 64 bits 3, 128 bits
// 4, any other size 2.
uint32_t cilGetElementSizeClass(uint32_t bitsPerElement);
