// Device and adapter records on a screen's thread table.
#include <cstring>

#include "driver/context.h"
#include "screen_test_support.h"

namespace {

using qmscreen::ScreenEnv;

// Each test starts from a zeroed thread table that carries this process's id and the inherited
// descriptor, so its first create() has no earlier device record to find.
class Device : public ScreenEnv {
 protected:
  // The base set-up goes first, because fd_ is inherited and is copied into the table at the end.
  void SetUp() override {
    ScreenEnv::SetUp();
    __driFillImports(&__driImports);
    memset(&table_, 0, sizeof table_);
    table_.creatorPid = getpid();
    table_.fd = fd_;
  }
  // The device goes before the base fixture is torn down. Tests that have already destroyed it are
  // fine: the pointer is null by then, and a second destroy does nothing.
  void TearDown() override {
    __glQ7DestroyDevice(&table_.device);
    ScreenEnv::TearDown();
  }
  // The return value of 1 does not mean success. A failed creation also returns 1 and shows itself
  // only by a null table_.device, so callers have to check the pointer.
  DeviceRecord* create() {
    EXPECT_EQ(__glQ7CreateDevice(&table_), 1u);
    return table_.device;
  }
  ScreenThreadTable table_;
};

TEST_F(Device, ChipIdAndRendererFollowTheFamily) {
  // Families 0, 5 and 255 expect the same chip and name as 2 and 3, which makes 22 the fallback.
  // Family 1 has no renderer name, and EXPECT_STREQ with a null pointer passes only if the
  // record's name is null too.
  const struct {
    uint8_t family;
    uint32_t chip;
    const char* renderer;
  } cases[] = {{1, 18, nullptr},       {2, 22, "QM Velk GPU"}, {3, 22, "QM Velk GPU"},
               {4, 23, "QM Orvan GPU"}, {0, 22, "QM Velk GPU"}, {5, 22, "QM Velk GPU"},
               {255, 22, "QM Velk GPU"}};
  for (const auto& c : cases) {
    setAdapter(c.family, 64u << 20);
    DeviceRecord* dev = create();
    ASSERT_NE(dev, nullptr) << int(c.family);
    EXPECT_EQ(dev->adapter->chipId, c.chip) << int(c.family);
    EXPECT_STREQ(dev->rendererName, c.renderer) << int(c.family);
    // Every chip id the family can give has the format hooks and tables.
    EXPECT_NE(dev->hooks.chooseRenderFormat, nullptr);
    EXPECT_NE(dev->hooks.chooseTextureFormat, nullptr);
    EXPECT_NE(dev->adapter->chipByteTable, nullptr);
    EXPECT_EQ(dev->videoMemorySize, 64u << 20);
    // Without this destroy the next create() would return the record already on the table, and the
    // next family would go unread.
    __glQ7DestroyDevice(&table_.device);
  }
}

TEST_F(Device, RecordsHooksAndScreenCommandManager) {
  DeviceRecord* dev = create();
  ASSERT_NE(dev, nullptr);
  AdapterRecord* ad = dev->adapter;
  ASSERT_NE(ad, nullptr);
  EXPECT_EQ(dev->kernel.kernelDeviceCreated, 1u);
  EXPECT_EQ(dev->kernel.creationWord, 0x1000u);
  EXPECT_NE(dev->kernel.bufferManager, nullptr);
  EXPECT_EQ(dev->hooks.hook0(), 1u);
  EXPECT_EQ(dev->hooks.hook2(), 1u);
  EXPECT_EQ(dev->hooks.hook8(), 1u);
  EXPECT_EQ(dev->hooks.releaseScreenSlot, &__glQ7DeviceReleaseScreenSlot);
  EXPECT_NE(dev->hooks.createContext, nullptr);
  EXPECT_NE(dev->hooks.getString, nullptr);
  EXPECT_EQ(dev->hooks.hook10, nullptr);
  EXPECT_EQ(ad->layoutConstants[0], 4u);
  EXPECT_EQ(ad->layoutConstants[1], 4u);
  EXPECT_EQ(ad->layoutConstants[2], 1u);
  ASSERT_NE(ad->screenManager, nullptr);
  EXPECT_EQ(ad->screenManager->id, 0u);
  EXPECT_EQ(ad->screenManager->device, dev);
  // The one live context belongs to the screen's command manager; slot managers add their own when
  // they are created.
  EXPECT_EQ(qmStandinContextCount(), 1);
  EXPECT_EQ(ad->screenState.deviceLink, dev);
  EXPECT_EQ(ad->screenState.commandManager, ad->screenManager);
  // The manager keeps the kernel device as an integer word, so it is widened to pointer size
  // before it is compared with the stored pointer.
  EXPECT_EQ(ad->screenState.device.kernelDevice,
            reinterpret_cast<void*>(uintptr_t(ad->screenManager->kernelDeviceWord)));
  EXPECT_EQ(ad->mutex.useCount, 1);
  EXPECT_EQ(ad->slotMutex.useCount, 1);
  // The vertical-sync option is unset in an empty option file.
  EXPECT_EQ(uint32_t(dev->kernel.vsyncOption), 0x80000000u);
  EXPECT_EQ(dev->kernel.vsyncDefault, 1);
  EXPECT_EQ(dev->kernel.vsyncWord, -1);
  ASSERT_NE(dev->screenSlots[0], nullptr);
  EXPECT_EQ(dev->screenSlots[1], nullptr);
  // The built-in user settings report errors and keep strings whole.
  EXPECT_EQ(__glOptReportErrors, 1);
  EXPECT_EQ(__glOptTruncateStrings, 0);
}

TEST_F(Device, OptionsBecomeModuleSettings) {
  // The options must be in place before create(), since the settings are taken over during device
  // creation.
  setOptions(
      "Q7GDW_OGL_FORCEBLT,REG_DWORD,1\n"
      "Q7GDW_OGL_ENABLETEXCACHEALL,REG_DWORD,7\n"
      "Q7GDW_OGL_ENABLEPARTIALUPDATETEXTURE,REG_DWORD,258\n"
      "Q7GDW_OGL_ENABLESWREDUNDANTVERTICESCHECK,REG_DWORD,1\n"
      "Q7GDW_OGL_ENABLEFFSHADERCACHE,REG_DWORD,3\n"
      "Q7GDW_Dump_Command_Data,REG_DWORD,5\n"
      "Q7GSZ_ChipImage_Command_Dump_Path,REG_SZ,/tmp/qm-dump/\n");
  DeviceRecord* dev = create();
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(__glOptForceBlt, 1u);
  // One option fills both entries of the array.
  EXPECT_EQ(__glOptTexCacheAll[0], 7u);
  EXPECT_EQ(__glOptTexCacheAll[1], 7u);
  // The option value 258 is 0x102, and the setting ends up as 2, its low byte.
  EXPECT_EQ(__glOptPartialUpdateTexture, 2);
  EXPECT_EQ(__glOptRedundantVertexCheck, 0);  // read, never applied
  EXPECT_EQ(__glOptFfShaderCache, 3);
  EXPECT_EQ(__glOptDumpCommandData, 5u);
  EXPECT_STREQ(__glOptChipImageDumpPath, "/tmp/qm-dump/");
  EXPECT_EQ(dev->adapter->screenManager->dumpSwitch, 5u);
  EXPECT_STREQ(dev->adapter->screenManager->dumpPath, "/tmp/qm-dump/");
  // The first device has to go, or the create() below would reuse it and leave the old dump
  // settings standing.
  __glQ7DestroyDevice(&table_.device);

  // Without the two dump keys the next device goes back to their defaults.
  setOptions("");
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(__glOptDumpCommandData, 0u);
  EXPECT_STREQ(__glOptChipImageDumpPath, "C:\\");
}

TEST_F(Device, SecondCreationOnTheTableReusesTheRecord) {
  DeviceRecord* first = create();
  ASSERT_NE(first, nullptr);
  ScreenSlotRecord* slot = first->screenSlots[0];
  EXPECT_EQ(create(), first);
  EXPECT_EQ(first->screenSlots[0], slot);
  // The call count shows that the second creation stopped at the existing record and did not open
  // another kernel device.
  EXPECT_EQ(qmStandinCallCount("qmCreateDevice"), 1);
}

TEST_F(Device, FailedCreationLeavesNoRecordAndNoKernelObjects) {
  // The three calls fail in turn, so creation is cut short at successively later steps and has
  // more to undo in the later rounds.
  for (const char* fn : {"qmCreateDevice", "qm_bufmgr_init", "qmCreateContext"}) {
    qmStandinReset();
    qmStandinFailNext(fn, 1);
    EXPECT_EQ(__glQ7CreateDevice(&table_), 1u);
    EXPECT_EQ(table_.device, nullptr) << fn;
    EXPECT_EQ(qmStandinContextCount(), 0) << fn;
    // The failing call is counted as well, so it is subtracted when qmCreateDevice itself fails: 1
    // - 1 = 0 destroys expected. For the other two functions the device was really created, and 1
    // - 0 = 1 destroy must match it.
    const int devices = qmStandinCallCount("qmCreateDevice") - (strcmp(fn, "qmCreateDevice") == 0);
    EXPECT_EQ(devices, qmStandinCallCount("qmDestroyDevice")) << fn;
  }
}

TEST_F(Device, DestroyReleasesTheKernelSideAndClearsThePointer) {
  ASSERT_NE(create(), nullptr);
  __glQ7DestroyDevice(&table_.device);
  EXPECT_EQ(table_.device, nullptr);
  EXPECT_EQ(qmStandinContextCount(), 0);
  EXPECT_EQ(qmStandinCallCount("qmDestroyDevice"), 1);
  EXPECT_EQ(qmStandinCallCount("qm_bufmgr_destroy"), 1);
  __glQ7DestroyDevice(&table_.device);  // nothing left to destroy
  EXPECT_EQ(qmStandinCallCount("qmDestroyDevice"), 1);
}

TEST_F(Device, ReleasingAThreadSlotFreesItsCommandManagerAndId) {
  DeviceRecord* dev = create();
  ASSERT_NE(dev, nullptr);
  AdapterRecord* ad = dev->adapter;
  // The test marks id 1 as taken by hand, because it passes that id straight to cmCreate. The
  // release below must clear the mark again.
  ad->idInUse[1] = 1;
  ASSERT_EQ(cmCreate(dev, &ad->slotManagers[7], 1), 1u);
  // Two contexts are live here: the screen's own and the one for slot 7. After the release the
  // screen's is left.
  EXPECT_EQ(qmStandinContextCount(), 2);
  EXPECT_EQ(dev->hooks.releaseScreenSlot(dev, 7, __driSlotRelease), 1u);
  EXPECT_EQ(ad->slotManagers[7], nullptr);
  EXPECT_EQ(ad->idInUse[1], 0u);
  EXPECT_EQ(qmStandinContextCount(), 1);
  // A slot number beyond the table is no slot.
  EXPECT_EQ(dev->hooks.releaseScreenSlot(dev, 300, __driSlotRelease), 1u);
}

}  // namespace
