// A hardware device on a command manager of the kernel-interface stand-in,
// for the slot heap and slot pool tests.
#pragma once

#include <cstdlib>

#include "../platform/cm_fixture.h"
#include "platform/hwdevice.h"

namespace hwtest {

class SlotDeviceFixture : public cmtest::CmFixture {
 protected:
  void SetUp() override {
    cmtest::CmFixture::SetUp();
    device_ = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));
    device_->commandManager = cm_;
    device_->options.largeSurfaceSwitch = 1;
  }
  void TearDown() override {
    free(device_);
    cmtest::CmFixture::TearDown();
  }
  HwDevice* dev() { return device_; }

 private:
  HwDevice* device_ = nullptr;
};

}  // namespace hwtest
