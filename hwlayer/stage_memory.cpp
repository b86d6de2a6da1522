// Shader-stage memory: the register areas the first callbacks lay out and
// the video memory, rings and heap clients of each stage.
#include "hwlayer/stage_memory.h"

#include <cstring>

#include "hwlayer/context_state.h"
#include "platform/hwdevice.h"
#include "platform/os.h"

namespace {

constexpr int32_t kStageMemoryKind = 4;
// Byte offsets copied into the stage's constantOffsets next to the constant store: the first area
// spans 4096 bytes and the second 256.
constexpr uint32_t kConstantOffsets[3] = {0, 4096, 4352};

// Words 1-3 of a stage record: allocation types of the parameter block, the
// resource block and the constant and resource-table blocks.
constexpr uint32_t kWordParameterType = 1;
constexpr uint32_t kWordResourceType = 2;
constexpr uint32_t kWordConstantType = 3;

// Families with a constant store and the per-draw rings.
bool hasConstantStore(uint32_t family) {
  // Family 0x40000 is listed here but not in smallHeapBlocks, so it has the store and rings and
  // still takes the larger heap blocks.
  return family == 0x40000 || family == 0x90000 || family == 0x90001;
}
bool smallHeapBlocks(uint32_t family) { return family == 0x90000 || family == 0x90001; }

// Program types count up from kHwProgramTypeFirst to 0xFFFF, and the distance from the first is
// the index into the device's stages.
const CilStageRecord* recordOf(const HwDevice* device, uint32_t programType) {
  if (programType < kHwProgramTypeFirst || programType > 0xFFFF) return nullptr;
  return &device->stages[programType - kHwProgramTypeFirst];
}

// The status comes back signed, so callers test for a negative value.
int32_t allocate(HwDevice* device, MmMemoryFields* memory, uint32_t size, uint32_t type) {
  MmResourceRequest request = {};
  request.size = size;
  request.placementHint = kStageMemoryKind;
  request.explicitKind = type;
  request.memory = memory;
  return int32_t(mmAllocResource(device, &request));
}

// memcpy is used because the areas are plain bytes and an offset need not suit the alignment of a
// wider type.
void put16(uint8_t* p, uint32_t offset, uint16_t value) { memcpy(p + offset, &value, 2); }
uint16_t get16(const uint8_t* p, uint32_t offset) {
  uint16_t v;
  memcpy(&v, p + offset, 2);
  return v;
}
void put32(uint8_t* p, uint32_t offset, uint32_t value) { memcpy(p + offset, &value, 4); }

// Sixteen halfwords 0x8421 from offset on: one bit set in each nibble.
void fillNibbleBits(uint8_t* p, uint32_t offset) {
  // The fill covers 32 bytes: from offset 16 it ends at byte 47, from offset 52 at byte 83.
  for (uint32_t i = 0; i < 16; ++i) put16(p, offset + 2 * i, 0x8421);
}

// Masked register writes {header, value, mask}.
struct Masked {
  uint32_t header, value, mask;
};

template <size_t A, size_t B>
void setModeBlocks(CilStageMemory* s, const Masked (&a)[A], const Masked (&b)[B]) {
  // Each mode block holds up to three writes of three words. The geometry stage uses all nine
  // words in block A and six in block B, which is why the two lengths are stored separately.
  static_assert(3 * A <= 9 && 3 * B <= 9);
  memcpy(s->modeBlocks[0], a, sizeof a);
  memcpy(s->modeBlocks[1], b, sizeof b);
  s->blockA = s->modeBlocks[0];
  s->blockB = s->modeBlocks[1];
  s->blockAWords = 3 * A;
  s->blockBWords = 3 * B;
}

// The parameter area is a copy of the image; the stage table gets the copy
// area and the parameter area at slots first and first + 1.
void finishAreas(CilStageMemory* s, uint32_t size, uint32_t hasParameterArea,
                 uint32_t firstSlot) {
  // The image must be complete before this call, since both areas are copied from it here.
  // Afterwards they are independent, and a change meant for one or both has to be made in the
  // areas themselves.
  s->hasParameterArea = hasParameterArea;
  s->reserved = 0;
  s->parameterSize = size;
  memcpy(s->parameterCopy, s->image, size);
  memcpy(s->copyArea, s->image, size);
  s->parameterArea = s->parameterCopy;
  if (s->stageTable) {
    // The table receives pointers into the stage object, so the object must stay where it is while
    // the table is in use. The vertex stage passes 2 and so fills entries 2 and 3.
    s->stageTable[firstSlot] = s->copyArea;
    s->stageTable[firstSlot + 1] = s->parameterCopy;
  }
}

}  // namespace

uint32_t cilCsInitStage(HwDevice*, void*) { return kStatusSuccess; }

uint32_t cilVsInitStage(HwDevice*, void* object) {
  auto* s = static_cast<CilStageMemory*>(object);
  setModeBlocks(s, {{0x31003400, 0, 0x80000000}}, {{0x31003400, 0x80000000, 0x80000000}});
  s->image[0] = 64;
  put16(s->image, 4, 0);
  put32(s->image, 8, 0);
  finishAreas(s, 84, 1, 2);
  // Done after finishAreas, so the pattern lands in the copy area alone; the image and the
  // parameter area go without it.
  fillNibbleBits(s->copyArea, 16);
  return kStatusSuccess;
}

uint32_t cilHsInitStage(HwDevice*, void* object) {
  auto* s = static_cast<CilStageMemory*>(object);
  setModeBlocks(s, {{0x31003400, 0, 0x08000000}, {0x31005000, 0, 0x80000000}},
                {{0x31003400, 0x08000000, 0x08000000}, {0x31005000, 0x80000000, 0x80000000}});
  // Only bit 0 is set; the other bits of the byte stay as they were, unlike in cilDsInitStage,
  // which clears the whole word.
  s->image[0] |= 1;
  finishAreas(s, 4, 0, 14);
  return kStatusSuccess;
}

uint32_t cilDsInitStage(HwDevice*, void* object) {
  auto* s = static_cast<CilStageMemory*>(object);
  setModeBlocks(s, {{0x31007C00, 0, 0x08000000}, {0x31005400, 0, 0x80000000}},
                {{0x31007C00, 0x08000000, 0x08000000}, {0x31005400, 0x80000000, 0x80000000}});
  put32(s->image, 0, 0);
  finishAreas(s, 4, 0, 11);
  return kStatusSuccess;
}

uint32_t cilGsInitStage(HwDevice*, void* object) {
  auto* s = static_cast<CilStageMemory*>(object);
  setModeBlocks(s,
                {{0x31003800, 0, 0x80000000}, {0x31003400, 0, 0x40000000}, {0x31000C08, 0, 0x18}},
                {{0x31003800, 0x80000000, 0x80000000}, {0x31003400, 0x40000000, 0x40000000}});
  static constexpr Masked kFurther[10] = {
      {0x31000800, 0, 2},          {0x31000800, 2, 2},
      {0x31003400, 0, 0x10000000}, {0x31003C00, 0, 0x40000000},
      {0x31003400, 0x10000000, 0x10000000}, {0x31003C00, 0x40000000, 0x40000000},
      {0x31003C58, 1, 7},          {0x31003C58, 2, 7},
      {0x31003C58, 3, 7},          {0x31003C58, 4, 7}};
  // The table must match the destination's size exactly, as the copy uses the size of the source:
  // ten writes of three words.
  static_assert(sizeof kFurther == sizeof(CilStageMemory::geometryBlocks));
  memcpy(s->geometryBlocks, kFurther, sizeof kFurther);
  put32(s->image, 4, 0);
  put32(s->image, 8, 0);
  finishAreas(s, 20, 0, 5);
  return kStatusSuccess;
}

uint32_t cilPsInitStage(HwDevice* device, void* object) {
  auto* s = static_cast<CilStageMemory*>(object);
  setModeBlocks(s, {{0x31004800, 0, 0x80000000}, {0x31001008, 0x04000000, 0x04000000}},
                {{0x31004800, 0x80000000, 0x80000000}, {0x31001008, 0, 0x04000000}});
  uint8_t* im = s->image;
  // The top two bits of the byte are kept and the low six become 0x20, so 0xFF turns into 0xE0.
  im[0] = uint8_t((im[0] & 0xC0) | 0x20);
  // The mask 0xFE01 clears bits 1 to 8, and the 2 then puts the value 1 into that field. Bit 0 and
  // bits 9 to 15 are kept.
  put16(im, 2, uint16_t((get16(im, 2) & 0xFE01) | 0x0002));
  im[4] = 255;
  // Bits 1 to 3 are replaced by the value 4 while the rest is kept: 0xFF becomes 0xF9.
  im[6] = uint8_t((im[6] & 0xF1) | 0x08);
  for (uint32_t offset : {16u, 20u, 26u, 30u, 32u}) put16(im, offset, 0);
  finishAreas(s, 88, 1, 8);
  fillNibbleBits(s->copyArea, 52);
  // For families other than 0x40000 the field in bits 1 to 8 goes back to 0. The image has already
  // been copied, so both copies are patched and the image keeps its 1.
  if (device->clientKind != 0x40000)
    for (uint8_t* area : {s->parameterCopy, s->copyArea})
      put16(area, 2, uint16_t(get16(area, 2) & ~0x01FEu));
  return kStatusSuccess;
}

// Any error returns at once and leaves what was already allocated in the stage, for
// cilFreeStageMemory to release. In heap mode the slot heaps must be set up first, or
// cilReserveHeapEntry has no heap to register with.
int32_t cilInitStageMemory(HwDevice* device, CilStageMemory* stage) {
  const CilStageRecord* record = recordOf(device, stage->programType);
  if (!record) return int32_t(kStatusFailure);
  const uint32_t family = device->clientKind;
  const bool heapMode = device->options.Q7GDW_BLOCKPOOL != 0;
  const uint32_t rename = device->options.Q7GDW_D3D_ConstantRename;

  // Heap clients stay unregistered until heap mode registers them.
  stage->heapParameterEntry = stage->heapResourceEntry = kCilNoHeapEntry;
  stage->heapSamplerEntry = kCilNoHeapEntry;
  stage->resourceTableHeapEntry = kCilNoHeapEntry;
  for (int32_t& e : stage->heap2Entries) e = kCilNoHeapEntry;
  for (int32_t& e : stage->heap2Large) e = kCilNoHeapEntry;

  if (record->initStage) record->initStage(device, stage);

  int32_t status = allocate(device, &stage->parameterBlock, kCilParameterBlockBytes,
                            record->words[kWordParameterType]);
  if (status < 0) return status;
  status = allocate(device, &stage->resourceBlock, kCilResourceBlockBytes,
                    record->words[kWordResourceType]);
  if (status < 0) return status;

  const uint32_t constantType = record->words[kWordConstantType];
  if (hasConstantStore(family)) {
    // Either option calls for the rings, but only the rename option keeps them mapped. With both
    // off, the constant store is still allocated.
    if (heapMode || rename) {
      for (CilBlockRing& ring : stage->rings) {
        status = cilInitBlockRing(device, kCilRingBlockBytes, kCilRingBlocks, constantType, &ring,
                                  rename != 0);
        if (status < 0) return status;
      }
      status = cilInitBlockRing(device, kCilRingBlockBytes, kCilRingBlocks, constantType,
                                &stage->extraRing, rename != 0);
      if (status < 0) return status;
    }
    status = allocate(device, &stage->constantStore, kCilConstantStoreBytes, constantType);
    if (status < 0) return status;
    memcpy(stage->constantOffsets, kConstantOffsets, sizeof kConstantOffsets);
  }

  if (heapMode) {
    // Families with small blocks reserve 1 slot with a unit of 4, or 16 for program type 0xFFFF;
    // other families reserve 8 slots with a unit of 128. A 0xFFFF stage of family 0x90000 thus
    // adds 1 + 1 + 1 = 3 slots to heap 1's reservation.
    stage->heapSlots = smallHeapBlocks(family) ? 1 : 8;
    stage->heapUnit = smallHeapBlocks(family) ? (stage->programType == 0xFFFF ? 16 : 4) : 128;
    stage->heapParameterEntry = int32_t(cilReserveHeapEntry(device, 1, stage->heapSlots));
    stage->heapResourceEntry = int32_t(cilReserveHeapEntry(device, 1, 1));
    // The pixel sampler table takes a heap slot of its own in every draw
    // that changes it.
    if (stage->programType == 0xFFFF)
      stage->heapSamplerEntry = int32_t(cilReserveHeapEntry(device, 1, 1));
    if (hasConstantStore(family)) {
      for (int32_t& e : stage->heap2Entries) e = int32_t(cilReserveHeapEntry(device, 2, 1));
      stage->resourceTableHeapEntry = int32_t(cilReserveHeapEntry(device, 2, 1));
    } else if (family == 0xA0000) {
      // This family reserves blocks of the largest size in heap 2, which raises the level at which
      // that heap falls due for a reset accordingly.
      for (int32_t& e : stage->heap2Large)
        e = int32_t(cilReserveHeapEntry(device, 2, kCilSlotHeapMaxBlock));
    }
    // Heap mode ends here without a resource table block; the allocation below is made only when
    // heap mode is off.
    return 0;
  }

  // The block receives the whole resource table, so it is requested with
  // the table's size rather than relying on the allocator's rounding.
  return allocate(device, &stage->resourceTableBlock, kCilResourceTableBytes, constantType);
}

// Also serves a stage whose set-up failed part-way. Clients registered with the slot heaps are not
// withdrawn here; their entries last as long as the heap's own record.
void cilFreeStageMemory(HwDevice* device, CilStageMemory* stage) {
  // The list is the same for all families and modes, so it can include memory that was never
  // allocated, such as the resource table block in heap mode.
  for (MmMemoryFields* memory : {&stage->parameterBlock, &stage->resourceBlock,
                                 &stage->constantStore, &stage->resourceTableBlock})
    mmFreeResource(device, memory);
  // Every ring with memory, whatever the options say now: a set-up that
  // stopped part-way, or options changed since, leave nothing behind.
  for (CilBlockRing& ring : stage->rings)
    if (ring.memory.allocation) cilFreeBlockRing(device, &ring);
  // The extra ring is a member of its own outside the rings array, so the loop above does not
  // reach it.
  if (stage->extraRing.memory.allocation) cilFreeBlockRing(device, &stage->extraRing);
}
