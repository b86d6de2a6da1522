// Kernel-interface calls failed one at a time, each through the driver
// operation that reaches it: the driver survives, reports the failure where
// its interface has a way to, and leaves nothing behind (no memory, no file
// descriptor, no kernel object beyond one the kernel itself refused to
// destroy). Calls failed by the other tests are not repeated here.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "../platform/cm_fixture.h"
#include "driver/dri_common.h"
#include "driver/dri_driver.h"
#include "driver/image.h"
#include "driver/screen.h"
#include "platform/options.h"

namespace {

int openDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

class KernelFailures : public cmtest::CmFixture {
 public:
  using CmFixture::cm_;

 protected:
  void SetUp() override {
    CmFixture::SetUp();
    osSetRegOptionPathOverride("/nonexistent/qm-reg-option.conf");
    __driSetIssuePathForTest("/nonexistent/qm-issue");
    ds_.bufferManager = kernel().bufferManager;
    screen_.driverPrivate = &ds_;
  }
  void TearDown() override {
    __driSetIssuePathForTest(nullptr);
    osSetRegOptionPathOverride(nullptr);
    CmFixture::TearDown();
  }

 public:
  static const __DRIimageExtension& images() { return __driImageExtension; }
  __DRIimage* newImage() {
    return images().createImage(&screen_, 16, 16, __DRI_IMAGE_FORMAT_ARGB8888,
                                __DRI_IMAGE_USE_LINEAR, nullptr);
  }
  // One allocation of 4 KiB through the memory manager.
  __SvcAllocation* allocate() {
    MmAllocDesc desc = {};
    desc.size = 4096;
    MmAllocEntry entry = {};
    entry.desc = &desc;
    entry.descSize = kMmAllocDescSize;
    MmAllocRequest request{nullptr, nullptr, 0, 1, &entry};
    if (mmAlloc(cm_, &request) != 0) return nullptr;
    return reinterpret_cast<__SvcAllocation*>(entry.handleOrRecord);
  }
  uint32_t release(__SvcAllocation* a) {
    MmFreeRequest request{nullptr, 1, &a};
    return mmFree(cm_, &request);
  }
  // A descriptor of a new buffer object, -1 when none could be had.
  int bufferFd(__DRIimage** image) {
    *image = newImage();
    int fd = -1;
    if (!*image || !images().queryImage(*image, __DRI_IMAGE_ATTRIB_FD, &fd)) return -1;
    return fd;
  }

  DriScreen screen_ = {};
  DriverScreen ds_ = {};
};

struct Row {
  const char* call;       // the kernel-interface call that fails once
  const char* operation;  // the driver operation that reaches it
  const char* expected;   // what the driver must do
  // Runs the operation with the call failing; true when the driver reported
  // the failure (or, where its interface has no way to, survived it).
  bool (*run)(KernelFailures& t);
  int objectsLeft;   // buffer objects the kernel refused to destroy
  int contextsLeft;  // kernel contexts the kernel refused to destroy
};

// The screen's command manager and its engines' kernel contexts go with the
// screen; a refused context destroy changes nothing on the driver's side.
bool screenDestruction(KernelFailures&) {
  const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  const DriConfig** configs = nullptr;
  qmStandinFailNext("qmDestroyContext", 0);  // the creation's own calls succeed
  DriScreen* s = __driCommonCreateScreen(0, fd, nullptr, __driDriverExtensions, &configs, nullptr);
  const bool made = s != nullptr;
  qmStandinFailNext("qmDestroyContext", 1);
  __driFreeConfigs(const_cast<DriConfig**>(configs));
  if (s) __driCoreDestroyScreen(s);
  close(fd);
  return made;
}

bool diContextDestruction(KernelFailures& t) {
  SvcDIContextRequest di = {};
  qmStandinFailNext("qmDestroyDIContext", 0);
  if (!svcCreateDIContext(t.cm_, &di)) return false;
  qmStandinFailNext("qmDestroyDIContext", 1);
  const bool reported = svcDestroyDIContext(t.cm_, &di) == 0;
  return reported && svcDestroyDIContext(t.cm_, &di) == 1;  // a later destroy still works
}

// The kernel keeps the allocation it would not destroy; the driver's record
// is gone all the same, and the status says so.
bool allocationRelease(KernelFailures& t) {
  __SvcAllocation* a = t.allocate();
  if (!a) return false;
  qmStandinFailNext("qm_bo_destroy_resource", 1);
  return int32_t(t.release(a)) < 0;
}

bool imageFromName(KernelFailures& t) {
  __DRIimage* source = t.newImage();
  int name = 0;
  if (!source || !t.images().queryImage(source, __DRI_IMAGE_ATTRIB_NAME, &name)) return false;
  qmStandinFailNext("qm_bo_create_from_name", 1);
  __DRIimage* imported = t.images().createImageFromName(&t.screen_, 16, 16,
                                                        __DRI_IMAGE_FORMAT_ARGB8888, name, 16,
                                                        nullptr);
  t.images().destroyImage(source);
  if (imported) t.images().destroyImage(imported);
  return imported == nullptr;
}

bool allocationLock(KernelFailures& t) {
  __SvcAllocation* a = t.allocate();
  if (!a) return false;
  MmLockRequest lock = {};
  lock.allocation = a;
  lock.mappedAddress = &lock;
  qmStandinFailNext("qm_bo_get_from_handle", 1);
  const bool reported = mmLock(t.cm_, &lock) != 0 && lock.mappedAddress == nullptr;
  return t.release(a) == 0 && reported;
}

bool imageNameQuery(KernelFailures& t) {
  __DRIimage* image = t.newImage();
  if (!image) return false;
  int name = 12345;
  qmStandinFailNext("qm_bo_get_name", 1);
  const bool reported = !t.images().queryImage(image, __DRI_IMAGE_ATTRIB_NAME, &name);
  t.images().destroyImage(image);
  return reported;
}

bool fenceSyncDestruction(KernelFailures& t) {
  SvcFenceSyncRequest fence = {};
  fence.value = 1;
  if (!svcCreateFenceSyncObject(t.cm_, &fence)) return false;
  qmStandinFailNext("qmDestroyFenceSyncObject", 1);
  const bool reported = svcDestroyFenceSyncById(t.cm_, fence.fenceId) == 0;
  return reported && svcDestroyFenceSyncById(t.cm_, fence.fenceId) == 1;
}

bool fenceValueQuery(KernelFailures& t) {
  SvcFenceSyncRequest fence = {};
  if (!svcCreateFenceSyncObject(t.cm_, &fence)) return false;
  SvcFenceValueRequest query = {};
  query.word1 = fence.fenceId;
  query.value = 77;
  qmStandinFailNext("qmFenceValue", 1);
  const bool reported = svcQueryFenceValue(t.cm_, &query) == 0 && query.value == 77;
  return svcDestroyFenceSyncById(t.cm_, fence.fenceId) == 1 && reported;
}

template <bool kReadOnly>
bool bufferFenceWait(KernelFailures& t, const char* call) {
  __DRIimage* image = nullptr;
  const int fd = t.bufferFd(&image);
  bool reported = false;
  if (fd >= 0) {
    SvcBufferFenceWaitRequest wait{fd, 1, -1, kReadOnly};
    qmStandinFailNext(call, 1);
    reported = svcWaitBufferFences(t.cm_, &wait) == 0;
    close(fd);
  }
  if (image) t.images().destroyImage(image);
  return reported;
}

bool bufferFenceSet(KernelFailures& t, const char* call, uint32_t read) {
  __DRIimage* image = nullptr;
  const int fd = t.bufferFd(&image);
  SvcFenceFdRequest fence = {};
  bool reported = false;
  if (fd >= 0 && svcCreateFenceFd(t.cm_, &fence)) {
    SvcSetBufferFenceRequest set{fd, fence.fd, read};
    qmStandinFailNext(call, 1);
    reported = svcSetBufferFence(t.cm_, &set) == 0;
    svcCloseFenceFd(nullptr, fence.fd);
  }
  if (fd >= 0) close(fd);
  if (image) t.images().destroyImage(image);
  return reported;
}

const Row kRows[] = {
    {"qmDestroyContext", "screen destruction (the screen manager's kernel contexts)",
     "frees the engines' buffers and the screen; the kernel keeps the context it refused",
     screenDestruction, 0, 1},
    {"qmDestroyDIContext", "DI-context destruction", "reports failure; a later destroy works",
     diContextDestruction, 0, 0},
    {"qm_bo_destroy_resource", "release of an allocation (mmFree)",
     "frees the record and returns the failure status; the kernel keeps the object",
     allocationRelease, 1, 0},
    {"qm_bo_create_from_name", "image from a global name", "no image, no object",
     imageFromName, 0, 0},
    {"qm_bo_get_from_handle", "lock of an allocation (mmLock)",
     "failure status, no mapped address", allocationLock, 0, 0},
    {"qm_bo_get_name", "image query of its global name", "the query fails",
     imageNameQuery, 0, 0},
    {"qmDestroyFenceSyncObject", "fence-sync destruction", "reports failure; a later destroy works",
     fenceSyncDestruction, 0, 0},
    {"qmFenceValue", "fence value query", "reports failure, the value stays as it was",
     fenceValueQuery, 0, 0},
    {"qmBufferGetWriteFence", "wait on a shared buffer's fences (read-only)", "reports failure",
     [](KernelFailures& t) { return bufferFenceWait<true>(t, "qmBufferGetWriteFence"); }, 0, 0},
    {"qmBufferGetReadFence", "wait on a shared buffer's fences (read and write)", "reports failure",
     [](KernelFailures& t) { return bufferFenceWait<false>(t, "qmBufferGetReadFence"); }, 0, 0},
    {"qmBufferSetReadFence", "read fence on a shared buffer", "reports failure",
     [](KernelFailures& t) { return bufferFenceSet(t, "qmBufferSetReadFence", 1); }, 0, 0},
    {"qmBufferSetWriteFence", "write fence on a shared buffer", "reports failure",
     [](KernelFailures& t) { return bufferFenceSet(t, "qmBufferSetWriteFence", 0); }, 0, 0},
};

TEST_F(KernelFailures, EachCallFailedOnceIsSurvivedAndLeavesNothing) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.call) + " in " + row.operation + ": " + row.expected);
    const int objects = qmStandinObjectCount();
    const int contexts = qmStandinContextCount();
    const int hwCtxBufs = qmStandinHwCtxBufCount();
    const int descriptors = openDescriptors();
    const int calls = qmStandinCallCount(row.call);

    EXPECT_TRUE(row.run(*this));

    // The failure was really injected, and used up.
    QmStandinCall last = {};
    ASSERT_GT(qmStandinCallCount(row.call), calls) << "the operation never made the call";
    for (int i = qmStandinCallTotal(); i-- > 0;) {
      ASSERT_EQ(qmStandinGetCall(i, &last), 1);
      if (strcmp(last.function, row.call) == 0 && last.result < 0) break;
      last.function[0] = '\0';
    }
    EXPECT_STREQ(last.function, row.call) << "no failed call recorded";
    qmStandinFailNext(row.call, 0);

    EXPECT_EQ(qmStandinObjectCount(), objects + row.objectsLeft);
    EXPECT_EQ(qmStandinContextCount(), contexts + row.contextsLeft);
    EXPECT_EQ(qmStandinHwCtxBufCount(), hwCtxBufs);
    // Each stand-in object holds a descriptor of its memory.
    EXPECT_EQ(openDescriptors(), descriptors + row.objectsLeft);
  }
}

}  // namespace
