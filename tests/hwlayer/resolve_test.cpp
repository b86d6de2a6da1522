// The resolve before use and the register toggle, read back from the
// stand-in's decoded submissions.
#include <gtest/gtest.h>

#include <array>

#include "cs_decoder.h"
#include "fence_fixture.h"
#include "hwlayer/resource_bind.h"
#include "platform/os.h"

namespace {

using synctest::Words;

// These are the top two bits of the access argument; the low bits carry a kind, so 0xc0000008
// below is a read and write of kind 8.
constexpr uint32_t kRead = 0x40000000, kWrite = 0x80000000;

class SurfaceResolve : public synctest::StandinDevice {
 protected:
  // Builds by hand a shader resource with one allocation of 4 KiB. The base SetUp comes first
  // because newAllocation needs the device. The fences and masks are wired in by pointer, so a
  // test can change them between resolves.
  void SetUp() override {
    StandinDevice::SetUp();
    r.usage = 2;
    r.flags = kCilFlagBindShaderResource;
    rec.allocation = newAllocation();
    rec.size = 0x1000;
    r.allocations = &rec;
    r.allocationCount = 1;
    r.bindingBlock = &fences;
    fences.masks = &masks;
  }
  // An unchanged submission count means the flush had nothing to send, so an empty result stands
  // for no output at all. Decoding starts at the old count, which is the index of the first new
  // submission. Problems the decoder finds fail the test here, so callers check only the packets
  // they care about.
  std::vector<CsPacket> decodeFlush() {
    const int before = qmStandinSubmissionCount();
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    if (qmStandinSubmissionCount() == before) return {};
    std::vector<CsPacket> out = csDecodeAll(before);
    EXPECT_EQ(csProblems(out), "") << csDump(out);
    return out;
  }
  CilResource r{};
  CilAllocationRecord rec{};
  CilResourceFences fences{};
  CilBindingMasks masks{};
};

TEST_F(SurfaceResolve, AWriteCoversTheFirstAllocationWithARelocatedRange) {
  ASSERT_EQ(cilResolveSurface(dev.get(), &r, kWrite, nullptr), 0);
  EXPECT_TRUE(r.flags2 & cilBit(7));
  const auto packets = decodeFlush();
  const auto ranges = csFind<CsRange>(packets);
  ASSERT_EQ(ranges.size(), 1u) << csDump(packets);
  EXPECT_EQ(ranges[0]->header, 0xDAA00000u);
  // The range ends 255 bytes past the size, at 0x10FF, and the end patch below carries the same
  // offset, so the length holds after relocation.
  EXPECT_EQ(ranges[0]->end - ranges[0]->start, 0x1000u + 255);
  ASSERT_TRUE(ranges[0]->startPatch && ranges[0]->endPatch);
  EXPECT_EQ(ranges[0]->startPatch->type, 66u);
  EXPECT_EQ(ranges[0]->startPatch->offset, 0u);
  EXPECT_EQ(ranges[0]->endPatch->type, 67u);
  EXPECT_EQ(ranges[0]->endPatch->offset, 0x1000u + 255);
}

TEST_F(SurfaceResolve, ReadsAndCpuMemoryGetNoRange) {
  ASSERT_EQ(cilResolveSurface(dev.get(), &r, kRead, nullptr), 0);
  const auto packets = decodeFlush();
  EXPECT_TRUE(csFind<CsRange>(packets).empty());
  r.usage = 1;  // CPU-owned: nothing at all
  // The read above may have left marks; clearing them lets the last check show that this path sets
  // none.
  r.flags2 = 0;
  ASSERT_EQ(cilResolveSurface(dev.get(), &r, kWrite, nullptr), 0);
  EXPECT_TRUE(decodeFlush().empty());
  EXPECT_EQ(r.flags2, 0u);
}

TEST_F(SurfaceResolve, KindsAboveSevenFlushNoCaches) {
  // A colour-target write flushes the colour caches; kind 8 writes nothing
  // when no waits are pending (and no range is owed: not a shader resource).
  r.flags = kCilFlagMetadataSurface;
  uint32_t* start = begin(512, 8, 16);
  uint32_t* p = start;
  // Both access bits with kind 8: the cursor standing still proves that no word was written.
  ASSERT_EQ(cilResolveSurface(dev.get(), &r, 0xc0000008u, &p), 0);
  EXPECT_EQ(p, start);
  ASSERT_EQ(cilResolveSurface(dev.get(), &r, 0xc0000002u, &p), 0);
  EXPECT_GT(p, start);
  end(p - start);
}

TEST_F(SurfaceResolve, WithoutCommandSpaceTheResolveFails) {
  synctest::BareDevice bare;  // no command manager: nothing can be opened
  EXPECT_EQ(uint32_t(cilResolveSurface(bare.get(), &r, kWrite, nullptr)), 0x80000008u);
  // A resolve that gets no command space must not leave the resource marked as written.
  EXPECT_EQ(r.flags2, 0u);
}

// Several rows differ in one input to pin down a condition: family 0xa0000 gives 0x1 for m6 at
// revision 12 but 0 at revision 11, and family 0x90001 gives 0x20 for m2 but 0 for m1. The last
// row sets both tracked fields and still expects 0.
TEST_F(SurfaceResolve, AWriteLeavesTheInvalidateBitsOfTheFamily) {
  struct Case {
    uint32_t family, revision, subFamily;
    bool by3d, bySecond;
    int mask;  // which mask is set: 1 m1, 2 m2, 3 m3, 4 w1, 6 m6
    uint32_t bits;
  } cases[] = {
      {0x20000, 0, 0, true, false, 1, 0x10}, {0x90001, 0, 0, false, true, 2, 0x20},
      {0x90001, 0, 0, false, true, 1, 0},    {0xa0000, 12, 0, true, false, 6, 0x1},
      {0xa0000, 11, 0, true, false, 6, 0},   {0x40000, 0, 0x40002, true, false, 6, 0x1},
      {0x40000, 0, 0, true, false, 3, 0x8},  {0x40000, 0, 0, true, false, 4, 0x10},
      {0x30000, 0, 0, true, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.family << " mask " << c.mask);
    dev->clientKind = c.family;
    dev->chipRevision = c.revision;
    dev->chipSubFamily = c.subFamily;
    dev->cacheInvalidatePending = 0;
    fences.readTracked = c.by3d;
    fences.writeTracked = c.bySecond;
    masks = {};
    switch (c.mask) {
      case 1: masks.m1[2] = 1; break;
      case 2: masks.m2[0] = 1; break;
      case 3: masks.e3 = 1; break;
      case 4: masks.w1 = 1; break;
      case 6: masks.m6[3] = 1; break;
    }
    ASSERT_EQ(cilResolveSurface(dev.get(), &r, kWrite, nullptr), 0);
    EXPECT_EQ(dev->cacheInvalidatePending, c.bits);
  }
  // Submits what the resolves left in the command, which also runs the decoder's checks over it.
  decodeFlush();
}

// What a resolve writes at a caller's cursor is what it writes in its own
// command: the same words, the same patches at the same places from the
// command's start, the same marks and invalidate bits left behind. Each
// case runs both ways from the same state.
TEST_F(SurfaceResolve, ACursorGetsTheWordsOfTheOwnCommand) {
  // The word counts add up: a range takes 3 words, a pending wait 1 and a tracked write 1, so all
  // of them give 5. Without a range the wait alone gives 1.
  struct Case {
    const char* name;
    uint64_t flags;
    uint32_t access;
    bool pendingWait;    // a unit-1 wait for engine 2 is pending
    bool trackedWrite;   // the resource's last write is tracked by engine 10
    size_t words;        // what both ways write
  };
  constexpr uint64_t kPlain = uint64_t(1) << 21;  // resolved, no range, no kind
  const Case cases[] = {
      {"a CPU write into a shader-resource buffer", kCilFlagBindShaderResource, kWrite, false,
       false, 3},
      {"with a pending wait", kCilFlagBindShaderResource, kWrite, true, false, 4},
      {"with a tracked write", kCilFlagBindShaderResource, kWrite, false, true, 4},
      {"with both", kCilFlagBindShaderResource, kWrite, true, true, 5},
      {"a plain surface, nothing pending", kPlain, kWrite, false, false, 0},
      {"a plain surface with a pending wait", kPlain, kWrite, true, false, 1},
      {"an access that neither reads nor writes", kCilFlagBindShaderResource, 0, true, false, 1},
      {"a write to a bound stencil", kCilFlagBindShaderResource | kCilFlagBindStencil, kWrite,
       false, false, 3},
      {"a read and write of a bound stencil flushes its caches",
       kCilFlagBindShaderResource | kCilFlagBindStencil, kRead | kWrite, false, false, 7},
      {"a read and write of a metadata surface", kCilFlagMetadataSurface, kRead | kWrite, true,
       false, 5},
  };
  // Patch positions are kept relative to the command's start, because the two ways begin at
  // different bytes and absolute offsets would not compare.
  struct Outcome {
    Words words;
    std::vector<std::array<uint32_t, 5>> patches;  // index, id, type, offset, byte from start
    uint64_t flags2;
    uint32_t invalidate, pending;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs before both ways, because a resolve changes the marks and invalidate bits; without the
    // full reset the second way would start from what the first left.
    const auto prepare = [&] {
      r.flags = c.flags;
      r.flags2 = 0;
      fences = {};
      fences.masks = &masks;
      masks = {};
      masks.m1[0] = 1;
      dev->clientKind = 0x20000;
      dev->cacheInvalidatePending = 0;
      dev->fences = {};
      dev->fences.writeValue = 30;
      dev->fences.last[10] = 40;
      dev->fences.last[2] = 10;
      if (c.pendingWait) {
        // Bit 2 names engine 2, and its value 5 sits at index 2 to match; pendingMask then marks
        // unit 1, the index into waits.
        dev->fences.waits[1] = {1u << 2, {0, 0, 5}};
        dev->fences.pendingMask = 1u << 1;
      }
      if (c.trackedWrite) fences.readTracked = fences.writeTracked = 1;
    };
    // Copies the flags, invalidate bits and pending mask as they are at the call, so it must run
    // after the resolve and before the next prepare. The pointer range lets it serve both the
    // cursor's patches and the engine's list.
    const auto outcome = [&](Words words, const PatchLocation* from, const PatchLocation* to,
                             uint32_t start) {
      Outcome o{std::move(words), {}, r.flags2, dev->cacheInvalidatePending,
                dev->fences.pendingMask};
      for (const PatchLocation* q = from; q != to; ++q)
        o.patches.push_back({q->allocationIndex, q->patchId, q->type, q->offset,
                             q->byteOffset - start});
      return o;
    };

    prepare();
    const Words atCursor = run([&](uint32_t** p) {
      EXPECT_EQ(cilResolveSurface(dev.get(), &r, c.access, p), 0);
    });
    const Outcome a = outcome(atCursor, patches.data(), patches.data() + patches.size(), firstByte);
    flushCommands();

    prepare();
    ASSERT_EQ(cilResolveSurface(dev.get(), &r, c.access, nullptr), 0);
    const CommandEngine& e = engine();
    // Taken before the flush, while the engine's list still describes this command; the words come
    // from the flush and are compared separately. The resolve's words follow the command header,
    // hence the start byte.
    const Outcome own =
        outcome({}, e.patchList, e.patchList + e.patchesUsed, kHeaderDwords * 4);
    // A case of 0 words opens no command, so the empty list is the expected result.
    const Words ownWords = e.opened ? flushCommands() : Words{};

    EXPECT_EQ(a.words.size(), c.words);
    EXPECT_EQ(a.words, ownWords);
    EXPECT_EQ(a.patches, own.patches);
    EXPECT_EQ(a.flags2, own.flags2);
    EXPECT_EQ(a.invalidate, own.invalidate);
    EXPECT_EQ(a.pending, own.pending);
  }
}

// ---- the register toggle ----

TEST_F(SurfaceResolve, TheToggleIsInertWithoutItsAllocation) {
  uint32_t* start = begin(64);
  uint32_t* p = start;
  EXPECT_EQ(cilEmitRegisterToggle(dev.get(), &p, 0), 0);
  EXPECT_EQ(p, start);
  end(0);
  // With no cursor the toggle would need its own command, and the empty flush shows that none was
  // sent.
  EXPECT_EQ(cilEmitRegisterToggle(dev.get(), nullptr, 0), 0);
  EXPECT_TRUE(decodeFlush().empty());
}

TEST_F(SurfaceResolve, TheToggleGoesOutOnceForTwoCallsOfOneMode) {
  dev->registerToggle.allocation = newAllocation();
  dev->toggleEmitted = 1;  // so that mode 0 is a change
  uint32_t* start = begin(128, 4, 8);
  uint32_t* p = start;
  ASSERT_EQ(cilEmitRegisterToggle(dev.get(), &p, 0), 0);
  // The first call leaves mode 0 in toggleEmitted, so the second sees no change and adds nothing:
  // the 4 words are two packets of 2.
  ASSERT_EQ(cilEmitRegisterToggle(dev.get(), &p, 0), 0);
  ASSERT_EQ(p - start, 4);
  end(p - start);
  EXPECT_EQ(dev->toggleEmitted, 0u);
  const auto packets = decodeFlush();
  const auto words = csFind<CsChipImageDump>(packets);
  ASSERT_EQ(words.size(), 2u) << csDump(packets);
  EXPECT_EQ(words[0]->words[0], 0xE14011E0u);
  EXPECT_EQ(words[1]->words[0], 0xE14011E1u);
  const uint32_t offsets[2] = {8192, 0};  // mode 0: upper half first
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(words[i]->patch.has_value());
    EXPECT_EQ(words[i]->patch->type, 68u);
    EXPECT_EQ(words[i]->patch->offset, offsets[i]);
  }
}

}  // namespace
