// Register allocation and varying matching of the link, on descriptors
// resolved from hand-built unit blobs.
#include "interface/varyings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/glsl_interface_impl.h"
#include "link_fixture.h"

namespace qmtest {
namespace {

constexpr uint32_t kVs = kShaderKindVertex, kGs = kShaderKindGeometry, kFs = kShaderKindFragment;
constexpr uint32_t kSmooth = 5;

uint32_t regOf(uint32_t word) { return reg_offset_of(word) / 16; }

class VaryingsTest : public LinkStateTest {
 protected:
  void SetUp() override {
    LinkStateTest::SetUp();
    std::memset(&s->link.alloc, 0, sizeof s->link.alloc);
    std::memset(&program, 0, sizeof program);
    program.configuration[kOglConfigMaxAttribs] = 16;
  }
  void TearDown() override {
    std::memset(&s->link.alloc, 0, sizeof s->link.alloc);
    LinkStateTest::TearDown();
  }
  // Attaches a (placeholder) shader of each given stage.
  void attach(bool vertex, bool geometry, bool fragment) {
    program.vertexShaders = vertex ? &shader_ : nullptr;
    program.vertexCount = vertex;
    program.geometryShaders = geometry ? &shader_ : nullptr;
    program.geometryCount = geometry;
    program.fragmentShaders = fragment ? &shader_ : nullptr;
    program.fragmentCount = fragment;
  }
  // Resolves one symbol into `vector` and answers its descriptor.
  sl_RegDesc* addSymbol(int vector, uint32_t stage, const BlobSymbol& sym) {
    rtl_unit_dump* u = blob(stage, {sym});
    EXPECT_TRUE(ResolveID(vec(vector), u, symbolOf(u, 0), stage)) << sym.type.name;
    return desc(vector, count(vector) - 1);
  }
  // An array varying with the given use of its elements.
  sl_RegDesc* addArray(int vector, uint32_t stage, uint32_t storage, const char* name,
                       uint32_t elements, uint32_t use, uint8_t usedBits) {
    BlobSymbol sym;
    sym.storage = storage;
    sym.qualifierClass = kSmooth;
    sym.type = vec4Array(name, elements, use, {usedBits});
    return addSymbol(vector, stage, sym);
  }
  sl_RegDesc* add(int vector, uint32_t stage, uint32_t storage, const std::string& name,
                  uint32_t size = 16, uint32_t dataType = 11, uint32_t arrayCount = 0,
                  uint32_t qualifier = kSmooth, const std::string& block = {}) {
    BlobSymbol sym;
    sym.storage = storage;
    sym.qualifierClass = qualifier;
    sym.blockName = block;
    sym.type.name = name;
    sym.type.size = size;
    sym.type.dataType = dataType;
    sym.type.arrayCount = arrayCount;
    sym.type.useState = kUseFully;
    if (arrayCount) sym.type.bitmap.assign((arrayCount + 7) / 8, 0xFF);
    return addSymbol(vector, stage, sym);
  }
  sl_RegDesc* vsOut(const std::string& name, uint32_t size = 16, uint32_t dataType = 11,
                    uint32_t arrayCount = 0) {
    return add(kVsOutputs, kVs, kStorageOutput, name, size, dataType, arrayCount);
  }
  sl_RegDesc* fsIn(const std::string& name, uint32_t size = 16, uint32_t dataType = 11,
                   uint32_t arrayCount = 0) {
    return add(kPsInputs, kFs, kStorageInput, name, size, dataType, arrayCount);
  }
  // n user varyings "v0".."v<n-1>" of `size` bytes on both sides.
  void userPairs(uint32_t n, uint32_t size = 16, uint32_t dataType = 11) {
    for (uint32_t i = 0; i < n; ++i) {
      vsOut("v" + std::to_string(i), size, dataType);
      fsIn("v" + std::to_string(i), size, dataType);
    }
  }
  // The vertex output and fragment input of user varying `name`.
  std::pair<sl_RegDesc*, sl_RegDesc*> pairOf(const std::string& name) {
    std::pair<sl_RegDesc*, sl_RegDesc*> p{nullptr, nullptr};
    for (uint32_t i = 0; i < count(kVsOutputs); ++i)
      if (name == desc(kVsOutputs, i)->layout.name) p.first = desc(kVsOutputs, i);
    for (uint32_t i = 0; i < count(kPsInputs); ++i)
      if (name == desc(kPsInputs, i)->layout.name) p.second = desc(kPsInputs, i);
    return p;
  }

  ProgramObject program;

 private:
  ShaderObject* shader_ = reinterpret_cast<ShaderObject*>(this);  // only tested for null
};

// A matched user varying gets one register on both sides; where the user
// range starts depends on the ES flag, gl_PointCoord and the varying count.
TEST_F(VaryingsTest, MatchedVaryingsShareTheirRegister) {
  struct Case {
    const char* what;
    bool es;
    bool pointCoord;  // the fragment shader reads gl_PointCoord
    uint32_t users;
    uint32_t first;  // register of v0
  } cases[] = {
      {"desktop", false, false, 3, 16},
      {"desktop reading gl_PointCoord", false, true, 3, 17},
      {"ES", true, false, 3, 1},
      {"ES reading gl_PointCoord", true, true, 3, 2},
      {"desktop, twenty user inputs only", false, false, 20, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    s->fe.language.glsl_mode_bits = c.es ? kModeEs : 0;
    attach(true, false, true);
    userPairs(c.users);
    if (c.pointCoord) fsIn("gl_PointCoord", 8, 9);
    ASSERT_EQ(VerifyAndAllocInOut(&program), 1);
    EXPECT_FALSE(link_faulted());
    for (uint32_t i = 0; i < c.users; ++i) {
      auto [out, in] = pairOf("v" + std::to_string(i));
      SCOPED_TRACE(i);
      EXPECT_EQ(reg_file_of(out->secondary), kRegFileOutput);
      EXPECT_EQ(reg_file_of(in->primary), kRegFileInput);
      EXPECT_EQ(regOf(out->secondary), c.first + i);
      EXPECT_EQ(regOf(in->primary), c.first + i);
      EXPECT_EQ(assigned_count_of(in->primaryAssigned), 1u);
      EXPECT_EQ(assigned_count_of(out->secondaryAssigned), 1u);
    }
    if (c.pointCoord) {
      auto [unused, pc] = pairOf("gl_PointCoord");
      EXPECT_EQ(regOf(pc->primary), c.es ? 1u : 16u);
    }
  }
}

// Built-ins take their fixed registers in the word their class writes.
TEST_F(VaryingsTest, BuiltinsTakeFixedRegisters) {
  struct Case {
    int vector;
    uint32_t stage, storage;
    const char* name;
    bool secondary;
    uint32_t file, reg;
  } cases[] = {
      {kVsOutputs, kVs, kStorageOutput, "gl_Position", true, kRegFileOutput, 0},
      {kVsOutputs, kVs, kStorageOutput, "gl_FrontColor", true, kRegFileOutput, 1},
      {kVsOutputs, kVs, kStorageOutput, "gl_FrontSecondaryColor", true, kRegFileOutput, 2},
      {kVsOutputs, kVs, kStorageOutput, "gl_BackColor", true, kRegFileOutput, 3},
      {kVsOutputs, kVs, kStorageOutput, "gl_BackSecondaryColor", true, kRegFileOutput, 4},
      {kVsOutputs, kVs, kStorageOutput, "gl_FogFragCoord", true, kRegFileOutput, 5},
      {kVsOutputs, kVs, kStorageOutput, "gl_ClipVertex", true, kRegFileOutput, 6},
      {kVsOutputs, kVs, kStorageOutput, "gl_PointSize", true, kRegFileOutput, 7},
      {kPsInputs, kFs, kBuiltinStorageFragCoord, "gl_FragCoord", false, kRegFileInput, 0},
      {kPsInputs, kFs, kStorageInput, "gl_Color", false, kRegFileInput, 1},
      {kPsInputs, kFs, kStorageInput, "gl_SecondaryColor", false, kRegFileInput, 2},
      {kPsInputs, kFs, kStorageInput, "gl_FogFragCoord", false, kRegFileInput, 5},
      {kPsInputs, kFs, kStorageInput, "gl_PointCoord", false, kRegFileInput, 16},
  };
  attach(true, false, true);
  std::vector<sl_RegDesc*> ds;
  for (const Case& c : cases) ds.push_back(add(c.vector, c.stage, c.storage, c.name));
  ASSERT_EQ(VerifyAndAllocInOut(&program), 1);
  for (size_t i = 0; i < ds.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    uint32_t word = cases[i].secondary ? ds[i]->secondary : ds[i]->primary;
    EXPECT_EQ(reg_file_of(word), cases[i].file);
    EXPECT_EQ(regOf(word), cases[i].reg);
  }
  // The vertex and instance ids sit past the attributes.
  sl_RegDesc* id = add(kVsInputs, kVs, kBuiltinStorageVertexId, "gl_VertexID", 4, 0);
  sl_RegDesc* inst = add(kVsInputs, kVs, kBuiltinStorageInstanceId, "gl_InstanceID", 4, 0);
  ASSERT_TRUE(AllocRegVec(&program, kVsInputs, kVs, kAllocByClass));
  EXPECT_EQ(regOf(id->primary), 16u);
  EXPECT_EQ(regOf(inst->primary), 17u);
}

// Arrays and matrices take consecutive registers, and what follows starts
// after them.
TEST_F(VaryingsTest, ArraysAndMatricesTakeConsecutiveRegisters) {
  attach(true, false, true);
  vsOut("a", 48, 11, 3);
  fsIn("a", 48, 11, 3);
  vsOut("m", 64, kDataTypeMat4);
  fsIn("m", 64, kDataTypeMat4);
  userPairs(1);
  ASSERT_EQ(VerifyAndAllocInOut(&program), 1);
  struct Want {
    const char* name;
    uint32_t reg, count;
  } wants[] = {{"a", 16, 3}, {"m", 19, 4}, {"v0", 23, 1}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    auto [out, in] = pairOf(w.name);
    EXPECT_EQ(regOf(in->primary), w.reg);
    EXPECT_EQ(regOf(out->secondary), w.reg);
    EXPECT_EQ(assigned_count_of(in->primaryAssigned), w.count);
  }
}

// A distance output keeps each element at its first register + the
// element number, however few of its elements the shader writes: it takes
// the registers up to its highest written element, and the elements it does
// not write hold no register of another output. The geometry stage reads
// the written elements there and finds no register for the others.
TEST_F(VaryingsTest, DistanceOutputsKeepTheirElementsInPlace) {
  attach(true, false, true);
  sl_RegDesc* clip =
      addArray(kVsOutputs, kVs, kStorageOutput, "gl_ClipDistance", 8, kUsePartly, 0x04);
  sl_RegDesc* cull =
      addArray(kVsOutputs, kVs, kStorageOutput, "gl_CullDistance", 8, kUsePartly, 0x03);
  userPairs(1);
  ASSERT_EQ(VerifyAndAllocInOut(&program), 1);
  ASSERT_FALSE(link_faulted());
  const uint32_t first = regOf(clip->secondary);
  EXPECT_EQ(assigned_count_of(clip->secondaryAssigned), 3u);
  EXPECT_EQ(regOf(cull->secondary), first + 3);
  EXPECT_EQ(assigned_count_of(cull->secondaryAssigned), 2u);
  const struct {
    const char* member;
    uint32_t element;
    bool written;
    uint32_t reg;
  } rows[] = {{"gl_ClipDistance", 2, true, first + 2}, {"gl_ClipDistance", 0, false, 0},
              {"gl_ClipDistance", 5, false, 0},        {"gl_CullDistance", 0, true, first + 3},
              {"gl_CullDistance", 1, true, first + 4}, {"gl_CullDistance", 2, false, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.member) + "[" + std::to_string(r.element) + "]");
    uint32_t reg = 0, component = 9;
    EXPECT_EQ(PerVertexDistanceRegister(r.member, r.element, &reg, &component), r.written);
    if (!r.written) continue;
    EXPECT_EQ(reg, r.reg);
    EXPECT_EQ(component, 0u);
  }
}

// An array's range ends at register 31 at the latest: an array that would
// reach past it fails the link instead of marking registers beyond the 32.
TEST_F(VaryingsTest, ArrayRangeEndsAtTheLastRegister) {
  for (uint32_t users : {14u, 15u}) {
    SCOPED_TRACE(users);
    TearDown();
    SetUp();
    attach(true, false, true);
    userPairs(users);
    vsOut("a", 32, 11, 2);
    sl_RegDesc* in = fsIn("a", 32, 11, 2);
    testing::internal::CaptureStderr();
    int result = VerifyAndAllocInOut(&program);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, users == 14 ? 1 : 0);
    EXPECT_EQ(link_faulted(), users != 14);
    if (users == 14) {
      EXPECT_EQ(regOf(in->primary), 30u);
    }
  }
}

// Budgets a legal program can exceed fail the link with a recorded fault,
// without a report, instead of ending the process or keeping an unassigned
// register.
TEST_F(VaryingsTest, ExhaustedBudgetsFailTheLink) {
  struct Case {
    const char* what;
    uint32_t users;
    bool colour;             // the fragment shader also reads gl_Color
    bool pointCoord;         // ... and gl_PointCoord
    const char* builtinOut;  // a built-in the vertex shader writes, or null
    bool links;
    bool unmatched = false;  // the fragment shader reads one input no output writes
  } cases[] = {
      {"16 user inputs beside gl_Color", 16, true, false, nullptr, true},
      {"17 user inputs beside gl_Color", 17, true, false, nullptr, false},
      {"16 user inputs fill registers 16 to 31", 16, false, false, nullptr, true},
      {"gl_PointCoord leaves 15 registers for 16 varyings", 16, false, true, nullptr, false},
      {"25 user inputs start at 7, below gl_TexCoord's 8", 25, false, false, "gl_TexCoord", false},
      {"25 user inputs start at 7, above gl_ClipVertex's 6", 25, false, false, "gl_ClipVertex",
       true},
      {"32 user inputs beside gl_FrontColor", 32, false, false, "gl_FrontColor", false},
      {"32 vec4 user inputs do not fit in 31 registers", 32, false, false, nullptr, false},
      {"an unmatched input after 15 pairs from register 17", 14, false, true, nullptr, true, true},
      {"an unmatched input with registers 17 to 31 taken", 15, false, true, nullptr, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    attach(true, false, true);
    userPairs(c.users);
    if (c.colour) {
      vsOut("gl_FrontColor");
      fsIn("gl_Color");
    }
    if (c.pointCoord) fsIn("gl_PointCoord", 8, 9);
    if (c.unmatched) fsIn("onlyRead");
    if (c.builtinOut) vsOut(c.builtinOut, 16, 11, std::strcmp(c.builtinOut, "gl_TexCoord") ? 0 : 1);
    testing::internal::CaptureStderr();
    int result = VerifyAndAllocInOut(&program);
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.links ? 1 : 0);
    EXPECT_EQ(link_faulted(), !c.links);
    EXPECT_EQ(report, "");
    if (!c.links) continue;
    for (uint32_t i = 0; i < count(kPsInputs); ++i)
      EXPECT_FALSE(reg_unassigned(desc(kPsInputs, i)->primary)) << desc(kPsInputs, i)->layout.name;
  }
}

// Scalars with equal qualifiers share a register only when the user range
// is packed (32 or more user inputs).
TEST_F(VaryingsTest, ScalarsShareRegistersOnlyWhenPacked) {
  attach(true, false, true);
  userPairs(2, 4, 8);
  ASSERT_EQ(VerifyAndAllocInOut(&program), 1);
  EXPECT_EQ(regOf(pairOf("v0").second->primary), 16u);
  EXPECT_EQ(regOf(pairOf("v1").second->primary), 17u);

  TearDown();
  SetUp();
  attach(true, false, true);
  userPairs(32, 4, 8);
  ASSERT_EQ(VerifyAndAllocInOut(&program), 1);
  for (uint32_t i = 0; i < 32; ++i) {
    auto [out, in] = pairOf("v" + std::to_string(i));
    EXPECT_EQ(reg_offset_of(in->primary), 16 + 4 * i) << i;  // four to a register from 1
    EXPECT_EQ(reg_offset_of(out->secondary), 16 + 4 * i) << i;
  }
}

// Without a geometry shader a varying without a partner still gets a
// register of its own; with one, a geometry input without an output fails.
TEST_F(VaryingsTest, VaryingsWithoutPartner) {
  attach(true, false, true);
  userPairs(1);
  sl_RegDesc* lonelyIn = fsIn("onlyRead");
  sl_RegDesc* lonelyOut = vsOut("onlyWritten");
  ASSERT_EQ(VerifyAndAllocInOut(&program), 1);
  EXPECT_FALSE(link_faulted());
  EXPECT_EQ(regOf(pairOf("v0").second->primary), 16u);
  EXPECT_EQ(regOf(lonelyIn->primary), 17u);
  EXPECT_EQ(regOf(lonelyOut->secondary), 17u);  // the output side has its own tables

  TearDown();
  SetUp();
  attach(true, true, false);
  vsOut("v0");
  add(kGsInputs, kGs, kStorageInput, "v0", 16, 11, 3);
  add(kGsInputs, kGs, kStorageInput, "missing", 16, 11, 3);
  testing::internal::CaptureStderr();
  EXPECT_EQ(VerifyAndAllocInOut(&program), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("missing"), std::string::npos);
}

// gl_FrontSecondaryColor feeds both secondary colour inputs of a geometry
// shader, and each gets its fixed register.
TEST_F(VaryingsTest, GeometryInputsShareOneVertexOutput) {
  attach(true, true, false);
  sl_RegDesc* out = vsOut("gl_FrontSecondaryColor");
  sl_RegDesc* front = add(kGsInputs, kGs, kStorageInput, "gl_FrontSecondaryColorIn", 48, 11, 3);
  sl_RegDesc* back = add(kGsInputs, kGs, kStorageInput, "gl_BackSecondaryColorIn", 48, 11, 3);
  ASSERT_EQ(VerifyAndAllocInOut(&program), 1);
  EXPECT_EQ(regOf(out->secondary), 2u);
  EXPECT_EQ(regOf(front->primary), 2u);
  EXPECT_EQ(regOf(back->primary), 4u);
  EXPECT_EQ(assigned_dimension_of(front->primaryAssigned), 2u);
}

// Through a geometry shader both interfaces are matched; a fragment input
// that the geometry shader does not write fails the link.
TEST_F(VaryingsTest, GeometryStageInterfaces) {
  for (bool unmatched : {false, true}) {
    SCOPED_TRACE(unmatched);
    TearDown();
    SetUp();
    attach(true, true, true);
    sl_RegDesc* vsV = vsOut("v");
    sl_RegDesc* gsV = add(kGsInputs, kGs, kStorageInput, "v", 48, 11, 3);
    sl_RegDesc* gsW = add(kGsOutputs, kGs, kStorageOutput, "w");
    sl_RegDesc* gsPos = add(kGsOutputs, kGs, kStorageOutput, "gl_Position");
    sl_RegDesc* fsW = fsIn("w");
    sl_RegDesc* fsCoord = add(kPsInputs, kFs, kBuiltinStorageFragCoord, "gl_FragCoord");
    if (unmatched) fsIn("notWritten");
    testing::internal::CaptureStderr();
    int result = VerifyAndAllocInOut(&program);
    std::string report = testing::internal::GetCapturedStderr();
    if (unmatched) {
      EXPECT_EQ(result, 0);
      EXPECT_NE(report.find("notWritten"), std::string::npos);
      continue;
    }
    ASSERT_EQ(result, 1) << report;
    EXPECT_EQ(regOf(vsV->secondary), 16u);
    EXPECT_EQ(regOf(gsV->primary), 16u);
    EXPECT_EQ(assigned_count_of(gsV->primaryAssigned), 3u);
    EXPECT_EQ(assigned_dimension_of(gsV->primaryAssigned), 2u);
    EXPECT_EQ(regOf(gsW->secondary), 16u);
    EXPECT_EQ(regOf(fsW->primary), 16u);
    EXPECT_EQ(assigned_dimension_of(fsW->primaryAssigned), 1u);
    EXPECT_EQ(regOf(gsPos->secondary), 0u);
    EXPECT_EQ(regOf(fsCoord->primary), 0u);
  }
}

// gl_TexCoord arrays: an input reading an element the output does not write
// fails the link through a geometry shader, and without one is left to the
// final allocation. A compatible pair is widened to whole arrays.
TEST_F(VaryingsTest, TexCoordArrayCompatibility) {
  struct Case {
    const char* what;
    bool geometry;
    uint8_t inBits, outBits;
    int result;
  } cases[] = {
      {"subset, to the fragment stage", false, 0x1, 0x3, 1},
      {"not a subset, to the fragment stage", false, 0x3, 0x1, 1},
      {"subset, to the geometry stage", true, 0x1, 0x3, 1},
      {"not a subset, to the geometry stage", true, 0x3, 0x1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    attach(true, c.geometry, !c.geometry);
    sl_RegDesc* out =
        addArray(kVsOutputs, kVs, kStorageOutput, "gl_TexCoord", 4, kUsePartly, c.outBits);
    sl_RegDesc* in =
        c.geometry
            ? addArray(kGsInputs, kGs, kStorageInput, "gl_TexCoordIn", 4, kUsePartly, c.inBits)
            : addArray(kPsInputs, kFs, kStorageInput, "gl_TexCoord", 4, kUsePartly, c.inBits);
    testing::internal::CaptureStderr();
    EXPECT_EQ(VerifyAndAllocInOut(&program), c.result);
    testing::internal::GetCapturedStderr();
    if (!c.result) continue;
    EXPECT_FALSE(link_faulted());
    EXPECT_FALSE(reg_unassigned(in->primary));
    EXPECT_FALSE(reg_unassigned(out->secondary));
    bool compatible = (c.inBits & c.outBits) == c.inBits;
    if (!compatible) continue;
    EXPECT_EQ(in->layout.useState, kUseFully);
    EXPECT_EQ(out->layout.useState, kUseFully);
    ASSERT_NE(out->layout.excludedElements, nullptr);
    EXPECT_EQ(out->layout.excludedElements[0], uint8_t(~c.outBits & 0xF));
    EXPECT_EQ(regOf(out->secondary), 8u);
    EXPECT_EQ(regOf(in->primary), 8u);
  }
}

// A matched output's working copy still gets its temporary after the
// matching set its index dimension.
TEST_F(VaryingsTest, MatchedOutputKeepsItsWorkingCopy) {
  attach(true, false, true);
  sl_RegDesc* other = vsOut("gl_Position");
  userPairs(1);
  ASSERT_EQ(VerifyAndAllocInOut(&program), 1);
  ASSERT_TRUE(AllocRegVec(&program, kVsOutputs, kVs, kAllocWorkingCopy));
  sl_RegDesc* out = pairOf("v0").first;
  EXPECT_EQ(reg_file_of(out->primary), kRegFileTemp);
  EXPECT_EQ(reg_offset_of(out->primary), 16u);  // after gl_Position's copy at 0
  EXPECT_EQ(reg_offset_of(other->primary), 0u);
}

// The register files, cursors and index dimensions of the non-varying rows
// of the class table, each allocated in vector order.
TEST_F(VaryingsTest, ClassTableRows) {
  struct Case {
    const char* what;
    int vector;
    uint32_t stage, storage, size, dataType, arrayCount;
    uint32_t kind;
    bool secondary;
    uint32_t file, offset, count, dimension;
  } cases[] = {
      {"t0", kVsOthers, kVs, kStoragePlain, 8, 9, 0, kAllocByClass, false, kRegFileTemp, 0, 1, 1},
      {"t1", kVsOthers, kVs, kStoragePlain, 16, 11, 0, kAllocByClass, false, kRegFileTemp, 16, 1,
       1},
      {"arr", kVsOthers, kVs, kStoragePlain, 48, 11, 3, kAllocByClass, false, kRegFileIndexableTemp,
       0, 3, 2},
      {"mat", kVsOthers, kVs, kStoragePlain, 64, kDataTypeMat4, 0, kAllocByClass, false,
       kRegFileIndexableTemp, 48, 4, 2},
      {"arg", kVsOthers, kVs, kStorageNormalArgument, 4, 8, 0, kAllocByClass, false, kRegFileTemp,
       32, 1, 1},
      {"attr0", kVsInputs, kVs, kStorageVertexInput, 16, 11, 0, kAllocByClass, false, kRegFileInput,
       0, 1, 1},
      {"attrMat", kVsInputs, kVs, kStorageVertexInput, 64, kDataTypeMat4, 0, kAllocByClass, false,
       kRegFileInput, 16, 4, 1},
      {"attr5", kVsInputs, kVs, kStorageVertexInput, 8, 9, 0, kAllocByClass, false, kRegFileInput,
       80, 1, 1},
      {"tex", kPsSamplers, kFs, kStorageUniform, 4, kDataTypeSampler2D, 0, kAllocByClass, false,
       kRegFileSampler, 0, 1, 1},
      {"gl_FragColor", kPsOutputs, kFs, kStorageOutput, 16, 11, 0, kAllocSecondary, true,
       kRegFileOutput, 0, 1, 1},
      {"gl_FragDepth", kPsOutputs, kFs, kStorageOutput, 4, 8, 0, kAllocSecondary, true,
       kRegFileDepthOutput, 0, 16, 1},
      {"colour1", kPsOutputs, kFs, kStorageOutput, 16, 11, 0, kAllocSecondary, true, kRegFileOutput,
       0, 1, 1},
      {"colour2", kPsOutputs, kFs, kStorageOutput, 16, 11, 0, kAllocSecondary, true, kRegFileOutput,
       16, 1, 1},
  };
  std::vector<sl_RegDesc*> ds;
  for (const Case& c : cases)
    ds.push_back(add(c.vector, c.stage, c.storage, c.what, c.size, c.dataType, c.arrayCount));
  for (int v : {kVsOthers, kVsInputs, kPsSamplers})
    ASSERT_TRUE(AllocRegVec(&program, v, v == kPsSamplers ? kFs : kVs, kAllocByClass));
  ASSERT_TRUE(AllocRegVec(&program, kPsOutputs, kFs, kAllocSecondary));
  for (size_t i = 0; i < ds.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    uint32_t word = c.secondary ? ds[i]->secondary : ds[i]->primary;
    uint32_t assigned = c.secondary ? ds[i]->secondaryAssigned : ds[i]->primaryAssigned;
    EXPECT_EQ(reg_file_of(word), c.file);
    EXPECT_EQ(reg_offset_of(word), c.offset);
    EXPECT_EQ(assigned_count_of(assigned), c.count);
    EXPECT_EQ(assigned_dimension_of(assigned), c.dimension);
  }
}

// A bindable uniform opens a new constant buffer, and the next block member
// that starts a new block opens yet another.
TEST_F(VaryingsTest, ConstantBuffersOfBindableUniformsAndBlocks) {
  sl_RegDesc* plain = add(kVsUniforms, kVs, kStorageUniform, "u");
  sl_RegDesc* bindable = add(kVsUniforms, kVs, kStorageBindableUniform, "b");
  sl_RegDesc* m1 = add(kVsUniforms, kVs, kStorageUniform, "m1", 16, 11, 0, 0, "Block");
  sl_RegDesc* m2 = add(kVsUniforms, kVs, kStorageUniform, "m2", 16, 11, 0, 0, "Block");
  ASSERT_TRUE(AllocRegVec(&program, kVsUniforms, kVs, kAllocByClass));
  struct Want {
    sl_RegDesc* d;
    uint32_t buffer, offset;
  } wants[] = {{plain, 0, 0}, {bindable, 1, 0}, {m1, 2, 0}, {m2, 2, 16}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.d->layout.name);
    EXPECT_EQ(reg_file_of(w.d->primary), kRegFileConstantBuffer);
    EXPECT_EQ(reg_buffer_of(w.d->primary), w.buffer);
    EXPECT_EQ(reg_offset_of(w.d->primary), w.offset);
    EXPECT_EQ(assigned_dimension_of(w.d->primaryAssigned), 2u);
  }
}

}  // namespace
}  // namespace qmtest
