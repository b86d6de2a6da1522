// Layout unwinding: names, registers, masks, swizzles and locations of the
// mapped records built from hand-built blobs, the gl_in overrides, the
// transform-feedback varying check and the subscript split.
#include <string>

#include "interface/glsl_interface_impl.h"
#include "link_fixture.h"

namespace {

using qmtest::BlobSymbol;
using qmtest::BlobType;
using qmtest::leaf;
using qmtest::vec4Array;

// Drives the layout walk without a full link: a symbol from a hand-built blob is resolved to a
// descriptor, marked for use, given registers by the test, and unwound into mapped records.
class UnwindTest : public qmtest::LinkStateTest {
 protected:
  // Resolves one symbol into a vector and lays it out.
  sl_RegDesc* resolved(uint32_t stage, int vector, const BlobSymbol& sym) {
    // The descriptor just added is the last of its vector, so a test may resolve several symbols
    // into one. The use check comes before any unwinding. The checks are EXPECT because an ASSERT
    // cannot stand in a function that returns a value.
    rtl_unit_dump* u = blob(stage, {sym});
    EXPECT_TRUE(ResolveID(vec(vector), u, symbolOf(u, 0), stage));
    sl_RegDesc* d = desc(vector, count(vector) - 1);
    EXPECT_TRUE(Check_block_used(d));
    return d;
  }
  bool unwind(sl_RegDesc* d, UnwindCallback cb) {
    // The names are built up in this shared scratch, so a path left by an earlier walk would end
    // up in front of the new one.
    s->link.layouts.pathScratch[0] = '\0';
    return MapLayoutToUnwind(d, &d->layout, s->link.layouts.pathScratch, 0, cb);
  }
  template <typename R>
  std::vector<std::string> names(int vector) {
    // R has to be the record type that the given map holds, since the caller's choice is taken as
    // it is.
    std::vector<std::string> out;
    for (uint32_t i = 0; i < mappedCount(vector); ++i) out.push_back(mapped<R>(vector, i)->name);
    return out;
  }
};

using Names = std::vector<std::string>;

TEST_F(UnwindTest, UsedElementsOfAnAttributeArrayArePackedWithTheirLocations) {
  // The bitmap 0x0A has bits 1 and 3 set, so two of the four elements are used. Without an
  // explicit location they are numbered 0 and 1 in the order of use. With location 5 they keep
  // their place in the array: 5 + 1 = 6 and 5 + 3 = 8.
  struct {
    bool explicitLocation;
    uint32_t first, second;
  } const cases[] = {{false, 0, 1}, {true, 6, 8}};
  for (auto& c : cases) {
    // Drops the descriptors and mapped records of the case before, which the counts would
    // otherwise include.
    clearLinkBand();
    BlobType t = vec4Array("a", 4, kUsePartly, {0x0A});
    t.explicitLocation = c.explicitLocation;
    t.location = c.explicitLocation ? 5 : 0;
    sl_RegDesc* d = resolved(0, kVsInputs, BlobSymbol{kStorageVertexInput, 0, "", false, t});
    // The field holds a byte offset, and 32 / 16 is register 2. The used elements are packed, so
    // a[3] follows directly in register 3.
    d->primary = 32u << kRegOffsetShift;  // register 2
    ASSERT_TRUE(unwind(d, MapLayoutToVsInUnwind_callback));
    ASSERT_EQ(names<Attribute_Input_Register>(kMapVsInputs), (Names{"a[1]", "a[3]"}));
    auto* r1 = mapped<Attribute_Input_Register>(kMapVsInputs, 0);
    auto* r3 = mapped<Attribute_Input_Register>(kMapVsInputs, 1);
    EXPECT_EQ(r1->reg, 2u);
    EXPECT_EQ(r3->reg, 3u);
    EXPECT_EQ(r1->location, c.first);
    EXPECT_EQ(r3->location, c.second);
    EXPECT_EQ(r1->mask, 0xFu);
    EXPECT_EQ(r1->registerCount, 1u);
    // The declared size of the array, not the number of elements in use.
    EXPECT_EQ(r1->arraySize, 4);
    EXPECT_EQ(r1->explicitLocation, c.explicitLocation);
    EXPECT_EQ(r1->active, 1u);
  }
}

TEST_F(UnwindTest, StructureUniformsAreNamedByMemberPaths) {
  // A count of 0 means the structure is not an array, and its name then has no subscript. An
  // element is 32 bytes, two registers, so s[1].x starts at byte 32 and lands in register 2.
  struct {
    uint32_t count;
    Names names;
    std::vector<uint32_t> regs;
  } const cases[] = {
      {0, {"s.x", "s.y"}, {0, 1}},
      {2, {"s[0].x", "s[0].y", "s[1].x", "s[1].y"}, {0, 1, 2, 3}},
  };
  for (auto& c : cases) {
    clearLinkBand();
    BlobType t;
    t.name = "s";
    t.basicType = kBasicStructure;
    t.dataType = kDataTypeOther;
    t.size = c.count ? 32 * c.count : 32;
    t.arrayCount = c.count;
    t.useState = kUseFully;
    t.members = {leaf("x", 8, 16, kUseFully), leaf("y", 11, 16, kUseFully, 16, 16)};
    sl_RegDesc* d = resolved(0, kVsUniforms, BlobSymbol{kStorageUniform, 0, "", false, t});
    ASSERT_TRUE(unwind(d, MapLayoutToVsUniformUnwind_callback));
    EXPECT_EQ(names<Uniform_Constant_Register>(kMapVsUniforms), c.names);
    // The loop stops at the shorter of the two lists, so a missing record fails the name check
    // above and is not read past the end.
    for (uint32_t i = 0; i < c.regs.size() && i < mappedCount(kMapVsUniforms); ++i)
      EXPECT_EQ(mapped<Uniform_Constant_Register>(kMapVsUniforms, i)->reg, c.regs[i]) << i;
    auto* x = mapped<Uniform_Constant_Register>(kMapVsUniforms, 0);
    EXPECT_EQ(x->mask, 0x1u);
    EXPECT_EQ(x->usage, 0u);
    EXPECT_NE(x->valueStorage, nullptr);  // desktop compile
  }
}

TEST_F(UnwindTest, BlockMembersAreNamedWithTheBlockOnlyWithAnInstanceName) {
  // The block's name is put in front only if the block has an instance name. The record still
  // carries it as the block name in either case.
  struct {
    bool instance;
    uint32_t count;
    Names names;
  } const cases[] = {
      {false, 0, {"m"}},
      {true, 0, {"B.m"}},
      {false, 2, {"m[0]", "m[1]"}},
  };
  for (auto& c : cases) {
    clearLinkBand();
    BlobType t =
        c.count ? vec4Array("m", c.count, kUseFully, {0x03}) : leaf("m", 11, 16, kUseFully);
    sl_RegDesc* d = resolved(4, kPsUniforms, BlobSymbol{kStorageUniform, 0, "B", c.instance, t});
    ASSERT_TRUE(unwind(d, MapLayoutToPsUniformUnwind_callback));
    EXPECT_EQ(names<Uniform_Constant_Register>(kMapPsUniforms), c.names);
    auto* r = mapped<Uniform_Constant_Register>(kMapPsUniforms, 0);
    EXPECT_STREQ(r->blockName, "B");
    EXPECT_EQ(r->blockMember, 1);
    // Only an array has a stride, 16 bytes for each vec4. A plain member reports 0.
    EXPECT_EQ(r->arrayStride, c.count ? 16u : 0u);
  }
}

TEST_F(UnwindTest, RegistersMasksAndSwizzlesFollowTheByteOffsets) {
  // An offset splits into register and first component: 20 is register 1, component 1, so a vec3's
  // mask 0x7 becomes 0xE. The swizzle has two bits per component, lowest first, and repeats the
  // last one: 0xF9 reads y, z, w, w. The secondary columns follow the same rule from their own
  // offset. Data types 8 to 11 are float to vec4.
  struct {
    const char* what;
    uint32_t dataType, size, primary, secondary;
    uint32_t reg, mask, swizzle, secondaryReg, secondaryMask, secondarySwizzle;
  } const cases[] = {
      {"vec3 at 20", 10, 12, 20, 0, 1, 0xE, 0xF9, 0, 0x7, 0xA4},
      {"vec2 at 4", 9, 8, 4, 36, 0, 0x6, 0xA9, 2, 0x6, 0xA9},
      {"vec4 at 32", 11, 16, 32, 16, 2, 0xF, 0xE4, 1, 0xF, 0xE4},
      {"float at 12", 8, 4, 12, 8, 0, 0x8, 0xFF, 0, 0x4, 0xAA},
  };
  for (auto& c : cases) {
    clearLinkBand();
    sl_RegDesc* d = resolved(
        0, kVsOutputs,
        BlobSymbol{kStorageOutput, 0, "", false, leaf("v", c.dataType, c.size, kUseFully)});
    d->primary = c.primary << kRegOffsetShift;
    // The low bits carry the register file, here 5, which must come through apart from the offset.
    d->secondary = (c.secondary << kRegOffsetShift) | 5;
    ASSERT_TRUE(unwind(d, MapLayoutToVsOutUnwind_callback));
    ASSERT_EQ(mappedCount(kMapVsOutputs), 1u) << c.what;
    auto* r = mapped<Varying_Output_Register>(kMapVsOutputs, 0);
    EXPECT_EQ(r->reg, c.reg) << c.what;
    EXPECT_EQ(r->mask, c.mask) << c.what;
    EXPECT_EQ(r->swizzle, c.swizzle) << c.what;
    EXPECT_EQ(r->secondaryReg, c.secondaryReg) << c.what;
    EXPECT_EQ(r->secondaryMask, c.secondaryMask) << c.what;
    EXPECT_EQ(r->secondarySwizzle, c.secondarySwizzle) << c.what;
    EXPECT_EQ(r->secondaryFile, 5u) << c.what;
    EXPECT_EQ(r->usage, kUsageUser) << c.what;
  }
}

TEST_F(UnwindTest, AVec3UniformAtRegisterFiveCoversOneRegister) {
  sl_RegDesc* d = resolved(0, kVsUniforms,
                           BlobSymbol{kStorageUniform, 0, "", false, leaf("u", 10, 12, kUseFully)});
  // Byte 80 is register 5, and the constant buffer number 3 sits in bits of its own in the same
  // word. An array size of -1 marks a uniform that is not an array.
  d->primary = (80u << kRegOffsetShift) | (3u << kRegBufferShift);
  ASSERT_TRUE(unwind(d, MapLayoutToVsUniformUnwind_callback));
  auto* r = mapped<Uniform_Constant_Register>(kMapVsUniforms, 0);
  EXPECT_EQ(r->reg, 5u);
  EXPECT_EQ(r->registerCount, 1u);
  EXPECT_EQ(r->mask, 0x7u);
  EXPECT_EQ(r->constantBuffer, 3u);
  EXPECT_EQ(r->arraySize, -1);
}

// gl_in's position and point size sit in their fixed registers; each
// element of gl_in.gl_ClipDistance where the vertex stage writes it (the
// register and component of its output), and an element the vertex stage
// does not write is not declared. A geometry shader whose vertex stage
// writes no distances declares none.
TEST_F(UnwindTest, GeometryInputsOfGlInSitWhereTheVertexStageWritesThem) {
  BlobType t;
  t.name = "gl_in";
  t.basicType = kBasicBlock;
  t.dataType = kDataTypeOther;
  t.size = 64;
  t.useState = kUseFully;
  // Eight floats from byte 32 fill the block up to its 64 bytes.
  BlobType clip = leaf("gl_ClipDistance", 8, 32, kUseFully, 32, 32);
  clip.arrayCount = 8;
  clip.bitmap = {0xFF};
  t.members = {leaf("gl_Position", 11, 16, kUseFully),
               leaf("gl_PointSize", 8, 16, kUseFully, 16, 16), clip};
  struct Row {
    const char* name;
    uint32_t usage, reg, mask;
  };
  // The distances are packed four to a register: element 4 lies 16 bytes after element 0, so it
  // moves on to register 21 with mask 1, and element 5 takes mask 2.
  const struct {
    const char* what;
    bool vertexWrites;
    std::vector<Row> declared;
  } cases[] = {
      {"distances written at register 20",
       true,
       {{"gl_in.gl_Position", 0, 0, 0xF},
        {"gl_in.gl_PointSize", 4, 7, 1},
        {"gl_in.gl_ClipDistance[0]", 520, 20, 1},
        {"gl_in.gl_ClipDistance[1]", 520, 20, 2},
        {"gl_in.gl_ClipDistance[4]", 520, 21, 1},
        {"gl_in.gl_ClipDistance[5]", 520, 21, 2}}},
      {"no distances written",
       false,
       {{"gl_in.gl_Position", 0, 0, 0xF}, {"gl_in.gl_PointSize", 4, 7, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearLinkBand();
    if (c.vertexWrites) {
      // The vertex stage writes elements 0, 1, 4 and 5; the link widened the
      // array (the other elements excluded) and placed it at register 20.
      BlobType out = leaf("gl_ClipDistance", 8, 32, kUseFully);
      out.arrayCount = 8;
      out.bitmap = {0xFF};
      sl_RegDesc* v = resolved(0, kVsOutputs, BlobSymbol{kStorageOutput, 0, "", false, out});
      // 0xCC sets bits 2, 3, 6 and 7, which leaves elements 0, 1, 4 and 5. It is static because
      // the layout keeps its address, and the geometry unwind reads it after this block has ended.
      static uint8_t excluded = 0xCC;
      v->layout.excludedElements = &excluded;
      // Byte 320 is register 20. The vertex output has to be in place before the geometry inputs
      // are unwound, since they look it up.
      v->secondary = (320u << kRegOffsetShift) | kRegFileOutput;
      v->secondaryAssigned = 2;
    }
    sl_RegDesc* d = resolved(3, kGsInputs, BlobSymbol{kStorageInput, 0, "", false, t});
    // Would be register 4, but no expected row uses it: gl_in's members take their fixed registers
    // or those of the vertex stage.
    d->primary = 64u << kRegOffsetShift;
    ASSERT_TRUE(unwind(d, MapLayoutToGsInUnwind_callback));
    ASSERT_EQ(mappedCount(kMapGsInputs), c.declared.size());
    for (uint32_t i = 0; i < c.declared.size(); ++i) {
      const Row& want = c.declared[i];
      auto* r = mapped<Varying_Input_Register>(kMapGsInputs, i);
      EXPECT_STREQ(r->name, want.name);
      EXPECT_EQ(r->usage, want.usage) << want.name;
      EXPECT_EQ(r->reg, want.reg) << want.name;
      EXPECT_EQ(r->mask, want.mask) << want.name;
    }
  }
}

TEST_F(UnwindTest, ASamplerInsideAStructureIsEmittedOnceByItsPath) {
  BlobType t;
  t.name = "s";
  t.basicType = kBasicStructure;
  t.dataType = kDataTypeOther;
  t.size = 32;
  t.useState = kUseFully;
  t.members = {leaf("a", 11, 16, kUseFully), leaf("t", 39, 16, kUseFully, 16, 16)};
  rtl_unit_dump* u = blob(4, {BlobSymbol{kStorageUniform, 0, "", false, t}});
  // One uniform with a sampler inside yields two descriptors, one among the samplers and one among
  // the uniforms, so the fixture's helper for a single vector does not fit.
  ASSERT_EQ(ResolveUniformSymbol(u, symbolOf(u, 0)), 1);
  ASSERT_EQ(count(kPsSamplers), 1u);
  sl_RegDesc* d = desc(kPsSamplers, 0);
  ASSERT_TRUE(Check_block_used(d));
  s->link.layouts.samplerPass = 1;
  ASSERT_TRUE(unwind(d, MapLayoutToPsSamplerUnwind_callback));
  // The first walk sets the emitted mark in the layout id, and this second one finds it and adds
  // nothing. Without the mark the sampler would be listed twice.
  ASSERT_TRUE(unwind(d, MapLayoutToPsSamplerUnwind_callback));
  ASSERT_EQ(mappedCount(kMapPsSamplers), 1u);
  auto* r = mapped<Uniform_Constant_Register>(kMapPsSamplers, 0);
  EXPECT_STREQ(r->name, "s.t");
  EXPECT_EQ(r->usage, kUsageSampler);
  EXPECT_TRUE(d->layoutId & kLayoutIdEmitted);
  // The uniform pass leaves the sampler member out of the uniform records.
  s->link.layouts.samplerPass = 0;
  // A descriptor of its own, so it needs its own use check before it is unwound.
  sl_RegDesc* uniform = desc(kPsUniforms, 0);
  ASSERT_TRUE(Check_block_used(uniform));
  ASSERT_TRUE(unwind(uniform, MapLayoutToPsUniformUnwind_callback));
  EXPECT_EQ(names<Uniform_Constant_Register>(kMapPsUniforms), (Names{"s.a"}));
}

TEST_F(UnwindTest, APathThatDoesNotFitTheScratchFailsTheLink) {
  BlobType t;
  // With the dot and the member's 30 characters the path comes to 1031 characters, more than the
  // scratch takes.
  t.name = std::string(1000, 's');
  t.basicType = kBasicStructure;
  t.dataType = kDataTypeOther;
  t.size = 16;
  t.useState = kUseFully;
  t.members = {leaf(std::string(30, 'x').c_str(), 11, 16, kUseFully)};
  sl_RegDesc* d = resolved(0, kVsOutputs, BlobSymbol{kStorageOutput, 0, "", false, t});
  // The failure is reported on stderr, which is captured so that the message can be searched for
  // the function's name.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(unwind(d, MapLayoutToVsOutUnwind_callback));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("MapLayoutToUnwind"), std::string::npos);
  EXPECT_TRUE(link_faulted());
  EXPECT_EQ(mappedCount(kMapVsOutputs), 0u);
  // The scratch must still be a terminated string after the failure, since later walks share it.
  EXPECT_LT(strlen(s->link.layouts.pathScratch), kLinkPathBytes);
}

TEST_F(UnwindTest, SubscriptedNamesSplitIntoBaseAndIndex) {
  // Only the last pair of brackets is split off, so m[2][3] keeps m[2] as its base. Six digits are
  // read as a number. With seven the name still counts as arrayed, but the index is 0, the same as
  // for empty brackets. A closing bracket without an opening one is part of the name.
  struct {
    const char* name;
    const char* base;
    uint32_t index;
    bool arrayed;
  } const cases[] = {
      {"a[12]", "a", 12, true},
      {"a[]", "a", 0, true},
      {"a[1234567]", "a", 0, true},
      {"b", "b", 0, false},
      {"c]", "c]", 0, false},
      {"m[2][3]", "m[2]", 3, true},
      {"s.t[123456]", "s.t", 123456, true},
  };
  for (auto& c : cases) {
    // The outputs start with values that no row expects, so one left unwritten shows up.
    char base[kFeedbackBaseBytes] = "unchanged";
    size_t length = 99;
    uint32_t index = 99;
    EXPECT_EQ(ParseArrayedName(c.name, base, sizeof base, &length, &index), c.arrayed) << c.name;
    EXPECT_STREQ(base, c.base) << c.name;
    EXPECT_EQ(length, strlen(c.base)) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
  char base[8] = "kept";
  size_t length = 99;
  uint32_t index = 0;
  // An empty name is refused before anything is written to the base.
  EXPECT_FALSE(ParseArrayedName("", base, sizeof base, &length, &index));
  EXPECT_STREQ(base, "kept");
  // A base that does not fit is not written; its length tells the caller.
  EXPECT_TRUE(ParseArrayedName("longname[2]", base, sizeof base, &length, &index));
  // Eight characters and the terminator need nine bytes. The call still answers true, so the
  // caller has to compare the length with its buffer before using the base.
  EXPECT_EQ(length, 8u);
  EXPECT_STREQ(base, "");
}

TEST_F(UnwindTest, FeedbackVaryingsAreCheckedAgainstTheOutputs) {
  // The limits count components: two interleaved vec4 need 8 together, while separate varyings are
  // each held to their own limit of 4. A varying that is over the limit, unwritten or unknown only
  // fails the check. A subscript on a non-array or a base that is too long raises a link fault as
  // well.
  struct {
    const char* what;
    std::vector<std::string> names;
    int32_t separate;
    uint32_t interleavedLimit, separateLimit;
    bool result, fault;
  } const cases[] = {
      {"two vec4 interleaved, limit 8", {"p", "q"}, 0, 8, 4, true, false},
      {"two vec4 interleaved, limit 7", {"p", "q"}, 0, 7, 4, false, false},
      {"separate vec4, limit 4", {"p", "q"}, 1, 0, 4, true, false},
      {"separate vec4, limit 3", {"p"}, 1, 0, 3, false, false},
      {"written element", {"arr[1]"}, 0, 64, 4, true, false},
      {"element never written", {"arr[2]"}, 0, 64, 4, false, false},
      {"element past the array", {"arr[40]"}, 0, 64, 4, false, false},
      {"not an output", {"nothing"}, 0, 64, 4, false, false},
      {"subscript of a non-array", {"p[0]"}, 0, 64, 4, false, true},
      {"base past 256 bytes", {std::string(300, 'n') + "[0]"}, 0, 64, 4, false, true},
  };
  for (auto& c : cases) {
    clearLinkBand();
    resolved(0, kVsOutputs, BlobSymbol{kStorageOutput, 0, "", false, leaf("p", 11, 16, kUseFully)});
    resolved(0, kVsOutputs, BlobSymbol{kStorageOutput, 0, "", false, leaf("q", 11, 16, kUseFully)});
    // Bits 0 and 1 of 0x03 mark the elements written, so arr[1] can be captured and arr[2] cannot,
    // though both lie within the array.
    resolved(0, kVsOutputs,
             BlobSymbol{kStorageOutput, 0, "", false, vec4Array("arr", 4, kUsePartly, {0x03})});
    std::vector<char*> names;
    // The program only borrows these pointers. They point into the case's strings, which live
    // until the loop is done.
    for (const std::string& n : c.names) names.push_back(const_cast<char*>(n.c_str()));
    ProgramObject program{};
    program.feedbackCount = int32_t(names.size());
    program.feedbackNames = names.data();
    program.feedbackSeparate = c.separate;
    program.configuration[kOglConfigFeedbackInterleaved] = c.interleavedLimit;
    program.configuration[kOglConfigFeedbackSeparate] = c.separateLimit;
    // Captured only to keep the refusals' messages out of the test output. The text itself is not
    // compared.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckXfbVaryingOut(&program, *vec(kVsOutputs)), c.result) << c.what;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(link_faulted(), c.fault) << c.what;
    if (c.result) {
      // The outputs were resolved in the order p, q, arr, so arr is descriptor 2.
      sl_RegDesc* p = desc(kVsOutputs, c.names[0] == "arr[1]" ? 2 : 0);
      EXPECT_TRUE(p->flags & kRegDescFeedback) << c.what;
      // A captured output is moved to the feedback file, which the check writes into the low bits
      // of its primary register.
      EXPECT_EQ(p->primary & kRegFileMask, kRegFileFeedback) << c.what;
    }
  }
  // Without recorded varyings the check passes.
  ProgramObject none{};
  // With a count of zero the vector is not needed, so a null one will do.
  EXPECT_TRUE(CheckXfbVaryingOut(&none, nullptr));
}

}  // namespace
