// The shader stage groups' own state and steps: per stage (vertex, geometry,
// pixel) the video memory of its resource and sampler descriptor tables and
// the uniform buffers bound to its constant slots, the GLSL constant buffers
// and the two descriptor tables. The group emitters themselves and the
// re-emission's resource-table entries are declared with the other groups
// (device/emit_groups.h).
#pragma once

#include <cstdint>

#include "platform/mm.h"
#include "shaderbackend/driver_constants.h"

struct GLContext;
struct HwContext;
struct HwBuffer;
struct EmitDirtyState;
struct HwResourceView;

// A descriptor table: 16 entries of 16 bytes, indexed by shader slot.
inline constexpr uint32_t kHwStageTableEntries = 16;
inline constexpr uint32_t kHwStageTableEntryBytes = 16;
inline constexpr uint32_t kHwStageTableBytes = kHwStageTableEntries * kHwStageTableEntryBytes;
inline constexpr uint32_t kHwStageUniformSlots = 15;

// The context constant store of fixed-function and assembly programs: per
// stage (vertex, pixel) 16 blocks of 16 four-component constants, and per
// block the lines changed since they last went out.
inline constexpr uint32_t kHwConstantBlocks = 16;
inline constexpr uint32_t kHwConstantBlockLines = 16;
inline constexpr uint32_t kHwConstantBlockBytes = kHwConstantBlockLines * 16;
struct HwConstantStore {
  float lines[kHwConstantBlocks * kHwConstantBlockLines][4];
  uint16_t changedLines[kHwConstantBlocks];
  // Vertex store: bit p when the line of user clip plane p holds the plane
  // rather than the constant file's value.
  uint8_t planesHeld;
};
// Where the emission puts the constants it keeps itself: the user clip
// planes (one line per plane) in the vertex store, in its last six lines,
// past every fixed-function vertex constant (the current texture
// coordinates end at 243) and every line of an assembly or EXT program of up
// to 250 constants; and the rectangle textures' size constants in the pixel
// store, one line per unit at the float constant through which compiled
// code scales the coordinates of the sampler of that unit (units 0-15, the
// samplers such code has). A plane's line holds the plane only while the
// vertex code clips by it; a program that reads the line itself is not
// clipped by that plane (its constant stays its own).
inline constexpr uint32_t kHwClipPlaneFirstLine = 250;
inline constexpr uint32_t kHwRectangleSizeUnits = kScScaledSamplers;
constexpr uint32_t __glQ7ExcRectangleSizeLine(uint32_t unit) { return scSamplerScaleConstant(unit); }
static_assert(__glQ7ExcRectangleSizeLine(kHwRectangleSizeUnits - 1) <
              kHwConstantBlocks * kHwConstantBlockLines);

struct HwStageTables {
  // Made on the first run written into them; freed with the context.
  MmMemoryFields resourceTable[3];
  MmMemoryFields samplerTable[3];
  // The uniform buffers bound to constant slots 0-14 of each stage.
  HwBuffer* uniformBuffers[3][kHwStageUniformSlots];
  // The constant stores of the vertex (0) and pixel (1) stages, and per
  // stage whether its resource-table record (CilStageMemory) changed since
  // it last went to video memory.
  HwConstantStore constants[2];
  uint8_t resourceTableChanged[3];
  // Per stage the texture-size table of its program: the system-memory
  // table (entries of 16 bytes) and its video memory, both grown to the
  // largest program's; freed with the context.
  uint32_t* sizeTable[3];
  uint32_t sizeTableEntries[3];
  MmMemoryFields sizeTableMemory[3];
};

// Stage index of a program type (0xFFFE vertex 0, 0xFFFD geometry 1, 0xFFFF
// pixel 2); -1 for any other.
constexpr int __glQ7ExcStageIndex(uint32_t stage) {
  return stage == 0xFFFEu ? 0 : stage == 0xFFFDu ? 1 : stage == 0xFFFFu ? 2 : -1;
}

// The GLSL constant buffers of a stage's bound shader: the immediate block
// (slot 15) and the bound uniform buffers of the selected slots (all, or
// the stage's GLSL constant slot mask), each with its address range and
// address, then the size registers and the used-slot register.
void __glQ7ExcEmitStageConstantBuffers(HwContext* hwc, uint32_t all, uint32_t stage);

// The constants of a fixed-function or assembly program of the vertex or
// pixel stage: the store's lines the program reads, from its changed lines
// (every line it reads when `all`), each block with its address. The heap
// variant gives each block a fresh slot of slot heap 2 instead.
void __glQ7ExcEmitStageConstantsHeap(HwContext* hwc, uint32_t all, uint32_t stage);
void __glQ7ExcEmitStageConstants(HwContext* hwc, uint32_t all, uint32_t stage);

// Fills the texture-size table of the stage's program, {width, height,
// depth or layers, levels} of each size-queried slot's view by the view's
// kind, and uploads it into the table's video memory. 1, or 0 when the
// table or its video memory cannot be had.
uint32_t __glQ7ExcUploadTextureSizeTable(HwContext* hwc, uint32_t stage, MmMemoryFields** out);

// The resource table of any of the three stages; the group emitters call it
// directly, the re-emission through __glQ7ExcEmitStageResourceTable and
// __glQ7ExcEmitPixelResourceTable.
void __glQ7ExcWriteResourceTable(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty,
                                 uint32_t all, uint32_t stage);
// Sampler tables: every slot's unit when `all`, else the units of
// dirty->unitSamplerMask. Each entry sits at its shader slot's position.
void __glQ7ExcEmitStageSamplerTable(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty,
                                    uint32_t all, uint32_t stage);
void __glQ7ExcEmitPixelSamplerTable(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty,
                                    uint32_t all);

// The pixel tables' entry that the special textures take: the polygon
// stipple mask, the smooth-point disc and the bitmap of glBitmap's quad.
inline constexpr uint32_t kHwSpecialTableEntry = 15;

// Single entries of the pixel tables, written outside the slot walk: the
// view's 16-byte descriptor into the resource table at `position` (with its
// relocation when the view has video memory), or a 16-byte sampler
// descriptor into the sampler table (as it is, without a border-colour
// relocation: the special samplers have none). Each is followed by the
// range the stage reads and the table's address register, in heap mode
// through a fresh heap-1 slot. Nothing is written for a null view or
// descriptor, a position past the table, or a table whose video memory
// cannot be had.
void __glQ7ExcWritePixelResourceEntry(HwContext* hwc, uint32_t position,
                                      const HwResourceView* view);
void __glQ7ExcWritePixelSamplerEntry(HwContext* hwc, uint32_t position, const void* descriptor);

// Frees the descriptor tables' video memory; a second call frees nothing.
void __glQ7ExcFreeStageTables(HwContext* hwc);
