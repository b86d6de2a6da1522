// A bare GL context and hardware context for the draw hooks: the context's
// device table holds the hardware context, the hardware context the chip's
// emitter table, and the command cursor points into a guarded word array.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "device/draw.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"

namespace drawtest {

inline constexpr uint32_t kGuard = 0xDEADBEEF;

class DrawContext : public ::testing::Test {
 protected:
  void SetUp() override {
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    ASSERT_TRUE(gc && hwc);
    __glDeviceSetHwContext(gc->deviceTable, hwc);
    gc->deviceFunctions = gc->deviceTable.slots;
    gc->renderMode = GL_RENDER;
    gc->state.polygon.polygonModeFront = gc->state.polygon.polygonModeBack = GL_FILL;
    gc->state.polygon.edgeFlag = 1;
    gc->state.polygon.cullFaceMode = GL_BACK;
    gc->state.lighting.shadeModel = GL_FLAT;
    gc->draw.drawInstances = 1;
    hwc->emitterTable = &__glQ7CommandEmitterTable;
    words.assign(16, kGuard);
    hwc->emit.cursor = words.data();
  }
  void TearDown() override {
    free(hwc);
    free(gc);
  }

  // The words an emitter wrote, checking it left the rest untouched.
  std::vector<uint32_t> written() const {
    const size_t n = size_t(hwc->emit.cursor - words.data());
    for (size_t i = n; i < words.size(); ++i) EXPECT_EQ(words[i], kGuard) << "word " << i;
    return {words.begin(), words.begin() + n};
  }
  CommandEmitterFn slot5() const { return __glDeviceGet<kDevEmitPrimitive>(gc->deviceTable); }
  CommandEmitterFn entry(bool indexed, uint32_t mode) const {
    return __glQ7CommandEmitterTable.emitters[(indexed ? kDrawModes : 0) + mode];
  }

  GLContext* gc = nullptr;
  HwContext* hwc = nullptr;
  std::vector<uint32_t> words;
};

}  // namespace drawtest
