// The shader stage groups: for the vertex, geometry and pixel stages the
// per-mode block, the bound shader's register block and code packet, its
// constant buffers and the two descriptor tables through which it reads
// textures (resource table) and samplers (sampler table).
#include "device/stage_groups.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "device/emit_groups.h"
#include "device/emit_packets.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "gl/context.h"
#include "hwlayer/context_state.h"
#include "hwlayer/engine2d.h"
#include "hwlayer/shader_buffers.h"
#include "hwlayer/stage_registers.h"
#include "hwlayer/stage_resources.h"
#include "hwlayer/upload.h"
#include "hwlayer/views.h"
#include "platform/os.h"

namespace {

HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }
CommandManager* cmOf(HwContext* hwc) { return hwc->head.commandManager; }
uint32_t*& cursorOf(HwContext* hwc) { return hwc->emit.cursor; }

// What differs between the stages: registers, relocation types and the code
// packet's shape.
struct StageRegs {
  uint32_t block;
  uint32_t constantBase;      // constant buffer s at block.(constantBase + s)
  uint32_t constantType;      // relocation of the constant buffers
  uint32_t sizeFirst;         // first of the eight size registers
  uint32_t usedSlots;         // the used-slot register
  uint32_t codeWords;         // the code packet
  uint32_t codeAddressWord;   // its address word
  uint32_t codeType;
  uint32_t resourceTableReg, resourceTableType, resourceEntryType;
  uint32_t samplerTableReg, samplerTableType, samplerEntryType;
};
constexpr StageRegs kStages[3] = {
    {13, 7, 11, 27, 35, 7, 4, 6, 37, 7, 8, 38, 9, 10},
    {14, 5, 29, 25, 33, 7, 4, 24, 35, 25, 26, 36, 27, 28},
    {18, 4, 41, 24, 32, 35, 10, 36, 34, 37, 38, 35, 39, 40},
};
static_assert(kStages[2].codeWords <= kScVariantBlockWords);
constexpr uint32_t kGeometryRegisterWords = 15;
constexpr uint32_t kConstantSlots = 16;  // 0-14 uniform buffers, 15 the immediate block
constexpr uint32_t kImmediateSlot = 15;

HwShader* shaderOf(HwContext* hwc, int k) {
  const HwShaderValidationState& s = hwc->shaderValidation;
  return k == 0 ? s.vertexShader : k == 1 ? s.geometryShader : s.pixelShader;
}
ScCompiledShader* variantOf(const HwShader* shader) {
  return shader && shader->compileState ? shader->compileState->currentVariant : nullptr;
}
uint16_t constantSlotsOf(const EmitDirtyState& d, int k) {
  return k == 0 ? d.vertexConstantSlots : k == 1 ? d.geometryConstantSlots : d.pixelConstantSlots;
}
void noteFence(HwContext* hwc, int k) {
  (k == 2 ? hwc->hazards.pixelFenceNote : hwc->hazards.vertexFenceNote) = 1;
}

// ---- blocks and code --------------------------------------------------------------------

// The stage's per-mode block of the current index (0 or 1).
void copyModeBlock(HwContext* hwc, int k, uint32_t index) {
  const CilStageMemory& s = hwc->stages[k];
  const uint32_t* block = index ? s.blockB : s.blockA;
  const uint32_t words = std::min<uint32_t>(index ? s.blockBWords : s.blockAWords, 9);
  if (block) __glQ7ExcCopyWords(cursorOf(hwc), block, words);
}

// The block's length is in bytes but for the pixel stage's (in words); the
// geometry stage's is 15 words once built.
void copyRegisterBlock(HwContext* hwc, int k, const HwShader* shader) {
  uint32_t words = k == 2 ? shader->blockLength : shader->blockLength / 4;
  words = std::min(words, k == 1 ? kGeometryRegisterWords : kCilShaderBlockWords);
  __glQ7ExcCopyWords(cursorOf(hwc), shader->block, words);
}

// The variant's prepared code packet with the code address in its place.
void copyCodePacket(HwContext* hwc, int k, const ScCompiledShader* v) {
  const StageRegs& r = kStages[k];
  uint32_t*& cursor = cursorOf(hwc);
  uint32_t* packet = cursor;
  __glQ7ExcCopyWords(cursor, v->stageBlock, r.codeWords);
  __SvcAllocation* a = v->codeAllocation.allocation;
  packet[r.codeAddressWord] = a ? uint32_t(mmGetAllocationAddress(a)) : 0;
  __glQ7ExcRelocate(cmOf(hwc), a, kEmitRead, r.codeType, 0, 0, packet + r.codeAddressWord);
}

// Steps 1 of a group: bit 0 the mode block, bit 1 the register block, bit 2
// the code packet. The geometry stage's extra block is its caller's.
void copyShaderWords(HwContext* hwc, int k, uint16_t bits, const HwShader* shader) {
  if ((bits & kEmitStageRegisters) && shader) copyRegisterBlock(hwc, k, shader);
  if (bits & kEmitStageCodeAddress)
    if (const ScCompiledShader* v = variantOf(shader)) copyCodePacket(hwc, k, v);
}

// ---- descriptor tables --------------------------------------------------------------------

enum class Table { Resource, Sampler };

MmMemoryFields& tableMemory(HwContext* hwc, int k, Table t) {
  return t == Table::Resource ? hwc->stageTables.resourceTable[k]
                              : hwc->stageTables.samplerTable[k];
}

bool ensureTable(HwContext* hwc, MmMemoryFields& memory) {
  if (memory.allocation) return true;
  MmResourceRequest request{};
  request.size = kHwStageTableBytes;
  request.placementHint = 2;
  request.memory = &memory;
  return int32_t(mmAllocResource(deviceOf(hwc), &request)) >= 0 && memory.allocation;
}

// The 16 bytes of a shader-resource view that a table entry takes: the
// address and format word, the size word, the dimension word and the level
// and slice word.
constexpr uint32_t kViewEntryWord = 2;
const uint8_t* viewEntry(const HwResourceView* v) {
  return reinterpret_cast<const uint8_t*>(v->srv.descriptor + kViewEntryWord);
}
__SvcAllocation* viewAllocation(const HwResourceView* v) {
  const CilResource* r = v ? v->resource : nullptr;
  return r && r->allocations && r->allocationCount ? r->allocations[0].allocation : nullptr;
}

// The view a slot reads: the one bound to the slot, else its unit's.
const HwResourceView* slotView(HwContext* hwc, int k, uint32_t slot, uint32_t unit) {
  if (slot < kHwStageTextureSlots && hwc->stageTextures[k][slot])
    return hwc->stageTextures[k][slot];
  return hwc->emit.resources.views[unit];
}

// A stencil view of the pixel stage is sampled through a companion format:
// format 49 as 61 with twice the width, 56 as 35 with half of it.
constexpr uint8_t kStencilFlag = 0x08;  // entry byte 10
void patchStencilEntry(uint8_t* e) {
  if (!(e[10] & kStencilFlag)) return;
  const uint8_t format = e[3] & 0x7F;
  if (format != 49 && format != 56) return;
  e[3] = uint8_t((e[3] & 0x80) | (format == 49 ? 61 : 35));
  uint16_t w;
  memcpy(&w, e + 4, 2);
  uint32_t width = w & 0x7FFF;
  width = format == 49 ? std::min<uint32_t>(2 * width, 0x7FFF) : std::max<uint32_t>(width / 2, 1);
  w = uint16_t((w & 0x8000) | width);
  memcpy(e + 4, &w, 2);
}

// One slot taking part in a table: its table position (the shader slot)
// and its unit.
struct TableSlot {
  uint32_t position, unit;
};

// Heap mode with a heap-1 allocation to place the pixel tables in.
CilSlotHeap* pixelTableHeap(HwContext* hwc) {
  HwDevice* device = deviceOf(hwc);
  CilSlotHeap* heap = device->options.Q7GDW_BLOCKPOOL ? device->hw.slotHeaps[0] : nullptr;
  return heap && heap->bitmap && heap->allocation.allocation ? heap : nullptr;
}

// Uploads `count` 16-byte entries into a table from table position `first`
// on; answers where the upload landed in the command stream (each entry at
// its offset from there), or null when nothing was written.
uint32_t* uploadEntries(HwContext* hwc, MmMemoryFields& memory, uint32_t first,
                        const void* const* sources, uint32_t* offsets, uint32_t count) {
  CilSurfaceEntry destination{memory.allocation, 0, 0};
  CilBufferPieces pieces{sources, offsets, count};
  CilLinearTransfer transfer{};
  transfer.destination = &destination;
  transfer.destinationOffsetBits = first * kHwStageTableEntryBytes * 8;
  transfer.pieces = &pieces;
  transfer.sizeBits = count * kHwStageTableEntryBytes * 8;
  uint32_t*& cursor = cursorOf(hwc);
  uint32_t* const packet = cursor;
  if (cilSetupBufferDescriptor(deviceOf(hwc), &transfer, &cursor) != 0) return nullptr;
  return packet;
}

// Uploads one run of consecutive positions and registers each entry's
// relocation where the entry lands in the command stream; `addressRange`
// follows it with the range the stage reads.
void writeRun(HwContext* hwc, int k, Table t, const TableSlot* run, uint32_t count,
              bool addressRange) {
  const StageRegs& r = kStages[k];
  MmMemoryFields& memory = tableMemory(hwc, k, t);
  if (!ensureTable(hwc, memory)) return;
  uint8_t entries[kHwStageTableEntries][kHwStageTableEntryBytes] = {};
  const void* sources[kHwStageTableEntries];
  uint32_t offsets[kHwStageTableEntries];
  __SvcAllocation* relocated[kHwStageTableEntries] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const TableSlot& s = run[i];
    if (t == Table::Resource) {
      if (const HwResourceView* v = slotView(hwc, k, s.position, s.unit)) {
        memcpy(entries[i], viewEntry(v), kHwStageTableEntryBytes);
        if (k == 2) patchStencilEntry(entries[i]);
        relocated[i] = viewAllocation(v);
      }
    } else {
      HwUnitSamplerState& sampler = hwc->unitSamplers[s.unit];
      const HwSamplerRecord* border = __glQ7ExcUnitBorderTable(hwc, &sampler);
      __SvcAllocation* a = border ? border->memory.allocation : nullptr;
      uint32_t word1;
      memcpy(&word1, sampler.descriptor + 4, 4);
      const uint32_t address = a ? uint32_t(mmGetAllocationAddress(a) >> 8) : 0;
      word1 = (word1 & ~0xFFFFFFu) | (address & 0xFFFFFF);
      memcpy(sampler.descriptor + 4, &word1, 4);
      memcpy(entries[i], sampler.descriptor, kHwStageTableEntryBytes);
      relocated[i] = a;
    }
    sources[i] = entries[i];
    offsets[i] = i * kHwStageTableEntryBytes;
  }
  const uint32_t first = run[0].position;
  uint32_t* const packet = uploadEntries(hwc, memory, first, sources, offsets, count);
  if (!packet) return;
  uint32_t*& cursor = cursorOf(hwc);
  for (uint32_t i = 0; i < count; ++i) {
    if (!relocated[i]) continue;
    uint32_t* entry = packet + offsets[i] / 4;
    if (t == Table::Resource)
      __glQ7ExcRelocate(cmOf(hwc), relocated[i], kEmitRead, r.resourceEntryType, run[i].position,
                        0, entry);
    else  // the border-colour address in word 1; the offset field names the position
      __glQ7ExcRelocate(cmOf(hwc), relocated[i], kEmitRead, r.samplerEntryType, 0,
                        run[i].position, entry + 1);
  }
  if (addressRange)
    cilEmitAddressRange(deviceOf(hwc), &memory, count * kHwStageTableEntryBytes,
                        first * kHwStageTableEntryBytes, &cursor);
}

// In heap mode the whole pixel table goes on into a fresh heap-1 slot of its
// client (the engine copies the 256 bytes), so that draws already recorded
// keep reading the table as it was. The slot's offset, or kCilSlotHeapFailed
// when the heap cannot give one (the table is then read where it is).
uint32_t copyToHeapSlot(HwContext* hwc, Table t, MmMemoryFields& memory, CilSlotHeap* heap) {
  HwDevice* device = deviceOf(hwc);
  const CilStageMemory& stage = hwc->stages[2];
  const int32_t client = t == Table::Resource ? stage.heapResourceEntry : stage.heapSamplerEntry;
  if (client == kCilNoHeapEntry || !ensureTable(hwc, memory)) return kCilSlotHeapFailed;
  uint32_t slot = cilAllocHeapSlot(device, 1, uint32_t(client), 1);
  if (slot == kCilSlotHeapFailed) {
    cilResetSlotHeap(device, 1);
    slot = cilAllocHeapSlot(device, 1, uint32_t(client), 1);
    if (slot == kCilSlotHeapFailed) return kCilSlotHeapFailed;
  }
  const uint32_t offset = slot * kCilSlotBytes;
  CilSurfaceEntry from{memory.allocation, 0, 0};
  CilSurfaceEntry to{heap->allocation.allocation, 0, 0};
  CilLinearTransfer copy{};
  copy.destination = &to;
  copy.destinationOffsetBits = offset * 8;
  copy.source = &from;
  copy.sizeBits = kHwStageTableBytes * 8;
  if (cilWrite2dBufferCopy(device, &copy, &cursorOf(hwc)) != kStatusSuccess)
    return kCilSlotHeapFailed;
  return offset;
}

void writeTableAddress(HwContext* hwc, int k, Table t, CilSlotHeap* heap);

// Writes the taking slots in runs of consecutive positions, then (when a
// slot took part, or `always`) the table's address register.
void writeTable(HwContext* hwc, int k, Table t, const TableSlot* slots, uint32_t n, bool always) {
  CilSlotHeap* heap = k == 2 ? pixelTableHeap(hwc) : nullptr;
  for (uint32_t i = 0; i < n;) {
    uint32_t j = i + 1;
    while (j < n && slots[j].position == slots[j - 1].position + 1) ++j;
    writeRun(hwc, k, t, slots + i, j - i, !heap);
    i = j;
  }
  if (!n && !always) return;
  writeTableAddress(hwc, k, t, heap);
}

// The table's address register; in heap mode (`heap`) the table is first
// copied into a fresh heap-1 slot, which the register then names.
void writeTableAddress(HwContext* hwc, int k, Table t, CilSlotHeap* heap) {
  const StageRegs& r = kStages[k];
  MmMemoryFields& memory = tableMemory(hwc, k, t);
  __SvcAllocation* a = memory.allocation;
  uint32_t offset = 0;
  if (heap) {
    offset = copyToHeapSlot(hwc, t, memory, heap);
    if (offset != kCilSlotHeapFailed) {
      a = heap->allocation.allocation;
    } else {
      // Without a slot the table is read in place, over the range it holds.
      offset = 0;
      cilEmitAddressRange(deviceOf(hwc), &memory, kHwStageTableBytes, 0, &cursorOf(hwc));
    }
  }
  uint32_t*& cursor = cursorOf(hwc);
  *cursor++ = __glQ7ExcRegHeader(r.block, t == Table::Resource ? r.resourceTableReg
                                                                : r.samplerTableReg);
  __glQ7ExcWriteAddress(cursor, cmOf(hwc), a,
                        a ? uint32_t(mmGetAllocationAddress(a)) + offset : 0, kEmitRead,
                        t == Table::Resource ? r.resourceTableType : r.samplerTableType, 0,
                        offset);
  noteFence(hwc, k);
}

// The slots 0-15 of a stage up to its highest (every one of 0-15 when
// `upToLast` is false) whose unit is below 48 and selected by `mask`.
uint32_t takingSlots(const HwContext* hwc, int k, uint64_t mask, bool upToLast,
                     TableSlot (&out)[kHwStageTableEntries]) {
  const EmitStageResources& s = hwc->emit.resources.stages[k];
  if (!s.present) return 0;
  const int32_t last = upToLast ? std::min<int32_t>(s.highestSlot, kHwStageTableEntries - 1)
                                : int32_t(kHwStageTableEntries) - 1;
  uint32_t n = 0;
  for (int32_t slot = 0; slot <= last; ++slot) {
    const uint32_t unit = s.hasMap ? s.unitOfSlot[slot] : uint32_t(slot);
    if (unit < kEmitUnits && (mask >> unit & 1)) out[n++] = {uint32_t(slot), unit};
  }
  return n;
}

void emitTable(GLContext*, HwContext* hwc, EmitDirtyState* dirty, uint32_t all, int k, Table t) {
  if (k < 0) return;
  const bool resource = t == Table::Resource;
  uint64_t mask = resource ? dirty->unitResourceMask : dirty->unitSamplerMask;
  if (!mask && !all) return;
  if (all) mask = kEmitAllUnits;
  // The pixel sampler table forces every unit only for GLSL programs.
  const HwDrawState& d = hwc->draw;
  if (k == 2 && !resource && all && d.fragmentMode != kStageModeGlsl &&
      d.prevFragmentMode != kStageModeGlsl)
    mask = dirty->unitSamplerMask;
  // Resource tables end at the stage's highest slot; sampler tables walk all
  // 16 slots (the pixel one without a map: the units of its mask).
  const bool upToLast = resource;
  TableSlot slots[kHwStageTableEntries];
  const uint32_t n = takingSlots(hwc, k, mask, upToLast, slots);
  writeTable(hwc, k, t, slots, n, resource && k == 2);
}

// ---- texture-size table ------------------------------------------------------------------

constexpr uint32_t kSizeTableTag = 0x44513730;  // "DQ70"
constexpr uint32_t kSizeEntryWords = 4;

bool needsSizes(const ScCompiledShader* v) {
  if (!v) return false;
  for (uint32_t i = 0; i < 16; ++i)
    if ((v->samplerSlotMask >> i & 1) && v->sizeTableIndex[i] != kScNoSizeEntry) return true;
  return false;
}

// {w, h, d or layers, levels} of a view by its kind.
void sizeEntry(const HwResourceView* v, uint32_t* e) {
  const CilResource* r = v->resource;
  if (!r) return;
  const uint32_t levels = v->viewLevels;
  const uint32_t shift = std::min<uint32_t>(r->levelCount ? v->subresource % r->levelCount : 0, 31);
  const uint32_t w = std::max(r->width >> shift, 1u), h = std::max(r->height >> shift, 1u),
                 d = std::max(r->depth >> shift, 1u), layers = v->sliceCount;
  e[3] = levels;
  switch (v->viewKind) {
    case 1: case 2: e[0] = w; break;
    case 5: e[0] = w, e[1] = h, e[2] = d; break;
    case 6: e[0] = w, e[1] = h; break;
    case 7: e[0] = w, e[1] = layers; break;
    case 8: case 9: case 10: e[0] = w, e[1] = h, e[2] = layers; break;
    case 0: break;
    default: {
      if (v->viewKind >= 12) break;
      // A stencil view is sampled through its companion format (see the
      // resource table), whose width differs.
      const uint8_t* entry = viewEntry(v);
      const uint32_t format = entry[3] & 0x7F;
      const bool stencil = entry[10] & kStencilFlag;
      e[0] = stencil && format == 49 ? 2 * w : stencil && format == 56 ? std::max(w / 2, 1u) : w;
      e[1] = h;
    }
  }
}

// ---- non-GLSL constants ------------------------------------------------------------------

constexpr uint32_t kConstantHeap = 2;

HwConstantStore& storeOf(HwContext* hwc, int k) { return hwc->stageTables.constants[k == 2]; }

void markLine(HwConstantStore& store, uint32_t line, const float* value) {
  memcpy(store.lines[line], value, sizeof store.lines[line]);
  store.changedLines[line / kHwConstantBlockLines] |= uint16_t(1u << (line % kHwConstantBlockLines));
}

constexpr uint32_t kClipBlock = kHwClipPlaneFirstLine / kHwConstantBlockLines;
constexpr uint32_t kClipShift = kHwClipPlaneFirstLine % kHwConstantBlockLines;
constexpr uint32_t kClipPlanes = (1u << kHwClipPlaneImages) - 1;
static_assert(kClipShift + kHwClipPlaneImages <= kHwConstantBlockLines);

// The user clip planes the stage's current vertex variant computes
// distances for.
uint32_t clippedPlanes(const HwShader* shader) {
  const ScCompiledShader* v = shader ? variantOf(shader) : nullptr;
  return v && v->clipPresent ? v->vertexKey[0] & kClipPlanes : 0;
}

// The constants the emission keeps itself join the store as the stage's
// constants go out. Vertex: the line of each plane the variant clips by
// holds the plane (written again when it changed or the line held the
// constant file's value); a line that held a plane the variant no longer
// clips by takes the file's value back; the planes' changed bits are then
// done with. Pixel: the changed rectangle size constants.
void takeOwnConstants(HwContext* hwc, int k) {
  HwConstantStore& store = storeOf(hwc, k);
  if (k == 0) {
    uint16_t& changed = hwc->shaderValidation.clipPlaneChanged;
    const uint32_t wanted = clippedPlanes(shaderOf(hwc, 0));
    uint32_t changedPlanes = 0;
    if (changed & kHwClipPlaneConstantBits)
      for (uint32_t p = 0; p < kHwClipPlaneImages; ++p)
        if (changed >> (2 * p + 1) & 3) changedPlanes |= 1u << p;
    changed &= uint16_t(~kHwClipPlaneConstantBits);
    const uint32_t write = wanted & (~uint32_t(store.planesHeld) | changedPlanes);
    const uint32_t restore = store.planesHeld & ~wanted;
    for (uint32_t p = 0; p < kHwClipPlaneImages; ++p) {
      const uint32_t line = kHwClipPlaneFirstLine + p;
      if (write >> p & 1)
        markLine(store, line, hwc->unitTranslation.clipPlanes[p].plane);
      else if (restore >> p & 1)
        markLine(store, line, hwc->vertexConstantFile.slots[line]);
    }
    store.planesHeld = uint8_t((store.planesHeld | write) & ~restore);
    return;
  }
  HwUnitTranslationState& t = hwc->unitTranslation;
  static_assert(kHwRectangleSizeUnits <= kHwTranslatedUnits && kHwRectangleSizeUnits < 64);
  for (uint64_t m = t.rectangleSizeLines & ((uint64_t(1) << kHwRectangleSizeUnits) - 1); m;
       m &= m - 1) {
    const uint32_t unit = uint32_t(std::countr_zero(m));
    markLine(store, __glQ7ExcRectangleSizeLine(unit), t.rectangleSizes[unit]);
  }
  t.rectangleSizeLines = 0;
}

// The changed slots of the stage's constant file (where the fixed-function,
// ARB, ATI and EXT constant writers put their values) join the store; the
// file's changed marks are then done with.
void takeFileConstants(HwContext* hwc, int k) {
  HwConstantStore& store = storeOf(hwc, k);
  FfConstantFile& file = k == 0 ? hwc->vertexConstantFile : hwc->fragmentConstantFile;
  static_assert(kFfConstantSlots == kHwConstantBlocks * kHwConstantBlockLines);
  for (uint32_t z = 0; z < kHwConstantBlocks; ++z) {
    const uint16_t lines = uint16_t(file.dirty[z]);
    if (!lines) continue;
    for (uint32_t m = lines; m; m &= m - 1) {
      const uint32_t line = z * kHwConstantBlockLines + uint32_t(std::countr_zero(m));
      memcpy(store.lines[line], file.slots[line], sizeof store.lines[line]);
    }
    store.changedLines[z] |= lines;
    file.dirty[z] = 0;
    // A plane's line the file wrote holds the file's value now.
    if (k == 0 && z == kClipBlock)
      store.planesHeld = uint8_t(store.planesHeld & ~(lines >> kClipShift & kClipPlanes));
  }
}

// The store lines of block z that the stage's code reads: the program's
// own, and in the vertex stage those of the user clip planes its variant
// computes distances for (the planes' constants are read by the clip code
// the variant adds, not by the program).
uint16_t readLines(const HwShader* shader, int k, uint32_t z) {
  uint16_t lines = shader->storeConstants[z];
  if (k != 0 || z != kClipBlock) return lines;
  return uint16_t(lines | clippedPlanes(shader) << kClipShift);
}

// The blocks holding a line of readLines.
uint32_t readBlocks(const HwShader* shader, int k) {
  uint32_t blocks = shader->storeBlocks & 0xFFFF;
  if (k == 0 && readLines(shader, k, kClipBlock)) blocks |= 1u << kClipBlock;
  return blocks;
}

uint32_t changedBlocks(const HwConstantStore& store) {
  // Four blocks' changed words at a time: an unchanged store costs four tests.
  static_assert(kHwConstantBlocks % 4 == 0 && sizeof store.changedLines[0] == 2);
  uint32_t blocks = 0;
  for (uint32_t z = 0; z < kHwConstantBlocks; z += 4) {
    uint64_t four;
    memcpy(&four, &store.changedLines[z], sizeof four);
    if (!four) continue;
    for (uint32_t i = 0; i < 4; ++i)
      if (store.changedLines[z + i]) blocks |= 1u << (z + i);
  }
  return blocks;
}

// A stage's resource-table record that changed goes to video memory again.
// Returns whether it was written.
bool emitChangedResourceTable(HwContext* hwc, int k) {
  uint8_t& changed = hwc->stageTables.resourceTableChanged[k];
  if (!changed) return false;
  changed = 0;
  cilEmitStageResourceTable(deviceOf(hwc), &hwc->stages[k], &cursorOf(hwc));
  return true;
}

// The end of both constant emitters: the resource-table record, the stage's
// pending control bit and its fence flag.
void finishConstants(HwContext* hwc, int k) {
  emitChangedResourceTable(hwc, k);
  deviceOf(hwc)->stageControlPending &=
      ~(k == 0 ? kHwStageControlVertexPending : kHwStageControlPixelPending);
  noteFence(hwc, k);
}

int32_t uploadConstants(HwContext* hwc, __SvcAllocation* a, uint32_t offset, const void* data,
                        uint32_t bytes) {
  CilSurfaceEntry destination{};
  destination.allocation = a;
  CilUploadRequest request{};
  request.destination = &destination;
  request.destinationOffsetBits = offset * 8;
  request.data = data;
  request.sourceFlags = kCilUploadSystemMemory;
  request.sizeBits = bytes * 8;
  return int32_t(cilUploadData(deviceOf(hwc), &request, &cursorOf(hwc)));
}

void writeConstantAddress(HwContext* hwc, int k, uint32_t z, __SvcAllocation* a, uint32_t offset) {
  const StageRegs& r = kStages[k];
  uint32_t*& cursor = cursorOf(hwc);
  *cursor++ = __glQ7ExcRegHeader(r.block, r.constantBase + z);
  __glQ7ExcWriteAddress(cursor, cmOf(hwc), a, uint32_t(mmGetAllocationAddress(a)) + offset,
                        kEmitRead, r.constantType, z, offset);
}

// ---- the groups -----// ---- the groups ---------------------------------------------------------------------------

void stageTables(GLContext* gc, HwContext* hwc, int k, uint16_t bits) {
  EmitDirtyState* d = &hwc->emit.dirty;
  const uint32_t stage = k == 0 ? kProgramTypeVertex : k == 1 ? kProgramTypeGeometry
                                                              : kProgramTypePixel;
  const uint32_t all = (bits & kEmitStageRegisters) ? 1 : 0;
  if (all || d->unitResourceMask) __glQ7ExcWriteResourceTable(gc, hwc, d, all, stage);
  if (all || d->unitSamplerMask) {
    if (k == 2)
      __glQ7ExcEmitPixelSamplerTable(gc, hwc, d, all);
    else
      __glQ7ExcEmitStageSamplerTable(gc, hwc, d, all, stage);
  }
}

// A fixed-function or assembly program's constants, when its registers or
// its constants are to go out: through slot heap 2 in heap mode, else into
// the stage's constant store.
void nonGlslConstants(HwContext* hwc, uint16_t bits, uint32_t stage) {
  if (!(bits & (kEmitStageRegisters | kEmitStageConstants))) return;
  const HwDevice* device = deviceOf(hwc);
  const CilSlotHeap* heap = device->hw.slotHeaps[kConstantHeap - 1];
  const uint32_t all = (bits & kEmitStageRegisters) ? 1 : 0;
  if (device->options.Q7GDW_BLOCKPOOL && heap && heap->allocation.allocation)
    __glQ7ExcEmitStageConstantsHeap(hwc, all, stage);
  else
    __glQ7ExcEmitStageConstants(hwc, all, stage);
}

// One entry of a pixel table written by itself at `position`, with the
// entry relocation of `allocation` when there is one; then, as after a run,
// the range the stage reads (outside heap mode) and the table's address.
void writeSingleEntry(HwContext* hwc, Table t, uint32_t position, const void* entry,
                      __SvcAllocation* allocation) {
  constexpr int k = 2;
  if (position >= kHwStageTableEntries) return;
  MmMemoryFields& memory = tableMemory(hwc, k, t);
  if (!ensureTable(hwc, memory)) return;
  uint8_t bytes[kHwStageTableEntryBytes];
  memcpy(bytes, entry, sizeof bytes);
  const void* sources[1] = {bytes};
  uint32_t offsets[1] = {0};
  uint32_t* const packet = uploadEntries(hwc, memory, position, sources, offsets, 1);
  if (!packet) return;
  const uint32_t byteOffset = position * kHwStageTableEntryBytes;
  // Resource entries only: the type's base as patch id, the entry's place in
  // the table in the offset field.
  if (allocation && t == Table::Resource)
    __glQ7ExcRelocate(cmOf(hwc), allocation, kEmitRead, kStages[k].resourceEntryType, 0,
                      byteOffset, packet + offsets[0] / 4);
  CilSlotHeap* heap = pixelTableHeap(hwc);
  if (!heap)
    cilEmitAddressRange(deviceOf(hwc), &memory, kHwStageTableEntryBytes, byteOffset,
                        &cursorOf(hwc));
  writeTableAddress(hwc, k, t, heap);
}

}  // namespace

void __glQ7ExcEmitStageConstantBuffers(HwContext* hwc, uint32_t all, uint32_t stage) {
  const int k = __glQ7ExcStageIndex(stage);
  if (k < 0) return;
  const HwShader* shader = shaderOf(hwc, k);
  ScCompileState* state = shader ? shader->compileState : nullptr;
  if (!state) return;
  // The clip planes a GLSL vertex stage reads are the emission's own
  // constants too; their changed bits are done with here.
  if (k == 0) takeOwnConstants(hwc, 0);
  // Without its table this draw goes without slot 17; the rest goes out.
  MmMemoryFields* sizes = nullptr;
  bool fence = needsSizes(variantOf(shader)) && __glQ7ExcUploadTextureSizeTable(hwc, stage, &sizes);
  fence |= emitChangedResourceTable(hwc, k);
  if (fence) noteFence(hwc, k);
  const StageRegs& r = kStages[k];
  const uint16_t selected = all ? 0x7FFF : constantSlotsOf(hwc->emit.dirty, k);
  uint32_t sizeRegs[2 * 8] = {};
  bool written = false;
  uint32_t*& cursor = cursorOf(hwc);
  for (uint32_t s = 0; s < kConstantSlots; ++s) {
    if (!(shader->usedMask >> s & 1)) continue;
    ScConstantSlot& slot = state->constantSlots[s];
    if (!slot.used) continue;
    MmMemoryFields source{};
    uint32_t size = slot.entryCount;
    if (s == kImmediateSlot) {
      source.allocation = slot.resource.allocation;
    } else {
      const HwBuffer* buffer = hwc->stageTables.uniformBuffers[k][s];
      const CilResource* res = __glQ7ExcBufferResource(buffer);
      if (!(selected >> s & 1) || !res || !res->allocations || !res->allocationCount) continue;
      source.allocation = res->allocations[0].allocation;
      if (!size) size = buffer->size / 16;
    }
    // A slot with no storage or no constants has nothing to address.
    if (!source.allocation || !size || size > 0x10000) continue;
    cilEmitAddressRange(deviceOf(hwc), &source, size * 16, 0, &cursor);
    *cursor++ = __glQ7ExcRegHeader(r.block, r.constantBase + s);
    __glQ7ExcWriteAddress(cursor, cmOf(hwc), source.allocation,
                          uint32_t(mmGetAllocationAddress(source.allocation)), kEmitRead,
                          r.constantType, s, 0);
    const uint32_t shift = 16 * (s % 2);
    sizeRegs[2 * (s / 2)] |= (size - 1) << shift;
    sizeRegs[2 * (s / 2) + 1] |= 0xFFFFu << shift;
    written = true;
  }
  if (sizes && state->constantSlots[kScSizeTableSlot].used) {
    __SvcAllocation* a = sizes->allocation;
    cilEmitAddressRange(deviceOf(hwc), sizes, hwc->stageTables.sizeTableEntries[k] * 16, 0,
                        &cursor);
    *cursor++ = __glQ7ExcRegHeader(r.block, r.constantBase + kScSizeTableSlot);
    __glQ7ExcWriteAddress(cursor, cmOf(hwc), a, uint32_t(mmGetAllocationAddress(a)), kEmitRead,
                          r.constantType, kScSizeTableSlot, 0);
  }
  if (!written) return;
  __glQ7ExcWriteMaskedRegs(cursor, r.block, r.sizeFirst, sizeRegs, 8);
  __glQ7ExcWriteReg(cursor, r.block, r.usedSlots, shader->usedMask & 0xFFFF);
}

uint32_t __glQ7ExcUploadTextureSizeTable(HwContext* hwc, uint32_t stage, MmMemoryFields** out) {
  const int k = __glQ7ExcStageIndex(stage);
  if (out) *out = nullptr;
  const ScCompiledShader* v = k < 0 ? nullptr : variantOf(shaderOf(hwc, k));
  if (!v) return 0;
  HwStageTables& t = hwc->stageTables;
  const uint64_t entries = 5ull * v->sizeCountA + v->sizeCountB + 5;
  if (entries * 16 > 0x100000) return 0;
  const uint32_t bytes = uint32_t(entries * 16);
  if (entries > t.sizeTableEntries[k]) {
    // Grown for this program: a new system table and video memory.
    void* table = nullptr;
    if (osAllocMem(bytes, kSizeTableTag, &table) != 0 || !table) return 0;
    MmMemoryFields memory{};
    MmResourceRequest request{};
    request.size = bytes;
    request.placementHint = 2;
    request.explicitKind = kStages[k].constantType;
    request.memory = &memory;
    if (int32_t(mmAllocResource(deviceOf(hwc), &request)) < 0 || !memory.allocation) {
      osFreeMem(table);
      return 0;
    }
    if (t.sizeTable[k]) osFreeMem(t.sizeTable[k]);
    if (t.sizeTableMemory[k].allocation) mmFreeResource(deviceOf(hwc), &t.sizeTableMemory[k]);
    t.sizeTable[k] = static_cast<uint32_t*>(table);
    t.sizeTableMemory[k] = memory;
    t.sizeTableEntries[k] = uint32_t(entries);
  }
  uint32_t* table = t.sizeTable[k];
  memset(table, 0, bytes);
  const EmitStageResources& r = hwc->emit.resources.stages[k];
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t index = v->sizeTableIndex[i];
    // An index past the program's own table is the back end's fault: skipped.
    if (!(v->samplerSlotMask >> i & 1) || index == kScNoSizeEntry || index >= entries) continue;
    const uint32_t unit = r.hasMap ? r.unitOfSlot[i] : i;
    if (unit >= kEmitUnits) continue;
    if (const HwResourceView* view = hwc->emit.resources.views[unit])
      sizeEntry(view, table + kSizeEntryWords * index);
  }
  CilSurfaceEntry destination{};
  destination.allocation = t.sizeTableMemory[k].allocation;
  CilUploadRequest request{};
  request.destination = &destination;
  request.data = table;
  request.sourceFlags = kCilUploadSystemMemory;
  request.sizeBits = bytes * 8;
  if (int32_t(cilUploadData(deviceOf(hwc), &request, &cursorOf(hwc))) < 0) return 0;
  if (out) *out = &t.sizeTableMemory[k];
  return 1;
}

void __glQ7ExcEmitStageConstantsHeap(HwContext* hwc, uint32_t all, uint32_t stage) {
  const int k = __glQ7ExcStageIndex(stage);
  if (k != 0 && k != 2) return;
  takeFileConstants(hwc, k);
  takeOwnConstants(hwc, k);
  HwConstantStore& store = storeOf(hwc, k);
  const HwShader* shader = shaderOf(hwc, k);
  HwDevice* device = deviceOf(hwc);
  CilSlotHeap* heap = device->hw.slotHeaps[kConstantHeap - 1];
  __SvcAllocation* a = heap && heap->bitmap ? heap->allocation.allocation : nullptr;
  uint32_t blocks = changedBlocks(store);
  if (all && shader) blocks |= readBlocks(shader, k);
  for (uint32_t z = 0; shader && a && z < kHwConstantBlocks; ++z) {
    if (!(blocks >> z & 1)) continue;
    // A block goes out whole into a fresh slot: when one of its lines that
    // the program reads changed, or, forced, whenever the program reads it
    // (the stage's registers then point at the new program's blocks).
    const uint16_t used = readLines(shader, k, z);
    if (!(all ? used : uint16_t(used & store.changedLines[z]))) continue;
    const int32_t client = hwc->stages[k].heap2Entries[z];
    if (client == kCilNoHeapEntry) continue;
    uint32_t slot = cilAllocHeapSlot(device, kConstantHeap, uint32_t(client), 1);
    if (slot == kCilSlotHeapFailed) {
      cilResetSlotHeap(device, kConstantHeap);
      slot = cilAllocHeapSlot(device, kConstantHeap, uint32_t(client), 1);
      if (slot == kCilSlotHeapFailed) continue;
    }
    const uint32_t offset = slot * kCilSlotBytes;
    const float* source = store.lines[z * kHwConstantBlockLines];
    if (heap->mapped && heap->mapping)
      memcpy(static_cast<uint8_t*>(heap->mapping) + offset, source, kHwConstantBlockBytes);
    else if (uploadConstants(hwc, a, offset, source, kHwConstantBlockBytes) < 0)
      continue;
    writeConstantAddress(hwc, k, z, a, offset);
    store.changedLines[z] = 0;  // the whole block is current in its slot
  }
  finishConstants(hwc, k);
}

void __glQ7ExcEmitStageConstants(HwContext* hwc, uint32_t all, uint32_t stage) {
  const int k = __glQ7ExcStageIndex(stage);
  if (k != 0 && k != 2) return;
  takeFileConstants(hwc, k);
  takeOwnConstants(hwc, k);
  HwConstantStore& store = storeOf(hwc, k);
  const HwShader* shader = shaderOf(hwc, k);
  CilStageMemory& memory = hwc->stages[k];
  __SvcAllocation* a = memory.constantStore.allocation;
  const uint32_t base = memory.constantOffsets[0];
  uint32_t blocks = changedBlocks(store);
  if (all && shader) blocks |= readBlocks(shader, k);
  uint32_t written = 0;
  if (!shader || !a) blocks = 0;
  for (; blocks; blocks &= blocks - 1) {
    const uint32_t z = uint32_t(std::countr_zero(blocks));
    uint16_t lines = readLines(shader, k, z);
    if (!all) lines &= store.changedLines[z];
    // One upload per run of consecutive lines wanted: a line the program
    // does not read is not uploaded, and keeps its change for the program
    // that reads it.
    uint16_t uploaded = 0;
    for (uint32_t rest = lines; rest;) {
      const uint32_t first = uint32_t(std::countr_zero(rest));
      const uint32_t count = uint32_t(std::countr_one(rest >> first));
      const uint32_t line = z * kHwConstantBlockLines + first;
      if (uploadConstants(hwc, a, base + line * 16, store.lines[line], count * 16) < 0) break;
      const uint32_t run = ((1u << count) - 1) << first;
      uploaded = uint16_t(uploaded | run);
      rest &= ~run;
    }
    if (!uploaded) continue;
    store.changedLines[z] &= uint16_t(~uploaded);
    written |= 1u << z;
  }
  for (; written; written &= written - 1) {
    const uint32_t z = uint32_t(std::countr_zero(written));
    const uint32_t offset = z * kHwConstantBlockBytes + base;
    cilEmitAddressRange(deviceOf(hwc), &memory.constantStore, kHwConstantBlockBytes, offset,
                        &cursorOf(hwc));
    writeConstantAddress(hwc, k, z, a, offset);
  }
  finishConstants(hwc, k);
}

void __glQ7ExcWriteResourceTable(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty,
                                 uint32_t all, uint32_t stage) {
  emitTable(gc, hwc, dirty, all, __glQ7ExcStageIndex(stage), Table::Resource);
}

void __glQ7ExcEmitStageSamplerTable(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty,
                                    uint32_t all, uint32_t stage) {
  const int k = __glQ7ExcStageIndex(stage);
  if (k == 0 || k == 1) emitTable(gc, hwc, dirty, all, k, Table::Sampler);
}

void __glQ7ExcEmitPixelSamplerTable(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty,
                                    uint32_t all) {
  emitTable(gc, hwc, dirty, all, 2, Table::Sampler);
}

void __glQ7ExcWritePixelResourceEntry(HwContext* hwc, uint32_t position,
                                      const HwResourceView* view) {
  if (view) writeSingleEntry(hwc, Table::Resource, position, viewEntry(view), viewAllocation(view));
}

void __glQ7ExcWritePixelSamplerEntry(HwContext* hwc, uint32_t position, const void* descriptor) {
  if (descriptor) writeSingleEntry(hwc, Table::Sampler, position, descriptor, nullptr);
}

void __glQ7ExcFreeStageTables(HwContext* hwc) {
  HwStageTables& t = hwc->stageTables;
  for (int k = 0; k < 3; ++k) {
    for (MmMemoryFields* m : {&t.resourceTable[k], &t.samplerTable[k], &t.sizeTableMemory[k]})
      if (m->allocation) {
        mmFreeResource(deviceOf(hwc), m);
        m->allocation = nullptr;
      }
    if (t.sizeTable[k]) osFreeMem(t.sizeTable[k]);
    t.sizeTable[k] = nullptr;
    t.sizeTableEntries[k] = 0;
  }
}

namespace {

// The bodies of the stage groups, out of line: most draws change nothing of
// a stage, and their groups return after one test.
[[gnu::noinline]] void emitVertexStage(GLContext* gc, HwContext* hwc) {
  EmitDirtyState& d = hwc->emit.dirty;
  const uint16_t bits = d.vertexStageBits;
  const bool glsl = hwc->draw.vertexMode == kStageModeGlsl;
  if (bits & kEmitStageModeBlock) copyModeBlock(hwc, 0, hwc->shaderValidation.vertexModeIndex);
  copyShaderWords(hwc, 0, bits, shaderOf(hwc, 0));
  if (glsl && ((bits & kEmitStageRegisters) || d.vertexConstantSlots))
    __glQ7ExcEmitStageConstantBuffers(hwc, bits & kEmitStageRegisters, kProgramTypeVertex);
  if (!glsl) nonGlslConstants(hwc, bits, kProgramTypeVertex);
  // Fixed-function and assembly vertex programs read no tables.
  if (glsl) stageTables(gc, hwc, 0, bits);
  d.vertexStageBits = 0;
  d.vertexConstantSlots = 0;
}

[[gnu::noinline]] void emitGeometryStage(GLContext* gc, HwContext* hwc) {
  EmitDirtyState& d = hwc->emit.dirty;
  const uint16_t bits = d.geometryStageBits;
  if (bits & kEmitStageModeBlock) {
    const uint32_t index = hwc->shaderValidation.geometryActive ? 1 : 0;
    copyModeBlock(hwc, 1, index);
    const uint32_t* extra = hwc->stages[1].geometryBlocks[index];
    if (extra[0]) __glQ7ExcCopyWords(cursorOf(hwc), extra, 3);
  }
  if (const HwShader* shader = shaderOf(hwc, 1)) {
    copyShaderWords(hwc, 1, bits, shader);
    if ((bits & kEmitStageRegisters) || d.geometryConstantSlots)
      __glQ7ExcEmitStageConstantBuffers(hwc, bits & kEmitStageRegisters, kProgramTypeGeometry);
    stageTables(gc, hwc, 1, bits);
  }
  d.geometryStageBits = 0;
  d.geometryConstantSlots = 0;
}

[[gnu::noinline]] void emitPixelStage(GLContext* gc, HwContext* hwc) {
  EmitDirtyState& d = hwc->emit.dirty;
  const uint16_t bits = d.pixelStageBits;
  if (bits & kEmitStageModeBlock) copyModeBlock(hwc, 2, hwc->shaderValidation.pixelModeIndex);
  copyShaderWords(hwc, 2, bits, shaderOf(hwc, 2));
  if (hwc->draw.fragmentMode == kStageModeGlsl &&
      ((bits & kEmitStageRegisters) || d.pixelConstantSlots))
    __glQ7ExcEmitStageConstantBuffers(hwc, bits & kEmitStageRegisters, kProgramTypePixel);
  if (hwc->draw.fragmentMode != kStageModeGlsl) nonGlslConstants(hwc, bits, kProgramTypePixel);
  // The pixel stage reads its tables in every mode.
  stageTables(gc, hwc, 2, bits);
  d.pixelStageBits = 0;
  d.pixelConstantSlots = 0;
}

}  // namespace

void __glQ7ExcEmitVertexStageGroup(GLContext* gc, HwContext* hwc) {
  const EmitDirtyState& d = hwc->emit.dirty;
  hwc->stages[0].shader = shaderOf(hwc, 0);  // the stage memory's bound shader
  // Nothing of the stage changed: one test of its words.
  if (d.vertexStageBits || d.vertexConstantSlots || d.unitResourceMask || d.unitSamplerMask)
    emitVertexStage(gc, hwc);
}

void __glQ7ExcEmitGeometryStageGroup(GLContext* gc, HwContext* hwc) {
  hwc->stages[1].shader = shaderOf(hwc, 1);  // the stage memory's bound shader
  if (hwc->emit.dirty.geometryStageBits) emitGeometryStage(gc, hwc);
}

void __glQ7ExcEmitPixelStageGroup(GLContext* gc, HwContext* hwc) {
  const EmitDirtyState& d = hwc->emit.dirty;
  hwc->stages[2].shader = shaderOf(hwc, 2);  // the stage memory's bound shader
  if (d.pixelStageBits || d.pixelConstantSlots || d.unitResourceMask || d.unitSamplerMask)
    emitPixelStage(gc, hwc);
}
