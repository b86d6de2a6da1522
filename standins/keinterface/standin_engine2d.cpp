// The stand-in GPU's two-dimensional engine: the fill, copy and inline-write
// rectangles, the inline buffer write and the buffer copy, carried out on the
// host memory of the buffer objects that their address patches name. A
// submission's packets are found and checked before anything runs, so a
// refused submission writes nothing; they then run in command order.
#include <algorithm>
#include <cstring>
#include <utility>

#include "standin_engine2d.h"

namespace qmsi {

namespace {

constexpr uint32_t kFillHeader = 0x8C010015u;
constexpr uint32_t kCopyHeader = 0x8C020018u;
constexpr uint32_t kInlineHeader = 0x8C030011u;
constexpr uint32_t kBufferWriteHeader = 0x8C040011u;
constexpr uint32_t kBufferCopyHeader = 0x8C050018u;
constexpr uint32_t kEngineTop = 0x8Cu;  // the engine's packets: 0x8C0K00LL
constexpr uint32_t kDataHeader = 0xA8000000u;
constexpr uint32_t kDataLengthMask = 0x03FFFFFFu;
constexpr uint32_t kInlineDwords = 18;
constexpr uint32_t kSourceType = 1, kDestinationType = 2;  // the engine's relocation types
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;
constexpr uint32_t kTileBytes = 16384;
constexpr uint8_t kFlagTiled = 0x08, kFlagPowerOfTwo = 0x20;

uint32_t field16(const uint32_t* w, uint32_t byte) {
  return (w[byte / 4] >> (byte % 4 * 8)) & 0xFFFFu;
}

// Element bytes of a format code; 0 for a code the engine does not know.
uint32_t elementBytes(uint32_t code) {
  switch (code) {
    case 61: return 1;
    case 82: return 2;
    case 80: return 4;
    case 11: return 8;
    case 3: return 16;
    default: return 0;
  }
}

uint32_t log2Of(uint32_t v) {
  uint32_t n = 0;
  while ((1u << (n + 1)) <= v) ++n;
  return n;
}

// The bits of v (7 of them) at the even positions 0-12.
uint32_t spread7(uint32_t v) {
  v &= 0x7F;
  v = (v | v << 4) & 0x0F0F;
  v = (v | v << 2) & 0x3333;
  return (v | v << 1) & 0x5555;
}

uint32_t swapBits(uint32_t v, uint32_t i, uint32_t j) {
  const uint32_t d = ((v >> i) ^ (v >> j)) & 1;
  return v ^ (d << i | d << j);
}

}  // namespace

bool tileShifts(uint32_t bytes, uint32_t* widthShift, uint32_t* heightShift) {
  // The tile of 16 KiB by element size: 128x128, 128x64, 64x64, 64x32, 32x32.
  switch (bytes) {
    case 1: *widthShift = 7, *heightShift = 7; return true;
    case 2: *widthShift = 7, *heightShift = 6; return true;
    case 4: *widthShift = 6, *heightShift = 6; return true;
    case 8: *widthShift = 6, *heightShift = 5; return true;
    case 16: *widthShift = 5, *heightShift = 5; return true;
    default: return false;
  }
}

bool describeSurface(uint32_t word, Surface2d* s) {
  s->pitchCode = word & 0xFFFFFu;
  s->flags = uint8_t((word >> 24) & (kFlagTiled | kFlagPowerOfTwo));
  s->bytes = elementBytes((word >> 20) & 0x7F);
  if (!s->bytes) return false;
  if (!(s->flags & kFlagTiled)) {
    if (s->flags & kFlagPowerOfTwo) return false;
    s->tiled = false;
    return true;
  }
  s->tiled = true;
  tileShifts(s->bytes, &s->tileWidthShift, &s->tileHeightShift);
  if (s->flags & kFlagPowerOfTwo) {
    const uint32_t lw = s->pitchCode & 0xF, lh = (s->pitchCode >> 4) & 0xF;
    s->width = 1u << lw;
    s->height = 1u << lh;
    s->small = lw < s->tileWidthShift || lh < s->tileHeightShift;
    // A small level is addressed along its smaller side; a larger one is
    // whole tiles.
    s->tileInfo = s->small ? std::min(lw, lh) | (lw <= lh ? 8u : 0u) : s->width >> s->tileWidthShift;
  } else {
    const uint32_t perRow = s->pitchCode & 0x3FF, rows = (s->pitchCode >> 10) & 0x3FF;
    s->width = perRow << s->tileWidthShift;
    s->height = rows << s->tileHeightShift;
    s->small = false;
    s->tileInfo = perRow;
  }
  return true;
}

uint32_t tiledOffset(const Surface2d& s, uint32_t x, uint32_t y) {
  const uint32_t e = log2Of(s.bytes);
  uint32_t m = spread7(x) | spread7(y) << 1;
  uint32_t off;
  if (!s.small) {
    const uint32_t perRow = s.tileInfo, row = y >> s.tileHeightShift;
    off = ((x >> s.tileWidthShift) + perRow * row) * kTileBytes | ((m << e) & 0x3FFF);
    // With an even number of tiles per row, odd tile rows hold their tiles
    // in exchanged pairs.
    if ((perRow & 1) == 0 && (row & 1) != 0) off ^= 0x4000;
  } else {
    const uint32_t u = s.tileInfo & 7;
    const uint32_t v = (s.tileInfo & 8) ? y : x;
    m = (m & ((1u << (2 * u)) - 1)) | (v >> u) << (2 * u);
    off = m << e;
  }
  if (e == 2) m = swapBits(m, 3, 4);
  const uint32_t mp = m << e;
  return (off & ~0xFFu) + ((mp & 0x1F) | ((mp >> 5) & 7) << 5);
}

uint64_t Surface2d::at(uint32_t x, uint32_t y) const {
  if (tiled) return base + tiledOffset(*this, x, y);
  return base + uint64_t(y) * pitchCode + uint64_t(x) * bytes;
}

namespace {

struct Finder {
  const Submission& sub;
  uint32_t commandDwords;
  // The first patch of each patched dword, in the order of the dwords.
  std::vector<std::pair<uint32_t, const PatchLocation*>> patchAt;

  const uint32_t* words() const { return sub.words; }

  void index() {
    patchAt.reserve(sub.patches.size());
    for (const PatchLocation& p : sub.patches) patchAt.emplace_back(p.byteOffset / 4, &p);
    const auto byDword = [](const auto& a, const auto& b) { return a.first < b.first; };
    // The driver writes patches in the order of their dwords; a stable sort
    // keeps the first of each dword ahead of later ones.
    if (!std::is_sorted(patchAt.begin(), patchAt.end(), byDword))
      std::stable_sort(patchAt.begin(), patchAt.end(), byDword);
    patchAt.erase(std::unique(patchAt.begin(), patchAt.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  patchAt.end());
  }

  // The buffer object and offset that the patch of dword `at` names; false
  // for no patch, a null patch or an object without memory.
  bool target(uint32_t at, Surface2d* s) const {
    auto it = std::lower_bound(patchAt.begin(), patchAt.end(), at,
                               [](const auto& e, uint32_t dword) { return e.first < dword; });
    if (it == patchAt.end() || it->first != at) return false;
    const PatchLocation& p = *it->second;
    if (p.allocationIndex == 0 || p.allocationIndex >= sub.allocations.size() ||
        p.offset == kNoOffset)
      return false;
    Bo* bo = findHandle(sub.allocations[p.allocationIndex].handle);
    if (!bo || !bo->memory) return false;
    s->bo = bo;
    s->base = p.offset;
    return true;
  }
};

// The engine keeps to the object's own size, not the pages behind it.
bool holds(const Surface2d& s, uint64_t offset, uint64_t bytes) {
  const uint64_t size = std::min<uint64_t>(s.bo->rec.size, s.bo->mapSize);
  return offset <= size && bytes <= size - offset;
}

// The rectangle lies inside the surface, and every byte it touches inside
// the surface's buffer object.
uint32_t checkRectangle(const Surface2d& s, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  if (!w || !h) return QM_STANDIN_ACCEPTED;
  if (!s.tiled) {
    if ((uint64_t(x) + w) * s.bytes > s.pitchCode) return QM_STANDIN_REFUSED_ENGINE_RECTANGLE;
    const uint64_t first = s.at(x, y);
    const uint64_t last = s.at(x + w - 1, y + h - 1) + s.bytes;
    return holds(s, first, last - first) ? QM_STANDIN_ACCEPTED : QM_STANDIN_REFUSED_ENGINE_ADDRESS;
  }
  if (uint64_t(x) + w > s.width || uint64_t(y) + h > s.height)
    return QM_STANDIN_REFUSED_ENGINE_RECTANGLE;
  // Whole tiles: every element of tile rows r0..r1 lies in those rows'
  // tiles (an exchanged pair stays in its row), so when the object holds
  // them all no element needs its own check.
  if (!s.small) {
    const uint64_t r0 = y >> s.tileHeightShift, r1 = (uint64_t(y) + h - 1) >> s.tileHeightShift;
    const uint64_t rowBytes = uint64_t(s.tileInfo) * kTileBytes;
    if (holds(s, s.base + r0 * rowBytes, (r1 - r0 + 1) * rowBytes)) return QM_STANDIN_ACCEPTED;
  }
  for (uint32_t j = 0; j < h; ++j)
    for (uint32_t i = 0; i < w; ++i)
      if (!holds(s, s.at(x + i, y + j), s.bytes)) return QM_STANDIN_REFUSED_ENGINE_ADDRESS;
  return QM_STANDIN_ACCEPTED;
}

// Reads one packet whose header is at `pos`; the reason it is refused, or
// accepted with the operation in `op` and its length in `length`.
uint32_t readPacket(const Finder& f, uint32_t pos, EngineOp* op, uint32_t* length) {
  const uint32_t* w = f.words() + pos;
  const uint32_t available = f.commandDwords - pos;
  const uint32_t h = w[0];
  op->header = h;
  op->pos = pos;
  uint32_t size = (h & 0xFF) + 1;
  const bool inlineData = h == kInlineHeader || h == kBufferWriteHeader;
  if (h != kFillHeader && h != kCopyHeader && !inlineData && h != kBufferCopyHeader)
    return QM_STANDIN_REFUSED_ENGINE_PACKET;
  if (size > available) return QM_STANDIN_REFUSED_ENGINE_PACKET;
  if (inlineData) {
    if ((w[17] & ~kDataLengthMask) != kDataHeader) return QM_STANDIN_REFUSED_ENGINE_PACKET;
    op->dataDwords = w[17] & kDataLengthMask;
    if (op->dataDwords > available - kInlineDwords) return QM_STANDIN_REFUSED_ENGINE_PACKET;
    op->data = w + kInlineDwords;
    size = kInlineDwords + op->dataDwords;
  }
  *length = size;
  switch (h) {
    case kFillHeader:
      if (!f.target(pos + 6, &op->dst)) return QM_STANDIN_REFUSED_ENGINE_ADDRESS;
      if (!describeSurface(w[9], &op->dst)) return QM_STANDIN_REFUSED_ENGINE_PACKET;
      op->value = w[3];
      op->mask = w[11];
      op->x = field16(w, 80), op->y = field16(w, 82);
      op->width = field16(w, 84), op->height = field16(w, 86);
      return checkRectangle(op->dst, op->x, op->y, op->width, op->height);
    case kCopyHeader: {
      if (!f.target(pos + 1, &op->src) || !f.target(pos + 6, &op->dst))
        return QM_STANDIN_REFUSED_ENGINE_ADDRESS;
      if (!describeSurface(w[4], &op->src) || !describeSurface(w[9], &op->dst) ||
          op->src.bytes != op->dst.bytes)
        return QM_STANDIN_REFUSED_ENGINE_PACKET;
      op->mask = w[11];
      op->keyed = (w[21] >> 4) & 1;
      op->keyMask = w[15];
      op->key = w[16];
      op->srcX = field16(w, 88), op->srcY = field16(w, 90);
      op->x = field16(w, 92), op->y = field16(w, 94);
      op->width = field16(w, 96), op->height = field16(w, 98);
      const uint32_t s = checkRectangle(op->src, op->srcX, op->srcY, op->width, op->height);
      return s != QM_STANDIN_ACCEPTED ? s : checkRectangle(op->dst, op->x, op->y, op->width, op->height);
    }
    case kInlineHeader: {
      if (!f.target(pos + 1, &op->dst)) return QM_STANDIN_REFUSED_ENGINE_ADDRESS;
      if (!describeSurface(w[4], &op->dst)) return QM_STANDIN_REFUSED_ENGINE_PACKET;
      op->mask = w[6];
      op->x = field16(w, 60), op->y = field16(w, 62);
      op->width = field16(w, 64), op->height = field16(w, 66);
      // The data holds the rectangle's elements row after row.
      const uint64_t bytes = uint64_t(op->width) * op->height * op->dst.bytes;
      if ((bytes + 3) / 4 > op->dataDwords) return QM_STANDIN_REFUSED_ENGINE_PACKET;
      return checkRectangle(op->dst, op->x, op->y, op->width, op->height);
    }
    case kBufferWriteHeader: {
      if (!f.target(pos + 1, &op->dst)) return QM_STANDIN_REFUSED_ENGINE_ADDRESS;
      // From the aligned address, the remainder in dwords, then the size.
      op->dstOffset = op->dst.base + uint64_t(w[15]) * 4;
      op->bytes = uint64_t(w[16]) * 4;
      if (w[16] > op->dataDwords) return QM_STANDIN_REFUSED_ENGINE_PACKET;
      return holds(op->dst, op->dstOffset, op->bytes) ? QM_STANDIN_ACCEPTED
                                                      : QM_STANDIN_REFUSED_ENGINE_ADDRESS;
    }
    default: {  // the buffer copy
      if (!f.target(pos + 1, &op->src) || !f.target(pos + 6, &op->dst))
        return QM_STANDIN_REFUSED_ENGINE_ADDRESS;
      op->bytes = w[4] & 0xFFFFFu;
      op->srcOffset = op->src.base;
      op->dstOffset = op->dst.base;
      return holds(op->src, op->srcOffset, op->bytes) && holds(op->dst, op->dstOffset, op->bytes)
                 ? QM_STANDIN_ACCEPTED
                 : QM_STANDIN_REFUSED_ENGINE_ADDRESS;
    }
  }
}

// Stores one element under the mask, whose byte lanes follow the
// destination's byte address.
void store(uint8_t* memory, uint64_t at, const uint8_t* element, uint32_t bytes, uint32_t mask) {
  for (uint32_t k = 0; k < bytes; ++k) {
    const uint8_t m = uint8_t(mask >> ((at + k) % 4 * 8));
    uint8_t& b = memory[at + k];
    b = uint8_t((b & ~m) | (element[k] & m));
  }
}

// Writes a rectangle of elements, row after row of width x bytes in
// `rows`, into the destination under the mask; linear rows under the full
// mask go whole.
void storeRectangle(const EngineOp& op, const uint8_t* rows) {
  const Surface2d& d = op.dst;
  const uint64_t rowBytes = uint64_t(op.width) * d.bytes;
  if (!d.tiled && op.mask == 0xFFFFFFFFu && !op.keyed) {
    for (uint32_t j = 0; j < op.height; ++j)
      memcpy(d.bo->memory + d.at(op.x, op.y + j), rows + j * rowBytes, rowBytes);
    return;
  }
  for (uint32_t j = 0; j < op.height; ++j)
    for (uint32_t i = 0; i < op.width; ++i) {
      const uint8_t* e = rows + j * rowBytes + uint64_t(i) * d.bytes;
      if (op.keyed) {
        uint32_t v = 0;
        memcpy(&v, e, std::min(d.bytes, 4u));
        if ((v & op.keyMask) == op.key) continue;  // the colour key is not drawn
      }
      if (op.mask == 0xFFFFFFFFu)
        memcpy(d.bo->memory + d.at(op.x + i, op.y + j), e, d.bytes);
      else
        store(d.bo->memory, d.at(op.x + i, op.y + j), e, d.bytes, op.mask);
    }
}

}  // namespace

uint32_t findEngineOps(const Submission& sub, uint32_t commandDwords, std::vector<EngineOp>* ops) {
  // A packet is found only by an engine relocation: without one there is
  // nothing to read.
  if (std::none_of(sub.patches.begin(), sub.patches.end(), [](const PatchLocation& p) {
        return p.type == kSourceType || p.type == kDestinationType;
      }))
    return QM_STANDIN_ACCEPTED;
  Finder f{sub, commandDwords, {}};
  f.index();
  const uint32_t* d = sub.words;
  uint32_t next = QM_HEADER_DWORDS;  // the first dword not inside a packet read
  // Each packet carries an engine relocation on its dword 1 or 6.
  for (const auto& [at, patch] : f.patchAt) {
    if (at < next || (patch->type != kSourceType && patch->type != kDestinationType)) continue;
    uint32_t start = 0;
    bool found = false;
    for (uint32_t back : {1u, 6u}) {
      if (at < back || at - back < next) continue;
      const uint32_t h = d[at - back];
      if ((h >> 24) != kEngineTop) continue;
      const bool known = (back == 1 && (h == kCopyHeader || h == kInlineHeader ||
                                        h == kBufferWriteHeader || h == kBufferCopyHeader)) ||
                         (back == 6 && (h == kFillHeader || h == kCopyHeader ||
                                        h == kBufferCopyHeader));
      if (!known && ((h >> 8) & 0xFF) == 0) return QM_STANDIN_REFUSED_ENGINE_PACKET;
      if (known) {
        start = at - back;
        found = true;
        break;
      }
    }
    if (!found) continue;
    EngineOp op{};
    uint32_t length = 0;
    const uint32_t reason = readPacket(f, start, &op, &length);
    if (reason != QM_STANDIN_ACCEPTED) return reason;
    ops->push_back(op);
    next = start + length;
  }
  return QM_STANDIN_ACCEPTED;
}

void runEngineOp(const EngineOp& op) {
  switch (op.header) {
    case kFillHeader: {
      // The value's low bytes, or the value in every dword of a larger element.
      std::vector<uint8_t> rows(size_t(op.width) * op.height * op.dst.bytes);
      for (size_t k = 0; k < rows.size(); ++k) rows[k] = uint8_t(op.value >> (k % op.dst.bytes % 4 * 8));
      storeRectangle(op, rows.data());
      break;
    }
    case kCopyHeader: {
      // Every source element is read before the first is written.
      const uint32_t b = op.src.bytes;
      const uint64_t rowBytes = uint64_t(op.width) * b;
      std::vector<uint8_t> rows(size_t(rowBytes) * op.height);
      for (uint32_t j = 0; j < op.height; ++j) {
        if (!op.src.tiled) {
          memcpy(&rows[j * rowBytes], op.src.bo->memory + op.src.at(op.srcX, op.srcY + j), rowBytes);
          continue;
        }
        for (uint32_t i = 0; i < op.width; ++i)
          memcpy(&rows[j * rowBytes + uint64_t(i) * b],
                 op.src.bo->memory + op.src.at(op.srcX + i, op.srcY + j), b);
      }
      storeRectangle(op, rows.data());
      break;
    }
    case kInlineHeader:
      storeRectangle(op, reinterpret_cast<const uint8_t*>(op.data));
      break;
    case kBufferWriteHeader:
      if (op.bytes) memcpy(op.dst.bo->memory + op.dstOffset, op.data, op.bytes);
      break;
    default:
      if (op.bytes)
        memmove(op.dst.bo->memory + op.dstOffset, op.src.bo->memory + op.srcOffset, op.bytes);
      break;
  }
}

}  // namespace qmsi
