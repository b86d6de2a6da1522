// Data uploads: CPU data inline in the command stream within the inline
// limit and staged through a temporary video-memory allocation beyond it,
// video memory copied; rectangles whole or in command-sized chunks, linear
// ranges as 32-bit elements (CPU data) or bytes (copies). Also the per-draw
// kick: the bookkeeping at the end of a command buffer and after each draw.
#include "hwlayer/upload.h"

#include <algorithm>
#include <cstring>

#include "hwlayer/cache_flush.h"
#include "hwlayer/context_state.h"
#include "hwlayer/device_setup.h"
#include "platform/mm.h"
#include "sync_private.h"

namespace {

using cilsync::Command;

constexpr uint32_t kFullMask = 0xFFFFFFFFu;
constexpr uint32_t kInlineCommandExtra = 23;
constexpr uint32_t kCopyCommandDwords = 30;
constexpr uint32_t kExtendedCopyCommandDwords = 35;
constexpr uint64_t kChunkBytes = 8192;
constexpr uint32_t kInlineRowElements = 16384;  // 65,536 bytes of 32-bit elements
constexpr uint32_t kCopyRowElements = 16384;    // bytes
constexpr uint32_t kMaxRows = 16384;
constexpr uint32_t kHeadNibbleMask = 0xF0F0F0F0u;
constexpr uint32_t kTailNibbleMask = 0x0F0F0F0Fu;
constexpr int32_t kStagingPool = 4, kStagingFallbackPool = 2;
constexpr uint8_t kLockWrite = 2;

uint32_t chipCode(const HwDevice* d) { return cilsync::limitWord(d, kChipIdentityCodeWord); }
bool submitsEachUpload(const HwDevice* d) {
  const uint32_t code = chipCode(d);
  return code == 87 || code == 122 || code == 123;
}
uint32_t flagA(const CilUploadRequest* r) { return (r->flags & kCilUploadFlagA) ? 1 : 0; }

uint32_t* putTail(HwDevice* d, uint32_t* p, uint32_t words = kCil2dTailWords) {
  for (uint32_t i = 0; i < words; ++i) *p++ = d->hw.uploadTail[i];
  return p;
}

uint64_t roundUp(uint64_t v, uint64_t unit) { return (v + unit - 1) / unit * unit; }

void fillSourceTiles(HwDevice* d, const CilSurfaceOperand& dst, CilSurfaceOperand* src) {
  if (!((dst.flags | src->flags) & kCilOperandTiled)) return;
  src->tileWidth = cilGetSizeClassCapsA(d, src->bitsPerElement, 0);
  src->tileHeight = cilGetSizeClassCapsB(d, src->bitsPerElement, 0);
}

// Opens and closes an empty command of `dwords` so that the command buffer
// has room (a new one may begin); false when none can be opened.
bool makeRoom(HwDevice* d, uint64_t dwords) {
  Command probe(d, nullptr);
  if (dwords > UINT32_MAX || !probe.open(uint32_t(dwords))) return false;
  probe.close();
  return true;
}

// A temporary copy of CPU data in video memory, freed when it goes out of
// scope; the memory manager keeps it until the command buffer that reads it
// is submitted.
class Staging {
 public:
  explicit Staging(HwDevice* d) : device_(d) {}
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    if (memory_.allocation) mmFreeResource(device_, &memory_);
  }

  // Allocates `bytes` and lets fill write them, tightly packed.
  template <typename Fill>
  uint32_t make(uint64_t bytes, Fill&& fill) {
    if (bytes == 0 || bytes > UINT32_MAX) return kStatusFailure;
    MmResourceRequest request{};
    request.size = uint32_t(bytes);
    request.placementHint = kStagingPool;
    request.memory = &memory_;
    if (mmAllocResource(device_, &request) != kStatusSuccess || !memory_.allocation) {
      memory_ = {};
      request.placementHint = kStagingFallbackPool;
      if (mmAllocResource(device_, &request) != kStatusSuccess || !memory_.allocation) {
        memory_ = {};
        return kStatusFailure;
      }
    }
    MmLockRequest lock{};
    lock.allocation = memory_.allocation;
    lock.flags = kLockWrite;
    const uint32_t status = mmLockResource(device_, &lock);
    if (status != kStatusSuccess || !lock.mappedAddress) {
      mmFreeResource(device_, &memory_);
      memory_ = {};
      return status != kStatusSuccess ? status : kStatusFailure;
    }
    fill(static_cast<uint8_t*>(lock.mappedAddress));
    MmUnlockRequest unlock{1, &lock.allocation};
    mmUnlockResource(device_, &unlock);
    entry_ = {memory_.allocation, 0, 0};
    return kStatusSuccess;
  }
  const CilSurfaceEntry* entry() const { return &entry_; }

 private:
  HwDevice* device_;
  MmMemoryFields memory_{};
  CilSurfaceEntry entry_{};
};

// The bytes of a width x height rectangle of a CPU operand, as the inline
// write packs them; false without data or when they cannot be counted in
// whole bytes.
bool rectangleBytes(const CilSurfaceOperand& s, uint32_t width, uint32_t height,
                    uint64_t* bytes) {
  return s.data && cilRectangleBytes(s, width, height, bytes);
}

// ---- rectangles ------------------------------------------------------------------

uint32_t copyCommandDwords(const HwDevice* d, const CilUploadRequest* r) {
  return r->extendedCommand && d->hw.extendedCommands ? kExtendedCopyCommandDwords
                                                      : kCopyCommandDwords;
}

uint32_t rectangleSingle(HwDevice* d, CilUploadRequest* r, uint32_t** cursor) {
  const CilSurfaceOperand dst = r->destinationSurface;
  CilSurfaceOperand src = r->sourceSurface;
  const uint32_t w = r->width, h = r->height;
  Staging staging(d);
  bool inlineData = false;
  uint64_t dwords = 0;
  if (!src.entry) {
    uint64_t bytes = 0;
    if (!rectangleBytes(src, w, h, &bytes)) return kStatusFailure;
    dwords = (bytes + 3) / 4;
    inlineData = dwords <= cilInlineLimit(d);
    if (inlineData && !cursor) {
      if (!makeRoom(d, 2 * (bytes / 4) + 200)) return kStatusFailure;
      inlineData = dwords <= cilInlineLimit(d);
    }
    if (!inlineData) {
      const uint32_t s = staging.make(bytes, [&](uint8_t* out) { cilPackRectangle(src, w, h, out); });
      if (s != kStatusSuccess) return s;
      src.entry = staging.entry();
      src.data = nullptr;
      src.flags &= uint8_t(~kCilOperandSystemMemory);
      src.offset = 0;
      src.x = src.y = 0;
      src.width = w;
      src.height = h;
    }
  }
  const uint64_t size = inlineData ? dwords + kInlineCommandExtra : copyCommandDwords(d, r);
  Command c(d, cursor);
  if (size > UINT32_MAX || !c.open(uint32_t(size), 2, 4)) return kStatusFailure;
  fillSourceTiles(d, dst, &src);
  const uint32_t s = inlineData ? cilWrite2dInline(d, &dst, &src, w, h, flagA(r), kFullMask, c.at())
                                : cilWrite2dCopy(d, &dst, &src, w, h, flagA(r), kFullMask, c.at());
  if (s == kStatusSuccess) c.p = putTail(d, c.p);
  c.close();
  if (s != kStatusSuccess) return s;
  if (!cursor && submitsEachUpload(d)) cmFlush(d->commandManager, 0);
  if (src.entry == staging.entry()) {
    // The staging copy is what the packets read.
    r->sourceSurface.x = r->sourceSurface.y = 0;
    r->sourceSurface.width = w;
    r->sourceSurface.height = h;
  }
  return kStatusSuccess;
}

uint32_t rectangleChunked(HwDevice* d, CilUploadRequest* r, uint32_t** cursor) {
  const CilSurfaceOperand dst = r->destinationSurface;
  CilSurfaceOperand src = r->sourceSurface;
  const uint32_t w = r->width, h = r->height;
  if (src.entry) {
    Command c(d, cursor);
    if (!c.open(copyCommandDwords(d, r), 2, 4)) return kStatusFailure;
    fillSourceTiles(d, dst, &src);
    const uint32_t s = cilWrite2dCopy(d, &dst, &src, w, h, flagA(r), kFullMask, c.at());
    if (s == kStatusSuccess) c.p = putTail(d, c.p);
    c.close();
    return s;
  }
  uint64_t bytes = 0;
  if (!rectangleBytes(src, w, h, &bytes)) return kStatusFailure;
  if (cursor && (bytes + 3) / 4 > cilInlineLimit(d)) return rectangleSingle(d, r, cursor);
  const uint64_t element = src.bitsPerElement / 8;
  const uint64_t chunk = std::min<uint64_t>(uint64_t(d->hw.dwordsAvailable) * 4, kChunkBytes);
  // Before any command buffer has begun its size is not known: the single
  // path makes room first.
  if (chunk < element) return rectangleSingle(d, r, cursor);
  fillSourceTiles(d, dst, &src);
  const uint64_t row = w * element;
  for (uint64_t sent = 0; sent < bytes;) {
    const uint64_t inRow = sent % row;
    uint64_t n = 0;
    uint32_t width = w, rows = 1;
    if (chunk < row) {
      n = std::min(row - inRow, chunk);
      n -= n % element;
      width = uint32_t(n / element);
    } else {
      rows = uint32_t(std::min<uint64_t>(chunk / row, h - sent / row));
      n = rows * row;
    }
    CilSurfaceOperand s = src, t = dst;
    s.x += uint32_t(inRow / element);
    t.x += uint32_t(inRow / element);
    s.y += uint32_t(sent / row);
    t.y += uint32_t(sent / row);
    Command c(d, cursor);
    if (!c.open(uint32_t((n + 3) / 4 + kInlineCommandExtra), 1, 2)) return kStatusFailure;
    const uint32_t status = cilWrite2dInline(d, &t, &s, width, rows, flagA(r), kFullMask, c.at());
    if (status == kStatusSuccess) {
      sent += n;
      c.p = putTail(d, c.p, sent >= bytes ? kCil2dTailWords : 2);
    }
    c.close();
    if (status != kStatusSuccess) return status;
  }
  return kStatusSuccess;
}

// ---- linear ranges ---------------------------------------------------------------

// One packet of a linear range: a 32-byte-aligned destination base with the
// element offset x inside it, `width` elements in each of `rows` rows of
// `pitch` elements.
struct LinearPiece {
  uint64_t base;
  uint32_t x, width, rows, pitch;
};

LinearPiece nextPiece(uint64_t address, uint64_t elements, uint32_t elementBytes,
                      uint32_t rowElements, uint32_t pitchUnit) {
  LinearPiece p{};
  p.base = address & ~uint64_t(31);
  p.x = uint32_t((address - p.base) / elementBytes);
  if (p.x != 0 || elements < rowElements) {
    p.width = uint32_t(std::min<uint64_t>(rowElements - p.x, elements));
    p.rows = 1;
    p.pitch = uint32_t(roundUp(p.x + p.width, pitchUnit));
  } else {
    p.width = rowElements;
    p.rows = uint32_t(std::min<uint64_t>(elements / rowElements, kMaxRows));
    p.pitch = rowElements;
  }
  return p;
}

CilSurfaceOperand linearOperand(const CilSurfaceEntry* entry, uint64_t base, uint32_t bits,
                                const LinearPiece& p) {
  CilSurfaceOperand o{};
  o.entry = entry;
  o.offset = uint32_t(base);
  o.x = p.x;
  o.bitsPerElement = bits;
  o.width = p.pitch;
  o.height = p.rows;
  return o;
}

// CPU bytes at destination byte `at` as 32-bit elements: a masked head up to
// the first 4-byte boundary, the aligned middle, a masked tail.
uint32_t linearInline(HwDevice* d, const CilUploadRequest* r, const uint8_t* data,
                      uint64_t at, uint64_t bytes, uint32_t** cursor) {
  if (at + bytes > UINT32_MAX) return kStatusFailure;
  auto element = [&](uint64_t address, const uint8_t* from, uint32_t n) {
    const uint32_t shift = uint32_t(address % 4) * 8;
    uint32_t word = 0;
    memcpy(reinterpret_cast<uint8_t*>(&word) + address % 4, from, n);
    const uint32_t mask = uint32_t(((uint64_t(1) << (8 * n)) - 1) << shift);
    const LinearPiece p = nextPiece(address & ~uint64_t(3), 1, 4, kInlineRowElements, 32);
    const CilSurfaceOperand t = linearOperand(r->destination, p.base, 32, p);
    CilSurfaceOperand s{};
    s.data = &word;
    s.bitsPerElement = 32;
    s.width = 1;
    return cilWrite2dInline(d, &t, &s, 1, 1, flagA(r), mask, cursor);
  };
  uint32_t status = kStatusSuccess;
  if (at % 4) {
    const uint32_t n = uint32_t(std::min<uint64_t>(4 - at % 4, bytes));
    status = element(at, data, n);
    at += n, data += n, bytes -= n;
  }
  for (uint64_t elements = bytes / 4; status == kStatusSuccess && elements;) {
    const LinearPiece p = nextPiece(at, elements, 4, kInlineRowElements, 32);
    const CilSurfaceOperand t = linearOperand(r->destination, p.base, 32, p);
    CilSurfaceOperand s{};
    s.data = data;
    s.bitsPerElement = 32;
    s.width = p.width;
    status = cilWrite2dInline(d, &t, &s, p.width, p.rows, flagA(r), kFullMask, cursor);
    const uint64_t done = uint64_t(p.width) * p.rows;
    at += done * 4, data += done * 4, bytes -= done * 4, elements -= done;
  }
  if (status == kStatusSuccess && bytes) status = element(at, data, uint32_t(bytes));
  return status;
}

// Video memory to video memory as bytes; a destination that starts or ends
// inside a byte gets a masked single-byte copy there.
uint32_t linearCopy(HwDevice* d, const CilUploadRequest* r, const CilSurfaceEntry* source,
                    uint64_t sourceBits, uint32_t** cursor) {
  uint64_t at = r->destinationOffsetBits, bits = r->sizeBits;
  auto copy = [&](uint64_t dstByte, uint64_t srcByte, uint32_t width, uint32_t rows,
                  uint32_t mask) {
    LinearPiece p = nextPiece(dstByte, uint64_t(width) * rows, 1, kCopyRowElements, 8);
    // Whole rows share one pitch on both sides, which holds the source's
    // rows only when it too starts at an aligned base; otherwise one row
    // at a time, so that no source row runs past its pitch.
    if (p.rows > 1 && (srcByte & 31)) {
      p.rows = 1;
      p.pitch = uint32_t(roundUp(p.x + p.width, 8));
    }
    // The source follows the destination's rows from its own aligned base.
    LinearPiece q = p;
    q.base = srcByte & ~uint64_t(31);
    q.x = uint32_t(srcByte - q.base);
    if (p.rows == 1) q.pitch = uint32_t(roundUp(q.x + p.width, 8));
    const CilSurfaceOperand t = linearOperand(r->destination, p.base, 8, p);
    const CilSurfaceOperand s = linearOperand(source, q.base, 8, q);
    const uint32_t status = cilWrite2dCopy(d, &t, &s, p.width, p.rows, flagA(r), mask, cursor);
    return status == kStatusSuccess ? uint64_t(p.width) * p.rows : 0;
  };
  if (at % 8) {
    if (!copy(at / 8, sourceBits / 8, 1, 1, kHeadNibbleMask)) return kStatusFailure;
    const uint64_t n = std::min<uint64_t>(8 - at % 8, bits);
    at += n, sourceBits += n, bits -= n;
  }
  for (uint64_t left = bits / 8; left;) {
    const uint64_t done = copy(at / 8, sourceBits / 8, uint32_t(std::min<uint64_t>(left, UINT32_MAX)),
                               1, kFullMask);
    if (!done) return kStatusFailure;
    at += done * 8, sourceBits += done * 8, bits -= done * 8, left -= done;
  }
  if (bits && !copy(at / 8, sourceBits / 8, 1, 1, kTailNibbleMask)) return kStatusFailure;
  return kStatusSuccess;
}

uint32_t linearPath(HwDevice* d, CilUploadRequest* r, uint32_t** cursor) {
  if (r->sizeBits == 0) return kStatusSuccess;
  const CilSurfaceEntry* source = r->source;
  uint64_t sourceBits = r->sourceOffsetBits;
  const uint64_t bytes = r->sizeBits / 8;
  Staging staging(d);
  bool inlineData = false;
  const uint8_t* data = nullptr;
  if (!source) {
    if (!r->data || r->sizeBits % 8 || r->sourceOffsetBits % 8 || r->destinationOffsetBits % 8)
      return kStatusFailure;
    data = static_cast<const uint8_t*>(r->data) + r->sourceOffsetBits / 8;
    inlineData = (bytes + 5) / 4 <= cilInlineLimit(d);
    if (inlineData && !cursor) {
      if (!makeRoom(d, 2 * ((bytes + 2) / 4) + 200)) return kStatusFailure;
      inlineData = (bytes + 5) / 4 <= cilInlineLimit(d);
    }
    if (!inlineData) {
      const uint32_t s = staging.make(bytes, [&](uint8_t* out) { memcpy(out, data, bytes); });
      if (s != kStatusSuccess) return s;
      source = staging.entry();
      sourceBits = 0;
    }
  }
  const uint64_t big = (bytes + 2) >> 28;
  const uint64_t size =
      inlineData ? ((bytes + 2) & 0x3FFF0000u) / 4 + (std::min<uint64_t>(bytes, 65534) + 5) / 4 + 117
                 : big * 30 + 150;
  const uint32_t packets = uint32_t(3 + big);
  Command c(d, cursor);
  if (size > UINT32_MAX || !c.open(uint32_t(size), 2 * packets, 4 * packets)) return kStatusFailure;
  uint32_t* const start = c.p;
  const uint32_t s = inlineData ? linearInline(d, r, data, r->destinationOffsetBits / 8, bytes, c.at())
                                : linearCopy(d, r, source, sourceBits, c.at());
  // A packet that fails writes nothing; those before it stay and are ended.
  if (c.p != start) c.p = putTail(d, c.p);
  c.close();
  return s;
}

}  // namespace

uint32_t cilInlineLimit(const HwDevice* device) {
  return std::min(device->hw.dwordsAvailable, kCilInlineLimitDwords);
}

uint32_t cilUploadData(HwDevice* device, CilUploadRequest* request, uint32_t** cursor) {
  if (!device || !request) return kStatusFailure;
  if (device->options.Q7GDW_SignatureMode == 2) device->hw.uploadPending = 1;
  if (!(request->flags & kCilUploadRectangle)) return linearPath(device, request, cursor);
  if (device->options.Q7GDW_CEHOSTBLT) return rectangleChunked(device, request, cursor);
  return rectangleSingle(device, request, cursor);
}

void cilPerDrawKick(HwDevice* device, uint32_t mode) {
  if (!device) return;
  if (mode == 0) {
    // What the ended buffer's fences reached, and the slots to unbind when
    // the next buffer begins.
    memcpy(device->fences.submitted, device->fences.last, sizeof device->fences.last);
    device->targetSlots.dirtyMask = device->targetSlots.releasedMask;
    return;
  }
  if (mode != 1) return;
  const uint32_t every = device->options.Q7GDW_PerDrawNumber;
  ++device->hw.drawCount;
  if (every && device->hw.drawCount % every) return;
  if (device->options.Q7GDW_FlushPipePerDraw) cilEmitPipelineDrain(device, nullptr);
  if (device->options.Q7GDW_KickOffPerDraw && device->commandManager)
    cmFlush(device->commandManager, 0);
}
