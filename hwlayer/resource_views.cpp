// The view builders: each turns a view's selection (resource, sub-resource,
// slice, format) into the register block the emission copies when the view
// is bound.
#include <cstring>

#include "hwlayer/formats.h"
#include "hwlayer/resource.h"
#include "hwlayer/views.h"

namespace {


// Four builders share one pattern: check the selection, zero the block inside the view, then fill
// it from the sub-resource's padded size, its tile bits and the GPU address of the resource's
// first allocation. The checks come before the zeroing, so a failed build leaves the view's block
// as it was. Target, depth-stencil and resolve views become register writes for one slice, while a
// shader view becomes a six-word descriptor that names a range of levels and slices. The device
// decides which control bits and sample packets go in. The resource is only read, except in one
// two-plane case of the shader view.
constexpr uint32_t kRegRtControl = 0x31001c04;
constexpr uint32_t kRegRtSize = 0x30002428;
constexpr uint32_t kRegRtAddress = 0x3000242c;
constexpr uint32_t kRegSampleControlA = 0x31000c00;
constexpr uint32_t kRegSampleControlB = 0x31004804;
constexpr uint32_t kRegMetaSize = 0x30001018;
constexpr uint32_t kRegMetaAddress = 0x3000101c;
constexpr uint32_t kRegDepthControl = 0x31001420;
constexpr uint32_t kRegStencilControl = 0x31001424;
constexpr uint32_t kRegDepthSize = 0x3000202c;
constexpr uint32_t kRegDepthAddress = 0x30002030;
constexpr uint32_t kRegStencilSize = 0x30002034;
constexpr uint32_t kRegStencilAddress = 0x30002038;
constexpr uint32_t kRegResolveControl = 0x30001c24;
constexpr uint32_t kRegResolveSize = 0x30002478;
constexpr uint32_t kRegResolveAddress = 0x3000247c;

constexpr uint8_t kRenderTargetWords = 9;
constexpr uint8_t kDepthStencilWords = 24;
// Two masked writes of three words each: header, value and mask.
constexpr uint8_t kSampleControlWords = 6;
constexpr uint8_t kResolveWords = 7;

// Texture types (descriptor word 0) and dimension codes (word 4 bits 15-18).
enum class TexType : uint32_t {
  Buffer = 1, Tex1D = 2, Tex2D = 3, Tex2DMs = 4, Tex3D = 5, Cube = 6, Tex1DArray = 7,
  Tex2DArray = 8, Tex2DMsArray = 9, CubeArray = 10, RawBuffer = 12, StructuredBuffer = 13,
};
// Multisampled 2D has no code of its own here. Those views take the plain 2D codes, and the type
// in word 0 carries the difference.
enum class Dim : uint32_t {
  Buffer = 0, Tex1D = 1, Tex2D = 2, Tex3D = 3, Cube = 4, Tex1DArray = 5, Tex2DArray = 6,
  CubeArray = 7, RawBuffer = 8, StructuredBuffer = 9,
};

bool has(uint64_t word, uint64_t bit) { return (word & bit) != 0; }

uint32_t chipFamily(const HwDevice* d) { return d->clientKind; }
bool familyWithSrgbControl(const HwDevice* d) {
  return chipFamily(d) == kCilChipFamilyD || chipFamily(d) == kCilChipFamilyB;
}
// Chips of family 0xa0000 after revision 10 take the two sample-control packets.
bool hasSampleControl(const HwDevice* d) {
  return chipFamily(d) == kCilChipFamilyD && d->chipRevision > 10;
}

// The sub-resource and slice a view names in a plane, or null when either is
// outside the plane's record.
struct Selection {
  const CilSubresource* sub;
  const CilSliceLayout* slice;
};
// Also rejects a null resource, so callers may use r once this succeeds. The result points into
// the resource's own arrays and is written only on success.
bool select(const CilResource* r, uint32_t subresource, uint32_t slice, Selection* out) {
  if (!r || !r->subresources || subresource >= r->subresourceCount) return false;
  const CilSubresource& s = r->subresources[subresource];
  if (!s.slices || slice >= s.sliceCount) return false;
  *out = {&s, &s.slices[slice]};
  return true;
}

// Without allocation records the base is 0 and the build still succeeds; the address word then
// holds just the offset.
uint32_t gpuBase(const CilResource* r) { return r->allocations ? r->allocations[0].gpuAddress : 0; }
// A GPU address as the target registers hold it: bits 8-31.
uint32_t addressWord(const CilResource* r, uint32_t offset) { return (gpuBase(r) + offset) & ~0xffu; }

// Two 15-bit fields side by side: 1920 x 1080 gives 0x780 | 0x438 << 15 = 0x21c0780.
uint32_t sizeWord(uint32_t width, uint32_t height) {
  return (width & 0x7fff) | (height & 0x7fff) << 15;
}

bool isPlanar(uint32_t format) { return format == kCilFormatPlanarA || format == kCilFormatPlanarB; }

// Tile mode in bits 0-2, the tile-info width bit in bit 3.
uint32_t tileBits(const CilSubresource& s) { return (s.tileMode & 7) | (s.tileInfo & 8); }

uint32_t depthClass(const CilResource* r) {
  return uint32_t((r->flags & kCilFlagDepthClassMask) >> kCilFlagDepthClassShift);
}
uint32_t depthCode(uint32_t depthClass) {
  switch (depthClass) {
    case 2: return 1;
    case 4:
    case 5: return 2;
    default: return 0;  // 8, 9: 32-bit float depth
  }
}

// Both packets are filled for the other modes too, with value 0 under a one-bit mask, so the bit
// is written as zero rather than left out.
void writeSampleControl(const CilResource* r, CilRegMaskedWrite* a, CilRegMaskedWrite* b) {
  const bool mode2 = r->sampleMode == 2;
  *a = {kRegSampleControlA, mode2 ? 1u << 8 : 0u, 1u << 8};
  *b = {kRegSampleControlB, mode2 ? 1u : 0u, 1u};
}

// A depth or stencil plane's control packet; byte 0 of its value is the depth code.
CilRegMaskedWrite planeControl(uint32_t header, uint32_t code, const CilResource* plane,
                               const CilSubresource& s) {
  uint32_t value = (code & 0xff) | tileBits(s) << 8;
  uint32_t mask = 0xff | 0x0fu << 8;
  // Bits 13 and 14 enter the mask only when the plane has no companion, and are then written as
  // zero. With code 1 and tile bits 4 that gives value 0x401 and mask 0x6fff; with a companion the
  // mask is 0xfff.
  if (!plane->meta) {
    value &= ~(0x60u << 8);
    mask |= 0x6fu << 8;
  }
  return {header, value, mask};
}

}  // namespace

uint32_t cilBuildRenderTargetView(const HwDevice* device, HwResourceView* view) {
  if (!device || !view) return kStatusFailure;
  const CilResource* r = view->resource;
  Selection sel;
  if (!select(r, view->subresource, view->firstSlice, &sel)) return kStatusFailure;
  CilRenderTargetBlock& b = view->rt;
  memset(&b, 0, sizeof(b));

  const uint32_t format = view->format;
  const bool buffer = view->viewKind == kCilKindBuffer;
  const CilSubresource& s = *sel.sub;

  uint8_t flags = has(r->flags, kCilFlagMultisampled) ? kCilViewMultisampled : 0;
  if ((format >= 24 && format <= 26) || (format >= 82 && format <= 86) || format == 88)
    flags |= kCilViewSpecialTargetFormat;
  flags |= uint8_t((cilFormatNormGroup(format) & 3) << kCilViewNormShift);
  b.head.viewFlags = flags;
  // The length must follow the same test that fills the sample packets at the end, or it would be
  // six words off from what the block holds.
  b.head.length = hasSampleControl(device) ? kRenderTargetWords + kSampleControlWords
                                           : kRenderTargetWords;
  // Multiplied in 64 bits so that a large first element does not overflow before the division.
  // Element 100 at 128 bits starts at byte 1600 (0x640); the address word drops the low 0x40,
  // while byteOffset keeps the full value.
  if (buffer) b.byteOffset = uint32_t(uint64_t(view->firstElement) * r->bitsPerElement / 8);

  uint32_t value = (format & 0xff) | tileBits(s) << 8;
  uint32_t mask = 0xff | 0x1fu << 8;
  // Bit 20 is in the mask on every chip and written as zero. Bit 19 joins it only on the families
  // that take the sRGB choice here.
  if (familyWithSrgbControl(device)) {
    if (cilFormatInfo(format).srgb) value |= 1u << 19;
    mask |= 0x18u << 16;
  } else {
    mask |= 0x10u << 16;
  }
  if (buffer) value |= 1u << 30;
  // In the mask for textures as well, so that they write the buffer bit as zero.
  mask |= 1u << 30;
  // Without a companion the low half of the mask grows from 0x1fff to 0xdfff, and bits 12, 14 and
  // 15 are written as zero.
  if (!r->meta) {
    value &= ~(0xd0u << 8);  // byte 1 keeps bits 0-3 and 5
    mask = (mask & ~0xff00u) | 0xdfu << 8;
  }
  b.control = {kRegRtControl, value, mask};

  if (buffer) {
    // A buffer's width is one 30-bit number across both size fields: 100000 elements read as width
    // 1696 and height 3.
    b.size = {kRegRtSize, s.paddedWidth & 0x3fffffff};
    b.address = {kRegRtAddress, addressWord(r, b.byteOffset)};
  } else {
    uint32_t height = s.paddedHeight;
    // Half as many rows again: 1088 becomes 1632. The shader view scales its height the same way.
    if (isPlanar(r->format) && !cilIsFormatNative(device, r)) height = height * 3 / 2;
    b.size = {kRegRtSize, sizeWord(s.paddedWidth, height)};
    b.address = {kRegRtAddress, addressWord(r, sel.slice->offset)};
  }
  if (hasSampleControl(device)) writeSampleControl(r, &b.sampleControlA, &b.sampleControlB);
  return 0;
}

uint32_t cilBuildDepthStencilView(const HwDevice* device, HwResourceView* view) {
  if (!device || !view || !view->resource) return kStatusFailure;
  const CilResource* r = view->resource;
  const bool depth = has(r->flags, kCilFlagBindDepth);
  const bool stencil = has(r->flags, kCilFlagBindStencil);
  const CilResourcePair* planes = r->depthStencilBlock;

  // D: the resource bound as depth. S: the resource bound as stencil only,
  // else the stencil plane. H: the metadata plane.
  const CilResource* d = depth ? r : nullptr;
  const CilResource* st = stencil && !depth ? r : planes ? planes->second : nullptr;
  const CilResource* h = planes ? planes->first : nullptr;
  // A resource bound as neither, and with no stencil plane, yields no plane packets, so its
  // metadata plane is dropped too.
  if (!depth && !stencil && !st) h = nullptr;

  const uint32_t index = view->subresource;
  const uint32_t slice = view->firstSlice;
  Selection ds = {}, ss = {}, hs = {};
  // Every plane present must hold the same sub-resource and slice, or the whole view fails. The
  // selection of an absent plane stays null, and the code below reads it only under the same
  // pointer test.
  if ((d && !select(d, index, slice, &ds)) || (st && !select(st, index, slice, &ss)) ||
      (h && !select(h, index, slice, &hs)))
    return kStatusFailure;

  CilDepthStencilBlock& b = view->ds;
  memset(&b, 0, sizeof(b));
  b.head.viewFlags = has(r->flags, kCilFlagMultisampled) ? kCilViewMultisampled : 0;
  // The length does not depend on which planes exist; the packets of an absent one stay zero from
  // the memset.
  b.head.length = hasSampleControl(device) ? kDepthStencilWords + kSampleControlWords
                                           : kDepthStencilWords;
  const uint32_t code = depthCode(depthClass(r));
  if (h) {
    const CilSubresource& hsub = *hs.sub;
    // Half the padded size, with the depth code on top: 1920 x 1088 with code 1 gives 960 | 544 <<
    // 16 | 1 << 29 = 0x222003c0.
    b.metaSize = {kRegMetaSize,
                  (hsub.paddedWidth / 2 & 0xfff) | (hsub.paddedHeight / 2 & 0x1fff) << 16 | code << 29};
    b.metaAddress = {kRegMetaAddress, addressWord(h, hs.slice->offset)};
  }
  if (d) {
    b.depthControl = planeControl(kRegDepthControl, code, d, *ds.sub);
    b.depthSize = {kRegDepthSize, sizeWord(ds.sub->paddedWidth, ds.sub->paddedHeight)};
    b.depthAddress = {kRegDepthAddress, addressWord(d, ds.slice->offset)};
  }
  if (st) {
    b.stencilControl = planeControl(kRegStencilControl, 0, st, *ss.sub);
    b.stencilSize = {kRegStencilSize, sizeWord(ss.sub->paddedWidth, ss.sub->paddedHeight)};
    b.stencilAddress = {kRegStencilAddress, addressWord(st, ss.slice->offset)};
  }
  if (hasSampleControl(device)) writeSampleControl(r, &b.sampleControlA, &b.sampleControlB);
  return 0;
}

uint32_t cilBuildShaderResourceView(const HwDevice* device, HwResourceView* view) {
  if (!device || !view || !view->resource) return kStatusFailure;
  CilResource* r = view->resource;
  const uint32_t format = view->format;
  const uint32_t kind = view->viewKind;
  const bool buffer = kind == kCilKindBuffer;
  // The level count divides the sub-resource index further down. Buffers return before that, so
  // they may have none.
  if (!buffer && r->levelCount == 0) return kStatusFailure;
  const bool planarNotNative = isPlanar(r->format) && !cilIsFormatNative(device, r);
  Selection sel = {};
  if (planarNotNative && !select(r, view->subresource, 0, &sel)) return kStatusFailure;

  const bool array = view->sliceCount >= 2;
  const bool ms = has(r->flags, kCilFlagMultisampled);
  const bool raw = buffer && (view->bufferFlags & kHwViewBufferRaw);
  const bool structured = buffer && !raw && has(r->flags, kCilFlagBufferRows);
  const bool border = r->miscBits & 1;
  // With the border bit set, a stored width of 66 is described as 64. Array sizes are not trimmed.
  const uint32_t trim = border ? 2 : 0;

  TexType type;
  Dim dim;
  uint32_t width = r->width - trim, height = r->height - trim, depthField = r->arraySize;
  switch (kind) {
    case kCilKindBuffer: {
      type = raw ? TexType::RawBuffer : structured ? TexType::StructuredBuffer : TexType::Buffer;
      dim = raw ? Dim::RawBuffer : structured ? Dim::StructuredBuffer : Dim::Buffer;
      // Counts from the start of the resource to the end of the view, because word 5 gives the
      // first element separately: first 100 plus 50 elements gives 150.
      uint32_t count = view->firstElement + view->elementCount;
      if (structured) count *= r->bufferRows;
      count -= trim;
      width = count & 0x7fff;
      height = count >> 15;
      depthField = structured ? r->bufferRows : r->arraySize;
      break;
    }
    case kCilKind1D:
      type = array ? TexType::Tex1DArray : TexType::Tex1D;
      dim = array ? Dim::Tex1DArray : Dim::Tex1D;
      height = 1;
      break;
    case kCilKind3D:
      type = TexType::Tex3D;
      dim = Dim::Tex3D;
      depthField = r->depth - trim;
      break;
    case kCilKindCube:
      type = array ? TexType::CubeArray : TexType::Cube;
      dim = array ? Dim::CubeArray : Dim::Cube;
      // The array size counts faces, so 12 faces make 2 cubes.
      depthField = r->arraySize / 6;
      break;
    case kCilKind2D:
    default:
      type = array ? (ms ? TexType::Tex2DMsArray : TexType::Tex2DArray)
                   : (ms ? TexType::Tex2DMs : TexType::Tex2D);
      dim = array ? Dim::Tex2DArray : Dim::Tex2D;
      break;
  }
  const uint32_t viewBits = cilFormatBits(format);
  if (r->format == 99 && viewBits == 32) width /= 2;
  // Comes after the other size steps because it replaces their result with the padded size.
  if (planarNotNative) {
    width = sel.sub->paddedWidth;
    height = sel.sub->paddedHeight * 3 / 2;
  }

  CilShaderResourceBlock& b = view->srv;
  memset(&b, 0, sizeof(b));
  uint32_t* w = b.descriptor;
  w[0] = uint32_t(type);
  w[1] = viewBits;
  w[2] = (gpuBase(r) >> 8 & 0xffffff) | (format & 0x7f) << 24;
  w[3] = (width & 0x7fff) | (height & 0x7fff) << 16 | (cilFormatInfo(format).srgb ? 1u << 31 : 0u);
  w[4] = (depthField & 0xfff) | (border ? 1u << 14 : 0u) | uint32_t(dim) << 15;
  if (ms && familyWithSrgbControl(device)) w[4] |= (r->sampleShift & 3) << 12;
  if (kind == kCilKind2D) {
    // When the first tiling-mode bit is set, the next bit alone decides; otherwise the general
    // tiled flag does.
    const bool untiled = has(r->flags, cilBit(kCilFlagTilingModeShift))
                             ? has(r->flags, cilBit(kCilFlagTilingModeShift + 1))
                             : !has(r->flags, kCilFlagTiled);
    if (untiled) w[4] |= 1u << 19;
  }
  if (buffer) {
    w[5] = view->firstElement;
    return 0;
  }
  // Levels run fastest in the index: with 10 levels, sub-resource 13 is level 3 of slice 1.
  const uint32_t level = view->subresource % r->levelCount;
  uint32_t first = view->subresource / r->levelCount;
  // A cube array counts its slices in whole cubes, so 2 of them span 12 faces.
  uint32_t end = first + (type == TexType::CubeArray ? view->sliceCount * 6 : view->sliceCount);
  // A one-plane view of a two-plane resource samples the plane's own allocation.
  if (r->format == kCilFormatPlanarB && (format == 61 || format == 49)) {
    // This changes the resource itself, and the new count remains after the call.
    r->allocationCount = r->subresourceCount;
    if (r->allocationCount) first = 0, end = 1;
  }
  // Both ends are exclusive. Level 3 with 2 levels, and slice 1 with 4 slices, gives 3 | 5 << 4 |
  // 1 << 8 | 5 << 19 = 0x280153, before the flag bits.
  w[5] = (level & 0xf) | ((level + view->viewLevels) & 0xf) << 4 | (first & 0x7ff) << 8 |
         (end & 0x7ff) << 19;
  if (kind == kCilKind3D && has(r->flags, kCilFlagTiled3D)) w[5] |= 1u << 30;
  if (r->levelCount > 1) w[5] |= 1u << 31;
  return 0;
}

uint32_t cilBuildResolveView(const HwDevice* device, HwResourceView* view) {
  if (!device || !view) return kStatusFailure;
  const CilResource* r = view->resource;
  Selection sel;
  if (!select(r, view->subresource, view->firstSlice, &sel)) return kStatusFailure;
  const CilSubresource& s = *sel.sub;
  CilResolveBlock& b = view->resolve;
  memset(&b, 0, sizeof(b));
  b.head.length = kResolveWords;
  // A plain write without a mask, so the value is the whole word. Format 28 with tile bits 4 and a
  // height of one row gives 0x141c.
  b.control = {kRegResolveControl,
               (view->format & 0xff) | (tileBits(s) | (s.paddedHeight == 1 ? 0x10u : 0u)) << 8};
  b.size = {kRegResolveSize, sizeWord(s.paddedWidth, s.paddedHeight)};
  b.address = {kRegResolveAddress, addressWord(r, sel.slice->offset)};
  return 0;
}
