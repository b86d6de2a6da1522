// The two blit register templates of a device: the first drives the
// fixed-function blitter (scaled and format-converting blits), the second
// the GPU's copy program. Each is built once from the adapter data of the
// kernel driver and copied whole into the command buffer per blit, where
// the words that depend on the blit are patched.
#pragma once

#include <cstdint>

struct HwDevice;
struct CilBlitRequest;

inline constexpr uint32_t kCilBlitTemplateBytes = 1616;
inline constexpr uint32_t kCilBlitTemplate2Bytes = 800;
inline constexpr uint32_t kCilBlitAdapterBytes = 132;
inline constexpr uint32_t kCilCopyAdapterBytes = 40;
inline constexpr uint32_t kCilBlitAdapterEscape = 36;
inline constexpr uint32_t kCilCopyAdapterEscape = 40;

// The device's hit-test record, of which the blit set-up writes one word.
struct CilHitTestRecord {
  uint32_t hitTestSizeZero;
};

// The first template's fixed part from the blit adapter block, and the
// per-blit fields (rectangles, stretch, transform, colour adjustment,
// formats) of a copy of it.
void cilFillBlitTemplate(uint32_t adapterWord, uint32_t* blitTemplate, const uint32_t* adapterBlock);
void cilSetupBlitTemplate(uint32_t adapterWord, const CilBlitRequest* request,
                          uint32_t* blitTemplate, const uint32_t* adapterBlock, uint32_t chipFamily);
// The second template from the copy adapter block.
void cilFillBlitTemplate2(uint32_t ignored, uint32_t* blitTemplate2, const uint32_t* adapterBlock);
