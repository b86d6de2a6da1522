// Clears of colour, buffer and depth-stencil views: on the CPU, by fill
// packets, as fast clears of the metadata companion, or as rectangle draws;
// the fast-clear tests and the depth clear words.
#pragma once

#include <cstddef>
#include <cstdint>

struct HwDevice;
struct CilResource;
struct HwResourceView;

// CilClearRequest::clearFlags.
inline constexpr uint8_t kCilClearColour = 1u << 0;
inline constexpr uint8_t kCilClearDepth = 1u << 1;
inline constexpr uint8_t kCilClearStencil = 1u << 2;
inline constexpr uint8_t kCilClearDepthPlane = 1u << 3;  // set by the clear itself
inline constexpr uint8_t kCilClearBuffer = 1u << 4;
inline constexpr uint8_t kCilClearRawDepth = 1u << 5;
inline constexpr uint8_t kCilClearWholeView = 1u << 6;
inline constexpr uint8_t kCilClearFast = 1u << 7;  // written by the clear

// CilClearRequest::resultFlags.
inline constexpr uint8_t kCilClearResultDepthFast = 1u << 0;
inline constexpr uint8_t kCilClearResultStencilFast = 1u << 1;
inline constexpr uint8_t kCilClearResultColourUniform = 1u << 2;
inline constexpr uint8_t kCilClearResultDepthUniform = 1u << 3;
inline constexpr uint8_t kCilClearResultStencilUniform = 1u << 4;

// Aspects of the fast-clear tests.
inline constexpr uint32_t kCilAspectColour = 1;
inline constexpr uint32_t kCilAspectDepth = 2;
inline constexpr uint32_t kCilAspectStencil = 4;

// What the device layer's clears fill (zeroed first) and the clear entries
// take. Right and bottom are exclusive.
struct CilClearRequest {
  HwResourceView* colorView;
  HwResourceView* dsView;
  int32_t rect[4];  // left, top, right, bottom
  uint8_t clearFlags;
  uint8_t resultFlags;
  uint32_t writeMask;  // bits 0-3
  uint32_t color[4];   // packed in the target's element format
  float depth;         // or the raw clear word with kCilClearRawDepth
  uint32_t stencilMask;
  uint32_t stencil;
  uint32_t slot;
};
static_assert(offsetof(CilClearRequest, dsView) == 8);
static_assert(offsetof(CilClearRequest, rect) == 16);
static_assert(offsetof(CilClearRequest, clearFlags) == 32);
static_assert(offsetof(CilClearRequest, resultFlags) == 33);
static_assert(offsetof(CilClearRequest, writeMask) == 36);
static_assert(offsetof(CilClearRequest, color) == 40);
static_assert(offsetof(CilClearRequest, depth) == 56);
static_assert(offsetof(CilClearRequest, stencilMask) == 60);
static_assert(offsetof(CilClearRequest, stencil) == 64);
static_assert(offsetof(CilClearRequest, slot) == 68);
static_assert(sizeof(CilClearRequest) == 72);

// The metadata blocks a fast clear fills: one fill command per row.
struct CilClearValueDesc {
  uint32_t start;      // bytes added to the metadata offset
  uint32_t gap;        // bytes skipped after each row
  uint32_t perRow;     // blocks of 32 bytes
  uint32_t lastRow;    // blocks in the last row
  uint32_t rows;
};
static_assert(sizeof(CilClearValueDesc) == 20);

inline constexpr uint32_t kCilFillMaxBlocks = 4095;
inline constexpr uint32_t kCilFillCommand = 0xd8404000u;
inline constexpr uint32_t kCilMetadataRelocation = 73;
inline constexpr uint32_t kCilLinearFillMaxElements = 16384;

// Depth format classes (resource flags bits 11-14).
inline constexpr uint32_t kCilDepthClass16 = 2;
inline constexpr uint32_t kCilDepthClass24 = 4;
inline constexpr uint32_t kCilDepthClassFloat = 8;

// The hardware clear word of a depth value and back.
void cilEncodeDepthClearValue(uint32_t depthClass, uint32_t* out, float value);
void cilDecodeDepthClearValue(uint32_t depthClass, float* out, uint32_t word);

// 0, 0x80000008 without command space, or the CPU or buffer path's result.
uint32_t cilClearRenderTarget(HwDevice* device, CilClearRequest* request);
uint32_t cilClearDepthStencil(HwDevice* device, CilClearRequest* request);
int32_t cilClearBufferView(HwDevice* device, CilClearRequest* request);
// The result of the last fill, negative on failure.
int32_t cilFillBufferView(HwDevice* device, CilClearRequest* request);
// Fills a new metadata companion with 15. Returns 0.
uint32_t cilClearMetadata(HwDevice* device, CilResource* resource);
// Opening (closing 0) or closing words of a clear, the closing one with the
// pipeline fence when `fence` is set.
void cilEmitClearBracket(HwDevice* device, uint32_t** cursor, uint32_t closing, uint32_t fence);
// Tells the device's owner that a draw of the layer's own has ended (see
// HwDevice::internalDrawEnded); the closing bracket does it itself.
void cilNoteInternalDraw(HwDevice* device);

// The address blocks of a clear's target: the pitch write, the address
// write with its relocation and the control write (none for the metadata
// plane). The view forms take the view's register block; the level forms
// compute pitch, address and control of one sub-resource. Each writes at
// the cursor and advances it; 0, or 0x80000008 for a sub-resource the
// resource lacks.
uint32_t cilEmitColorTargetAddress(HwDevice* device, const HwResourceView* view, uint32_t slot,
                                   uint32_t control, uint32_t** cursor);
uint32_t cilEmitDepthViewAddress(HwDevice* device, const HwResourceView* view, uint32_t control,
                                 uint32_t** cursor);
uint32_t cilEmitStencilViewAddress(HwDevice* device, const HwResourceView* view, uint32_t control,
                                   uint32_t** cursor);
uint32_t cilEmitHiZViewAddress(HwDevice* device, const HwResourceView* view, uint32_t** cursor);
uint32_t cilEmitDepthLevelAddress(HwDevice* device, const CilResource* resource, uint32_t subresource,
                                  uint32_t control, uint32_t** cursor);
uint32_t cilEmitStencilLevelAddress(HwDevice* device, const CilResource* resource,
                                    uint32_t subresource, uint32_t control, uint32_t** cursor);

// 1 when the aspect can be cleared as a fast clear, with `out` filled.
uint32_t cilTestFastClear(HwDevice* device, const CilClearRequest* request, uint32_t aspect,
                          CilClearValueDesc* out);
// 1 when every slice of the view holds one pending fast-clear value; 0 when
// none does or after the disagreeing slices were resolved; 0x80000008
// without command space.
uint32_t cilUnifyFastClearValues(HwDevice* device, HwResourceView* view, uint32_t aspect);
// CPU clears through a write lock: 0 or the lock's failure.
uint32_t cilClearColorByCpu(HwDevice* device, CilClearRequest* request);
uint32_t cilClearDepthStencilByCpu(HwDevice* device, CilClearRequest* request);

// The element-writing steps of the CPU clears, on memory already mapped at
// `mapped` (the resource's allocation).
void cilWriteColorClear(HwDevice* device, const CilClearRequest* request, uint8_t* mapped);
void cilWriteDepthClear(HwDevice* device, const CilClearRequest* request, CilResource* resource,
                        uint32_t word, uint8_t* mapped);
void cilWriteStencilClear(HwDevice* device, const CilClearRequest* request, CilResource* resource,
                          uint8_t* mapped);
