// The 28 primitive command emitters: one draw packet per draw, written at the
// command cursor the state emission left with room for it. They differ only
// in the primitive mode and in the draw kind, so one template writes them all.
#include <cstddef>
#include <utility>

#include "device/draw.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "gl/context.h"
#include "hwlayer/draw_counters.h"

namespace {

template <uint32_t Mode, bool Indexed>
void emitDraw(GLContext* gc) {
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  if (!hwc || !hwc->emit.cursor) return;
  HwDevice* device = &hwc->head.device;
  const HwDrawState& d = hwc->draw;
  const bool counters = device->options.Q7GDW_BridgeTimeStamp != 0;
  if (counters)
    cilBeginDrawCounters(device, gc->draw.drawRecord.indexCount == 0 ? 7 : 0, d.drawCount,
                         &hwc->emit.cursor);

  const bool instanced = d.instanceCount > 1;
  uint32_t header = kDrawOpcode | (kDrawPrimitiveCodes[d.smoothRow ? 1 : 0][Mode] & 0x1F) << 20;
  if (instanced) header |= kDrawInstanced;
  if (d.conditionalRenderActive) header |= kDrawPredicated;
  const int32_t baseVertex = gc->vertexArrays.baseVertex;
  if constexpr (Indexed) {
    header |= __glQ7ExcIndexSizeCode(d.indexSize) << 1;
    if (baseVertex) header |= kDrawLastWord;
  } else {
    header |= kDrawLastWord;
  }

  uint32_t* p = hwc->emit.cursor;
  *p++ = header;
  *p++ = d.drawCount;
  if (instanced) *p++ = d.instanceCount;
  if constexpr (Indexed) {
    if (baseVertex) *p++ = uint32_t(baseVertex);
  } else {
    *p++ = 0;
  }
  hwc->emit.cursor = p;

  if (counters) cilEndDrawCounters(device, &hwc->emit.cursor);
}

template <size_t... I>
constexpr CommandEmitterTable makeTable(std::index_sequence<I...>) {
  return CommandEmitterTable{{&emitDraw<I % kDrawModes, (I >= kDrawModes)>...}};
}

static_assert(std::is_same_v<CommandEmitterFn, GLDeviceSlotFn<kDevEmitPrimitive>*>,
              "an emitter is what device slot 5 holds");

}  // namespace

extern const CommandEmitterTable __glQ7CommandEmitterTable =
    makeTable(std::make_index_sequence<2 * kDrawModes>{});

// The per-chip byte table the adapter carries beside the emitters. No draw
// path of these chips reads per-chip bytes from it; one entry keeps the
// adapter's pointer valid for whatever inspects it.
extern const uint8_t __glQ7ChipByteTable[] = {0};

void __glQ7ExcEmitDrawPoints(GLContext* gc) { emitDraw<0, false>(gc); }

void __glQ7ExcEmitNothing(GLContext*) {}
