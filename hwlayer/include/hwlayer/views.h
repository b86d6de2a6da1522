// Resource views: the device layer's HwResourceView record names a resource,
// a sub-resource with its slices and a format; the hardware layer fills the
// register block behind those fields, which the emission copies into the
// command buffer whenever the view is bound.
#pragma once

#include <cstddef>
#include <cstdint>

struct HwDevice;
struct CilResource;

inline constexpr uint32_t kHwViewRenderTarget = 1;
inline constexpr uint32_t kHwViewDepthStencil = 2;
inline constexpr uint32_t kHwViewShaderResource = 3;

inline constexpr uint32_t kHwViewBufferRaw = 1u << 2;  // HwResourceView::bufferFlags

// Record sizes the device layer allocates per view type.
inline constexpr uint32_t kCilRenderTargetViewSize = 160;
inline constexpr uint32_t kCilDepthStencilViewSize = 200;
inline constexpr uint32_t kCilShaderResourceViewSize = 112;

// Register packets of a view block: a write of one value, or a masked write
// (value, then the mask of the bits written).
struct CilRegWrite {
  uint32_t header;  // 0x30000000 | register byte address
  uint32_t value;
};
struct CilRegMaskedWrite {
  uint32_t header;  // 0x31000000 | register byte address
  uint32_t value;
  uint32_t mask;
};
static_assert(sizeof(CilRegWrite) == 8);
static_assert(sizeof(CilRegMaskedWrite) == 12);

// The head word of every block: the view flags and the block's length in words.
struct CilViewBlockHead {
  uint8_t viewFlags;
  uint8_t length;
  uint16_t reserved;
};
static_assert(sizeof(CilViewBlockHead) == 4);

// viewFlags of colour and depth-stencil blocks.
inline constexpr uint8_t kCilViewMultisampled = 1u << 0;
inline constexpr uint8_t kCilViewSpecialTargetFormat = 1u << 1;  // formats 24-26, 82-86, 88
inline constexpr unsigned kCilViewNormShift = 2;                  // bits 2-3: 1 unorm, 2 snorm
// viewFlags of shader-resource blocks: the view reads the stencil plane.
inline constexpr uint8_t kCilViewStencilSelect = 1u << 4;

// A packet whose header is 0 was not written (its plane or chip feature is absent).
struct CilRenderTargetBlock {
  CilViewBlockHead head;
  uint32_t byteOffset;  // buffers: first element's byte offset
  CilRegMaskedWrite control;  // 0x31001c04
  CilRegWrite size;           // 0x30002428
  CilRegWrite address;        // 0x3000242c
  CilRegMaskedWrite sampleControlA;  // 0x31000c00, chip family 0xa0000 after revision 10
  CilRegMaskedWrite sampleControlB;  // 0x31004804, likewise
  uint32_t spare[11];
  uint32_t alphaOne;  // the device layer's: RGB stored in a four-channel format
};

struct CilDepthStencilBlock {
  CilViewBlockHead head;
  CilRegWrite metaSize;            // 0x30001018, metadata plane
  CilRegWrite metaAddress;         // 0x3000101c
  CilRegMaskedWrite depthControl;  // 0x31001420; value byte 1 bit 6: depth control
  CilRegMaskedWrite stencilControl;  // 0x31001424; value byte 1 bit 6: stencil control
  CilRegWrite depthSize;           // 0x3000202c
  CilRegWrite depthAddress;        // 0x30002030
  CilRegWrite stencilSize;         // 0x30002034
  CilRegWrite stencilAddress;      // 0x30002038
  CilRegMaskedWrite sampleControlA;
  CilRegMaskedWrite sampleControlB;
  uint32_t spare[12];
};

// The texture descriptor a shader stage's resource table takes.
struct CilShaderResourceBlock {
  CilViewBlockHead head;
  uint32_t descriptor[6];
  uint32_t spare[8];
};

// The single-sample target of a colour resolve (seven words with the head).
struct CilResolveBlock {
  CilViewBlockHead head;
  CilRegWrite control;  // 0x30001c24
  CilRegWrite size;     // 0x30002478
  CilRegWrite address;  // 0x3000247c
};

struct HwResourceView {
  uint32_t viewType;  // kHwView*
  CilResource* resource;
  uint32_t viewKind;     // resource kind as the view sees it
  uint32_t subresource;  // level + levelCount x array slice
  uint32_t firstSlice;   // slice entry of that sub-resource
  uint32_t viewLevels;   // shader-resource views
  uint32_t sliceCount;   // slices, array layers, or cubes of a cube array
  uint32_t firstElement;  // buffer views
  uint32_t elementCount;
  uint32_t bufferFlags;  // kHwViewBuffer*
  uint32_t format;
  union {
    CilRenderTargetBlock rt;
    CilDepthStencilBlock ds;
    CilShaderResourceBlock srv;
    CilResolveBlock resolve;
  };
};
static_assert(offsetof(HwResourceView, resource) == 8);
static_assert(offsetof(HwResourceView, viewKind) == 16);
static_assert(offsetof(HwResourceView, subresource) == 20);
static_assert(offsetof(HwResourceView, firstSlice) == 24);
static_assert(offsetof(HwResourceView, viewLevels) == 28);
static_assert(offsetof(HwResourceView, sliceCount) == 32);
static_assert(offsetof(HwResourceView, firstElement) == 36);
static_assert(offsetof(HwResourceView, elementCount) == 40);
static_assert(offsetof(HwResourceView, bufferFlags) == 44);
static_assert(offsetof(HwResourceView, format) == 48);
static_assert(offsetof(HwResourceView, rt) == 52);
static_assert(offsetof(HwResourceView, rt) + offsetof(CilRenderTargetBlock, alphaOne) == 156);
static_assert(offsetof(HwResourceView, rt) + sizeof(CilRenderTargetBlock) == kCilRenderTargetViewSize);
static_assert(offsetof(HwResourceView, ds) + sizeof(CilDepthStencilBlock) == kCilDepthStencilViewSize);
static_assert(offsetof(HwResourceView, srv) + sizeof(CilShaderResourceBlock) ==
              kCilShaderResourceViewSize);
static_assert(offsetof(HwResourceView, resolve) + sizeof(CilResolveBlock) <= kCilRenderTargetViewSize);
static_assert(sizeof(HwResourceView) == kCilDepthStencilViewSize);

// Each builder reads the view's selection fields, the resource and the
// device's chip family and revision, and fills the block of its type.
// 0, or 0x80000008 when the selection names no resource, sub-resource or slice.
uint32_t cilBuildRenderTargetView(const HwDevice* device, HwResourceView* view);
uint32_t cilBuildDepthStencilView(const HwDevice* device, HwResourceView* view);
// May set the resource's allocationCount (a one-plane view of format 120).
uint32_t cilBuildShaderResourceView(const HwDevice* device, HwResourceView* view);
// The resolve target block, in a record of the render-target size.
uint32_t cilBuildResolveView(const HwDevice* device, HwResourceView* view);
