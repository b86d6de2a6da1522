// Stage resource tables, constant-usage masks and the scratch buffer.
#include "hwlayer/stage_resources.h"

#include <cstring>

#include "hwlayer/context_state.h"
#include "hwlayer/fences.h"
#include "hwlayer/shader_buffers.h"
#include "hwlayer/stage_registers.h"
#include "hwlayer/upload.h"
#include "platform/cm.h"
#include "platform/hwdevice.h"
#include "platform/os.h"
#include "shaderbackend/compiled_shader.h"
#include "sync_private.h"

namespace {

constexpr uint32_t kTableHeap = 2;
constexpr uint32_t kTableRegisterOffset = 19;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kScratchMinimum = 2 * kMiB;
constexpr uint64_t kScratchStep = 128 * kMiB;
constexpr uint32_t kScratchFlags = 2;
constexpr int32_t kScratchMemoryKind = 2;
constexpr uint32_t kScratchCommandDwords = 64;

bool heapMode(const HwDevice* device) { return device->options.Q7GDW_BLOCKPOOL != 0; }

// Heap numbers start at 1 while the array starts at 0. A heap without its bitmap counts as absent.
CilSlotHeap* heap2(HwDevice* device) {
  CilSlotHeap* h = device->hw.slotHeaps[kTableHeap - 1];
  return h && h->bitmap ? h : nullptr;
}

// Copies one resource table from system memory into an allocation through the command stream. The
// upload request counts in bits, hence the factors of 8. The cursor is passed on, so it may have
// moved on return.
int32_t uploadTable(HwDevice* device, __SvcAllocation* a, uint32_t offset, const uint8_t* data,
                    uint32_t** cursor) {
  CilUploadRequest request{};
  CilSurfaceEntry destination{};
  destination.allocation = a;
  request.destination = &destination;
  request.destinationOffsetBits = offset * 8;
  request.data = data;
  request.sourceFlags = kCilUploadSystemMemory;
  request.sizeBits = kCilResourceTableBytes * 8;
  return int32_t(cilUploadData(device, &request, cursor));
}

// Bits of the 16 constants of a block whose 4-bit masks are non-zero.
uint16_t constantsOf(const uint32_t masks[2]) {
  uint16_t bits = 0;
  // Eight constants per word, four bits each. masks[0] = 0x00000F01 has non-zero groups 0 and 2
  // and gives 0x0005; masks[1] holds constants 8 to 15.
  for (uint32_t i = 0; i < 16; ++i)
    if ((masks[i / 8] >> (4 * (i % 8))) & 0xF) bits |= uint16_t(1u << i);
  return bits;
}

// Divides the constants a program reads into those it defines itself and those that must come from
// the store. Read 0x7 and defined 0x2 give own 0x2 and store 0x5; the two never overlap. The
// integer and boolean masks pass through here as blocks 16 and 17.
void splitBlock(HwShader* s, uint32_t k, const ScConstantMasks& m) {
  const uint16_t read = constantsOf(m.read);
  const uint16_t defined = constantsOf(m.defined);
  if (k < kScFloatConstantBlocks) s->allUsed[k] = read;
  s->ownConstants[k] = read & defined;
  s->storeConstants[k] = read & uint16_t(~defined);
}

}  // namespace

// Makes the stage's table available to the hardware, then writes two dwords that point the stage
// at it. The table goes either into the stage's own allocation or, in heap mode, into a slot of
// the shared heap; `memory` and `offset` carry that choice to the address write.
int32_t cilEmitStageResourceTable(HwDevice* device, CilStageMemory* stage, uint32_t** cursor) {
  if (!cursor || !*cursor || !stage->shader || !stage->shader->compileState)
    return int32_t(kStatusFailure);
  const uint32_t programType = stage->shader->compileState->versionWord >> 16;
  if (programType < kHwProgramTypeFirst || programType > kProgramTypePixel)
    return int32_t(kStatusFailure);
  const CilStageRecord& record = device->stages[programType - kHwProgramTypeFirst];
  MmMemoryFields* memory = &stage->resourceTableBlock;
  uint32_t offset = 0;
  if (!heapMode(device)) {
    const int32_t status = uploadTable(device, memory->allocation, 0, stage->resourceTable, cursor);
    if (status < 0) return status;
    cilEmitAddressRange(device, memory, kCilResourceTableBytes, 0, cursor);
  } else {
    CilSlotHeap* h = heap2(device);
    if (!h || stage->resourceTableHeapEntry == kCilNoHeapEntry) return int32_t(kStatusFailure);
    const uint32_t client = uint32_t(stage->resourceTableHeapEntry);
    uint32_t slot = cilAllocHeapSlot(device, kTableHeap, client, 1);
    // A full heap is reset once and the allocation tried again; a second failure is final.
    if (slot == kCilSlotHeapFailed) {
      cilResetSlotHeap(device, kTableHeap);
      slot = cilAllocHeapSlot(device, kTableHeap, client, 1);
      if (slot == kCilSlotHeapFailed) return int32_t(kStatusFailure);
    }
    memory = &h->allocation;
    offset = slot * kCilSlotBytes;
    // With a CPU mapping the table is copied directly; otherwise the copy goes through the command
    // stream and must precede the address write.
    if (h->mapped && h->mapping) {
      memcpy(static_cast<uint8_t*>(h->mapping) + offset, stage->resourceTable,
             kCilResourceTableBytes);
    } else {
      const int32_t status =
          uploadTable(device, memory->allocation, offset, stage->resourceTable, cursor);
      if (status < 0) return status;
    }
  }
  const uint32_t group = record.words[10] & 63;
  const uint32_t index = (record.words[12] + kTableRegisterOffset) & 255;
  const uint32_t type = record.words[3];
  // Read only now, because the calls above receive the cursor and may advance it.
  uint32_t* p = *cursor;
  // Register indices become byte offsets through the factor 4. Group 1 with base index 0 gives
  // 0x30000000 | 0x400 | 19 * 4 = 0x3000044C.
  p[0] = 0x30000000u | group << 10 | index * 4;
  __SvcAllocation* a = memory->allocation;
  p[1] = (a ? uint32_t(mmGetAllocationAddress(a)) : 0) + offset;
  if (device->commandManager) {
    CilRelocation r{};
    // The relocation repeats the offset already added to p[1] and points at that dword in the
    // command buffer, so the address can be patched in place. Without an allocation a null patch
    // is recorded instead.
    r.allocation = a;
    r.patchId = CilRelocationTypeTable[type] + kTableRegisterOffset;
    r.type = type;
    r.offset = offset;
    r.position = &p[1];
    if (a)
      cmAddAllocation(device->commandManager, &r);
    else
      cmAddNullPatch(device->commandManager, &r);
  }
  *cursor = p + 2;
  return 0;
}

uint32_t cilComputeSamplerMasks(void*, HwShader* shader) {
  const ScCompileState* state = shader->compileState;
  if (!state) return 0;
  const uint32_t major = (state->versionWord >> 8) & 0xFF;
  if (major > 3) {
    // From major version 4 on a slot is simply used or not, so only usedMask is touched, and bits
    // are added to what it holds.
    for (uint32_t i = 0; i < kScConstantSlots; ++i)
      if (state->constantSlots[i].used & 1) shader->usedMask |= 1u << i;
    return 0;
  }
  for (uint32_t k = 0; k < kScFloatConstantBlocks; ++k) {
    const ScConstantMasks& m = state->floatMasks[k];
    if (m.read[0] == 0 && m.read[1] == 0) continue;
    splitBlock(shader, k, m);
  }
  splitBlock(shader, 16, state->integerMasks);
  splitBlock(shader, 17, state->booleanMasks);
  // Cleared first, because the loop only adds bits. A block can end up in both masks when some of
  // its constants are defined by the program and others are not.
  shader->ownBlocks = 0;
  shader->storeBlocks = 0;
  for (uint32_t k = 0; k < 18; ++k) {
    if (shader->ownConstants[k]) shader->ownBlocks |= 1u << k;
    if (shader->storeConstants[k]) shader->storeBlocks |= 1u << k;
  }
  shader->usedMask = shader->ownBlocks | shader->storeBlocks;
  return 0;
}

// Replaces the scratch buffer by one that fits scratch->need and writes its address and size
// registers. With a need of 0 the old buffer is released and only the size register is written.
// Every return after the open closes the command.
int32_t cilSetupScratchBuffer(HwDevice* device, CilScratchRecord* scratch, uint32_t** cursor) {
  cilsync::Command c(device, cursor);
  if (!c.open(kScratchCommandDwords, 1, 1)) return int32_t(kStatusFailure);
  if (scratch->buffer.allocation) {
    // The work already written may still use the old buffer.
    cilEmitFence(device, 4, 7, c.at());
    cilEmitFence(device, 4, 6, c.at());
    mmFreeResource(device, &scratch->buffer);
    // Emptied at once, so that an early return below does not leave a freed buffer in the record.
    scratch->buffer = {};
  }
  uint32_t e = 0, n = 5;
  const uint32_t need = scratch->need;
  if (need > 0) {
    // The need in units of 32 KiB, rounded up; `e` is the power of two that covers it. 100000
    // bytes give (1562 + 511) / 512 = 4 and so e = 2.
    uint32_t a = (need / 64 + 511) / 512;
    if (a < 1) a = 1;
    while ((1u << e) < a) ++e;
    // need x units x 64 overflows 32 bits from 4 MiB per thread with 16
    // units; saturated at 64 bits it still fails the size check below.
    const uint64_t units = device->shaderUnits;
    const uint64_t perUnit = uint64_t(need) * 64;
    uint64_t size = units && perUnit > UINT64_MAX / units ? UINT64_MAX : perUnit * units;
    // The minimum grows with the exponent: 2 MiB for e = 0, 8 MiB for e = 2. It also supplies the
    // size when the unit count is 0.
    if (size < kScratchMinimum << e) size = kScratchMinimum << e;
    // Above 128 MiB the size is counted in steps of 128 MiB and halved, with `n` dropping by one
    // each time. 400 MiB is 4 steps: halved to 2 (n = 4), then to 1 (n = 3), so 128 MiB are
    // allocated. Four halvings are the most.
    if (size > kScratchStep) {
      uint64_t l = size / kScratchStep + (size % kScratchStep ? 1 : 0);
      uint64_t m = 0;
      for (;;) {
        m = l / 2;
        --n;
        if (l < 4 || n < 2) break;
        l /= 2;
      }
      size = m * kScratchStep;
    }
    // The request has a 32-bit size, so a larger value must be refused before the cast.
    if (size > UINT32_MAX) {
      c.close();
      return int32_t(kStatusOutOfMemory);
    }
    MmResourceRequest request{};
    request.size = uint32_t(size);
    request.flags = kScratchFlags;
    request.placementHint = kScratchMemoryKind;
    request.explicitKind = kCilScratchRelocation;
    request.memory = &scratch->buffer;
    const int32_t status = int32_t(mmAllocResource(device, &request));
    if (status < 0) {
      scratch->buffer = {};
      c.close();
      return status;
    }
    uint32_t* p = c.p;
    p[0] = kCilScratchAddressRegister;
    __SvcAllocation* alloc = scratch->buffer.allocation;
    p[1] = alloc ? uint32_t(mmGetAllocationAddress(alloc)) : 0;
    if (device->commandManager) {
      CilRelocation r{};
      r.allocation = alloc;
      r.patchId = CilRelocationTypeTable[kCilScratchRelocation];
      r.type = kCilScratchRelocation;
      r.offset = 0;
      r.position = &p[1];
      cmAddAllocation(device->commandManager, &r);
    }
    c.p = p + 2;
  }
  c.p[0] = kCilScratchSizeRegister;
  // `e` goes to bits 16-19 and `n` to bits 20-22, exactly the mask that follows. e = 2 with n = 5
  // gives 0x00520000; a need of 0 writes e = 0 and n = 5.
  c.p[1] = (e & 15) << 16 | (n & 7) << 20;
  c.p[2] = 0x007F0000u;
  c.p += 3;
  c.close();
  return 0;
}
