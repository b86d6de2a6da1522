// Resources: the record of every surface and buffer the GPU reads or writes
// (CilResource), its sizing description, the carving of its variable-size
// record, the companion rules, and the layout that decides where every
// sub-resource and slice lies in video memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwlayer/hazards.h"
#include "platform/hwdevice.h"
#include "platform/mm.h"

// ---- codes ------------------------------------------------------------------------

inline constexpr uint32_t kCilKindBuffer = 1;
inline constexpr uint32_t kCilKind1D = 2;
inline constexpr uint32_t kCilKind2D = 3;
inline constexpr uint32_t kCilKind3D = 4;  // the depth halves with every level
inline constexpr uint32_t kCilKindCube = 5;

// Two-plane formats: a slice takes 1.5 x pitch x height, each sub-resource an
// allocation of its own.
inline constexpr uint32_t kCilFormatPlanarA = 48;
inline constexpr uint32_t kCilFormatPlanarB = 120;

inline constexpr uint32_t kCilChipFamilyA = 0x20000;
inline constexpr uint32_t kCilChipFamilyB = 0x40000;
inline constexpr uint32_t kCilChipFamilyC = 0x90001;
inline constexpr uint32_t kCilChipFamilyD = 0xa0000;

// HwLayerState::chipSurfaceBits.
inline constexpr uint32_t kCilChipMsaaSingleChannel = 1u << 0;
inline constexpr uint32_t kCilChipNoCompanionsA = 1u << 1;
inline constexpr uint32_t kCilChipNoCompanionsB = 1u << 2;
inline constexpr uint32_t kCilChipModeFastCopy = 0x10000000;

// ---- flags: the first flag word (bit numbers of a 64-bit word) ---------------------

constexpr uint64_t cilBit(unsigned n) { return uint64_t(1) << n; }

inline constexpr uint64_t kCilFlagNo3DTilingA = cilBit(0);
inline constexpr uint64_t kCilFlagMultisampled = cilBit(1);
inline constexpr uint64_t kCilFlagTiled = cilBit(2);
inline constexpr uint64_t kCilFlagTileAligned = cilBit(3);
inline constexpr uint64_t kCilFlagImported = cilBit(4);
inline constexpr uint64_t kCilFlagCallerMemory = cilBit(5);
inline constexpr uint64_t kCilFlagBlockCompressed = cilBit(6);
inline constexpr uint64_t kCilFlagPacked422 = cilBit(7);
inline constexpr uint64_t kCilFlagSpecialFormat = cilBit(8);  // codes 99, 120, 48, 112
inline constexpr uint64_t kCilFlagRgb96 = cilBit(9);
inline constexpr uint64_t kCilFlagSrgb = cilBit(10);
inline constexpr unsigned kCilFlagDepthClassShift = 11;  // bits 11-14
inline constexpr uint64_t kCilFlagDepthClassMask = uint64_t(0xf) << kCilFlagDepthClassShift;
inline constexpr uint64_t kCilFlagMetadataSurface = cilBit(15);
inline constexpr uint64_t kCilFlagSideRecords = cilBit(16);
inline constexpr uint64_t kCilFlagTypeless = cilBit(17);
inline constexpr uint64_t kCilFlagSnorm = cilBit(18);
inline constexpr uint64_t kCilFlagUnorm = cilBit(19);
inline constexpr uint64_t kCilFlagTiled3D = cilBit(20);
inline constexpr unsigned kCilFlagSurfaceClassShift = 21;  // bits 21-23
inline constexpr uint64_t kCilFlagSurfaceClassMask = uint64_t(7) << kCilFlagSurfaceClassShift;
inline constexpr uint64_t kCilFlagDepthBound64 = cilBit(24);  // depth formats 19 and 20
inline constexpr uint64_t kCilFlagTiledBufferA = cilBit(25);
inline constexpr uint64_t kCilFlagBufferRows = cilBit(26);
inline constexpr unsigned kCilFlagAccessShift = 27;  // bits 27-28
inline constexpr uint64_t kCilFlagAccessMask = uint64_t(3) << kCilFlagAccessShift;
inline constexpr unsigned kCilFlagTilingModeShift = 30;  // bits 30-31
inline constexpr uint64_t kCilFlagTilingModeMask = uint64_t(3) << kCilFlagTilingModeShift;
inline constexpr uint64_t kCilFlagBindRenderTarget = cilBit(32);
inline constexpr uint64_t kCilFlagBindDepth = cilBit(33);
inline constexpr uint64_t kCilFlagBindStencil = cilBit(34);
inline constexpr uint64_t kCilFlagBindShaderResource = cilBit(35);
inline constexpr uint64_t kCilFlagBindStreamOutput = cilBit(36);
inline constexpr uint64_t kCilFlagBindBufferA = cilBit(37);  // zero-filled through the CPU
inline constexpr uint64_t kCilFlagBindBufferB = cilBit(38);
inline constexpr uint64_t kCilFlagBindBufferC = cilBit(39);
inline constexpr uint64_t kCilFlagNoCompanionA = cilBit(40);
inline constexpr uint64_t kCilFlagTile8Bit = cilBit(41);
inline constexpr uint64_t kCilFlagPerSubresourceA = cilBit(43);  // every sub-resource level 0's size
inline constexpr uint64_t kCilFlagPerSubresourceB = cilBit(44);  // both layouts of sub-resource 0 kept
inline constexpr uint64_t kCilFlagNeverTiled = cilBit(45);
inline constexpr uint64_t kCilFlagNoCompanionB = cilBit(46);
inline constexpr uint64_t kCilFlagPerSubresourceC = cilBit(47);  // never tiled
inline constexpr uint64_t kCilFlagImport = cilBit(49);

inline constexpr uint64_t kCilFlagBindMask = uint64_t(0xff) << 32;  // bits 32-39

inline constexpr uint32_t kCilAccessColour = 0;
inline constexpr uint32_t kCilAccessDepth = 1;
inline constexpr uint32_t kCilAccessStencil = 2;
inline constexpr uint32_t kCilAccessNone = 3;

// ---- flags2: the second flag word ---------------------------------------------------

inline constexpr uint64_t kCilFlag2NeverTiled = cilBit(3);  // and no three-dimensional tiling
inline constexpr uint64_t kCilFlag2FastCopy = cilBit(8);
inline constexpr uint64_t kCilFlag2No3DTilingB = cilBit(9);
inline constexpr uint64_t kCilFlag2WholeHead = cilBit(10);  // no companions; request carries the head
inline constexpr uint64_t kCilFlag2StateWritten = cilBit(13);
inline constexpr uint64_t kCilFlag2Tiled8Bit = cilBit(17);
inline constexpr uint64_t kCilFlag2Tile8Bit = cilBit(18);
inline constexpr uint64_t kCilFlag2RenderTwin = cilBit(19);
inline constexpr uint64_t kCilFlag2NoTargetCompanionA = cilBit(20);
inline constexpr uint64_t kCilFlag2DescriptorA = cilBit(21);
inline constexpr uint64_t kCilFlag2DescriptorB = cilBit(22);
inline constexpr uint64_t kCilFlag2NoCompanion = cilBit(24);
inline constexpr uint64_t kCilFlag2NoTargetCompanionB = cilBit(30);
inline constexpr uint64_t kCilFlag2NeverTiledB = cilBit(33);
inline constexpr uint64_t kCilFlag2LinearAlias = cilBit(34);
inline constexpr uint64_t kCilFlag2RequestMark = cilBit(37);

// ---- CilSubresource::stateBits and CilSliceLayout::stateBits -----------------------

inline constexpr uint16_t kCilSubCovered = 1u << 0;     // covered by the metadata companion
inline constexpr uint16_t kCilSubCompressed = 1u << 1;
inline constexpr uint16_t kCilSubSmallTiled = 1u << 3;
inline constexpr uint16_t kCilSubCurrent0 = 1u << 4;    // multisampled: current for access 0
inline constexpr uint16_t kCilSubCurrent1 = 1u << 5;    // and for access 1
inline constexpr unsigned kCilSubAllocationShift = 6;   // bits 6-11
inline constexpr uint16_t kCilSubAllocationMask = 0x3f << kCilSubAllocationShift;
inline constexpr uint16_t kCilSubOverwritten = 1u << 12;
inline constexpr unsigned kCilSubContentsShift = 13;    // bits 13-14
inline constexpr uint16_t kCilSubContentsMask = 3u << kCilSubContentsShift;

// CilResource::miscBits.
inline constexpr uint8_t kCilMiscBorder = 1u << 0;
inline constexpr uint8_t kCilMiscStoredRotated = 1u << 4;  // the contents are stored turned
inline constexpr uint8_t kCilMiscRotatedTarget = 1u << 5;  // a destination that is written turned

inline constexpr uint8_t kCilSliceFastClear = 1u << 0;
inline constexpr uint8_t kCilSliceCompressed = 1u << 1;
inline constexpr unsigned kCilSlicePackingShift = 2;  // bits 2-3
inline constexpr uint8_t kCilSlicePackingMask = 3u << kCilSlicePackingShift;

// ---- records ------------------------------------------------------------------------

// The sizing description: what the size of a CilResource record follows from.
struct CilResourceDesc {
  uint64_t flags;
  uint64_t flags2;
  uint32_t subresourceCount;
  uint32_t depth;  // of a kind-4 resource, 1 otherwise
  uint32_t kind;
  uint32_t format;
};
static_assert(offsetof(CilResourceDesc, flags2) == 8);
static_assert(offsetof(CilResourceDesc, subresourceCount) == 16);
static_assert(offsetof(CilResourceDesc, depth) == 20);
static_assert(offsetof(CilResourceDesc, kind) == 24);
static_assert(offsetof(CilResourceDesc, format) == 28);
static_assert(sizeof(CilResourceDesc) == 32);

struct CilSliceLayout {
  uint32_t slice;  // array slice (depth index for kind 4)
  uint32_t offset;  // in its allocation
  uint64_t offset64;  // given by the caller
  uint32_t viewFormat;  // last written in this format, 0 for none
  uint32_t lastClearValue[4];
  uint32_t fastClearValue[4];
  uint8_t stateBits;  // kCilSlice*
};
static_assert(offsetof(CilSliceLayout, offset) == 4);
static_assert(offsetof(CilSliceLayout, offset64) == 8);
static_assert(offsetof(CilSliceLayout, viewFormat) == 16);
static_assert(offsetof(CilSliceLayout, lastClearValue) == 20);
static_assert(offsetof(CilSliceLayout, fastClearValue) == 36);
static_assert(offsetof(CilSliceLayout, stateBits) == 52);
static_assert(sizeof(CilSliceLayout) == 56);

// Sub-resource index = level + levelCount x array slice.
struct CilSubresource {
  uint32_t width;   // in elements (blocks for block-compressed formats)
  uint32_t height;
  uint32_t sliceCount;
  uint32_t level;
  uint32_t rowBytes;
  uint32_t pitch;
  uint32_t sliceSize;
  uint32_t sliceStride;  // three-dimensional tiled levels
  // A small tiled level: bits 0-2 log2 of the smaller padded dimension, bit 3
  // when that is the width. A level of whole tiles: its width in tiles.
  uint32_t tileInfo;
  uint32_t tileMode;  // 4 for a level of whole tiles, else tileInfo bits 0-2
  uint32_t paddedWidth;
  uint32_t paddedHeight;
  CilSliceLayout* slices;
  uint16_t stateBits;  // kCilSub*
  int32_t shadowCount;  // raised while a lock of it works through the shadow
};
static_assert(offsetof(CilSubresource, rowBytes) == 16);
static_assert(offsetof(CilSubresource, pitch) == 20);
static_assert(offsetof(CilSubresource, sliceSize) == 24);
static_assert(offsetof(CilSubresource, sliceStride) == 28);
static_assert(offsetof(CilSubresource, tileInfo) == 32);
static_assert(offsetof(CilSubresource, tileMode) == 36);
static_assert(offsetof(CilSubresource, paddedWidth) == 40);
static_assert(offsetof(CilSubresource, paddedHeight) == 44);
static_assert(offsetof(CilSubresource, slices) == 48);
static_assert(offsetof(CilSubresource, stateBits) == 56);
static_assert(offsetof(CilSubresource, shadowCount) == 60);
static_assert(sizeof(CilSubresource) == 64);

struct CilResource;

// CilAllocationRecord::cpuBits: bits 0-1 from creation; the lock keeps the
// mapping state in bits 2-3.
inline constexpr uint8_t kCilCpuReuseUnchecked = 1u << 0;  // a reuse lock skips the submission check
inline constexpr uint8_t kCilCpuKeepMapped = 1u << 1;      // a persistent mapping may stay mapped
inline constexpr uint8_t kCilCpuMapped = 1u << 2;
inline constexpr uint8_t kCilCpuReadMark = 1u << 3;  // mapped by a lock that reads

struct CilAllocationRecord {
  uint32_t gpuAddress;
  uint32_t mappedLow;  // with mappedHigh, the CPU address while mapped
  uint64_t size;
  uint32_t descriptorWords[3];  // from the allocation descriptor; [1] is the pool (2, 4, 6)
  __SvcAllocation* allocation;
  uint32_t allocationType;  // 42, 43, 44, 45, 46, 35, 38, 4 or 3; 73 for metadata
  uint32_t mappedHigh;
  CilResource* resource;
  uint32_t freeWord;  // handed to the free request when non-zero
  uint8_t cpuBits;
  uint32_t allocationValue;  // returned by the allocation request
  int32_t lockCount;  // locks of its sub-resources not yet unlocked
};
static_assert(offsetof(CilAllocationRecord, mappedLow) == 4);
static_assert(offsetof(CilAllocationRecord, size) == 8);
static_assert(offsetof(CilAllocationRecord, mappedHigh) == 44);
static_assert(offsetof(CilAllocationRecord, lockCount) == 68);
static_assert(offsetof(CilAllocationRecord, descriptorWords) == 16);
static_assert(offsetof(CilAllocationRecord, allocation) == 32);
static_assert(offsetof(CilAllocationRecord, allocationType) == 40);
static_assert(offsetof(CilAllocationRecord, resource) == 48);
static_assert(offsetof(CilAllocationRecord, freeWord) == 56);
static_assert(offsetof(CilAllocationRecord, cpuBits) == 60);
static_assert(offsetof(CilAllocationRecord, allocationValue) == 64);
static_assert(sizeof(CilAllocationRecord) == 72);

// One entry per sub-resource of a metadata companion: its 64-byte blocks.
struct CilMetaEntry {
  uint32_t start;
  uint32_t count;
};

// The metadata companion; in the record it is followed by the allocation
// record of the metadata allocation and by the entries.
struct CilSurfaceMeta {
  CilAllocationRecord* layout;
  uint32_t surfaceSize;  // the surface allocation's size, from the tiled layouts
  uint32_t useCount;
  uint32_t rowCount;
  uint32_t slotsPerRow;
  uint16_t packedFormat;
  int32_t* rowOwners;  // context id per row; -2 made at creation, -1 free
  uint32_t mode;
  uint32_t* rowSlots;  // rowCount x slotsPerRow slot numbers, 0xffff unbound
  CilMetaEntry* entries;
  uint64_t reserved;
  // What a target slot descriptor of the resource starts from: its two
  // descriptor words, the offset of the surface data and the key that orders
  // the resource among the sampled resources of a draw.
  uint64_t descriptorWords[2];
  uint32_t dataOffset;
  uint32_t sortKey;
};
static_assert(offsetof(CilSurfaceMeta, surfaceSize) == 8);
static_assert(offsetof(CilSurfaceMeta, packedFormat) == 24);
static_assert(offsetof(CilSurfaceMeta, rowOwners) == 32);
static_assert(offsetof(CilSurfaceMeta, mode) == 40);
static_assert(offsetof(CilSurfaceMeta, rowSlots) == 48);
static_assert(offsetof(CilSurfaceMeta, entries) == 56);
static_assert(offsetof(CilSurfaceMeta, descriptorWords) == 72);
static_assert(offsetof(CilSurfaceMeta, dataOffset) == 88);
static_assert(sizeof(CilSurfaceMeta) == 96);

// Two resource pointers: the render-target twin block (second: the alternate
// twin) and the depth-stencil block (metadata or depth plane, stencil plane).
struct CilResourcePair {
  CilResource* first;
  CilResource* second;
};
static_assert(sizeof(CilResourcePair) == 16);

// The multisampled resource's block; `twin` is the single-sample twin. The
// sample-count switch knows it as CilSampleTwin: `word` is the allocation
// that holds its twin records (destruction frees it), `state` 0 while the
// twin has no storage, 1 while the resource holds the single-sample storage,
// 2 while it holds the multisample one.
struct CilMsaaBlock {
  uint64_t word;
  CilResource* twin;
  uint32_t state;
  uint32_t reserved;
};
static_assert(offsetof(CilMsaaBlock, twin) == 8);
static_assert(offsetof(CilMsaaBlock, state) == 16);
static_assert(sizeof(CilMsaaBlock) == 24);
using CilSampleTwin = CilMsaaBlock;

// The stream-output counter slot, followed by its record {0, 5}.
struct CilStreamOutRecord {
  uint64_t value;
  uint32_t code;
};
struct CilStreamOutBlock {
  uint32_t page;
  uint32_t slot;
  MmMemoryFields* allocation;
  uint32_t offset;
  CilStreamOutRecord* record;
};
static_assert(offsetof(CilStreamOutBlock, allocation) == 8);
static_assert(offsetof(CilStreamOutBlock, offset) == 16);
static_assert(offsetof(CilStreamOutBlock, record) == 24);
static_assert(sizeof(CilStreamOutBlock) + sizeof(CilStreamOutRecord) == 48);

// The 64-byte binding block: the resource's fences, shared with its
// single-sample twin; the rest of the block is spare.
inline constexpr uint32_t kCilBindingBlockBytes = 64;
static_assert(sizeof(CilResourceFences) <= kCilBindingBlockBytes);
inline constexpr uint32_t kCilSideRecordBytes = 512;
inline constexpr uint32_t kCilExtraRecordBytes = 72;
static_assert(sizeof(CilSubresource) <= kCilExtraRecordBytes);

struct CilResource {
  void* owner;  // the device-layer record holding it, or null
  uint32_t usage;  // 1 CPU-owned memory, 2, 4, 6
  uint32_t kind;
  uint32_t width;   // bytes for a buffer
  uint32_t height;
  uint32_t depth;
  uint32_t bufferRows;  // a tiled buffer with flags bit 26: rows it is laid out as
  uint32_t levelCount;
  uint32_t arraySize;  // 6 per cube
  uint32_t subresourceCount;
  uint8_t miscBits;  // bit 0: image with a border; bits 4-5: kCilMiscStoredRotated, kCilMiscRotatedTarget
  // The turn a surface kept for a rotated display is stored with (2 and 4
  // the quarter turns, 3 the half turn), read by the blit set-up.
  uint8_t orientation;
  uint32_t sampleCount;
  uint32_t sampleMode;
  uint32_t bindingRowCount;
  uint32_t boundTargetBits;  // bit i: bound in colour slot i; bit 8: the depth target
  uint64_t flags;
  uint64_t flags2;
  uint32_t format;
  // Layout.
  CilSubresource* subresources;
  uint32_t bitsPerElement;
  uint32_t layoutWords[3];
  uint32_t sampleShift;
  int32_t lockCount;  // raised by every successful lock
  CilAllocationRecord* allocations;
  uint32_t allocationCount;
  uint32_t mapReused;  // 1 once a lock asked to reuse a mapping
  CilSurfaceMeta* meta;
  CilMsaaBlock* msaaBlock;
  CilResourcePair* renderTwinBlock;
  CilResourcePair* depthStencilBlock;
  CilStreamOutBlock* streamOutBlock;
  void* sideRecords;  // subresourceCount x 512 bytes, allocated apart
  CilResourceFences* bindingBlock;
  uint32_t recordSize;
  void* extraRecords[2];  // 72 bytes each: sub-resource 0 untiled and tiled
  CilResource* shadow;
  CilResource* parent;  // of a companion plane or twin
  CilResource* children[2];  // filled by the device layer, destroyed with the resource
};
static_assert(offsetof(CilResource, usage) == 8);
static_assert(offsetof(CilResource, kind) == 12);
static_assert(offsetof(CilResource, width) == 16);
static_assert(offsetof(CilResource, height) == 20);
static_assert(offsetof(CilResource, depth) == 24);
static_assert(offsetof(CilResource, bufferRows) == 28);
static_assert(offsetof(CilResource, levelCount) == 32);
static_assert(offsetof(CilResource, arraySize) == 36);
static_assert(offsetof(CilResource, subresourceCount) == 40);
static_assert(offsetof(CilResource, miscBits) == 44);
static_assert(offsetof(CilResource, orientation) == 45);
static_assert(offsetof(CilResource, sampleCount) == 48);
static_assert(offsetof(CilResource, sampleMode) == 52);
static_assert(offsetof(CilResource, bindingRowCount) == 56);
static_assert(offsetof(CilResource, boundTargetBits) == 60);
static_assert(offsetof(CilResource, flags) == 64);
static_assert(offsetof(CilResource, flags2) == 72);
static_assert(offsetof(CilResource, format) == 80);
static_assert(offsetof(CilResource, subresources) == 88);
static_assert(offsetof(CilResource, bitsPerElement) == 96);
static_assert(offsetof(CilResource, sampleShift) == 112);
static_assert(offsetof(CilResource, lockCount) == 116);
static_assert(offsetof(CilResource, mapReused) == 132);
static_assert(offsetof(CilResource, allocations) == 120);
static_assert(offsetof(CilResource, allocationCount) == 128);
static_assert(offsetof(CilResource, meta) == 136);
static_assert(offsetof(CilResource, msaaBlock) == 144);
static_assert(offsetof(CilResource, renderTwinBlock) == 152);
static_assert(offsetof(CilResource, depthStencilBlock) == 160);
static_assert(offsetof(CilResource, streamOutBlock) == 168);
static_assert(offsetof(CilResource, sideRecords) == 176);
static_assert(offsetof(CilResource, bindingBlock) == 184);
static_assert(offsetof(CilResource, recordSize) == 192);
static_assert(offsetof(CilResource, extraRecords) == 200);
static_assert(offsetof(CilResource, shadow) == 216);
static_assert(offsetof(CilResource, parent) == 224);
static_assert(offsetof(CilResource, children) == 232);
static_assert(sizeof(CilResource) == 248);

// The caller's layout of one sub-resource (creation from the caller's memory).
struct CilLayoutEntry {
  uint32_t width;
  uint32_t height;
  uint32_t depth;
  uint64_t offset;
  uint32_t pitch;
  uint32_t slicePitch;
};

struct CilCreateRequest {
  CilResource* resource;
  uint8_t byte8;
  uint64_t source;  // layout array (path A), source resource (B, shadows), entry count (C)
  void* initialData;  // entries of three pointers; a shadow: the u32 sub-resource to copy
  uint32_t shadowClass;
  uint8_t copyFlags;  // bit 0 keep the source pitch, bit 2 keep the source row bytes
  uint32_t bindingRowCount;
};
static_assert(offsetof(CilCreateRequest, source) == 16);
static_assert(offsetof(CilCreateRequest, initialData) == 24);
static_assert(offsetof(CilCreateRequest, shadowClass) == 32);
static_assert(offsetof(CilCreateRequest, copyFlags) == 36);
static_assert(offsetof(CilCreateRequest, bindingRowCount) == 40);

// ---- the record: size, carving, companions -----------------------------------------

// The description a record's head gives (what creation sizes and carves by).
CilResourceDesc cilDescribeResource(const CilResource* resource);

// Which metadata companions a resource gets: C (colour or the depth
// surface's own) and S (the stencil plane's).
struct CilCompanionRules {
  bool colour;
  bool stencil;
};
CilCompanionRules cilGetCompanionRules(const HwDevice* device, const CilResourceDesc* desc);

// The record size in bytes; pure.
uint32_t cilGetResourceRecordSize(const HwDevice* device, const CilResourceDesc* desc);
// Lays the record's pieces out behind its head, in the order the size counts
// them, and stores their pointers; allocates the side records apart
// ("DQ70", freed with osFreeMem). 0x80000002 when they cannot be allocated
// or the pieces do not end exactly at recordSize (nothing is written then).
uint32_t cilCarveResourceRecord(const HwDevice* device, CilResource* resource);

// ---- surface capabilities -----------------------------------------------------------

// Tile widths at 4 + class + sample shift, heights at 11 + class + shift, the
// block multiplier at 3; tiles of blockBytes. `align` is the byte alignment of
// tiled slice sizes.
struct CilSurfaceCaps {
  uint32_t words[18];
  uint32_t align;
};
inline constexpr uint32_t kCilCapsBlockWord = 3;
inline constexpr uint32_t kCilCapsWidthWord = 4;
inline constexpr uint32_t kCilCapsHeightWord = 11;

// The table every device gets; the layout falls back to it for a device not
// set up.
extern const CilSurfaceCaps kCilSurfaceCaps;
void cilInitSurfaceCaps(HwDevice* device);
// Non-zero when Q7GDW_SliceEnableMask, masked by the device's slice count,
// enables more than one GPU slice.
uint32_t cilHasMultipleSlices(const HwDevice* device);

// ---- layout -------------------------------------------------------------------------

uint32_t cilIsFormatNative(const HwDevice* device, const CilResource* resource);
uint32_t cilClassifyResource(const HwDevice* device, CilResource* resource);
uint32_t cilInitSubresources(const HwDevice* device, CilResource* resource);
uint32_t cilLayoutPitches(const HwDevice* device, CilResource* resource);
uint32_t cilAssignSliceOffsets(const HwDevice* device, CilResource* resource);
uint32_t cilLayoutTiled(const HwDevice* device, CilResource* resource);
uint32_t cilLayout3DTiled(const HwDevice* device, CilResource* resource);
// The four steps, then the allocation descriptor from the size and usage.
uint32_t cilLayoutResource(const HwDevice* device, CilResource* resource, MmAllocDesc* descriptor);
