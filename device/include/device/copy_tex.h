// Copies from the read buffer into texture levels on the GPU: the five copy
// slots (glCopyTexImage1D/2D, glCopyTexSubImage1D/2D/3D) blit from the read
// surface into the texture's storage and answer false when the GL side must
// copy in software into the CPU copy.
#pragma once

#include <cstdint>

struct CilBox;
struct HwResourceView;

// Clips the source rectangle {x, y, width, height} to the read surface's
// size and places the destination box at the offsets, moved by what was
// clipped away on the left and bottom. With y inversion the source y values
// count from the surface's top (the box then runs downwards). False when
// nothing remains.
bool __glQ7ExcClipCopyRect(const HwResourceView* readSurface, bool yInverted, int32_t xOffset,
                           int32_t yOffset, int32_t x, int32_t y, int32_t width, int32_t height,
                           CilBox* source, CilBox* dest);
