// Mipmap generation on the GPU: every level of a view built from the level
// above it, slice by slice, by rectangle draws that read the level above
// through the target hardware or by scaled template blits.
#pragma once

#include <cstdint>

struct HwDevice;
struct HwResourceView;
struct CilResource;

// The view's first sub-resource is the base level, its level count counts
// the base, its slice count the array slices (six per cube).
struct CilMipmapRequest {
  HwResourceView* view;
  uint32_t mode;  // the device layer passes 2
};

// Resolves the resource, then builds the levels by draws (modes 2 and 3,
// not three-dimensional) or by copies. 0, or 0x80000008 when no command
// space can be had.
int32_t cilGenerateMipmaps(HwDevice* device, const CilMipmapRequest* request);
int32_t cilGenerateMipmapsByDraw(HwDevice* device, const CilMipmapRequest* request);
int32_t cilGenerateMipmapsByCopy(HwDevice* device, const CilMipmapRequest* request);

// The address writes of one level of a mipmap draw: the level read, as the
// blit source in colour slot 1 with the view format in its control word,
// and the level written, in colour slot 0. Each writes a size, an address
// (relocated) and a control word at the cursor and advances it; 0, or
// 0x80000008 for a sub-resource or slice the resource lacks.
uint32_t cilEmitMipSourceAddress(HwDevice* device, const CilResource* resource, uint32_t subresource,
                                 uint32_t slice, uint32_t viewFormat, uint32_t control,
                                 uint32_t** cursor);
uint32_t cilEmitMipTargetAddress(HwDevice* device, const CilResource* resource, uint32_t subresource,
                                 uint32_t slice, uint32_t control, uint32_t** cursor);
