// The link's record chain end to end: small programs described as hand-built
// unit blobs go through symbol resolution, varying matching, register
// allocation, unwinding, attribute and fragment-output placement and the
// binding tables, called in the order the link calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "gl/stage_codes.h"
#include "interface/binding_tables_build.h"
#include "interface/glsl_interface_impl.h"
#include "interface/locations.h"
#include "interface/varyings.h"
#include "link_fixture.h"

namespace qmtest {
namespace {

constexpr uint32_t kSmooth = 5;

BlobSymbol sym(uint32_t storage, BlobType t, uint32_t qualifier = 0) {
  BlobSymbol s;
  s.storage = storage;
  s.qualifierClass = qualifier;
  s.type = std::move(t);
  return s;
}
BlobType vecN(const char* name, uint32_t components, uint32_t use = kUseFully) {
  BlobType t = leaf(name, kDataTypeFloat + components - 1, 4 * components, use);
  t.vectorDim = components - 1;
  return t;
}
BlobType mat4(const char* name) {
  BlobType t = leaf(name, kDataTypeMat4, 64, kUseFully);
  t.vectorDim = 3;
  return t;
}
BlobType sampler2D(const char* name) {
  BlobType t = leaf(name, kDataTypeSampler2D, 4, kUseFully);
  t.vectorDim = 0;
  return t;
}

class LinkChainTest : public LinkStateTest {
 protected:
  void SetUp() override {
    LinkStateTest::SetUp();
    std::memset(&s->link.alloc, 0, sizeof s->link.alloc);
    savedMaxAttribs_ = s->configuration[kOglConfigMaxAttribs];
    s->configuration[kOglConfigMaxAttribs] = 16;
    program = CreateProgramObject();
    ASSERT_NE(program, nullptr);
    for (int k = 0; k < 3; ++k) program->configuration[kOglConfigUniformBlocks + k] = 12;
    program->configuration[kOglConfigMaxAttribs] = 16;
    program->configuration[kOglConfigFragOutputs] = 8;
  }
  void TearDown() override {
    // The blobs belong to the fixture, not to the shaders.
    for (ShaderObject* sh : shaders_) sh->unitDump = nullptr;
    FreeProgramObject(program);
    std::memset(&s->link.alloc, 0, sizeof s->link.alloc);
    s->configuration[kOglConfigMaxAttribs] = savedMaxAttribs_;
    LinkStateTest::TearDown();
  }

  // Attaches a compiled shader of `kind` whose unit holds `symbols`.
  void attach(int32_t kind, uint32_t shaderKind, const std::vector<BlobSymbol>& symbols) {
    ShaderObject* sh = CreateShaderObject(kind, 1);
    ASSERT_NE(sh, nullptr);
    sh->compiled = 1;
    sh->unitDump = blob(shaderKind, symbols);
    ASSERT_TRUE(AttachShaderObject(program, sh));
    ReleaseShaderObject(sh);  // the program holds it now
    shaders_.push_back(sh);
  }

  // Every symbol of every shader of one stage, dispatched by storage code.
  bool resolveStage(ShaderObject* const* list, int32_t capacity, uint32_t stage) {
    for (int32_t k = 0; list && k < capacity; ++k) {
      if (!list[k]) continue;
      rtl_unit_dump* unit = list[k]->unitDump;
      for (uint32_t i = 0; i < unit->symbolCount; ++i) {
        s->link.layouts.symbolIndex = i;
        rtl_symbol_record* r = symbolOf(unit, i);
        const uint32_t storage = r->prefix & 0xFF;
        auto into = [&](RegDescClassSlot slot) {
          return ResolveID(vec(regDescVectorIndex(stage, slot)), unit, r, stage);
        };
        switch (storage) {
          case kStoragePlain:
          case kStorageNormalArgument:
          case kStorageIndexedArgument:
          case kStorageResult:
            if (!into(kSlotOthers)) return false;
            break;
          case kStorageVertexInput:
            if (stage != kShaderKindVertex || !into(kSlotInputs)) return false;
            break;
          case kStorageInput:
            if (stage == kShaderKindVertex || !into(kSlotInputs)) return false;
            break;
          case kStorageOutput:
            if (!into(kSlotOutputs)) return false;
            break;
          case kStorageUniform:
          case kStorageBindableUniform: {
            if (stage != kShaderKindFragment) {
              ResolveUniformSymbol(unit, r);
              break;
            }
            const uint32_t type = (r->type.locationAndType >> 18) & 0xFF;
            const char* name = reinterpret_cast<const char*>(unit) + unit->stringBlockOffset +
                               (r->type.name & 0xFFFF);
            const bool sampler =
                is_sampler_data_type(type) && std::strcmp(name, "gl_Q7RectTextureConstant") != 0;
            if (!into(sampler ? kSlotSamplers : kSlotUniforms)) return false;
            break;
          }
          default: return false;
        }
        if (link_faulted()) return false;
      }
    }
    return true;
  }

  // Unwinds one stage's inputs, outputs, uniforms and samplers.
  bool unwindStage(uint32_t stage, const UnwindCallback (&callbacks)[4]) {
    const RegDescClassSlot slots[] = {kSlotInputs, kSlotOutputs, kSlotUniforms, kSlotSamplers};
    for (int k = 0; k < 4; ++k) {
      s->link.layouts.samplerPass = slots[k] == kSlotSamplers;
      const int v = regDescVectorIndex(stage, slots[k]);
      for (uint32_t i = 0; i < count(v); ++i) {
        sl_RegDesc* d = desc(v, i);
        s->link.layouts.pathScratch[0] = '\0';
        if (!MapLayoutToUnwind(d, &d->layout, s->link.layouts.pathScratch, 0, callbacks[k]))
          return false;
      }
    }
    s->link.layouts.samplerPass = 0;
    return true;
  }

  // The per-stage cursors a built executable leaves behind are cleared.
  void resetStageState() {
    sl_LayoutState& l = s->link.layouts;
    std::memset(l.constantCursor, 0, sizeof l.constantCursor);
    std::memset(l.constantHoles, 0, sizeof l.constantHoles);
    l.layoutIdCounter = 0;
    sl_AllocState& a = s->link.alloc;
    a.currentConstantBuffer = a.samplerCursor = a.tempCursor = 0;
    std::memset(a.indexableCursor, 0, sizeof a.indexableCursor);
    a.vertexInputCursor = a.fragmentOutputCursor = 0;
  }

  // The link's steps from symbol resolution to the binding tables for a
  // vertex + fragment program; the step that failed is named in `failed`.
  bool link() {
    program->statusWord = 0;
    program->linked = 0;
    if (!resolveStage(program->vertexShaders, program->vertexCapacity, kShaderKindVertex))
      return fail("vertex symbols");
    if (!resolveStage(program->fragmentShaders, program->fragmentCapacity, kShaderKindFragment))
      return fail("fragment symbols");
    if (!CheckXfbVaryingOut(program, s->link.regDescVectors[kVsOutputs])) return fail("feedback");
    if (!VerifyAndAllocInOut(program)) return fail("varyings");

    constexpr uint32_t vs = kShaderKindVertex, fs = kShaderKindFragment;
    for (int v : {kVsOthers, kVsUniforms, kVsSamplers, kVsInputs})
      if (!AllocRegVec(program, v, vs, kAllocByClass)) return fail("vertex registers");
    if (!AllocRegVec(program, kVsOutputs, vs, kAllocWorkingCopy)) return fail("vertex outputs");
    if (!unwindStage(vs,
                     {MapLayoutToVsInUnwind_callback, MapLayoutToVsOutUnwind_callback,
                      MapLayoutToVsUniformUnwind_callback, MapLayoutToVsSamplerUnwind_callback}))
      return fail("vertex unwinding");
    if (!AssignAttributeUsageIndices(program) || !setVSAttribLocation(program))
      return fail("attribute locations");
    resetStageState();
    program->linked = 1;

    for (int v : {kPsOthers, kPsUniforms, kPsSamplers})
      if (!AllocRegVec(program, v, fs, kAllocByClass)) return fail("fragment registers");
    if (!AllocRegVec(program, kPsOutputs, fs, kAllocWorkingCopy) ||
        !AllocRegVec(program, kPsOutputs, fs, kAllocSecondary))
      return fail("fragment outputs");
    if (!unwindStage(fs,
                     {MapLayoutToPsInUnwind_callback, MapLayoutToPsOutUnwind_callback,
                      MapLayoutToPsUniformUnwind_callback, MapLayoutToPsSamplerUnwind_callback}))
      return fail("fragment unwinding");
    if (!VerifyFSVaryingOutColorIdx(program) || !setVaryingOutLocation(program))
      return fail("fragment-output locations");
    resetStageState();

    program->statusWord = 0;
    program->linked = BuildBindingTables(program, &tables);
    return program->linked || fail("binding tables");
  }
  bool fail(const char* step) {
    failed = step;
    return false;
  }

  struct Row {
    std::string name;
    uint32_t kind, reg, mask;
    bool operator==(const Row&) const = default;
    friend void PrintTo(const Row& r, std::ostream* os) {
      *os << r.name << " kind " << r.kind << " reg " << r.reg << " mask " << r.mask;
    }
  };
  static std::vector<Row> rowsOf(const ProgramVaryingRow* rows, uint32_t n) {
    std::vector<Row> out;
    for (uint32_t i = 0; i < n; ++i)
      out.push_back({rows[i].name, rows[i].kind, rows[i].registerIndex, rows[i].componentMask});
    return out;
  }
  static std::vector<Row> attributesOf(const ProgramBindingTables& t) {
    std::vector<Row> out;
    for (uint32_t i = 0; i < t.attributeRowCount; ++i)
      out.push_back({t.attributes[i].name, t.attributes[i].kind, t.attributes[i].registerIndex,
                     t.attributes[i].componentMask});
    return out;
  }

  ProgramObject* program = nullptr;
  ProgramBindingTables tables{};
  std::string failed;

 private:
  std::vector<ShaderObject*> shaders_;
  uint32_t savedMaxAttribs_ = 0;
};

// A vertex shader with gl_Vertex, a generic vec4 attribute, a user mat4, a
// built-in matrix and a sampler2D, writing a vec4 varying and gl_Position;
// a fragment shader reading that varying, a vec3 and the same sampler,
// writing gl_FragColor.
TEST_F(LinkChainTest, BasicProgramRowsFromBlobs) {
  attach(kStageKindVertex, kShaderKindVertex,
         {sym(kStorageVertexInput, vecN("gl_Vertex", 4)),
          sym(kStorageVertexInput, vecN("colour", 4)), sym(kStorageUniform, mat4("mvp")),
          sym(kStorageUniform, mat4("gl_ModelViewProjectionMatrix")),
          sym(kStorageUniform, sampler2D("tex")), sym(kStorageOutput, vecN("v", 4), kSmooth),
          sym(kStorageOutput, vecN("gl_Position", 4))});
  attach(kStageKindFragment, kShaderKindFragment,
         {sym(kStorageInput, vecN("v", 4), kSmooth), sym(kStorageUniform, vecN("tint", 3)),
          sym(kStorageUniform, sampler2D("tex")), sym(kStorageOutput, vecN("gl_FragColor", 4))});
  testing::internal::CaptureStderr();
  const bool ok = link();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok) << failed << ": " << err;
  EXPECT_FALSE(link_faulted());
  EXPECT_EQ(program->statusWord, 0);
  EXPECT_EQ(program->linked, 1);
  ASSERT_NE(program->bindingTables, nullptr);

  // gl_Vertex is the position attribute at location 0; the generic one takes
  // the next input register and the lowest free location.
  EXPECT_EQ(attributesOf(tables),
            (std::vector<Row>{{"gl_Vertex", 0, 0, 0xF}, {"colour", 1, 1, 0xF}}));
  EXPECT_EQ(tables.activeAttributeCount, 2u);
  EXPECT_EQ(tables.attributeNameLength, sizeof "gl_Vertex");
  EXPECT_EQ(tables.attributes[0].location, 0u);
  EXPECT_EQ(tables.attributes[1].location, 1u);
  EXPECT_EQ(tables.attributes[1].arraySize, -1);

  // The sampler both stages declare is one row with a slot in each.
  ASSERT_EQ(tables.samplerRowCount, 1u);
  const ProgramSamplerRow& tex = tables.samplers[0];
  EXPECT_STREQ(tex.name, "tex");
  EXPECT_EQ(tex.dataType, kDataTypeSampler2D);
  ASSERT_EQ(tex.elementCount, 1u);
  EXPECT_EQ(tex.elements[0].usedInStage[0], 1u);
  EXPECT_EQ(tex.elements[0].usedInStage[1], 1u);
  EXPECT_EQ(tex.elements[0].usedInStage[2], 0u);
  EXPECT_EQ(tex.elements[0].registerInStage[0], 0u);
  EXPECT_EQ(tex.elements[0].registerInStage[1], 0u);

  // User rows of both stages first, the built-in matrix after them; each
  // stage's constants are laid out in symbol order from word 0.
  struct UniformCase {
    const char* name;
    uint32_t stateCode, dataType;
    int stage;
    uint32_t start, end;
  };
  const UniformCase uniforms[] = {
      {"mvp", 0, kDataTypeMat4, 0, 0, 16},
      {"tint", 0, kDataTypeFloat + 2, 1, 0, 3},
      {"gl_ModelViewProjectionMatrix", 3, kDataTypeMat4, 0, 16, 32},
  };
  EXPECT_EQ(tables.userRowCount, 2u);
  EXPECT_EQ(tables.locatableRowCount, 2u);
  ASSERT_EQ(tables.uniformRowCount, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const ProgramUniformRow& u = tables.uniforms[i];
    const UniformCase& c = uniforms[i];
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(u.name, c.name);
    EXPECT_EQ(u.rowIndex, i);
    EXPECT_EQ(u.stateCode, c.stateCode);
    EXPECT_EQ(u.dataType, c.dataType);
    EXPECT_EQ(u.blockIndex, -1);
    for (int stage = 0; stage < 3; ++stage) EXPECT_EQ(u.usedInStage[stage], stage == c.stage);
    EXPECT_EQ(u.startInStage[c.stage], c.start);
    EXPECT_EQ(u.endInStage[c.stage], c.end);
  }

  // The user varying shares register 16 across the boundary; gl_Position
  // keeps output register 0 and has no fragment input.
  EXPECT_EQ(rowsOf(tables.vertexOutputs, tables.vertexOutputCount),
            (std::vector<Row>{{"v", 5, 16, 0xF}, {"gl_Position", 0, 0, 0xF}}));
  EXPECT_EQ(rowsOf(tables.fragmentInputs, tables.fragmentInputCount),
            (std::vector<Row>{{"v", 5, 16, 0xF}}));
  ASSERT_EQ(tables.fragmentOutputCount, 1u);
  EXPECT_STREQ(tables.fragmentOutputs[0].name, "gl_FragColor");
  EXPECT_EQ(tables.fragmentOutputs[0].colourSlot, 0u);
  EXPECT_EQ(tables.fragmentOutputs[0].location, 0u);
  EXPECT_EQ(tables.fragmentOutputs[0].secondaryRegister, 0u);
}

// An array varying of which the fragment stage reads a part, an attribute
// bound by glBindAttribLocation and a user fragment output bound to a colour.
TEST_F(LinkChainTest, ArrayVaryingBoundAttributeAndFragData) {
  ASSERT_TRUE(RecordAttribBinding(program, 5, "b"));
  ASSERT_TRUE(RecordFragDataBinding(program, 2, "frag"));
  BlobType arr = vec4Array("arr", 3, kUseFully, {0x07});
  attach(kStageKindVertex, kShaderKindVertex,
         {sym(kStorageVertexInput, vecN("a", 4)), sym(kStorageVertexInput, vecN("b", 2)),
          sym(kStorageOutput, arr, kSmooth), sym(kStorageOutput, vecN("gl_Position", 4))});
  BlobType arrIn = vec4Array("arr", 3, kUsePartly, {0x05});
  attach(kStageKindFragment, kShaderKindFragment,
         {sym(kStorageInput, arrIn, kSmooth), sym(kStorageOutput, vecN("frag", 4))});
  testing::internal::CaptureStderr();
  const bool ok = link();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok) << failed << ": " << err;
  EXPECT_FALSE(link_faulted());

  // The bound attribute keeps its location wherever its register lands.
  EXPECT_EQ(attributesOf(tables), (std::vector<Row>{{"a", 1, 0, 0xF}, {"b", 1, 1, 0x3}}));
  ASSERT_EQ(tables.attributeRowCount, 2u);
  EXPECT_EQ(tables.attributes[0].location, 0u);
  EXPECT_EQ(tables.attributes[1].location, 5u);
  EXPECT_EQ(tables.attributes[1].dataType, kDataTypeFloat + 1);

  // The vertex stage writes all of arr, the fragment stage reads elements 0
  // and 2: the unread element has no row and the read ones sit in
  // consecutive registers on both sides.
  EXPECT_EQ(rowsOf(tables.vertexOutputs, tables.vertexOutputCount),
            (std::vector<Row>{
                {"arr[0]", 5, 16, 0xF}, {"arr[2]", 5, 17, 0xF}, {"gl_Position", 0, 0, 0xF}}));
  EXPECT_EQ(rowsOf(tables.fragmentInputs, tables.fragmentInputCount),
            (std::vector<Row>{{"arr[0]", 5, 16, 0xF}, {"arr[2]", 5, 17, 0xF}}));
  for (uint32_t i = 0; i < tables.fragmentInputCount; ++i) {
    EXPECT_STREQ(tables.fragmentInputs[i].baseName, "arr");
    EXPECT_EQ(tables.fragmentInputs[i].elementCount, 3u);
  }

  // The user output bound to colour 2 is there, its value in the first
  // output register.
  ASSERT_EQ(tables.fragmentOutputCount, 1u);
  EXPECT_STREQ(tables.fragmentOutputs[0].name, "frag");
  EXPECT_EQ(tables.fragmentOutputs[0].colourSlot, 2u);
  EXPECT_EQ(tables.fragmentOutputs[0].location, 2u);
  EXPECT_EQ(tables.fragmentOutputs[0].secondaryRegister, 0u);
  EXPECT_EQ(tables.uniformRowCount + tables.samplerRowCount, 0u);
}

}  // namespace
}  // namespace qmtest
