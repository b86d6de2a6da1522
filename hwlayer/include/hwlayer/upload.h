// Data uploads into video memory: CPU data or video memory written inline in
// the command stream or staged through a temporary allocation, and the
// bookkeeping that the end of a command buffer and every draw do.
#pragma once

#include <cstdint>

#include "hwlayer/engine2d.h"

struct HwDevice;

inline constexpr uint8_t kCilUploadRectangle = 0x01;  // flags: the rectangle form
inline constexpr uint8_t kCilUploadFlagA = 0x02;      // flags: the packets' flag a
inline constexpr uint8_t kCilUploadSystemMemory = 0x01;  // sourceFlags: CPU data

// A transfer request, zero-filled by the caller.
//
// Linear form (flags bit 0 clear): offsets and size in bits; a null source
// entry takes the CPU data (sourceFlags bit 0 set).
//
// Rectangle form (flags bit 0 set): width x height elements from the source
// operand into the destination operand; a source with a null entry is CPU
// data (its flags bit 0 set). extendedCommand with the device's
// extended-command flag lets a single copy open a larger command.
//
// After a staged upload the rectangle source's origin, pitch width and height
// describe the staging copy; nothing else changes. A failed upload leaves the
// request as it was.
struct CilUploadRequest {
  const CilSurfaceEntry* destination;  // destination sub-resource entry
  uint32_t destinationOffsetBits;
  const CilSurfaceEntry* source;  // source sub-resource entry, null for CPU data
  const void* data;               // the CPU data
  uint32_t sourceOffsetBits;
  uint8_t sourceFlags;
  uint32_t sizeBits;
  uint8_t flags;
  CilSurfaceOperand destinationSurface;
  CilSurfaceOperand sourceSurface;
  uint32_t width, height;
  uint32_t extendedCommand;
};

// The most dwords of CPU data written inline: a quarter of the command
// buffer's bytes, at most 2,048.
inline constexpr uint32_t kCilInlineLimitDwords = 2048;
uint32_t cilInlineLimit(const HwDevice* device);

// At *cursor (advanced), or in commands of its own without one. 0 or a
// negative status (0x80000008 when no command or staging can be had).
uint32_t cilUploadData(HwDevice* device, CilUploadRequest* request, uint32_t** cursor);
