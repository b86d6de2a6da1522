// The two blit register templates of a device: the first drives the
// fixed-function blitter (scaled and format-converting blits), the second
// the GPU's copy program. Each is built once from the adapter data of the
// kernel driver and copied whole into the command buffer per blit, where
// the words that depend on the blit are patched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hwlayer/resource_bind.h"

struct HwDevice;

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

// The draw parameters of a blit through the first template (the request's
// 32 bytes from byte 104): the colour key, the colour adjustment and the
// constant alpha. The halfword at 124 selects the source planes (read by the
// blit's mode word).
struct CilBlitDrawParameters {
  uint32_t keyColor;   // request byte 104
  int32_t brightness;  // added to the luma, in 1/256
  float contrast;
  float hue;  // degrees
  float saturation;
  uint16_t planeBits;  // request byte 124
  uint8_t constantAlpha;
  uint8_t reserved[9];
};
static_assert(offsetof(CilBlitDrawParameters, brightness) == 4);
static_assert(offsetof(CilBlitDrawParameters, contrast) == 8);
static_assert(offsetof(CilBlitDrawParameters, hue) == 12);
static_assert(offsetof(CilBlitDrawParameters, saturation) == 16);
static_assert(offsetof(CilBlitDrawParameters, planeBits) == 20);
static_assert(offsetof(CilBlitDrawParameters, constantAlpha) == 22);
static_assert(sizeof(CilBlitDrawParameters) == sizeof(CilBlitRequest::drawParameters));

inline CilBlitDrawParameters cilBlitDrawParameters(const CilBlitRequest& q) {
  CilBlitDrawParameters p;
  std::memcpy(&p, q.drawParameters, sizeof p);
  return p;
}
inline void cilSetBlitDrawParameters(CilBlitRequest& q, const CilBlitDrawParameters& p) {
  std::memcpy(q.drawParameters, &p, sizeof p);
}

// Request bits that the set-up of the first template reads.
inline constexpr uint8_t kCilBlitRotationShift = 3;        // blitFlags bits 3-5 (+ bit 6)
inline constexpr uint8_t kCilBlitColorKey = 1u << 7;       // blitFlags
inline constexpr uint8_t kCilBlitSecondSlice = 1u << 1;    // accessFlags: r from the destination slice
inline constexpr uint8_t kCilBlitCompressedDest = 1u << 2;  // accessFlags
inline constexpr uint8_t kCilBlitExtraRecord = 1u << 3;    // accessFlags
inline constexpr uint8_t kCilBlitSourceOffset = 1u << 6;   // accessFlags
inline constexpr uint8_t kCilBlitThreeTap = 1u << 1;       // drawFlags
inline constexpr uint8_t kCilBlitDestCoords = 1u << 7;     // drawFlags: a second coordinate set
inline constexpr uint8_t kCilBlitColorAdjust = 1u << 0;    // stagingFlags
inline constexpr uint8_t kCilBlitConstantAlpha = 1u << 7;  // stagingFlags

// The first template's fixed part from the blit adapter block: every word
// that depends on a blit is 0.
void cilFillBlitTemplate(uint32_t adapterWord, uint32_t* blitTemplate, const uint32_t* adapterBlock);
// The per-blit fields of a copy of the first template, in this order:
// geometry, surfaces, then the colour key, the colour adjustment and the
// constant alpha when the request asks for them.
void cilSetupBlitTemplate(uint32_t adapterWord, const CilBlitRequest* request,
                          uint32_t* blitTemplate, const uint32_t* adapterBlock, uint32_t chipFamily);
// The steps: the covering triangle with its texture coordinates; the source
// texture and sampler, the scissor and the destination target; the key
// constants; the colour matrices; the constant-alpha programs.
void cilSetBlitGeometry(const CilBlitRequest* request, uint32_t* blitTemplate);
void cilSetBlitSurfaces(const CilBlitRequest* request, uint32_t* blitTemplate, uint32_t chipFamily);
void cilSetBlitColorKey(const CilBlitRequest* request, uint32_t* blitTemplate, const uint32_t* adapterBlock);
void cilSetBlitColorAdjust(const CilBlitRequest* request, uint32_t* blitTemplate,
                           const uint32_t* adapterBlock);
void cilSetBlitConstantAlpha(const CilBlitRequest* request, uint32_t* blitTemplate,
                             const uint32_t* adapterBlock);
// The output layout (export class, 0-5) of a hardware format code, as the
// pixel program's target register takes it.
uint32_t cilBlitOutputLayout(uint32_t format);
// The second template from the copy adapter block.
void cilFillBlitTemplate2(uint32_t ignored, uint32_t* blitTemplate2, const uint32_t* adapterBlock);
