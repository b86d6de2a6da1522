// Register descriptors and symbol layouts: resolution of hand-built blobs
// into shared descriptors, the compacted layouts, the element-usage check
// between stages, the sampler-path search, the constant-slot allocator, and
// member paths that do not fit their buffers.
#include <string>

#include "link_fixture.h"

namespace {

using qmtest::BlobSymbol;
using qmtest::BlobType;
using qmtest::leaf;
using qmtest::vec4Array;

// Tests describe symbols, turn them into units with blob(), resolve these into the vectors of the
// link state and read the result back through desc() and count(). In these tests a first blob()
// argument of 0 goes with the kVs vectors and 4 with the kPs ones, and the same number is passed
// to ResolveID.
class LayoutsTest : public qmtest::LinkStateTest {
 protected:
  // Moves the type in, as the callers hand over a temporary or a copy they can spare. The empty
  // string and false mean that the symbol has no named block.
  BlobSymbol uniform(BlobType t) { return BlobSymbol{kStorageUniform, 0, "", false, std::move(t)}; }
  // uniform struct S { vec4 a; sampler2D t; } name[count], with t used.
  BlobSymbol samplerStruct(const std::string& name, const std::string& member, uint32_t count) {
    // One element takes 32 bytes: a fills 0 to 15 and the sampler starts at 16. A count of 0 means
    // a plain structure, not an empty array, so it still gets 32 bytes, while a count of 2 gives
    // 64.
    BlobType t;
    t.name = name;
    t.basicType = kBasicStructure;
    t.dataType = kDataTypeOther;
    t.size = count ? 32 * count : 32;
    t.arrayCount = count;
    t.useState = kUseFully;
    // The sampler's name is a parameter so that a test can set the length of the member path
    // exactly.
    t.members = {leaf("a", 11, 16, kUseFully), leaf(member.c_str(), 39, 16, kUseFully, 16, 16)};
    return uniform(t);
  }
};

// Four symbols with two names must end up as two descriptors. The bitmap of a is merged across the
// shaders, while b shows which declaration wins when the types differ.
TEST_F(LayoutsTest, ShadersOfOneStageShareADescriptorAndMergeTheirUsage) {
  // Two vertex shaders: one reads a[0], the other a[2]; b is float in the
  // first and vec4 in the second.
  BlobType b1 = leaf("b", 8, 4, kUseFully);
  BlobType b2 = leaf("b", 11, 16, kUseFully);
  rtl_unit_dump* u1 = blob(0, {uniform(vec4Array("a", 4, kUsePartly, {0x01})), uniform(b1)});
  rtl_unit_dump* u2 = blob(0, {uniform(vec4Array("a", 4, kUsePartly, {0x04})), uniform(b2)});
  // The order matters: u1 goes first, so its float b is the declaration that the checks at the end
  // expect to survive.
  for (rtl_unit_dump* u : {u1, u2})
    for (uint32_t i = 0; i < 2; ++i) EXPECT_TRUE(ResolveID(vec(kVsUniforms), u, symbolOf(u, i), 0));
  ASSERT_EQ(count(kVsUniforms), 2u);
  sl_LayoutNode& a = desc(kVsUniforms, 0)->layout;
  EXPECT_STREQ(a.name, "a");
  ASSERT_NE(a.usedElements, nullptr);
  // 0x01 marks element 0 and 0x04 element 2. Their union is 0x05, which gives two used elements
  // out of four, so the state stays at partly used.
  EXPECT_EQ(a.usedElements[0], 0x05);
  EXPECT_EQ(a.usedElementCount, 2u);
  EXPECT_EQ(a.useState, kUsePartly);
  EXPECT_EQ(desc(kVsUniforms, 0)->usage, kUsageUser);
  // The non-array keeps the first declaration's layout.
  EXPECT_EQ(desc(kVsUniforms, 1)->layout.dataType, 8u);
  EXPECT_EQ(desc(kVsUniforms, 1)->layout.size, 4u);
}

TEST_F(LayoutsTest, ConflictingExplicitLocationsFailAndEqualOnesMerge) {
  struct {
    uint32_t first, second;
    bool resolves;
  } const cases[] = {{3, 3, true}, {3, 4, false}};
  for (auto& c : cases) {
    // Empties the link state, so that the first declaration of this case creates its descriptor
    // instead of merging into the one left by the previous case.
    clearLinkBand();
    BlobType t1 = leaf("p", 11, 16, kUseFully), t2 = t1;
    t1.explicitLocation = t2.explicitLocation = true;
    t1.location = c.first;
    t2.location = c.second;
    rtl_unit_dump* u1 = blob(0, {BlobSymbol{kStorageVertexInput, 0, "", false, t1}});
    rtl_unit_dump* u2 = blob(0, {BlobSymbol{kStorageVertexInput, 0, "", false, t2}});
    EXPECT_TRUE(ResolveID(vec(kVsInputs), u1, symbolOf(u1, 0), 0));
    EXPECT_EQ(ResolveID(vec(kVsInputs), u2, symbolOf(u2, 0), 0), c.resolves) << c.second;
    // Holds for both cases: an equal location merges into the existing descriptor, and a refused
    // declaration must not leave a second one behind.
    EXPECT_EQ(count(kVsInputs), 1u);
  }
}

// The block is split: one symbol with three elements becomes three descriptors, each with its own
// name and index.
TEST_F(LayoutsTest, AnInstanceArrayOfABlockGetsADescriptorPerElement) {
  BlobType t;
  t.name = "b";
  t.basicType = kBasicBlock;
  t.dataType = kDataTypeOther;
  t.size = 96;
  t.arrayCount = 3;
  t.useState = kUseFully;
  t.members = {leaf("m", 11, 16, kUseFully), leaf("n", 11, 16, kUseFully, 16, 16)};
  rtl_unit_dump* u = blob(4, {BlobSymbol{kStorageUniform, 0, "B", true, t}});
  // Set by hand to a value other than 0, so that the test can see it copied into every descriptor
  // and then put back to 0 by ResolveID.
  s->link.layouts.symbolIndex = 7;
  EXPECT_TRUE(ResolveID(vec(kPsUniforms), u, symbolOf(u, 0), 4));
  ASSERT_EQ(count(kPsUniforms), 3u);
  for (uint32_t j = 0; j < 3; ++j) {
    sl_RegDesc* d = desc(kPsUniforms, j);
    // The name is built from the symbol's block name B, not from the type name b, and ends in the
    // element number.
    EXPECT_EQ(std::string(d->blockName), "B[" + std::to_string(j) + "]");
    EXPECT_EQ(d->elementIndex, int16_t(j));
    EXPECT_EQ(d->symbolIndex, 7);
    // The 96 bytes of the array divided by 3 elements give 32, the two vec4 members. Each
    // descriptor now describes a single element, so its element count is 0, and the number of
    // elements survives only in the split count held in the flags.
    EXPECT_EQ(d->layout.size, 32u);
    EXPECT_EQ(d->layout.elementCount, 0u);
    EXPECT_EQ((d->layout.flags & kLayoutSplitCountMask) >> kLayoutSplitCountShift, 3);
    EXPECT_TRUE(d->layout.flags2 & kLayoutSplitElement);
    EXPECT_TRUE(d->flags & kRegDescNamedBlock);
    EXPECT_TRUE(d->flags & kRegDescInstanceName);
  }
  EXPECT_EQ(s->link.layouts.symbolIndex, 0u);
}

TEST_F(LayoutsTest, TheRectangleTextureConstantIsFullyUsedEightBytes) {
  // The declared state, size and vector dimension all differ from the expected ones, so the test
  // fails if the declaration is taken over unchanged.
  BlobType t = leaf("gl_Q7RectTextureConstant0", 11, 16, kUseNever);
  t.vectorDim = 3;
  rtl_unit_dump* u = blob(4, {uniform(t)});
  EXPECT_TRUE(ResolveID(vec(kPsUniforms), u, symbolOf(u, 0), 4));
  sl_LayoutNode& n = desc(kPsUniforms, 0)->layout;
  EXPECT_EQ(n.useState, kUseFully);
  EXPECT_EQ(n.size, 8u);
  EXPECT_EQ(n.vectorDim, 1u);
}

// A sampler inside a structure gets a descriptor of its own in the sampler vector, one for each
// array element, next to the single descriptor of the structure itself.
TEST_F(LayoutsTest, SamplersInsideStructuresGetPathDescriptors) {
  struct {
    uint32_t count;
    std::vector<std::string> paths;
  } const cases[] = {{0, {"s.t"}}, {2, {"s[0].t", "s[1].t"}}};
  for (auto& c : cases) {
    clearLinkBand();
    // Two shaders of the stage declare the same structure uniform.
    rtl_unit_dump* u1 = blob(0, {samplerStruct("s", "t", c.count)});
    rtl_unit_dump* u2 = blob(0, {samplerStruct("s", "t", c.count)});
    for (rtl_unit_dump* u : {u1, u2}) {
      EXPECT_EQ(ResolveUniformSymbol(u, symbolOf(u, 0)), 1);
      EXPECT_EQ(rtl_get(symbolOf(u, 0)->prefix, kPrefixLinked), 1u);
    }
    // The second shader must find the descriptors made for the first: with a count of 2 there are
    // still two samplers, not four.
    ASSERT_EQ(count(kVsSamplers), c.paths.size());
    for (uint32_t i = 0; i < c.paths.size(); ++i) {
      sl_RegDesc* d = desc(kVsSamplers, i);
      EXPECT_EQ(d->pathName, c.paths[i]);
      // The layout ID combines a marker bit with the descriptor's index in the sampler vector, so
      // s[1].t carries number 1.
      EXPECT_EQ(d->layoutId, kLayoutIdDescriptor | (i << kLayoutIdNumberShift));
      EXPECT_STREQ(d->layout.name, "t");
      EXPECT_EQ(d->layout.nextSibling, nullptr);
    }
    ASSERT_EQ(count(kVsUniforms), 1u);
    EXPECT_TRUE(desc(kVsUniforms, 0)->layoutId & kLayoutIdHasSamplers);
    // The member is a layout-ID node of the uniform's tree.
    EXPECT_TRUE(desc(kVsUniforms, 0)->layout.firstMember->nextSibling->flags2 & kLayoutIdNode);
  }
}

TEST_F(LayoutsTest, APathThatDoesNotFitItsBufferFailsTheLink) {
  struct {
    const char* what;
    // The path is symbol, dot and member. The first case comes to 1 + 1 + 127 = 129 characters,
    // the second to 1022 + 1 + 2 = 1025.
    std::string symbol, member;
  } const cases[] = {
      {"the descriptor's path name", "s", std::string(127, 'm')},
      {"the path scratch", std::string(1022, 's'), "tt"},
  };
  for (auto& c : cases) {
    clearLinkBand();
    rtl_unit_dump* u = blob(0, {samplerStruct(c.symbol, c.member, 0)});
    testing::internal::CaptureStderr();
    EXPECT_EQ(ResolveUniformSymbol(u, symbolOf(u, 0)), 0) << c.what;
    std::string report = testing::internal::GetCapturedStderr();
    // The report must name the function that found the path too long, which tells this failure
    // from any other that also returns 0.
    EXPECT_NE(report.find("ResolveLayoutID"), std::string::npos) << report;
    EXPECT_TRUE(link_faulted()) << c.what;
    EXPECT_EQ(count(kVsSamplers), 0u) << c.what;
  }
  // A path of 127 characters still fits the descriptor.
  clearLinkBand();
  // 1 + 1 + 125 characters make exactly 127, the longest path that this test expects to fit. The
  // clearing just before also drops the fault raised by the last case; without that the final
  // check would fail.
  rtl_unit_dump* u = blob(0, {samplerStruct("s", std::string(125, 'm'), 0)});
  EXPECT_EQ(ResolveUniformSymbol(u, symbolOf(u, 0)), 1);
  ASSERT_EQ(count(kVsSamplers), 1u);
  EXPECT_EQ(strlen(desc(kVsSamplers, 0)->pathName), 127u);
  EXPECT_FALSE(link_faulted());
}

TEST_F(LayoutsTest, UniformArraysKeepAllElementsAndVaryingArraysOnlyTheUsedOnes) {
  // 0x08 marks element 3 alone. The uniform keeps all four elements, 4 * 16 = 64 bytes, because
  // the layout must preserve their positions; the output keeps one, 16 bytes.
  struct {
    uint32_t storage;
    int vector;
    uint32_t layoutSize;
  } const cases[] = {{kStorageUniform, kVsUniforms, 64}, {kStorageOutput, kVsOutputs, 16}};
  for (auto& c : cases) {
    clearLinkBand();
    rtl_unit_dump* u =
        blob(0, {BlobSymbol{c.storage, 0, "", false, vec4Array("a", 4, kUsePartly, {0x08})}});
    ASSERT_TRUE(ResolveID(vec(c.vector), u, symbolOf(u, 0), 0));
    sl_RegDesc* d = desc(c.vector, 0);
    // Has to come before the layout checks, which expect the descriptor to be marked as refreshed.
    ASSERT_TRUE(Check_block_used(d));
    EXPECT_EQ(d->layout.layoutSize, c.layoutSize) << c.storage;
    EXPECT_EQ(d->layout.layoutOffset, 0u);
    EXPECT_TRUE(d->flags & kRegDescRefreshed);
  }
}

TEST_F(LayoutsTest, StructureLayoutsTakeRoomOnlyForUsedMembers) {
  BlobType t;
  t.name = "s";
  t.basicType = kBasicStructure;
  t.dataType = kDataTypeOther;
  t.size = 48;
  t.useState = kUsePartly;
  // The unused y sits between two used members, so a compacted layout has to move z, not merely
  // cut off the end.
  t.members = {leaf("x", 11, 16, kUseFully), leaf("y", 11, 16, kUseNever, 16, 16),
               leaf("z", 11, 16, kUseFully, 32, 32)};
  rtl_unit_dump* u = blob(0, {BlobSymbol{kStorageOutput, 0, "", false, t}});
  ASSERT_TRUE(ResolveID(vec(kVsOutputs), u, symbolOf(u, 0), 0));
  sl_LayoutNode& root = desc(kVsOutputs, 0)->layout;
  uint32_t offset = 0;
  // The offset goes in as the start and comes out as the end. x takes 0 to 15, y takes nothing and
  // z moves from 32 to 16, which leaves 32 bytes in total.
  ASSERT_TRUE(Refresh_layout(&root, &offset, false));
  EXPECT_EQ(offset, 32u);
  EXPECT_EQ(root.layoutSize, 32u);
  EXPECT_EQ(root.firstMember->nextSibling->nextSibling->layoutOffset, 16u);
  // Full layout: every member at its own offset.
  FillFullLayout(&root);
  EXPECT_EQ(root.firstMember->nextSibling->layoutOffset, 16u);
  EXPECT_EQ(root.firstMember->nextSibling->nextSibling->layoutOffset, 32u);
  // An unfilled node is a fault, not an exit.
  root.firstMember->size = kLayoutSizeUnfilled;
  // The earlier call left the offset at 32, so it is reset before the tree is walked again.
  offset = 0;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Refresh_layout(&root, &offset, false));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Refresh_layout"), std::string::npos);
  EXPECT_TRUE(link_faulted());
}

TEST_F(LayoutsTest, ALaterDeclarationWithALongerBitmapGrowsTheDescriptorsBitmap) {
  rtl_unit_dump* u1 = blob(0, {uniform(vec4Array("a", 8, kUsePartly, {0x01}))});
  // Twenty elements need three bytes of bitmap where eight need one. Bit 1 of byte 2 is element 2
  // * 8 + 1 = 17.
  rtl_unit_dump* u2 = blob(0, {uniform(vec4Array("a", 20, kUsePartly, {0x00, 0x00, 0x02}))});
  ASSERT_TRUE(ResolveID(vec(kVsUniforms), u1, symbolOf(u1, 0), 0));
  ASSERT_TRUE(ResolveID(vec(kVsUniforms), u2, symbolOf(u2, 0), 0));
  sl_LayoutNode& a = desc(kVsUniforms, 0)->layout;
  // Checked with an assertion because the next lines index up to byte 2. Growing must keep the old
  // bit for element 0, which gives two used elements together with 17.
  ASSERT_EQ(a.bitmapLength, 3u);
  EXPECT_EQ(a.usedElements[0], 0x01);
  EXPECT_EQ(a.usedElements[2], 0x02);
  EXPECT_EQ(a.usedElementCount, 2u);
}

// An input array of the next stage against the output array feeding it.
TEST_F(LayoutsTest, ElementUsageOfAnInputIsCheckedAgainstItsOutput) {
  struct {
    const char* what;
    uint32_t count, inUse, outUse;
    std::vector<uint8_t> in, out;
    bool result;
    // Expected match state of the output's layout. It can be 1 even when the check fails, as in
    // the second case, so it does not replace the return value.
    uint32_t match;
    std::vector<uint8_t> read;  // expected read elements when match is 1
  } const cases[] = {
      {"8: reads 0-1 of 0-2", 8, kUsePartly, kUsePartly, {0x03}, {0x07}, true, 1, {0x03}},
      {"8: reads 3, not written", 8, kUsePartly, kUsePartly, {0x0B}, {0x07}, false, 1, {}},
      {"4: reads 0-1 of 0-2", 4, kUsePartly, kUsePartly, {0x03}, {0x07}, true, 2, {}},
      {"4: reads 3, not written", 4, kUsePartly, kUsePartly, {0x0B}, {0x07}, true, 2, {}},
      {"8: same elements", 8, kUsePartly, kUsePartly, {0x05}, {0x05}, true, 2, {}},
      {"full of full", 8, kUseFully, kUseFully, {0xFF}, {0xFF}, true, 2, {}},
      {"full of part", 8, kUseFully, kUsePartly, {0xFF}, {0x07}, false, 0, {}},
      {"part of full", 8, kUsePartly, kUseFully, {0x10}, {0xFF}, true, 1, {0x10}},
      // A byte the input reads whole is read too.
      {"16: bytes subset and equal",
       16,
       kUsePartly,
       kUsePartly,
       {0x03, 0x03},
       {0x07, 0x03},
       true,
       1,
       {0x03, 0x03}},
  };
  for (auto& c : cases) {
    clearLinkBand();
    rtl_unit_dump* out = blob(
        0, {BlobSymbol{kStorageOutput, 0, "", false, vec4Array("v", c.count, c.outUse, c.out)}});
    rtl_unit_dump* in =
        blob(4, {BlobSymbol{kStorageInput, 0, "", false, vec4Array("v", c.count, c.inUse, c.in)}});
    ASSERT_TRUE(ResolveID(vec(kVsOutputs), out, symbolOf(out, 0), 0));
    ASSERT_TRUE(ResolveID(vec(kPsInputs), in, symbolOf(in, 0), 4));
    sl_RegDesc* o = desc(kVsOutputs, 0);
    // The input comes first and the output second; the match state and the read elements are then
    // found on the output's layout. In the failing case with eight elements, 0x0B asks for
    // elements 0, 1 and 3 while 0x07 writes only 0 to 2.
    EXPECT_EQ(CustomUsedStateCheck(desc(kPsInputs, 0), o), c.result) << c.what;
    EXPECT_EQ(o->layout.matchState, c.match) << c.what;
    // Cases with an empty list skip this loop, so they make no claim about the read elements.
    for (size_t k = 0; k < c.read.size(); ++k) {
      ASSERT_NE(o->layout.readElements, nullptr) << c.what;
      EXPECT_EQ(o->layout.readElements[k], c.read[k]) << c.what << " byte " << k;
    }
  }
}

TEST_F(LayoutsTest, TheSamplerPathSearchFindsTheMemberAtAnOffset) {
  // s[2] of { vec4 a; sampler2D t; }: t at 16 in each 32-byte element.
  struct {
    uint32_t wanted;
    bool found;
    const char* path;
  } const cases[] = {{16, true, "s[0].t"}, {48, true, "s[1].t"}, {32, false, ""}};
  // The offsets count from the start of the array: 16 is t in s[0] and 48 is 32 + 16, t in s[1].
  // Offset 32 is where a of s[1] begins, which is no sampler, so nothing is found.
  rtl_unit_dump* u = blob(0, {samplerStruct("s", "t", 2)});
  rtl_symbol_record* sym = symbolOf(u, 0);
  for (auto& c : cases) {
    // The search works on state kept in the link state, so the counter, the element size and the
    // scratch text are set anew for each case; otherwise one case could affect the next.
    s->link.layouts.searchElementCounter = 0;
    s->link.layouts.searchElementSize = 32;
    s->link.layouts.pathScratch[0] = '\0';
    bool found = false;
    EXPECT_EQ(FindSamplerMemberPath(u, sym, &sym->type, c.wanted, s->link.layouts.pathScratch, true,
                                    &found),
              c.found)
        << c.wanted;
    EXPECT_EQ(found, c.found);
    if (c.found) {
      EXPECT_STREQ(s->link.layouts.searchResultPath, c.path);
    }
  }
}

TEST_F(LayoutsTest, ConstantSlotsPackIntoTheTailsOfRegisters) {
  // Cursors belong to the caller, while the holes live in the link state. In the calls below the
  // fourth argument is the number of components less one: 0 for a float, 2 for a vec3.
  uint32_t cursors[kConstantBuffers] = {};
  // vec3 at 0 leaves a 4-byte hole at 12 that the next float takes.
  EXPECT_EQ(AllocConstantSlot(cursors, 0, 12, 2, true), 0u);
  // The cursor goes to the next register boundary, not to 12; the four bytes skipped are recorded
  // as a hole.
  EXPECT_EQ(cursors[0], 16u);
  ASSERT_NE(s->link.layouts.constantHoles[0], nullptr);
  EXPECT_EQ(s->link.layouts.constantHoles[0]->offset, 12u);
  EXPECT_EQ(s->link.layouts.constantHoles[0]->size, 4u);
  EXPECT_EQ(AllocConstantSlot(cursors, 0, 4, 0, true), 12u);
  // The float fills the hole exactly, so the hole leaves the list instead of staying with size 0.
  EXPECT_EQ(s->link.layouts.constantHoles[0], nullptr);
  // A float at 16 leaves 12 bytes: a vec2 takes the front, a float the rest.
  EXPECT_EQ(AllocConstantSlot(cursors, 0, 4, 0, true), 16u);
  EXPECT_EQ(AllocConstantSlot(cursors, 0, 8, 1, true), 20u);
  EXPECT_EQ(AllocConstantSlot(cursors, 0, 4, 0, true), 28u);
  // The vec2 at 20 and the float at 28 came out of the hole from 20 to 31, so the cursor has not
  // moved since the float at 16.
  EXPECT_EQ(cursors[0], 32u);
  // Buffers keep their own cursors and holes.
  EXPECT_EQ(AllocConstantSlot(cursors, 3, 64, 3, true), 0u);
  // 64 bytes are four whole registers, so the cursor ends on a boundary and no hole appears.
  EXPECT_EQ(cursors[3], 64u);
  EXPECT_EQ(s->link.layouts.constantHoles[3], nullptr);
  // Without packing the caller moves the cursor; a member that does not fit
  // the rest of a register starts the next one and leaves a hole.
  uint32_t block[kConstantBuffers] = {};
  // Buffer 1 has not been used so far, so its hole list is still empty. With the cursor at 8 only
  // 8 bytes of the register are left; the 16-byte member goes to 16 and the hole covers 8 to 15.
  block[1] = 8;
  EXPECT_EQ(AllocConstantSlot(block, 1, 16, 3, false), 16u);
  ASSERT_NE(s->link.layouts.constantHoles[1], nullptr);
  EXPECT_EQ(s->link.layouts.constantHoles[1]->offset, 8u);
  EXPECT_EQ(s->link.layouts.constantHoles[1]->size, 8u);
  // A buffer index outside the sixteen is a fault.
  testing::internal::CaptureStderr();
  // 16 is the first index past the valid range of 0 to 15. The call returns the no-offset value
  // and raises the link fault.
  EXPECT_EQ(AllocConstantSlot(cursors, 16, 4, 0, true), kHoleOffsetNone);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(link_faulted());
}

}  // namespace
