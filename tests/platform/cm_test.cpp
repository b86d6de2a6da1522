// The command manager's write protocol: relocations into allocation and
// patch lists, null patches, the patch-slot lookups, engine masks, sync
// records, direct-write blocks and the capacity rules.
#include "cm_fixture.h"

namespace {

using cmtest::CmFixture;
using cmtest::g_hook;

TEST(CmRelocationTypes, PatchIdsPerType) {
  cilInitRelocationTypes();
  EXPECT_EQ(CilRelocationTypeTable[0], 0u);
  EXPECT_EQ(CilRelocationTypeTable[1], 1u);
  EXPECT_EQ(CilRelocationTypeTable[4], 35u);
  EXPECT_EQ(CilRelocationTypeTable[9], 167u);
  EXPECT_EQ(CilRelocationTypeTable[68] - CilRelocationTypeTable[67], 1u);
  EXPECT_EQ(CilRelocationTypeTable[95], 1292u);
}

class CmTest : public CmFixture {};

TEST_F(CmTest, FirstCommandOpensTheBufferWithItsPrologue) {
  uint32_t* p = begin(2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(g_hook.opens, 1);
  EXPECT_EQ(g_hook.lastOpenFree, 16384u);
  EXPECT_EQ(g_hook.lastOpenPosition, engine().buffer);
  EXPECT_EQ(p, engine().buffer + 4);
  EXPECT_EQ(engine().freeDwords, 16380u);
  EXPECT_EQ(engine().opened, 1u);
  EXPECT_EQ(engine().commandStart, 4u);
  EXPECT_EQ(engine().requestedDwords, 2u);
  end(2);
  EXPECT_EQ(engine().cursor, engine().buffer + 6);
  EXPECT_EQ(engine().freeDwords, 16378u);
  EXPECT_EQ(engine().commandStart, 6u);
  ASSERT_NE(begin(1), nullptr);
  EXPECT_EQ(g_hook.opens, 1);  // opened once per buffer
}

TEST_F(CmTest, ProloguePatchesAreMeasuredFromTheBufferStart) {
  g_hook.prologueAllocation = newAllocation();
  ASSERT_NE(begin(1, 1, 1), nullptr);
  ASSERT_EQ(engine().patchesUsed, 1u);
  const PatchLocation& p = engine().patchList[0];
  EXPECT_EQ(p.byteOffset, 0u);
  EXPECT_EQ(p.patchId, CilRelocationTypeTable[68]);
  EXPECT_EQ(p.type, 68u);
  EXPECT_EQ(p.offset, 0xFFFFFFFFu);
  EXPECT_EQ(engine().allocationsUsed, 2u);
}

// Ids 0-3 find entries through the allocation's index caches, higher ids by
// searching; both must give the same lists.
class CmRelocations : public CmFixture, public ::testing::WithParamInterface<uint32_t> {
  uint32_t managerId() const override { return GetParam(); }
};

TEST_P(CmRelocations, TwoRelocationsOfOneAllocationShareItsEntry) {
  __SvcAllocation* a = newAllocation(0x100);
  __SvcAllocation* b = newAllocation();
  uint32_t* p = begin(4, 2, 3);
  ASSERT_NE(p, nullptr);
  cmMarkCommandOffset(cm_);
  ASSERT_EQ(reloc(a, &p[0], 9, 2, 0, 8), 0u);             // read
  ASSERT_EQ(reloc(b, &p[1], 4, 0, 0, kCilNoOffset), 0u);  // no offset
  EXPECT_EQ(a->usage, kMmUsageReferenced);
  ASSERT_EQ(reloc(a, &p[3], 9, 3, kCilRelocationWrite, 0x20), 0u);  // then written
  end(4);

  const CommandEngine& e = engine();
  EXPECT_EQ(e.allocationsUsed, 3u);
  EXPECT_EQ(e.allocationsFree, 4095u - 2);
  EXPECT_EQ(e.referencesUsed, 3u);
  EXPECT_EQ(e.patchesUsed, 3u);
  EXPECT_EQ(e.allocationList[1].handle, a->kernelHandle);
  EXPECT_EQ(e.allocationList[1].flags, 1u);  // the write is ORed into the first flags
  EXPECT_EQ(e.allocationList[2].handle, b->kernelHandle);
  EXPECT_EQ(a->usage, kMmUsageReferenced | kMmUsageWritten);
  EXPECT_EQ(b->usage, kMmUsageReferenced);
  EXPECT_EQ(e.references[1].allocation, a);
  EXPECT_EQ(e.references[1].kernelHandle, a->kernelHandle);
  EXPECT_EQ(e.patchReferences[0], 1u);
  EXPECT_EQ(e.patchReferences[1], 2u);
  EXPECT_EQ(e.patchReferences[2], 1u);

  const uint32_t marked = 16;  // the command starts behind the prologue
  const PatchLocation expected[3] = {
      {1, CilRelocationTypeTable[9] + 2, 9, 0x108, 16, marked},
      {2, CilRelocationTypeTable[4], 4, 0xFFFFFFFF, 20, marked},
      {1, CilRelocationTypeTable[9] + 3, 9, 0x120, 28, marked},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(memcmp(&e.patchList[i], &expected[i], sizeof(PatchLocation)), 0)
        << e.patchList[i].allocationIndex << " " << e.patchList[i].patchId << " "
        << e.patchList[i].offset << " " << e.patchList[i].byteOffset << " "
        << e.patchList[i].markedOffset;
  }
  if (GetParam() < kMmCachedManagerIds) {
    EXPECT_EQ(a->listIndexSlots[GetParam()], 1u);
    EXPECT_EQ(a->referenceSlots[GetParam()], 1u);
  } else {
    EXPECT_EQ(a->listIndexSlots[0], kMmNoSlot);
  }
}

// Relocations found through the index slots (manager id 0) add what the
// search (id 200) adds, and a pair adds what two single adds add: one
// allocation twice, two allocations, a write after a read, an allocation
// listed before, one listed in the buffer before a restart, and lists that
// run out before or between the two. The patch-slot lookup is on, so the
// entries each patch leaves there are compared too.
TEST_F(CmTest, IndexAndSearchPairsAndSinglesAddTheSame) {
  constexpr uint32_t kAsIs = ~0u;
  struct Rel {
    int allocation;  // -1: none
    uint32_t flags;
    uint64_t offset;
  };
  struct Case {
    const char* name;
    Rel first, second;
    int listedBefore;  // added before the pair, -1 for none
    bool restart;      // the buffer is dropped after that
    uint32_t allocationsFree, patchesFree;
  };
  const Case cases[] = {
      {"one allocation twice", {0, 0, 0}, {0, 0, 0x40}, -1, false, kAsIs, kAsIs},
      {"a read, then a write", {0, 0, 0}, {0, kCilRelocationWrite, 8}, -1, false, kAsIs, kAsIs},
      {"a write, then a read", {0, kCilRelocationWrite, 0}, {0, 0, kCilNoOffset}, -1, false, kAsIs,
       kAsIs},
      {"two allocations", {0, 0, 0}, {1, kCilRelocationWrite, 4}, -1, false, kAsIs, kAsIs},
      {"listed before", {1, 0, 0}, {1, 0, 16}, 1, false, kAsIs, kAsIs},
      {"listed before a restart", {1, 0, 0}, {1, 0, 16}, 1, true, kAsIs, kAsIs},
      {"no second allocation", {0, 0, 0}, {-1, 0, 0}, -1, false, kAsIs, kAsIs},
      {"room for one patch", {0, 0, 0}, {0, 0, 4}, -1, false, kAsIs, 1},
      {"no patch room", {0, 0, 0}, {0, 0, 4}, -1, false, kAsIs, 0},
      {"a full list, the allocation listed", {1, 0, 0}, {1, kCilRelocationWrite, 4}, 1, false, 0,
       kAsIs},
      {"a full list, the allocation new", {0, 0, 0}, {0, 0, 4}, 1, false, 0, kAsIs},
  };
  struct Outcome {
    uint32_t status;
    std::vector<uint32_t> words;  // counts, entries, patches, references, usage
  };
  __SvcAllocation* allocations[2] = {newAllocation(0x100), newAllocation()};
  const auto snapshot = [&](uint32_t status) {
    const CommandEngine& e = engine();
    Outcome o{status, {e.allocationsUsed, e.allocationsFree, e.patchesUsed, e.patchesFree,
                       e.referencesUsed}};
    for (uint32_t i = 1; i < e.allocationsUsed; ++i) {
      o.words.push_back(e.allocationList[i].handle);
      o.words.push_back(e.allocationList[i].flags);
    }
    for (uint32_t i = 0; i < e.patchesUsed; ++i) {
      const PatchLocation& q = e.patchList[i];
      o.words.insert(o.words.end(), {q.allocationIndex, q.patchId, q.type, q.offset, q.byteOffset,
                                     q.markedOffset, e.patchReferences[i]});
    }
    for (uint32_t i = 1; i < e.referencesUsed; ++i)
      o.words.push_back(e.references[i].allocation == allocations[0] ? 0 : 1);
    for (const __SvcAllocation* a : allocations) o.words.push_back(a->usage);
    for (uint32_t type : {66u, 67u}) {
      const CmPatchLookupEntry& l = e.patchLookup->entries[CilRelocationTypeTable[type]];
      o.words.push_back(l.allocation == allocations[0] ? 0 : l.allocation ? 1 : 2);
      o.words.push_back(uint32_t(l.offset));
    }
    return o;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcomes[4];
    for (int mode = 0; mode < 4; ++mode) {
      const bool pair = mode & 1;
      cm_->id = mode < 2 ? 0 : 200;
      cmResetEngineLists(cm_, 0);
      engine().patchLookup->enabled = 1;
      for (uint32_t type : {66u, 67u}) engine().patchLookup->entries[CilRelocationTypeTable[type]] = {};
      uint32_t* p = begin(8, 3, 3);
      ASSERT_NE(p, nullptr);
      if (c.listedBefore >= 0) {
        ASSERT_EQ(reloc(allocations[c.listedBefore], &p[0], 9), 0u);
        if (c.restart) {
          end(1);
          cmResetEngineLists(cm_, 0);
          p = begin(8, 3, 3);
          ASSERT_NE(p, nullptr);
        }
      }
      if (c.allocationsFree != kAsIs) engine().allocationsFree = c.allocationsFree;
      if (c.patchesFree != kAsIs) engine().patchesFree = c.patchesFree;
      const auto relocation = [&](const Rel& r, uint32_t type, uint32_t* at) {
        return CilRelocation{0,      r.allocation < 0 ? nullptr : allocations[r.allocation],
                             r.flags, CilRelocationTypeTable[type], type, r.offset, at};
      };
      const CilRelocation first = relocation(c.first, 66, &p[1]);
      const CilRelocation second = relocation(c.second, 67, &p[2]);
      uint32_t status = 0;
      if (pair) {
        status = cmAddAllocationPair(cm_, &first, &second);
      } else {
        const uint32_t one = cmAddAllocation(cm_, &first), two = cmAddAllocation(cm_, &second);
        status = one != 0 ? one : two;
      }
      outcomes[mode] = snapshot(status);
      end(3);
      cmResetEngineLists(cm_, 0);  // drops the slots of this id before the next
    }
    for (int mode = 1; mode < 4; ++mode) {
      SCOPED_TRACE(mode);
      EXPECT_EQ(outcomes[mode].status, outcomes[0].status);
      EXPECT_EQ(outcomes[mode].words, outcomes[0].words);
    }
  }
  cm_->id = 0;
}

INSTANTIATE_TEST_SUITE_P(ManagerIds, CmRelocations, ::testing::Values(0u, 3u, 4u, 200u));

TEST_F(CmTest, NullPatchesAndThePatchSlotLookup) {
  __SvcAllocation* a = newAllocation();
  cmEnableAllocLookup(cm_, 0, 1);
  EXPECT_EQ(engine().patchLookup->resetFlag, 1u);
  CmPatchLookupEntry* table = cmGetActiveAllocTable(cm_);
  ASSERT_EQ(table, engine().patchLookup->entries);

  uint32_t* p = begin(2, 1, 2);
  ASSERT_NE(p, nullptr);
  const uint32_t id = CilRelocationTypeTable[3] + 5;
  ASSERT_EQ(reloc(a, &p[0], 3, 5, 0, 0x40), 0u);
  EXPECT_EQ(table[id].allocation, a);
  EXPECT_EQ(table[id].offset, 0x40u);
  cmRemoveAllocation(cm_, 0, a);
  EXPECT_EQ(table[id].allocation, nullptr);
  EXPECT_EQ(table[id].offset, 0u);

  ASSERT_EQ(reloc(a, &p[0], 3, 5, 0, 0x40), 0u);
  CilRelocation null{0, a, 1, id, 3, 0x99, &p[1]};
  ASSERT_EQ(cmAddNullPatch(cm_, &null), 0u);
  EXPECT_EQ(table[id].allocation, nullptr);
  end(2);
  const PatchLocation& n = engine().patchList[2];
  const PatchLocation expected{0, id, 3, 0, 20, 0};
  EXPECT_EQ(memcmp(&n, &expected, sizeof n), 0);
  EXPECT_EQ(engine().patchReferences[2], 0u);
  EXPECT_EQ(engine().allocationsUsed, 2u);  // a null patch takes no entry

  // A patch id beyond the table is recorded but leaves the table alone.
  CilRelocation far{0, a, 0, 0xFFFFFF, 3, 0, &p[1]};
  ASSERT_NE(begin(1, 1, 2), nullptr);
  EXPECT_EQ(cmAddAllocation(cm_, &far), 0u);
  EXPECT_EQ(cmAddNullPatch(cm_, &far), 0u);
  end(1);

  cmEnableAllocLookup(cm_, 0, 0);
  ASSERT_NE(begin(1, 1, 1), nullptr);
  ASSERT_EQ(reloc(a, &p[0], 3, 5), 0u);
  EXPECT_EQ(table[id].allocation, nullptr);  // disabled
  end(1);
}

TEST_F(CmTest, NeedsFlushOnceAfterEachResetAndWhenShortOfRoom) {
  engine().patchLookup->resetFlag = 1;
  EXPECT_EQ(cmNeedsFlush(cm_, 0, 10), 1u);
  EXPECT_EQ(cmNeedsFlush(cm_, 0, 10), 0u);
  cmResetEngineLists(cm_, 0);
  EXPECT_EQ(cmNeedsFlush(cm_, 0, 10), 1u);
  EXPECT_EQ(cmNeedsFlush(cm_, 0, 10), 0u);
  EXPECT_EQ(cmNeedsFlush(cm_, 0, 16384 - 11 - 1), 0u);
  EXPECT_EQ(cmNeedsFlush(cm_, 0, 16384 - 11), 1u);
}

TEST_F(CmTest, ResetEngineListsRestoresAnEmptyBuffer) {
  __SvcAllocation* a = newAllocation();
  uint32_t* p = begin(2, 1, 1, kCmRequestStickyFlag);
  ASSERT_EQ(reloc(a, &p[0], 1), 0u);
  cmMarkCommandOffset(cm_);
  cmQueueSyncRecord(cm_, 1, &p[1], 2);
  end(2);
  cmResetEngineLists(cm_, 0);
  const CommandEngine& e = engine();
  EXPECT_EQ(e.requestedDwords, 0u);
  EXPECT_EQ(e.allocationsUsed, 1u);
  EXPECT_EQ(e.patchesUsed, 0u);
  EXPECT_EQ(e.markedOffset, 0u);
  EXPECT_EQ(e.cursor, e.buffer);
  EXPECT_EQ(e.referencesUsed, 1u);
  EXPECT_EQ(e.opened, 0u);
  EXPECT_EQ(e.freeDwords, 16384u - 11);
  EXPECT_EQ(e.allocationsFree, 4094u);
  EXPECT_EQ(e.patchesFree, 16383u);
  EXPECT_EQ(e.syncUsed, 0u);
  EXPECT_EQ(e.syncFree, 256u);
  EXPECT_EQ(e.stickyFlag, 0u);
  EXPECT_EQ(e.patchLookup->resetFlag, 1u);
  cmResetEngineLists(cm_, 40);  // no such engine: nothing happens
}

TEST_F(CmTest, SyncRecordsAreDroppedOnlyBeyondOneBuffersCapacity) {
  uint32_t* p = begin(4);
  ASSERT_NE(p, nullptr);
  for (uint32_t i = 0; i < 257; ++i) cmQueueSyncRecord(cm_, i, &p[2], 0x100000000ull + i);
  end(4);
  const CommandEngine& e = engine();
  EXPECT_EQ(e.syncUsed, 256u);
  EXPECT_EQ(e.syncFree, 0u);
  EXPECT_EQ(e.syncRecords[255].value, 255u);
  EXPECT_EQ(e.syncRecords[255].byteOffset, 24u);
  EXPECT_EQ(e.syncRecords[255].address, 0x1000000FFull);
  // The next buffer has room again.
  cmFlush(cm_, 0);
  p = begin(4);
  cmQueueSyncRecord(cm_, 7, &p[2], 9);
  end(4);
  EXPECT_EQ(e.syncUsed, 1u);
  EXPECT_EQ(e.syncRecords[0].value, 7u);
}

TEST_F(CmTest, RequestsThatNoBufferCanHoldAreRefused) {
  // A reset buffer offers capacity - 11 dwords minus the prologue.
  cmResetEngineLists(cm_, 0);
  const int64_t room = 16384 - 11 - 4;
  struct Case {
    int64_t dwords;
    uint32_t allocs, patches;
    uint32_t status;
  } cases[] = {{room + 1, 0, 0, kStatusFailure},
               {-1, 0, 0, kStatusFailure},
               {1, 4095, 0, kStatusFailure},
               {1, 0, 16384, kStatusFailure},
               {room, 4094, 16383, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dwords);
    uint32_t* p = reinterpret_cast<uint32_t*>(0x1);
    CmCommandRequest r{0, c.dwords, c.allocs, c.patches, &p, 0};
    const std::string log =
        cmtest::captureLog([&] { EXPECT_EQ(cmBeginCommand(cm_, &r), c.status); });
    if (c.status) {
      EXPECT_EQ(p, reinterpret_cast<uint32_t*>(0x1));  // nothing handed out
      EXPECT_EQ(log, "cmBeginCommand():  fail!\n");
    } else {
      EXPECT_EQ(p, engine().buffer + 4);
    }
  }
  // The list requests flushed a buffer holding only its prologue, twice.
  EXPECT_EQ(qmStandinSubmissionCount(), 2);
}

TEST_F(CmTest, TheFullBufferBeforeTheFirstResetKeepsRoomForTheEndMarker) {
  // Right after creation the engine counts the full capacity as free.
  uint32_t status = 0;
  EXPECT_EQ(begin(16384 - 4, 0, 0, 0, &status), nullptr);
  EXPECT_EQ(status, kStatusFailure);
  uint32_t* p = begin(16384 - 5);
  ASSERT_NE(p, nullptr);
  end(16384 - 5);
  EXPECT_EQ(engine().cursor, engine().buffer + 16383);
  EXPECT_EQ(cmFlush(cm_, 0), 0u);
  EXPECT_EQ(submission(0).reason, uint32_t(QM_STANDIN_ACCEPTED));
}

TEST_F(CmTest, ListsThatWouldOverflowAreFlushedFirst) {
  __SvcAllocation* a = newAllocation();
  uint32_t* p = begin(1, 1, 1);
  ASSERT_EQ(reloc(a, &p[0], 1), 0u);
  end(1);
  // Take all but one free patch entry, then ask for two.
  engine().patchesFree = 1;
  p = begin(1, 0, 2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(qmStandinSubmissionCount(), 1);
  EXPECT_EQ(engine().patchesUsed, 0u);
  end(1);

  // Out of room in the middle of a command, the add operations take nothing.
  engine().patchesFree = 0;
  EXPECT_EQ(reloc(a, &p[0], 1), kStatusFailure);
  CilRelocation null{0, nullptr, 0, 0, 0, 0, &p[0]};
  EXPECT_EQ(cmAddNullPatch(cm_, &null), kStatusFailure);
  EXPECT_EQ(engine().patchesUsed, 0u);
  engine().patchesFree = 5;
  engine().allocationsFree = 0;
  EXPECT_EQ(reloc(a, &p[0], 1), kStatusFailure);
  EXPECT_EQ(engine().allocationsUsed, 1u);
  EXPECT_EQ(a->usage, 0u);
  EXPECT_EQ(reloc(nullptr, &p[0], 1), kStatusFailure);
}

// Openings one after another, each ended with what it asked for: an opening
// that the room left behind the earlier ones no longer holds flushes first,
// however many smaller ones went before it, and one that fits never does.
TEST_F(CmTest, BackToBackOpeningsFlushExactlyWhenTheRoomRunsOut) {
  struct Step {
    int64_t dwords;
    uint32_t patches;
    bool flushFirst;  // an explicit cmFlush before the opening
    int submissionsAfter;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The first buffer holds 16379 dwords behind its 4-dword prologue, a
  // buffer after a flush 16369.
  const Case cases[] = {
      {"small ones, then one past the room",
       {{1000, 0, false, 0}, {1000, 0, false, 0}, {14000, 0, false, 0}, {380, 0, false, 1},
        {4, 0, false, 1}}},
      {"exactly the room, then one more dword",
       {{8, 0, false, 0}, {16371, 0, false, 0}, {1, 0, false, 1}}},
      {"a flush between openings of the same size",
       {{4, 0, false, 0}, {4, 0, true, 1}, {4, 0, false, 1}, {16000, 0, false, 1},
        {361, 0, false, 1}, {1, 0, false, 2}}},
      {"more patch entries than the small openings asked for",
       {{4, 0, false, 0}, {4, 2, false, 0}, {4, 0, false, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qmStandinReset();
    cmResetEngineLists(cm_, 0);
    engine().freeDwords = engine().capacity;  // as right after creation
    const int base = qmStandinSubmissionCount();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& st = c.steps[i];
      SCOPED_TRACE(i);
      if (st.flushFirst) cmFlush(cm_, 0);
      const uint32_t opens = g_hook.opens;
      const bool fresh = !engine().opened;
      uint32_t* p = begin(st.dwords, 0, st.patches);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(qmStandinSubmissionCount() - base, st.submissionsAfter);
      // A new buffer is opened with its prologue, and the command follows it.
      if (fresh || qmStandinSubmissionCount() - base > (i ? c.steps[i - 1].submissionsAfter : 0)) {
        EXPECT_EQ(g_hook.opens, opens + 1);
        EXPECT_EQ(p, engine().buffer + 4);
      }
      EXPECT_LE(int64_t(engine().cursor - engine().buffer) + st.dwords, int64_t(engine().capacity) - 1);
      end(st.dwords);
    }
  }
}

// A whole small command leaves the engine as begin, copy and end do: the
// words behind the earlier commands, the counts moved by the words written,
// the request's size tested against the room (a flush first when it lacks).
TEST_F(CmTest, AWholeCommandIsWrittenAsBeginCopyAndEnd) {
  const uint32_t words[4] = {0xA1, 0xA2, 0xA3, 0xA4};
  const CmCommandRequest twelve{0, 12, 0, 0, nullptr, 0};
  uint32_t* p = begin(8);
  ASSERT_NE(p, nullptr);
  end(8);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    uint32_t* at = engine().cursor;
    const uint32_t freeBefore = engine().freeDwords;
    ASSERT_TRUE(cmWriteCommand(cm_, &twelve, words, 4));
    EXPECT_EQ(std::vector<uint32_t>(at, at + 4), std::vector<uint32_t>(words, words + 4));
    EXPECT_EQ(engine().cursor, at + 4);
    EXPECT_EQ(engine().freeDwords, freeBefore - 4);
    EXPECT_EQ(engine().requestedDwords, 12u);
    EXPECT_EQ(engine().commandStart, uint32_t(engine().cursor - engine().buffer));
    EXPECT_EQ(qmStandinSubmissionCount(), 0);
  }
  // Room for 11 more dwords only: the 12-dword request flushes first, and
  // the words open the new buffer behind its prologue.
  const int64_t fill = int64_t(engine().freeDwords) - 11;
  ASSERT_NE(begin(fill), nullptr);
  end(fill);
  ASSERT_TRUE(cmWriteCommand(cm_, &twelve, words, 4));
  EXPECT_EQ(qmStandinSubmissionCount(), 1);
  EXPECT_EQ(std::vector<uint32_t>(engine().buffer + 4, engine().buffer + 8),
            std::vector<uint32_t>(words, words + 4));
  // More words than the request asks room for, or a negative request: nothing.
  const CmCommandRequest two{0, 2, 0, 0, nullptr, 0}, negative{0, -1, 0, 0, nullptr, 0};
  uint32_t* const cursor = engine().cursor;
  EXPECT_FALSE(cmWriteCommand(cm_, &two, words, 4));
  EXPECT_FALSE(cmWriteCommand(cm_, &negative, words, 0));
  EXPECT_EQ(engine().cursor, cursor);
}

TEST_F(CmTest, EndCommandNeverMovesTheCursorPastTheRoom) {
  uint32_t* p = begin(10);
  ASSERT_NE(p, nullptr);
  end(20000);
  EXPECT_EQ(engine().cursor, engine().buffer + 16383);
  end(-5);
  EXPECT_EQ(engine().cursor, engine().buffer + 16383);
}

class CmTwoEngines : public CmFixture {
  uint32_t engines() const override { return 2; }
};

TEST_F(CmTwoEngines, ChangingTheMaskFlushesTheEnginesOfTheOldMask) {
  __SvcAllocation* a = newAllocation();
  writePacket(a, 0x11, 1);
  EXPECT_EQ(cm_->previousMask, 1u);
  EXPECT_EQ(engine(0).extraEngines, 0u);

  cmSetEngineMask(cm_, 3);
  uint32_t* p = begin(1);
  ASSERT_NE(p, nullptr);
  // Engine 0 had room but belonged to the old mask.
  ASSERT_EQ(qmStandinSubmissionCount(), 1);
  EXPECT_EQ(submission(0).contextId, engine(0).kernelContext);
  EXPECT_EQ(cm_->activeEngine, 0u);
  EXPECT_EQ(cm_->previousMask, 3u);
  EXPECT_EQ(engine(0).extraEngines, 1u);
  EXPECT_EQ(engine(0).extraEngineList[0], 1u);
  end(1);

  cmSetEngineMask(cm_, 2);
  p = begin(1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(cm_->activeEngine, 1u);
  EXPECT_EQ(p, engine(1).buffer + 4);
  EXPECT_EQ(qmStandinSubmissionCount(), 2);
  end(1);
}

// The granted paths answer for the engine and mask of the opening that made
// the grant: once the mask moves to another engine they take the full path,
// which flushes the old engine and writes on the new one.
TEST_F(CmTwoEngines, AGrantEndsWithTheMaskItWasMadeFor) {
  ASSERT_NE(begin(400), nullptr);
  end(0);
  cmNeedsFlush(cm_, 0, 0);
  const uint32_t words[4] = {0xB1, 0xB2, 0xB3, 0xB4};
  const CmCommandRequest four{0, 4, 0, 0, nullptr, 0};
  ASSERT_TRUE(cmWriteCommand(cm_, &four, words, 4));  // granted, on engine 0
  EXPECT_EQ(engine(0).cursor, engine(0).buffer + 8);
  EXPECT_EQ(qmStandinSubmissionCount(), 0);

  cmSetEngineMask(cm_, 2);
  EXPECT_EQ(cmCommitDirectWrite(cm_, &four, words, 0), nullptr);
  ASSERT_TRUE(cmWriteCommand(cm_, &four, words, 4));
  EXPECT_EQ(qmStandinSubmissionCount(), 1);  // engine 0's buffer went out first
  EXPECT_EQ(cm_->activeEngine, 1u);
  EXPECT_EQ(std::vector<uint32_t>(engine(1).buffer + 4, engine(1).buffer + 8),
            std::vector<uint32_t>(words, words + 4));
}

TEST_F(CmTwoEngines, AMaskWithoutAnExistingEngineOnlyFlushes) {
  writePacket(newAllocation(), 0x11, 1);
  cmSetEngineMask(cm_, 1u << 5);
  uint32_t* p = reinterpret_cast<uint32_t*>(0x10);
  CmCommandRequest r{0, 1, 0, 0, &p, 0};
  EXPECT_EQ(cmBeginCommand(cm_, &r), 0u);
  EXPECT_EQ(qmStandinSubmissionCount(), 1);
  EXPECT_EQ(p, reinterpret_cast<uint32_t*>(0x10));
  EXPECT_EQ(cm_->previousMask, 1u);
  EXPECT_EQ(cm_->activeEngine, 0u);
}

TEST_F(CmTest, DirectWritePatchesLandWhereTheStagedDwordsAreCopied) {
  // Sized as the block needs, and empty as the state emission asks (right
  // behind an opening whose room covers it).
  for (const int64_t dwords : {int64_t(3), int64_t(0)}) {
    SCOPED_TRACE(dwords);
    __SvcAllocation* a = newAllocation();
    writePacket(a, 0x11, 1);  // cursor now 7 dwords in
    uint32_t* staged = nullptr;
    CmCommandRequest r{0, dwords, dwords ? 1u : 0u, dwords ? 1u : 0u, &staged, 0};
    ASSERT_EQ(cmBeginDirectWrite(cm_, &r), 0u);
    ASSERT_EQ(staged, engine().stagingArea);
    EXPECT_EQ(engine().directWriteOpen, 1u);
    staged[0] = 0xD0;
    staged[1] = 0;
    staged[2] = 0xD2;
    ASSERT_EQ(reloc(a, &staged[1], 2), 0u);
    EXPECT_EQ(engine().patchList[1].byteOffset, (7 + 1) * 4u);

    uint32_t* p = begin(3);
    ASSERT_NE(p, nullptr);
    memcpy(p, staged, 12);
    cmEndDirectWrite(cm_);
    EXPECT_EQ(engine().directWriteOpen, 0u);
    EXPECT_EQ(engine().commandBase, engine().buffer);
    end(3);
    const int submitted = qmStandinSubmissionCount();
    ASSERT_EQ(cmFlush(cm_, 0), 0u);
    const QmStandinSubmission s = submission(submitted);
    ASSERT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED));
    EXPECT_EQ(s.dwords[7], 0xD0u);
    EXPECT_EQ(s.dwords[9], 0xD2u);
    EXPECT_EQ(s.patches[1].byteOffset, 32u);
  }
}

// The one-call commit of a staged block takes exactly the steps cmNeedsFlush,
// cmBeginCommand, the copy and cmEndDirectWrite take when no flush is due
// and the last opening covers the command; in every other case it changes
// nothing, so that the caller's own steps find the manager as it was.
TEST_F(CmTest, OneCallCommitTakesTheStepsOnlyWhenNothingIsDue) {
  struct Case {
    const char* name;
    int setup;  // 0 none, 1 reset pending, 2 room for the words but not one more,
                // 3 flushed since the last opening, 4 more staged words than asked for
    bool commits;
  };
  const Case cases[] = {
      {"granted, nothing due", 0, true},
      {"a reset to report", 1, false},
      {"room for the words alone", 2, false},
      {"flushed since the last opening", 3, false},
      {"more staged words than the request", 4, false},
  };
  const uint32_t staged[3] = {0xC0, 0, 0xC2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cmFlush(cm_, 0);
    __SvcAllocation* a = newAllocation();
    ASSERT_NE(begin(400), nullptr);  // the opening whose room later ones reuse
    end(0);
    cmNeedsFlush(cm_, 0, 0);  // takes the flush's reset, as the emission does
    int64_t dwords = 3 + 121;
    if (c.setup == 2) {
      const int64_t room = std::min<int64_t>(engine().freeDwords,
                                             int64_t(engine().capacity) - 1 -
                                                 (engine().cursor - engine().buffer));
      ASSERT_NE(begin(room - 300), nullptr);
      end(room - 300);
      dwords = 300;
    }
    uint32_t* area = nullptr;
    CmCommandRequest open{0, 0, 0, 0, &area, 0};
    ASSERT_EQ(cmBeginDirectWrite(cm_, &open), 0u);
    memcpy(area, staged, sizeof staged);
    ASSERT_EQ(reloc(a, &area[1], 2), 0u);
    if (c.setup == 1) engine().patchLookup->resetFlag = 1;
    if (c.setup == 3) cm_->openGrant.valid = 0;  // as cmFlush leaves it, staging kept
    const uint32_t n = c.setup == 4 ? uint32_t(dwords) + 1 : 3;

    CommandEngine before;
    memcpy(&before, &engine(), sizeof before);  // padding too, for the byte compare
    const uint32_t resetBefore = engine().patchLookup->resetFlag;
    const int submitted = qmStandinSubmissionCount();
    const CmCommandRequest request{0, dwords, 0, 0, nullptr, 0};
    uint32_t* start = cmCommitDirectWrite(cm_, &request, area, n);
    if (!c.commits) {
      EXPECT_EQ(start, nullptr);
      EXPECT_EQ(memcmp(&before, &engine(), sizeof before), 0);
      EXPECT_EQ(engine().patchLookup->resetFlag, resetBefore);
      EXPECT_EQ(qmStandinSubmissionCount(), submitted);
      cmDiscardDirectWrite(cm_);
      continue;
    }
    ASSERT_EQ(start, before.cursor);
    EXPECT_EQ(std::vector<uint32_t>(start, start + 3), std::vector<uint32_t>(staged, staged + 3));
    EXPECT_EQ(engine().directWriteOpen, 0u);
    EXPECT_EQ(engine().commandBase, engine().buffer);
    EXPECT_EQ(engine().requestedDwords, uint32_t(dwords));
    EXPECT_EQ(engine().commandStart, uint32_t(start - engine().buffer));
    EXPECT_EQ(engine().patchesAtStart, engine().patchesUsed);
    EXPECT_EQ(qmStandinSubmissionCount(), submitted);
    end(3);
    // The staged address is patched where it was copied to.
    const uint32_t at = uint32_t(start + 1 - engine().buffer) * 4;
    ASSERT_EQ(cmFlush(cm_, 0), 0u);
    const QmStandinSubmission s = submission(submitted);
    ASSERT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED));
    ASSERT_GE(s.patchCount, 1u);
    EXPECT_EQ(s.patches[s.patchCount - 1].byteOffset, at);
  }
}

TEST_F(CmTest, DirectWriteRefusals) {
  uint32_t* staged = nullptr;
  CmCommandRequest big{0, kCmStagingBytes / 4 + 1, 0, 0, &staged, 0};
  EXPECT_EQ(cmBeginDirectWrite(cm_, &big), kStatusFailure);
  EXPECT_EQ(staged, nullptr);
  CmCommandRequest fits{0, kCmStagingBytes / 4, 0, 0, &staged, 0};
  EXPECT_EQ(cmBeginDirectWrite(cm_, &fits), 0u);
  cmEndDirectWrite(cm_);
  free(engine().stagingArea);
  engine().stagingArea = nullptr;
  staged = nullptr;
  CmCommandRequest none{0, 1, 0, 0, &staged, 0};
  EXPECT_EQ(cmBeginDirectWrite(cm_, &none), kStatusFailure);
  EXPECT_EQ(staged, nullptr);
}

TEST_F(CmTest, ModeWordAndEngineMask) {
  EXPECT_EQ(cm_->modeWord, 1u);
  ASSERT_NE(begin(1, 0, 0, kCmRequestStickyFlag), nullptr);
  EXPECT_EQ(engine().stickyFlag, 1u);
  end(1);
  EXPECT_EQ(cmSetModeWord(cm_, 0, 0), 0u);
  EXPECT_EQ(cmSetEngineMask(cm_, 4), 0u);
  EXPECT_EQ(cmGetEngineMask(cm_), 4u);
}

}  // namespace
