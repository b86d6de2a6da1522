// The two steps the first make-current of a hardware context runs: the
// initial register state written into the 3D engine's command buffer, and
// every emission group marked dirty so the next draw writes them all.
#include <cstring>

#include "device/emit_groups.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "hwlayer/context_state.h"
#include "hwlayer/initial_state.h"
#include "platform/cm.h"

namespace {

// What follows the hardware layer's block: the words a variant buffer's
// address packet stands for until the first draw makes one, and the fixed
// tail.
constexpr uint32_t kNoVertexVariant[2] = {0x30004020, 0xFFFFFFFF};
constexpr uint32_t kNoPixelVariant[2] = {0x30004430, 0xFFFFFFFF};
constexpr uint32_t kFixedTail[] = {0x30003384, 0x00000000, 0x31000D14, 0x0000006A, 0x000000FF,
                                   0x31000C04, 0x00400000, 0x01FFE810, 0x31000C08, 0x00000080,
                                   0x0000009C, 0x31003804, 0x00000004, 0x00000004};
constexpr uint32_t kTailDwords = 14;
static_assert(std::size(kFixedTail) == kTailDwords);

uint32_t* copyWords(uint32_t* p, const uint32_t* words, size_t n) {
  memcpy(p, words, n * 4);
  return p + n;
}

}  // namespace

void __glQ7ExcEmitInitialState(HwContext* hwc) {
  CommandManager* cm = hwc->head.commandManager;
  HwDevice* device = &hwc->head.device;
  if (!cm) return;
  uint32_t* start = nullptr;
  // Relocations: six stage memory addresses, and per internal constant buffer
  // its address range (two) and its address words (one, two for the
  // two-address buffer).
  constexpr uint32_t kRelocations = 6 + 5 * 2 + 6;
  CmCommandRequest begin{0, int64_t(cilGetInitialStateSize() + kTailDwords), kRelocations,
                         kRelocations, &start, device->submitMode};
  if (cmBeginCommand(cm, &begin) != 0 || !start) return;

  uint32_t* p = start;
  cilBuildInitialState(device, &hwc->stages[0], &hwc->stages[1], &hwc->stages[2], &p);
  // Program 0xFFF9: no vertex variant exists before the first draw; then the
  // viewport constants, the pixel-state block and the output-control block.
  p = copyWords(p, kNoVertexVariant, 2);
  for (CilShaderBuffer& b : hwc->stateBuffersA) cilEmitBufferAddress(device, &b, &p);
  // Program 0xFFF8: no pixel variant either; the pixel extra constant and
  // the stage linkage constant.
  p = copyWords(p, kNoPixelVariant, 2);
  for (CilShaderBuffer& b : hwc->stateBuffersB) cilEmitBufferAddress(device, &b, &p);
  p = copyWords(p, kFixedTail, kTailDwords);

  CmCommandRequest end{0, int64_t(p - start), 0, 0, nullptr, 0};
  cmEndCommand(cm, &end);
}

void __glQ7ExcMarkAllDirty(GLContext*, HwContext* hwc) {
  EmitDirtyState& d = hwc->emit.dirty;
  d.vertexElementMask = d.streamOutBits = d.rasterBits = 0xFFFFFFFFu;
  memset(d.outputMergerBits, 0xFF, sizeof d.outputMergerBits);
  memset(d.targetBits, 0xFF, sizeof d.targetBits);
  d.vertexVariantBits = d.pixelVariantBits = 0xFFFFFFFFu;
  d.unitResourceMask = d.unitSamplerMask = d.unitValidateMask = kEmitAllUnits;
  if (__glQ7ExcIndexBufferSize(hwc)) d.vertexInputBits |= 0x03;
  // A bound slot is sent again whole; of an unbound one the hardware's
  // offset and stride are not known, so its next binding sends its own.
  for (uint32_t b = 0; b < kHwVertexSlots; ++b) {
    HwVertexBufferSlot& s = hwc->vertexInput.slots[b];
    if (s.buffer) {
      d.vertexBufferMask |= 1u << b;
      d.vertexOffsetMask |= 1u << b;
      d.vertexStrideMask |= 1u << b;
    } else {
      s.offset = s.stride = ~0u;
    }
  }
  if (__glQ7ExcGeometryShaderBound(hwc)) d.geometryStageBits |= kEmitStageRegisters;
  __glQ7ExcResetDrawGroupCaches(hwc);
}

void __glQ7ExcInternalDrawEnded(HwDevice* device) {
  // The device is the one the context holds at its start.
  HwContext* hwc = reinterpret_cast<HwContext*>(reinterpret_cast<char*>(device) -
                                                offsetof(HwContextHead, device));
  __glQ7ExcMarkAllDirty(nullptr, hwc);
  // The internal draw ran shaders of its own and its own draw-state
  // template: the stages and the key group write theirs again.
  EmitDirtyState& d = hwc->emit.dirty;
  constexpr uint16_t kStage = kEmitStageModeBlock | kEmitStageRegisters | kEmitStageCodeAddress;
  d.vertexStageBits |= kStage;
  d.pixelStageBits |= kStage;
  if (__glQ7ExcGeometryShaderBound(hwc)) d.geometryStageBits |= kStage;
  d.keyBits = 0xFFFFFFFFu;
  // It selected a primitive-class mode block of its own as well: no class
  // is current, so the next draw selects its own again.
  hwc->raster.primitiveClass = 0;
}
