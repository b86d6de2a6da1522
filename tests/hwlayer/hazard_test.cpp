// Resource hazards: the same-queue table, the waits a use records, the
// stamps and flush words of an access, fence dependencies, and the waits
// that reach the command stream through the pending flush.
#include <gtest/gtest.h>

#include <set>

#include "fence_fixture.h"
#include "hwlayer/fences.h"
#include "hwlayer/hazards.h"

namespace {

using synctest::BareDevice;
using synctest::emitAt;
using synctest::Words;

// The order of the arguments matters: the class of the use comes first, the engine that touched
// the resource second. So 4,9 is the same queue while 9,4 is not, and engines 8 to 10 do not even
// match themselves.
TEST(Hazards, SameQueueTable) {
  struct Case {
    uint32_t a, e;
    bool same;
  };
  const Case cases[] = {{0, 0, true},  {7, 7, true},  {3, 3, true},  {1, 8, true},
                        {8, 1, true},  {4, 9, true},  {6, 9, true},  {7, 9, true},
                        {8, 8, false}, {9, 9, false}, {10, 10, false}, {5, 9, false},
                        {9, 4, false}, {0, 1, false}, {1, 0, false}, {11, 11, false}};
  for (const Case& c : cases) EXPECT_EQ(cilSameQueue(c.a, c.e), c.same) << c.a << "," << c.e;
  int set = 0;
  for (uint32_t a = 0; a < kHwEngineCount; ++a)
    for (uint32_t e = 0; e < kHwEngineCount; ++e) set += cilSameQueue(a, e);
  // The total guards the pairs not listed above: 13 fits the eight equal pairs from 0 to 7 plus
  // the five mixed ones 1,8, 8,1, 4,9, 6,9 and 7,9.
  EXPECT_EQ(set, 13);
}

// A resource last touched by engine 2 at value 7, and by engine 8 at 3.
CilResourceFences touched() {
  CilResourceFences r{};
  r.engine = 2;
  r.value = 7;
  r.unitMask = 15;
  for (uint32_t u = 0; u < 4; ++u) r.changed[u] = 1;
  r.bankValues[0] = 3;
  return r;
}

TEST(Hazards, UseRecordsEachWaitOnce) {
  BareDevice d;
  CilResourceFences r = touched();
  const CilUseRequest use{&r, 0, 0};
  cilTrackResourceUse(d.get(), &use);
  // A reference, so the checks after the second use see the updated record.
  const CilUnitWaits& w = d->fences.waits[0];
  EXPECT_EQ(w.mask, 1u << 2 | 1u << 8);
  EXPECT_EQ(w.values[2], 7u);
  EXPECT_EQ(w.values[8], 3u);
  EXPECT_EQ(d->fences.pendingMask, 1u);
  // Recording the waits also marks them as taken for this unit: its changed byte is cleared and
  // its bit leaves unitMask, 15 becoming 14. This is what keeps a second use from adding them
  // again.
  EXPECT_EQ(r.changed[0], 0u);
  EXPECT_EQ(r.unitMask, 14u);

  // The second use finds both waits in place and adds none.
  d->fences.waits[0].values[2] = 9;
  cilTrackResourceUse(d.get(), &use);
  EXPECT_EQ(w.mask, 1u << 2 | 1u << 8);
  EXPECT_EQ(w.values[2], 9u);
}

// A wait is left out when the use's class shares the queue of the engine concerned. Class 2
// therefore drops engine 2 but keeps 8, and its tracked sides bring in 9 for reads and 10 for
// writes.
TEST(Hazards, UseClassesAndTrackedSides) {
  struct Case {
    const char* name;
    uint32_t engineClass;
    uint32_t readTracked, writeTracked;
    uint32_t expectedMask;
  };
  const Case cases[] = {
      // Class 9 skips the changed bytes but waits for the first-bank engine.
      {"class 9", 9, 1, 1, 1u << 2},
      // Class 1 after engine 8 needs no wait for it.
      {"class 1", 1, 0, 0, 1u << 2},
      // Class 2 shares engine 2's queue; the tracked sides add 9 and 10.
      {"class 2 tracked", 2, 1, 1, 1u << 8 | 1u << 9 | 1u << 10},
      // Class 4 shares engine 9's queue.
      {"class 4 read", 4, 1, 0, 1u << 2 | 1u << 8},
  };
  for (const Case& c : cases) {
    BareDevice d;
    d->fences.readValue = 4;
    d->fences.writeValue = 5;
    CilResourceFences r = touched();
    r.readTracked = c.readTracked;
    r.writeTracked = c.writeTracked;
    const CilUseRequest use{&r, c.engineClass, 1};
    cilTrackResourceUse(d.get(), &use);
    EXPECT_EQ(d->fences.waits[1].mask, c.expectedMask) << c.name;
    EXPECT_EQ(d->fences.pendingMask, 2u) << c.name;
    EXPECT_EQ(r.changed[0], 1u) << c.name;  // another unit's byte stays
    // Classes below 8 clear their unit's byte even when no wait came of it, as with class 1 after
    // engine 8. Class 9 does not look at the byte and must leave it for a later use.
    EXPECT_EQ(r.changed[1], c.engineClass < 8 ? 0u : 1u) << c.name;
  }
}

TEST(Hazards, UseOfAnIdleUnitForgetsItsStaleWaits) {
  BareDevice d;
  // Unit 3 holds a wait for engine 5 at value 99 but is not in pendingMask, so the record is left
  // over from an earlier flush and must not be picked up again.
  d->fences.waits[3] = {1u << 5, {0, 0, 0, 0, 0, 99}};
  CilResourceFences r{};
  r.engine = 3;  // the use's own queue: nothing to wait for
  r.value = 2;
  const CilUseRequest use{&r, 3, 3};
  cilTrackResourceUse(d.get(), &use);
  EXPECT_EQ(d->fences.waits[3].mask, 0u);
  EXPECT_EQ(d->fences.pendingMask, 0u);
  const CilUseRequest none{nullptr, 3, 3};
  cilTrackResourceUse(d.get(), &none);
}

TEST(Hazards, FenceDependency) {
  BareDevice d;
  CilEngineFences& f = d->fences;
  f.waits[4] = {1u << 1, {0, 50}};  // stale: unit 4 is not pending
  // A sync record is the value first, then the engine: value 6 on engine 3.
  const CilSyncRecord a{6, 3};
  cilAddFenceDependency(d.get(), &a, 4);
  EXPECT_EQ(f.waits[4].mask, 1u << 3);
  EXPECT_EQ(f.waits[4].values[3], 6u);
  EXPECT_EQ(f.pendingMask, 1u << 4);

  // Only the highest value per engine is kept, since reaching 8 implies having reached 6. The
  // lower value 5 changes nothing, 8 replaces 6, and another engine adds its own bit.
  const CilSyncRecord lower{5, 3}, higher{8, 3}, other{2, 0}, zero{0, 1};
  cilAddFenceDependency(d.get(), &lower, 4);
  EXPECT_EQ(f.waits[4].values[3], 6u);
  cilAddFenceDependency(d.get(), &higher, 4);
  EXPECT_EQ(f.waits[4].values[3], 8u);
  cilAddFenceDependency(d.get(), &other, 4);
  EXPECT_EQ(f.waits[4].mask, 1u << 3 | 1u);
  // Value 0 means there is no fence to wait for, so unit 5 must not become pending.
  cilAddFenceDependency(d.get(), &zero, 5);
  EXPECT_EQ(f.pendingMask, 1u << 4);
}

// An access stamps the value the engine's next fence will carry, last + 1, because that fence is
// not emitted yet: 10 gives 11 and 20 gives 21. The engine must therefore be fenced afterwards,
// and the caller's mask collects the engines that still need it.
TEST(Hazards, AccessStampsTheResource) {
  BareDevice d;
  d->fences.last[3] = 10;
  d->fences.last[9] = 20;
  CilResourceFences r{};
  r.unitMask = 2;
  uint32_t mask = 0;
  const CilAccessRequest first{&r, 3, &mask, nullptr};
  cilRecordEngineAccess(d.get(), &first);
  EXPECT_EQ(r.engine, 3u);
  EXPECT_EQ(r.value, 11u);
  EXPECT_EQ(r.unitMask, 15u);
  const CilAccessRequest second{&r, 9, &mask, nullptr};
  cilRecordEngineAccess(d.get(), &second);
  EXPECT_EQ(r.bankValues[1], 21u);
  for (uint32_t u = 0; u < 8; ++u) EXPECT_EQ(r.changed[u], u < 4 ? 2u : 0u) << u;
  EXPECT_EQ(mask, 1u << 3 | 1u << 9);
  EXPECT_EQ(r.engine, 3u);  // the second bank leaves the first alone

  // Marking an auxiliary use stores the device's auxiliary values.
  d->fences.readValue = 31;
  d->fences.writeValue = 32;
  CilResourceFences m{};
  cilMarkResourceUse(d.get(), &m, 0);
  EXPECT_EQ(m.bankValues[1], 31u);
  // The last argument picks the side: 0 stores readValue in slot 1, 1 stores writeValue in slot 2.
  // The changed bits add up, 2 | 4 = 6, for the first four units only.
  cilMarkResourceUse(d.get(), &m, 1);
  EXPECT_EQ(m.bankValues[2], 32u);
  for (uint32_t u = 0; u < 8; ++u) EXPECT_EQ(m.changed[u], u < 4 ? 6u : 0u) << u;
  cilMarkResourceUse(d.get(), nullptr, 1);
}

std::set<uint32_t> range(uint32_t first, uint32_t last) {
  std::set<uint32_t> s;
  for (uint32_t i = first; i <= last; ++i) s.insert(i);
  return s;
}

std::set<uint32_t> join(std::initializer_list<std::set<uint32_t>> parts) {
  std::set<uint32_t> s;
  for (const auto& p : parts) s.insert(p.begin(), p.end());
  return s;
}

TEST(Hazards, AccessCollectsTheFlushWordsOfTheFamily) {
  struct Case {
    const char* name;
    uint32_t family, subFamily, revision, engine, readTracked, writeTracked;
    std::set<uint32_t> words;
  };
  // Words 0 to 5 depend on the tracked read side and 6 to 9 on the tracked write side, while 10 is
  // there in either case. A second-bank access gets only the unconditional words, whatever is
  // tracked.
  const auto base = [](bool r, bool w) {
    return join({r ? range(0, 5) : std::set<uint32_t>{}, w ? range(6, 9) : std::set<uint32_t>{},
                 {10}});
  };
  // Families 0x40000 and 0xA0000 add word 18 unconditionally, 11 to 16 for reads and 17 for
  // writes. Sub-family 0x40002 and revision 12 add 34 unconditionally and 19 to 32 for reads. An
  // unknown family collects nothing.
  const Case cases[] = {
      {"0x20000 first bank", 0x20000, 0, 0, 2, 1, 1, base(true, true)},
      {"0x90001 write only", 0x90001, 0, 0, 2, 0, 1, base(false, true)},
      {"0x30000 second bank", 0x30000, 0, 0, 9, 1, 1, {10}},
      {"0x40000 first bank", 0x40000, 0, 0, 0, 1, 0, join({range(11, 16), {18}, base(true, false)})},
      {"0x40000 sub-family", 0x40000, 0x40002, 0, 0, 1, 1,
       join({range(19, 32), {34}, range(11, 17), {18}, base(true, true)})},
      {"0x40000 sub-family unread", 0x40000, 0x40002, 0, 0, 0, 0, {34, 18, 10}},
      {"0x40000 second bank", 0x40000, 0, 0, 8, 1, 1, {18, 10}},
      {"0x40000 sub-family second bank", 0x40000, 0x40002, 0, 10, 0, 0, {34, 18, 10}},
      {"0xA0000 revision 12", 0xA0000, 0, 12, 1, 1, 0,
       join({range(19, 32), {34}, range(11, 16), {18}, base(true, false)})},
      {"0xA0000 revision 11", 0xA0000, 0, 11, 1, 0, 1, join({{17, 18}, base(false, true)})},
      {"0xA0000 revision 12 second bank", 0xA0000, 0, 12, 8, 0, 0, {34, 18, 10}},
      {"0xA0000 revision 11 second bank", 0xA0000, 0, 11, 8, 0, 0, {18, 10}},
      {"unknown family", 0x50000, 0, 0, 2, 1, 1, {}},
  };
  uint32_t record[kHwPendingFlushWords];
  // Each word gets its own non-zero value, so a word copied to the wrong index shows up, and a
  // zero in pendingFlush can only mean that it was not copied.
  for (uint32_t i = 0; i < kHwPendingFlushWords; ++i) record[i] = 0x100 + i;
  for (const Case& c : cases) {
    BareDevice d;
    d->clientKind = c.family;
    d->chipSubFamily = c.subFamily;
    d->chipRevision = c.revision;
    CilResourceFences r{};
    r.readTracked = c.readTracked;
    r.writeTracked = c.writeTracked;
    const CilAccessRequest access{&r, c.engine, nullptr, record};
    cilRecordEngineAccess(d.get(), &access);
    std::set<uint32_t> got;
    for (uint32_t i = 0; i < kHwPendingFlushWords; ++i) {
      if (d->pendingFlush[i] == 0) continue;
      EXPECT_EQ(d->pendingFlush[i], record[i]) << c.name << " word " << i;
      got.insert(i);
    }
    EXPECT_EQ(got, c.words) << c.name;
  }
}

// Follows one hazard from end to end. The access stamps the resource with value 1, the fence emits
// that same value, and the later use turns the stamp into a wait. The three calls agree only
// because they share the device's fence counters.
TEST(Hazards, AnotherEnginesAccessBecomesAWaitInTheStream) {
  BareDevice d;
  CilResourceFences r{};
  // The copy engine (8) writes the resource and fences.
  uint32_t mask = 0;
  const CilAccessRequest access{&r, 8, &mask, nullptr};
  cilRecordEngineAccess(d.get(), &access);
  Words fence = emitAt([&](uint32_t** p) { return cilFlushMask(d.get(), &mask, p); });
  EXPECT_EQ(fence, (Words{0x64000000, 0x28, 0xEF000400}));
  // Unit 0 reads it for the 3D pipeline (class 0): it waits for engine 8.
  const CilUseRequest use{&r, 0, 0};
  cilTrackResourceUse(d.get(), &use);
  // The wait word holds the engine from bit 21, the value from bit 5 and the waiting unit in the
  // low bits: engine 8, value 1 and unit 0 give 0x71000020.
  EXPECT_EQ(emitAt([&](uint32_t** p) { return cilFlushPending(d.get(), p); }),
            (Words{0x70000000u | 8 << 21 | 1 << 5 | 0}));
  // A second read records nothing new.
  cilTrackResourceUse(d.get(), &use);
  // The flush emptied pendingMask, and the first use had already cleared unit 0's changed byte, so
  // the repeated use leaves nothing to emit.
  EXPECT_EQ(d->fences.pendingMask, 0u);
}

}  // namespace
