// A test with a compatibility context current (made without a surface) and
// its hardware context; like every EglTest, the context is released and
// destroyed at tear-down.
#pragma once

#include "egl_support.h"
#include "gl/context.h"

namespace qmtest {

class CurrentContextTest : public EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    if (HasFatalFailure()) return;
    gc_ = makeCurrent(EglApi::Compat);
    ASSERT_NE(gc_, nullptr);
    hwc_ = __glDeviceHwContext(gc_->deviceTable);
    ASSERT_NE(hwc_, nullptr);
  }

  GLContext* gc_ = nullptr;
  HwContext* hwc_ = nullptr;
};

}  // namespace qmtest
