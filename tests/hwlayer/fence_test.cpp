// Engine fences and waits: the packets word for word at a cursor, the
// counters, the gating of waits, the pending-wait flush, the resource waits
// and the null-cursor forms through the stand-in.
#include <gtest/gtest.h>

#include "fence_fixture.h"
#include "hwlayer/fences.h"
#include "hwlayer/hazards.h"

namespace {

using synctest::BareDevice;
using synctest::emitAt;
using synctest::Words;

constexpr uint32_t kIdle = 0xEF000400;

// Builds one wait word: the engine number starts at bit 21, the low 16 bits of the value sit at
// bit 5 and the waiting unit's code fills the low bits. Engine 2 at value 5 with code 3 gives
// 0x70000000 | 0x400000 | 0xA0 | 3 = 0x704000A3.
constexpr uint32_t wait(uint32_t engine, uint32_t value, uint32_t code) {
  return 0x70000000u | engine << 21 | (value & 0xFFFF) << 5 | code;
}

// The codes checked here are the ones that end up in the low bits of the wait words below. With
// unit mask 16, units 1, 2 and 3 collapse onto code 1, which unit 4 has under either mask; the
// other units keep theirs.
TEST(EngineFences, EngineCodeFollowsTheUnitMask) {
  BareDevice d;
  const uint32_t plain[8] = {0, 3, 4, 3, 1, 5, 0, 0};
  const uint32_t shared[8] = {0, 1, 1, 1, 1, 5, 0, 0};
  for (uint32_t u = 0; u < 8; ++u) EXPECT_EQ(cilEngineCode(d.get(), u), plain[u]) << u;
  d.setUnitMask(16);
  for (uint32_t u = 0; u < 8; ++u) EXPECT_EQ(cilEngineCode(d.get(), u), shared[u]) << u;
  // 0x1000 has its low 12 bits clear, so unit 1 gets the same code 3 as with mask 0.
  d.setUnitMask(0x1000);  // only the low 12 bits count
  EXPECT_EQ(cilEngineCode(d.get(), 1), 3u);
}

// One call serves all eleven mask bits in ascending engine order. Each fence is a header word and
// then value << 5 | engine, so engine 10 at value 1 gives 0x2A. Engines 1 and 8 have kIdle after
// their write.
TEST(EngineFences, FenceWritesOfEveryEngine) {
  BareDevice d;
  uint32_t mask = (1u << 11) - 1;
  const Words words = emitAt([&](uint32_t** c) { return cilFlushMask(d.get(), &mask, c); });
  const Words expected = {
      0x64040C00, 0x20, 0x64040000, 0x21, kIdle, 0x64440800, 0x22, 0x64442800, 0x23,
      0x64441000, 0x24, 0x64442400, 0x25, 0x64441400, 0x26, 0x64441C00, 0x27,
      0x64000000, 0x28, kIdle,      0x64401000, 0x29, 0x64401C00, 0x2A};
  EXPECT_EQ(words, expected);
  // Served bits are cleared from the caller's mask, so a second flush with the same variable would
  // not fence these engines again.
  EXPECT_EQ(mask, 0u);
  // The device is zero-filled, so the first fence of every engine carries the value 1.
  for (uint32_t e = 0; e < kHwEngineCount; ++e) EXPECT_EQ(d->fences.last[e], 1u);
}

// The fence takes the engine's next value and the wait names that same value, with the code of the
// waiting unit. For engine 1 the kIdle word comes once, after the wait, whereas a plain fence has
// it directly after the write. Engine 0 gets kIdle when unit 2 waits but not when unit 1 does.
TEST(EngineFences, FenceWithItsBarrierWait) {
  struct Case {
    uint32_t unit, engine, unitMask;
    Words expected;
  };
  const Case cases[] = {
      {1, 1, 0, {0x64040000, 0x21, wait(1, 1, 3), kIdle}},
      {2, 0, 0, {0x64040C00, 0x20, wait(0, 1, 4), kIdle}},
      {1, 0, 0, {0x64040C00, 0x20, wait(0, 1, 3)}},
      {1, 0, 16, {0x64040C00, 0x20, wait(0, 1, 1)}},
      {4, 10, 0, {0x64401C00, 0x2A, wait(10, 1, 1)}},
      {0, 8, 0, {0x64000000, 0x28, wait(8, 1, 0), kIdle}},
  };
  for (const Case& c : cases) {
    // A fresh device per case keeps the counters at 0, so each expected fence and wait carries the
    // value 1.
    BareDevice d;
    d.setUnitMask(c.unitMask);
    uint32_t status = 1;
    const Words words =
        emitAt([&](uint32_t** p) { return cilEmitFence(d.get(), c.unit, c.engine, p); }, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(words, c.expected) << "unit " << c.unit << " engine " << c.engine;
    EXPECT_EQ(d->fences.last[c.engine], 1u);
  }
  BareDevice d;
  EXPECT_EQ(cilEmitUnitBarrier(d.get(), nullptr), kStatusFailure);  // no command manager
  const Words barrier = emitAt([&](uint32_t** p) { return cilEmitUnitBarrier(d.get(), p); });
  EXPECT_EQ(barrier, (Words{0x64441C00, 0x27, wait(7, 1, 3)}));
}

// Counters and sync records keep the full 64-bit value; only the packet is cut to 16 bits. After
// 0xFFFF the next value is 0x10000, whose low half is 0, so the payload is 0 << 5 | 3 = 3.
TEST(EngineFences, SequenceValuesCountUpAndWrapIn16Bits) {
  BareDevice d;
  CilSyncRecord sync{0, 3};
  emitAt([&](uint32_t** p) { return cilEmitSyncFence(d.get(), &sync, p); });
  EXPECT_EQ(sync.value, 1u);
  d->fences.last[3] = 0xFFFF;
  const Words words = emitAt([&](uint32_t** p) { return cilEmitSyncFence(d.get(), &sync, p); });
  EXPECT_EQ(sync.value, 0x10000u);
  EXPECT_EQ(d->fences.last[3], 0x10000u);
  EXPECT_EQ(words, (Words{0x64442800, 3}));

  CilSyncRecord one{0, 1};
  EXPECT_EQ(emitAt([&](uint32_t** p) { return cilEmitSyncFence(d.get(), &one, p); }),
            (Words{0x64040000, 0x21, kIdle}));

  // Stamping names the value of the next fence without writing it.
  CilSyncRecord stamp{0, 5};
  // Bit 0 is set beforehand to show that stamping ORs in the engine's bit and keeps the others.
  uint32_t mask = 1;
  d->fences.last[5] = 41;
  cilStampFence(d.get(), &stamp, &mask);
  EXPECT_EQ(stamp.value, 42u);
  EXPECT_EQ(mask, 1u | 1u << 5);
  EXPECT_EQ(d->fences.last[5], 41u);
  // The mask is optional: a null pointer must be accepted.
  cilStampFence(d.get(), &stamp, nullptr);

  // kHwEngineCount is the first number out of range. The call must fail before it writes a word at
  // the cursor.
  CilSyncRecord bad{0, kHwEngineCount};
  uint32_t status = 0;
  EXPECT_TRUE(emitAt([&](uint32_t** p) { return cilEmitSyncFence(d.get(), &bad, p); }, &status)
                  .empty());
  EXPECT_EQ(status, kStatusFailure);
}

// A wait is written only if submitted < value <= last and last - value is below 0x4000. The packet
// holds just 16 bits of the value, so the decision has to be made on the full counters.
TEST(EngineFences, WaitsAreWrittenOnlyWhenTheyCanMatter) {
  struct Case {
    uint64_t submitted, last, value;
    bool written;
  };
  const Case cases[] = {
      {50, 100, 0, false},                 // nothing to wait for
      {50, 100, 50, false},                // in an earlier command buffer
      {50, 100, 51, true},
      {50, 100, 100, true},
      {50, 100, 101, false},               // not emitted yet
      {0, 0x4000 + 10, 10, false},         // 0x4000 behind the last value
      {0, 0x4000 + 10, 11, true},          // 0x3FFF behind
  };
  for (const Case& c : cases) {
    BareDevice d;
    d->fences.submitted[6] = c.submitted;
    d->fences.last[6] = c.last;
    const CilSyncRecord sync{c.value, 6};
    const Words words =
        emitAt([&](uint32_t** p) { return cilEmitFenceWait(d.get(), &sync, 4, p); });
    EXPECT_EQ(words, c.written ? Words{wait(6, uint32_t(c.value), 1)} : Words{})
        << "value " << c.value << " last " << c.last;
    // The predicate must agree with the emitter in every case, because callers may ask it without
    // emitting anything.
    EXPECT_EQ(cilFenceWaitNeeded(d.get(), 6, c.value), c.written);
  }
  BareDevice d;
  d->fences.last[2] = 7;
  // The value equals the last one emitted, which still counts as outstanding. Unit 2 has code 4,
  // and its wait is followed by kIdle.
  const CilSyncRecord sync{7, 2};
  EXPECT_EQ(emitAt([&](uint32_t** p) { return cilEmitFenceWait(d.get(), &sync, 2, p); }),
            (Words{wait(2, 7, 4), kIdle}));
  // A wait that is not needed opens no command either.
  const CilSyncRecord old{0, 2};
  // This bare device has no command manager, so trying to open a command would fail; status 0
  // shows that the need is tested first.
  EXPECT_EQ(cilEmitFenceWait(d.get(), &old, 1, nullptr), 0u);
}

TEST(EngineFences, FlushPendingWritesTheNeededWaitsOfPendingUnits) {
  BareDevice d;
  CilEngineFences& f = d->fences;
  f.last[2] = 10;
  f.last[5] = 10;
  f.last[7] = 0x5000;
  f.submitted[5] = 4;
  // Unit 1 waits for engine 2 at 5, engine 5 at 3 (already submitted) and
  // engine 7 at 1 (too far behind); unit 3 for engine 2 at 4 (covered by
  // unit 1's wait) and engine 5 at 6; unit 6 is not pending.
  f.waits[1] = {1u << 2 | 1u << 5 | 1u << 7, {0, 0, 5, 0, 0, 3, 0, 1}};
  f.waits[3] = {1u << 2 | 1u << 5, {0, 0, 4, 0, 0, 6}};
  f.waits[6] = {1u << 2, {0, 0, 9}};
  f.pendingMask = 1u << 1 | 1u << 3;

  // Units 1 and 3 share code 3, so one wait serves both. Engine 2 at 5 covers unit 3's value 4,
  // and engine 5 at 6 is written because 6 lies above the submitted 4 and not above the last 10.
  const Words words = emitAt([&](uint32_t** p) { return cilFlushPending(d.get(), p); });
  EXPECT_EQ(words, (Words{wait(2, 5, 3), wait(5, 6, 3)}));
  EXPECT_EQ(f.pendingMask, 0u);
  // The covered wait on engine 2 is dropped from unit 3's mask, leaving only engine 5.
  EXPECT_EQ(f.waits[3].mask, 1u << 5);
  EXPECT_EQ(f.waits[1].mask, 1u << 2 | 1u << 5 | 1u << 7);  // left as they were

  // Nothing pending: nothing written, no command opened.
  EXPECT_TRUE(emitAt([&](uint32_t** p) { return cilFlushPending(d.get(), p); }).empty());
  EXPECT_EQ(cilFlushPending(d.get(), nullptr), 0u);

  // Waits that cannot be written for want of a command stay pending.
  f.pendingMask = 1u << 1;
  EXPECT_EQ(cilFlushPending(d.get(), nullptr), kStatusFailure);
  EXPECT_EQ(f.pendingMask, 1u << 1);
}

// Both fences advance their engine's counter and copy the new value to the device: engine 9 goes
// from 4 to 5 into readValue, engine 10 from 8 to 9 into writeValue. The resource waits below
// start from these two values.
TEST(EngineFences, AuxiliaryFencesAndWaitForIdle) {
  BareDevice d;
  d->fences.last[9] = 4;
  d->fences.last[10] = 8;
  const Words words = emitAt([&](uint32_t** p) { return cilEmitAuxEngineFences(d.get(), p); });
  EXPECT_EQ(words, (Words{0x64401000, 5 << 5 | 9, 0x64401C00, 9 << 5 | 10}));
  EXPECT_EQ(d->fences.readValue, 5u);
  EXPECT_EQ(d->fences.writeValue, 9u);
  EXPECT_EQ(emitAt([&](uint32_t** p) { return cilEmitWaitIdle(d.get(), p); }),
            (Words{0x64601C00, 11}));
}

TEST(EngineFences, ResourceWaitsForOutstandingAuxiliaryValues) {
  struct Case {
    const char* name;
    uint32_t chipId;
    uint32_t readTracked, writeTracked;
    // The value 2 marks a changed read and 4 a changed write. The bits that were handled are
    // cleared, while bit 0 is left alone, so 2 | 1 becomes 1.
    uint8_t changed;  // unit 1's byte
    // A stored value is used when its changed bit is set, and the higher of it and the tracked
    // value wins: 24 beats readValue 20, but 15 gives way to it. A stored 9 without tracking needs
    // no wait, as engine 9 has already submitted 10.
    uint64_t storedRead, storedWrite;
    // 0x71200000 and 0x71400000 are wait words for engines 9 and 10, and the final 3 is unit 1's
    // code. On chip 24 the write wait becomes a wait for idle, a new engine 10 fence at 41 and a
    // wait on that fence with code 1.
    Words expected;
    uint8_t changedAfter;
  };
  // The device: readValue 20, writeValue 30, last[9] 25, last[10] 40,
  // submitted[9] 10, submitted[10] 12.
  const Case cases[] = {
      {"nothing tracked or changed", 22, 0, 0, 0, 0, 0, {}, 0},
      {"tracked read", 22, 1, 0, 0, 0, 0, {0x71200000 | 20 << 5 | 3}, 0},
      {"changed read above readValue", 22, 1, 0, 2, 24, 0, {0x71200000 | 24 << 5 | 3}, 0},
      {"changed read below readValue", 22, 1, 0, 2, 15, 0, {0x71200000 | 20 << 5 | 3}, 0},
      {"changed read untracked, submitted", 22, 0, 0, 2 | 1, 9, 0, {}, 1},
      {"tracked write", 22, 0, 1, 0, 0, 0, {0x71400000 | 30 << 5 | 3}, 0},
      {"changed write", 22, 0, 0, 4, 0, 35, {0x71400000 | 35 << 5 | 3}, 0},
      {"write on an idle-wait chip", 24, 0, 1, 0, 0, 0,
       {0x64601C00, 11, 0x64401C00, 41 << 5 | 10, wait(10, 41, 1)}, 0},
  };
  for (const Case& c : cases) {
    BareDevice d;
    d.setChipId(c.chipId);
    CilEngineFences& f = d->fences;
    f.readValue = 20;
    f.writeValue = 30;
    f.last[9] = 25;
    f.last[10] = 40;
    f.submitted[9] = 10;
    f.submitted[10] = 12;
    CilResourceFences r{};
    r.readTracked = c.readTracked;
    r.writeTracked = c.writeTracked;
    r.changed[1] = c.changed;
    // The read value is kept in slot 1 and the write value in slot 2.
    r.bankValues[1] = c.storedRead;
    r.bankValues[2] = c.storedWrite;
    const Words words =
        emitAt([&](uint32_t** p) { return cilEmitResourceFenceWaits(d.get(), &r, p); });
    EXPECT_EQ(words, c.expected) << c.name;
    EXPECT_EQ(r.changed[1], c.changedAfter) << c.name;
  }
}

// ---- through the stand-in ------------------------------------------------------

class EngineFencesSubmitted : public synctest::StandinDevice {};

// Without a cursor each call opens a command through the command manager, and the words gather in
// call order until the flush submits them together.
TEST_F(EngineFencesSubmitted, NullCursorFormsOpenTheirOwnCommands) {
  ASSERT_EQ(cilEmitFence(dev.get(), 2, 0, nullptr), 0u);
  CilSyncRecord sync{0, 6};
  ASSERT_EQ(cilEmitSyncFence(dev.get(), &sync, nullptr), 0u);
  // Nothing has been submitted yet, so value 1 of engine 6 is still outstanding and the wait is
  // written. The pending flush at the end writes the same wait again for the same reason.
  ASSERT_EQ(cilEmitFenceWait(dev.get(), &sync, 4, nullptr), 0u);
  ASSERT_EQ(cilEmitWaitIdle(dev.get(), nullptr), 0u);
  uint32_t mask = 1u << 8;
  ASSERT_EQ(cilFlushMask(dev.get(), &mask, nullptr), 0u);
  dev->fences.waits[4] = {1u << 6, {0, 0, 0, 0, 0, 0, 1}};
  dev->fences.pendingMask = 1u << 4;
  ASSERT_EQ(cilFlushPending(dev.get(), nullptr), 0u);
  EXPECT_EQ(flushCommands(),
            (Words{0x64040C00, 0x20, wait(0, 1, 4), kIdle, 0x64441400, 0x26, wait(6, 1, 1),
                   0x64601C00, 11, 0x64000000, 0x28, kIdle, wait(6, 1, 1)}));
}

TEST_F(EngineFencesSubmitted, EmptyPendingFlushOpensNoCommand) {
  EXPECT_EQ(cilFlushPending(dev.get(), nullptr), 0u);
  // An empty mask must return success before a command is opened; otherwise the manager would hold
  // commands with nothing in them.
  uint32_t mask = 0;
  EXPECT_EQ(cilFlushMask(dev.get(), &mask, nullptr), 0u);
  EXPECT_FALSE(cmHoldsCommands(cm_));
  EXPECT_EQ(cmtest::g_hook.opens, 0);
}

}  // namespace
