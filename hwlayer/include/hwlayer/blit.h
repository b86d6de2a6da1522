// The blit entry: every surface-to-surface transfer the GL side asks of the
// hardware layer, and the tests it chooses its paths by.
#pragma once

#include <cstdint>

#include "hwlayer/resource_bind.h"

// Copies the source box of each source sub-resource into the destination box
// of its destination sub-resource, sub-resource pair by pair, with the
// metadata, stencil plane and depth metadata plane along. The request is
// read, never written. 0 on success; 1 when the formats are refused (nothing
// was touched, the caller copies by other means); else the negative status
// that stopped it.
int32_t cilBlt(HwDevice* device, const CilBlitRequest* request);
// Moves a box on to sub-resource `index` of a chain: halved for the next mip
// level (pulled back inside it), or the whole sub-resource when a new array
// slice starts.
void cilAdvanceBlitBox(const CilResource* resource, uint32_t index, CilBox* box);
// The pair of the request (its first sub-resources and boxes): 1 for the
// CPU, 0 for a draw.
uint32_t cilPreferCpuBlit(HwDevice* device, const CilBlitRequest* request);
// 1 when the pair is a whole upload from CPU memory into a compressed
// shader resource, which a draw through the first blit template takes.
uint32_t cilCanUploadIntoCompressed(HwDevice* device, const CilBlitRequest* request);
