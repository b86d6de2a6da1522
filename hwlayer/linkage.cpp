// The varying linkage map, the output-buffer partition, the slot total and
// the last stage's disabled-output masks.
#include "hwlayer/linkage.h"

#include <cstring>

#include "hwlayer/context_state.h"
#include "hwlayer/device_setup.h"
#include "platform/hwdevice.h"
#include "shaderbackend/compiled_shader.h"

namespace {

// Fills a block of register packets that ties the vertex, geometry and pixel stages together, and
// works out which outputs of the last stage are off. cilInitFixedShaderTemplate lays down packet
// headers and masks; cilBuildVaryingLinkage then edits values in place and writes no headers, so
// its block must already carry them. Its steps depend on order: the partition chooses batch sizes,
// a driver option may lower one, and the slot total reads those fields back. The input map comes
// last, packed four entries to a word. cilComputeStageOutputMasks stands apart and shares none of
// this state.
constexpr uint32_t kChipFamilyPositional = 0x40000;
constexpr uint32_t kOutputEntries = 512;
constexpr uint32_t kLimitBatchLog2Default = 5;

// In the block a packet is its header followed by its values; a masked one is a header, one value
// and one mask word.
struct Packet {
  uint32_t header;
  uint32_t valueCount;  // 0: masked (one value and a mask)
  uint32_t mask;
};

// The order fixes where each word lands. Moving a packet shifts the positions that the kLink
// indices name, and the assertion below checks only the total.
constexpr Packet kPackets[] = {
    {0x3000349C, 1, 0},
    {0x300034A0, 1, 0},
    {0x300034A4, 1, 0},
    {0x300034A8, 1, 0},
    {0x31003400, 0, 1u << 10},
    {0x31003408, 0, 0xF0u},
    {0x31005004, 0, (0x7u << 11) | (0x7FFu << 21)},
    {0x31005008, 0, 0x3FFFFu << 8},
    {0x3000500C, 1, 0},
    {0x30007C08, 1, 0},
    {0x31005404, 0, 0x7u << 16},
    {0x31005408, 0, 0xFFFu << 14},
    {0x3000540C, 1, 0},
    {0x31003804, 0, 0x7u << 10},
    {0x31003808, 0, 0x7u << 11},
    {0x31004010, 0, (1u << 6) | (0x7u << 10)},
    {0x30074404, 8, 0},
    {0x31004428, 0, 0x3u << 11},
};

// Seven single-value packets take 14 dwords, ten masked ones 30 and the eight-value one 9, so the
// template is 53 dwords long.
constexpr uint32_t packedDwords() {
  uint32_t n = 0;
  for (const Packet& p : kPackets) n += 1 + (p.valueCount ? p.valueCount : 2);
  return n;
}
static_assert(packedDwords() == kCilLinkageTemplateDwords);

// Needs bits below 32, since a shift by the full width is undefined.
uint32_t field(const uint32_t* w, uint32_t index, uint32_t shift, uint32_t bits) {
  return (w[index] >> shift) & ((1u << bits) - 1);
}
// A value too wide for its field is cut by the mask and cannot spill into neighbouring bits. A
// width of 32 is handled apart because 1u << 32 is undefined.
void setField(uint32_t* w, uint32_t index, uint32_t shift, uint32_t bits, uint32_t value) {
  const uint32_t m = ((bits == 32 ? 0u : (1u << bits)) - 1) << shift;
  w[index] = (w[index] & ~m) | ((value << shift) & m);
}
// A field of a masked register: the field joins the packet's mask.
void setMasked(uint32_t* w, uint32_t index, uint32_t shift, uint32_t bits, uint32_t value) {
  setField(w, index, shift, bits, value);
  // The word after the value must be the packet's mask, so this is only for indices of masked
  // packets. Mask bits are added and never removed.
  w[index + 1] |= ((1u << bits) - 1) << shift;
}

// floor(log2(v)), 0 for v of 0 or 1.
uint32_t log2Floor(uint32_t v) {
  uint32_t r = 0;
  while (v > 1) {
    v >>= 1;
    ++r;
  }
  return r;
}

// Without linked limits the exponent is 5, the value limits.cpp also sets, which gives batches of
// up to 32 primitives.
uint32_t batchLog2(const HwDevice* device) {
  const auto* limits = static_cast<const CilContextLimits*>(device->hwLimits);
  const uint32_t lg = limits ? limits->primitiveBatchLog2 : kLimitBatchLog2Default;
  return lg > 10 ? 10 : lg;
}

// The values compared below, such as kChipFamilyPositional and 0x90000, are read from clientKind.
uint32_t chipFamily(const HwDevice* device) { return device->clientKind; }

// Highest used output register + 1.
uint32_t outputRegisterCount(const ScCompiledShader* s) {
  if (!s) return 0;
  // Scanning from the top counts gaps too: with only registers 0 and 5 used the result is 6.
  for (uint32_t r = kScOutputRegisters; r > 0; --r)
    for (uint32_t c = 0; c < kScComponents; ++c)
      if (s->outputSignature[r - 1][c].flags & kScSignatureUsed) return r;
  return 0;
}

// The output register of (usage, index), or -1.
int findOutput(const ScCompiledShader* s, uint32_t usage, uint32_t index) {
  if (!s) return -1;
  // The lowest matching register wins when a usage and index pair occurs twice.
  for (uint32_t r = 0; r < kScOutputRegisters; ++r)
    for (uint32_t c = 0; c < kScComponents; ++c) {
      const ScSignatureEntry& e = s->outputSignature[r][c];
      if ((e.flags & kScSignatureUsed) && e.usage == usage && e.usageIndex == index)
        return static_cast<int>(r);
    }
  return -1;
}

// The declaration word carries the topology in bits 16 to 21 and the vertex count in bits 0 to 10.
// A missing shader or compile state reads as 0 for both.
uint32_t geometryTopology(const ScCompiledShader* gs) {
  return gs && gs->compileState ? (gs->compileState->geometryDeclaration >> 16) & 0x3F : 0;
}
uint32_t geometryVertices(const ScCompiledShader* gs) {
  return gs && gs->compileState ? gs->compileState->geometryDeclaration & 0x7FF : 0;
}

uint32_t ceilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }
uint32_t minU(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Steps 4 and 5 of the partition: f into block 13 register 2, and s.
int32_t batchFieldsAndSpare(HwDevice* device, uint32_t* w, uint32_t t, bool noReuse,
                            uint32_t M, uint32_t P, uint32_t e) {
  const uint32_t lg = batchLog2(device);
  const uint32_t L = 1u << lg;
  const uint32_t batch = 1u << e;
  // V is the vertex count of P rounded down to whole batches. With t = 3, M = 128, P = 42 and e =
  // 5, one batch of 32 fits and V is 96.
  const uint32_t V = cilPrimitiveVertices(t, (P / batch) * batch, noReuse);
  uint32_t f = log2Floor(minU(V, L));
  const uint32_t low = (1u << f) - 1;
  // Lowers f when a single batch fits and neither V nor M is a multiple of 1 << f. With 24 outputs
  // and t = 26, M = 84, P = 9, e = 3 and V = 72; 72 ^ 84 = 28, so f drops from 5 to 4.
  if (P / batch == 1 && V < M && (M & low) && (V & low)) f = minU(lg, log2Floor(V ^ M));
  setMasked(w, kLinkB13R2, 9, 3, f);
  // Counts the whole groups of 32 vertices left beside one batch: M = 128 and a batch of 96
  // vertices leave 4 - 3 = 1. The subtraction is signed because a batch may need more groups than
  // M holds.
  const int32_t s = static_cast<int32_t>(M / 32) -
                    static_cast<int32_t>(ceilDiv(cilPrimitiveVertices(t, batch, noReuse), 32));
  return s > 0 ? s : 0;
}

void buildPartition(HwDevice* device, const CilLinkageRequest* rq, bool gsActive) {
  uint32_t* w = rq->record->block.words;
  const uint32_t key = rq->record->key.keyWord;
  const uint32_t t = (key >> kCilLinkKeyPrimitiveShift) & 0xFF;
  const bool noReuse = key & kCilLinkKeyNoReuse;
  const uint32_t mode = (key >> kCilLinkKeyModeShift) & 3;
  // Q caps the two-bit field written below, which is also bounded by the batch: e = 5 allows 2, e
  // = 4 allows 1, and anything smaller gives 0.
  const uint32_t Q = mode == 2 ? 0 : mode == 1 ? 1 : 2;
  const uint32_t lg = batchLog2(device);
  const uint32_t L = 1u << lg;
  const uint32_t N = outputRegisterCount(rq->vertex);
  uint32_t M = 0, P = 0, e = 0;
  int32_t s = 0;

  if (!gsActive) {
    setField(w, kLinkR39, 0, 10, 512);
    setField(w, kLinkR40, 0, 10, 64);
    setField(w, kLinkR40, 10, 10, 448);
    w[kLinkR40] |= 1u << 26;
    // With no vertex outputs M, P and e stay 0, which also avoids dividing by zero.
    if (N) {
      // The division comes first, so only whole sets of N entries count: N = 12 gives 4 * 42 = 168
      // vertices.
      M = 4 * (kOutputEntries / N);
      P = cilVertexPrimitives(t, M, noReuse);
      e = log2Floor(minU(P, L));
    }
    setMasked(w, kLinkB16R4, 10, 3, e);
    setMasked(w, kLinkB17R10, 11, 2, minU(Q, (1u << e) / 16));
    s = batchFieldsAndSpare(device, w, t, noReuse, M, P, e);
  } else {
    uint32_t R = 0;
    if (device->selectedMode) {
      R = 64;
      setField(w, kLinkR39, 0, 10, 192);
      setField(w, kLinkR40, 0, 10, 512);
      setField(w, kLinkR40, 10, 10, 320);
      w[kLinkR40] |= 1u << 26;
    } else {
      setField(w, kLinkR39, 0, 10, 512);
      setField(w, kLinkR40, 0, 10, 512);
      setField(w, kLinkR40, 10, 10, 0);
      // Cleared explicitly because the block is edited in place and an earlier build may have set
      // this bit.
      w[kLinkR40] &= ~(1u << 26);
    }
    const uint32_t G = geometryVertices(rq->geometry);
    // Entries one geometry primitive needs: 6 vertices and 8 output registers take 2 * 8 = 16.
    // That allows 512 / 16 = 32 primitives, or 448 / 16 = 28 when 64 entries are reserved, and
    // then e is at most 4.
    const uint32_t per = ceilDiv(G, 4) * outputRegisterCount(rq->geometry);
    uint32_t B = 1;
    if (per) {
      B = (kOutputEntries - R) / per;
      if (G) B = minU(B, kOutputEntries / G);
      // A primitive larger than the whole space would give 0; at least one is always assumed.
      if (B < 1) B = 1;
    }
    if (N) {
      M = 4 * (kOutputEntries / N);
      P = cilVertexPrimitives(t, M, noReuse);
      e = log2Floor(minU(minU(P, B), L));
    } else {
      e = log2Floor(minU(B, L));
    }
    setMasked(w, kLinkB14R1, 10, 3, e);
    setMasked(w, kLinkB16R4, 10, 3, e);
    setMasked(w, kLinkB17R10, 11, 2, minU(Q, (1u << e) / 16));
    if (N >= 16 && geometryTopology(rq->geometry) == 7) {
      setMasked(w, kLinkB13R2, 9, 3, 2);
      s = 0;
    } else {
      s = batchFieldsAndSpare(device, w, t, noReuse, M, P, e);
    }
  }

  // The two output areas and what of them the third register holds.
  w[kLinkR39] &= ~(0xFFFFFu << 10);
  w[kLinkR41] &= 0xC0000000u;
  const uint32_t a = field(w, kLinkR39, 0, 10);
  const uint32_t b = field(w, kLinkR40, 0, 10);
  const uint32_t c = field(w, kLinkR40, 10, 10);
  // Each of the three splits above adds up to 1024. Sizes 512, 64 and 448 give 512 and 576 here;
  // 192, 512 and 320 give 192 and 704; 512, 512 and 0 give 512 and 0, as 1024 wraps in ten bits.
  setField(w, kLinkR42, 0, 10, a + b <= 1024 ? a : 0);
  uint32_t second = 0;
  if (a + b + c <= 1024 || a + b == 1024)
    second = (a + b) & 0x3FF;
  else if (a + b > 1024 && b + c <= 1024)
    second = b;
  setField(w, kLinkR42, 10, 10, second);

  if (N) {
    if (device->options.Q7GDW_AntiLockForceKickoff) {
      int32_t k;
      // t = 8 has to be tested before t < 18, which would also catch it. The result replaces the
      // spare count: M = 64 with t = 3 gives 60 / 32 = 1, and a k of zero or less gives 0.
      if (t == 8)
        k = static_cast<int32_t>(M) - 15;
      else if (t < 18)
        k = static_cast<int32_t>(M) - 4;
      else
        k = static_cast<int32_t>(M) - static_cast<int32_t>(t) - 17;
      s = k > 0 ? k / 32 : 0;
    }
    setMasked(w, kLinkB13R2, 4, 4, s < 2 ? static_cast<uint32_t>(s) : 2);
  } else {
    setMasked(w, kLinkB13R2, 4, 4, 2);
  }
  // Comes after both writes of this field so that the option overrides whichever was made.
  if (device->options.Q7GDW_ForceHittestSizeZero) {
    setMasked(w, kLinkB13R2, 4, 4, 0);
    device->linkageReportWord = 1;
  } else {
    device->linkageReportWord = 0;
  }
}

// Adds a share for each stage and caps the sum at 7. It reads batch exponents back from the block,
// so buildPartition and the cap on the B13R2 field must have run.
void buildSlotTotal(const HwDevice* device, const CilLinkageRequest* rq, bool gsActive) {
  uint32_t* w = rq->record->block.words;
  uint32_t v = 1;
  if (rq->vertex) {
    if (!(rq->vertexStreamOut & 3))
      v = 2;
    else
      v = field(w, kLinkB13R2, 9, 3) == 5 ? 4 : 2;
  }
  uint32_t g = 0;
  if (gsActive) {
    const uint32_t u = geometryTopology(rq->geometry);
    if (u == 4 || u == 5 || u > 10) {
      g = 7;  // the largest k: the total is at its cap
    } else {
      // Topology 3 with e = 5 gives d = 32, so k grows from 3 to 12 and g is 1 + 3 = 4. With v = 2
      // and no pixel share the total is 6.
      uint32_t k = u <= 3 ? u : u == 6 ? 4 : u == 7 ? 6 : u - 7;
      const uint32_t d = 1u << field(w, kLinkB14R1, 10, 3);
      if (d >= 8) k *= d / 8;
      g = 1 + ceilDiv(k, 4);
    }
  }
  uint32_t p = 0;
  const uint32_t mode = device->selectedMode;
  if (rq->pixel && mode != 0 && mode != 4) {
    uint32_t m = mode;
    const uint32_t power = 1u << field(w, kLinkB16R4, 10, 3);
    if (power >= 8) m *= power / 8;
    p = ceilDiv(m, 4);
  }
  setField(w, kLinkR40, 27, 4, minU(7, v + g + p));
}

bool skippedUsage(uint32_t u) { return u == 56 || u == 29 || u == 32 || u == 35 || u == 36; }

// Picks the map code for an input that no output feeds. Usage 10 takes the second default unless
// the family, or the key bits together with the shader versions, selects the first; a missing
// vertex shader has token 0 and fails that version test.
uint8_t unmatched(const HwDevice* device, const CilLinkageRequest* rq, uint32_t usage,
                  uint32_t index) {
  const uint32_t key = rq->record->key.keyWord;
  const uint32_t vsToken = rq->vertex ? rq->vertex->versionToken : 0;
  const uint32_t psToken = rq->pixel->versionToken;
  switch (usage) {
    case 5:
      return kCilLinkDefault1;
    case 10:
      if (chipFamily(device) == kChipFamilyPositional) return kCilLinkDefault1;
      if (index == 0 && !(key & 1) && (key & 2) && vsToken > 0xFFFE0100u &&
          psToken >= 0xFFFF0102u && psToken <= 0xFFFF0201u)
        return kCilLinkDefault1;
      return kCilLinkDefault2;
    default:
      return kCilLinkUnlinked;
  }
}

void buildMap(const HwDevice* device, const CilLinkageRequest* rq, bool gsActive) {
  CilLinkageRecord* rec = rq->record;
  const ScCompiledShader* ps = rq->pixel;
  const ScCompiledShader* outputs = gsActive ? rq->geometry : rq->vertex;
  const uint32_t key = rec->key.keyWord;
  const bool twoSided = key & kCilLinkKeyTwoSided;
  uint8_t* map = rec->map;

  const uint32_t vsToken = rq->vertex ? rq->vertex->versionToken : 0;
  const bool vsNew = vsToken > 0xFFFE03FFu;
  const bool psNew = ps->versionToken > 0xFFFF03FFu;
  // Positional linking maps an input by its own register number instead of by usage and index. One
  // family needs both shaders to be new enough, the others just one.
  const bool positional =
      chipFamily(device) == kChipFamilyPositional ? (vsNew && psNew) : (vsNew || psNew);

  int highest = -1, usage26 = -1, front = -1, back = -1;
  for (uint32_t r = 0; r < kScInputRegisters; ++r) {
    if (r == rq->pixelSpecialInput) continue;
    const ScSignatureEntry* comps = ps->inputSignature[r];
    int first = -1;
    for (uint32_t c = 0; c < kScComponents; ++c)
      if (comps[c].flags & kScSignatureUsed) {
        first = static_cast<int>(c);
        break;
      }
    if (first < 0) continue;
    const uint32_t l = comps[first].location / 4;
    if (l >= kCilLinkageLocations) continue;  // outside the map
    // Raised even for inputs that stay unlinked, because the two-sided colours are later placed
    // above every used location.
    if (static_cast<int>(l) > highest) highest = static_cast<int>(l);
    if (comps[first].usage == 26) usage26 = static_cast<int>(l);

    const bool colour = (comps[0].flags & kScSignatureUsed) && comps[0].usage == 10;
    // The first two colour inputs in register order become front and back; further ones play no
    // part in the distances.
    if (colour && twoSided) {
      if (front < 0)
        front = static_cast<int>(l);
      else if (back < 0)
        back = static_cast<int>(l);
    }
    if (positional) {
      if (colour || comps[first].usage != 54) map[l] = static_cast<uint8_t>(r);
      continue;
    }
    bool havePrev = false;
    uint32_t prevUsage = 0, prevIndex = 0;
    // A register has one map entry, so when its components carry different semantics the last one
    // looked up decides it. A repeat of the preceding semantic is not searched again.
    for (uint32_t c = 0; c < kScComponents; ++c) {
      const ScSignatureEntry& e = comps[c];
      if (!(e.flags & kScSignatureUsed)) continue;
      const bool repeat = havePrev && e.usage == prevUsage && e.usageIndex == prevIndex;
      havePrev = true;
      prevUsage = e.usage;
      prevIndex = e.usageIndex;
      if (repeat || skippedUsage(e.usage)) continue;
      const int reg = findOutput(outputs, e.usage, e.usageIndex);
      map[l] = reg >= 0 ? static_cast<uint8_t>(reg) : unmatched(device, rq, e.usage, e.usageIndex);
    }
  }

  if (gsActive && rq->geometryExtraOutput && rq->pixelExtraInput) {
    rec->colourDistance |= 1u << 10;
    if (rq->pixelHasReplacement && usage26 >= 0)
      map[usage26] = static_cast<uint8_t>(rq->pixelReplacement);
  }

  if (twoSided && front >= 0) {
    uint32_t d1 = 0, d2 = 0;
    // The extra colours go to the first two locations above all used ones. With front at 1, back
    // at 2 and highest 4 they land at 5 and 6, both distances are 4, and the low ten bits become 4
    // | (4 << 5) = 132.
    int next = highest + 1;
    if (next < static_cast<int>(kCilLinkageLocations)) {
      const int reg = findOutput(outputs, 10, 2);
      map[next] = reg >= 0 ? static_cast<uint8_t>(reg) : kCilLinkDefault1;
      d1 = static_cast<uint32_t>(next - front) & 31;
    }
    ++next;
    if (back >= 0 && next < static_cast<int>(kCilLinkageLocations)) {
      const int reg = findOutput(outputs, 10, 3);
      map[next] = reg >= 0 ? static_cast<uint8_t>(reg) : kCilLinkDefault1;
      d2 = static_cast<uint32_t>(next - back) & 31;
    }
    // Only the two five-bit distances are replaced, so bit 10, which may have been set just above,
    // survives.
    rec->colourDistance = (rec->colourDistance & ~0x3FFu) | d1 | (d2 << 5);
  }

  uint32_t* words = rec->block.words + kLinkMap;
  for (uint32_t i = 0; i < 8; ++i) words[i] = 0;
  for (uint32_t l = 0; l < 32; ++l) {
    const uint8_t m = map[l];
    // A register number gets bit 7 set; a code from 32 up keeps its low two bits, moved to bits 5
    // and 6. Register 3 at location 5 becomes 0x83 in the second byte of word 1.
    const uint32_t byte = m < 32 ? (m | 0x80u) : (static_cast<uint32_t>(m - 0x20) & 3) << 5;
    words[l / 4] |= byte << (8 * (l % 4));
  }
}

}  // namespace

// Vertices needed for n primitives. Without noReuse the strip-like types share vertices, so n =
// 126 at t = 4 takes 128 instead of 378. The paired types count whole pairs only, and the default
// is reached with t of 18 or more, at t - 17 vertices each.
uint32_t cilPrimitiveVertices(uint32_t t, uint32_t n, bool noReuse) {
  if (n == 0) return 0;
  switch (t) {
    case 0: case 9: return n;
    case 1: return 2 * n;
    case 2: return noReuse ? 2 * n : n + 1;
    case 3: return 3 * n;
    case 4: case 10: case 11: case 14: case 17: return noReuse ? 3 * n : n + 2;
    case 5: return 4 * n;
    case 6: return noReuse ? 4 * n : n + 3;
    case 7: return 6 * n;
    case 8: return noReuse ? 6 * n : n + 5;
    case 12: case 15: return 4 * (n / 2);
    case 13: case 16: return noReuse ? 4 * (n / 2) : 2 * (n / 2) + 2;
    default: return n * (t - 17);
  }
}

// The reverse of cilPrimitiveVertices: how many primitives m vertices can make. For t = 4 with
// reuse 128 vertices make 126, and fewer than 3 make none, since less stops at 0 instead of
// wrapping.
uint32_t cilVertexPrimitives(uint32_t t, uint32_t m, bool noReuse) {
  auto less = [m](uint32_t k) { return m > k ? m - k : 0; };
  switch (t) {
    case 0: case 9: return m;
    case 1: return m / 2;
    case 2: return noReuse ? m / 2 : less(1);
    case 3: return m / 3;
    case 4: case 10: case 11: case 14: case 17: return noReuse ? m / 3 : less(2);
    case 5: return m / 4;
    case 6: return noReuse ? m / 4 : less(3);
    case 7: return m / 6;
    case 8: return noReuse ? m / 6 : less(5);
    case 12: case 15: return m / 2;
    case 13: case 16: return noReuse ? m / 2 : less(2);
    default: return m / (t - 17);
  }
}

void cilInitFixedShaderTemplate(HwDevice*, CilFixedShaderTemplate* record) {
  if (!record) return;
  uint32_t* w = record->linkage.words;
  memset(w, 0, sizeof record->linkage);
  uint32_t i = 0;
  for (const Packet& p : kPackets) {
    w[i++] = p.header;
    if (p.valueCount) {
      // The values stay at the zero that memset wrote; only headers and masks are filled in here.
      i += p.valueCount;
    } else {
      w[i + 1] = p.mask;
      i += 2;
    }
  }
  record->programType = kProgramTypeVertex;
  record->recordSize = 128;
  record->stageWord = 0x04020100;
}

void cilBuildVaryingLinkage(HwDevice* device, const CilLinkageRequest* request) {
  if (!device || !request || !request->record) return;
  CilLinkageRecord* rec = request->record;
  uint32_t* w = rec->block.words;
  const ScCompiledShader* gs = request->geometry;
  const bool gsActive = gs && gs->code && gs->codeLength;

  buildPartition(device, request, gsActive);
  // Just the value word changes here, so bit 10 of its mask has to come from the template.
  if (gsActive)
    w[kLinkB13R0] &= ~(1u << 10);
  else
    w[kLinkB13R0] |= 1u << 10;
  // Has to run between the two builders: it lowers what buildPartition wrote, and buildSlotTotal
  // counts 4 instead of 2 for a vertex stage with stream output when this field is 5.
  if (device->options.Q7DDM_ForceVsSIMD16 && field(w, kLinkB13R2, 9, 3) > 4)
    setMasked(w, kLinkB13R2, 9, 3, 4);
  buildSlotTotal(device, request, gsActive);

  if (gsActive) {
    const uint32_t u = geometryTopology(gs);
    const uint32_t t = (rec->key.keyWord >> kCilLinkKeyPrimitiveShift) & 0xFF;
    constexpr uint8_t kTopology[7] = {0, 1, 2, 3, 0, 0, 4};
    // Topologies 0 to 3 map to themselves, 6 to 4, and 7 to 6 or 5 depending on the primitive type
    // in the key; anything above 7 gives 7.
    const uint32_t code = u < 7 ? kTopology[u] : u == 7 ? (t == 7 ? 6 : 5) : 7;
    setMasked(w, kLinkB14R2, 11, 3, code);
  }

  // buildMap writes only the locations that inputs use, so the rest must already read as unlinked.
  memset(rec->map, kCilLinkUnlinked, sizeof rec->map);
  if (request->pixel) buildMap(device, request, gsActive);
}

// Returns the bits that differ from the masks stored by the previous call, so 0 means nothing has
// changed; missing masks or state also give 0. The flag is 1 only when no output is disabled or
// dropped.
uint32_t cilComputeStageOutputMasks(HwDevice* device, CilStageOutputMasks* masks,
                                    const ScCompiledShader* lastStage,
                                    const CilStageOutputState* state, uint32_t* flag) {
  if (!masks || !state) return 0;
  uint32_t D = 0;
  const uint32_t family = device ? chipFamily(device) : 0;
  if (lastStage && family != 0x90000 && family != 0x90001)
    for (uint32_t i = 0; i < 2; ++i) {
      const ScSpecialOutput& o = lastStage->specialOutputs[i];
      if (o.present && o.reg < 32) D |= 1u << o.reg;
    }
  // Slots are bits of the 32-bit enable masks.
  const uint32_t n = state->count < 32 ? state->count : 32;
  const uint32_t all = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
  uint32_t K;
  uint32_t result;
  // The slot map is consulted only if some slot below n is off in either enable mask. With two
  // slots mapped to registers 0 and 3, enableA = 1 and enableB = 3, D is 8, K is 0xFFFFFFF7 and
  // the flag is 0.
  if (state->map && ((state->enableA & all) != all || (state->enableB & all) != all)) {
    K = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t c = state->map[i];
      // An entry of 32 or more has no bit in the masks, and shifting by it would be undefined.
      if (c >= 32) continue;
      if (!(state->enableA & (1u << i))) D |= 1u << c;
      if (!(state->enableB & (1u << i))) K &= ~(1u << c);
    }
    result = D == 0 && K == 0xFFFFFFFFu;
    K &= ~D;
  } else {
    result = D == 0;
    K = ~D;
  }
  const uint32_t changed = (masks->disabled ^ D) | (masks->kept ^ K);
  masks->disabled = D;
  masks->kept = K;
  masks->flag = result;
  if (flag) *flag = result;
  return changed;
}
