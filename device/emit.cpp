// The state emission driver: before every hardware draw the dirty register
// groups are staged in the engine's staging area, then committed into one
// command together with room for the draw packet. Also the stand-alone
// command bracket, the address re-emission after a flush, the stage control
// writes and the chip-image dump packet.
#include "device/emit.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "device/emit_group_work.h"
#include "device/emit_groups.h"
#include "device/emit_packets.h"
#include "device/hwcontext.h"
#include "gl/context.h"
#include "hwlayer/context_state.h"
#include "hwlayer/emit_services.h"
#include "platform/hwdevice.h"
#include "platform/mm.h"

namespace {

// The most one emission's command may take: half a command buffer, so that
// it fits behind any prologue once the buffer before it is flushed.
constexpr uint32_t kEmitMaxCommandDwords = kCmBufferDwords / 2;
static_assert(kEmitMaxCommandDwords * 4 <= kCmStagingBytes, "a command's words can be staged");

HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }

void closeStaging(HwContext* hwc) { hwc->emit.stagingStart = hwc->emit.cursor = nullptr; }

uint32_t stagedDwords(const HwContext* hwc) {
  return uint32_t(hwc->emit.cursor - hwc->emit.stagingStart);
}

// An address block of the re-emission: registers group.index.. taking the
// patch ids of `type` from `firstEntry` on.
struct AddressBlock {
  uint8_t group;
  uint8_t index;
  uint8_t count;
  uint8_t type;
  uint8_t access;
  uint8_t firstEntry;
};

constexpr AddressBlock kIndexBufferBlock = {2, 1, 1, 4, kEmitRead, 0};

// The blocks behind the index buffer's, in the order they are written.
constexpr auto kAddressBlocks = [] {
  std::array<AddressBlock, 50> rows{};
  size_t n = 0;
  for (uint8_t i = 0; i < 32; ++i) rows[n++] = {12, uint8_t(4 * i), 1, 3, kEmitRead, i};
  rows[n++] = {13, 5, 1, 6, kEmitRead, 0};     // vertex shader code
  rows[n++] = {13, 7, 20, 11, kEmitRead, 0};   // vertex constant buffers
  rows[n++] = {16, 8, 4, 32, kEmitRead, 0};    // constant buffers of program 0xFFF9
  rows[n++] = {17, 12, 4, 34, kEmitRead, 0};   // constant buffers of program 0xFFF8
  rows[n++] = {18, 2, 1, 36, kEmitRead, 0};    // pixel shader code
  rows[n++] = {18, 4, 20, 41, kEmitRead, 0};   // pixel constant buffers
  rows[n++] = {4, 7, 1, 46, kEmitWrite, 0};    // depth companion
  rows[n++] = {8, 12, 1, 44, kEmitWrite, 0};   // depth surface
  rows[n++] = {8, 14, 1, 45, kEmitWrite, 0};   // stencil surface
  for (uint8_t i = 0; i < 8; ++i) rows[n++] = {9, uint8_t(11 + 2 * i), 1, 42, kEmitWrite, i};
  rows[n++] = {13, 1, 1, 47, kEmitWrite, 0};   // scratch buffer
  return n == rows.size() ? rows : decltype(rows){};
}();

constexpr uint32_t addressBlockDwords() {
  uint32_t n = 1 + kIndexBufferBlock.count + 2;  // with the index buffer's size
  for (const AddressBlock& b : kAddressBlocks) n += 1 + b.count;
  return n;
}
static_assert(kAddressBlocks.back().type == 47, "every address block is in the table");
static_assert(addressBlockDwords() == kEmitAddressBlockDwords);

uint32_t* emitAddressBlock(HwContext* hwc, CmPatchLookupEntry* table, uint32_t* cursor,
                           const AddressBlock& b) {
  return cilEmitAddressBlock(deviceOf(hwc), table, cursor, b.group, b.index, b.type, b.access,
                             b.firstEntry, b.count, 0);
}

// Steps 2 to 14 of the emission, in their order, called directly. A step
// with a test of its own is called only when the test finds work; a stage
// group with none only notes its stage's bound shader.
void emitGroups(GLContext* gc, HwContext* hwc) {
  const HwShaderValidationState& s = hwc->shaderValidation;
  if (__glQ7ExcVertexInputGroupHasWork(hwc)) __glQ7ExcEmitVertexInputGroup(gc, hwc);
  if (__glQ7ExcVertexStageGroupHasWork(hwc))
    __glQ7ExcEmitVertexStageGroup(gc, hwc);
  else
    hwc->stages[0].shader = s.vertexShader;
  if (__glQ7ExcGeometryStageGroupHasWork(hwc))
    __glQ7ExcEmitGeometryStageGroup(gc, hwc);
  else
    hwc->stages[1].shader = s.geometryShader;
  if (__glQ7ExcStreamOutGroupHasWork(hwc)) __glQ7ExcEmitStreamOutGroup(gc, hwc);
  if (__glQ7ExcRasterGroupHasWork(gc, hwc)) __glQ7ExcEmitRasterGroup(gc, hwc);
  if (__glQ7ExcPixelStageGroupHasWork(hwc))
    __glQ7ExcEmitPixelStageGroup(gc, hwc);
  else
    hwc->stages[2].shader = s.pixelShader;
  if (__glQ7ExcOutputMergerGroupHasWork(hwc)) __glQ7ExcEmitOutputMergerGroup(gc, hwc);
  // Steps 9 to 14 have nothing to do while the key and variant groups would
  // change nothing: their dirty words are clear, and so are the others'.
  if (__glQ7ExcKeyGroupsUnchanged(gc, hwc)) return;
  __glQ7ExcEmitStateKeyGroup(gc, hwc);
  __glQ7ExcEmitPixelVariantGroup(gc, hwc);
  if (__glQ7ExcLinkageGroupHasWork(hwc)) __glQ7ExcEmitLinkageGroup(gc, hwc);
  if (__glQ7ExcPixelConstantsGroupHasWork(hwc)) __glQ7ExcEmitPixelConstantsGroup(gc, hwc);
  __glQ7ExcEmitVertexVariantGroup(gc, hwc);
  if (__glQ7ExcSpecialTextureGroupHasWork(hwc)) __glQ7ExcEmitSpecialTextureGroup(gc, hwc);
  __glQ7ExcNoteKeyGroups(hwc);
}

}  // namespace

// ---- commands and staging --------------------------------------------------------------

void __glQ7ExcBeginCommand(HwContext* hwc, uint32_t dwords) {
  closeStaging(hwc);
  CommandManager* cm = hwc->head.commandManager;
  if (!cm) return;
  HwDevice* d = deviceOf(hwc);
  svcSetSubmitMode(d, 1);
  uint32_t* start = nullptr;
  CmCommandRequest request{0, int64_t(dwords), 0, 0, &start, d->submitMode};
  if (cmBeginCommand(cm, &request) != 0 || !start) {
    svcSetSubmitMode(d, 0);
    return;
  }
  hwc->emit.stagingStart = hwc->emit.cursor = start;
}

void __glQ7ExcEndCommand(HwContext* hwc) {
  CommandManager* cm = hwc->head.commandManager;
  if (cm && hwc->emit.stagingStart && hwc->emit.cursor) {
    CmCommandRequest request{0, hwc->emit.cursor - hwc->emit.stagingStart, 0, 0, nullptr, 0};
    cmEndCommand(cm, &request);
  }
  svcSetSubmitMode(deviceOf(hwc), 0);
  closeStaging(hwc);
}

namespace {

// The staging bracket runs inside the emission on every draw.
[[gnu::always_inline]] inline bool beginStateStaging(HwContext* hwc) {
  closeStaging(hwc);
  CommandManager* cm = hwc->head.commandManager;
  if (!cm) return false;
  uint32_t* area = nullptr;
  CmCommandRequest request{};
  request.writePointer = &area;
  if (cmBeginDirectWrite(cm, &request) != 0 || !area) return false;
  hwc->emit.stagingStart = hwc->emit.cursor = area;
  return true;
}

[[gnu::always_inline]] inline bool commitStagedState(HwContext* hwc, uint32_t stagedDwords,
                                                     uint32_t reserveDwords) {
  CommandManager* cm = hwc->head.commandManager;
  const uint32_t* staged = hwc->emit.stagingStart;
  if (!cm || !staged) {
    closeStaging(hwc);
    return false;
  }
  HwDevice* d = deviceOf(hwc);
  uint32_t* start = nullptr;
  // The command manager flushes a buffer that lacks room first; what still
  // cannot fit (nor could have been staged) is refused before anything is
  // written.
  if (uint64_t(stagedDwords) + reserveDwords <= kEmitMaxCommandDwords) {
    svcSetSubmitMode(d, 1);
    CmCommandRequest request{0, int64_t(stagedDwords) + reserveDwords, 0, 0, &start,
                             d->submitMode};
    if (cmBeginCommand(cm, &request) != 0) start = nullptr;
  }
  if (!start) {
    cmDiscardDirectWrite(cm);
    svcSetSubmitMode(d, 0);
    closeStaging(hwc);
    return false;
  }
  if (stagedDwords) memcpy(start, staged, size_t(stagedDwords) * 4);
  hwc->emit.stagingStart = start;
  hwc->emit.cursor = start + stagedDwords;
  cmEndDirectWrite(cm);
  return true;
}

// The commit of most draws: no flush due, and the room the last opening
// found still holds the command. False, with nothing changed, otherwise.
[[gnu::always_inline]] inline bool commitGrantedState(HwContext* hwc, uint32_t stagedDwords,
                                                      uint32_t reserveDwords) {
  CommandManager* cm = hwc->head.commandManager;
  const uint32_t* staged = hwc->emit.stagingStart;
  if (!cm || !staged || uint64_t(stagedDwords) + reserveDwords > kEmitMaxCommandDwords)
    return false;
  HwDevice* d = deviceOf(hwc);
  const uint32_t mode = d->submitMode;
  svcSetSubmitMode(d, 1);
  const CmCommandRequest request{0, int64_t(stagedDwords) + reserveDwords, 0, 0, nullptr,
                                 d->submitMode};
  uint32_t* start = cmCommitDirectWrite(cm, &request, staged, stagedDwords);
  if (!start) {
    d->submitMode = mode;
    return false;
  }
  hwc->emit.stagingStart = start;
  hwc->emit.cursor = start + stagedDwords;
  return true;
}

}  // namespace

bool __glQ7ExcBeginStateStaging(HwContext* hwc) { return beginStateStaging(hwc); }

bool __glQ7ExcCommitStagedState(HwContext* hwc, uint32_t stagedDwords, uint32_t reserveDwords) {
  return commitStagedState(hwc, stagedDwords, reserveDwords);
}

uint32_t __glQ7ExcDrawReserve(GLContext* gc, HwContext* hwc) {
  uint32_t reserve = kEmitDrawReserve;
  if (hwc->draw.instanceCount >= 2) ++reserve;
  if (gc->draw.drawRecord.indexCount == 0) --reserve;
  return reserve;
}

bool __glQ7ExcNeedsFlush(HwContext* hwc, uint32_t dwords) {
  CommandManager* cm = hwc->head.commandManager;
  return cm && cmNeedsFlush(cm, 0, dwords) != 0;
}

// ---- packets of the emission itself ----------------------------------------------------

void __glQ7ExcReemitAddresses(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  CmPatchLookupEntry* table = cmGetActiveAllocTable(hwc->head.commandManager);
  if (!table) return;
  uint32_t*& cursor = hwc->emit.cursor;
  cilEmitSlotAddresses(deviceOf(hwc), 1, &cursor);
  cursor = emitAddressBlock(hwc, table, cursor, kIndexBufferBlock);
  __glQ7ExcWriteReg(cursor, 2, 6, __glQ7ExcIndexBufferSize(hwc));
  for (const AddressBlock& b : kAddressBlocks) cursor = emitAddressBlock(hwc, table, cursor, b);

  dirty->unitResourceMask = kEmitAllUnits;
  if (hwc->draw.vertexMode == kStageModeGlsl)
    __glQ7ExcEmitStageResourceTable(gc, hwc, dirty, 0, kProgramTypeVertex);
  if (__glQ7ExcGeometryShaderBound(hwc))
    __glQ7ExcEmitStageResourceTable(gc, hwc, dirty, 0, kProgramTypeGeometry);
  __glQ7ExcEmitPixelResourceTable(gc, hwc, dirty, 0);
  dirty->unitResourceMask = 0;
}

void __glQ7ExcEmitStageControlWrites(GLContext*, HwContext* hwc) {
  struct Write {
    uint32_t pendingBit;
    uint32_t packet;
  };
  static constexpr Write kWrites[] = {
      {kHwStageControlVertexPending, kHwStageControlVertex},
      {kHwStageControlGeometryPending, kHwStageControlGeometry},
      {kHwStageControlPixelPending, kHwStageControlPixel},
  };
  HwDevice* d = deviceOf(hwc);
  if (!d->stageControlPending) return;
  for (const Write& w : kWrites)
    if (d->stageControlPending & w.pendingBit)
      __glQ7ExcCopyWords(hwc->emit.cursor, d->packetH[w.packet], 3);
  d->stageControlPending = 0;
}

void __glQ7ExcEmitChipImageDump(HwContext* hwc) {
  if (!deviceOf(hwc)->options.Q7GDW_DumpChipImagePerDraw) return;
  const bool ownCommand = !hwc->emit.cursor;
  if (ownCommand) {
    __glQ7ExcBeginCommand(hwc, 3);
    if (!hwc->emit.cursor) return;
  }
  __SvcAllocation* buffer = hwc->head.contextBuffer.allocation;
  uint32_t*& cursor = hwc->emit.cursor;
  *cursor++ = kEmitChipImageDumpHeader;
  __glQ7ExcWriteAddress(cursor, hwc->head.commandManager, buffer,
                        buffer ? uint32_t(mmGetAllocationAddress(buffer)) : 0, kEmitWrite,
                        kEmitChipImageDumpType, 0, 0);
  if (ownCommand) __glQ7ExcEndCommand(hwc);
}

// ---- the emission ----------------------------------------------------------------------

void __glQ7ExcEmitPrepareGroup(GLContext* gc, HwContext* hwc) {
  if (!beginStateStaging(hwc)) return;
  // The slot heaps exist in heap mode alone.
  HwDevice* d = deviceOf(hwc);
  if (d->hw.slotHeaps[0]) cilResetSlotHeap(d, 1);
  if (d->hw.slotHeaps[1]) cilResetSlotHeap(d, 2);
  __glQ7ExcTrackStateHazards(gc, hwc, &hwc->emit.dirty);
  __glQ7ExcAcquireAndSetRange(gc, hwc, &hwc->emit.dirty);
}

namespace {

// The commit when the grant does not hold: a flush due first sends the
// addresses again into the staged state.
[[gnu::noinline]] void commitWithFlush(GLContext* gc, HwContext* hwc, uint32_t reserve) {
  if (__glQ7ExcNeedsFlush(hwc, stagedDwords(hwc) + reserve))
    __glQ7ExcReemitAddresses(gc, hwc, &hwc->emit.dirty);
  commitStagedState(hwc, stagedDwords(hwc), reserve);
}

}  // namespace

void __glQ7ExcEmitFinalGroup(GLContext* gc, HwContext* hwc) {
  EmitDirtyState& dirty = hwc->emit.dirty;
  dirty.keyBits = 0;
  dirty.unitValidateMask = 0;
  dirty.unitSamplerMask = 0;
  dirty.unitResourceMask = 0;
  __glQ7ExcTrackBindingHazards(gc, hwc);
  // What the next emission's target cache flush compares against.
  memcpy(hwc->targetEmit.previousDestinationReads, hwc->targetEmit.destinationReads,
         sizeof hwc->targetEmit.destinationReads);
  __glQ7ExcEmitStageControlWrites(gc, hwc);
  if (deviceOf(hwc)->options.Q7GDW_DumpChipImagePerDraw) __glQ7ExcEmitChipImageDump(hwc);

  uint32_t reserve = __glQ7ExcDrawReserve(gc, hwc);
  if (gc->draw.transformFeedbackActive) reserve += kEmitStreamOutReserve;
  if (commitGrantedState(hwc, stagedDwords(hwc), reserve)) return;
  commitWithFlush(gc, hwc, reserve);
}

void __glQ7ExcEmitState(GLContext* gc, HwContext* hwc) {
  __glQ7ExcEmitPrepareGroup(gc, hwc);
  // Without a staging area nothing is written; the dirty words stay set.
  if (!hwc->emit.cursor) return;
  emitGroups(gc, hwc);
  if (void* sample = hwc->emit.pendingCounterSample) {
    cilSampleCounters(deviceOf(hwc), static_cast<CilCounterSample*>(sample), &hwc->emit.cursor);
    hwc->emit.pendingCounterSample = nullptr;
  }
  __glQ7ExcEmitFinalGroup(gc, hwc);
}
