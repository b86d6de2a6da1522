// The pixel path: the choice between the hardware and the software function
// set around glDrawPixels, glReadPixels, glCopyPixels and glBitmap (slots 26
// and 27, with the defaults of slots 7, 8, 9 and 11 in the generated slot
// declarations), and the GPU read-back of glReadPixels: the framebuffer
// rectangle copied into host memory in a close-to-native layout that the
// CPU pixel pipeline converts from.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;
struct HwContext;
struct CilResource;

// What a surface format is staged as for a read-back: the staging hardware
// format, the GL format and type of the staged rows and the bytes per pixel.
struct HwReadbackFormat {
  uint32_t staging;
  uint32_t format;
  uint32_t type;
  uint32_t bytes;
};

// Whether a draw from a pixel-unpack buffer can run on the GPU, whose
// program applies no pixel transfer, zoom or fragment operation: the whole
// pixel transfer is the identity (compared exactly, a NaN counts as a
// change), the zoom is 1 by 1 and no alpha, depth or stencil test, blending
// or logic op is enabled.
bool __glQ7ExcPixelBufferDrawPossible(const GLContext* gc);

// Number of surface formats the read-back knows.
uint32_t __glQ7ExcReadbackFormatCount();

// The read-back format of a hardware format code; false for a code without
// one, with the outputs left untouched.
bool __glQ7ExcGetReadbackFormat(uint32_t hardwareFormat, uint32_t* staging, uint32_t* format,
                                uint32_t* type, uint32_t* bytes);

// Copies the rectangle (x, y, width, height) of a sub-resource of a read
// surface into `memory` (rows `rowBytes` apart, `totalBytes` in all) as the
// staging format, the rectangle's bottom row first; a surface the context
// reads y-inverted is stored top row first, so its rows are taken flipped.
// False, with nothing copied, when the rectangle is empty or leaves the
// sub-resource, the memory is too small for it, or the staging resource or
// the copy fails; true when the pixels are in the memory.
bool __glQ7ExcBlitToStagingMemory(HwContext* hwc, CilResource* source, uint32_t subresource,
                                  int32_t x, int32_t y, int32_t width, int32_t height,
                                  uint32_t stagingFormat, uint32_t rowBytes, uint32_t totalBytes,
                                  void* memory);

// The largest staging block a context keeps for its next read-back; a
// larger read takes its block for itself and gives it back at once.
inline constexpr size_t kHwReadBackStoreLimit = size_t(16) << 20;

// The copy of __glQ7ExcBlitToStagingMemory into the context's kept block of
// read-back source `slot` (at least totalBytes), through a staging resource
// kept with the block while reads keep its shape, format and memory.
bool __glQ7ExcBlitToKeptStaging(HwContext* hwc, uint32_t slot, CilResource* source,
                                uint32_t subresource, int32_t x, int32_t y, int32_t width,
                                int32_t height, uint32_t stagingFormat, uint32_t rowBytes,
                                uint32_t totalBytes);

// The copy of __glQ7ExcBlitToStagingMemory into the client's memory of a
// read, through a staging resource kept for the next read into the same
// memory with the same shape and format.
bool __glQ7ExcBlitToClientMemory(HwContext* hwc, CilResource* source, uint32_t subresource,
                                 int32_t x, int32_t y, int32_t width, int32_t height,
                                 uint32_t stagingFormat, uint32_t rowBytes, uint32_t totalBytes,
                                 void* memory);

// Gives back the staging block of one read-back source with its staging
// resource, or all of them with the client read's (context destruction).
void __glQ7ExcFreeReadBackStore(HwContext* hwc, uint32_t slot);
void __glQ7ExcFreeReadBackStore(HwContext* hwc);
