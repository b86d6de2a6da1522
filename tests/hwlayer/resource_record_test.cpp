// The resource record: its size equals what carving places, every carved
// piece lies inside the record without overlap, and the companion rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "resource_fixture.h"
#include "hwlayer/resource.h"
#include "platform/os.h"

namespace {

using namespace ::testing;

// A device with the option values the companion rules default to.
struct Device {
  // Zero-filled, so chipIdentity and the surface caps stay unset: enough for sizing, carving and
  // companion rules, which is all this file calls.
  HwDevice* d = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));
  Device() {
    d->clientKind = kCilChipFamilyB;
    HwOptionBlock& o = d->options;
    o.Q7GDW_DCompression = 1;
    // The options set to 0 here are zero already from calloc; writing them out shows which
    // defaults the expected values in the rule table rest on.
    o.Q7GDW_XRGBPacking = 0;
    o.Q7GDW_DAutoClear = 1;
    o.Q7GDW_Enable3DTiling = 1;
    o.Q7GDW_ZAutoClear = 0;
    o.Q7GDW_ZCompression = 0;
    o.Q7GDW_TexCompression = 0;
    o.Q7GDW_SAutoClear = 1;
    o.Q7GDW_SCompression = 1;
  }
  ~Device() { free(d); }
};

// Address and length of one carved piece, enough to sort the pieces and check that each begins
// where the last one ended.
struct Piece {
  const void* p;
  uint64_t bytes;
};

// Collects every piece that carving handed out under resource r.
void collect(const CilResource* r, const CilResourceDesc& d, bool sliceEntries,
             uint32_t allocations, bool ownBinding, std::vector<Piece>& out) {
  // The head counts as a piece of its own, both for the main record and for a companion, whose
  // head is carved from the same memory.
  out.push_back({r, sizeof(CilResource)});
  out.push_back({r->subresources, sizeof(CilSubresource) * d.subresourceCount});
  for (uint32_t i = 0; i < d.subresourceCount; ++i) {
    // The index serves as the level, which holds because a depth of 2 or more goes with volumes,
    // one sub-resource per level. Depth 8 gives 8, 4, 2, 1 and then stays at 1. The shift stops at
    // 31, as shifting a 32-bit value by 32 or more is undefined.
    const uint32_t n = sliceEntries && d.depth >= 2 ? std::max(d.depth >> std::min(i, 31u), 1u) : 1;
    out.push_back({r->subresources[i].slices, sizeof(CilSliceLayout) * n});
  }
  out.push_back({r->allocations, sizeof(CilAllocationRecord) * allocations});
  // A record that borrows its binding block must pass false, or the same block would be listed
  // twice and show up as an overlap.
  if (ownBinding) out.push_back({r->bindingBlock, kCilBindingBlockBytes});
}

// The metadata has a single layout record however many sub-resources there are, but one entry for
// each of them.
void collectMeta(const CilSurfaceMeta* m, uint32_t subresources, std::vector<Piece>& out) {
  out.push_back({m, sizeof(CilSurfaceMeta)});
  out.push_back({m->layout, sizeof(CilAllocationRecord)});
  out.push_back({m->entries, sizeof(CilMetaEntry) * subresources});
}

// Restates the carving rule on its own, so the test does not take the count from the code it
// checks. Formats 48 and 120 and flag bits 43, 44 and 47 call for a record per sub-resource: 3 for
// a format 48 surface with 3, against 1 for format 50.
uint32_t allocationRecordsOf(const CilResourceDesc& d) {
  return d.format == 48 || d.format == 120 || (d.flags & (cilBit(43) | cilBit(44) | cilBit(47)))
             ? d.subresourceCount
             : 1;
}

// Rebuilds the list of pieces by following the pointers carving left in the record; a null pointer
// means that optional piece was not carved. A new kind of piece has to be added here, or the size
// test reports a gap.
std::vector<Piece> pieces(const CilResource* r, const CilResourceDesc& d) {
  std::vector<Piece> out;
  const uint32_t allocations = allocationRecordsOf(d);
  const bool callerMemory = d.flags & kCilFlagCallerMemory;
  collect(r, d, true, allocations, !callerMemory, out);
  // The two extra records come as a pair, so the first pointer stands for both.
  if (r->extraRecords[0]) {
    out.push_back({r->extraRecords[0], kCilExtraRecordBytes});
    out.push_back({r->extraRecords[1], kCilExtraRecordBytes});
  }
  if (r->meta) collectMeta(r->meta, d.subresourceCount, out);
  if (r->renderTwinBlock) {
    out.push_back({r->renderTwinBlock, sizeof(CilResourcePair)});
    // The render twin has slice entries by depth like the main record and its own binding block,
    // but a single allocation record.
    if (const CilResource* twin = r->renderTwinBlock->second) collect(twin, d, true, 1, true, out);
  }
  if (r->depthStencilBlock) {
    out.push_back({r->depthStencilBlock, sizeof(CilResourcePair)});
    // The plane and the stencil companion get one slice entry per sub-resource whatever the depth,
    // hence the false.
    if (const CilResource* plane = r->depthStencilBlock->first) collect(plane, d, false, 1, true, out);
    if (const CilResource* stencil = r->depthStencilBlock->second) {
      collect(stencil, d, false, 1, true, out);
      if (stencil->meta) collectMeta(stencil->meta, d.subresourceCount, out);
      // The stencil companion carries a pair block of its own, listed without a null check: were
      // it missing, the offset comparison would fail.
      out.push_back({stencil->depthStencilBlock, sizeof(CilResourcePair)});
    }
  }
  if (r->msaaBlock) {
    out.push_back({r->msaaBlock, sizeof(CilMsaaBlock)});
    // The multisample twin takes as many allocation records as the main record but shares its
    // binding block, which is why ownBinding is false and the pointers are compared below.
    collect(r->msaaBlock->twin, d, false, allocations, false, out);
    EXPECT_EQ(r->msaaBlock->twin->bindingBlock, r->bindingBlock);
  }
  if (r->streamOutBlock) {
    out.push_back({r->streamOutBlock, sizeof(CilStreamOutBlock)});
    out.push_back({r->streamOutBlock->record, sizeof(CilStreamOutRecord)});
    EXPECT_EQ(r->streamOutBlock->record->code, 5u);
  }
  return out;
}

// One description to size and carve. The name becomes the end of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct SizeCase {
  const char* name;
  uint32_t kind;
  uint32_t format;
  uint32_t subresources;
  uint32_t depth;
  uint64_t flags;
  uint64_t flags2;
};

constexpr uint64_t RT = kCilFlagBindRenderTarget, DS = kCilFlagBindDepth,
                   ST = kCilFlagBindStencil, SR = kCilFlagBindShaderResource,
                   SO = kCilFlagBindStreamOutput;

// The sub-resource count is given outright, so cube_levels spells out 6 faces by 3 levels. Adding
// bit 44 to the side records is what brings in the two extra records, with or without caller's
// memory.
const SizeCase kSizeCases[] = {
    {"buffer", kCilKindBuffer, 0, 1, 1, 0, 0},
    {"buffer_stream_output", kCilKindBuffer, 0, 1, 1, SO, 0},
    {"tex1d_levels", kCilKind1D, 28, 5, 1, SR, 0},
    {"tex2d_target", kCilKind2D, 28, 1, 1, RT, 0},
    {"tex2d_target_twin", kCilKind2D, 28, 3, 1, RT | SR, kCilFlag2RenderTwin},
    {"tex3d_depth1", kCilKind3D, 28, 4, 1, SR, 0},
    {"tex3d_depth8", kCilKind3D, 28, 4, 8, SR, 0},
    {"cube_levels", kCilKindCube, 28, 6 * 3, 1, SR, 0},
    {"depth_only", kCilKind2D, 55, 1, 1, DS, 0},
    {"depth_stencil", kCilKind2D, 45, 2, 1, DS | ST, 0},
    {"stencil_only", kCilKind2D, 45, 1, 1, ST, 0},
    {"multisampled_target", kCilKind2D, 28, 1, 1, RT | kCilFlagMultisampled, 0},
    {"multisampled_depth_stencil", kCilKind2D, 45, 1, 1, DS | ST | kCilFlagMultisampled, 0},
    {"planar48", kCilKind2D, 48, 3, 1, SR, 0},
    {"planar120_target", kCilKind2D, 120, 2, 1, RT, 0},
    {"per_subresource43", kCilKind2D, 28, 4, 1, SR | cilBit(43), 0},
    {"per_subresource47", kCilKind2D, 28, 4, 1, SR | cilBit(47), 0},
    {"side_records", kCilKind2D, 28, 2, 1, RT | kCilFlagSideRecords, 0},
    {"side_records_both_layouts", kCilKind2D, 28, 2, 1, RT | kCilFlagSideRecords | cilBit(44), 0},
    {"caller_memory", kCilKind2D, 28, 3, 1, RT | DS | kCilFlagMultisampled | kCilFlagCallerMemory, 0},
    {"caller_memory_both_layouts", kCilKind2D, 28, 2, 1,
     RT | kCilFlagCallerMemory | kCilFlagSideRecords | cilBit(44), 0},
    {"everything", kCilKind2D, 28, 2, 1, RT | DS | ST | SR | SO | kCilFlagMultisampled,
     kCilFlag2RenderTwin},
};

class RecordSize : public TestWithParam<SizeCase> {};

// The size equals what carving places: the carved pieces are disjoint, lie
// inside the record and fill it exactly (the record is allocated to the byte,
// so an overrun also shows under AddressSanitizer).
TEST_P(RecordSize, EqualsTheCarvedPieces) {
  const SizeCase& c = GetParam();
  Device dev;
  const CilResourceDesc d{c.flags, c.flags2, c.subresources, c.depth, c.kind, c.format};
  const uint32_t size = cilGetResourceRecordSize(dev.d, &d);
  // Has to come before the record is made: a size of 0 stands for one that does not fit, and
  // newRecordFor would write the head past such an allocation.
  ASSERT_GE(size, sizeof(CilResource));
  auto* r = hwtest::newRecordFor(dev.d, d);
  ASSERT_EQ(cilCarveResourceRecord(dev.d, r), kStatusSuccess);

  std::vector<Piece> ps = pieces(r, d);
  // Sorting by address frees the test from the order in which carving places the pieces.
  std::sort(ps.begin(), ps.end(), [](const Piece& a, const Piece& b) { return a.p < b.p; });
  const auto* base = reinterpret_cast<const uint8_t*>(r);
  uint64_t end = 0;
  for (const Piece& p : ps) {
    // The difference is unsigned, so a piece below the record turns into a huge offset and fails
    // the comparison.
    const uint64_t at = static_cast<const uint8_t*>(p.p) - base;
    // Equality allows no padding: a larger offset is a gap, a smaller one an overlap or a piece
    // listed twice.
    EXPECT_EQ(at, end) << "gap or overlap before a piece of " << p.bytes << " bytes";
    // Continues from where the piece really lies, so one gap is reported once and not again for
    // every later piece.
    end = at + p.bytes;
  }
  EXPECT_EQ(end, size);
  // Side records live in memory of their own and are not counted in the size. They are released
  // first, as the pointer to them is in the record.
  if (c.flags & kCilFlagSideRecords) {
    EXPECT_NE(r->sideRecords, nullptr);
    osFreeMem(r->sideRecords);
  }
  free(r);
}

INSTANTIATE_TEST_SUITE_P(Descriptions, RecordSize, ValuesIn(kSizeCases),
                         [](const TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });

TEST(ResourceRecord, PieceCounts) {
  Device dev;
  // Takes the description by value so that a braced list can be passed and still has an address to
  // hand on.
  auto sizeOf = [&](CilResourceDesc d) { return cilGetResourceRecordSize(dev.d, &d); };
  // Kind 4 of depth 8 and 4 levels: 8 + 4 + 2 + 1 slice entries; depth 1: 4.
  const CilResourceDesc deep{SR, 0, 4, 8, kCilKind3D, 28};
  const CilResourceDesc flat{SR, 0, 4, 1, kCilKind3D, 28};
  // Everything but the slice entries cancels out in the difference, leaving 11 of them.
  EXPECT_EQ(sizeOf(deep) - sizeOf(flat), (15 - 4) * sizeof(CilSliceLayout));
  // Two-plane formats take one allocation record per sub-resource.
  const CilResourceDesc planar{SR, 0, 3, 1, kCilKind2D, 48};
  const CilResourceDesc plain{SR, 0, 3, 1, kCilKind2D, 50};
  // Three records against one, with all else equal, leaves a difference of two.
  EXPECT_EQ(sizeOf(planar) - sizeOf(plain), 2 * sizeof(CilAllocationRecord));
  // A plain single-level texture: head, one sub-resource, one slice, one
  // allocation record, the binding block.
  EXPECT_EQ(sizeOf({SR, 0, 1, 1, kCilKind2D, 50}), 248u + 64 + 56 + 72 + 64);
  // Caller's memory: no binding block, companion or twin.
  EXPECT_EQ(sizeOf({RT | DS | kCilFlagMultisampled | kCilFlagCallerMemory, 0, 1, 1, kCilKind2D, 28}),
            248u + 64 + 56 + 72);
  // With side records and both layouts kept, the two extra records count
  // for a caller's-memory resource too.
  EXPECT_EQ(sizeOf({kCilFlagCallerMemory | kCilFlagSideRecords | cilBit(44), 0, 1, 1, kCilKind2D, 28}),
            248u + 64 + 56 + 72 + 2 * 72);
}

TEST(ResourceRecord, CarvingRefusesAWrongSize) {
  Device dev;
  const CilResourceDesc d{RT, 0, 2, 1, kCilKind2D, 28};
  const uint32_t size = cilGetResourceRecordSize(dev.d, &d);
  // The 64 spare bytes behind the record let the zero check below notice a write past its end.
  std::vector<uint8_t> bytes(size + 64, 0);
  auto* r = reinterpret_cast<CilResource*>(bytes.data());
  // The head is filled by hand because newRecordFor would store the right size, and this test
  // needs a wrong one.
  r->flags = d.flags;
  r->subresourceCount = 2;
  r->depth = 1;
  r->kind = d.kind;
  r->format = d.format;
  r->recordSize = size - 8;
  EXPECT_EQ(cilCarveResourceRecord(dev.d, r), kStatusOutOfMemory);
  // A refusal must come before anything is placed: the pointer stays null and every byte after the
  // head stays zero.
  EXPECT_EQ(r->subresources, nullptr);
  EXPECT_TRUE(std::all_of(bytes.begin() + sizeof(CilResource), bytes.end(),
                          [](uint8_t b) { return b == 0; }));
  // A size past 32 bits is never handed out.
  const CilResourceDesc huge{0, 0, 0xFFFFFFFFu, 1, kCilKind2D, 28};
  // At 64 bytes a sub-resource this needs about 275 billion bytes. The answer is 0, not the low 32
  // bits, which would look like a usable size.
  EXPECT_EQ(cilGetResourceRecordSize(dev.d, &huge), 0u);
}

struct RuleCase {
  const char* name;
  uint32_t kind;
  uint32_t format;
  uint64_t flags;
  uint64_t flags2;
  bool colour;
  bool stencil;
};

// The vetoed rows and the imported one add a single flag to target_compressible, so that flag
// alone accounts for the lost companion. A surface with stencil only reports its companion as
// colour; the stencil result is set just for depth and stencil together.
const RuleCase kRuleCases[] = {
    {"target_compressible", kCilKind2D, 28, RT, 0, true, false},
    {"target_not_compressible", kCilKind2D, 25, RT, 0, false, false},
    {"target_format48", kCilKind2D, 48, RT, 0, false, false},
    {"target_format61", kCilKind2D, 61, RT, 0, false, false},
    {"target_buffer", kCilKindBuffer, 28, RT, 0, false, false},
    {"target_vetoed_flags2_20", kCilKind2D, 28, RT, cilBit(20), false, false},
    {"target_vetoed_flags2_30", kCilKind2D, 28, RT, cilBit(30), false, false},
    {"target_vetoed_flags40", kCilKind2D, 28, RT | cilBit(40), 0, false, false},
    {"target_vetoed_side_records", kCilKind2D, 28, RT | kCilFlagSideRecords, 0, false, false},
    {"target_imported_family_b", kCilKind2D, 28, RT | kCilFlagImported, 0, false, false},
    {"target_3d_class4", kCilKind3D, 28, RT | (uint64_t(4) << 21), 0, false, false},
    {"depth_only", kCilKind2D, 55, DS, 0, false, false},
    {"depth_stencil", kCilKind2D, 45, DS | ST, 0, false, true},
    {"stencil_only", kCilKind2D, 45, ST, 0, true, false},
    {"texture_compression_off", kCilKind2D, 28, SR, 0, false, false},
};

class CompanionRules : public TestWithParam<RuleCase> {};

TEST_P(CompanionRules, WithTheDefaultOptions) {
  const RuleCase& c = GetParam();
  Device dev;
  const CilResourceDesc d{c.flags, c.flags2, 1, 1, c.kind, c.format};
  // The expected values hold for the options set in Device; a changed default there can turn rows
  // of the table.
  const CilCompanionRules r = cilGetCompanionRules(dev.d, &d);
  EXPECT_EQ(r.colour, c.colour);
  EXPECT_EQ(r.stencil, c.stencil);
}

INSTANTIATE_TEST_SUITE_P(Resources, CompanionRules, ValuesIn(kRuleCases),
                         [](const TestParamInfo<RuleCase>& i) { return std::string(i.param.name); });

TEST(CompanionRulesDevice, OptionsAndSwitches) {
  Device dev;
  const CilResourceDesc texture{SR, 0, 1, 1, kCilKind2D, 28};
  // The same description is false in the table as texture_compression_off, so this option alone
  // makes the difference.
  dev.d->options.Q7GDW_TexCompression = 1;
  EXPECT_TRUE(cilGetCompanionRules(dev.d, &texture).colour);
  const CilResourceDesc depth{DS, 0, 1, 1, kCilKind2D, 55};
  dev.d->options.Q7GDW_ZCompression = 1;
  EXPECT_TRUE(cilGetCompanionRules(dev.d, &depth).colour);
  // Either device switch, or chip family 0x20000, turns every companion off.
  const CilResourceDesc target{RT, 0, 1, 1, kCilKind2D, 28};
  // Each switch is assigned alone, not added to the other, to show that either is enough.
  for (uint32_t bits : {kCilChipNoCompanionsA, kCilChipNoCompanionsB}) {
    dev.d->hw.chipSurfaceBits = bits;
    EXPECT_FALSE(cilGetCompanionRules(dev.d, &target).colour);
  }
  // Cleared first, so that the next false can come only from the chip family.
  dev.d->hw.chipSurfaceBits = 0;
  dev.d->clientKind = kCilChipFamilyA;
  EXPECT_FALSE(cilGetCompanionRules(dev.d, &target).colour);
  dev.d->clientKind = kCilChipFamilyB;
  // The single-channel bit vetoes multisampled formats 39, 41-43 only.
  dev.d->hw.chipSurfaceBits = kCilChipMsaaSingleChannel;
  const CilResourceDesc single{RT | kCilFlagMultisampled, 0, 1, 1, kCilKind2D, 42};
  const CilResourceDesc other{RT | kCilFlagMultisampled, 0, 1, 1, kCilKind2D, 28};
  // The two descriptions differ only in format, 42 against 28, so the veto is shown to depend on
  // it.
  EXPECT_FALSE(cilGetCompanionRules(dev.d, &single).colour);
  EXPECT_TRUE(cilGetCompanionRules(dev.d, &other).colour);
}

}  // namespace
