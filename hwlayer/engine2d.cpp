// The two-dimensional engine's packets: templates, pitch and format codes,
// the fill, copy and inline-write rectangles, the inline buffer write and the
// buffer copy, and the fill and flush operations built on them.
#include "hwlayer/engine2d.h"

#include <cstring>

#include "hwlayer/cache_flush.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/fences.h"
#include "sync_private.h"

namespace {

using cilsync::Command;

constexpr uint32_t kRasterFill = 0xF0;  // operation word (dword 2) of the fill
constexpr uint32_t kRasterCopy = 0xCC;  // of the copies and inline writes
constexpr uint32_t kField16 = 0xFFFF;
constexpr uint32_t kPitchMask = 0xFFFFF;
constexpr uint32_t kSpanMask = 0xFFFE0;  // bits 5-19
// Passed to Command::open by cil2dFill, which then writes the fill packet and the tail words. If
// either grows, this has to grow with it.
constexpr uint32_t kFillOperationDwords = 27;
constexpr uint32_t kFlushOperationDwords = 24;

// Clears the whole packet first, so a dword that no writer sets goes out as 0. With inlineData the
// packet must be longer than 17 dwords, because dword 17 then holds the data header.
void setTemplate(uint32_t* t, uint32_t dwords, uint32_t header, uint32_t operation,
                 bool inlineData) {
  memset(t, 0, dwords * 4);
  t[0] = header;
  t[2] = operation;
  if (inlineData) t[17] = kCil2dDataHeader;
}

// Byte and 16-bit fields at byte positions of a packet.
void setByteBit(uint32_t* w, uint32_t byte, uint32_t bit, bool on) {
  // Byte 71, bit 2 is bit 26 of dword 17: 71 / 4 = 17, and 3 * 8 + 2 = 26.
  const uint32_t m = 1u << ((byte % 4) * 8 + bit);
  w[byte / 4] = on ? w[byte / 4] | m : w[byte / 4] & ~m;
}
// The position must be even, so that the field stays within one dword: byte 82 is the upper half
// of dword 20. Higher bits of the value are dropped silently, which is why the writers check
// ranges first.
void set16(uint32_t* w, uint32_t byte, uint32_t value) {
  const uint32_t shift = (byte % 4) * 8;
  w[byte / 4] = (w[byte / 4] & ~(kField16 << shift)) | (value & kField16) << shift;
}
// Bits of the value outside the mask are lost without an error, so callers reject values that are
// too large beforehand.
void setBits(uint32_t* w, uint32_t dword, uint32_t mask, uint32_t value) {
  w[dword] = (w[dword] & ~mask) | (value & mask);
}

// Rounds up: 256 gives 8 and 300 gives 9. Both 0 and 1 give 0, so a caller that must refuse 0 has
// to test for it. The 64-bit shift lets the loop end for values above 2^31.
uint32_t ceilLog2(uint32_t v) {
  uint32_t n = 0;
  while ((uint64_t(1) << n) < v) ++n;
  return n;
}

bool fits16(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return a <= kField16 && b <= kField16 && c <= kField16 && d <= kField16;
}

// Dword d's pitch code and flag byte, and bits 4-10 of the 16-bit field two
// bytes into it, the format code.
bool setSurface(uint32_t* w, uint32_t dword, const CilSurfaceOperand& op) {
  uint32_t code = 0;
  uint8_t flags = 0;
  // Failure leaves the packet untouched, and the writers then return before anything reaches the
  // command stream.
  if (!cil2dPitchCode(op, &code, &flags)) return false;
  setBits(w, dword, kPitchMask, code);
  setByteBit(w, dword * 4 + 3, 3, flags & 0x08);
  setByteBit(w, dword * 4 + 3, 5, flags & 0x20);
  // The format code lands in bits 20-26 of the dword, between the pitch code in bits 0-19 and the
  // two flags in bits 27 and 29, so the three can be set in any order. For 32-bit elements the
  // field receives 80 << 4 = 0x500.
  const uint32_t at = dword * 4 + 2;
  const uint32_t field = (w[at / 4] >> 16) & kField16;
  set16(w, at, (field & ~0x7F0u) | cil2dFormatCode(op.bitsPerElement) << 4);
  return true;
}

uint32_t patchId(uint32_t type) { return CilRelocationTypeTable[type]; }

// Registers the address word at `position`; an absent entry is written as 0
// with a null patch of the same type.
uint32_t relocate(HwDevice* d, const CilSurfaceEntry* entry, uint32_t type, uint64_t offset,
                  uint32_t* position) {
  // Without a command manager there is nothing to register with, and the address word keeps what
  // address() computed.
  if (!d->commandManager) return kStatusSuccess;
  const uint32_t access = type == kCil2dDestinationRelocation ? kCilRelocationWrite : 0;
  // The position has to be the word's place in the command stream, not in the writer's local
  // array, so writers copy the packet out before they call this.
  const CilRelocation r{0, entry ? entry->allocation : nullptr, access, patchId(type), type,
                        offset, position};
  if (!entry || !entry->allocation) return cmAddNullPatch(d->commandManager, &r);
  return cmAddAllocation(d->commandManager, &r);
}

// Gives 0 under the same condition that makes relocate() register a null patch, so the word and
// its patch agree.
uint32_t address(const CilSurfaceEntry* entry, uint32_t offset) {
  return entry && entry->allocation ? offset + entry->baseOffset : 0;
}

// The null patch of each type used, on the word after the packet.
void endPatches(HwDevice* d, uint32_t* position, bool source) {
  // For packets with inline data the position is the word after the data, not the word after the
  // header.
  if (!d->commandManager) return;
  for (uint32_t type : {kCil2dSourceRelocation, kCil2dDestinationRelocation}) {
    if (type == kCil2dSourceRelocation && !source) continue;
    const CilRelocation r{0, nullptr, 0, patchId(type), type, 0, position};
    cmAddNullPatch(d->commandManager, &r);
  }
}

// Returns the advanced pointer. The caller must have room for the tail beyond its packet.
uint32_t* putTail(HwDevice* d, uint32_t* p) {
  for (uint32_t i = 0; i < kCil2dTailWords; ++i) *p++ = d->hw.uploadTail[i];
  return p;
}

}  // namespace

// Refuses element sizes that are not whole bytes. The product is formed in 64 bits, so a large
// rectangle does not wrap before the caller compares it with its limit.
bool cilRectangleBytes(const CilSurfaceOperand& s, uint32_t width, uint32_t height,
                       uint64_t* bytes) {
  if (s.bitsPerElement == 0 || s.bitsPerElement % 8) return false;
  *bytes = uint64_t(width) * height * (s.bitsPerElement / 8);
  return true;
}

// Writes rows without gaps. The output must hold the byte count from cilRectangleBytes, which also
// does the element size check that is not repeated here.
void cilPackRectangle(const CilSurfaceOperand& s, uint32_t width, uint32_t height, uint8_t* out) {
  const auto* data = static_cast<const uint8_t*>(s.data);
  const uint64_t element = s.bitsPerElement / 8;
  const uint64_t pitch = uint64_t(s.width) * element;
  // When the rectangle is exactly as wide as the source, its rows are already contiguous and one
  // copy from row y takes them all.
  if (width >= s.width) {
    memcpy(out, data + s.y * pitch, uint64_t(width) * height * element);
    return;
  }
  // With a source 100 elements wide, 32 bits each, x = 10 and y = 2, the rows start at bytes 840,
  // 1240 and so on. For a width of 20 they land at 0, 80 and so on.
  for (uint32_t r = 0; r < height; ++r)
    memcpy(out + r * width * element, data + (uint64_t(s.y) + r) * pitch + s.x * element,
           width * element);
}

// Every packet writer below begins from one of these per-device copies, and the tail words come
// from here too, so this has to run before any of them.
void cilInit2dTemplates(HwDevice* d) {
  HwLayerState& h = d->hw;
  setTemplate(h.fillTemplate, kCil2dFillDwords, kCil2dFillHeader, kRasterFill, false);
  setTemplate(h.copyTemplate, kCil2dCopyDwords, kCil2dCopyHeader, kRasterCopy, false);
  setTemplate(h.inlineTemplate, kCil2dInlineDwords, kCil2dInlineHeader, kRasterCopy, true);
  setTemplate(h.bufferWriteTemplate, kCil2dBufferWriteDwords, kCil2dBufferWriteHeader,
              kRasterCopy, true);
  setTemplate(h.bufferCopyTemplate, kCil2dBufferCopyDwords, kCil2dBufferCopyHeader, kRasterCopy,
              false);
  h.uploadTail[0] = 0xD0140000u;
  h.uploadTail[1] = 0xD0180000u;
  h.uploadTail[2] = 0xEF000400u;
}

// The code has three layouts, chosen by the operand's flags, and the returned flag byte tells them
// apart. Each branch refuses a value that would spill out of its field.
bool cil2dPitchCode(const CilSurfaceOperand& op, uint32_t* code, uint8_t* flags) {
  if (!(op.flags & kCilOperandTiled)) {
    // A linear surface is coded as its row length in bytes: 1024 elements of 32 bits give 4096.
    // The limit is 20 bits.
    const uint64_t bytes = uint64_t(op.width) * op.bitsPerElement / 8;
    if (bytes > kPitchMask) return false;
    *code = uint32_t(bytes);
    *flags = 0;
    return true;
  }
  if (op.flags & kCilOperandPowerOfTwoTiles) {
    // Two 4-bit exponents, rounded up: 256 by 64 gives 8 | 6 << 4 = 0x68. Zero sizes are tested
    // separately because ceilLog2 maps them to 0.
    const uint32_t w = ceilLog2(op.width), h = ceilLog2(op.height);
    if (op.width == 0 || op.height == 0 || w > 15 || h > 15) return false;
    *code = w | h << 4;
    *flags = 0x28;
    return true;
  }
  // Guards the divisions below. The tile size must be filled in by the caller, as cil2dFill does.
  if (op.tileWidth == 0 || op.tileHeight == 0) return false;
  // Whole tiles in two 10-bit fields: 1024 by 512 with tiles of 64 by 8 gives 16 | 64 << 10 =
  // 0x10010.
  const uint32_t w = op.width / op.tileWidth, h = op.height / op.tileHeight;
  if (w > 1023 || h > 1023) return false;
  *code = w | h << 10;
  *flags = 0x08;
  return true;
}

// A size not listed yields 0 and is not an error: setSurface still succeeds with that code.
uint32_t cil2dFormatCode(uint32_t bits) {
  switch (bits) {
    case 8: return 61;
    case 16: return 82;
    case 32: return 80;
    case 64: return 11;
    case 128: return 3;
    default: return 0;
  }
}

// Like the other writers, builds the packet in a local copy and moves the cursor only on success,
// so after a failure the next packet overwrites the words already stored. The caller provides the
// room, and the tail is left to cil2dFill.
uint32_t cilWrite2dFill(HwDevice* d, const CilSurfaceOperand* dst, uint32_t width,
                        uint32_t height, uint32_t flagA, uint32_t value, uint32_t mask,
                        uint32_t** cursor) {
  if (!dst || !cursor || !*cursor || !fits16(dst->x, dst->y, width, height))
    return kStatusFailure;
  uint32_t w[kCil2dFillDwords];
  memcpy(w, d->hw.fillTemplate, sizeof w);
  if (!setSurface(w, 9, *dst)) return kStatusFailure;
  w[3] = value;
  w[6] = address(dst->entry, dst->offset);
  w[11] = mask;
  setByteBit(w, 72, 3, flagA);
  set16(w, 80, dst->x);
  set16(w, 82, dst->y);
  set16(w, 84, width);
  set16(w, 86, height);
  uint32_t* p = *cursor;
  memcpy(p, w, sizeof w);
  // Must follow the memcpy, since the registered position is the address word in the stream.
  const uint32_t s = relocate(d, dst->entry, kCil2dDestinationRelocation, dst->offset, p + 6);
  if (s != kStatusSuccess) return s;
  endPatches(d, p + kCil2dFillDwords, false);
  *cursor = p + kCil2dFillDwords;
  return kStatusSuccess;
}

uint32_t cilWrite2dCopy(HwDevice* d, const CilSurfaceOperand* dst, const CilSurfaceOperand* src,
                        uint32_t width, uint32_t height, uint32_t flagA, uint32_t mask,
                        uint32_t** cursor) {
  if (!dst || !src || !cursor || !*cursor || !fits16(src->x, src->y, dst->x, dst->y) ||
      !fits16(width, height, 0, 0))
    return kStatusFailure;
  uint32_t w[kCil2dCopyDwords];
  memcpy(w, d->hw.copyTemplate, sizeof w);
  // The source takes the surface field at dword 4 and the destination the one at dword 9.
  if (!setSurface(w, 4, *src) || !setSurface(w, 9, *dst)) return kStatusFailure;
  w[1] = address(src->entry, src->offset);
  w[6] = address(dst->entry, dst->offset);
  w[11] = mask;
  setByteBit(w, 84, 3, flagA);
  // Without a colour key, dwords 15 and 16 stay 0 from the template. With format 81 the mask
  // leaves out the top eight bits.
  if (src->flags & kCilOperandColourKeyed) {
    setByteBit(w, 84, 4, true);
    w[15] = src->entry && src->entry->format == 81 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    w[16] = src->colourKey;
  }
  set16(w, 88, src->x);
  set16(w, 90, src->y);
  set16(w, 92, dst->x);
  set16(w, 94, dst->y);
  set16(w, 96, width);
  set16(w, 98, height);
  uint32_t* p = *cursor;
  memcpy(p, w, sizeof w);
  uint32_t s = relocate(d, src->entry, kCil2dSourceRelocation, src->offset, p + 1);
  if (s == kStatusSuccess)
    s = relocate(d, dst->entry, kCil2dDestinationRelocation, dst->offset, p + 6);
  if (s != kStatusSuccess) return s;
  endPatches(d, p + kCil2dCopyDwords, true);
  *cursor = p + kCil2dCopyDwords;
  return kStatusSuccess;
}

// The element data follows the packet directly, so the caller needs room for the packet plus the
// data rounded up to dwords.
uint32_t cilWrite2dInline(HwDevice* d, const CilSurfaceOperand* dst,
                          const CilSurfaceOperand* src, uint32_t width, uint32_t height,
                          uint32_t flagA, uint32_t mask, uint32_t** cursor) {
  uint64_t bytes = 0;
  if (!dst || !src || !src->data || !cursor || !*cursor ||
      !fits16(dst->x, dst->y, width, height) || !cilRectangleBytes(*src, width, height, &bytes))
    return kStatusFailure;
  // Three 16-bit elements in one row are 6 bytes, sent as 2 dwords with 2 bytes of padding.
  const uint64_t dwords = (bytes + 3) / 4;
  if (dwords > kCil2dDataLengthMask) return kStatusFailure;
  uint32_t w[kCil2dInlineDwords];
  memcpy(w, d->hw.inlineTemplate, sizeof w);
  if (!setSurface(w, 4, *dst)) return kStatusFailure;
  w[1] = address(dst->entry, dst->offset);
  w[6] = mask;
  const uint32_t kind = src->bitsPerElement == 16 ? 11 : src->bitsPerElement == 32 ? 12 : 0;
  // Replaces bits 6-9 of dword 13 only. A 16-bit source gives 11 << 6 = 0x2C0, a 32-bit one 0x300.
  set16(w, 52, (((w[13] & kField16) & ~0x3C0u) | kind << 6));
  setByteBit(w, 52, 3, flagA);
  // The flag is carried twice, in dword 13 and again in the data header at dword 17.
  setByteBit(w, 71, 2, flagA);
  set16(w, 60, dst->x);
  set16(w, 62, dst->y);
  set16(w, 64, width);
  set16(w, 66, height);
  setBits(w, 17, kCil2dDataLengthMask, uint32_t(dwords));
  uint32_t* p = *cursor;
  memcpy(p, w, sizeof w);
  const uint32_t s = relocate(d, dst->entry, kCil2dDestinationRelocation, dst->offset, p + 1);
  if (s != kStatusSuccess) return s;
  uint32_t* data = p + kCil2dInlineDwords;
  // Has to come before the packing, which would otherwise be overwritten in the last dword. An
  // empty rectangle has no last dword to clear.
  if (dwords) data[dwords - 1] = 0;  // the padding bytes
  cilPackRectangle(*src, width, height, reinterpret_cast<uint8_t*>(data));
  endPatches(d, data + dwords, false);
  *cursor = data + dwords;
  return kStatusSuccess;
}

// Writes a buffer range from CPU memory, gathered from equally sized pieces. Offsets and sizes
// arrive in bits and must be whole dwords, and the size must divide evenly by the piece count.
uint32_t cilSetupBufferDescriptor(HwDevice* d, const CilLinearTransfer* t, uint32_t** cursor) {
  if (!t || !t->pieces || t->pieces->count == 0 || !cursor || !*cursor) return kStatusFailure;
  if (t->destinationOffsetBits % 32 || t->sizeBits % 32) return kStatusFailure;
  const uint32_t offset = t->destinationOffsetBits / 8;
  const uint32_t bytes = t->sizeBits / 8;
  const uint32_t sizeDwords = t->sizeBits / 32;
  const CilBufferPieces& pieces = *t->pieces;
  if (bytes % pieces.count) return kStatusFailure;
  // The address is aligned down to 32 bytes and the rest is sent as a dword count. Offset 100 with
  // 40 bytes gives aligned 96, remainder 1 and 10 dwords.
  const uint32_t aligned = offset & ~31u;
  const uint32_t remainder = (offset - aligned) / 4;
  // Rounds remainder plus size up to a multiple of 32 bytes: (1 + 10 + 7) * 4 = 72, masked to 64,
  // which covers the 44 bytes needed.
  const uint64_t span = (uint64_t(remainder) + sizeDwords + 7) * 4 & ~uint64_t(31);
  if (span > kSpanMask) return kStatusFailure;
  uint32_t w[kCil2dBufferWriteDwords];
  memcpy(w, d->hw.bufferWriteTemplate, sizeof w);
  w[1] = address(t->destination, aligned);
  setBits(w, 4, kSpanMask, uint32_t(span));
  w[15] = remainder;
  w[16] = sizeDwords;
  setBits(w, 17, kCil2dDataLengthMask, bytes / 4);
  uint32_t* p = *cursor;
  memcpy(p, w, sizeof w);
  const uint32_t s = relocate(d, t->destination, kCil2dDestinationRelocation, aligned, p + 1);
  if (s != kStatusSuccess) return s;
  auto* data = reinterpret_cast<uint8_t*>(p + kCil2dBufferWriteDwords);
  const uint32_t piece = bytes / pieces.count;
  for (uint32_t i = 0; i < pieces.count; ++i) {
    // A missing source array or a null entry yields zeros, so the data length stays as announced
    // in the header.
    const void* from = pieces.sources ? pieces.sources[i] : nullptr;
    if (from)
      memcpy(data + uint64_t(i) * piece, from, piece);
    else
      memset(data + uint64_t(i) * piece, 0, piece);
    // Moves each piece's offset past the packet header. It adds to the caller's value, so the
    // offsets must be set afresh before each call.
    if (pieces.offsets) pieces.offsets[i] += kCil2dBufferWriteDwords * 4;
  }
  uint32_t* end = p + kCil2dBufferWriteDwords + sizeDwords;
  // The patches sit on the first tail word, so their position is taken before putTail advances.
  endPatches(d, end, false);
  *cursor = putTail(d, end);
  return kStatusSuccess;
}

uint32_t cilWrite2dBufferCopy(HwDevice* d, const CilLinearTransfer* t, uint32_t** cursor) {
  if (!t || !cursor || !*cursor) return kStatusFailure;
  if (t->destinationOffsetBits % 8 || t->sourceOffsetBits % 8 || t->sizeBits % 8)
    return kStatusFailure;
  const uint32_t bytes = t->sizeBits / 8;
  const uint32_t dwords = t->sizeBits / 32;
  // The dword count is the tighter limit, as it must fit a 16-bit field: 65535 dwords are 262140
  // bytes, well below the 20-bit byte limit.
  if (bytes > kPitchMask || dwords > kField16) return kStatusFailure;
  const uint32_t srcOffset = t->sourceOffsetBits / 8;
  const uint32_t dstOffset = t->destinationOffsetBits / 8;
  uint32_t w[kCil2dBufferCopyDwords];
  memcpy(w, d->hw.bufferCopyTemplate, sizeof w);
  w[1] = address(t->source, srcOffset);
  w[6] = address(t->destination, dstOffset);
  // Both surfaces are described as one linear row whose pitch is the whole transfer.
  setBits(w, 4, kPitchMask, bytes);
  setBits(w, 9, kPitchMask, bytes);
  set16(w, 96, dwords);
  uint32_t* p = *cursor;
  memcpy(p, w, sizeof w);
  uint32_t s = relocate(d, t->source, kCil2dSourceRelocation, srcOffset, p + 1);
  if (s == kStatusSuccess)
    s = relocate(d, t->destination, kCil2dDestinationRelocation, dstOffset, p + 6);
  if (s != kStatusSuccess) return s;
  endPatches(d, p + kCil2dBufferCopyDwords, true);
  *cursor = putTail(d, p + kCil2dBufferCopyDwords);
  return kStatusSuccess;
}

uint32_t cil2dFill(HwDevice* d, const CilSurfaceOperand* dst, uint32_t width, uint32_t height,
                   uint32_t flagA, uint32_t value, uint32_t mask, uint32_t** cursor) {
  if (!dst) return kStatusFailure;
  // A copy, because the tile size is filled in here while the caller's operand is const.
  CilSurfaceOperand op = *dst;
  if (op.flags & kCilOperandTiled) {
    op.tileWidth = cilGetSizeClassCapsA(d, op.bitsPerElement, 0);
    op.tileHeight = cilGetSizeClassCapsB(d, op.bitsPerElement, 0);
  }
  Command c(d, cursor);
  if (!c.open(kFillOperationDwords, 1, 2)) return kStatusFailure;
  const uint32_t s = cilWrite2dFill(d, &op, width, height, flagA, value, mask, c.at());
  // The tail follows only a packet that was written. The command is closed on either path.
  if (s == kStatusSuccess) c.p = putTail(d, c.p);
  c.close();
  return s;
}

uint32_t cil2dFlush(HwDevice* d, uint32_t fence, uint32_t** cursor) {
  Command c(d, cursor);
  if (!c.open(kFlushOperationDwords)) return kStatusFailure;
  uint32_t s = cilEmitCacheFlush(d, 31, 16, c.at());
  // The fence goes behind the flush in the stream, and is skipped if the flush could not be
  // emitted.
  if (s == kStatusSuccess && fence) s = cilEmitFence(d, 4, 4, c.at());
  c.close();
  return s;
}
