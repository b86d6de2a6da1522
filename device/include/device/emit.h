// The state emission: staging of the dirty register groups before a draw and
// their commit into the 3D engine's command buffer with room for the draw
// packet, and the stand-alone command bracket.
#pragma once

#include <cstdint>

#include "platform/cm.h"

struct GLContext;
struct HwContext;
struct EmitDirtyState;

// ---- room ------------------------------------------------------------------------------

// The most words one emission stages, by what writes them. A group adds its
// bound here when it is built; the emitters themselves never check room.
inline constexpr uint32_t kEmitVertexInputDwords = 476;
inline constexpr uint32_t kEmitStreamOutGroupDwords = 117;
inline constexpr uint32_t kEmitOutputMergerDwords = 119;  // without the target emitters
// Raster: cull 6, class 3 + 8, polygon 9, line 8, point 2, viewport and
// depth range 8, the two class blocks 6, restart 5, depth clip 3, reduced
// scissor 4.
inline constexpr uint32_t kEmitRasterGroupDwords = 62;
// The depth, stencil and target emitters the output-merger group runs, the
// depth companion's resolve and the target cache flush apart: depth function
// 5, stencil 9, depth bounds 3, eight colour targets of 16, depth target 24,
// stencil target 7, written targets and destination reads 24 each.
inline constexpr uint32_t kTargetEmitDwords = 5 + 9 + 3 + 8 * 16 + 24 + 7 + 24 + 24;
// A stage's descriptor table: at most 8 runs among 16 slots, each an inline
// buffer write (18 words and a tail of 3) and a range packet of 3, the 16
// entries of 4 words, and the table's address register.
inline constexpr uint32_t kEmitStageTableDwords = 8 * (18 + 3 + 3) + 16 * 4 + 2;
// The three stage groups, each: the mode block 9 (the geometry stage's extra
// block 3), the register block 32, the code packet 35, sixteen constant
// buffers of a range packet and an address (5 each), the size and used-slot
// registers 19, and the two descriptor tables.
inline constexpr uint32_t kEmitStageGroupDwords =
    3 * (9 + 3 + 32 + 35 + 16 * 5 + 19 + 2 * kEmitStageTableDwords);
// Constants of fixed-function and assembly programs (vertex and pixel): per
// block one inline upload of at most 256 bytes (18 words, the data and a
// tail of 3), a range packet and the address; per stage the resource-table
// record (the same upload, range packet and register).
inline constexpr uint32_t kEmitBlockUploadDwords = 18 + 64 + 3 + 3 + 2;
inline constexpr uint32_t kEmitStageConstantDwords =
    2 * 16 * kEmitBlockUploadDwords + 3 * kEmitBlockUploadDwords;
// The draw-state key, variant, linkage, pixel-constants and special-texture
// groups, the depth companion's resolve apart. An internal constant buffer
// (at most 48 bytes) takes an inline upload of 18 + 12 + 3, a range packet
// of 3 and an address packet of 4; a variant buffer's address alone 7.
inline constexpr uint32_t kEmitSmallBufferDwords = 18 + 12 + 3 + 3 + 4;
// State key: the template 12 after two cache flushes of 34, the end-pipe
// and early-write registers 3 each, the pixel-output and device blocks 3
// each, the target preset (a flush, a fence and four masks) 34 + 8 + 8.
// Pixel variant: the switch block 6, the variant address 7, the extra
// constant, the rule block 5, the input block 3. Linkage: the scratch
// set-up (two fences, its address and its size) 21, the linkage block 53. Pixel constants: one buffer. Vertex
// variant: the switch block 9, the output slot block 7, the variant address
// 7, three buffers, two rule blocks 5 each, the stage-output block 3, the
// provoking-vertex write 3. Special textures: the target cache flush 34.
inline constexpr uint32_t kEmitKeyGroupDwords =
    (2 * 34 + 12 + 3 + 3 + 3 + 3 + 34 + 8 + 8) + (6 + 7 + kEmitSmallBufferDwords + 5 + 3) +
    (2 * 8 + 2 + 3 + 53) + kEmitSmallBufferDwords + (9 + 7 + 7 + 3 * kEmitSmallBufferDwords + 2 * 5 + 3 + 3) +
    34;
// The register groups.
inline constexpr uint32_t kEmitGroupDwords = kEmitVertexInputDwords + kEmitStreamOutGroupDwords +
                                             kEmitOutputMergerDwords + kEmitRasterGroupDwords +
                                             kTargetEmitDwords + kEmitStageGroupDwords +
                                             kEmitStageConstantDwords + kEmitKeyGroupDwords;
inline constexpr uint32_t kEmitCounterSampleDwords = 160;
inline constexpr uint32_t kEmitStageControlDwords = 3 * 3;
inline constexpr uint32_t kEmitChipImageDumpDwords = 2;
// Address re-emission: the 28 target slots (three one-register blocks each
// and a fence), the address blocks of the table, the index-buffer size and
// the stage resource tables.
inline constexpr uint32_t kEmitSlotAddressDwords = 28 * 3 * 2 + 4;
// (The address blocks' bound is checked against their table.)
inline constexpr uint32_t kEmitAddressBlockDwords = 148;
inline constexpr uint32_t kEmitResourceTableDwords = 3 * kEmitStageTableDwords;
inline constexpr uint32_t kEmitReemitDwords =
    kEmitSlotAddressDwords + kEmitAddressBlockDwords + kEmitResourceTableDwords;
inline constexpr uint32_t kEmitMaxStagedDwords = kEmitGroupDwords + kEmitCounterSampleDwords +
                                                 kEmitStageControlDwords +
                                                 kEmitChipImageDumpDwords + kEmitReemitDwords;

// The draw reserve: 121 words, one more for an instanced draw, one less for
// an array draw, and 32 more with transform feedback active.
inline constexpr uint32_t kEmitDrawReserve = 121;
inline constexpr uint32_t kEmitStreamOutReserve = 32;
inline constexpr uint32_t kEmitMaxReserveDwords = kEmitDrawReserve + 1 + kEmitStreamOutReserve;

static_assert(kEmitMaxStagedDwords * 4 <= kCmStagingBytes,
              "the engine's staging area holds one draw's emission");
// One command holds the staged words and the reserve with room to spare for
// the buffer's prologue, so a flush before the commit always makes it fit.
static_assert(kEmitMaxStagedDwords + kEmitMaxReserveDwords <= kCmBufferDwords / 2);

// ---- the emission ----------------------------------------------------------------------

// Emits every dirty group, then opens the command and leaves the write cursor
// after the staged words, with room for the draw. When the command cannot be
// opened the write cursor stays null and the draw has nowhere to go.
void __glQ7ExcEmitState(GLContext* gc, HwContext* hwc);
// Opens a stand-alone command of exactly `dwords` words; the write cursor is
// at its first word (null when the command cannot be opened).
void __glQ7ExcBeginCommand(HwContext* hwc, uint32_t dwords);
// Closes the open command with the words written (cursor - staging start).
void __glQ7ExcEndCommand(HwContext* hwc);

// Opens the engine's staging area as the staging start and write cursor;
// false (both null) when it cannot be had.
bool __glQ7ExcBeginStateStaging(HwContext* hwc);
// Opens a command of staged + reserve words, copies the staged words into it
// and leaves the write cursor behind them. False, with nothing written and
// the staged words and their patches dropped, when the staged words do not
// fit the staging area or no command can hold staged + reserve words.
bool __glQ7ExcCommitStagedState(HwContext* hwc, uint32_t stagedDwords, uint32_t reserveDwords);
uint32_t __glQ7ExcDrawReserve(GLContext* gc, HwContext* hwc);
bool __glQ7ExcNeedsFlush(HwContext* hwc, uint32_t dwords);
// Writes again every GPU address that the engine's patch-id table holds.
void __glQ7ExcReemitAddresses(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
// The prepared stage control writes whose pending bit is set; clears the bits.
void __glQ7ExcEmitStageControlWrites(GLContext* gc, HwContext* hwc);
// {0xE14011E0, dump buffer address} while Q7GDW_DumpChipImagePerDraw is set;
// in a 3-word command of its own when none is open.
void __glQ7ExcEmitChipImageDump(HwContext* hwc);

// The first and the last step of the emission.
void __glQ7ExcEmitPrepareGroup(GLContext* gc, HwContext* hwc);
void __glQ7ExcEmitFinalGroup(GLContext* gc, HwContext* hwc);

// The chip-image dump packet.
inline constexpr uint32_t kEmitChipImageDumpHeader = 0xE14011E0u;
inline constexpr uint32_t kEmitChipImageDumpType = 68;
