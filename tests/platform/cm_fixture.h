// A kernel device and a command manager opened against the kernel-interface
// stand-in, with a buffer callback that writes a four-dword prologue, and
// buffer objects to point relocations at.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "control.h"
#include "dri_fixture.h"
#include "platform/cm.h"
#include "platform/mm.h"
#include "platform/os.h"
#include "platform/svc.h"

namespace cmtest {

inline constexpr uint32_t kPrologue0 = 0x90885333u;
inline constexpr uint32_t kPrologue2 = 0x10032009u;
inline constexpr int kDrmFd = 7;

// What the test buffer callback does.
struct HookState {
  uint32_t prologueDwords = 4;  // written at each open
  uint32_t closeResult = 1;
  uint32_t header3 = 0;                           // prologue dword 3
  __SvcAllocation* prologueAllocation = nullptr;  // relocated at dword 0 when set
  int opens = 0, closes = 0;
  uint64_t lastOpenFree = 0;
  uint32_t* lastOpenPosition = nullptr;
};

// The buffer callback is a plain function that receives only the manager and the request, so its
// settings and counters have to be global. SetUp resets them, so a test changes them after that
// and before the begin that opens the buffer.
inline HookState g_hook;

inline uint32_t testBufferHook(CommandManager* cm, CmBufferRequest* r) {
  if (r->mode == kCmBufferOpen) {
    ++g_hook.opens;
    // On open, dwordCount carries a value both ways: it arrives as the free dwords and leaves as
    // the number written. With the default prologue, 16384 comes in, 4 goes back and the engine is
    // left with 16380.
    g_hook.lastOpenFree = r->dwordCount;
    g_hook.lastOpenPosition = r->position;
    // This relocation is added while the buffer is still being opened, so it comes before those of
    // the command that caused the opening. Its patch gets byte offset 0 and its allocation takes a
    // list entry of its own.
    if (g_hook.prologueAllocation) {
      CilRelocation rel{
          0,          g_hook.prologueAllocation, 0, CilRelocationTypeTable[68], 68, 0xFFFFFFFFu,
          r->position};
      cmAddAllocation(cm, &rel);
    }
    const uint32_t words[4] = {kPrologue0, 0x55, kPrologue2, g_hook.header3};
    // Dwords past the fourth are filler: with prologueDwords at 6, dwords 4 and 5 become 0xA4 and
    // 0xA5.
    for (uint32_t i = 0; i < g_hook.prologueDwords; ++i)
      r->position[i] = i < 4 ? words[i] : 0xA0 + i;
    r->dwordCount = g_hook.prologueDwords;
    return 1;
  }
  if (r->mode == kCmBufferClose) {
    ++g_hook.closes;
    r->dwordCount = 0;
    return g_hook.closeResult;
  }
  if (r->mode == kCmBufferQuery) r->dwordCount = CilRelocationTypeTable[95];
  return 1;
}

// Runs fn with the debug log on in a private directory; returns what it logged.
template <typename Fn>
std::string captureLog(Fn&& fn) {
  // mkdtemp replaces the X characters in place, so this must be a writable array, and dir points
  // into it.
  char tmpl[] = "/tmp/qm-cm-test-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  const std::string old = std::filesystem::current_path().string();
  // If the directory can't be entered, dir becomes null; fn then runs in the old directory and the
  // return and removal below are skipped.
  if (dir && chdir(dir) != 0) dir = nullptr;
  osSetLogSwitch(1);
  std::string text = qmtest::captureStderr(fn);
  osSetLogSwitch(0);
  if (dir) {
    // ADD_FAILURE is used because the fatal ASSERT macros can't be used in a function that returns
    // a value.
    if (chdir(old.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return text;
}

class CmFixture : public ::testing::Test {
 protected:
  // Engines of the manager and its id (ids 0-3 keep index caches).
  virtual uint32_t engines() const { return 1; }
  virtual uint32_t managerId() const { return 0; }

  void SetUp() override {
    qmStandinReset();
    g_hook = HookState{};
    // The table must be filled before its entry 95 sizes the lookups below.
    cilInitRelocationTypes();
    qmStandinSetQueryAnswer(QM_QUERY_ENGINE_COUNT, engines());
    SvcDeviceDesc desc{4096, 0, "", "", device(), adapterInfo_, kDrmFd};
    // A failed assertion leaves SetUp with cm_ still null, which TearDown checks for.
    ASSERT_EQ(svcCreateDevice(&desc), 1u);
    // Zeroed memory keeps each stagingArea null until it is allocated, so TearDown can free them
    // all even if SetUp stops early.
    cm_ = static_cast<CommandManager*>(calloc(1, sizeof(CommandManager)));
    cm_->id = managerId();
    cm_->screenManager = managerId() == 0;
    cm_->device = device();
    cm_->engineCount = svcQueryEngineCount(cm_);
    cm_->creationWord = 1;
    cm_->bufferCallback = testBufferHook;
    cmSetModeWord(cm_, 0, 1);
    ASSERT_EQ(svcCreateContexts(cm_), 1u);
    // Both vectors get their final size before the engines take pointers into them; growing them
    // later could leave those pointers dangling.
    lookups_.resize(cm_->engineCount);
    lookupEntries_.resize(cm_->engineCount);
    for (uint32_t i = 0; i < cm_->engineCount; ++i) {
      CommandEngine& e = cm_->engines[i];
      e.deferredAllocations.next = e.deferredAllocations.prev = &e.deferredAllocations;
      e.deferredResources.next = e.deferredResources.prev = &e.deferredResources;
      e.stagingArea = static_cast<uint32_t*>(malloc(kCmStagingBytes));
      // One entry per patch id: entry 95 of the table is 1292, so ids 0 to 1291 have a place.
      lookupEntries_[i].assign(CilRelocationTypeTable[95], CmPatchLookupEntry{});
      lookups_[i] = CmPatchLookup{lookupEntries_[i].data(), CilRelocationTypeTable[95], 0, 0};
      e.patchLookup = &lookups_[i];
    }
  }

  void TearDown() override {
    if (cm_) {
      // The staging areas are reached through cm_, so they go first. A test that frees one itself
      // must set the pointer to null.
      for (uint32_t i = 0; i < cm_->engineCount; ++i) free(cm_->engines[i].stagingArea);
      svcDestroyContexts(cm_);
      free(cm_);
    }
    for (__SvcAllocation* a : allocations_) osFreeMem(a);
    svcDestroyDevice(device());
    osSetLogSwitch(0);
  }

  DeviceRecord* device() { return reinterpret_cast<DeviceRecord*>(&kernel_); }
  SvcDeviceFields& kernel() { return kernel_; }
  CommandEngine& engine(uint32_t i = 0) { return cm_->engines[i]; }

  // An allocation record over a new stand-in buffer object; the fixture
  // frees the record.
  // The object holds height rows of width 32-bit elements, each row padded
  // to 64 bytes (1 KiB by default).
  __SvcAllocation* newAllocation(uint32_t baseOffset = 0, uint32_t width = 16,
                                 uint32_t height = 16) {
    QmBoAllocRequest req{};
    req.width = width;
    req.height = height;
    QmBufferObject* bo = qm_bo_alloc(kernel_.bufferManager, &req);
    EXPECT_NE(bo, nullptr);
    __SvcAllocation* a = nullptr;
    EXPECT_EQ(osAllocMem(sizeof *a, kTagDQ7I, reinterpret_cast<void**>(&a)), kOsMemOk);
    a->links.next = a->links.prev = &a->links;
    a->kernelHandle = a->listHandle = bo ? bo->handle : 0;
    a->baseOffset = baseOffset;
    a->slotPointer = a->listIndexSlots;
    // No slot is set at first, so a new record doesn't look as if a manager had already listed it.
    for (uint32_t i = 0; i < kMmCachedManagerIds; ++i)
      a->listIndexSlots[i] = a->referenceSlots[i] = kMmNoSlot;
    a->syncFd = -1;
    allocations_.push_back(a);
    return a;
  }

  // Begins a command; returns the write position (null when refused).
  uint32_t* begin(int64_t dwords, uint32_t allocs = 0, uint32_t patches = 0, uint32_t flags = 0,
                  uint32_t* status = nullptr) {
    uint32_t* p = nullptr;
    CmCommandRequest r{0, dwords, allocs, patches, &p, flags};
    const uint32_t s = cmBeginCommand(cm_, &r);
    if (status) *status = s;
    // The result is also null when the status is 0 but no position was handed out, as with a mask
    // that names no existing engine; pass status to tell the two apart.
    return s == 0 ? p : nullptr;
  }

  // Takes the dwords actually written, which may be fewer than begin asked for: begin(400)
  // followed by end(0) leaves the cursor in place.
  void end(int64_t dwords) {
    CmCommandRequest r{0, dwords, 0, 0, nullptr, 0};
    cmEndCommand(cm_, &r);
  }

  uint32_t reloc(__SvcAllocation* a, uint32_t* position, uint32_t type, uint32_t index = 0,
                 uint32_t flags = 0, uint64_t offset = 0) {
    // The patch id is the type's first id plus index: type 9 starts at 167, so index 2 gives 169.
    CilRelocation rel{0, a, flags, CilRelocationTypeTable[type] + index, type, offset, position};
    return cmAddAllocation(cm_, &rel);
  }

  // Writes one packet {header, address, trailer} with one relocation.
  void writePacket(__SvcAllocation* a, uint32_t header, uint32_t type, uint32_t flags = 0,
                   uint64_t offset = 0) {
    // In a newly opened buffer the packet follows the 4-dword prologue, so the address is dword 5,
    // byte offset 20, and the cursor ends 7 dwords in.
    uint32_t* p = begin(3, 1, 1);
    ASSERT_NE(p, nullptr);
    p[0] = header;
    p[1] = 0;
    p[2] = ~header;
    ASSERT_EQ(reloc(a, &p[1], type, 0, flags, offset), 0u);
    end(3);
  }

  QmStandinSubmission submission(int index) {
    QmStandinSubmission s{};
    EXPECT_EQ(qmStandinGetSubmission(index, &s), 1) << "no submission " << index;
    return s;
  }

  CommandManager* cm_ = nullptr;

 private:
  SvcDeviceFields kernel_{};
  uint8_t adapterInfo_[QM_ADAPTER_INFO_SIZE] = {};
  std::vector<CmPatchLookup> lookups_;
  std::vector<std::vector<CmPatchLookupEntry>> lookupEntries_;
  std::vector<__SvcAllocation*> allocations_;
};

}  // namespace cmtest
