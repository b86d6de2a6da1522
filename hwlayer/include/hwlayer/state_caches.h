// State rule caches and switch blocks: the register blocks that depend on the
// emission's packed keys A (32 bits), B (64 bits) and C (32 bits), and the
// fixed blocks the emission copies unchanged.
//
// Keys A and B are matched against rule rows that the kernel driver answers
// escapes 30-33 with; the block a key selects is cached per key. Key C picks
// one of three blocks built from the three values of escape 34.
#pragma once

#include <cstddef>
#include <cstdint>

struct HwDevice;

// One rule row as the kernel driver gives it (little-endian).
struct CilStateRule {
  uint32_t word;      // value of the block's first register
  uint8_t field;      // 7-bit value of the block's masked field
  uint8_t reserved[3];
  uint64_t match;     // what the masked key must equal
  uint64_t mask;      // applied to the key
};
static_assert(offsetof(CilStateRule, word) == 0);
static_assert(offsetof(CilStateRule, field) == 4);
static_assert(offsetof(CilStateRule, match) == 8);
static_assert(offsetof(CilStateRule, mask) == 16);
static_assert(sizeof(CilStateRule) == 24);

// The unit copied into the command stream: a plain write and a masked write.
struct CilStateBlock {
  uint32_t words[5];
};
static_assert(sizeof(CilStateBlock) == 20);

// Escapes of the rule tables.
inline constexpr uint32_t kCilEscapeRuleCountA = 30;
inline constexpr uint32_t kCilEscapeRulesA = 31;
inline constexpr uint32_t kCilEscapeRuleCountB = 32;
inline constexpr uint32_t kCilEscapeRulesB = 33;
inline constexpr uint32_t kCilEscapeBlockValuesC = 34;
// The most rows taken from the kernel driver; a larger count is not a table
// and is treated as none.
inline constexpr uint32_t kCilStateRuleLimit = 4096;
// Rows the fixed blocks are built from.
inline constexpr uint32_t kCilFixedRowsA = 3;
inline constexpr uint32_t kCilFixedRowsB = 4;

// The hardware context's two variant blocks; the emission fills the values.
struct CilVertexVariantBlock {
  uint32_t lastValue;  // value last emitted
  uint32_t value;
  uint32_t header;     // masked write of (16, 4)
  uint32_t field;
  uint32_t mask;
};
struct CilPixelVariantBlock {
  uint32_t unused;
  uint32_t value;
  uint32_t header;     // masked write of (17, 10)
  uint32_t field;
  uint32_t mask;
};
static_assert(sizeof(CilVertexVariantBlock) == 20);
static_assert(sizeof(CilPixelVariantBlock) == 20);

// Fetch the rule table (escapes 30/31, 32/33), build the fixed blocks, set
// the constant bits of the initial key and create the per-key cache. An
// escape that fails or a row count above kCilStateRuleLimit leaves zero rows;
// missing fixed rows are built as zero rows. 0, or 0x80000002 when the table
// or the cache cannot be allocated (nothing is then left behind).
int32_t cilInitStateCacheA(HwDevice* device, uint32_t* keyA);
int32_t cilInitStateCacheB(HwDevice* device, uint64_t* keyB);
// The three blocks from escape 34 (zero values when it fails) and the
// constant bit of the initial key C; 0.
int32_t cilInitStateCacheC(HwDevice* device, uint32_t* keyC);
void cilFreeStateCacheA(HwDevice* device);
void cilFreeStateCacheB(HwDevice* device);

// Write the block of rule row `row` (a zero row when the table has none).
void cilBuildStateBlockA(HwDevice* device, uint64_t key, uint32_t row, CilStateBlock* block);
void cilBuildStateBlockB(HwDevice* device, uint64_t key, uint32_t row, CilStateBlock* block);

// Append the key's block (20 bytes) at *cursor and advance it; a key whose
// class selects no block writes nothing. They return 0.
int32_t cilLookupStateCacheA(HwDevice* device, uint32_t key, uint32_t** cursor, uint32_t zeqwFlag);
int32_t cilLookupStateCacheB(HwDevice* device, uint64_t key, uint32_t** cursor);
int32_t cilLookupStateCacheC(HwDevice* device, uint32_t key, uint32_t** cursor);

// The fixed blocks, run once at hardware-context creation.
void cilInitStageSwitchBlocks(HwDevice* device);
void cilInitPixelSwitchBlocks(HwDevice* device);
void cilInitVertexVariantBlock(HwDevice* device, CilVertexVariantBlock* block);
void cilInitPixelVariantBlock(HwDevice* device, CilPixelVariantBlock* block);
