// State rule caches A, B and C and the fixed switch blocks.
#include "hwlayer/state_caches.h"

#include <cstring>

#include "platform/cm.h"
#include "platform/containers.h"
#include "platform/hwdevice.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kFamily40000 = 0x40000;

// Block words of each cache: plain-write header, masked-write header, the
// field's shift and mask.
constexpr uint32_t kHeaderA = 0x30004018, kMaskedA = 0x31004010;  // (16, 6), (16, 4)
constexpr uint32_t kHeaderB = 0x3000442C, kMaskedB = 0x31004428;  // (17, 11), (17, 10)
constexpr uint32_t kHeaderC = 0x3000401C, kMaskedC = 0x31004014;  // (16, 7), (16, 5)
constexpr uint32_t kRuleFieldMask = 0x000FE000;                   // bits 13-19
constexpr uint32_t kFieldMaskC = 0x03F80000;                      // bits 19-25
// One code for each of the three fixed blocks of cache C, placed from bit 19 on.
constexpr uint32_t kFieldCodesC[3] = {9, 6, 10};

// A record of cache A: the block and its key; of cache B the same with a
// 64-bit key (kept unaligned, 28 bytes in all).
struct RecordA {
  CilStateBlock block;
  uint32_t key;
};
struct RecordB {
  CilStateBlock block;
  // Two 32-bit halves, since a uint64_t member would raise the alignment to 8 and pad the record
  // to 32 bytes.
  uint32_t key[2];
};
static_assert(sizeof(RecordA) == 24);
static_assert(sizeof(RecordB) == 28);

// The row-skip rule: such a row's block is the next row's.
constexpr uint64_t kRowSkipMatch = 0x4027;

int32_t escape(HwDevice* device, uint32_t function, void* out, uint32_t size) {
  const SvcEscapeRecord r{device->commandManager, 0, function, nullptr, 0, out, size};
  return int32_t(svcEscape(&r));
}

// The kernel driver's rule table: the count, then the rows. Zero rows when
// an escape fails or the count is not a sane one; false only when the rows
// cannot be allocated.
bool fetchRules(HwDevice* device, uint32_t countEscape, uint32_t rowsEscape, uint32_t* count,
                CilStateRule** rows) {
  *count = 0;
  *rows = nullptr;
  uint32_t n = 0;
  // The count is checked before it is multiplied and used as an allocation size. Having no table
  // is not an error; the lookups then fall back to the fixed blocks.
  if (escape(device, countEscape, &n, sizeof n) != 0 || n == 0 || n > kCilStateRuleLimit)
    return true;
  void* memory = nullptr;
  const uint32_t bytes = n * uint32_t(sizeof(CilStateRule));
  if (osAllocMem(bytes, kTagDQ7, &memory) != 0 || !memory) return false;
  // The outputs are still zero and null here, so the caller never sees the released rows. On
  // success the caller owns them until the matching free function runs.
  if (escape(device, rowsEscape, memory, bytes) != 0) {
    osFreeMem(memory);
    return true;
  }
  *rows = static_cast<CilStateRule*>(memory);
  *count = n;
  return true;
}

// A row beyond the table gives an all-zero rule. The block built from it still has its headers, so
// the fixed blocks exist even when no table was fetched.
CilStateRule rowOf(const CilStateRule* rows, uint32_t count, uint32_t row) {
  CilStateRule r{};
  if (rows && row < count) r = rows[row];
  return r;
}

// Five dwords: a plain write of the rule's word, then a masked write of its seven-bit field. Field
// 5 gives 5 << 13 = 0xA000.
void buildBlock(const CilStateRule& rule, uint32_t header, uint32_t masked, CilStateBlock* block) {
  block->words[0] = header;
  block->words[1] = rule.word;
  block->words[2] = masked;
  block->words[3] = (uint32_t(rule.field) & 0x7F) << 13;
  block->words[4] = kRuleFieldMask;
}

// The first row from `first` on whose masked key equals its match, or count.
uint32_t scanRules(const CilStateRule* rows, uint32_t count, uint32_t first, uint64_t key) {
  // Order decides: an earlier row hides later ones that match as well. A result equal to `count`
  // means no match.
  for (uint32_t i = first; i < count; ++i)
    if ((key & rows[i].mask) == rows[i].match) return i;
  return count;
}

// The caller must have room for five dwords; nothing is checked here.
void append(uint32_t** cursor, const void* block) {
  memcpy(*cursor, block, sizeof(CilStateBlock));
  *cursor += sizeof(CilStateBlock) / 4;
}

// A fixed block; one that was never built (no header) writes nothing.
void appendFixed(uint32_t** cursor, const uint32_t* block) {
  if (block[0] != 0) append(cursor, block);
}

}  // namespace

void cilBuildStateBlockA(HwDevice* device, uint64_t, uint32_t row, CilStateBlock* block) {
  const HwLayerState& hw = device->hw;
  buildBlock(rowOf(hw.rulesA, hw.ruleCountA, row), kHeaderA, kMaskedA, block);
}

void cilBuildStateBlockB(HwDevice* device, uint64_t, uint32_t row, CilStateBlock* block) {
  const HwLayerState& hw = device->hw;
  buildBlock(rowOf(hw.rulesB, hw.ruleCountB, row), kHeaderB, kMaskedB, block);
}

// Fetches the rules, builds the fixed blocks from the first rows, sets the constant part of the
// caller's key and creates the array. It overwrites the rule pointer, so a repeated call needs
// cilFreeStateCacheA first.
int32_t cilInitStateCacheA(HwDevice* device, uint32_t* keyA) {
  HwLayerState& hw = device->hw;
  if (!fetchRules(device, kCilEscapeRuleCountA, kCilEscapeRulesA, &hw.ruleCountA, &hw.rulesA))
    return int32_t(kStatusOutOfMemory);
  for (uint32_t i = 0; i < kCilFixedRowsA; ++i)
    cilBuildStateBlockA(device, 0, i, reinterpret_cast<CilStateBlock*>(hw.fixedBlocksA[i]));

  uint8_t* key = reinterpret_cast<uint8_t*>(keyA);
  key[0] = 0x24;
  // Only the bits 0x59 are rewritten; the others of this byte stay as the caller had them. Without
  // options or the special client kind the two bytes are 0x24 and 0x40, which read as 0x4024 in
  // little-endian order. With the low two bits set that is kRowSkipMatch.
  uint8_t b1 = key[1] & uint8_t(~0x59u);
  if (device->options.Q7GDW_ForceClipSpaceClipping) b1 |= 0x08;
  if (device->options.Q7GDW_ForceSetupDot4) b1 |= 0x10;
  if (device->clientKind == kFamily40000) b1 |= 0x01;
  key[1] = b1 | 0x40;

  hw.stateCacheA = __glQ7ArrayCreate(sizeof(RecordA), 4, 64, 8, 0);
  if (!hw.stateCacheA) {
    // Also releases the rules fetched above, so a failed start leaves nothing behind.
    cilFreeStateCacheA(device);
    return int32_t(kStatusOutOfMemory);
  }
  return 0;
}

int32_t cilInitStateCacheB(HwDevice* device, uint64_t* keyB) {
  HwLayerState& hw = device->hw;
  if (!fetchRules(device, kCilEscapeRuleCountB, kCilEscapeRulesB, &hw.ruleCountB, &hw.rulesB))
    return int32_t(kStatusOutOfMemory);
  for (uint32_t i = 0; i < kCilFixedRowsB; ++i)
    cilBuildStateBlockB(device, 0, i, reinterpret_cast<CilStateBlock*>(hw.fixedBlocksB[i]));

  uint8_t* key = reinterpret_cast<uint8_t*>(keyB);
  // Bit 3 of byte 6 is bit 51 of the key in little-endian order. The lookup reads the same byte
  // through a shift by 48, but only its low three bits.
  key[6] = uint8_t((key[6] & ~0x08u) | (device->clientKind == kFamily40000 ? 0x08u : 0u));

  hw.stateCacheB = __glQ7ArrayCreate(sizeof(RecordB), 8, 64, 8, 0);
  if (!hw.stateCacheB) {
    cilFreeStateCacheB(device);
    return int32_t(kStatusOutOfMemory);
  }
  return 0;
}

int32_t cilInitStateCacheC(HwDevice* device, uint32_t* keyC) {
  uint32_t values[3] = {};
  // A failed escape may have filled part of the array, so all three values are cleared. The blocks
  // are built either way, with 0 as their plain value.
  if (escape(device, kCilEscapeBlockValuesC, values, sizeof values) != 0)
    memset(values, 0, sizeof values);
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t* b = device->hw.fixedBlocksC[i];
    b[0] = kHeaderC;
    b[1] = values[i];
    b[2] = kMaskedC;
    b[3] = kFieldCodesC[i] << 19;
    b[4] = kFieldMaskC;
  }
  uint8_t* key = reinterpret_cast<uint8_t*>(keyC);
  key[0] = uint8_t((key[0] & ~0x08u) | (device->options.Q7GDW_ForceClipSpaceClipping ? 0x08u : 0u));
  return 0;
}

// Pointers and count are reset together, so a later lookup finds neither cache nor rules and uses
// the fixed blocks.
void cilFreeStateCacheA(HwDevice* device) {
  HwLayerState& hw = device->hw;
  if (hw.stateCacheA) __glQ7ArrayDestroy(hw.stateCacheA);
  hw.stateCacheA = nullptr;
  osFreeMem(hw.rulesA);
  hw.rulesA = nullptr;
  hw.ruleCountA = 0;
}

void cilFreeStateCacheB(HwDevice* device) {
  HwLayerState& hw = device->hw;
  if (hw.stateCacheB) __glQ7ArrayDestroy(hw.stateCacheB);
  hw.stateCacheB = nullptr;
  osFreeMem(hw.rulesB);
  hw.rulesB = nullptr;
  hw.ruleCountB = 0;
}

// Appends the block for the key. A known key is copied from the cache; a new one is matched
// against the rules and stored; a key without a rule gets a fixed block chosen by its low two
// bits. A null cursor writes nothing and still returns 0.
int32_t cilLookupStateCacheA(HwDevice* device, uint32_t keyA, uint32_t** cursor,
                             uint32_t zeqwFlag) {
  if (!cursor || !*cursor) return 0;
  HwLayerState& hw = device->hw;
  const uint64_t k = keyA;
  KeyedArray* cache = hw.stateCacheA;
  uint32_t index = 0;
  // Starting as "full" makes a missing cache behave like one without room: no record is filled and
  // the fixed blocks are used.
  uint32_t found = kKeyedArrayFull;
  if (cache) {
    found = __glQ7ArrayLookup(cache, &keyA, &index);
    __glQ7ArrayUnlock(cache);
  }
  if (found == kKeyedArrayFound) {
    append(cursor, &static_cast<RecordA*>(__glQ7ArrayElement(cache, index))->block);
    return 0;
  }
  const uint32_t count = hw.rulesA ? hw.ruleCountA : 0;
  uint32_t match = count;
  // Only a newly inserted record can take a result, so the rules are scanned in that case alone.
  // The scan starts at row 3, since rows 0 to 2 supply the fixed blocks used below.
  if (found == kKeyedArrayInserted && device->options.Q7GDW_SsFastPathEn && count > 3) {
    match = scanRules(hw.rulesA, count, 3, k);
    // When nothing matches and bits 0, 1 and 3 are all set, bit 3 is dropped for a second try:
    // 0x402F is searched again as 0x4027.
    if (match == count && (k & 0xB) == 0xB) match = scanRules(hw.rulesA, count, 3, k & ~uint64_t(8));
  }
  if (match < count) {
    // A match implies an inserted record, so `cache` is not null and `index` is valid. The key
    // stored is the caller's, even if the second try matched.
    RecordA* r = static_cast<RecordA*>(__glQ7ArrayElement(cache, index));
    r->key = keyA;
    // A skip row gives the next row's block; a table that ends on one
    // keeps the row itself.
    uint32_t row = match;
    // Bit 8 is ignored, so match values 0x4027 and 0x4127 both mark a skip row. With a non-zero
    // zeqwFlag the row's own block is used.
    if ((hw.rulesA[match].match & ~uint64_t(0x100)) == kRowSkipMatch && zeqwFlag == 0 &&
        match + 1 < count)
      row = match + 1;
    cilBuildStateBlockA(device, k, row, &r->block);
    append(cursor, &r->block);
    return 0;
  }
  // The record was inserted but never filled; left in place, the next lookup of this key would
  // find it and copy its contents as a block.
  if (found == kKeyedArrayInserted) __glQ7ArrayRemove(cache, index, 0);
  switch (k & 3) {
    case 3: appendFixed(cursor, hw.fixedBlocksA[0]); break;
    case 2: appendFixed(cursor, hw.fixedBlocksA[1]); break;
    case 1: appendFixed(cursor, hw.fixedBlocksA[2]); break;
    default: break;
  }
  return 0;
}

// Works like the lookup of cache A, with a 64-bit key, no second try and no skip rows.
int32_t cilLookupStateCacheB(HwDevice* device, uint64_t keyB, uint32_t** cursor) {
  if (!cursor || !*cursor) return 0;
  HwLayerState& hw = device->hw;
  KeyedArray* cache = hw.stateCacheB;
  uint32_t index = 0;
  uint32_t found = kKeyedArrayFull;
  if (cache) {
    found = __glQ7ArrayLookup(cache, &keyB, &index);
    __glQ7ArrayUnlock(cache);
  }
  if (found == kKeyedArrayFound) {
    append(cursor, &static_cast<RecordB*>(__glQ7ArrayElement(cache, index))->block);
    return 0;
  }
  const uint32_t count = hw.rulesB ? hw.ruleCountB : 0;
  uint32_t match = count;
  // Rows 0 to 3 supply the four fixed blocks, so the scan begins at row 4.
  if (found == kKeyedArrayInserted && device->options.Q7GDW_AsFastPathEn && count > 4)
    match = scanRules(hw.rulesB, count, 4, keyB);
  if (match < count) {
    RecordB* r = static_cast<RecordB*>(__glQ7ArrayElement(cache, index));
    // Copied bytewise because the record's key is only aligned to 4 bytes.
    memcpy(r->key, &keyB, sizeof keyB);
    cilBuildStateBlockB(device, keyB, match, &r->block);
    append(cursor, &r->block);
    return 0;
  }
  if (found == kKeyedArrayInserted) __glQ7ArrayRemove(cache, index, 0);
  const uint8_t byte6 = uint8_t(keyB >> 48);
  // The low two bits choose the block, and bit 2 splits case 3: 7 takes block 1, 3 takes block 0.
  // A value of 0 writes nothing.
  switch (byte6 & 3) {
    case 3: appendFixed(cursor, hw.fixedBlocksB[(byte6 & 4) ? 1 : 0]); break;
    case 2: appendFixed(cursor, hw.fixedBlocksB[2]); break;
    case 1: appendFixed(cursor, hw.fixedBlocksB[3]); break;
    default: break;
  }
  return 0;
}

int32_t cilLookupStateCacheC(HwDevice* device, uint32_t keyC, uint32_t** cursor) {
  if (!cursor || !*cursor) return 0;
  // There is no array here, as the key picks one of three blocks directly. 19 must be tested
  // first: its low two bits are 3, which would otherwise lead to block 0. A key of 6 has low bits
  // 2 and takes block 1.
  const uint32_t block = keyC == 19 ? 2 : (keyC & 3) == 2 ? 1 : 0;
  appendFixed(cursor, device->hw.fixedBlocksC[block]);
  return 0;
}

// ---- switch blocks ------------------------------------------------------------

void cilInitStageSwitchBlocks(HwDevice* device) {
  constexpr uint32_t kWrites[3][2] = {
      {0x31003400, 1u << 29},  // (13, 0)
      {0x31004000, 1u << 31},  // (16, 0)
      {0x31003C00, 1u << 31},  // (15, 0)
  };
  for (uint32_t on = 0; on < 2; ++on)
    for (uint32_t i = 0; i < 3; ++i) {
      uint32_t* w = &device->hw.stageSwitchBlocks[on][3 * i];
      w[0] = kWrites[i][0];
      // The off variant writes 0 but names the same bit in its mask, so it clears the bit rather
      // than leaving it alone.
      w[1] = on ? kWrites[i][1] : 0;
      w[2] = kWrites[i][1];
    }
}

void cilInitPixelSwitchBlocks(HwDevice* device) {
  constexpr uint32_t kWrites[2][2] = {
      {0x31004400, 1u << 31},  // (17, 0)
      {0x31004800, 1u << 29},  // (18, 0)
  };
  // Two writes of three dwords for each setting, built like the stage blocks above: the mask is
  // the same for on and off, only the value differs.
  for (uint32_t on = 0; on < 2; ++on)
    for (uint32_t i = 0; i < 2; ++i) {
      uint32_t* w = &device->hw.pixelSwitchBlocks[on][3 * i];
      w[0] = kWrites[i][0];
      w[1] = on ? kWrites[i][1] : 0;
      w[2] = kWrites[i][1];
    }
}

void cilInitVertexVariantBlock(HwDevice*, CilVertexVariantBlock* block) {
  // Bits 11 and 12, that is 0x1800; both copies start out equal.
  block->value = (1u << 11) | (1u << 12);
  block->lastValue = block->value;
  block->header = kMaskedA;  // (16, 4)
  block->field = 0;
  // Cache A writes the same register with bits 13-19 in its mask, so this block and a cached one
  // do not overlap.
  block->mask = 0xFFF00000;  // bits 20-31
}

void cilInitPixelVariantBlock(HwDevice*, CilPixelVariantBlock* block) {
  block->unused = 0;
  block->value = 0xFFFFFFFF;
  block->header = kMaskedB;  // (17, 10)
  block->field = 0;
  // Cache B uses this header as well, for bits 13-19; the field here begins just above them.
  block->mask = 0x03F00000;  // bits 20-25
}
