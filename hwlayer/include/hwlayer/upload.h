// Data uploads into video memory: CPU data or video memory written inline in
// the command stream or staged through a temporary allocation.
#pragma once

#include <cstdint>

struct HwDevice;

inline constexpr uint8_t kCilUploadRectangle = 0x01;  // flags: the rectangle form
inline constexpr uint8_t kCilUploadSystemMemory = 0x01;  // sourceFlags: CPU data

// A transfer request in its linear form (flags bit 0 clear), zero-filled by
// the caller: sizes and offsets in bits.
struct CilUploadRequest {
  void* destination;  // destination sub-resource entry
  uint32_t destinationOffsetBits;
  void* source;       // source sub-resource entry, null for CPU data
  const void* data;   // the CPU data
  uint32_t sourceOffsetBits;
  uint8_t sourceFlags;
  uint32_t sizeBits;
  uint8_t flags;
};

// At *cursor (advanced), or in commands of its own without one. 0 or a
// negative status (0x80000008 when no command or staging can be had).
uint32_t cilUploadData(HwDevice* device, CilUploadRequest* request, uint32_t** cursor);
