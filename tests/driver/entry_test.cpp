// The module as a DRI loader sees it: its exported list and records.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "dri_fixture.h"
#include "driver/dri_common.h"

namespace {

// Loads the module through a DriModule in each test and inspects the extension array it hands out:
// first names, versions and order, then which function pointers are filled or shared between
// records, then the driver vtable. These checks compare values without calling the driver's
// operations; the last test goes further and creates and destroys screens. The later tests pick
// records by name with find(), so they do not depend on array positions. Each test asserts that
// loading worked before it touches a record, because the records come from the loaded module.
TEST(DriEntry, ExtensionListHasFourRecordsInOrder) {
  qmtest::DriModule m;
  ASSERT_TRUE(m.loaded()) << m.error();
  const __DRIextension** ext = m.extensions();
  ASSERT_NE(ext, nullptr);
  struct Expect {
    const char* name;
    int version;
  } const expected[] = {
      {__DRI_CORE, 1}, {__DRI_IMAGE_DRIVER, 1}, {__DRI_DRI2, 4}, {__DRI_DRIVER_VTABLE, 1}};
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(ext[i], nullptr) << i;
    EXPECT_STREQ(ext[i]->name, expected[i].name);
    EXPECT_EQ(ext[i]->version, expected[i].version);
  }
  // A null entry ends the array, and a loader walking it stops there, so a fifth record would fail
  // here.
  EXPECT_EQ(ext[4], nullptr);
  // An older loader reads the exported array directly and sees the same list.
  EXPECT_EQ(m.symbol("__driDriverExtensions"), static_cast<void*>(ext));
}

TEST(DriEntry, RecordsCarryTheCommonLayerOperations) {
  qmtest::DriModule m;
  ASSERT_TRUE(m.loaded()) << m.error();
  auto* core = m.find<__DRIcoreExtension>(__DRI_CORE);
  auto* image = m.find<__DRIimageDriverExtension>(__DRI_IMAGE_DRIVER);
  auto* dri2 = m.find<__DRIdri2Extension>(__DRI_DRI2);
  ASSERT_TRUE(core && image && dri2);
  // The core record leaves both creators empty; screens are created through the DRI2 record, as
  // the last test does.
  EXPECT_EQ(core->createNewScreen, nullptr);
  EXPECT_EQ(core->createNewDrawable, nullptr);
  for (auto fn : {(void*)core->destroyScreen, (void*)core->getExtensions,
                  (void*)core->getConfigAttrib, (void*)core->indexConfigAttrib,
                  (void*)core->destroyDrawable, (void*)core->swapBuffers,
                  (void*)core->createNewContext, (void*)core->copyContext,
                  (void*)core->destroyContext, (void*)core->bindContext,
                  (void*)core->unbindContext})
    EXPECT_NE(fn, nullptr);
  // The same function serves every record that lists the same operation.
  EXPECT_EQ((void*)image->createNewScreen2, (void*)dri2->createNewScreen2);
  EXPECT_EQ((void*)image->createNewDrawable, (void*)dri2->createNewDrawable);
  EXPECT_EQ((void*)image->createContextAttribs, (void*)dri2->createContextAttribs);
  EXPECT_EQ((void*)image->getAPIMask, (void*)dri2->getAPIMask);
  // The core entry was found non-null above, so this equality also shows that the DRI2 entry is
  // filled.
  EXPECT_EQ((void*)core->createNewContext, (void*)dri2->createNewContext);
  // The second form takes the driver's extension list as an extra argument, so one function cannot
  // serve both entries.
  EXPECT_NE((void*)dri2->createNewScreen, (void*)dri2->createNewScreen2);
  EXPECT_NE(dri2->allocateBuffer, nullptr);
  EXPECT_NE(dri2->releaseBuffer, nullptr);
  EXPECT_NE(dri2->createNewContextForAPI, nullptr);
}

TEST(DriEntry, DriverVtableLeavesSwapAndCopySubBufferEmpty) {
  qmtest::DriModule m;
  ASSERT_TRUE(m.loaded()) << m.error();
  auto* vt = m.find<__DRIDriverVtableExtension>(__DRI_DRIVER_VTABLE);
  ASSERT_NE(vt, nullptr);
  ASSERT_NE(vt->vtable, nullptr);
  const DriDriverVtable& ops = vt->vtable->ops;
  EXPECT_EQ(ops.swapBuffers, nullptr);
  EXPECT_EQ(ops.copySubBuffer, nullptr);
  for (auto fn : {(void*)ops.screenInit, (void*)ops.screenDestroy, (void*)ops.contextCreate,
                  (void*)ops.contextDestroy, (void*)ops.drawableCreate,
                  (void*)ops.drawableDestroy, (void*)ops.contextBind, (void*)ops.contextUnbind,
                  (void*)ops.bufferAllocate, (void*)ops.bufferRelease})
    EXPECT_NE(fn, nullptr);
}

TEST(DriEntry, BothScreenFormsReachTheDriver) {
  qmtest::DriModule m;
  ASSERT_TRUE(m.loaded()) << m.error();
  auto* dri2 = m.find<__DRIdri2Extension>(__DRI_DRI2);
  auto* core = m.find<__DRIcoreExtension>(__DRI_CORE);
  ASSERT_NE(dri2, nullptr);
  ASSERT_NE(core, nullptr);
  int fd = open("/dev/null", O_RDWR);
  ASSERT_GE(fd, 0);
  const __DRIextension* none[] = {nullptr};
  // Frees what a successful creation hands to the caller: each config, then the array, then the
  // screen. It also copes with a failed creation, since a null array skips the loop, free accepts
  // null, and a null screen is not destroyed.
  auto release = [&](__DRIscreen* s, const __DRIconfig** configs) {
    for (size_t i = 0; configs && configs[i]; ++i) free(const_cast<__DRIconfig*>(configs[i]));
    free(configs);
    if (s) core->destroyScreen(s);
  };
  // Whether through the first or second form, a screen with its configs.
  const __DRIconfig** configs = nullptr;
  __DRIscreen* s = nullptr;
  std::string err = qmtest::captureStderr(
      [&] { s = dri2->createNewScreen2(0, fd, none, m.extensions(), &configs, nullptr); });
  EXPECT_NE(s, nullptr);
  EXPECT_NE(configs, nullptr);
  release(s, configs);
  // The constructor installed the real record: the stub's message is absent.
  EXPECT_EQ(err.find("An updated DRI driver loader"), std::string::npos);
  // Cleared so that the pointer freed by the first release cannot pass the second non-null check.
  configs = nullptr;
  s = dri2->createNewScreen(0, fd, none, &configs, nullptr);
  EXPECT_NE(s, nullptr);
  EXPECT_NE(configs, nullptr);
  release(s, configs);
  // The descriptor stays open until both screens are destroyed.
  close(fd);
}

}  // namespace
