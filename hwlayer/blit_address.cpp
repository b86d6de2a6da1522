// The element-address functions of the CPU copies and clears, and the
// views' element size class.
#include "blit_side.h"

namespace cilblit {

// Fills the level description that the tiled offset functions take. On false the element size and
// sample shift were not accepted, and the fields below are left unset.
bool initLevel(HwDevice* device, const CilResource* r, const CilSubresource* sub, uint32_t bits,
               CilTiledLevel* level) {
  if (!cilInitTiledLevel(device, bits, r->sampleShift, level)) return false;
  // Tiles are laid out over the padded size.
  level->width = sub->paddedWidth;
  level->height = sub->paddedHeight;
  level->sliceCount = sub->sliceCount;
  level->tileInfo = sub->tileInfo;
  level->smallLevel = (sub->stateBits & kCilSubSmallTiled) != 0;
  level->blockCompressed = (r->flags & kCilFlagBlockCompressed) != 0;
  level->packed422 = (r->flags & kCilFlagPacked422) != 0;
  level->buffer = r->kind == kCilKindBuffer;
  // Packing belongs to a slice rather than a level, so the caller sets it afterwards, as
  // tiledOffset does.
  level->packing = 0;
  return true;
}

}  // namespace cilblit

namespace {

const CilSliceLayout* sliceOf(const CilResource* r, uint32_t subresource, uint32_t slice) {
  if (!r || !r->subresources || subresource >= r->subresourceCount) return nullptr;
  const CilSubresource& sub = r->subresources[subresource];
  return sub.slices && slice < sub.sliceCount ? &sub.slices[slice] : nullptr;
}

// Returns 0 for a missing slice or a rejected element size. That is also a valid offset, so
// callers must validate their arguments first.
uint32_t tiledOffset(HwDevice* device, const CilResource* r, uint32_t subresource, uint32_t slice,
                     uint32_t bits, uint32_t x, uint32_t y, uint32_t sample, bool variantB) {
  const CilSliceLayout* s = sliceOf(r, subresource, slice);
  CilTiledLevel level{};
  if (!s || !cilblit::initLevel(device, r, &r->subresources[subresource], bits, &level)) return 0;
  level.packing = uint8_t((s->stateBits & kCilSlicePackingMask) >> kCilSlicePackingShift);
  return variantB ? cilTiledOffsetB(level, x, y, sample) : cilTiledOffsetA(level, x, y, sample);
}

}  // namespace

uint32_t cilGetElementOffset(HwDevice* device, const CilResource* r, uint32_t subresource,
                             uint32_t slice, uint32_t bits, uint32_t x, uint32_t y,
                             uint32_t sample) {
  if (!sliceOf(r, subresource, slice)) return 0;
  if (r->flags & kCilFlagTiled)
    return tiledOffset(device, r, subresource, slice, bits, x, y, sample, true);
  const CilSubresource& sub = r->subresources[subresource];
  // Multiplying before dividing keeps elements smaller than a byte exact, and 64-bit terms avoid
  // overflow on the way. With pitch 256, 32 bits, sampleShift 1, x 3, y 2 and sample 1: 512 + 32 x
  // 7 / 8 = 540. The slice number does not enter, so the offset is relative to the slice.
  return uint32_t(uint64_t(y) * sub.pitch +
                  uint64_t(bits) * ((uint64_t(x) << r->sampleShift) + sample) / 8);
}

// Does not test the tiled flag, so the caller must know the resource is tiled. Variant 0 selects
// function A, other values B.
uint32_t cilGetTiledElementOffset(HwDevice* device, const CilResource* r, uint32_t subresource,
                                  uint32_t slice, uint32_t bits, uint32_t x, uint32_t y,
                                  uint32_t sample, uint32_t variant) {
  return tiledOffset(device, r, subresource, slice, bits, x, y, sample, variant != 0);
}

// Base-two logarithm of the element's bytes: 8 bits give 0 and 128 give 4. The default covers 32
// bits and also sizes not listed.
uint32_t cilGetElementSizeClass(uint32_t bits) {
  switch (bits) {
    case 8:
      return 0;
    case 16:
      return 1;
    case 64:
      return 3;
    case 128:
      return 4;
    default:
      return 2;
  }
}
