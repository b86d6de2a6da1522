// The kernel-interface wrappers against the stand-in: what passes to the
// library, what comes back, and every failure path.
#include <fcntl.h>
#include <unistd.h>

#include "cm_fixture.h"

namespace {

using cmtest::CmFixture;
using cmtest::kDrmFd;

QmStandinCall lastCall(const char* function) {
  QmStandinCall c{};
  EXPECT_GE(qmStandinLastCall(function, &c), 0) << function << " was not called";
  return c;
}

// Zeroes the result, requires the recorded size to match the type exactly, and copies the bytes
// rather than casting, because the log stores each record as plain bytes without a type.
template <typename T>
T recordOf(const QmStandinCall& c) {
  T t{};
  EXPECT_EQ(c.recordSize, sizeof(T)) << c.function;
  memcpy(&t, c.record, sizeof t);
  return t;
}

// ---- the device ----------------------------------------------------------------

TEST(SvcDevice, CreateFillsTheKernelFieldsAndDestroyClearsThem) {
  // These tests run without the fixture, so they clear the log and counters themselves. The checks
  // for device id 1 and for total call counts below depend on it.
  qmStandinReset();
  uint8_t info[QM_ADAPTER_INFO_SIZE] = {};
  info[0] = 3;
  const uint32_t word = 0xABCD1234u;
  memcpy(info + QM_ADAPTER_INFO_WORD_OFFSET, &word, 4);
  qmStandinSetAdapterInfo(info, sizeof info);

  SvcDeviceFields k{};
  // Two fields that belong to other code are set beforehand. Creation and destruction must leave
  // them alone, so neither may simply clear the whole structure.
  k.vsyncOption = -5;
  k.vsyncWord = 9;
  uint8_t block[QM_ADAPTER_INFO_SIZE] = {};
  SvcDeviceDesc desc{4096, 0, "", "", reinterpret_cast<DeviceRecord*>(&k), block, kDrmFd};
  ASSERT_EQ(svcCreateDevice(&desc), 1u);
  EXPECT_EQ(k.adapterWord, 0u);
  EXPECT_EQ(k.deviceOpen, 1u);
  EXPECT_EQ(k.creationWord, 4096u);
  EXPECT_EQ(k.kernelDeviceCreated, 1u);
  EXPECT_EQ(k.kernelDeviceId, 1u);
  // The word is picked out of the information block at its fixed offset, while the complete block
  // goes to the caller's buffer, as its first byte shows.
  EXPECT_EQ(k.informationWord, word);
  EXPECT_EQ(block[0], 3);
  EXPECT_STREQ(k.deviceName, "");
  EXPECT_EQ(k.fd, kDrmFd);
  EXPECT_NE(k.bufferManager, nullptr);
  EXPECT_EQ(k.vsyncOption, -5);
  EXPECT_EQ(recordOf<QmInfoQuery>(lastCall("qmQueryInfo")).kind, QM_QUERY_ADAPTER_INFO);

  ASSERT_EQ(svcDestroyDevice(reinterpret_cast<DeviceRecord*>(&k)), 1u);
  const QmStandinCall destroyed = lastCall("qmDestroyDevice");
  EXPECT_EQ(destroyed.args[0], uint64_t(kDrmFd));
  // The id passed to the library is the one from creation. It has to be read before the fields are
  // cleared, since kernelDeviceId is 0 after the call.
  EXPECT_EQ(destroyed.args[1], 1u);
  EXPECT_EQ(destroyed.result, 0);
  EXPECT_EQ(lastCall("qm_bufmgr_destroy").result, 0);
  EXPECT_EQ(k.kernelDeviceId, 0u);
  EXPECT_EQ(k.kernelDeviceCreated, 0u);
  EXPECT_EQ(k.bufferManager, nullptr);
  EXPECT_EQ(k.fd, 0);
  EXPECT_EQ(k.vsyncOption, -5);
  EXPECT_EQ(k.vsyncWord, 9);

  // A destroy the library refuses is reported, and the fields are cleared all the same.
  ASSERT_EQ(svcCreateDevice(&desc), 1u);
  qmStandinFailNext("qmDestroyDevice", 1);
  EXPECT_EQ(svcDestroyDevice(reinterpret_cast<DeviceRecord*>(&k)), 0u);
  EXPECT_EQ(k.kernelDeviceCreated, 0u);
  EXPECT_EQ(k.bufferManager, nullptr);
  // The second destroy in this test also reaches the buffer manager, so a refused device destroy
  // does not cut the cleanup short.
  EXPECT_EQ(qmStandinCallCount("qm_bufmgr_destroy"), 2);
}

TEST(SvcDevice, CreateFailsWhenTheLibraryFails) {
  // Fails each of the three library calls behind creation in turn, to show that a failure at
  // whichever step leaves nothing half made.
  for (const char* fn : {"qmCreateDevice", "qmQueryInfo", "qm_bufmgr_init"}) {
    SCOPED_TRACE(fn);
    qmStandinReset();
    qmStandinFailNext(fn, 1);
    SvcDeviceFields k{};
    uint8_t block[QM_ADAPTER_INFO_SIZE] = {};
    SvcDeviceDesc desc{4096, 0, "", "", reinterpret_cast<DeviceRecord*>(&k), block, kDrmFd};
    EXPECT_EQ(svcCreateDevice(&desc), 0u);
    EXPECT_EQ(k.kernelDeviceCreated, 0u);
    EXPECT_EQ(k.bufferManager, nullptr);
    // A device the library made is destroyed again.
    const int created =
        qmStandinCallCount("qmCreateDevice") - (std::string(fn) == "qmCreateDevice");
    EXPECT_EQ(qmStandinCallCount("qmDestroyDevice"), created);
    // Destroying after a failed creation is allowed and reports success, so callers can use one
    // cleanup path.
    EXPECT_EQ(svcDestroyDevice(reinterpret_cast<DeviceRecord*>(&k)), 1u);
  }
}

TEST(SvcDevice, OpenAdapterAndConstantDeviceEntries) {
  SvcAdapterDesc a;
  // Filled with a non-zero pattern so that the zeros and empty names checked below must have been
  // written by the call.
  memset(&a, 'x', sizeof a);
  EXPECT_EQ(svcOpenAdapter(kDrmFd, 0, &a), 1u);
  EXPECT_EQ(a.adapterValue, 0u);
  EXPECT_EQ(a.adapterIndex, 0u);
  EXPECT_STREQ(a.adapterName, "");
  EXPECT_STREQ(a.deviceName, "");
  EXPECT_EQ(svcSetDeviceActive(nullptr, 1), 1u);
  const std::string log =
      cmtest::captureLog([] { EXPECT_EQ(svcGetHwContext(nullptr, nullptr), 0u); });
  EXPECT_EQ(log, " svcGetHwContext() always return false!\n");
}

class SvcTest : public CmFixture {};

TEST_F(SvcTest, QueryInfoWord) {
  qmStandinSetQueryAnswer(QM_QUERY_INFO_WORD, 0x77);
  uint32_t answer = 1;
  EXPECT_EQ(svcQueryInfoWord(cm_, &answer), 1u);
  EXPECT_EQ(answer, 0x77u);
  qmStandinFailNext("qmQueryInfo", 1);
  EXPECT_EQ(svcQueryInfoWord(cm_, &answer), 0u);
  // On failure the answer is overwritten with 0 and does not keep 0x77 from the call before.
  EXPECT_EQ(answer, 0u);
}

TEST_F(SvcTest, EngineCountIsAtLeastOneAndAtMostTheEngineArray) {
  struct Case {
    uint32_t answer;
    bool fail;
    uint32_t expected;
  } cases[] = {{0, false, 1}, {3, false, 3}, {32, false, 32}, {40, false, 32}, {5, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    qmStandinSetQueryAnswer(QM_QUERY_ENGINE_COUNT, c.answer);
    if (c.fail) qmStandinFailNext("qmQueryInfo", 1);
    EXPECT_EQ(svcQueryEngineCount(cm_), c.expected);
    EXPECT_EQ(recordOf<QmInfoQuery>(lastCall("qmQueryInfo")).kind, QM_QUERY_ENGINE_COUNT);
  }
}

TEST_F(SvcTest, OneEngineGetsOneKernelContextAndItsBuffers) {
  // The fixture has already created the contexts, so the log is inspected without a call of its
  // own.
  EXPECT_EQ(qmStandinCallCount("qmCreateContext"), 1);
  const QmContextRecord rec = recordOf<QmContextRecord>(lastCall("qmCreateContext"));
  EXPECT_EQ(rec.deviceId, kernel().kernelDeviceId);
  EXPECT_EQ(rec.engineIndex, 0u);
  // The record is logged as it was passed in, so the context id is still 0 here; the library's
  // answer shows up in the engine's kernelContext.
  EXPECT_EQ(rec.contextId, 0u);
  const CommandEngine& e = engine();
  EXPECT_NE(e.kernelContext, 0u);
  EXPECT_EQ(e.cursor, e.buffer);
  EXPECT_EQ(e.capacity, 16384u);
  // A new engine has its full capacity free and no prologue yet. The allocation list, in contrast,
  // starts with one used entry, the reserved index 0, which leaves 4095 of 4096.
  EXPECT_EQ(e.freeDwords, 16384u);
  EXPECT_EQ(e.allocationCapacity, 4096u);
  EXPECT_EQ(e.allocationsUsed, 1u);
  EXPECT_EQ(e.allocationsFree, 4095u);
  EXPECT_EQ(e.patchCapacity, 16384u);
  EXPECT_EQ(e.patchesUsed, 0u);
  EXPECT_EQ(e.patchesFree, 16384u);
  EXPECT_EQ(e.syncCapacity, 256u);
  EXPECT_EQ(e.syncFree, 256u);
  EXPECT_EQ(e.referencesUsed, 1u);
  EXPECT_NE(e.patchReferences, nullptr);
  EXPECT_NE(e.syncRecords, nullptr);
  EXPECT_EQ(cmGetEngineMask(cm_), 1u);

  // Saved before the contexts are destroyed, to compare it with the id that the library was given.
  // The engine itself is read through a reference, so the pointer checks further down see its
  // state after the destroy.
  const uint32_t context = e.kernelContext;
  svcDestroyContexts(cm_);
  const QmContextIdPair pair = recordOf<QmContextIdPair>(lastCall("qmDestroyContext"));
  EXPECT_EQ(pair.deviceId, kernel().kernelDeviceId);
  EXPECT_EQ(pair.contextId, context);
  EXPECT_EQ(qmStandinContextCount(), 0);
  for (const void* p :
       {(const void*)e.buffer, (const void*)e.allocationList, (const void*)e.patchList,
        (const void*)e.syncRecords, (const void*)e.references, (const void*)e.patchReferences})
    EXPECT_EQ(p, nullptr);
  svcDestroyContexts(cm_);  // tolerates the null buffers
}

// Raises the engine count used by the fixture's setup from one to three, so contexts for several
// engines are created before the test body runs.
class SvcThreeEngines : public CmFixture {
  uint32_t engines() const override { return 3; }
};

TEST_F(SvcThreeEngines, ContextsAreMadeInEngineOrder) {
  ASSERT_EQ(cm_->engineCount, 3u);
  std::vector<uint32_t> order;
  QmStandinCall c{};
  for (int j = 0; qmStandinGetCall(j, &c); ++j)
    if (std::string(c.function) == "qmCreateContext")
      order.push_back(recordOf<QmContextRecord>(c).engineIndex);
  // Reads the whole log in order, because the engine index in each record shows the sequence as
  // well as the number of creations.
  EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(qmStandinContextCount(), 3);
}

TEST_F(SvcTest, CreateContextsFailsOnALibraryFailure) {
  // A bare manager from zeroed memory, with just the fields that context creation reads. The
  // zeroed engines give null buffers, which the checks below and svcDestroyContexts rely on.
  CommandManager* m = static_cast<CommandManager*>(calloc(1, sizeof(CommandManager)));
  m->device = device();
  m->engineCount = 2;
  qmStandinFailNext("qmCreateContext", 1);
  // The single injected failure hits the first engine, so creation stops before its buffers are
  // allocated.
  EXPECT_EQ(svcCreateContexts(m), 0u);
  EXPECT_EQ(m->engines[0].buffer, nullptr);
  // The library knows one engine: the second context fails, the first
  // engine keeps its buffers until the contexts are destroyed.
  EXPECT_EQ(svcCreateContexts(m), 0u);
  EXPECT_NE(m->engines[0].buffer, nullptr);
  EXPECT_EQ(m->engines[1].buffer, nullptr);
  // After a partial failure the caller has to clean up: creation does not undo the first engine,
  // and the destroy copes with a second engine that was never set up.
  svcDestroyContexts(m);
  EXPECT_EQ(m->engines[0].buffer, nullptr);
  qmStandinSetQueryAnswer(QM_QUERY_ENGINE_COUNT, 2);
  EXPECT_EQ(svcCreateContexts(m), 1u);
  EXPECT_NE(m->engines[1].buffer, nullptr);
  svcDestroyContexts(m);
  free(m);
}

TEST_F(SvcTest, HardwareContextBuffers) {
  __SvcAllocation* a = newAllocation();
  // The caller names only the allocation; the wrapper adds the device id and the kernel context of
  // the engine itself.
  SvcHwCtxBufRequest req{{0, 0}, a->kernelHandle};
  EXPECT_EQ(svcAddHwCtxBuf(cm_, &req), 1u);
  const QmHwCtxBufRecord rec = recordOf<QmHwCtxBufRecord>(lastCall("qmAddHwCtxBuf"));
  EXPECT_EQ(rec.deviceId, kernel().kernelDeviceId);
  EXPECT_EQ(rec.contextId, engine().kernelContext);
  EXPECT_EQ(rec.allocationHandle, a->kernelHandle);
  EXPECT_EQ(qmStandinHwCtxBufCount(), 1);
  qmStandinFailNext("qmRmHwCtxBuf", 1);
  EXPECT_EQ(svcRemoveHwCtxBuf(cm_, &req), 0u);
  // The refused removal changed nothing, so the buffer is still registered and the same request
  // succeeds the second time.
  EXPECT_EQ(svcRemoveHwCtxBuf(cm_, &req), 1u);
  EXPECT_EQ(qmStandinHwCtxBufCount(), 0);
  qmStandinFailNext("qmAddHwCtxBuf", 1);
  EXPECT_EQ(svcAddHwCtxBuf(cm_, &req), 0u);
}

// ---- trace events and performance status -------------------------------------------

TEST_F(SvcTest, PlainTraceEventRecord) {
  // Time is read before and after the call, and the stamp in the record must lie between the two.
  // The exact value cannot be known, but the range proves that the same clock is used.
  const uint64_t before = osGetTimeNs();
  osSendApiPerfEvent(kDrmFd, 8194);
  const uint64_t after = osGetTimeNs();
  const QmStandinCall c = lastCall("qmSendPerfEvent");
  EXPECT_EQ(c.args[0], uint64_t(kDrmFd));
  const ApiPerfEvent ev = recordOf<ApiPerfEvent>(c);
  EXPECT_EQ(ev.kind, 24u);
  EXPECT_EQ(ev.eventId, 8194u);
  EXPECT_EQ(ev.processId, osGetProcessId());
  EXPECT_EQ(ev.threadId, osGetThreadId());
  const uint64_t t = uint64_t(ev.timeHigh) << 32 | ev.timeLow;
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
  // Six dwords of content take up 24 bytes, and the rest of the record must be zero, so no
  // leftover stack memory is handed to the library.
  for (uint32_t i = 24; i < sizeof ev; ++i) ASSERT_EQ(c.record[i], 0) << "byte " << i;

  osSendFlushBeginEvent(kDrmFd);
  EXPECT_EQ(recordOf<ApiPerfEvent>(lastCall("qmSendPerfEvent")).eventId, 0x1002u);
  osSendFlushEndEvent(kDrmFd);
  EXPECT_EQ(recordOf<ApiPerfEvent>(lastCall("qmSendPerfEvent")).eventId, 0x1003u);
}

TEST_F(SvcTest, PerformanceStatus) {
  uint64_t status = 5;
  // Sets a bit in each half of the 64-bit status, so a wrapper that passes on only 32 bits would
  // fail the comparison.
  qmStandinSetPerfStatus(0x0000000200000001ull);
  EXPECT_EQ(svcGetPerfStatus(kDrmFd, &status), 1u);
  EXPECT_EQ(status, 0x0000000200000001ull);
  svcRefreshPerfStatus(cm_);
  EXPECT_EQ(svcPerfEventsEnabled(), 1u);
  // Two failures are needed, one for the direct query and one for the refresh after it. In both
  // cases a failed query counts as status 0, which also switches the events off.
  qmStandinFailNext("qmGetPerfStatus", 2);
  EXPECT_EQ(svcGetPerfStatus(kDrmFd, &status), 0u);
  EXPECT_EQ(status, 0u);
  svcRefreshPerfStatus(cm_);
  EXPECT_EQ(svcPerfEventsEnabled(), 0u);
}

// ---- resources and mappings -----------------------------------------------------------

TEST_F(SvcTest, CreateResourcePassesOneEntryPerAllocation) {
  MmAllocDesc desc[2] = {};
  desc[0].size = 4096;
  desc[1].size = 100;
  // Writes two spots of the description by byte offset: the dword at 120, which is copied into the
  // entry, and byte 63, from which the entry's flags are derived.
  uint8_t* d0 = reinterpret_cast<uint8_t*>(&desc[0]);
  const uint32_t w120 = 0x1234;
  memcpy(d0 + 120, &w120, 4);
  d0[63] = 0x3;
  MmAllocEntry entries[2] = {};
  entries[0] = {0, 0x77, 0, &desc[0], kMmAllocDescSize};
  entries[1] = {0, 0, 0, &desc[1], kMmAllocDescSize};
  uint64_t priv = 0xBABECAFE;
  __SvcResource res{};
  MmAllocRequest req{&res, &priv, 8, 2, entries};
  // One place more than there are allocations: the first receives the resource handle, the
  // following ones the allocation handles in the order of the entries.
  uint32_t out[3] = {};
  ASSERT_EQ(svcCreateResource(cm_, &req, out), 0u);
  EXPECT_NE(out[0], 0u);
  EXPECT_TRUE(qmStandinObjectLive(out[1]));
  EXPECT_TRUE(qmStandinObjectLive(out[2]));

  const QmStandinCall c = lastCall("qm_bo_create_resource");
  EXPECT_EQ(c.args[1], kernel().kernelDeviceId);
  EXPECT_EQ(c.args[2], 2u);
  EXPECT_EQ(c.args[4], 8u);
  EXPECT_EQ(c.args[5], 1u);  // a resource without a kernel handle is new
  EXPECT_EQ(c.args[6], 0u);
  // The log holds the two entries followed by the 8 bytes of private data, which is where the
  // value is read back from below.
  ASSERT_EQ(c.recordSize, 2 * sizeof(SvcResourceEntry) + 8);
  SvcResourceEntry e[2];
  memcpy(e, c.record, sizeof e);
  EXPECT_EQ(e[0].handle, 0u);
  EXPECT_EQ(e[0].word, 0x77u);
  EXPECT_EQ(e[0].desc, &desc[0]);
  EXPECT_EQ(e[0].descSize, 192u);
  EXPECT_EQ(e[0].descWord120, 0x1234u);
  // The value 3 in byte 63 gives flags 1, so the byte is not copied as it is. The second
  // description leaves it 0 and gets flags 0.
  EXPECT_EQ(e[0].flags, 1u);
  EXPECT_EQ(e[1].flags, 0u);
  uint64_t passed;
  memcpy(&passed, c.record + sizeof e, 8);
  EXPECT_EQ(passed, 0xBABECAFEu);

  // The resource handle alone is enough: no list is passed, and both allocations disappear with
  // the resource.
  SvcDestroyResourceRequest destroy{out[0], nullptr, 0};
  EXPECT_EQ(svcDestroyResource(cm_, &destroy), 0u);
  EXPECT_FALSE(qmStandinObjectLive(out[1]));
  EXPECT_FALSE(qmStandinObjectLive(out[2]));
}

TEST_F(SvcTest, CreateResourceFailures) {
  MmAllocDesc desc{};
  MmAllocEntry entries[52] = {};
  for (MmAllocEntry& e : entries) e = {0, 0, 0, &desc, kMmAllocDescSize};
  // One more than the 51 entries that go through in a single call. The request is refused before
  // the library is reached, as the call count shows.
  MmAllocRequest req{nullptr, nullptr, 0, 52, entries};
  uint32_t out[53] = {};
  EXPECT_EQ(svcCreateResource(cm_, &req, out), kStatusFailure);
  EXPECT_EQ(qmStandinCallCount("qm_bo_create_resource"), 0);
  req.count = 1;
  qmStandinFailNext("qm_bo_create_resource", 1);
  EXPECT_LT(int32_t(svcCreateResource(cm_, &req, out)), 0);
  EXPECT_EQ(lastCall("qm_bo_create_resource").args[5], 0u);  // no resource: not new
  // Without a resource handle the allocations are named by a list. The failed creation left its
  // output at 0, so the list holds a handle that does not exist.
  SvcDestroyResourceRequest destroy{0, out + 1, 1};
  EXPECT_LT(int32_t(svcDestroyResource(cm_, &destroy)), 0);  // nothing by that handle
}

TEST_F(SvcTest, MapTranslatesTheLockFlagsAndGivesRealMemory) {
  __SvcAllocation* a = newAllocation();
  MmLockRequest lock{};
  lock.allocation = a;
  lock.flags = 0x47;  // bits 0, 1, 2, 6
  // Bit 0 of flags2 marks a lock that was already retried. It reaches the library as bit 7 of the
  // map flags.
  lock.flags2 = 1;
  SvcMapOutput out{};
  ASSERT_EQ(svcMapAllocation(cm_, &lock, &out), 0u);
  EXPECT_EQ(out.handle, a->kernelHandle);
  const QmMapRecord rec = recordOf<QmMapRecord>(lastCall("qm_bo_map"));
  EXPECT_EQ(rec.flags, 0x87);  // f6, f0, f1 into bits 0-2; g0 into bit 7
  EXPECT_EQ(rec.flags2, 1);    // f bit 4 clear
  // Written through the first mapping and read through the second, which shows that both lead to
  // the same memory.
  static_cast<uint32_t*>(out.address)[3] = 0xFEEDu;

  lock.flags = 0x10;
  lock.flags2 = 0;
  SvcMapOutput again{};
  ASSERT_EQ(svcMapAllocation(cm_, &lock, &again), 0u);
  EXPECT_EQ(recordOf<QmMapRecord>(lastCall("qm_bo_map")).flags2, 0);
  EXPECT_EQ(static_cast<uint32_t*>(again.address)[3], 0xFEEDu);

  MmUnlockRequest unlock{1, &a};
  EXPECT_EQ(svcUnmapAllocation(cm_, &unlock), 0u);
  qmStandinFailNext("qm_bo_unmap", 1);
  // A failed unmap is reported and may be repeated; the mapping is still there for the second
  // attempt.
  EXPECT_EQ(svcUnmapAllocation(cm_, &unlock), kStatusFailure);
  EXPECT_EQ(svcUnmapAllocation(cm_, &unlock), 0u);
}

TEST_F(SvcTest, MapRetriesOnceAfterAFlushOnlyWhenAllowed) {
  struct Case {
    uint8_t flags, flags2;
    int failures;
    uint32_t status;
    int maps, flushes;
  } cases[] = {
      {0x80, 0, 1, 0, 2, 1},               // may flush: one flush, then success
      {0x80, 0, 2, kStatusFailure, 2, 1},  // the retry fails too: no second flush
      {0x00, 0, 1, kStatusFailure, 1, 0},  // bit 7 clear: fails at once
      {0x80, 1, 1, kStatusFailure, 1, 0},  // already retried
  };
  __SvcAllocation* a = newAllocation();
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags) * 10 + c.flags2);
    const int maps = qmStandinCallCount("qm_bo_map");
    // Counts flushes indirectly: cmFlush with nothing to submit leaves no submission behind, but
    // it does query the performance status once.
    const int flushes = qmStandinCallCount("qmGetPerfStatus");  // every flush refreshes it
    qmStandinFailNext("qm_bo_map", c.failures);
    MmLockRequest lock{};
    lock.allocation = a;
    lock.flags = c.flags;
    lock.flags2 = c.flags2;
    SvcMapOutput out{};
    EXPECT_EQ(svcMapAllocation(cm_, &lock, &out), c.status);
    EXPECT_EQ(qmStandinCallCount("qm_bo_map") - maps, c.maps);
    EXPECT_EQ(qmStandinCallCount("qmGetPerfStatus") - flushes, c.flushes);
    if (c.maps == 2) {
      // The request came in with flags2 at 0, so bit 7 on the second map can only have been set by
      // the wrapper. This mark is what stops it from retrying again.
      EXPECT_EQ(recordOf<QmMapRecord>(lastCall("qm_bo_map")).flags & 0xC0, 0xC0);
    }
    // Drops injected failures that a case did not use up, so they cannot spill into the next one.
    qmStandinFailNext("qm_bo_map", 0);
  }
  // An allocation without a buffer object maps nothing.
  __SvcAllocation ghost{};
  ghost.kernelHandle = 999;
  MmLockRequest lock{};
  lock.allocation = &ghost;
  SvcMapOutput out{};
  EXPECT_EQ(svcMapAllocation(cm_, &lock, &out), kStatusFailure);
}

TEST_F(SvcTest, SharedOpenCopiesTheBufferObjectIntoADescription) {
  QmBoAllocRequest req{};
  req.width = 8;
  req.height = 8;
  QmBufferObject* bo = qm_bo_alloc(kernel().bufferManager, &req);
  ASSERT_NE(bo, nullptr);
  // Each field gets a value of its own, so two fields swapped while copying would show up at the
  // wrong offset.
  bo->size = 0x1000;
  bo->width = 11;
  bo->height = 12;
  bo->alignment = 0x100;
  bo->layout = 0x30;
  bo->compression = 0x34;
  bo->flags = QM_BO_FLAG_EXTRA_WORDS | QM_BO_FLAG_TILED;
  bo->bitsPerPixel = 32;
  bo->pitch = 64;
  bo->word44 = 0x44;
  bo->word48 = 0x48;
  bo->word60 = 0x60;
  bo->word64 = 0x64;
  bo->word78 = 0x78;

  SvcSharedAllocRequest r{};
  r.kernelHandle = bo->handle;
  // These start at 7 so that the 1 and the 0 expected after the call must have been written by it.
  r.opened = 7;
  r.result = 7;
  ASSERT_EQ(svcOpenSharedAllocation(cm_, &r), 0u);
  ASSERT_NE(r.wrapper, nullptr);
  // The handle moves out of the request and into the wrapper, so a caller that needs it later has
  // to save it or read kernelWord.
  EXPECT_EQ(r.kernelHandle, 0u);
  EXPECT_EQ(r.opened, 1u);
  EXPECT_EQ(r.result, 0u);
  EXPECT_EQ(r.wrapper->kernelWord, bo->handle);
  EXPECT_EQ(r.wrapper->word, 0u);
  const uint8_t* d = reinterpret_cast<const uint8_t*>(r.wrapper->desc);
  // Captures the pointer d by reference, not its value. When d is pointed at the second
  // description further down, the same helper reads from there.
  auto word = [&d](uint32_t off) {
    uint32_t v;
    memcpy(&v, d + off, 4);
    return v;
  };
  const std::pair<uint32_t, uint32_t> expected[] = {
      {0, 0x44}, {8, 0x48}, {20, 0x78}, {24, 0x100}, {28, 0x1000}, {72, 0x30}, {84, 11},
      {88, 12},  {92, 64},  {104, 32},  {168, 0x60}, {172, 0x64},  {176, 0x34}};
  for (const auto& [off, v] : expected) EXPECT_EQ(word(off), v) << "byte " << off;
  EXPECT_EQ(d[60], 0x80);

  // The open holds a reference of its own.
  const uint32_t handle = bo->handle;
  // Drops the reference from qm_bo_alloc. The object must survive through the one taken by the
  // open; afterwards bo is not used again, just the saved handle.
  qm_bo_unreference(bo);
  EXPECT_TRUE(qmStandinObjectLive(handle));
  // Closing gives up the wrapper but not the object: the same handle is opened once more below,
  // and that has to work.
  EXPECT_EQ(svcCloseSharedAllocation(nullptr, r.wrapper), 0u);

  SvcSharedAllocRequest o{};
  o.kernelHandle = handle;
  o.overrideFlag = 1;
  o.overrideA = 101;
  o.overrideB = 102;
  o.overrideC = 103;
  o.overrideD = 104;
  o.overrideE = 105;
  o.overrideFlagByte = 0;
  ASSERT_EQ(svcOpenSharedAllocation(cm_, &o), 0u);
  d = reinterpret_cast<const uint8_t*>(o.wrapper->desc);
  // With overrideFlag set, five dwords come from the request in place of the object, for example
  // 101 instead of 11 at byte 84. The size at byte 28 has no override and stays 0x1000.
  const std::pair<uint32_t, uint32_t> overridden[] = {{84, 101}, {88, 102},  {72, 103},
                                                      {92, 104}, {104, 105}, {28, 0x1000}};
  for (const auto& [off, v] : overridden) EXPECT_EQ(word(off), v) << "byte " << off;
  // The tiled object gave 0x80 at this byte before; overrideFlagByte replaces it with 0.
  EXPECT_EQ(d[60], 0x00);
  svcCloseSharedAllocation(nullptr, o.wrapper);
  svcCloseSharedAllocation(nullptr, nullptr);
}

TEST_F(SvcTest, SharedOpenOfAnUnknownHandleFails) {
  SvcSharedAllocRequest r{};
  r.kernelHandle = 4711;
  EXPECT_EQ(svcOpenSharedAllocation(cm_, &r), kStatusFailure);
  EXPECT_EQ(r.wrapper, nullptr);
  EXPECT_EQ(r.opened, 0u);
  // The lookup has to succeed before a reference is taken, so an unknown handle leaves no count to
  // undo.
  EXPECT_EQ(qmStandinCallCount("qm_bo_reference"), 0);
}

TEST_F(SvcTest, AllocationInfoAndBufferObjectLookup) {
  __SvcAllocation* a = newAllocation();
  QmBufferObject* bo = svcGetBufferObject(cm_, a->kernelHandle);
  ASSERT_NE(bo, nullptr);
  // Changes the live object directly, so the 0x11 in the answer shows that the words are read from
  // it at the time of the call.
  bo->width = 0x11;
  uint32_t words[8] = {};
  EXPECT_EQ(svcGetAllocationInfo(cm_, a->kernelHandle, words), 0u);
  EXPECT_EQ(words[0], bo->size);
  EXPECT_EQ(words[1], 0x11u);
  EXPECT_EQ(words[7], bo->bitsPerPixel);
  std::string log =
      cmtest::captureLog([&] { EXPECT_EQ(svcGetAllocationInfo(cm_, 999, words), kStatusFailure); });
  EXPECT_EQ(log, "svcGetAllocationInfo: failed!\n");
  EXPECT_EQ(svcGetBufferObject(cm_, 999), nullptr);
}

// ---- fences --------------------------------------------------------------------------------

TEST_F(SvcTest, FenceSyncObjects) {
  SvcFenceSyncRequest f{3, 0x1234, 0, 0};
  // Chooses the handle the library gives out next, since the test could not otherwise predict what
  // should arrive in f.handle.
  qmStandinSetNextFenceHandle(0xAB);
  ASSERT_EQ(svcCreateFenceSyncObject(cm_, &f), 1u);
  EXPECT_NE(f.fenceId, 0u);
  EXPECT_EQ(f.handle, 0xABu);
  const QmFenceCreate rec = recordOf<QmFenceCreate>(lastCall("qmCreateFenceSyncObject"));
  EXPECT_EQ(rec.deviceId, kernel().kernelDeviceId);
  EXPECT_EQ(rec.value, 0x1234u);

  SvcFenceWaitRequest w{1, 1, 9, f.fenceId, 0, 500};
  ASSERT_EQ(svcWaitFenceSyncObject(cm_, &w), 1u);
  EXPECT_EQ(w.status, QM_WAIT_SIGNALED);  // value 0 is always reached
  const QmFenceWait wr = recordOf<QmFenceWait>(lastCall("qmWaitFenceSyncObject"));
  // The context is filled in by the wrapper from the engine, as the wait request itself names no
  // context id.
  EXPECT_EQ(wr.contextId, engine().kernelContext);
  EXPECT_EQ(wr.fenceId, f.fenceId);
  EXPECT_EQ(wr.flags, 1u);
  EXPECT_EQ(wr.timeout, 500u);
  w.value = 1;
  ASSERT_EQ(svcWaitFenceSyncObject(cm_, &w), 1u);
  EXPECT_EQ(w.status, QM_WAIT_TIMEOUT);
  qmStandinFailNext("qmWaitFenceSyncObject", 1);
  // Two kinds of bad outcome are kept apart: a timeout is a successful call with a status, while a
  // library failure returns 0 and sets QM_WAIT_FAILED.
  EXPECT_EQ(svcWaitFenceSyncObject(cm_, &w), 0u);
  EXPECT_EQ(w.status, QM_WAIT_FAILED);

  SvcFenceValueRequest v{f.fenceId, 0, 77, 1, 2, 3};
  ASSERT_EQ(svcQueryFenceValue(cm_, &v), 1u);
  // The field came in as 77, so 0 is the fence's real value and not a leftover.
  EXPECT_EQ(v.value, 0u);
  EXPECT_EQ(recordOf<QmFenceValue>(lastCall("qmFenceValue")).word32, 3u);
  v.word1 = 999;
  EXPECT_EQ(svcQueryFenceValue(cm_, &v), 0u);

  // The record form takes the fence id from its second word. The destroy by id that follows must
  // then fail, which proves that the first one really removed the fence.
  const uint32_t record[2] = {0, f.fenceId};
  EXPECT_EQ(svcDestroyFenceSyncObject(cm_, record), 1u);
  EXPECT_EQ(svcDestroyFenceSyncById(cm_, f.fenceId), 0u);  // already gone

  qmStandinFailNext("qmCreateFenceSyncObject", 1);
  SvcFenceSyncRequest bad{3, 1, 5, 5};
  EXPECT_EQ(svcCreateFenceSyncObject(cm_, &bad), 0u);
  EXPECT_EQ(bad.fenceId, 0u);
}

TEST_F(SvcTest, FenceDescriptors) {
  SvcFenceFdRequest req{5, {0, 0}, 0};
  qmStandinFailNext("qmCreateFenceFD", 1);
  EXPECT_EQ(svcCreateFenceFd(cm_, &req), 0u);
  // On failure the descriptor is set to -1, not left at 0, because 0 is a valid descriptor and
  // might be closed by mistake.
  EXPECT_EQ(req.fd, -1);

  ASSERT_EQ(svcCreateFenceFd(cm_, &req), 1u);
  ASSERT_GE(req.fd, 0);
  EXPECT_EQ(req.results[0], 0u);  // no submission yet
  SvcFenceFdWaitRequest w{req.fd, 2, 100, 9};
  ASSERT_EQ(svcFenceFdWait(cm_, &w), 1u);
  EXPECT_EQ(w.status, 0u);
  const QmFenceFdWait rec = recordOf<QmFenceFdWait>(lastCall("qmFenceFDWait"));
  EXPECT_EQ(rec.contextId, engine().kernelContext);
  EXPECT_EQ(rec.waitWord, 2u);
  EXPECT_EQ(rec.timeout, 100u);
  qmStandinFailNext("qmFenceFDWait", 1);
  EXPECT_EQ(svcFenceFdWait(cm_, &w), 0u);

  const int dup = svcDupFenceFd(nullptr, req.fd);
  EXPECT_GE(dup, 0);
  // The duplicate is a descriptor of its own: closing it leaves the original open, and that is
  // closed separately before fcntl confirms that it is gone.
  EXPECT_EQ(svcCloseFenceFd(nullptr, dup), 1u);
  EXPECT_EQ(svcCloseFenceFd(nullptr, req.fd), 1u);
  EXPECT_EQ(fcntl(req.fd, F_GETFD), -1);
}

TEST_F(SvcTest, BufferFences) {
  __SvcAllocation* a = newAllocation();
  int bufferFd = -1;
  // Exports the allocation as a file descriptor, since fences are attached to a buffer by
  // descriptor and not by handle.
  ASSERT_EQ(qm_bo_get_fd(svcGetBufferObject(cm_, a->kernelHandle), &bufferFd), 0);

  // No fences yet: nothing to wait for.
  SvcBufferFenceWaitRequest w{bufferFd, 1, -1, 0};
  EXPECT_EQ(svcWaitBufferFences(cm_, &w), 1u);
  EXPECT_EQ(qmStandinCallCount("qmFenceFDWait"), 0);

  SvcFenceFdRequest fence{0, {0, 0}, 0};
  ASSERT_EQ(svcCreateFenceFd(cm_, &fence), 1u);
  // The read flag picks the side: 0 sets the write fence and 1 the read fence, so the loop
  // attaches one of each.
  for (uint32_t read : {0u, 1u}) {
    SvcSetBufferFenceRequest set{bufferFd, fence.fd, read};
    EXPECT_EQ(svcSetBufferFence(cm_, &set), 1u);
  }
  EXPECT_EQ(qmStandinCallCount("qmBufferSetWriteFence"), 1);
  EXPECT_EQ(qmStandinCallCount("qmBufferSetReadFence"), 1);

  // Read-only waits only on the write fence.
  w.readOnly = 1;
  EXPECT_EQ(svcWaitBufferFences(cm_, &w), 1u);
  EXPECT_EQ(qmStandinCallCount("qmBufferGetReadFence"), 1);  // the first call above
  EXPECT_EQ(qmStandinCallCount("qmFenceFDWait"), 1);
  EXPECT_EQ(lastCall("qmFenceFDWait").recordSize, sizeof(QmFenceFdWait));
  // The timeout of -1 is a signed 32-bit value in the request. It must widen to 64 one bits;
  // without the sign it would turn into a limit of about 4.3 billion.
  EXPECT_EQ(recordOf<QmFenceFdWait>(lastCall("qmFenceFDWait")).timeout, ~0ull);  // sign-extended

  w.readOnly = 0;
  EXPECT_EQ(svcWaitBufferFences(cm_, &w), 1u);
  // One wait came from the read-only call. A full wait adds two more, for the write and the read
  // fence, which makes three.
  EXPECT_EQ(qmStandinCallCount("qmFenceFDWait"), 3);

  // The read fence is looked up only when readOnly is 0, so its failure needs that setting. The
  // other two failures are already reached in a read-only wait.
  const struct {
    const char* fn;
    uint32_t readOnly;
  } failures[] = {{"qmBufferGetWriteFence", 1}, {"qmFenceFDWait", 1}, {"qmBufferGetReadFence", 0}};
  for (const auto& f : failures) {
    SCOPED_TRACE(f.fn);
    w.readOnly = f.readOnly;
    qmStandinFailNext(f.fn, 1);
    EXPECT_EQ(svcWaitBufferFences(cm_, &w), 0u);
  }
  SvcSetBufferFenceRequest bad{bufferFd, -1, 0};
  EXPECT_EQ(svcSetBufferFence(cm_, &bad), 0u);
  close(fence.fd);
  close(bufferFd);
}

// ---- the other entries --------------------------------------------------------------------

TEST_F(SvcTest, SubDeviceAndDIContexts) {
  SvcSubDeviceRequest s{{1, 2}, {5, 5}};
  EXPECT_EQ(svcQuerySubDeviceIndex(cm_, &s), 1u);
  EXPECT_EQ(s.index[0], 0);
  qmStandinFailNext("qmQuerySubDeviceIndex", 1);
  EXPECT_EQ(svcQuerySubDeviceIndex(cm_, &s), 0u);
  // Both places turn to -1 on failure, so an index from the earlier successful query cannot be
  // taken for a current one.
  EXPECT_EQ(s.index[0], -1);
  EXPECT_EQ(s.index[1], -1);

  SvcDIContextRequest di{};
  ASSERT_EQ(svcCreateDIContext(cm_, &di), 1u);
  EXPECT_NE(di.contextId, 0u);
  EXPECT_LT(di.kind, 4u);
  EXPECT_EQ(svcDestroyDIContext(cm_, &di), 1u);
  // The first destroy removed the context, so the same id is refused the second time.
  EXPECT_EQ(svcDestroyDIContext(cm_, &di), 0u);
  qmStandinFailNext("qmCreateDIContext", 1);
  EXPECT_EQ(svcCreateDIContext(cm_, &di), 0u);
  EXPECT_EQ(di.contextId, 0u);
  // On success the kind is below 4; a failed creation sets it to 4, a value outside that range,
  // and clears the id left from before.
  EXPECT_EQ(di.kind, 4u);
}

TEST_F(SvcTest, EngineSelectionByKind) {
  cm_->defaultEngine = 0;
  cm_->secondEngine = 1;
  cm_->screenManager = 0;
  // Kinds 0x3101 and 0x3104 select the second engine, mask 1 << 1 = 2; the other kinds listed go
  // back to the default, mask 1. The order alternates so that switching is seen in both
  // directions.
  const struct {
    uint32_t kind, mask;
  } cases[] = {{0x3101, 2}, {0x3104, 2}, {0x3102, 1}, {0x3101, 2},
               {0, 1},      {0x3101, 2}, {0x3103, 1}};
  for (const auto& c : cases) {
    svcSelectEngineForKind(cm_, c.kind);
    EXPECT_EQ(cmGetEngineMask(cm_), c.mask) << std::hex << c.kind;
  }
  // The last case left the default engine selected. With a screen manager present, 0x3101 no
  // longer switches away from it, although it did so above.
  cm_->screenManager = 1;
  svcSelectEngineForKind(cm_, 0x3101);
  EXPECT_EQ(cmGetEngineMask(cm_), 1u);
}

// These entries answer with constants. They are called with null arguments, so giving one of them
// a real body that reads its manager would crash here.
TEST(SvcConstants, FixedAnswers) {
  uint64_t counter = 9;
  int slotValue = 0;
  void* slot = &slotValue;
  // Neither of the two queries that take this address may write to it: one reports failure, the
  // other returns 0, and in both cases 0x55 must remain.
  uint32_t out = 0x55;
  EXPECT_EQ(svcIsPresentPending(nullptr, nullptr), 1u);
  EXPECT_EQ(svcPresentDone(nullptr, nullptr), 1u);
  EXPECT_EQ(svcQueryCounterValue(nullptr, &counter), 0u);
  EXPECT_EQ(counter, 0u);
  EXPECT_EQ(svcWaitForPresent(nullptr, nullptr), 0u);
  EXPECT_EQ(svcNotifyPresent(nullptr, nullptr), 0u);
  EXPECT_EQ(svcCanPresent(nullptr), 1u);
  EXPECT_EQ(svcQueryDisplay(nullptr), 0u);
  EXPECT_EQ(svcPrepareFlip(nullptr, nullptr), 0u);
  EXPECT_EQ(svcSetDrawableFlag(nullptr, nullptr), 0u);
  EXPECT_EQ(svcQueryScreenCopySize(nullptr, &out), kStatusFailure);
  EXPECT_EQ(svcQueryAdapterValue(nullptr, &out), 0u);
  EXPECT_EQ(out, 0x55u);
  // Importing a surface does nothing, so the caller's pointer must still be the one it passed in.
  svcImportDrawableSurface(nullptr, &slot, 3);
  EXPECT_EQ(slot, &slotValue);
  EXPECT_EQ(svcSubmitHandleList(nullptr, nullptr, 2), 0u);
  EXPECT_EQ(svcCallPlatformHook(nullptr, 5), 1u);
}

}  // namespace
