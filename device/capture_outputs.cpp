// What the two captures share: the output map of a captured vertex from the
// vertex shader's output signature, and the draw-parameter word a capture
// draw saves for the emission.
#include <cstdint>

#include "device/hwcontext.h"
#include "device/immediate_capture.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "shaderbackend/compiled_shader.h"

uint32_t __glQ7ExcMapCaptureOutputs(const ScCompiledShader* shader,
                                    HwCaptureOutput outputs[kHwCaptureOutputs]) {
  for (uint32_t i = 0; i < kHwCaptureOutputs; ++i) outputs[i] = {};
  uint32_t offset = 0;
  for (uint32_t r = 0; shader && r < kScOutputRegisters; ++r) {
    for (uint32_t c = 0; c < kScComponents; ++c) {
      const ScSignatureEntry& e = shader->outputSignature[r][c];
      if (!(e.flags & kScSignatureUsed)) continue;
      const int32_t slot = __glQ7ExcCaptureSlotOf(e.usage, e.usageIndex);
      if (slot >= 0) {
        HwCaptureOutput& out = outputs[slot];
        if (!out.present) out.present = 1, out.offset = offset;
        out.size += 4;
      }
      offset += 4;
    }
  }
  return offset;
}

void __glQ7ExcSaveDrawParameterWord(GLContext* gc, HwContext* hwc) {
  hwc->draw.drawParameterWord = gc->draw.drawInstances;
  hwc->draw.instanceCount = 1;
  if (gc->draw.drawInstances == 1) return;
  gc->draw.drawInstances = 1;
  // The next validation sees the count change and re-derives the draw key.
  __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyInstancing);
}
