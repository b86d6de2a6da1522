// The register state a new hardware context starts the GPU from (the
// default block and the stage memory addresses), the small blocks the
// per-draw emission copies as they are (primitive-class mode blocks and the
// template pairs), and the emitters of target presets and stage constants.
#pragma once

#include <cstdint>

struct HwDevice;
struct CilStageMemory;
struct CilStateKey;
struct CilUploadRequest;

// Dwords to reserve for cilBuildInitialState: the default block, the three
// stage address pairs and room to spare.
inline constexpr uint32_t kCilInitialStateDwords = 351;
inline constexpr uint32_t kCilDefaultBlockDwords = 299;
inline constexpr uint32_t kCilDefaultBlockRows = 53;
inline constexpr uint32_t kCilStagePairDwords = 4;  // per stage, without heap mode

uint32_t cilGetInitialStateSize();
// Rows and dwords of the default block's table, as the table gives them.
uint32_t cilDefaultBlockRowCount();
uint32_t cilDefaultBlockDwordCount();

// Writes the default block at *cursor, then the parameter and resource block
// addresses of the vertex, geometry and pixel stage memory (not in heap
// mode), each with its relocation; advances *cursor. Stores the depth-mode
// word and updates the shadow of register (13, 0). 0, or 0x80000008 without
// a cursor.
int32_t cilBuildInitialState(HwDevice* device, CilStageMemory* vertex, CilStageMemory* geometry,
                             CilStageMemory* pixel, uint32_t** cursor);

// The mode block of mode m (1-3): eight dwords.
inline constexpr uint32_t kCilModeBlockDwords = 8;
// Copies mode 1, 2 or 3's block to *cursor, advances it and records the
// mode; any other mode writes nothing and keeps the recorded mode.
void cilSelectModeBlock(HwDevice* device, uint32_t mode, uint32_t** cursor);

// The template pairs in the context's raster-state area (HwContext::
// templatePairs): eight words of 28, then four masked writes of three dwords
// each: pair 1 is register (5, 11) with 0 or 2 under mask 2, pair 2 register
// (4, 1) with 8 or 0 under mask 8.
inline constexpr uint32_t kCilTemplatePairFill = 8;
inline constexpr uint32_t kCilTemplatePair1 = 8;   // two writes of three dwords
inline constexpr uint32_t kCilTemplatePair2 = 14;  // two writes of three dwords
inline constexpr uint32_t kCilTemplatePairWords = 20;

// Preset row (output image byte 4 non-zero) + 2 x (bits 6-7 of the current
// state template's summary0) + 8 when the key's depth-writes bit (byte 0
// bit 5) is clear; the status of cilEmitPresetBlock.
uint32_t cilEmitTargetPresetBlock(HwDevice* device, const CilStateKey* key,
                                  const uint8_t* outputImage, uint32_t summary0,
                                  uint32_t** cursor);

// What the stage constant block reads of a hardware shader: the blocks it
// owns (bits 0-15 float blocks, 16 integer, 17 boolean), per block the
// entries it owns, the constant count that sizes its command, and the
// compile state's tables (float: 16 blocks of 16 entries of 16 bytes;
// integer and boolean: 16 entries of 16 bytes).
struct CilStageConstants {
  uint32_t ownBlocks;
  uint16_t ownConstants[18];
  uint32_t constantCount;
  const uint8_t* floatTables;
  const uint8_t* integerTable;
  const uint8_t* booleanTable;
};

// One linear upload per run of owned float entries (16 bytes each, slot
// 16 b + e), per owned integer entry (4 bytes, slot 256 + z) and per owned
// boolean entry (16 bytes, slot 272 + z), through the caller's request
// (its destination set; offsets are slot x 128 bits). At *cursor, or in a
// command of its own of 50 x constantCount + 64 dwords. 0, 0x80000008 when
// no command opens, or the first failed upload's status.
uint32_t cilEmitStageConstantBlock(HwDevice* device, const CilStageConstants* shader,
                                   CilUploadRequest* request, uint32_t** cursor);
