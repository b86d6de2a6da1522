// Stage executables: the function list and its ids, the operand rewrite, the
// desktop uniform initialisers, the call relinking, the entry routine and the
// output copies, and the joined token program, read back with the test-side
// token reader.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gl/stage_codes.h"
#include "interface/glsl_interface_impl.h"
#include "interface/link.h"
#include "interface/varyings.h"
#include "link_fixture.h"
#include "sm4_disassembler.h"

namespace qmtest {
namespace {

// Opcodes as they stand in the unit's records, which are the input to the encoder. They are not
// the SM4 opcode numbers that the other test file uses.
constexpr uint16_t kCodeLabel = 9, kMove = 20, kCall = 23, kReturn = 24, kEmit = 60;

rtl_insn_dump_record record(uint16_t code) {
  // Cleared as raw memory, so an operand or mask that a test doesn't set is zero and the record
  // reads the same on each run.
  rtl_insn_dump_record r;
  std::memset(&r, 0, sizeof r);
  r.opcode = code;
  return r;
}
// An operand naming symbol `index` at `offset` as operand kind and class.
rtl_operand_descriptor symbolOperand(uint8_t kind, uint8_t cls, int32_t index, uint16_t offset) {
  rtl_operand_descriptor d;
  std::memset(&d, 0, sizeof d);
  d.kind = kind;
  d.accessClass = cls;
  d.sub[0].symbolIndex = index;
  d.sub[0].symbolOffset = offset;
  return d;
}
// A uniform store `name = value` at byte `offset` of symbol 0.
rtl_insn_dump_record uniformStore(uint16_t offset, uint32_t value) {
  rtl_insn_dump_record r = record(kMove);
  // One bit per operand in use: bit 0 for the destination and bit 1 for the value, which makes 3.
  r.operandMask = 3;
  r.operands[0] = symbolOperand(kOperandMemory, kAccessMemorySymbol, 0, offset);
  r.operands[1].kind = kOperandConstInt;
  r.operands[1].accessClass = kAccessImmediate;
  // The value goes in as a raw 32-bit word. A test that wants the float 2.0 passes its bits,
  // 0x40000000.
  rtl_sub_set_constant(r.operands[1].sub[0], value);
  return r;
}

class StageExecutablesTest : public LinkStateTest {
 protected:
  void SetUp() override {
    LinkStateTest::SetUp();
    // With the register cursors at zero, the register counts in a test come only from what the
    // test itself sets up.
    std::memset(&s->link.alloc, 0, sizeof s->link.alloc);
    // Named functions are numbered from this counter. The ids and labels expected below assume
    // that it starts at 1.
    s->link.nextFunctionId = 1;
    program = CreateProgramObject();
    ASSERT_NE(program, nullptr);
  }
  void TearDown() override {
    // The units live in memory owned by `units_`, not by the shader objects. The pointers are
    // dropped before the program is freed, while the attached shaders can still be reached.
    for (ShaderObject* sh : shaders_) sh->unitDump = nullptr;  // the fixture's blobs
    FreeProgramObject(program);
    ResetStageCodeState();
    FreeCodeBuffers();
    // Comes after FreeCodeBuffers, because assigning empty structures first would lose the
    // pointers to the buffers it has to release.
    s->codegen.body = {};
    s->codegen.declarations = {};
    s->link.nextFunctionId = 1;
    LinkStateTest::TearDown();
  }

  // Returns a pointer into the bytes of the built unit, which stay alive as long as the fixture.
  // When `units_` grows it moves the owning pointers and not the bytes, so units handed out
  // earlier remain valid.
  rtl_unit_dump* keep(UnitBlobBuilder& b) {
    auto bytes = std::make_unique<std::vector<uint8_t>>(b.build());
    auto* u = reinterpret_cast<rtl_unit_dump*>(bytes->data());
    units_.push_back(std::move(bytes));
    return u;
  }
  // A unit of `functions` (names and raw records) and `symbols`.
  rtl_unit_dump* unit(uint32_t kind, const std::vector<BlobFunction>& functions,
                      const std::vector<BlobSymbol>& symbols = {}) {
    // Symbols keep the order given, and an operand refers to one by its position. Symbol index 0
    // in the tests is the first entry of this list.
    UnitBlobBuilder b(kind);
    for (const BlobSymbol& sym : symbols) b.symbol(sym);
    for (const BlobFunction& f : functions) b.function(f);
    return keep(b);
  }
  void attach(int32_t stageKind, rtl_unit_dump* u) {
    ShaderObject* sh = CreateShaderObject(stageKind, 1);
    ASSERT_NE(sh, nullptr);
    // Nothing is compiled here. The shader is marked as compiled and given a prepared unit, so the
    // link code sees exactly the records a test wrote.
    sh->compiled = 1;
    sh->unitDump = u;
    ASSERT_TRUE(AttachShaderObject(program, sh));
    // Gives up the reference from creation once the program has the shader attached. The raw
    // pointer is kept for TearDown, which uses it while the program still exists.
    ReleaseShaderObject(sh);
    shaders_.push_back(sh);
  }
  std::vector<std::pair<std::string, int32_t>> functionList() {
    std::vector<std::pair<std::string, int32_t>> out;
    // A missing list counts as an empty one, so this can also be called before the list is built
    // or after it is reset.
    for (uint32_t i = 0; s->codegen.functions && i < s->codegen.functions->count; ++i) {
      auto* f = static_cast<sl_FuncDesc*>(vec_heap_ptr_slots(s->codegen.functions)[i]);
      out.emplace_back(f->name, f->id);
    }
    return out;
  }
  // The cast is unchecked and so is the index. Use it with the output vectors only, and with an
  // entry that has been added.
  Varying_Output_Register* mappedAt(int vector, uint32_t i) {
    return static_cast<Varying_Output_Register*>(
        vec_heap_ptr_slots(s->link.mappedVectors[vector])[i]);
  }
  template <typename R>
  R* addMapped(int vector) {
    // The object starts out zeroed, and tests rely on that: an output whose `active` is never set
    // counts as inactive.
    auto* r = static_cast<R*>(gc_alloc_cleared_object(sizeof(R)));
    // An EXPECT, since GoogleTest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(link_vector_push(&s->link.mappedVectors[vector], r, "VEC", "test"));
    return r;
  }
  sl_RegDesc* addDescriptor(int vector, const char* name, uint32_t primary) {
    auto* d = static_cast<sl_RegDesc*>(gc_alloc_cleared_object(sizeof(sl_RegDesc)));
    d->layout.name = name;
    d->primary = primary;
    // The shift binds tighter than the bar, so this is 1 in the low part and 2 in the dimension
    // field above it.
    d->primaryAssigned = 1u | 2u << kAssignedDimensionShift;  // one register, cb<b>[<n>]
    EXPECT_TRUE(link_vector_push(vec(vector), d, "VEC", "test"));
    return d;
  }
  Uniform_Constant_Register* addUniform(int vector, const char* name, uint32_t basic,
                                        uint32_t dataType, uint32_t bytes) {
    auto* r = addMapped<Uniform_Constant_Register>(vector);
    r->name = const_cast<char*>(name);
    r->basicType = basic;
    r->dataType = dataType;
    // The caller gives the size to match the type: 4 bytes for a float, 8 for a double, 16 for a
    // vector of four floats. It starts as zero, so a stored value is easy to tell from an
    // untouched one.
    r->valueStorage = gc_alloc_cleared_object(bytes);
    return r;
  }
  // A vertex output of `count` registers from r<reg> to o<out>.
  void addOutput(int vector, uint32_t reg, uint32_t out, uint32_t count, uint32_t file = 2) {
    auto* o = addMapped<Varying_Output_Register>(vector);
    o->active = 1;
    // The default of 2 makes the target an output register, printed as o. With 0 the target prints
    // as r, which the vertex and fragment tests use to show how the two stages differ.
    o->secondaryFile = file;
    o->secondaryReg = out;
    o->secondaryMask = 0xF;
    o->secondarySwizzle = kMsSwizzleXyzw;
    o->reg = reg;
    o->mask = 0xF;
    o->swizzle = kMsSwizzleXyzw;
    o->registerCount = count;
  }
  // The body lines of an executable (after the declarations).
  std::vector<std::string> bodyLines(const ShaderExecutable& e) {
    Sm4Program p;
    std::string error;
    EXPECT_TRUE(DisassembleSm4Program(e.tokens, e.length, &p, &error)) << error;
    // The length read from the block must agree with the one recorded beside the tokens.
    EXPECT_EQ(p.length, e.length);
    std::vector<std::string> lines = Sm4Lines(p.instructions);
    size_t first = 0;
    while (first < lines.size() && lines[first].rfind("dcl_", 0) == 0) ++first;
    // Only the leading declarations are skipped. One that turned up between instructions would
    // stay in the result and fail the comparison.
    return {lines.begin() + long(first), lines.end()};
  }

  ProgramObject* program = nullptr;

 private:
  std::vector<std::unique_ptr<std::vector<uint8_t>>> units_;
  std::vector<ShaderObject*> shaders_;
};

TEST_F(StageExecutablesTest, FunctionIdsFollowTheSlotsAndContinueAcrossStages) {
  attach(kStageKindVertex, unit(0, {{"f"}, {"main"}}));
  attach(kStageKindVertex, unit(0, {{"g"}}));
  attach(kStageKindFragment, unit(4, {{"h"}, {"main"}}));
  // The units are attached under stage kinds and the list is asked for by shader kind, which are
  // separate sets of constants.
  ASSERT_TRUE(BuildFuncList(program, kShaderKindVertex));
  using List = std::vector<std::pair<std::string, int32_t>>;
  // Both vertex units go into one list in the order they were attached. `main` has id 0 and takes
  // no number from the counter, so f gets 1 and g gets 2.
  EXPECT_EQ(functionList(), (List{{"f", 1}, {"main", 0}, {"g", 2}}));
  // Drops the list but leaves the counter alone, so the fragment stage goes on with 3 for h.
  ResetStageCodeState();
  EXPECT_EQ(s->codegen.functions, nullptr);
  ASSERT_TRUE(BuildFuncList(program, kShaderKindFragment));
  EXPECT_EQ(functionList(), (List{{"h", 3}, {"main", 0}}));
}

TEST_F(StageExecutablesTest, AFunctionOutsideItsUnitAndAnUnknownStageAreFaults) {
  rtl_unit_dump* u = unit(0, {{"main"}});
  // Changed in the built unit, because the builder itself writes a count that matches its
  // functions.
  u->functionCount = 2;  // one more than the unit holds
  attach(kStageKindVertex, u);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(BuildFuncList(program, kShaderKindVertex));
  // Called within the same capture, so the report has to name both functions that refused.
  EXPECT_FALSE(AllocDeclCodeMem(1));
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(link_faulted());
  EXPECT_NE(report.find("BuildFuncList"), std::string::npos) << report;
  EXPECT_NE(report.find("AllocDeclCodeMem"), std::string::npos) << report;
}

TEST_F(StageExecutablesTest, SymbolOperandsGetTheirDescriptors) {
  rtl_unit_dump* u =
      unit(0, {}, {BlobSymbol{kStorageUniform, 0, "", false, leaf("u", 11, 16, kUseFully)}});
  sl_RegDesc* d = nullptr;
  // `ok` is the return value and `resolved` says whether a descriptor was filled in. A register
  // operand succeeds without one, so success alone doesn't mean that a symbol was found.
  struct {
    uint8_t kind, cls;
    int32_t symbol;
    bool ok, resolved;
  } const cases[] = {
      {kOperandMemory, kAccessMemorySymbol, 0, true, true},
      {kOperandSymbol, kAccessSymbol, 0, true, true},
      {44, kAccessVertexConstant, 0, true, true},
      {0, kAccessVertexRegister, 0, true, true},  // the dump's form of a vertex-indexed symbol
      {kOperandMemory, kAccessMemoryRegister, 0, true, false},  // the encoder resolves it
      {kOperandRegister, kAccessRegister, 0, true, false},
      {0, kAccessRegister, 0, true, false},
      {kOperandMemory, 8, 0, false, false},
      {kOperandMemory, kAccessMemorySymbol, 1, false, false},  // no such symbol
  };
  for (auto& c : cases) {
    // Clears the fault flag of the pass before. It also empties the descriptor vectors, which is
    // why the descriptor is added again on the next line.
    clearLinkBand();
    d = addDescriptor(kVsUniforms, "u", 8);
    ms_Instruction insn;
    // Puts null in the descriptor slots, so a null found afterwards means the call wrote none.
    std::memset(&insn, 0, sizeof insn);
    insn.record.operands[2] = symbolOperand(c.kind, c.cls, c.symbol, 4);
    testing::internal::CaptureStderr();
    EXPECT_EQ(update_id_for_op(u, &insn, 2), c.ok) << int(c.kind) << "/" << int(c.cls);
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(insn.descriptors[2], c.resolved ? d : nullptr) << int(c.kind) << "/" << int(c.cls);
    // A fault must be raised exactly when the call returns false; the cases left for the encoder
    // stay free of one.
    EXPECT_EQ(link_faulted(), !c.ok) << report;
  }
  // A symbol no descriptor holds is the caller's fault too.
  clearLinkBand();
  ms_Instruction insn;
  std::memset(&insn, 0, sizeof insn);
  insn.record.operands[0] = symbolOperand(kOperandMemory, kAccessMemorySymbol, 0, 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(update_id_for_op(u, &insn, 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("update_id_for_op"), std::string::npos);
}

TEST_F(StageExecutablesTest, DesktopUniformInitialisersAreStoredNotEncoded) {
  rtl_unit_dump* u =
      unit(0, {}, {BlobSymbol{kStorageUniform, 0, "", false, leaf("f", 8, 4, kUseFully)}});
  addDescriptor(kVsUniforms, "f", kRegFileConstantBuffer);
  Uniform_Constant_Register* vs = addUniform(kMapVsUniforms, "f", kBasicFloat, 8, 4);
  // The store comes from a vertex unit, yet the uniform of the same name in the pixel stage must
  // get the value as well. `g` differs in name and the geometry entry in type, and both must stay
  // untouched.
  Uniform_Constant_Register* ps = addUniform(kMapPsUniforms, "f", kBasicFloat, 8, 4);
  Uniform_Constant_Register* other = addUniform(kMapPsUniforms, "g", kBasicFloat, 8, 4);
  Uniform_Constant_Register* dbl = addUniform(kMapGsUniforms, "f", kBasicDouble, 25, 8);
  ms_CodeBuffer cursor{};
  rtl_insn_dump_record store = uniformStore(0, 0x40000000);  // 2.0
  EXPECT_TRUE(update_call_symbol_for_insn(u, &store, &cursor));
  // An unchanged cursor shows that the store became the uniform's initial value and not code that
  // would run with the shader.
  EXPECT_EQ(cursor.count, 0u) << "no instruction for the store";
  for (Uniform_Constant_Register* r : {vs, ps}) {
    EXPECT_EQ(r->hasInitialValue, 1);
    EXPECT_EQ(*static_cast<uint32_t*>(r->valueStorage), 0x40000000u);
  }
  EXPECT_EQ(other->hasInitialValue, 0);
  EXPECT_EQ(dbl->hasInitialValue, 0) << "a double has no word index";
  // A word past the uniform's components is not stored.
  vs->hasInitialValue = 0;
  // A float has 4 bytes, so byte offset 4 is word 1 of a one-word value. The call still succeeds
  // without a fault and simply leaves the uniform alone.
  rtl_insn_dump_record past = uniformStore(4, 7);
  EXPECT_TRUE(update_call_symbol_for_insn(u, &past, &cursor));
  EXPECT_EQ(vs->hasInitialValue, 0);
  EXPECT_EQ(cursor.count, 0u);
  EXPECT_FALSE(link_faulted());
  ms_release(&cursor);
}

// A vector initialiser is one move of a constant vector whose elements sit
// in its sub-records; every element reaches the uniform's value.
TEST_F(StageExecutablesTest, AVectorInitialiserStoresEveryElement) {
  rtl_unit_dump* u =
      unit(0, {}, {BlobSymbol{kStorageUniform, 0, "", false, leaf("v", 11, 16, kUseFully)}});
  addDescriptor(kVsUniforms, "v", kRegFileConstantBuffer);
  Uniform_Constant_Register* vs = addUniform(kMapVsUniforms, "v", kBasicFloat, 11, 16);
  ms_CodeBuffer cursor{};
  rtl_insn_dump_record store = uniformStore(0, 0);
  store.operands[1].kind = kOperandConstVector;
  // The high four bits hold 4, matching the four elements filled in below, and the low bits hold
  // the access class.
  store.operands[1].accessClass = uint8_t(4u << 4 | kAccessImmediate);
  const uint32_t values[4] = {0x3F800000, 0x40000000, 0x40400000, 0x40800000};  // 1 2 3 4
  // Overwrites the zero that uniformStore put in the first element. The four values all differ, so
  // a lost or swapped element would show.
  for (int i = 0; i < 4; ++i) rtl_sub_set_constant(store.operands[1].sub[i], values[i]);
  EXPECT_TRUE(update_call_symbol_for_insn(u, &store, &cursor));
  EXPECT_EQ(cursor.count, 0u);
  EXPECT_EQ(vs->hasInitialValue, 1);
  const auto* words = static_cast<const uint32_t*>(vs->valueStorage);
  EXPECT_EQ(std::vector<uint32_t>(words, words + 4), std::vector<uint32_t>(values, values + 4));
  ms_release(&cursor);
}

TEST_F(StageExecutablesTest, WithTheEsFlagAUniformStoreIsEncoded) {
  // The one setting that differs from the desktop test with the same float store. With it set, the
  // store becomes code and the uniform gets no initial value.
  s->fe.language.glsl_mode_bits = kModeEs;
  rtl_unit_dump* u =
      unit(0, {}, {BlobSymbol{kStorageUniform, 0, "", false, leaf("f", 8, 4, kUseFully)}});
  addDescriptor(kVsUniforms, "f", kRegFileConstantBuffer);
  Uniform_Constant_Register* vs = addUniform(kMapVsUniforms, "f", kBasicFloat, 8, 4);
  ms_CodeBuffer cursor{};
  rtl_insn_dump_record store = uniformStore(0, 0x40000000);
  EXPECT_TRUE(update_call_symbol_for_insn(u, &store, &cursor));
  // Any encoded output is enough here; the exact instruction is not compared.
  EXPECT_GT(cursor.count, 0u);
  EXPECT_EQ(vs->hasInitialValue, 0);
  ms_release(&cursor);
}

TEST_F(StageExecutablesTest, AVertexBodyIsTheEntryRoutineAndTheLabelledFunctions) {
  // main: no records; f: one return record; g: a call of f and no return.
  UnitBlobBuilder b(0);
  rtl_insn_dump_record ret = record(kReturn);
  rtl_insn_dump_record call = record(kCall);
  // Bit 1 alone: the callee is in operand 1 and operand 0 is not used.
  call.operandMask = 2;
  call.operands[1].kind = kOperandSymbol;
  call.operands[1].accessClass = kAccessSymbol;
  // The callee is given by its name in the unit and not by an id, so the label is found at link
  // time. That lets a call in this unit reach a function in another one.
  rtl_sub_set_constant(call.operands[1].sub[0], b.name("f"));
  b.function({"main"}).function({"f", 0, 0, 0, 0, 0, {ret}});
  b.function({"g", 0, 0, 0, 0, 0, {call}});
  attach(kStageKindVertex, keep(b));
  // The ids are main 0, f 1, g 2 and this second f 3, so the call in g has to become `call
  // label3`.
  attach(kStageKindVertex, unit(0, {{"f"}}));  // the call goes to the last f
  addOutput(kMapVsOutputs, 1, 0, 2);
  addOutput(kMapVsOutputs, 3, 5, 1, 0);  // not an output register: no copy

  ASSERT_TRUE(CreateVertexExecutable(program));
  const ShaderExecutable& e = program->vertexExecutable;
  EXPECT_EQ(e.stage, kExecutableStageVertex);
  ASSERT_NE(e.tokens, nullptr);
  EXPECT_EQ(e.tokens[0], kMsVersionVertex);
  EXPECT_EQ(e.tokens[1], e.length) << "the length token counts every token";
  // The entry routine calls main and then copies the outputs, two registers making r1 to o0 and r2
  // to o1. After it come the functions in id order. main and g have no return record and get a
  // `ret` added, while f has its own and must not end up with two.
  EXPECT_EQ(bodyLines(e), (std::vector<std::string>{
                              "call label0.xyzw",
                              "mov o0.xyzw, r1.xyzw",
                              "mov o1.xyzw, r2.xyzw",
                              "ret",
                              "label label0.xyzw",
                              "ret",
                              "label label1.xyzw",
                              "ret",
                              "label label2.xyzw",
                              "call label3.xyzw",
                              "ret",
                              "label label3.xyzw",
                              "ret",
                          }));
  EXPECT_EQ(s->codegen.body.tokens, nullptr) << "the code buffers are released";
}

TEST_F(StageExecutablesTest, GeometryOutputsAreCopiedBeforeEveryEmit) {
  rtl_insn_dump_record emit = record(kEmit);
  // Two emits in a row, since a copy made just once would still look right with a single one.
  attach(kStageKindGeometry, unit(3, {{"main", 0, 0, 0, 0, 0, {emit, emit}}}));
  addOutput(kMapGsOutputs, 4, 1, 1);
  // An arbitrary code whose only job is to turn up unchanged in the code generator's state below.
  program->geometryInputCode = 4;
  ASSERT_TRUE(CreateGeometryExecutable(program));
  const ShaderExecutable& e = program->geometryExecutable;
  EXPECT_EQ(e.stage, kExecutableStageGeometry);
  EXPECT_EQ(e.tokens[0], kMsVersionGeometry);
  EXPECT_EQ(s->codegen.geometryInputPrimitive, 4u);
  // The copies stand inside main, in front of each emit, and the entry routine has none after its
  // call. The vertex stage does the opposite.
  EXPECT_EQ(bodyLines(e), (std::vector<std::string>{
                              "call label0.xyzw",
                              "ret",
                              "label label0.xyzw",
                              "mov o1.xyzw, r4.xyzw",
                              "emit",
                              "mov o1.xyzw, r4.xyzw",
                              "emit",
                              "ret",
                          }));
}

TEST_F(StageExecutablesTest, TheFragmentEntryRoutineCopiesEveryOutput) {
  attach(kStageKindFragment, unit(4, {{"main"}}));
  addOutput(kMapPsOutputs, 1, 0, 1);
  // The vertex test skips an output like this one. Here it is copied, to `r0`, because the
  // fragment routine doesn't look at the file.
  addOutput(kMapPsOutputs, 2, 0, 1, 0);  // copied whatever its file
  // Starts as a copy of the first output and changes only the fields that matter, so its source
  // reads as `x0[3]` in place of a plain register.
  auto* indexed = addMapped<Varying_Output_Register>(kMapPsOutputs);
  *indexed = *mappedAt(kMapPsOutputs, 0);
  indexed->primaryFileIs3 = 1;  // computed in the indexable temporaries
  indexed->reg = 3;
  indexed->secondaryReg = 2;
  addMapped<Varying_Output_Register>(kMapPsOutputs);  // inactive: no copy
  ASSERT_TRUE(CreateFragmentExecutable(program));
  EXPECT_EQ(program->fragmentExecutable.tokens[0], kMsVersionFragment);
  EXPECT_EQ(bodyLines(program->fragmentExecutable), (std::vector<std::string>{
                                                        "call label0.xyzw",
                                                        "mov o0.xyzw, r1.xyzw",
                                                        "mov r0.xyzw, r2.xyzw",
                                                        "mov o2.xyzw, x0[3].xyzw",
                                                        "ret",
                                                        "label label0.xyzw",
                                                        "ret",
                                                    }));
}

TEST_F(StageExecutablesTest, FunctionsTakeTemporariesAfterTheLinksOwn) {
  // The link's variables use 2 registers and 1 indexable register; main and
  // f add 3 + 1 temporaries and 2 + 1 indexable registers, each function
  // starting on a register boundary.
  s->link.alloc.tempCursor = 32;
  s->link.alloc.indexableCursor[0] = 8;
  // The first number is the function's bytes of indexable temporaries and the second its bytes of
  // plain ones. A register has 16 bytes, so the totals of 96 and 64 worked out below give the
  // counts 6 and 4.
  attach(kStageKindVertex, unit(0, {{"main", 20, 40}, {"f", 16, 16}}));
  ASSERT_TRUE(CreateVertexExecutable(program));
  Sm4Program p;
  std::string error;
  ASSERT_TRUE(DisassembleSm4Program(program->vertexExecutable.tokens,
                                    program->vertexExecutable.length, &p, &error))
      << error;
  std::vector<std::string> lines = Sm4Lines(p.instructions);
  std::vector<std::string> declarations;
  for (const std::string& l : lines)
    if (l.rfind("dcl_", 0) == 0) declarations.push_back(l);
  // 32 + 40 -> 72, rounded 80 + 16 = 96 bytes; 8 -> 16 + 20 -> 36, rounded 48 + 16 = 64.
  EXPECT_EQ(declarations, (std::vector<std::string>{"dcl_temps 6", "dcl_indexableTemp x0[4]"}));
}

TEST_F(StageExecutablesTest, AFailingEncoderFailsTheStage) {
  // The create function and the matching executable are held as pointers, so a single loop can run
  // the same checks on both stages.
  struct {
    const char* what;
    bool (*create)(ProgramObject*);
    ShaderExecutable ProgramObject::*executable;
  } const cases[] = {
      {"an instruction outside the tables", CreateFragmentExecutable,
       &ProgramObject::fragmentExecutable},
      {"a sampler the declarations cannot write", CreateVertexExecutable,
       &ProgramObject::vertexExecutable},
  };
  attach(kStageKindFragment, unit(4, {{"main", 0, 0, 0, 0, 0, {record(0x7FFF)}}}));
  attach(kStageKindVertex, unit(0, {{"main"}}));
  auto* sampler = addMapped<Uniform_Constant_Register>(kMapVsSamplers);
  // The basic type is what the declarations can't write. The register count of 1 gives the sampler
  // something to declare, so that the type is reached.
  sampler->basicType = 200;
  sampler->registerCount = 1;
  for (auto& c : cases) {
    clearLinkBand();
    // The vector is started again from null on each pass and holds the one sampler, so the second
    // case doesn't find what the first one left.
    s->link.mappedVectors[kMapVsSamplers] = nullptr;
    ASSERT_TRUE(link_vector_push(&s->link.mappedVectors[kMapVsSamplers], sampler, "VEC", "t"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.create(program)) << c.what;
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(link_faulted()) << c.what;
    // A failed stage leaves its executable empty: no stage, no tokens, and the working buffer
    // released as it is after a success.
    EXPECT_EQ((program->*c.executable).stage, kExecutableStageNone) << c.what;
    EXPECT_EQ((program->*c.executable).tokens, nullptr) << c.what;
    EXPECT_EQ(s->codegen.body.tokens, nullptr) << c.what;
    // Removes the function list of the failed stage before the next one builds its own.
    ResetStageCodeState();
  }
}

}  // namespace
}  // namespace qmtest
