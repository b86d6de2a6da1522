// The program link: its stage checks and status codes, the geometry layout
// taken from the program's own geometry shader, the structure and
// uniform-block comparisons between the stages, relinks, and links through
// the compiler's entry table with the front end's empty units.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gl/binding_tables.h"
#include "gl/stage_codes.h"
#include "interface/compiler.h"
#include "interface/glsl_interface_impl.h"
#include "interface/layouts.h"
#include "interface/link.h"
#include "interface/thread_state.h"
#include "interface/token_encoder.h"
#include "sm4_disassembler.h"
#include "unit_blob_builder.h"

namespace qmtest {
namespace {

constexpr int32_t kCompat = 0, kCore = 1;

BlobType vec4(const char* name) {
  BlobType t;
  t.name = name;
  t.useState = kUseFully;
  return t;
}
BlobType scalar(const char* name, uint32_t dataType = 8) {
  BlobType t = vec4(name);
  t.size = 4;
  t.dataType = dataType;
  t.vectorDim = 0;
  return t;
}
BlobSymbol sym(uint32_t storage, BlobType t, std::string block = {}) {
  BlobSymbol s;
  s.storage = storage;
  s.type = std::move(t);
  s.blockName = std::move(block);
  return s;
}

class ProgramLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_compiler_thread_state());
    s = current_compiler_thread_state();
    savedMode_ = s->fe.language.glsl_mode_bits;
    s->fe.language.glsl_mode_bits = 0;
    program = CreateProgramObject();
    ASSERT_NE(program, nullptr);
    for (int k = 0; k < 3; ++k) program->configuration[kOglConfigUniformBlocks + k] = 12;
    program->configuration[kOglConfigMaxAttribs] = 16;
    program->configuration[kOglConfigFragOutputs] = 8;
  }
  void TearDown() override {
    for (ShaderObject* sh : shaders_) sh->unitDump = nullptr;  // the blobs are the fixture's
    shaders_.clear();
    FreeProgramObject(std::exchange(program, nullptr));
    s->fe.language.glsl_mode_bits = savedMode_;
  }

  // Attaches a shader of stage kind `kind` whose unit holds `symbols` and
  // an empty main.
  ShaderObject* attach(int32_t kind, bool compiled = true, std::vector<BlobSymbol> symbols = {},
                       int32_t profile = kCompat) {
    UnitBlobBuilder b(shaderKindOfStageKind(kind));
    for (const BlobSymbol& symbol : symbols) b.symbol(symbol);
    b.function({"main"});
    return attachUnit(kind, b, compiled, profile);
  }
  ShaderObject* attachUnit(int32_t kind, const UnitBlobBuilder& b, bool compiled = true,
                           int32_t profile = kCompat) {
    ShaderObject* sh = CreateShaderObject(kind, 1);
    EXPECT_NE(sh, nullptr);
    if (!sh) return nullptr;
    sh->compiled = compiled;
    sh->profileCode = profile;
    blobs_.push_back(std::make_unique<std::vector<uint8_t>>(b.build()));
    sh->unitDump = reinterpret_cast<rtl_unit_dump*>(blobs_.back()->data());
    EXPECT_TRUE(AttachShaderObject(program, sh));
    ReleaseShaderObject(sh);  // the program holds it now
    shaders_.push_back(sh);
    return sh;
  }
  // Detaches a shader the program alone holds, which frees it.
  bool detach(ShaderObject* sh) {
    sh->unitDump = nullptr;
    std::erase(shaders_, sh);
    return DetachShaderObject(program, sh);
  }
  uint8_t link(int32_t core = kCompat, int32_t esApi = 0) {
    program->profileCode = core;
    program->esFlag = esApi;
    testing::internal::CaptureStderr();
    const uint8_t linked = LinkProgramObject(program, &tables);
    stderr_ = testing::internal::GetCapturedStderr();
    return linked;
  }
  void setFeedback(std::vector<const char*> names) {
    ASSERT_TRUE(RecordXfbVaryings(program, int32_t(names.size()), names.data(), 0));
  }
  // A node of one of the thread's uniform structure-type lists.
  void recordUniformType(int selectVertex, const char* name, const char* type) {
    auto* n = static_cast<sl_UniformTypeNode*>(compiler_xalloc(sizeof(sl_UniformTypeNode)));
    n->name = static_cast<char*>(compiler_xalloc(std::strlen(name) + 1));
    std::strcpy(n->name, name);
    n->type_text = static_cast<char*>(compiler_xalloc(std::strlen(type) + 1));
    std::strcpy(n->type_text, type);
    n->next = nullptr;
    sl_UniformTypeNode** at = &s->fe.parser.uniformTypes[selectVertex ? 0 : 1];
    while (*at) at = &(*at)->next;
    *at = n;
  }

  compiler_thread_state* s = nullptr;
  ProgramObject* program = nullptr;
  ProgramBindingTables tables{};
  std::string stderr_;

 private:
  uint8_t savedMode_ = 0;
  std::vector<ShaderObject*> shaders_;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> blobs_;
};

// The checks before any symbol is resolved, in their order: presence, the
// feedback names, then each shader's compile and core flag.
TEST_F(ProgramLinkTest, StageChecksSetTheirStatusCodes) {
  enum Has : unsigned {
    V = 1,
    G = 2,
    F = 4,
    Uncompiled = 8,
    CoreShader = 16,
    Feedback = 32,
    SameFeedback = 64
  };
  struct Row {
    const char* what;
    unsigned has;
    int32_t core, esApi;
    bool esThread;
    int32_t status;
  } rows[] = {
      {"no shader at all", 0, kCompat, 0, false, 6},
      {"ES API: vertex without fragment, uncompiled", V | Uncompiled, kCompat, 1, true, 6},
      {"ES API: fragment without vertex", F, kCompat, 1, true, 6},
      {"geometry without vertex", G | F, kCompat, 0, false, 0},
      {"core: fragment alone", F, kCore, 0, false, 0},
      {"core: vertex alone", V, kCore, 0, false, 0},
      {"feedback without vertex", F | Feedback, kCompat, 0, false, 8},
      {"equal feedback names before any shader", V | F | Uncompiled | SameFeedback, kCompat, 0,
       false, 0},
      {"uncompiled shader", V | F | Uncompiled, kCompat, 0, false, 7},
      {"core shader in a compatibility program", V | F | CoreShader, kCompat, 0, false, 0},
      {"compatibility shader in a core program", V | F, kCore, 0, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    s->fe.language.glsl_mode_bits = r.esThread ? kModeEs : 0;
    const bool compiled = !(r.has & Uncompiled);
    const int32_t profile = (r.has & CoreShader) ? kCore : kCompat;
    if (r.has & V) attach(kStageKindVertex, compiled, {}, profile);
    if (r.has & G) attach(kStageKindGeometry, compiled, {}, profile);
    if (r.has & F) attach(kStageKindFragment, compiled, {}, profile);
    if (r.has & Feedback) setFeedback({"a", "b"});
    if (r.has & SameFeedback) setFeedback({"a", "b", "a"});
    program->statusWord = 3;  // cleared when the link starts
    EXPECT_EQ(link(r.core, r.esApi), 0);
    EXPECT_EQ(program->statusWord, r.status);
    EXPECT_EQ(program->linked, 0);
    EXPECT_EQ(program->bindingTables, nullptr);
    EXPECT_TRUE(stderr_.empty()) << stderr_;
  }
}

// A unit that the link cannot read is a fault: status 5, its report on the
// standard error stream, and nothing of it reaches the next link.
TEST_F(ProgramLinkTest, AFaultFailsWithStatusFive) {
  ShaderObject* vs = attach(kStageKindVertex, true, {sym(kStorageVertexInput, vec4("a"))});
  attach(kStageKindFragment);
  vs->unitDump->symbolCount = 1000;  // the symbol table runs past the unit
  EXPECT_EQ(link(), 0);
  EXPECT_EQ(program->statusWord, kLinkFaultStatus);
  EXPECT_EQ(program->linked, 0);
  EXPECT_NE(stderr_.find("LinkProgramObject"), std::string::npos) << stderr_;
  EXPECT_FALSE(link_faulted());
  vs->unitDump->symbolCount = 1;
  EXPECT_EQ(link(), 1) << stderr_;
  EXPECT_EQ(program->statusWord, 0);
}

// A storage code that no stage vector holds fails with status 0: a vertex
// unit with a varying input, a fragment unit with a vertex attribute, and a
// code outside the table.
TEST_F(ProgramLinkTest, StorageCodesOutsideTheStagesTableFailWithStatusZero) {
  struct Row {
    int32_t kind;
    uint32_t storage;
  } rows[] = {{kStageKindVertex, kStorageInput},
              {kStageKindFragment, kStorageVertexInput},
              {kStageKindVertex, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << r.kind << " storage " << r.storage);
    TearDown();
    SetUp();
    attach(kStageKindVertex, true,
           r.kind == kStageKindVertex ? std::vector{sym(r.storage, vec4("x"))}
                                      : std::vector<BlobSymbol>{});
    attach(kStageKindFragment, true,
           r.kind == kStageKindFragment ? std::vector{sym(r.storage, vec4("x"))}
                                        : std::vector<BlobSymbol>{});
    EXPECT_EQ(link(), 0);
    EXPECT_EQ(program->statusWord, 0);
  }
}

// The lines of one executable that follow its declarations.
std::vector<std::string> bodyOf(const ShaderExecutable& e, std::string* listing) {
  Sm4Program p;
  std::string error;
  EXPECT_TRUE(DisassembleSm4Program(e.tokens, e.length, &p, &error)) << error;
  *listing = Sm4Listing(p);
  std::vector<std::string> lines = Sm4Lines(p.instructions);
  size_t first = 0;
  while (first < lines.size() && lines[first].rfind("dcl_", 0) == 0) ++first;
  return {lines.begin() + std::ptrdiff_t(first), lines.end()};
}

// The program's geometry words come from the layout its geometry shader's
// compile recorded; a program without one keeps its own, whatever another
// compile recorded on the thread.
TEST_F(ProgramLinkTest, GeometryLayoutComesFromTheAttachedShader) {
  struct Row {
    uint32_t input, output, maxGiven, max;
    int32_t inputCode, outputCode, verticesOut;
    const char* declarations;  // of the geometry executable
  } rows[] = {
      {1, 1, 0, 9, 0, 0, 0,
       "dcl_inputPrimitive point\ndcl_outputTopology pointlist\ndcl_maxOutputVertexCount 0"},
      {2, 2, 1, 7, 1, 2, 7,
       "dcl_inputPrimitive line\ndcl_outputTopology linestrip\ndcl_maxOutputVertexCount 7"},
      {3, 3, 0, 0, 3, 5, 0, "dcl_inputPrimitive lineadj\ndcl_outputTopology trianglestrip"},
      {4, 4, 0, 0, 4, 5, 0, "dcl_inputPrimitive triangle\ndcl_outputTopology trianglestrip"},
      {5, 0, 1, 0, 6, 5, 0, "dcl_inputPrimitive triangleadj\n"},
      {0, 0, 0, 0, 4, 5, 0, "dcl_inputPrimitive triangle\n"},
      {6, 9, 0, 0, 4, 5, 0, "dcl_inputPrimitive triangle\ndcl_outputTopology trianglestrip"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "layouts " << r.input << ", " << r.output);
    TearDown();
    SetUp();
    attach(kStageKindVertex);
    ShaderObject* gs = attach(kStageKindGeometry);
    attach(kStageKindFragment);
    gs->geometryInputLayout = r.input;
    gs->geometryOutputLayout = r.output;
    gs->geometryMaxVerticesGiven = r.maxGiven;
    gs->geometryMaxVertices = r.max;
    ASSERT_EQ(link(), 1) << stderr_;
    std::string listing;
    // The entry routine of the geometry stage copies no outputs; main follows.
    EXPECT_EQ(bodyOf(program->geometryExecutable, &listing),
              (std::vector<std::string>{"call label0.xyzw", "ret", "label label0.xyzw", "ret"}));
    EXPECT_NE(listing.find(r.declarations), std::string::npos) << listing;
    EXPECT_EQ(program->geometryInputCode, r.inputCode);
    EXPECT_EQ(program->geometryOutputCode, r.outputCode);
    EXPECT_EQ(program->geometryVerticesOut, r.verticesOut);
  }

  // No geometry shader: the thread's recorded layout is not the program's.
  TearDown();
  SetUp();
  s->frontEnd.geometryInputPrimitive = 1;
  s->frontEnd.geometryOutputPrimitive = 1;
  s->frontEnd.geometryMaxVerticesGiven = 1;
  s->frontEnd.geometryMaxVertices = 3;
  attach(kStageKindVertex);
  attach(kStageKindFragment);
  EXPECT_EQ(link(), 1) << stderr_;
  EXPECT_EQ(program->geometryInputCode, 4);
  EXPECT_EQ(program->geometryOutputCode, 5);
  EXPECT_EQ(program->geometryVerticesOut, 0);

  // With the ES flag the geometry stage is skipped, its layout and
  // executable too.
  TearDown();
  SetUp();
  s->fe.language.glsl_mode_bits = kModeEs;
  attach(kStageKindVertex);
  attach(kStageKindGeometry)->geometryInputLayout = 1;
  attach(kStageKindFragment);
  EXPECT_EQ(link(), 1) << stderr_;
  EXPECT_EQ(program->geometryInputCode, 4);
  EXPECT_EQ(program->geometryExecutable.stage, uint32_t(kExecutableStageNone));
}

// Vertex and fragment shaders with empty units link into one executable per
// stage; a relink replaces them with fresh ones (the old token programs are
// freed, which the leak check of the sanitizer build holds).
TEST_F(ProgramLinkTest, EmptyUnitsLinkAndARelinkGivesFreshExecutables) {
  attach(kStageKindVertex);
  ShaderObject* gs = attach(kStageKindGeometry);
  attach(kStageKindFragment);
  ASSERT_EQ(link(), 1) << stderr_;
  EXPECT_EQ(program->geometryExecutable.stage, uint32_t(kExecutableStageGeometry));

  // A relink without the geometry shader keeps no geometry token program.
  ASSERT_TRUE(detach(gs));
  ASSERT_EQ(link(), 1) << stderr_;
  EXPECT_EQ(program->statusWord, 0);
  EXPECT_EQ(program->vertexExecutable.stage, uint32_t(kExecutableStageVertex));
  EXPECT_EQ(program->geometryExecutable.stage, uint32_t(kExecutableStageNone));
  EXPECT_EQ(program->geometryExecutable.tokens, nullptr);
  EXPECT_EQ(program->fragmentExecutable.stage, uint32_t(kExecutableStageFragment));
  ASSERT_NE(program->vertexExecutable.tokens, nullptr);
  ASSERT_NE(program->bindingTables, nullptr);
  EXPECT_EQ(tables.attributeRowCount, program->bindingTables->attributeRowCount);
  const std::vector<uint32_t> first(
      program->vertexExecutable.tokens,
      program->vertexExecutable.tokens + program->vertexExecutable.length);

  ASSERT_EQ(link(), 1) << stderr_;
  ASSERT_NE(program->vertexExecutable.tokens, nullptr);
  EXPECT_EQ(
      std::vector<uint32_t>(program->vertexExecutable.tokens,
                            program->vertexExecutable.tokens + program->vertexExecutable.length),
      first);

  // A failed relink leaves no executable and no tables behind.
  attach(kStageKindFragment, false);
  EXPECT_EQ(link(), 0);
  EXPECT_EQ(program->statusWord, 7);
  for (const ShaderExecutable* e :
       {&program->vertexExecutable, &program->geometryExecutable, &program->fragmentExecutable}) {
    EXPECT_EQ(e->stage, uint32_t(kExecutableStageNone));
    EXPECT_EQ(e->tokens, nullptr);
  }
  EXPECT_EQ(program->bindingTables, nullptr);
}

// Instruction records of a unit: a move or an addition of vec4 values held
// by symbols, and a call of a function by name.
constexpr uint8_t kV4SF = 17;
constexpr uint16_t kRtlMove = 20, kRtlCall = 23, kRtlPlus = 64;
rtl_operand_descriptor symbolOperand(int32_t index) {
  rtl_operand_descriptor o{};
  o.kind = kOperandMemory;
  o.mode = kV4SF;
  o.accessClass = kAccessMemorySymbol;
  o.sub[0].indexRegister = kNoIndexRegister;
  o.sub[0].symbolIndex = index;
  return o;
}
rtl_insn_dump_record insn(uint16_t code, std::vector<rtl_operand_descriptor> operands) {
  rtl_insn_dump_record r{};
  r.opcode = code;
  r.mode = kV4SF;
  for (size_t i = 0; i < operands.size(); ++i) {
    r.operands[i] = operands[i];
    r.operandMask |= uint8_t(1u << i);
  }
  return r;
}
rtl_insn_dump_record call(uint32_t nameOffset) {
  rtl_insn_dump_record r{};
  r.opcode = kRtlCall;
  r.operandMask = 2;
  rtl_sub_set_constant(r.operands[1].sub[0], nameOffset);
  return r;
}

// A whole program from hand-built units: the vertex stage moves its
// attributes to gl_Position and a varying and calls a function; the fragment
// stage adds a uniform to the varying. Each executable is read back whole,
// and function ids run on from the vertex stage into the fragment stage.
TEST_F(ProgramLinkTest, HandBuiltUnitsLinkIntoTheirTokenPrograms) {
  BlobSymbol varyingOut = sym(kStorageOutput, vec4("v"));
  varyingOut.qualifierClass = 5;  // smooth
  BlobSymbol varyingIn = sym(kStorageInput, vec4("v"));
  varyingIn.qualifierClass = 5;

  UnitBlobBuilder vs(kShaderKindVertex);
  vs.symbol(sym(kStorageVertexInput, vec4("gl_Vertex")))  // 0
      .symbol(sym(kStorageVertexInput, vec4("colour")))   // 1
      .symbol(sym(kStorageOutput, vec4("gl_Position")))   // 2
      .symbol(varyingOut);                                // 3
  const uint32_t helper = vs.name("helper");
  vs.function({"main",
               0,
               0,
               0,
               0,
               0,
               {insn(kRtlMove, {symbolOperand(2), symbolOperand(0)}),
                insn(kRtlMove, {symbolOperand(3), symbolOperand(1)}), call(helper)}});
  vs.function({"helper"});
  vs.function({"unused"});
  attachUnit(kStageKindVertex, vs);

  UnitBlobBuilder fs(kShaderKindFragment);
  fs.symbol(varyingIn)                                     // 0
      .symbol(sym(kStorageUniform, vec4("tint")))          // 1
      .symbol(sym(kStorageOutput, vec4("gl_FragColor")));  // 2
  fs.function({"main",
               0,
               0,
               0,
               0,
               0,
               {insn(kRtlPlus, {symbolOperand(2), symbolOperand(0), symbolOperand(1)})}});
  fs.function({"shade"});
  attachUnit(kStageKindFragment, fs);

  ASSERT_EQ(link(), 1) << stderr_;
  EXPECT_EQ(program->statusWord, 0);
  ASSERT_EQ(program->vertexExecutable.stage, uint32_t(kExecutableStageVertex));
  ASSERT_EQ(program->fragmentExecutable.stage, uint32_t(kExecutableStageFragment));
  EXPECT_EQ(program->geometryExecutable.stage, uint32_t(kExecutableStageNone));
  EXPECT_EQ(program->vertexExecutable.tokens[0], kMsVersionVertex);
  EXPECT_EQ(program->fragmentExecutable.tokens[0], kMsVersionFragment);
  EXPECT_EQ(program->vertexExecutable.tokens[1], program->vertexExecutable.length);

  std::string vertexListing, fragmentListing;
  const std::vector<std::string> vertexBody = bodyOf(program->vertexExecutable, &vertexListing);
  const std::vector<std::string> fragmentBody =
      bodyOf(program->fragmentExecutable, &fragmentListing);
  SCOPED_TRACE(vertexListing + "\n" + fragmentListing);
  // The entry routine calls main and copies the working copies of the
  // outputs into their registers; "helper" and "unused" are labels 1 and 2.
  // Moves of float values carry control 42; labels are written with four
  // components.
  EXPECT_EQ(vertexBody, (std::vector<std::string>{
                            "call label0.xyzw", "mov o0.xyzw, r0.xyzw", "mov o16.xyzw, r1.xyzw",
                            "ret", "label label0.xyzw", "mov<c=0x40> r0.xyzw, v0.xyzw",
                            "mov<c=0x40> r1.xyzw, v1.xyzw", "call label1.xyzw", "ret",
                            "label label1.xyzw", "ret", "label label2.xyzw", "ret"}));
  // "shade" is label 3.
  EXPECT_EQ(fragmentBody,
            (std::vector<std::string>{"call label0.xyzw", "mov o0.xyzw, r0.xyzw", "ret",
                                      "label label0.xyzw", "add r0.xyzw, v16.xyzw, cb0[0].xyzw",
                                      "ret", "label label3.xyzw", "ret"}));
  // The declarations hold what the bodies use.
  EXPECT_NE(vertexListing.find("dcl_temps 2"), std::string::npos);
  EXPECT_NE(fragmentListing.find("dcl_input_ps linear v16.xyzw"), std::string::npos);
  EXPECT_NE(fragmentListing.find("dcl_constantbuffer cb0[1]"), std::string::npos);

  // The binding tables of the same link.
  ASSERT_NE(program->bindingTables, nullptr);
  ASSERT_EQ(tables.attributeRowCount, 2u);
  EXPECT_STREQ(tables.attributes[0].name, "gl_Vertex");
  EXPECT_STREQ(tables.attributes[1].name, "colour");
  ASSERT_EQ(tables.uniformRowCount, 1u);
  EXPECT_STREQ(tables.uniforms[0].name, "tint");
  EXPECT_EQ(tables.uniforms[0].usedInStage[0], 0u);
  EXPECT_EQ(tables.uniforms[0].usedInStage[1], 1u);
  ASSERT_EQ(tables.fragmentInputCount, 1u);
  EXPECT_STREQ(tables.fragmentInputs[0].name, "v");
  EXPECT_EQ(tables.fragmentInputs[0].registerIndex, 16u);
}

// Every allocation of a link of hand-built units made to fail in turn: the
// out-of-memory line, status 5, no executable and no tables; the next link
// on the thread succeeds with the same units.
TEST_F(ProgramLinkTest, EveryAllocationOfALinkMayFail) {
  BlobSymbol varyingOut = sym(kStorageOutput, vec4("v"));
  varyingOut.qualifierClass = 5;
  BlobSymbol varyingIn = sym(kStorageInput, vec4("v"));
  varyingIn.qualifierClass = 5;
  UnitBlobBuilder vs(kShaderKindVertex);
  vs.symbol(sym(kStorageVertexInput, vec4("gl_Vertex")))
      .symbol(sym(kStorageOutput, vec4("gl_Position")))
      .symbol(varyingOut)
      .symbol(sym(kStorageUniform, vec4("scale")));
  vs.function({"main",
               0,
               0,
               0,
               0,
               0,
               {insn(kRtlMove, {symbolOperand(1), symbolOperand(0)}),
                insn(kRtlPlus, {symbolOperand(2), symbolOperand(0), symbolOperand(3)})}});
  attachUnit(kStageKindVertex, vs);
  UnitBlobBuilder fs(kShaderKindFragment);
  fs.symbol(varyingIn)
      .symbol(sym(kStorageUniform, vec4("tint")))
      .symbol(sym(kStorageOutput, vec4("gl_FragColor")));
  fs.function({"main",
               0,
               0,
               0,
               0,
               0,
               {insn(kRtlPlus, {symbolOperand(2), symbolOperand(0), symbolOperand(1)})}});
  attachUnit(kStageKindFragment, fs);

  compiler_failure_band& f = s->fe.failure;
  f.allocationCalls = 0;
  ASSERT_EQ(link(), 1) << stderr_;
  EXPECT_EQ(stderr_, "");
  const uint64_t calls = f.allocationCalls;
  ASSERT_GT(calls, 10u);
  for (uint64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " of " << calls);
    f.allocationCalls = 0;
    f.failAt = k;
    EXPECT_EQ(link(), 0);
    f.failAt = 0;
    EXPECT_EQ(program->statusWord, kLinkFaultStatus);
    EXPECT_NE(stderr_.find("\nout of memory allocating "), std::string::npos) << stderr_;
    for (const ShaderExecutable* e : {&program->vertexExecutable, &program->fragmentExecutable})
      EXPECT_EQ(e->tokens, nullptr);
    EXPECT_EQ(program->bindingTables, nullptr);
    EXPECT_EQ(s->fe.gc.groups, nullptr);
    EXPECT_EQ(f.escape, nullptr);
    ASSERT_EQ(link(), 1) << stderr_;
    EXPECT_EQ(program->statusWord, 0);
  }
}

// What the stage builders and encoders cannot carry through fails the link
// with status 5 and its report; the stages built before it are dropped.
TEST_F(ProgramLinkTest, EncoderFailuresFailTheLinkWithStatusFive) {
  BlobType cubes = scalar("cubes", 48);  // samplerCubeArray
  cubes.basicType = 43;
  struct Row {
    const char* what;
    int32_t kind;  // of the failing stage; the other one is empty
    std::vector<BlobSymbol> symbols;
    std::vector<rtl_insn_dump_record> insns;
  } rows[] = {
      {"a cube-array sampler in the vertex stage",
       kStageKindVertex,
       {sym(kStorageUniform, cubes)},
       {}},
      {"an operation code outside the table",
       kStageKindFragment,
       {sym(kStorageOutput, vec4("gl_FragColor"))},
       {insn(999, {symbolOperand(0)})}},
      {"an operand of a symbol the unit does not hold",
       kStageKindFragment,
       {sym(kStorageOutput, vec4("gl_FragColor"))},
       {insn(kRtlMove, {symbolOperand(0), symbolOperand(7)})}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    UnitBlobBuilder failing(shaderKindOfStageKind(r.kind));
    for (const BlobSymbol& symbol : r.symbols) failing.symbol(symbol);
    failing.function({"main", 0, 0, 0, 0, 0, r.insns});
    attach(r.kind == kStageKindVertex ? kStageKindFragment : kStageKindVertex);
    attachUnit(r.kind, failing);
    EXPECT_EQ(link(), 0);
    EXPECT_EQ(program->statusWord, kLinkFaultStatus);
    EXPECT_FALSE(stderr_.empty());
    for (const ShaderExecutable* e : {&program->vertexExecutable, &program->fragmentExecutable})
      EXPECT_EQ(e->tokens, nullptr);
    EXPECT_EQ(program->bindingTables, nullptr);
  }
}

// Fragment shader alone: compatibility links, an ES thread with the desktop
// API links as on desktop.
TEST_F(ProgramLinkTest, StagesTheApiDoesNotRequireMayBeMissing) {
  attach(kStageKindFragment);
  EXPECT_EQ(link(kCompat), 1) << stderr_;
  EXPECT_EQ(program->vertexExecutable.stage, uint32_t(kExecutableStageNone));
  EXPECT_EQ(program->fragmentExecutable.stage, uint32_t(kExecutableStageFragment));

  TearDown();
  SetUp();
  s->fe.language.glsl_mode_bits = kModeEs;
  attach(kStageKindVertex);
  EXPECT_EQ(link(kCompat, 0), 1) << stderr_;
  EXPECT_EQ(program->vertexExecutable.stage, uint32_t(kExecutableStageVertex));
}

// A structure uniform both stages declare must have one type and the same
// members; a type only one stage recorded is not compared.
TEST_F(ProgramLinkTest, StructureUniformsAgreeAcrossStages) {
  auto structure = [](const char* secondMember) {
    BlobType t;
    t.name = "light";
    t.size = 20;
    t.basicType = kBasicStructure;
    t.dataType = kDataTypeOther;
    t.useState = kUseFully;
    t.members = {vec4("colour"), scalar(secondMember)};
    t.members[1].memberOffset = 16;
    t.members[1].offsetInSymbol = 16;
    return t;
  };
  struct Row {
    const char* vertexType;  // null: not recorded
    const char* fragmentType;
    const char* fragmentMember;
    uint8_t linked;
  } rows[] = {
      {"Light", "Light", "power", 1},  {"Light", "Lamp", "power", 0},
      {"Light", "Light", "energy", 0}, {"Light", nullptr, "energy", 1},
      {nullptr, nullptr, "energy", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << (r.vertexType ? r.vertexType : "none") << " / "
                 << (r.fragmentType ? r.fragmentType : "none") << " member " << r.fragmentMember);
    TearDown();
    SetUp();
    attach(kStageKindVertex, true, {sym(kStorageUniform, structure("power"))});
    attach(kStageKindFragment, true, {sym(kStorageUniform, structure(r.fragmentMember))});
    if (r.vertexType) recordUniformType(1, "light", r.vertexType);
    if (r.fragmentType) recordUniformType(0, "light", r.fragmentType);
    EXPECT_EQ(link(), r.linked) << stderr_;
    EXPECT_EQ(program->statusWord, r.linked ? 0 : kLinkFaultStatus);
    EXPECT_EQ(s->fe.parser.uniformTypes[0], nullptr) << "the lists are released";
    EXPECT_EQ(s->fe.parser.uniformTypes[1], nullptr);
  }
}

// The members of a named block that both stages declare pair up in order
// and agree in type; a block of one stage only is not compared.
TEST_F(ProgramLinkTest, UniformBlocksPairTheirMembersAcrossStages) {
  using Members = std::vector<BlobType>;
  struct Row {
    const char* what;
    Members vertex, fragment;
    const char* fragmentBlock;
    uint8_t linked;
  } rows[] = {
      {"the same members", {vec4("a"), scalar("b")}, {vec4("a"), scalar("b")}, "B", 1},
      {"a member of another type", {vec4("a"), scalar("b")}, {vec4("a"), scalar("b", 9)}, "B", 0},
      {"members in another order", {vec4("a"), scalar("b")}, {scalar("b"), vec4("a")}, "B", 0},
      {"a fragment member more", {vec4("a")}, {vec4("a"), scalar("b")}, "B", 0},
      {"a block of the vertex stage only", {vec4("a")}, {vec4("a"), scalar("b")}, "C", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    std::vector<BlobSymbol> vs, fs;
    for (const BlobType& t : r.vertex) vs.push_back(sym(kStorageUniform, t, "B"));
    for (const BlobType& t : r.fragment) fs.push_back(sym(kStorageUniform, t, r.fragmentBlock));
    attach(kStageKindVertex, true, vs);
    attach(kStageKindFragment, true, fs);
    EXPECT_EQ(link(), r.linked) << stderr_;
    EXPECT_EQ(program->statusWord, r.linked ? 0 : kLinkFaultStatus);
  }
}

// The uniform-type lookup answers the first node of the list asked for; a
// missing name is a fault.
TEST_F(ProgramLinkTest, UniformTypeLookup) {
  recordUniformType(1, "a", "S");
  recordUniformType(1, "a", "T");
  recordUniformType(0, "b", "U");
  EXPECT_STREQ(GetUniformTypeByVal(1, "a"), "S");
  EXPECT_EQ(GetUniformTypeByVal(0, "a"), nullptr);
  EXPECT_STREQ(GetUniformTypeByVal(0, "b"), "U");
  EXPECT_EQ(GetUniformTypeByVal(1, "c"), nullptr);
  s->link.layouts.linkFault = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetUniformTypeByVal(1, nullptr), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("GetUniformTypeByVal"), std::string::npos);
  EXPECT_TRUE(link_faulted());
  s->link.layouts.linkFault = 0;
  // A link that reaches its interface checks frees both lists.
  attach(kStageKindVertex);
  attach(kStageKindFragment);
  link();
  EXPECT_EQ(s->fe.parser.uniformTypes[0], nullptr);
  EXPECT_EQ(s->fe.parser.uniformTypes[1], nullptr);
}

// Of several geometry shaders only one need declare the layout; the link
// takes it from whichever shader recorded one.
TEST_F(ProgramLinkTest, GeometryLayoutOfALaterGeometryShader) {
  attach(kStageKindVertex);
  attach(kStageKindGeometry);  // declares no layout
  ShaderObject* gs = attach(kStageKindGeometry);
  attach(kStageKindFragment);
  gs->geometryInputLayout = 1;
  gs->geometryOutputLayout = 1;
  gs->geometryMaxVerticesGiven = 1;
  gs->geometryMaxVertices = 2;
  ASSERT_EQ(link(), 1) << stderr_;
  EXPECT_EQ(program->geometryInputCode, 0);
  EXPECT_EQ(program->geometryOutputCode, 0);
  EXPECT_EQ(program->geometryVerticesOut, 2);
}

// A link that fails before its interface checks leaves no structure type
// behind for the next link on the thread.
TEST_F(ProgramLinkTest, AnEarlyFailureLeavesNoUniformTypesForTheNextLink) {
  BlobType light;
  light.name = "light";
  light.size = 16;
  light.basicType = kBasicStructure;
  light.dataType = kDataTypeOther;
  light.useState = kUseFully;
  light.members = {vec4("colour")};
  recordUniformType(1, "light", "Old");
  EXPECT_EQ(link(), 0);  // no shader at all
  EXPECT_EQ(program->statusWord, 6);
  EXPECT_EQ(s->fe.parser.uniformTypes[0], nullptr) << "the lists outlive a failed link";

  attach(kStageKindVertex, true, {sym(kStorageUniform, light)});
  attach(kStageKindFragment, true, {sym(kStorageUniform, light)});
  recordUniformType(1, "light", "Light");
  recordUniformType(0, "light", "Light");
  EXPECT_EQ(link(), 1) << "the earlier compile's type is compared";
  EXPECT_EQ(program->statusWord, 0);
  EXPECT_EQ(s->fe.parser.uniformTypes[0], nullptr);
}

// Through the entry table, with the front end's empty units.
class ProgramLinkEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    OGL_CompilerConfig config{};
    config.words[kOglConfigMaxAttribs] = 16;
    config.words[kOglConfigFragOutputs] = 8;
    for (int k = 0; k < 3; ++k) config.words[kOglConfigUniformBlocks + k] = 12;
    ASSERT_EQ(OGL_Compiler_Initialize(&config), 1);
  }
  void TearDown() override {
    for (ProgramObject* p : programs_) OGL_Compiler_ReleaseProgram(p);
    for (ShaderObject* sh : shaders_) OGL_Compiler_ReleaseShader(sh);
  }
  ShaderObject* compiled(int32_t createCode, int32_t profile, int32_t es) {
    ShaderObject* sh = OGL_Compiler_CreateShader(createCode);
    EXPECT_NE(sh, nullptr);
    shaders_.push_back(sh);
    EXPECT_TRUE(OGL_Compiler_ShaderSource(sh, "void main() {}", profile));
    EXPECT_TRUE(OGL_Compiler_CompileShader(sh, profile, es));
    return sh;
  }
  ProgramObject* program(std::vector<ShaderObject*> attached) {
    ProgramObject* p = OGL_Compiler_CreateProgram();
    EXPECT_NE(p, nullptr);
    programs_.push_back(p);
    for (ShaderObject* sh : attached) EXPECT_TRUE(OGL_Compiler_AttachShader(p, sh));
    return p;
  }
  std::vector<ProgramObject*> programs_;
  std::vector<ShaderObject*> shaders_;
};

TEST_F(ProgramLinkEntry, LinksTheEmptyUnitsOfTheFrontEnd) {
  struct Row {
    const char* what;
    int32_t es, core, esApi;
    bool vertex, fragment;
    bool linked;
    int32_t status;
  } rows[] = {
      {"desktop vertex + fragment", 0, kCompat, 0, true, true, true, 0},
      {"ES 2 vertex + fragment", 1, kCompat, 1, true, true, true, 0},
      {"fragment alone, compatibility", 0, kCompat, 0, false, true, true, 0},
      {"fragment alone, core", 0, kCore, 0, false, true, false, 0},
      {"ES 2 vertex alone", 1, kCompat, 1, true, false, false, 6},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<ShaderObject*> attached;
    if (r.vertex) attached.push_back(compiled(kCreateShaderVertex, r.core, r.es));
    if (r.fragment) attached.push_back(compiled(kCreateShaderFragment, r.core, r.es));
    ProgramObject* p = program(attached);
    ProgramBindingTables tables{};
    testing::internal::CaptureStderr();
    const bool linked = OGL_Compiler_LinkProgram(p, r.core, r.esApi, &tables);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(linked, r.linked) << err;
    EXPECT_EQ(OGL_Compiler_IsLinked(p), r.linked);
    EXPECT_EQ(p->statusWord, r.status);
    EXPECT_EQ(p->profileCode, r.core);
    EXPECT_EQ(p->esFlag, r.es ? r.esApi : 0);
    EXPECT_EQ(OGL_Compiler_GetVertexExecutable(p)->stage,
              uint32_t(r.linked && r.vertex ? kExecutableStageVertex : kExecutableStageNone));
    EXPECT_EQ(OGL_Compiler_GetFragmentExecutable(p)->stage,
              uint32_t(r.linked ? kExecutableStageFragment : kExecutableStageNone));
  }
}

// A compile keeps the geometry layout it recorded with its shader, and a
// later compile on the thread starts from none.
TEST_F(ProgramLinkEntry, ACompileKeepsItsOwnGeometryLayout) {
  compiler_thread_state* s = current_compiler_thread_state();
  ASSERT_NE(s, nullptr);
  s->frontEnd.geometryInputPrimitive = 3;
  s->frontEnd.geometryMaxVerticesGiven = 1;
  ShaderObject* gs = compiled(kCreateShaderGeometry, kCompat, 0);
  // The scaffolded front end records no layout of its own.
  EXPECT_EQ(gs->geometryInputLayout, 0u);
  EXPECT_EQ(gs->geometryMaxVerticesGiven, 0u);
  EXPECT_EQ(s->frontEnd.geometryInputPrimitive, 0u);
}

}  // namespace
}  // namespace qmtest
