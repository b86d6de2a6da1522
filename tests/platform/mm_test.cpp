// The video-memory manager against the kernel-interface stand-in, and the
// allocation policy and description of the resource wrappers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cm_fixture.h"
#include "control.h"
#include "platform/cm.h"
#include "platform/hwdevice.h"
#include "platform/mm.h"
#include "platform/os.h"

namespace {

// ---- allocation policy and description -------------------------------------------

struct PolicyDevice {
  std::unique_ptr<HwDevice> device = std::make_unique<HwDevice>();
  // chipIdentity points into this array, so a PolicyDevice must not be copied or moved: the device
  // would go on pointing at the old object's words.
  uint32_t chip[640] = {};
  // Word 0 is the chip id and word 4 the chip code that the policy reads. Tests that need another
  // word, such as 620, write to chip directly.
  explicit PolicyDevice(uint32_t chipId = 22, uint32_t chipCode = 0) {
    device->chipIdentity = chip;
    chip[0] = chipId;
    chip[4] = chipCode;
    // On for the policy tests in general, so the large-surface rows further down run with this
    // option set.
    device->options.largeSurfaceSwitch = 1;
  }
  HwDevice* operator->() { return device.get(); }
  HwDevice* get() { return device.get(); }
};

// Builds a request with no surface and no memory target. Tests that need either set the pointer on
// the result.
MmResourceRequest plainRequest(uint32_t size, uint32_t kind, int32_t hint, uint8_t flags = 0) {
  MmResourceRequest r = {};
  r.size = size;
  r.explicitKind = kind;
  r.placementHint = hint;
  r.flags = flags;
  return r;
}

// Takes the request by value, so the caller's memory pointer never ends up aimed at the local
// description. A surface is still shared through its pointer, and changes made to it reach the
// caller.
MmAllocDesc buildDesc(HwDevice* device, MmResourceRequest request) {
  MmAllocDesc desc;
  // The fill exposes any field the builder leaves unwritten, since 0xCD bytes would then turn up
  // in the comparisons.
  memset(&desc, 0xCD, sizeof desc);
  request.memory = &desc;
  mmBuildAllocDesc(device, &request);
  return desc;
}

// Follows an explicit kind through three steps: it is translated to an internal kind, which then
// gives alignment and segment flags. The chip matters too: explicit kind 3 aligns to 256 on chip
// 22 but to 4 on chip 18. Kinds 60 and 84 give the same results as 0.
TEST(MmPolicy, ExplicitKindsGiveKindAlignmentAndSegmentFlags) {
  struct Case {
    uint32_t explicitKind, chipId, kind, alignment, segmentFlags;
  } cases[] = {
      {0, 22, 0, 32768, 0x28000000},  {1, 22, 34, 256, 0x78000000},
      {3, 22, 1, 256, 0x28000000},    {3, 18, 1, 4, 0x28000000},
      {5, 22, 32, 4, 0xC8000000},     {11, 22, 3, 256, 0xA0000000},
      {35, 22, 13, 4, 0x28000000},    {36, 22, 18, 256, 0xA0000000},
      {42, 22, 7, 32768, 0xA0000000}, {46, 22, 15, 16384, 0xC8000000},
      {47, 22, 23, 64, 0xC8000000},   {68, 22, 31, 64, 0xC8000000},
      {69, 22, 33, 4, 0x28000000},    {71, 22, 14, 4, 0x78000000},
      {73, 22, 24, 32, 0xC8000000},   {74, 22, 35, 16384, 0xA0001000},
      {75, 22, 25, 4096, 0xC8000000}, {83, 22, 25, 4096, 0xC8000000},
      {60, 22, 0, 32768, 0x28000000}, {84, 22, 0, 32768, 0x28000000},
  };
  for (const Case& c : cases) {
    PolicyDevice d(c.chipId);
    MmResourceRequest r = plainRequest(64, c.explicitKind, 4);
    const uint32_t kind = mmClassifyAllocation(d.get(), &r, c.explicitKind);
    EXPECT_EQ(kind, c.kind) << "explicit kind " << c.explicitKind;
    // The translated kind goes in here, not the explicit one: explicit 1 is looked up as 34.
    EXPECT_EQ(mmGetAllocAlignment(d.get(), &r, kind), c.alignment) << "kind " << kind;
    EXPECT_EQ(mmGetAllocSegmentFlags(d.get(), &r, kind), c.segmentFlags) << "kind " << kind;
  }
}

// Bit combinations are decided together and not by one bit at a time: in B, 0x01 alone gives 7,
// 0x08 alone gives 4, and 0x09 gives 5. Bit 0 of D overrides B's 0x40, turning kind 2 into 37.
TEST(MmPolicy, SurfaceFlagsGiveTheKind) {
  struct Case {
    uint32_t a, b, d, kind;
  } cases[] = {
      {0, 0, 0, 0},           {0, 1u << 9 | 1, 0, 29},  {0, 0x01, 0, 7},
      {0, 0x09, 0, 5},        {0, 0x02, 0, 9},          {0, 0x04, 0, 11},
      {0, 0x0A, 0, 6},        {0, 0x08, 0, 4},          {1u << 15, 0, 0, 15},
      {0, 1u << 12, 0, 26},   {0, 0x40, 0, 2},          {0, 0x80, 0, 3},
      {0, 0x20, 0, 1},        {0, 0x10, 0, 13},         {0, 0x01 | 1u << 15, 0, 30},
      {0, 1u << 15, 1, 37},   {0, 0x40, 1, 37},
  };
  PolicyDevice d;
  for (const Case& c : cases) {
    MmSurfaceDesc s = {};
    s.flagsA = c.a;
    s.flagsB = c.b;
    s.flagsD = c.d;
    MmResourceRequest r = plainRequest(64, 0, 4);
    r.surface = &s;
    EXPECT_EQ(mmClassifyAllocation(d.get(), &r, 0), c.kind) << std::hex << c.a << " " << c.b;
  }
  // An explicit kind wins over the surface.
  MmSurfaceDesc s = {};
  s.flagsB = 1u << 9;
  MmResourceRequest r = plainRequest(64, 73, 4);
  r.surface = &s;
  EXPECT_EQ(mmClassifyAllocation(d.get(), &r, 73), 24u);
  // Surface bits that force the wide segment flags.
  s.flagsA = 1u << 16;
  // Kind 4 is passed directly instead of the 24 found above, so that the surface bits alone
  // explain the wide flags.
  EXPECT_EQ(mmGetAllocSegmentFlags(d.get(), &r, 4), 0xC8000000u);
  s.flagsA = 0;
  s.flagsB = 1;
  // With bit 0 of B set, the wide flags need C bits 9 and 10 together; the last check drops bit 9
  // and gets the narrower 0x78000000.
  s.flagsC = 1u << 10 | 1u << 9;
  EXPECT_EQ(mmGetAllocSegmentFlags(d.get(), &r, 4), 0xC8000000u);
  s.flagsC = 1u << 10;
  EXPECT_EQ(mmGetAllocSegmentFlags(d.get(), &r, 4), 0x78000000u);
}

TEST(MmPolicy, PlainBufferDescriptionIsExact) {
  PolicyDevice d;
  const MmAllocDesc desc = buildDesc(d.get(), plainRequest(100, 0, 6, 1));
  MmAllocDesc want = {};
  want.alignment = 32768;
  // The 100 bytes round up to 32768, and one more alignment unit of 32768 makes 65536.
  want.size = 65536;  // rounded up, plus one alignment unit
  want.segmentAttributes[0] = want.segmentAttributes[1] = want.segmentAttributes[2] = 0x80;
  // Three groups of six bits, one per segment in order of preference, each the segment number with
  // 32 added: 33, 34 and 35.
  want.preference = (1 | 32) | (2 | 32) << 6 | (3 | 32) << 12;
  // Bits 0, 1 and 2 stand for segments 1, 2 and 3, so 7 permits all three.
  want.placementCode = want.placementCode2 = 7;
  want.word52 = 2;
  want.chipCodeWord = 16;
  want.flags60 = 1;  // host preference: the kind is not 73
  want.flags68 = 0x80;
  want.segmentFlags = 0x28000000;
  want.kind = 0;
  // Compares the whole record, so a new field has to be written by the builder and added to the
  // expected values.
  EXPECT_EQ(memcmp(&desc, &want, sizeof want), 0);
}

// On chip 22 a size is rounded up to the alignment and then grows by one more unit, even if it was
// aligned: 100 and 256 both become 512, and 0 becomes 256. Chip 18 keeps the 100 as it is.
TEST(MmPolicy, SizeIsPaddedExceptOnChip18) {
  PolicyDevice d22(22), d18(18);
  EXPECT_EQ(buildDesc(d22.get(), plainRequest(100, 1, 4)).size, 512u);  // kind 34, 256 aligned
  EXPECT_EQ(buildDesc(d18.get(), plainRequest(100, 1, 4)).size, 100u);
  EXPECT_EQ(buildDesc(d22.get(), plainRequest(256, 1, 4)).size, 512u);
  EXPECT_EQ(buildDesc(d22.get(), plainRequest(0, 1, 4)).size, 256u);
  // Padding that would pass 32 bits is not wrapped.
  EXPECT_EQ(buildDesc(d22.get(), plainRequest(0xFFFFFF00u, 0, 4)).size, 0u);
  MmMemoryFields memory = {};
  MmResourceRequest r = plainRequest(0xFFFFFF00u, 0, 4);
  // The memory pointer has two uses: here it names the fields that mmAllocResource fills, whereas
  // buildDesc aims it at the description for mmBuildAllocDesc.
  r.memory = &memory;
  EXPECT_EQ(mmAllocResource(d22.get(), &r), kStatusFailure);
  EXPECT_EQ(memory.allocation, nullptr);
}

// The placement is the policy's choice and the code is the segment mask derived from it: in these
// rows 2 gives 1, 4 gives 6, and 3 or 6 gives 7. Kinds 24 and 32 are forced, so the pool setting
// cannot move them; unforced candidates follow it.
TEST(MmPolicy, PlacementRules) {
  struct Case {
    const char* what;
    uint32_t explicitKind;
    int32_t hint;
    uint32_t poolSetting, infoWord;
    int32_t placement;
    uint32_t code;
  } cases[] = {
      {"placement 2 unforced keeps 2 only when kept", 1, 2, 0, 0, 6, 7},
      {"kind 24 is forced into 2", 73, 6, 0, 0, 2, 1},
      {"kind 24 stays 2 under pool setting 2", 73, 6, 2, 0, 2, 1},
      {"pool setting 2 turns an unforced candidate into 4", 1, 2, 2, 0, 4, 6},
      {"pool setting 1 turns an unforced candidate into 2", 1, 4, 1, 0, 2, 1},
      {"kind 32 is forced into 4", 5, 6, 1, 0, 4, 6},
      {"kind 35 keeps 2", 74, 2, 0, 0, 2, 1},
      {"kind 23 goes to 2 with the information word", 47, 4, 0, 1, 2, 1},
      {"a hint of another value passes through", 1, 3, 0, 0, 3, 7},
  };
  for (const Case& c : cases) {
    PolicyDevice d;
    d->options.Q7GDW_DefaultPoolSettings = c.poolSetting;
    // Word 620 is the information word. When it is set, kind 23 moves from the hinted 4 to 2.
    d.chip[620] = c.infoWord;
    MmResourceRequest r = plainRequest(64, c.explicitKind, c.hint);
    const uint32_t kind = mmClassifyAllocation(d.get(), &r, c.explicitKind);
    EXPECT_EQ(mmChooseAllocPlacement(d.get(), &r, kind), c.placement) << c.what;
    // The description is built from the same request, so its segment code must agree with the
    // placement chosen just before.
    EXPECT_EQ(buildDesc(d.get(), r).placementCode, c.code) << c.what;
  }
}

// Rows that claim to force a placement set the pool setting that would pull the other way. B bit 9
// still gives 2 under setting 2, which turns unforced requests into 4, and C bit 10 still gives 4
// under setting 1. Take such a setting for new forcing rows, or they prove nothing.
TEST(MmPolicy, SurfacePlacementRules) {
  struct Case {
    const char* what;
    uint32_t a, b, c, d;
    uint32_t width, height, w2, shift;
    bool presence;
    uint32_t chipCode, poolSetting;
    int32_t placement;
    uint32_t code;
  } cases[] = {
      {"tiled surface goes to 4", 1u << 21, 0, 0, 0, 16, 16, 0, 0, false, 0, 0, 4, 6},
      {"tiling value 5 does not", 5u << 21, 0, 0, 0, 16, 16, 0, 0, false, 0, 0, 6, 7},
      {"B bit 9 without C bit 9 forces 2", 0, 1u << 9, 0, 0, 16, 16, 0, 0, false, 0, 2, 2, 1},
      {"C bit 10 forces 4", 0, 0, 1u << 10, 0, 16, 16, 0, 0, false, 0, 1, 4, 6},
      {"A bit 25 small forces 2", 1u << 25, 0, 0, 0, 16, 16, 0, 0, false, 0, 2, 2, 1},
      {"D bit 2 at 4 uses segment 3", 0, 0, 1u << 2, 1u << 2, 16, 16, 0, 0, false, 0, 0, 4, 4},
      {"B bit 15 at 4 uses segment 2", 0, 1u << 15, 1u << 2, 0, 16, 16, 0, 0, false, 0, 0, 4, 2},
      {"B bit 19 elsewhere uses 1 and 2", 0, 1u << 19, 0, 0, 16, 16, 0, 0, false, 0, 0, 6, 3},
      {"large surface forces 4", 0, 0, 0, 0, 2048, 2048, 0, 0, false, 0, 1, 4, 6},
      {"not on chip codes 104-106", 0, 0, 0, 0, 2048, 2048, 0, 0, false, 105, 1, 2, 1},
      {"large footprint gives 4", 0, 0, 0, 0, 1024, 1024, 400, 2, true, 0, 1, 4, 6},
      {"footprint needs the pointer", 0, 0, 0, 0, 1024, 1024, 400, 2, false, 0, 1, 2, 1},
      {"a shift past 31 is no footprint", 0, 0, 0, 0, 1024, 1024, 400, 40, true, 0, 1, 2, 1},
  };
  for (const Case& c : cases) {
    PolicyDevice d(22, c.chipCode);
    d->options.Q7GDW_DefaultPoolSettings = c.poolSetting;
    MmSurfaceDesc s = {};
    // The tiling value sits in A from bit 21 up: 1 sends the surface to placement 4, while 5
    // leaves the hint of 6.
    s.flagsA = c.a;
    s.flagsB = c.b;
    s.flagsC = c.c;
    s.flagsD = c.d;
    s.width = c.width;
    s.height = c.height;
    s.w2 = c.w2;
    // Shifting a 32-bit value by 32 or more is undefined in C++, so the row with 40 needs a check
    // ahead of the shift. It then falls back to the 2 of pool setting 1.
    s.shift = c.shift;
    // Only the address matters. Without it the footprint row loses its 4 and follows the pool
    // setting to 2.
    int marker = 0;
    s.presence = c.presence ? &marker : nullptr;
    MmResourceRequest r = plainRequest(64, 0, 6);
    r.surface = &s;
    const uint32_t kind = mmClassifyAllocation(d.get(), &r, 0);
    EXPECT_EQ(mmChooseAllocPlacement(d.get(), &r, kind), c.placement) << c.what;
    const MmAllocDesc desc = buildDesc(d.get(), r);
    EXPECT_EQ(desc.placementCode, c.code) << c.what;
    // The choice is also stored in the surface, where the caller can read it afterwards.
    EXPECT_EQ(s.placement, uint32_t(c.placement)) << c.what;
  }
}

// C bit 2 turns the hint of 6 into candidate 4, which would normally permit segments 2 and 3 (code
// 6). D bit 2 narrows that to segment 3 alone, code 4.
TEST(MmPolicy, SegmentThreeAloneKeepsTheBitsOfSegmentTwo) {
  PolicyDevice d;
  MmSurfaceDesc s = {};
  s.flagsC = 1u << 2;  // candidate 4
  s.flagsD = 1u << 2;
  MmResourceRequest r = plainRequest(64, 0, 6, 1);
  r.surface = &s;
  const MmAllocDesc desc = buildDesc(d.get(), r);
  EXPECT_EQ(desc.placementCode, 4u);
  // A single permitted segment fills only the lowest six-bit group: 3 with 32 added.
  EXPECT_EQ(desc.preference, 3u | 32);
  EXPECT_EQ(desc.segmentAttributes[0], 0);
  // The attribute stays in the entry for segment 2, although the code permits only segment 3.
  EXPECT_EQ(desc.segmentAttributes[1], 0x80);
  EXPECT_EQ(desc.segmentAttributes[2], 0);
  EXPECT_EQ(desc.flags60 & 4, 4);
}

// Gives the source fields distinct values, so that a swapped or shifted copy is caught. C bit 10
// settles the placement at 4, which the external-memory checks at the end depend on.
TEST(MmPolicy, SurfaceFieldsEnterTheDescription) {
  PolicyDevice d(22, 122);
  // Only the sixth word is non-zero, which pins down the one that reaches recordWord.
  const uint32_t record[6] = {0, 0, 0, 0, 0, 0xFEED};
  MmSurfaceDesc s = {};
  s.width = 640;
  s.height = 480;
  for (uint32_t i = 0; i < 10; ++i) s.formatBlock[i] = 0x100 + i;
  s.formatWord = 0x77;
  s.flagsA = 1u << 2;
  s.flagsB = 1u << 9 | 1u << 10 | 1u << 15 | 1u << 18;
  s.flagsC = 1u << 9 | 1u << 10;
  s.flagsD = 1u << 2;
  s.w1 = 0x1111;
  s.w2 = 0x2222;
  s.wordRecord = record;
  // The description records only that external memory exists, as 1; neither the pointer nor the
  // zero behind it is copied.
  int external = 0;
  s.externalMemory = &external;
  MmResourceRequest r = plainRequest(4096, 0, 4);
  r.surface = &s;
  MmAllocDesc desc = buildDesc(d.get(), r);
  EXPECT_EQ(desc.surfaceW1, 0x1111u);
  EXPECT_EQ(desc.width, 640u);
  EXPECT_EQ(desc.height, 480u);
  EXPECT_EQ(desc.recordWord, 0xFEEDu);
  EXPECT_EQ(desc.surfaceW2, 0x2222u);
  EXPECT_EQ(desc.formatBlock[0], 0x100u);
  EXPECT_EQ(desc.formatBlock[9], 0x109u);
  EXPECT_EQ(desc.formatWord, 0x77u);
  EXPECT_EQ(desc.chipCodeWord, 3u);
  // 0x84 is bit 7 from A.2 and bit 2 from D.2, with the host-preference bit 0 clear.
  EXPECT_EQ(desc.flags60, 0x84);  // no host preference with C bit 9, D.2, A.2
  EXPECT_EQ(desc.flags61, 1);
  EXPECT_EQ(desc.flags62, 0x80);
  EXPECT_EQ(desc.flags63, 1);
  EXPECT_EQ(desc.flags64, 1);
  EXPECT_EQ(desc.flags68, 1);
  EXPECT_EQ(desc.flags69, 0x80);
  EXPECT_EQ(desc.externalMemory, 1u);
  EXPECT_EQ(desc.kind, 30u);
  EXPECT_EQ(s.externalMemory, &external);

  // The information word drops the external memory unless the placement is 2.
  d.chip[620] = 1;
  desc = buildDesc(d.get(), r);
  EXPECT_EQ(desc.externalMemory, 0u);
  // Building the description changes the surface itself here: the caller's pointer is cleared, so
  // later builds from this surface have no external memory either.
  EXPECT_EQ(s.externalMemory, nullptr);

  // The CPU-blit option turns the host preference on.
  d->options.Q7GDW_UseCPUBlt = 1;
  // C bit 9 is still set and suppressed the preference above, so the option outranks it.
  EXPECT_EQ(buildDesc(d.get(), r).flags60 & 1, 1);
}

// 55 beside 56 and 61 beside 62 mark where the 64 stops applying, and 121 beside 122 marks where
// the 3 begins. The other codes listed fall back to 16, apart from 83 with its own 4.
TEST(MmPolicy, ChipCodeWord) {
  const uint32_t cases[][2] = {{122, 3}, {123, 3}, {83, 4}, {50, 64}, {55, 64}, {56, 16},
                               {58, 64}, {61, 64}, {62, 16}, {0, 16},  {121, 16}};
  for (const auto& c : cases) {
    PolicyDevice d(22, c[0]);
    EXPECT_EQ(buildDesc(d.get(), plainRequest(64, 0, 4)).chipCodeWord, c[1]) << c[0];
  }
}

// Explicit kind 73 loses the host preference even without a surface. Explicit kind 74, internally
// 35, keeps it and sets bit 2 of flags69.
TEST(MmPolicy, HostPreferenceAndKind35WithoutSurface) {
  PolicyDevice d;
  MmAllocDesc desc = buildDesc(d.get(), plainRequest(64, 73, 4));
  EXPECT_EQ(desc.flags60, 0);
  EXPECT_EQ(desc.flags69, 0);
  desc = buildDesc(d.get(), plainRequest(64, 74, 4));
  EXPECT_EQ(desc.flags60, 1);
  EXPECT_EQ(desc.flags69, 4);
}

// ---- the manager -------------------------------------------------------------------

// Manager ids 0-3 find references through per-allocation slots, higher ids
// through engine 0's reference array; both are run.
class MmManager : public cmtest::CmFixture, public ::testing::WithParamInterface<uint32_t> {
 protected:
  uint32_t managerId() const override { return GetParam(); }

  void SetUp() override {
    // The base set-up runs first, before this class adds its own state. The descriptions then
    // start zeroed with a size of 4096, and a test changes only what it needs before it allocates.
    cmtest::CmFixture::SetUp();
    memset(descs_, 0, sizeof descs_);
    for (MmAllocDesc& d : descs_) d.size = 4096;
  }

  // count allocations made by one mmAlloc, optionally in a resource.
  uint32_t alloc(uint32_t count, __SvcResource* resource, __SvcAllocation** out) {
    // At most four entries, matching descs_. An entry whose handle is 0 asks for a new object; on
    // success the same field returns the address of the record.
    MmAllocEntry entries[4] = {};
    for (uint32_t i = 0; i < count; ++i) {
      entries[i].desc = &descs_[i];
      entries[i].descSize = kMmAllocDescSize;
    }
    uint64_t privateData = 0xBABECAFE;
    MmAllocRequest request{resource, &privateData, 8, count, entries};
    const uint32_t status = mmAlloc(cm_, &request);
    // Copied whether or not the call succeeded. After a failed create the field is still 0, so the
    // caller sees a null pointer.
    for (uint32_t i = 0; i < count; ++i)
      out[i] = reinterpret_cast<__SvcAllocation*>(entries[i].handleOrRecord);
    return status;
  }

  __SvcAllocation* alloc1() {
    __SvcAllocation* a = nullptr;
    EXPECT_EQ(alloc(1, nullptr, &a), 0u);
    return a;
  }

  // Frees the named allocations individually. The list is taken by value, so its storage lives
  // until mmFree returns.
  uint32_t freeArray(std::vector<__SvcAllocation*> list) {
    MmFreeRequest request{nullptr, uint32_t(list.size()), list.data()};
    return mmFree(cm_, &request);
  }

  // A resource with a count of 0 asks for the whole resource to go, including the allocations
  // still linked to it.
  uint32_t freeResource(__SvcResource* r) {
    MmFreeRequest request{r, 0, nullptr};
    return mmFree(cm_, &request);
  }

  // An unsubmitted command that refers to the allocation.
  void reference(__SvcAllocation* a, uint32_t flags = 0) { writePacket(a, 0xC0DE0001u, 4, flags); }

  // Takes a kernel handle instead of a record because the record may be gone after a free. Tests
  // therefore save the handle first.
  static bool live(uint32_t handle) { return qmStandinObjectLive(handle) != 0; }

  static std::vector<__SvcAllocation*> members(__SvcResource* r) {
    std::vector<__SvcAllocation*> out;
    // The list is circular and its head lies in the resource, so the walk ends on returning to the
    // head. The cast requires the links to be the first member of __SvcAllocation.
    for (auto* n = r->allocations.next; n != &r->allocations; n = n->next)
      out.push_back(reinterpret_cast<__SvcAllocation*>(n));
    return out;
  }

  // Makes an empty resource: a zero kernel handle, and a list head that points to itself. Not to
  // be confused with the fixture's SetUp.
  static void setUp(__SvcResource* r) {
    memset(r, 0, sizeof *r);
    r->allocations.next = r->allocations.prev = &r->allocations;
  }

  // Handles named by the last destroy call, or its resource handle.
  static std::vector<uint32_t> lastDestroyed(uint32_t* resourceHandle = nullptr) {
    QmStandinCall call;
    // With no destroy call on record this returns an empty list and leaves resourceHandle as it
    // was, so callers set that to 0 beforehand.
    if (qmStandinLastCall("qm_bo_destroy_resource", &call) < 0) return {};
    if (resourceHandle) *resourceHandle = uint32_t(call.args[4]);
    // The recorded call carries the number of handles in argument 2, the resource handle in
    // argument 4 and the handles themselves as 32-bit words in the record.
    std::vector<uint32_t> handles(call.args[2]);
    if (!handles.empty()) memcpy(handles.data(), call.record, handles.size() * 4);
    return handles;
  }

  MmAllocDesc descs_[4];
};

INSTANTIATE_TEST_SUITE_P(ManagerIds, MmManager, ::testing::Values(0u, 5u));

TEST_P(MmManager, AllocFillsRecordsAndResource) {
  // Only the first description asks to keep the shared value. Its two words join to 0x22 << 32 |
  // 0x11, and the second allocation must show 0 for both value and flag.
  descs_[0].flags69 = kMmDescKeepSharedValue;
  descs_[0].firstWord = 0x11;
  descs_[0].firstWordHigh = 0x22;
  descs_[0].placementCode = 6;
  descs_[0].allocationWords[0] = 7;
  descs_[0].allocationWords[1] = 8;
  __SvcResource r;
  setUp(&r);
  __SvcAllocation* a[3] = {};
  ASSERT_EQ(alloc(2, &r, a), 0u);

  QmStandinCall call;
  ASSERT_GE(qmStandinLastCall("qm_bo_create_resource", &call), 0);
  EXPECT_EQ(call.args[2], 2u);  // count
  EXPECT_EQ(call.args[4], 8u);  // private data size
  EXPECT_EQ(call.args[5], 1u);  // a new resource

  EXPECT_EQ(r.commandManager, cm_);
  EXPECT_NE(r.kernelHandle, 0u);
  EXPECT_EQ(members(&r), (std::vector<__SvcAllocation*>{a[0], a[1]}));
  for (__SvcAllocation* x : {a[0], a[1]}) {
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(live(x->kernelHandle));
    EXPECT_EQ(x->listHandle, x->kernelHandle);
    EXPECT_EQ(x->resource, &r);
    // The record points into itself, so it cannot be copied or moved in memory without setting
    // this pointer again.
    EXPECT_EQ(x->slotPointer, x->listIndexSlots);
    EXPECT_EQ(x->baseOffset, 0u);
    EXPECT_EQ(x->gpuAddress, 0u);
    EXPECT_EQ(x->syncFd, -1);
    for (uint32_t i = 0; i < kMmCachedManagerIds; ++i) {
      // No list slot is known yet. Zero could not serve as the mark because it is a possible
      // index.
      EXPECT_EQ(x->listIndexSlots[i], kMmNoSlot);
      EXPECT_EQ(x->referenceSlots[i], kMmNoSlot);
    }
  }
  EXPECT_NE(a[0]->kernelHandle, a[1]->kernelHandle);
  EXPECT_EQ(a[0]->sharedValue, 0x2200000011ull);
  EXPECT_EQ(a[0]->sharedFlag, 1u);
  EXPECT_EQ(a[0]->placementCode, 6u);
  EXPECT_EQ(a[0]->descWords[0], 7u);
  EXPECT_EQ(a[0]->descWords[1], 8u);
  EXPECT_EQ(a[1]->sharedValue, 0u);
  EXPECT_EQ(a[1]->sharedFlag, 0u);

  // A resource that has its handle grows without a new kernel resource.
  const uint32_t handle = r.kernelHandle;
  ASSERT_EQ(alloc(1, &r, &a[2]), 0u);
  ASSERT_GE(qmStandinLastCall("qm_bo_create_resource", &call), 0);
  // A non-zero handle in the resource changes the request: argument 5 says that no new resource is
  // wanted, and argument 6 names the one to extend.
  EXPECT_EQ(call.args[5], 0u);
  EXPECT_EQ(call.args[6], handle);
  EXPECT_EQ(r.kernelHandle, handle);
  EXPECT_EQ(members(&r).size(), 3u);
  EXPECT_EQ(freeResource(&r), 0u);
  EXPECT_EQ(qmStandinObjectCount(), 0);
}

TEST_P(MmManager, OpeningAHandleCreatesNothing) {
  __SvcAllocation* made = alloc1();
  const int creates = qmStandinCallCount("qm_bo_create_resource");
  // A non-zero handle in the entry means open: a second record is made for the existing object and
  // the kernel creates nothing.
  MmAllocEntry entry{made->kernelHandle, 0, 0, &descs_[0], kMmAllocDescSize};
  MmAllocRequest request{nullptr, nullptr, 0, 1, &entry};
  ASSERT_EQ(mmAlloc(cm_, &request), 0u);
  EXPECT_EQ(qmStandinCallCount("qm_bo_create_resource"), creates);
  auto* opened = reinterpret_cast<__SvcAllocation*>(entry.handleOrRecord);
  EXPECT_EQ(opened->kernelHandle, made->kernelHandle);
  EXPECT_EQ(opened->listHandle, made->kernelHandle);
  // Only the extra record is given back. The object belongs to the first record, whose release
  // below destroys it.
  osFreeMem(opened);
  EXPECT_EQ(freeArray({made}), 0u);
}

TEST_P(MmManager, FailedCreateKeepsNothing) {
  __SvcResource r;
  setUp(&r);
  qmStandinFailNext("qm_bo_create_resource", 1);
  __SvcAllocation* a = nullptr;
  // Failure is a status with its top bit set, so the test looks at the sign and not at one
  // particular code.
  std::string log = cmtest::captureLog([&] { EXPECT_TRUE(int32_t(alloc(1, &r, &a)) < 0); });
  EXPECT_NE(log.find("mmAlloc : create allocation failed !\n"), std::string::npos);
  EXPECT_EQ(a, nullptr);
  // The resource must look as if the call had never been made, or a later allocation would try to
  // extend a resource that does not exist.
  EXPECT_EQ(r.commandManager, nullptr);
  EXPECT_EQ(r.kernelHandle, 0u);
  EXPECT_TRUE(members(&r).empty());
  EXPECT_EQ(qmStandinObjectCount(), 0);

  // Requests that cannot be served are refused before anything is made.
  MmAllocEntry entry{0, 0, 0, nullptr, kMmAllocDescSize};
  MmAllocRequest request{nullptr, nullptr, 0, 1, &entry};
  EXPECT_EQ(mmAlloc(cm_, &request), kStatusFailure);
  entry.desc = &descs_[0];
  entry.descSize = 100;
  EXPECT_EQ(mmAlloc(cm_, &request), kStatusFailure);
  entry.descSize = kMmAllocDescSize;
  // The array holds one entry, so a count of 52 has to be refused before the entries are read.
  request.count = 52;
  EXPECT_EQ(mmAlloc(cm_, &request), kStatusFailure);
  request.count = 1;
  EXPECT_EQ(mmAlloc(nullptr, &request), kStatusFailure);
  // The single call is the one made to fail at the start; the four refusals never got as far as
  // the kernel.
  EXPECT_EQ(qmStandinCallCount("qm_bo_create_resource"), 1);
}

TEST_P(MmManager, UnreferencedAllocationIsDestroyedAtOnce) {
  __SvcAllocation* a = alloc1();
  const uint32_t handle = a->kernelHandle;
  EXPECT_EQ(freeArray({a}), 0u);
  EXPECT_FALSE(live(handle));
  EXPECT_EQ(lastDestroyed(), (std::vector<uint32_t>{handle}));
  // Null entries and an empty array cost no kernel call.
  const int destroys = qmStandinCallCount("qm_bo_destroy_resource");
  EXPECT_EQ(freeArray({nullptr}), 0u);
  EXPECT_EQ(freeArray({}), 0u);
  EXPECT_EQ(qmStandinCallCount("qm_bo_destroy_resource"), destroys);
}

TEST_P(MmManager, ReferencedAllocationWaitsForTheSubmission) {
  __SvcAllocation* a = alloc1();
  const uint32_t handle = a->kernelHandle;
  reference(a, kCilRelocationWrite);
  // A reference made with the write flag sets both usage bits. A plain reference gives only the
  // first, as the accessor test shows.
  EXPECT_EQ(mmGetAllocationUsage(cm_, 0, a), kMmUsageReferenced | kMmUsageWritten);
  EXPECT_EQ(mmGetAllocationUsage(cm_, 0, nullptr), 0u);
  EXPECT_EQ(freeArray({a}), 0u);
  EXPECT_TRUE(live(handle));
  EXPECT_EQ(qmStandinCallCount("qm_bo_destroy_resource"), 0);
  // A free of something still referenced returns 0 but merely queues the record on the engine,
  // linked through its own links member.
  EXPECT_EQ(engine().deferredAllocations.next, &a->links);

  // The flush submits the command that names the object and then empties the queue. Destroying it
  // earlier would leave the command with a dead handle.
  EXPECT_EQ(cmFlush(cm_, 0), 0u);
  EXPECT_EQ(qmStandinSubmissionCount(), 1);
  EXPECT_FALSE(live(handle));
  EXPECT_EQ(lastDestroyed(), (std::vector<uint32_t>{handle}));
  EXPECT_EQ(engine().deferredAllocations.next, &engine().deferredAllocations);
}

// Commands that are dropped unsubmitted keep nothing in use: after a reset
// of the engine's lists a free is at once; a manager that submits nothing
// more destroys what waited on it, with no submission.
TEST_P(MmManager, DroppedCommandsReleaseWhatTheyReferenced) {
  __SvcAllocation* a = alloc1();
  const uint32_t handle = a->kernelHandle;
  reference(a, kCilRelocationWrite);
  // Resetting the lists forgets the reference, so the free that follows has nothing to wait for.
  cmResetEngineLists(cm_, 0);
  EXPECT_EQ(mmGetAllocationUsage(cm_, 0, a), 0u);
  EXPECT_EQ(freeArray({a}), 0u);
  EXPECT_FALSE(live(handle));

  __SvcAllocation* b = alloc1();
  const uint32_t held = b->kernelHandle;
  reference(b);
  EXPECT_EQ(freeArray({b}), 0u);
  EXPECT_TRUE(live(held));
  // Here the order is reversed: the free has already been queued, and dropping the commands must
  // release it as well.
  EXPECT_EQ(cmReleaseDeferred(cm_), 0u);
  EXPECT_FALSE(live(held));
  EXPECT_EQ(engine().deferredAllocations.next, &engine().deferredAllocations);
  // Covers both halves of the test: neither object needed a submission to be released.
  EXPECT_EQ(qmStandinSubmissionCount(), 0);
}

TEST_P(MmManager, ArrayFreeDefersOnlyTheReferencedOne) {
  __SvcAllocation* a[3] = {alloc1(), alloc1(), alloc1()};
  const uint32_t h[3] = {a[0]->kernelHandle, a[1]->kernelHandle, a[2]->kernelHandle};
  reference(a[1]);
  EXPECT_EQ(freeArray({a[0], a[1], a[2]}), 0u);
  EXPECT_EQ(qmStandinCallCount("qm_bo_destroy_resource"), 1);
  // The two free allocations go out in one call, in their original order, with the referenced one
  // left out between them.
  EXPECT_EQ(lastDestroyed(), (std::vector<uint32_t>{h[0], h[2]}));
  EXPECT_TRUE(live(h[1]));
  EXPECT_EQ(cmFlush(cm_, 0), 0u);
  EXPECT_FALSE(live(h[1]));
}

// One referenced member holds back the whole resource, because the later destroy call names the
// resource handle and takes both allocations with it.
TEST_P(MmManager, ResourceWithOneReferencedAllocationWaitsWhole) {
  __SvcResource r;
  setUp(&r);
  __SvcAllocation* a[2] = {};
  ASSERT_EQ(alloc(2, &r, a), 0u);
  const uint32_t h[2] = {a[0]->kernelHandle, a[1]->kernelHandle};
  const uint32_t resourceHandle = r.kernelHandle;
  reference(a[1]);
  EXPECT_EQ(freeResource(&r), 0u);
  const __SvcResource zero = {};
  // The caller's record is zeroed at once although the objects live on. The deferred work must
  // therefore keep its own copy of the handle and never refer back to r.
  EXPECT_EQ(memcmp(&r, &zero, sizeof r), 0);
  EXPECT_TRUE(live(h[0]));
  EXPECT_TRUE(live(h[1]));
  EXPECT_EQ(qmStandinCallCount("qm_bo_destroy_resource"), 0);

  // The cleared record serves again at once.
  __SvcAllocation* again = nullptr;
  // setUp is not called again: the list pointers are null here, and mmAlloc has to start the list
  // itself.
  ASSERT_EQ(alloc(1, &r, &again), 0u);
  EXPECT_EQ(members(&r), (std::vector<__SvcAllocation*>{again}));

  EXPECT_EQ(cmFlush(cm_, 0), 0u);
  uint32_t destroyedResource = 0;
  lastDestroyed(&destroyedResource);
  EXPECT_EQ(destroyedResource, resourceHandle);
  EXPECT_FALSE(live(h[0]));
  EXPECT_FALSE(live(h[1]));
  // The allocation made after the free belongs to a new kernel resource, so the delayed destroy
  // must not touch it.
  EXPECT_TRUE(live(again->kernelHandle));
  EXPECT_EQ(engine().deferredResources.next, &engine().deferredResources);
  EXPECT_EQ(freeResource(&r), 0u);
  EXPECT_EQ(qmStandinObjectCount(), 0);
}

TEST_P(MmManager, UnreferencedResourceIsDestroyedByItsHandle) {
  __SvcResource r;
  setUp(&r);
  __SvcAllocation* a[2] = {};
  ASSERT_EQ(alloc(2, &r, a), 0u);
  const uint32_t resourceHandle = r.kernelHandle;
  EXPECT_EQ(freeResource(&r), 0u);
  uint32_t destroyedResource = 0;
  // An empty handle list beside a resource handle means that the kernel is asked to drop the
  // resource as a whole, not allocation by allocation.
  EXPECT_TRUE(lastDestroyed(&destroyedResource).empty());
  EXPECT_EQ(destroyedResource, resourceHandle);
  EXPECT_EQ(qmStandinObjectCount(), 0);
  EXPECT_EQ(r.kernelHandle, 0u);
  // An emptied record frees nothing more.
  EXPECT_EQ(freeResource(&r), 0u);
  EXPECT_EQ(qmStandinCallCount("qm_bo_destroy_resource"), 1);
}

TEST_P(MmManager, ArrayFreeTakesTheAllocationOutOfItsResource) {
  __SvcResource r;
  setUp(&r);
  __SvcAllocation* a[2] = {};
  ASSERT_EQ(alloc(2, &r, a), 0u);
  const uint32_t h1 = a[1]->kernelHandle;
  EXPECT_EQ(freeArray({a[0]}), 0u);
  // The freed record has to leave the resource's list, or freeing the resource later would reach a
  // record that is gone.
  EXPECT_EQ(members(&r), (std::vector<__SvcAllocation*>{a[1]}));
  EXPECT_TRUE(live(h1));
  EXPECT_EQ(freeResource(&r), 0u);
  EXPECT_FALSE(live(h1));
}

TEST_P(MmManager, LockMapsAndReportsAReplacedObject) {
  __SvcAllocation* a = alloc1();
  reference(a);
  // Ids beyond the cached range share slots by remainder: with four slots, manager 5 uses slot 1.
  // The value is kept to show that an ordinary lock leaves it alone.
  const uint32_t slot = a->listIndexSlots[GetParam() % kMmCachedManagerIds];

  MmLockRequest lock = {};
  lock.allocation = a;
  lock.flags = kMmLockCheckReplaced;
  // Starts at 7, a value the call never reports, so the 0 read below must have been written by
  // mmLock.
  lock.replaced = 7;
  ASSERT_EQ(mmLock(cm_, &lock), 0u);
  ASSERT_NE(lock.mappedAddress, nullptr);
  static_cast<uint32_t*>(lock.mappedAddress)[0] = 0xFEEDFACE;
  EXPECT_EQ(lock.replaced, 0u);
  EXPECT_EQ(a->listIndexSlots[GetParam() % kMmCachedManagerIds], slot);
  MmUnlockRequest unlock{1, &a};
  EXPECT_EQ(mmUnlock(cm_, &unlock), 0u);

  const uint32_t old = a->kernelHandle;
  // Gives the object a new handle behind the manager's back, so the next lock has to notice that
  // its record is out of date.
  const uint32_t fresh = qmStandinReplaceHandle(old);
  ASSERT_NE(fresh, 0u);
  ASSERT_EQ(mmLock(cm_, &lock), 0u);
  EXPECT_EQ(lock.replaced, 1u);
  EXPECT_EQ(a->kernelHandle, fresh);
  EXPECT_EQ(mmGetAllocationHandle(a), fresh);
  for (uint32_t i = 0; i < kMmCachedManagerIds; ++i) {
    // The cached slots were found under the old handle. Leaving one in place would let a new
    // reference reuse a list entry that names the replaced object.
    EXPECT_EQ(a->listIndexSlots[i], kMmNoSlot);
    EXPECT_EQ(a->referenceSlots[i], kMmNoSlot);
  }
  EXPECT_EQ(mmUnlock(cm_, &unlock), 0u);

  // The unsubmitted buffer still names the record: its release waits.
  EXPECT_EQ(freeArray({a}), 0u);
  EXPECT_TRUE(live(fresh));
  EXPECT_EQ(cmFlush(cm_, 0), 0u);
  EXPECT_FALSE(live(fresh));
}

TEST_P(MmManager, LockAndUnlockFailures) {
  __SvcAllocation* a = alloc1();
  MmLockRequest lock = {};
  lock.allocation = a;
  lock.replaced = 7;
  // A non-null start value proves that a failed lock clears the address, so a caller cannot write
  // through one left from before.
  lock.mappedAddress = &lock;
  qmStandinFailNext("qm_bo_map", 1);
  std::string log = cmtest::captureLog([&] { EXPECT_EQ(mmLock(cm_, &lock), kStatusFailure); });
  EXPECT_NE(log.find("mmLock : lock failed ! RetStatus = 0x80000008\n"), std::string::npos);
  EXPECT_EQ(lock.mappedAddress, nullptr);
  EXPECT_EQ(lock.replaced, 0u);

  // With bit 7 the map is retried once, after a flush.
  lock.flags = kMmLockCheckReplaced;
  // Only the first map fails, so the retry succeeds. The same single failure without the flag was
  // final above.
  qmStandinFailNext("qm_bo_map", 1);
  EXPECT_EQ(mmLock(cm_, &lock), 0u);
  EXPECT_NE(lock.mappedAddress, nullptr);
  MmUnlockRequest unlock{1, &a};
  EXPECT_EQ(mmUnlock(cm_, &unlock), 0u);

  // The mapping was already given back, so a second unlock has nothing to undo and must report
  // failure.
  log = cmtest::captureLog([&] { EXPECT_EQ(mmUnlock(cm_, &unlock), kStatusFailure); });
  EXPECT_NE(log.find("mmUnlock : unlock failed ! RetStatus = 0x80000008\n"), std::string::npos);
  // An empty unlock list is an error, whereas an empty free list counts as success.
  MmUnlockRequest empty{0, &a};
  EXPECT_EQ(mmUnlock(cm_, &empty), kStatusFailure);
  MmLockRequest none = {};
  EXPECT_EQ(mmLock(cm_, &none), kStatusFailure);
  EXPECT_EQ(freeArray({a}), 0u);
}

TEST_P(MmManager, AccessorsOfTheRecord) {
  __SvcAllocation* a = alloc1();
  EXPECT_EQ(mmGetAllocationAddress(a), 0u);
  EXPECT_EQ(mmGetAllocationUsage(cm_, 0, a), 0u);
  mmSetAllocationSyncFd(a, 12);
  EXPECT_EQ(a->syncFd, 12);
  reference(a);
  EXPECT_EQ(mmGetAllocationUsage(cm_, 0, a), kMmUsageReferenced);
  EXPECT_EQ(cmFlush(cm_, 0), 0u);
  // Once the submission is made the reference no longer counts, so the free below is immediate.
  EXPECT_EQ(mmGetAllocationUsage(cm_, 0, a), 0u);
  EXPECT_EQ(freeArray({a}), 0u);
}

// ---- the resource wrappers over the manager ------------------------------------------

TEST_P(MmManager, AllocResourceFillsTheMemoryFields) {
  PolicyDevice d;
  // The wrappers find the manager through the device, so this must be set before mmAllocResource
  // is called. The manager still belongs to the fixture.
  d->commandManager = cm_;
  MmMemoryFields memory = {};
  MmResourceRequest r = plainRequest(100, 1, 4);
  r.memory = &memory;
  ASSERT_EQ(mmAllocResource(d.get(), &r), 0u);
  ASSERT_NE(memory.allocation, nullptr);
  EXPECT_TRUE(live(memory.allocation->kernelHandle));
  // Explicit kind 1 becomes kind 34 with an alignment of 256, so 100 bytes round to 256 and gain
  // another 256.
  EXPECT_EQ(memory.size, 512u);
  EXPECT_EQ(memory.alignment, 256u);
  EXPECT_EQ(memory.placementCodes[0], 6u);
  EXPECT_EQ(memory.placementCodes[1], 6u);
  EXPECT_EQ(memory.flagWord, 1u);  // host preference
  // The fields keep the kind the caller asked for, not the 34 it was translated to.
  EXPECT_EQ(memory.kind, 1u);
  EXPECT_EQ(memory.surface, nullptr);
  EXPECT_EQ(memory.segmentFlags, kMmNoSegment1);  // segments 2 and 3 only
  EXPECT_EQ(memory.allocation->placementCode, 6u);

  QmStandinCall call;
  ASSERT_GE(qmStandinLastCall("qm_bo_create_resource", &call), 0);
  EXPECT_EQ(call.args[2], 1u);
  EXPECT_EQ(call.args[4], 8u);
  // The kernel record is the one resource entry with the eight bytes of private data directly
  // behind it, which is why the marker is read at that offset.
  ASSERT_EQ(call.recordSize, sizeof(SvcResourceEntry) + 8);
  SvcResourceEntry entry;
  memcpy(&entry, call.record, sizeof entry);
  EXPECT_EQ(entry.descSize, kMmAllocDescSize);
  uint64_t marker = 0;
  memcpy(&marker, call.record + sizeof entry, 8);
  EXPECT_EQ(marker, 0xBABECAFEu);

  const uint32_t handle = memory.allocation->kernelHandle;
  EXPECT_EQ(mmFreeResource(d.get(), &memory), 0u);
  // Clearing the pointer is what makes the second free below a success without a kernel call.
  EXPECT_EQ(memory.allocation, nullptr);
  EXPECT_FALSE(live(handle));
  const int destroys = qmStandinCallCount("qm_bo_destroy_resource");
  EXPECT_EQ(mmFreeResource(d.get(), &memory), 0u);
  EXPECT_EQ(qmStandinCallCount("qm_bo_destroy_resource"), destroys);
}

TEST_P(MmManager, AllocResourceOfASurfaceUsesItsResourceAndFields) {
  PolicyDevice d;
  d->commandManager = cm_;
  __SvcResource resource;
  setUp(&resource);
  MmSurfaceDesc s = {};
  s.resource = &resource;
  s.width = s.height = 64;
  s.flagsB = 1u << 9;  // forced into placement 2
  MmResourceRequest r = plainRequest(64 * 64 * 4, 0, 4);
  // No memory target is set on this request: with a surface, the results go to the memory fields
  // inside it.
  r.surface = &s;
  ASSERT_EQ(mmAllocResource(d.get(), &r), 0u);
  ASSERT_NE(s.memory.allocation, nullptr);
  // B bit 9 overrides the hint of 4. Placement 2 gives code 1, segment 1 alone, so the flag that
  // excludes segment 1 stays clear.
  EXPECT_EQ(s.placement, 2u);
  EXPECT_EQ(s.memory.surface, &s);
  EXPECT_EQ(s.memory.kind, 0u);
  EXPECT_EQ(s.memory.placementCodes[0], 1u);
  EXPECT_EQ(s.memory.segmentFlags, 0);
  // flagWord holds bytes 60 to 63 of the description with the last one on top, so a 1 in byte 63
  // reads as 1 << 24.
  EXPECT_EQ(s.memory.flagWord & 0xFF000000u, 1u << 24);  // byte 63: B bit 9
  EXPECT_EQ(members(&resource), (std::vector<__SvcAllocation*>{s.memory.allocation}));
  EXPECT_EQ(mmFreeResource(d.get(), &s.memory), 0u);
  EXPECT_TRUE(members(&resource).empty());
  EXPECT_EQ(qmStandinObjectCount(), 0);
}

TEST_P(MmManager, TouchLocksAndUnlocksEachResource) {
  PolicyDevice d;
  d->commandManager = cm_;
  // The second entry has no allocation and must be skipped without an error, so two entries lead
  // to one map and one unmap.
  MmMemoryFields with = {}, without = {};
  with.allocation = alloc1();
  MmMemoryFields* list[] = {&with, &without};
  ASSERT_EQ(mmTouchResources(d.get(), list, 2), 0u);
  EXPECT_EQ(qmStandinCallCount("qm_bo_map"), 1);
  EXPECT_EQ(qmStandinCallCount("qm_bo_unmap"), 1);
  QmStandinCall call;
  ASSERT_GE(qmStandinLastCall("qm_bo_map", &call), 0);
  EXPECT_EQ(call.record[0], 0);  // no map flags
  EXPECT_EQ(call.record[1], 0);  // flag bit 4 of the lock clears this one

  qmStandinFailNext("qm_bo_map", 1);
  EXPECT_EQ(mmTouchResources(d.get(), list, 2), kStatusFailure);
  // The count is still that of the first round: after a failed map there is nothing to unmap.
  EXPECT_EQ(qmStandinCallCount("qm_bo_unmap"), 1);
  EXPECT_EQ(mmFreeResource(d.get(), &with), 0u);
}

}  // namespace
