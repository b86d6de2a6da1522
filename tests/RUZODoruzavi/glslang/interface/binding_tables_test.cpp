// Binding tables built from hand-made mapped register records, and the
// binding requests recorded before a link.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gl/stage_codes.h"
#include "interface/binding_tables_build.h"
#include "interface/glsl_interface_impl.h"
#include "link_fixture.h"

namespace {

// Register number of a variable that was given no register. Varying and fragment output records
// that carry it get no row in the tables.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Stands in for the link steps before the tables: the helpers push register records straight into
// the thread's mapped vectors, and build turns those into tables. A test that builds several times
// must empty the records with clearLinkBand and drop the kept tables with rebuild, since either
// one alone leaves something of the last case behind.
class BindingTablesTest : public qmtest::LinkStateTest {
 protected:
  void SetUp() override {
    LinkStateTest::SetUp();
    program = CreateProgramObject();
    ASSERT_NE(program, nullptr);
    // The uniform block limits are three neighbouring entries, one for each stage kind, added to
    // the first index.
    for (int k = 0; k < 3; ++k) program->configuration[kOglConfigUniformBlocks + k] = 12;
    program->configuration[kOglConfigMaxAttribs] = 16;
    program->configuration[kOglConfigFragOutputs] = 8;
  }
  void TearDown() override {
    FreeProgramObject(program);
    LinkStateTest::TearDown();
  }

  // The record comes from cleared memory, so each field a test does not set is zero. The name is
  // stored as a pointer and not copied, so it has to outlive the build; the tests pass string
  // literals.
  template <typename R>
  R* push(int vector, const char* name) {
    auto* r = static_cast<R*>(gc_alloc_cleared_object(sizeof(R)));
    r->name = const_cast<char*>(name);
    r->active = 1;
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(link_vector_push(&s->link.mappedVectors[vector], r, "test", "test"));
    return r;
  }
  // Returns the record so that a test can set further fields, such as bindable or the block
  // fields. An array size of -1 means the variable is not an array, which differs from an array of
  // one element.
  Uniform_Constant_Register* uniform(int vector, const char* name, uint32_t type, uint32_t reg,
                                     uint32_t mask, uint32_t regs = 1, int32_t arraySize = -1) {
    auto* r = push<Uniform_Constant_Register>(vector, name);
    r->dataType = type;
    r->reg = reg;
    r->mask = mask;
    r->registerCount = regs;
    r->arraySize = arraySize;
    return r;
  }
  // A sampler is recorded as a uniform whose register is its slot, with one register and one
  // component. It is the usage that sends it to the sampler rows.
  Uniform_Constant_Register* sampler(int vector, const char* name, uint32_t type, uint32_t slot,
                                     int32_t arraySize = -1) {
    auto* r = uniform(vector, name, type, slot, 1, 1, arraySize);
    r->usage = kUsageSampler;
    return r;
  }
  // Builds into `tables`; a fault is reported on the standard error stream.
  bool build() {
    testing::internal::CaptureStderr();
    bool ok = BuildBindingTables(program, &tables);
    stderrText = testing::internal::GetCapturedStderr();
    return ok;
  }
  // Despite its name this builds nothing: it drops the tables kept on the program, so that the
  // next build starts from the records. FreeBindingTables releases what the record points to, and
  // the record itself is freed after it. The local copy shares those pointers and is cleared for
  // that reason.
  void rebuild() {
    if (program->bindingTables) {
      FreeBindingTables(program->bindingTables);
      free(program->bindingTables);
      program->bindingTables = nullptr;
    }
    tables = ProgramBindingTables{};
  }

  ProgramObject* program = nullptr;
  ProgramBindingTables tables{};
  std::string stderrText;
};

// Each record gets a row of its own, but an array counts as active only through its element 0. So
// a[0] and a[2] make two rows and one active attribute, and w[3] alone makes one row and none.
TEST_F(BindingTablesTest, AttributeRowsSkipTheIdsAndCountEachArrayOnce) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, int32_t>> records;  // name, array size
    std::vector<uint32_t> usages;
    // The name length is that of the longest row name with its terminator: a[0] gives 5 and one[0]
    // gives 7. With no rows it is 0.
    uint32_t rows, active, nameLength;
  };
  const Case cases[] = {
      {"only gl_VertexID and gl_InstanceID",
       {{"gl_VertexID", -1}, {"gl_InstanceID", -1}},
       {kUsageVertexId, kUsageInstanceId},
       0,
       0,
       0},
      {"array of four used at 0 and 2",
       {{"a[0]", 4}, {"a[2]", 4}},
       {kUsageUser, kUsageUser},
       2,
       1,
       5},
      {"plain and one-element array",
       {{"pos", -1}, {"one[0]", 1}},
       {kUsagePosition, kUsageUser},
       2,
       2,
       7},
      {"array used past element 0 only", {{"w[3]", 4}}, {kUsageUser}, 1, 0, 5},
  };
  for (const Case& c : cases) {
    clearLinkBand();
    rebuild();
    for (size_t i = 0; i < c.records.size(); ++i) {
      auto* r = push<Attribute_Input_Register>(kMapVsInputs, c.records[i].first);
      r->arraySize = c.records[i].second;
      r->usage = c.usages[i];
      // Register and location start from different numbers, neither of them the row index, so a
      // mix-up of the three shows in the checks below.
      r->reg = uint32_t(i + 3);
      r->location = uint32_t(i + 7);
      r->mask = 0xF;
      r->dataType = kDataTypeFloat + 3;
    }
    ASSERT_TRUE(build()) << c.what;
    EXPECT_EQ(tables.attributeRowCount, c.rows) << c.what;
    EXPECT_EQ(tables.activeAttributeCount, c.active) << c.what;
    EXPECT_EQ(tables.attributeNameLength, c.nameLength) << c.what;
    // Rows keep the order of the records and the full name with its subscript. For the case with
    // only the two ids the loop does not run, as there are no rows.
    for (uint32_t i = 0; i < tables.attributeRowCount; ++i) {
      EXPECT_STREQ(tables.attributes[i].name, c.records[i].first) << c.what;
      EXPECT_EQ(tables.attributes[i].registerIndex, i + 3) << c.what;
      EXPECT_EQ(tables.attributes[i].location, i + 7) << c.what;
      EXPECT_EQ(tables.attributes[i].arraySize, c.records[i].second) << c.what;
    }
  }
}

TEST_F(BindingTablesTest, SamplerArraySharedByTwoStagesIsOneRow) {
  // The two stages use different elements of the same array, and the vertex stage names the later
  // one first. The row must still be found by its base name, with each element placed by its
  // subscript.
  sampler(kMapVsSamplers, "s[1]", 39, 3, 2);
  sampler(kMapPsSamplers, "s[0]", 39, 5, 2);
  sampler(kMapPsSamplers, "t", 40, 6);
  uniform(kMapPsUniforms, "u", kDataTypeFloat, 0, 1);
  ASSERT_TRUE(build());
  ASSERT_EQ(tables.samplerRowCount, 2u);
  const ProgramSamplerRow& s = tables.samplers[0];
  EXPECT_STREQ(s.name, "s");
  EXPECT_EQ(s.elementCount, 2u);
  EXPECT_EQ(s.arrayed, 1u);
  EXPECT_EQ(s.elements[1].usedInStage[0], 1u);
  // The slot is kept as recorded for that element: s[1] stays at 3 in the vertex stage and is not
  // moved back to where s[0] would be.
  EXPECT_EQ(s.elements[1].registerInStage[0], 3u);
  EXPECT_EQ(s.elements[0].usedInStage[1], 1u);
  EXPECT_EQ(s.elements[0].registerInStage[1], 5u);
  // The other two pairs of element and stage were not recorded, so both flags must be zero.
  EXPECT_EQ(s.elements[0].usedInStage[0] + s.elements[1].usedInStage[1], 0u);
  EXPECT_STREQ(tables.samplers[1].name, "t");
  EXPECT_EQ(tables.samplers[1].rowIndex, 1u);
  // Sampler names are kept without a subscript, so the longest is one letter and its terminator.
  EXPECT_EQ(tables.samplerNameLength, 2u);
  // Samplers have rows of their own, apart from the uniforms.
  ASSERT_EQ(tables.uniformRowCount, 1u);
  EXPECT_STREQ(tables.uniforms[0].name, "u");
}

// Two kinds of failure are told apart. Stages that disagree on a type or an array size fail the
// build and leave the status word at 0, while one sampler element recorded twice in the same stage
// is a fault and sets the fault status.
TEST_F(BindingTablesTest, SamplersOrUniformsThatDisagreeFailTheBuild) {
  struct Case {
    const char* what;
    bool samplers;
    const char* second;
    uint32_t type;
    int32_t arraySize;
    bool fault;
  };
  const Case cases[] = {
      {"sampler2D then sampler3D", true, "s[0]", 40, 2, false},
      {"sampler array of another size", true, "s[0]", 39, 3, false},
      {"sampler element used twice in a stage", true, "s[1]", 39, 2, true},
      {"uniform of another type", false, "s[0]", kDataTypeFloat + 1, 2, false},
      {"uniform array of another size", false, "s[0]", kDataTypeFloat, 4, false},
      {"uniform not arrayed", false, "s", kDataTypeFloat, -1, false},
  };
  for (const Case& c : cases) {
    clearLinkBand();
    rebuild();
    // A faulting case leaves its status behind, so the word is reset for the cases that expect 0.
    program->statusWord = 0;
    if (c.samplers) {
      sampler(kMapVsSamplers, "s[1]", 39, 3, 2);
      // The second record goes to the fragment stage to make the stages disagree, except in the
      // fault case, where the clash has to be within the vertex stage.
      sampler(c.fault ? kMapVsSamplers : kMapPsSamplers, c.second, c.type, 5, c.arraySize);
    } else {
      uniform(kMapVsUniforms, "s[1]", kDataTypeFloat, 1, 1, 1, 2);
      uniform(kMapPsUniforms, c.second, c.type, 2, 1, 1, c.arraySize);
    }
    EXPECT_FALSE(build()) << c.what;
    // A failed build keeps no tables, so a later call builds again instead of copying a partial
    // result.
    EXPECT_EQ(program->bindingTables, nullptr) << c.what;
    EXPECT_EQ(program->statusWord, c.fault ? kLinkFaultStatus : 0) << c.what;
  }
}

// Offsets count components, four to a register. The start is four times the register plus the
// lowest bit of the mask, and the end is one past the highest bit in the last register. Register 1
// with mask 0xC runs from 4 + 2 = 6 to 4 + 4 = 8; register 2 with four full registers runs from 8
// to 5 * 4 + 4 = 24.
TEST_F(BindingTablesTest, BufferOffsetsOfARecord) {
  struct Case {
    uint32_t reg, mask, regs, start, end;
  };
  const Case cases[] = {
      {5, 0x7, 1, 20, 23},  // vec3
      {2, 0xF, 4, 8, 24},   // mat4
      {3, 0x1, 1, 12, 13},  // float
      {1, 0xC, 1, 6, 8},    // vec2 in the upper half
      {4, 0x3, 1, 16, 18},  // vec2
  };
  for (const Case& c : cases) {
    Uniform_Constant_Register r{};
    r.reg = c.reg;
    r.mask = c.mask;
    r.registerCount = c.regs;
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(GetBufferStartOffset(&r, &start));
    ASSERT_TRUE(GetBufferEndOffset(&r, &end));
    EXPECT_EQ(start, c.start) << c.reg;
    EXPECT_EQ(end, c.end) << c.reg;
  }
  // An empty mask is a fault that fails the link, not the process.
  Uniform_Constant_Register empty{};
  // One register is set so that the empty mask is the only thing wrong with the record.
  empty.registerCount = 1;
  uint32_t v = 0;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GetBufferStartOffset(&empty, &v));
  EXPECT_FALSE(GetBufferEndOffset(&empty, &v));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("GetBufferEndOffset"), std::string::npos);
  EXPECT_TRUE(link_faulted());
  // The fault stays set until it is cleared, so without this the build below could not be shown to
  // fail because of its own record.
  clearLinkBand();
  uniform(kMapVsUniforms, "u", kDataTypeFloat, 1, 0);
  EXPECT_FALSE(build());
  EXPECT_EQ(program->statusWord, kLinkFaultStatus);
}

// Records are pushed with the groups mixed, so the order has to come from the build. Within a
// group the rows follow first sight, vertex stage before fragment stage.
TEST_F(BindingTablesTest, UniformRowsAreUserThenBindableThenBuiltIn) {
  uniform(kMapVsUniforms, "gl_ModelViewMatrix", kDataTypeMat4, 0, 0xF, 4);
  uniform(kMapVsUniforms, "buf.a", kDataTypeFloat + 3, 8, 0xF)->bindable = 1;
  uniform(kMapVsUniforms, "u[1]", kDataTypeFloat + 2, 5, 0x7, 1, 3);
  uniform(kMapPsUniforms, "u[2]", kDataTypeFloat + 2, 2, 0x7, 1, 3);
  uniform(kMapPsUniforms, "buf.b", kDataTypeFloat, 3, 0x1)->bindable = 1;
  uniform(kMapPsUniforms, "gl_Fog.density", kDataTypeFloat, 9, 0x2);
  ASSERT_TRUE(build());
  EXPECT_EQ(tables.userRowCount, 3u);
  // Adds the one buffer row to the three user rows; the two built-in rows after them are not
  // counted here.
  EXPECT_EQ(tables.locatableRowCount, 4u);
  ASSERT_EQ(tables.uniformRowCount, 6u);
  const char* names[] = {"buf.a", "u", "buf.b", "buf", "gl_ModelViewMatrix", "gl_Fog.density"};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_STREQ(tables.uniforms[i].name, names[i]) << i;
    EXPECT_EQ(tables.uniforms[i].rowIndex, i) << i;
  }
  // Built-in rows carry a nonzero state code, for a whole matrix as well as for a member such as
  // gl_Fog.density.
  EXPECT_EQ(tables.uniforms[4].stateCode != 0 && tables.uniforms[5].stateCode != 0, true);
  // The array row: both stages, elements 1 and 2 seen, three zero bytes more.
  const ProgramUniformRow& u = tables.uniforms[1];
  EXPECT_EQ(u.elementCount, 3u);
  EXPECT_EQ(u.lowestElement, 1u);
  // The end is one past the highest element seen in either stage: u[1] and u[2] give a lowest of 1
  // and an end of 3.
  EXPECT_EQ(u.elementEnd, 3u);
  // Register 5 begins at component 20, and mask 0x7 ends it at 23. This is the start of the
  // element recorded in that stage, u[1], not of an element 0 that was never seen.
  EXPECT_EQ(u.startInStage[0], 20u);
  EXPECT_EQ(u.endInStage[0], 23u);
  EXPECT_EQ(u.startInStage[1], 8u);
  EXPECT_EQ(u.usedInStage[2], 0u);
  // A row that belongs to no buffer names itself as its owner.
  EXPECT_EQ(u.ownerRow, 1u);
  EXPECT_EQ(u.size, 3u);
  EXPECT_EQ(u.blockIndex, -1);
  // A string comparison would stop at the first zero byte, so memory is compared: the letter, its
  // terminator and the three bytes after it.
  EXPECT_EQ(std::memcmp(u.name, "u\0\0\0", 5), 0);
  // The bindable variable's buffer row owns its members.
  const ProgramUniformRow& buf = tables.uniforms[3];
  EXPECT_EQ(buf.dataType, uint32_t(kDataTypeBindableBuffer));
  EXPECT_EQ(buf.bindable, 1u);
  EXPECT_EQ(buf.ownerRow, 3u);
  EXPECT_EQ(tables.uniforms[0].ownerRow, 3u);
  EXPECT_EQ(tables.uniforms[2].ownerRow, 3u);
  // Register 8 with a full mask ends at 8 * 4 + 4 = 36. The fragment stage's buf.b ends at 3 * 4 +
  // 1 = 13.
  EXPECT_EQ(buf.size, 36u);  // the vertex stage's end of buf.a
  EXPECT_EQ(buf.usedInStage[0] + buf.usedInStage[1], 2u);
  EXPECT_EQ(tables.uniformNameLength, uint32_t(strlen("gl_ModelViewMatrix") + 1));
}

TEST_F(BindingTablesTest, BlockRowsListTheirMembersAndGrowToThem) {
  // Records a four-component member of a block. The block name carries the instance subscript
  // while the member name does not, so the members of I[0] and I[1] have the same name and differ
  // by block name and element.
  auto member = [&](int vector, const char* name, const char* block, uint32_t element,
                    uint32_t reg) {
    auto* r = uniform(vector, name, kDataTypeFloat + 3, reg, 0xF);
    r->blockMember = 1;
    r->blockName = const_cast<char*>(block);
    r->blockElement = element;
    r->constantBuffer = 2;
    return r;
  };
  // These five records make three uniform rows: B.x is shared by both stages and I.z by both
  // instances.
  member(kMapVsUniforms, "B.x", "B", 0, 0);
  member(kMapVsUniforms, "B.y", "B", 0, 3);
  member(kMapPsUniforms, "B.x", "B", 0, 0);
  member(kMapPsUniforms, "I.z", "I[0]", 0, 1);
  member(kMapPsUniforms, "I.z", "I[1]", 1, 1);
  ASSERT_TRUE(build());
  ASSERT_EQ(tables.blockRowCount, 3u);
  const ProgramBlockRow& b = tables.blocks[0];
  EXPECT_STREQ(b.name, "B");
  EXPECT_EQ(b.blockIndex, 0u);
  ASSERT_EQ(b.memberCount, 2u);
  EXPECT_EQ(b.members[0], 0);
  EXPECT_EQ(b.members[1], 1);
  // The member list is closed by -1, so it can be walked without the count.
  EXPECT_EQ(b.members[2], -1);
  // The size is in bytes: register 3 with a full mask ends at word 16, and 16 * 4 is 64.
  EXPECT_EQ(b.size, 64u);  // B.y ends at word 16
  EXPECT_EQ(b.usedInStage[0] + b.usedInStage[1], 2u);
  EXPECT_EQ(b.constantBufferInStage[1], 2u);
  // Elements of an instance array share element 0's index and its members.
  EXPECT_STREQ(tables.blocks[1].name, "I[0]");
  EXPECT_STREQ(tables.blocks[2].name, "I[1]");
  EXPECT_EQ(tables.blocks[1].blockIndex, 1u);
  // A block index is therefore not a row number: rows 1 and 2 both have index 1.
  EXPECT_EQ(tables.blocks[2].blockIndex, 1u);
  for (int k : {1, 2}) {
    ASSERT_EQ(tables.blocks[k].memberCount, 1u) << k;
    EXPECT_EQ(tables.blocks[k].members[0], 2) << k;
  }
  EXPECT_EQ(tables.uniforms[2].blockIndex, 1);
  EXPECT_EQ(tables.uniforms[0].blockOffset, 0);
  // Unlike the block's size, a member's offset is in words: register 3 times four.
  EXPECT_EQ(tables.uniforms[1].blockOffset, 12);
  // The longest block name is I[0] or I[1], four characters and the terminator.
  EXPECT_EQ(tables.blockNameLength, 5u);

  // A stage that adds more blocks than its limit fails the build.
  rebuild();
  // The records are still in place, as only the tables were dropped. The fragment stage uses B,
  // I[0] and I[1], but the vertex stage has already added B, so two blocks are new: a limit of 1
  // fails and a limit of 2 passes.
  program->configuration[kOglConfigUniformBlocks + kStageKindFragment] = 1;
  EXPECT_FALSE(build());
  program->configuration[kOglConfigUniformBlocks + kStageKindFragment] = 2;
  // No rebuild is needed before this call, because the failed build above kept nothing.
  EXPECT_TRUE(build());
}

TEST_F(BindingTablesTest, VaryingRowsPerStageBoundary) {
  // Outputs are placed by their secondary register and mask. The primary mask is set to 0xF and
  // the primary register left at 0, so a row that took its values from those would differ from
  // what is expected.
  auto out = [&](int vector, const char* name, uint32_t reg, int32_t arraySize, bool active) {
    auto* r = push<Varying_Output_Register>(vector, name);
    r->usage = kUsageUser;
    r->secondaryReg = reg;
    r->secondaryMask = 0x3;
    r->mask = 0xF;
    r->registerCount = 1;
    r->arraySize = arraySize;
    r->active = active;
  };
  // Inputs have no secondary fields set; their register and mask are the plain ones.
  auto in = [&](int vector, const char* name, uint32_t reg, int32_t arraySize) {
    auto* r = push<Varying_Input_Register>(vector, name);
    r->usage = kUsageUser;
    r->reg = reg;
    r->mask = 0x7;
    r->arraySize = arraySize;
  };
  out(kMapVsOutputs, "v", 1, -1, true);
  out(kMapVsOutputs, "arr[2]", 2, 4, true);
  out(kMapVsOutputs, "gone", 3, -1, false);
  out(kMapVsOutputs, "noreg", kNone, -1, true);
  in(kMapGsInputs, "v", 4, -1);
  out(kMapGsOutputs, "g", 5, -1, true);
  in(kMapPsInputs, "g", 6, -1);
  in(kMapPsInputs, "unplaced", kNone, -1);
  ASSERT_TRUE(build());
  // Four outputs were recorded, but the inactive one and the one without a register get no row.
  ASSERT_EQ(tables.vertexOutputCount, 2u);
  EXPECT_STREQ(tables.vertexOutputs[1].baseName, "arr");
  EXPECT_STREQ(tables.vertexOutputs[1].name, "arr[2]");
  EXPECT_EQ(tables.vertexOutputs[1].elementCount, 4u);
  EXPECT_EQ(tables.vertexOutputs[1].firstElement, 2u);
  // The count of 4 comes from the array size, while the range covers just the element recorded:
  // from 2 to one past it.
  EXPECT_EQ(tables.vertexOutputs[1].elementEnd, 3u);
  EXPECT_EQ(tables.vertexOutputs[1].registerIndex, 2u);
  EXPECT_EQ(tables.vertexOutputs[1].componentMask, 0x3u);  // the secondary mask
  EXPECT_EQ(tables.vertexOutputs[0].elementCount, 1u);
  ASSERT_EQ(tables.geometryInputCount, 1u);
  EXPECT_EQ(tables.geometryInputs[0].registerIndex, 4u);
  // The input was recorded with mask 0x7, but geometry input rows leave the mask at 0. Fragment
  // input rows, checked below, keep it.
  EXPECT_EQ(tables.geometryInputs[0].componentMask, 0u);
  ASSERT_EQ(tables.geometryOutputCount, 1u);
  EXPECT_EQ(tables.geometryOutputs[0].registerIndex, 5u);
  ASSERT_EQ(tables.fragmentInputCount, 1u);
  EXPECT_EQ(tables.fragmentInputs[0].componentMask, 0x7u);
  EXPECT_EQ(tables.fragmentInputs[0].registerIndex, 6u);

  // An output whose array size disagrees with its name is a fault.
  for (auto [name, size] : {std::pair{"a[1]", -1}, std::pair{"b", 2}}) {
    clearLinkBand();
    rebuild();
    program->statusWord = 0;
    out(kMapVsOutputs, name, 1, size, true);
    EXPECT_FALSE(build()) << name;
    EXPECT_EQ(program->statusWord, kLinkFaultStatus) << name;
  }
}

TEST_F(BindingTablesTest, FragmentOutputsSkipDepthAndUnplacedOutputs) {
  // Depth is left out by its usage although it is active and has a register. The unused output
  // falls out by its active flag and the unplaced one by its register, which leaves two of the
  // five.
  struct Out {
    const char* name;
    uint32_t usage, slot, location, reg, active;
  };
  const Out outs[] = {
      {"colour", kUsageColour, 0, 0, 0, 1},       {"gl_FragDepth", kUsageFragDepth, 0, 0, 1, 1},
      {"extra", kUsageColour, 2, 3, 2, 1},        {"unused", kUsageColour, 3, 4, 3, 0},
      {"unplaced", kUsageColour, 4, 5, kNone, 1},
  };
  for (const Out& o : outs) {
    auto* r = push<Varying_Output_Register>(kMapPsOutputs, o.name);
    r->usage = o.usage;
    r->usageIndex = o.slot;
    r->location = o.location;
    r->secondaryReg = o.reg;
    r->active = o.active;
  }
  ASSERT_TRUE(build());
  ASSERT_EQ(tables.fragmentOutputCount, 2u);
  EXPECT_STREQ(tables.fragmentOutputs[0].name, "colour");
  EXPECT_STREQ(tables.fragmentOutputs[1].name, "extra");
  // The slot comes from the usage index and stays 2, though the output sits in row 1 of the table.
  EXPECT_EQ(tables.fragmentOutputs[1].colourSlot, 2u);
  EXPECT_EQ(tables.fragmentOutputs[1].location, 3u);
  EXPECT_EQ(tables.fragmentOutputs[1].secondaryRegister, 2u);
}

TEST_F(BindingTablesTest, TablesAreBuiltOnceAndCopiedShallow) {
  uniform(kMapVsUniforms, "u", kDataTypeFloat, 0, 1);
  ASSERT_TRUE(build());
  ProgramBindingTables* kept = program->bindingTables;
  ASSERT_NE(kept, nullptr);
  // A later call copies the kept record, whatever the thread's records say.
  clearLinkBand();
  ProgramBindingTables again{};
  ASSERT_TRUE(BuildBindingTables(program, &again));
  EXPECT_EQ(program->bindingTables, kept);
  // The copy shares the row arrays with the kept record. Once that is freed, both again and tables
  // point at released rows, and neither is read after it.
  EXPECT_EQ(again.uniforms, kept->uniforms);
  EXPECT_EQ(again.uniformRowCount, 1u);
  // With tables already kept, a caller that wants no copy may pass null.
  EXPECT_TRUE(BuildBindingTables(program, nullptr));
  // Freeing clears the record.
  FreeBindingTables(kept);
  EXPECT_EQ(kept->uniforms, nullptr);
  EXPECT_EQ(kept->uniformRowCount, 0u);
}

TEST_F(BindingTablesTest, RecordersKeepNamesWithinTheirLimits) {
  program->configuration[kOglConfigMaxAttribs] = 2;
  program->configuration[kOglConfigFragOutputs] = 2;
  // The steps run in order on one program, and later ones depend on the names entered before. An
  // entry belongs to a name, not a location: a moves to location 0 although b is there, and c is
  // refused although location 1 is then free.
  struct Step {
    int recorder;  // 0 attribute, 1 fragment data, 2 indexed fragment data
    uint32_t where, index;
    const char* name;
    bool result;
  };
  const Step steps[] = {
      {0, 2, 0, "a", false},  // location at the limit
      {0, 1, 0, "a", true},  {0, 0, 0, "b", true},
      {0, 0, 0, "a", true},   // replaces a's location
      {0, 1, 0, "c", false},  // a third distinct name: no free entry
      {1, 5, 0, "o", false}, {1, 1, 0, "o", true},
      {2, 0, 2, "p", false},  // index above 1
      {2, 0, 1, "p", true},  {2, 1, 0, "o", true},
      {1, 0, 0, "q", false},  // both entries hold other names
  };
  for (const Step& st : steps) {
    // Plain and indexed fragment bindings share one table of two entries, so o from the plain call
    // and p from the indexed call fill it, and q finds no room. The indexed call for o then
    // updates its entry instead of adding one.
    bool ok = st.recorder == 0 ? RecordAttribBinding(program, st.where, st.name)
              : st.recorder == 1
                  ? RecordFragDataBinding(program, st.where, st.name)
                  : RecordFragDataBindingIndexed(program, st.where, st.index, st.name);
    EXPECT_EQ(ok, st.result) << st.recorder << " " << st.name;
    // Each call sets the status word anew: a success after a refused binding must bring it back to
    // 0.
    EXPECT_EQ(program->statusWord, st.result ? 0 : kProgramStatusBadBinding) << st.name;
  }
  ASSERT_NE(program->attribBindings, nullptr);
  EXPECT_STREQ(program->attribBindings[0].name, "a");
  // The last accepted call for a name wins, and refused steps leave the entries as they were.
  EXPECT_EQ(program->attribBindings[0].location, 0u);
  EXPECT_STREQ(program->attribBindings[1].name, "b");
  ASSERT_NE(program->fragDataBindings, nullptr);
  EXPECT_STREQ(program->fragDataBindings[0].name, "o");
  EXPECT_EQ(program->fragDataBindings[0].colour, 1u);
  EXPECT_EQ(program->fragDataBindings[0].index, 0u);
  EXPECT_STREQ(program->fragDataBindings[1].name, "p");
  EXPECT_EQ(program->fragDataBindings[1].index, 1u);
  // Seventeen distinct names on sixteen attribute slots.
  ProgramObject* wide = CreateProgramObject();
  ASSERT_NE(wide, nullptr);
  wide->configuration[kOglConfigMaxAttribs] = 16;
  std::vector<std::string> names;
  for (int i = 0; i < 17; ++i) names.push_back("attr" + std::to_string(i));
  for (int i = 0; i < 16; ++i)
    EXPECT_TRUE(RecordAttribBinding(wide, uint32_t(i), names[i].c_str()));
  // Location 3 is within the limit, so the refusal comes from the lack of a free entry for a
  // seventeenth name.
  EXPECT_FALSE(RecordAttribBinding(wide, 3, names[16].c_str()));
  // A known name may still change its location when the table is full, even to one that attr3
  // already holds.
  EXPECT_TRUE(RecordAttribBinding(wide, 3, names[15].c_str()));
  EXPECT_EQ(wide->attribBindings[15].location, 3u);
  FreeProgramObject(wide);
}

TEST_F(BindingTablesTest, ProgramParametersSetTheGeometryWords) {
  EXPECT_EQ(SetProgramParameter(program, 0, 12), 1);
  EXPECT_EQ(SetProgramParameter(program, 1, 7), 1);
  EXPECT_EQ(SetProgramParameter(program, 2, 9), 1);
  // A parameter number other than 0, 1 and 2 is also answered with 1, and the value 99 must reach
  // none of the three words checked below.
  EXPECT_EQ(SetProgramParameter(program, 3, 99), 1);
  EXPECT_EQ(program->geometryVerticesOut, 12);
  EXPECT_EQ(program->geometryInputCode, 7);
  EXPECT_EQ(program->geometryOutputCode, 9);
}

}  // namespace
