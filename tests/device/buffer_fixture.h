// A GL context and hardware context whose device runs on a command manager of
// the kernel-interface stand-in, so buffer resources are real buffer objects;
// the buffer-object count is back where it started at the end.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "../hwlayer/slot_fixture.h"
#include "device/buffers.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/lock.h"

// The flags of the last buffer map and the number of maps, as the lock
// observer of the fixture records them.
inline thread_local uint32_t gLastLockFlags = 0;
inline thread_local int gLockCount = 0;

namespace buftest {

class BufferContext : public hwtest::SlotDeviceFixture {
 protected:
  void SetUp() override {
    SlotDeviceFixture::SetUp();
    gCilLockObserver = [](const CilResource*, uint32_t flags) {
      gLastLockFlags = flags;
      ++gLockCount;
    };
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    ASSERT_TRUE(gc && hwc);
    HwDevice& d = hwc->head.device;
    d.commandManager = dev()->commandManager;
    d.options.largeSurfaceSwitch = 1;
    d.clientKind = kCilChipFamilyB;
    cilInitSurfaceCaps(&d);
    hwc->head.commandManager = d.commandManager;
    __glDeviceSetHwContext(gc->deviceTable, hwc);
    gc->deviceFunctions = gc->deviceTable.slots;
    gc->threadSlot = -1;
    objects = qmStandinObjectCount();
  }
  void TearDown() override {
    gCilLockObserver = nullptr;
    for (GLBufferObject& o : glBuffers) __glQ7ExcDeleteBufferObject(gc, &o);
    EXPECT_EQ(qmStandinObjectCount(), objects);
    free(hwc);
    free(gc);
    SlotDeviceFixture::TearDown();
  }

  // A GL buffer object of the fixture (deleted at the end) with size bytes
  // of data store given to glBufferData.
  GLBufferObject* object(uint64_t size, uint32_t usage = GL_STATIC_DRAW) {
    GLBufferObject& o = glBuffers[used++];
    o.size = size;
    o.usage = usage;
    return &o;
  }
  static HwBuffer* hw(const GLBufferObject* o) { return o->hw; }
  static CilResource* resource(const GLBufferObject* o) {
    return hw(o) ? __glQ7ExcRecordResource(hw(o)->holder) : nullptr;
  }

  GLContext* gc = nullptr;
  HwContext* hwc = nullptr;
  int objects = 0;
  GLBufferObject glBuffers[8] = {};
  int used = 0;
};

}  // namespace buftest
