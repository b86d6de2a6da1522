// EXT vertex shaders on the hardware side, in a real context: symbols and
// their limits, bound parameters, register assignment, the translated token
// program (as text, and run where the values matter), refused definitions,
// and the release of everything a shader holds.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <string>
#include <vector>

#include "current_context.h"
#include "ext_vertex_shader_fixture.h"
#include "device/ext_vertex_shader.h"
#include "device/ffx_programs.h"
#include "device/ffx_state_items.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "../shaderbackend/readers_agree.h"
#include "sm3_disassembler.h"
#include "vs2_interpreter.h"

namespace {

using exttest::ExtShader;
using exttest::kOut;

TEST_F(ExtShader, SymbolLimitsAndUnsupportedArguments) {
  // Locals: 15 at most; a sixteenth fails.
  EXPECT_EQ(gen(GL_VECTOR_EXT, GL_LOCAL_EXT, 16), 0u);
  // The index starts at 0, so the refused request for 16 reserved nothing.
  const uint32_t first = gen(GL_VECTOR_EXT, GL_LOCAL_EXT, 15);
  EXPECT_EQ(first, 0x80000000u);
  EXPECT_EQ(gen(GL_SCALAR_EXT, GL_LOCAL_EXT), 0u);
  // Invariants: 255 fit, the 256th fails.
  EXPECT_EQ(gen(GL_VECTOR_EXT, GL_INVARIANT_EXT, 255), 0x40000000u);
  // Variants come next and still start at index 0: each storage class numbers its symbols
  // separately.
  EXPECT_EQ(gen(GL_VECTOR_EXT, GL_INVARIANT_EXT), 0u);
  // Matrices take four registers: the next id moves on by four.
  EXPECT_EQ(gen(GL_MATRIX_EXT, GL_VARIANT_EXT), 0x20000000u);
  EXPECT_EQ(gen(GL_VECTOR_EXT, GL_VARIANT_EXT), 0x20000004u);
  // The storage index is 5 where the running index is 4, so one cannot stand in for the other.
  EXPECT_EQ(record(0x20000004)->storageIndex, 5u);
  EXPECT_EQ(__glQ7ExcExtSymbolMask(*record(0x20000004)), 0u);
  EXPECT_EQ(__glQ7ExcExtSymbolMask(*record(first)), 15u);
  const uint32_t lc = gen(GL_SCALAR_EXT, GL_LOCAL_CONSTANT_EXT);
  EXPECT_EQ(lc, 0x60000000u);
  EXPECT_EQ(record(lc)->storageIndex, 256u);
  EXPECT_EQ(record(lc)->byte10, 242u);
  EXPECT_EQ(__glQ7ExcExtSymbolSwizzle(*record(lc)), 0u);

  // GL_FLOAT is a real enum but no symbol type, storage class or range. Each call puts it in one
  // position and keeps the other arguments good, so a refusal points at that one check.
  EXPECT_EQ(gen(GL_FLOAT, GL_VARIANT_EXT), 0u);
  EXPECT_EQ(gen(GL_VECTOR_EXT, GL_FLOAT), 0u);
  EXPECT_EQ(__glDeviceCall<kDevGenSymbolsEXT>(gc_, def_, shader_, uint32_t(GL_VECTOR_EXT),
                                              uint32_t(GL_VARIANT_EXT), uint32_t(GL_FLOAT), 1u),
            0u);
}

TEST_F(ExtShader, BoundParametersMapToStateItems) {
  // The swizzle byte holds two bits per component, x lowest: 0xE4 is xyzw, 0x00 is x throughout,
  // 0xAA is z and 0xFF is w. The texture generation items step by eight per unit, with object
  // planes four after eye planes and the coordinate added last, so unit 1, coordinate 2, object
  // plane gives 1440 + 8 + 4 + 2.
  const struct {
    uint32_t id, item, swizzle;
  } cases[] = {
      {__glDeviceCall<kDevBindLightParameterEXT>(gc_, uint32_t(GL_LIGHT2), uint32_t(GL_DIFFUSE)),
       __glQ7ExcLightItem(2, 1), 0xE4},
      {__glDeviceCall<kDevBindLightParameterEXT>(gc_, uint32_t(GL_LIGHT0), uint32_t(GL_SPOT_CUTOFF)),
       __glQ7ExcLightItem(0, 5), 0xFF},
      {__glDeviceCall<kDevBindMaterialParameterEXT>(gc_, 1u, uint32_t(GL_SHININESS)), 521, 0x00},
      {__glDeviceCall<kDevBindTexGenParameterEXT>(gc_, 1u, 2u, uint32_t(GL_OBJECT_PLANE)),
       1440 + 8 + 4 + 2, 0xE4},
      {__glDeviceCall<kDevBindTexGenParameterEXT>(gc_, 3u, 1u, uint32_t(GL_EYE_PLANE)),
       1440 + 24 + 1, 0xE4},
      {__glDeviceCall<kDevBindTextureUnitParameterEXT>(gc_, uint32_t(GL_TEXTURE3),
                                                       uint32_t(GL_TEXTURE_MATRIX)),
       1040 + 48, 0xE4},
      {__glDeviceCall<kDevBindParameterEXT>(gc_, uint32_t(GL_FOG_END)), 990, 0xAA},
      {__glDeviceCall<kDevBindParameterEXT>(gc_, uint32_t(GL_CLIP_PLANE0 + 5)), 1509, 0xE4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    // Checked fatally because a refused bind returns 0, for which record() gives a null pointer
    // that the next line would dereference.
    ASSERT_EQ(c.id >> 29, 6u);
    // The item sits in the low 16 bits and the swizzle above it: GL_FOG_END gives 990 with 0xAA on
    // top, 0x00AA03DE.
    EXPECT_EQ(record(c.id)->storageIndex, c.item | c.swizzle << 16);
  }
  // The same key again gives the same symbol.
  EXPECT_EQ(__glDeviceCall<kDevBindParameterEXT>(gc_, uint32_t(GL_FOG_END)), cases[6].id);
  // Keys that cannot be bound give 0: a fog mode, an emission asked of a light rather than a
  // material, and a texture unit of 8.
  EXPECT_EQ(__glDeviceCall<kDevBindParameterEXT>(gc_, uint32_t(GL_FOG_MODE)), 0u);
  EXPECT_EQ(__glDeviceCall<kDevBindLightParameterEXT>(gc_, uint32_t(GL_LIGHT0), uint32_t(GL_EMISSION)), 0u);
  EXPECT_EQ(__glDeviceCall<kDevBindTexGenParameterEXT>(gc_, 8u, 0u, uint32_t(GL_EYE_PLANE)), 0u);
}

TEST_F(ExtShader, AttenuationsOfOneLightShareARegister) {
  const uint32_t v = gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
  const uint32_t r = gen(GL_VECTOR_EXT, GL_LOCAL_EXT);
  const uint32_t kc = __glDeviceCall<kDevBindLightParameterEXT>(gc_, uint32_t(GL_LIGHT1),
                                                                uint32_t(GL_CONSTANT_ATTENUATION));
  const uint32_t kq = __glDeviceCall<kDevBindLightParameterEXT>(gc_, uint32_t(GL_LIGHT1),
                                                                uint32_t(GL_QUADRATIC_ATTENUATION));
  // Two symbols, but one state item: they differ only in the component they select, so the program
  // below reads c0.x and c0.z and spends one constant register.
  ASSERT_NE(kc, kq);
  ASSERT_EQ(end({op(GL_OP_ADD_EXT, r, kc, kq), op(GL_OP_MUL_EXT, kOut | GL_OUTPUT_VERTEX_EXT, v, r)}), 1u);
  EXPECT_EQ(text(),
            "vs_2_0\n"
            "dcl_position v0\n"
            "add r0, c0.x, c0.z\n"
            "mul oPos, v0, r0\n"
            "end");
  const FfExtShaderWriter* w = shader_->writer;
  // The map is kept both ways, from item to constant slot and from slot back to item, and the two
  // must agree.
  EXPECT_EQ(w->bindings.slot[__glQ7ExcLightItem(1, 4)], 0);
  EXPECT_EQ(w->itemOfSlot[0], int32_t(__glQ7ExcLightItem(1, 4)));
  EXPECT_EQ(w->bindings.lightWords[1], 0x2e0u);
  // Only light 1 is bound, so this is one more than the highest light index and not the number of
  // lights in use.
  EXPECT_EQ(w->bindings.lightCount, 2u);
  EXPECT_EQ(w->hasBoundState, 1u);
  EXPECT_NE(w->shader, nullptr);
  EXPECT_TRUE(shader_->flags & kGLExtShaderValid);
  EXPECT_EQ(shader_->attributeMask, 1u);
}

TEST_F(ExtShader, RoundSubAndClampCompute) {
  // The three invariants take c0 to c2 in order, which the text checks and the constants loaded
  // below rely on.
  const uint32_t inv = gen(GL_VECTOR_EXT, GL_INVARIANT_EXT, 3);
  const uint32_t a = inv, b = inv + 1, c = inv + 2;
  ASSERT_EQ(end({op(GL_OP_ROUND_EXT, kOut | GL_OUTPUT_COLOR0_EXT, a),
                 op(GL_OP_SUB_EXT, kOut | GL_OUTPUT_COLOR1_EXT, a, b),
                 op(GL_OP_CLAMP_EXT, kOut | GL_OUTPUT_TEXTURE_COORD0_EXT, a, c, b),
                 op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_VERTEX_EXT, a)}),
            1u);
  const std::string t = text();
  // Rounding is floor(x + 0.5), built as the sum less its fraction. The whole text is not
  // compared, only the lines for each operation, each of which must stay together and in order.
  EXPECT_NE(t.find("add r0, c0, c3.y\nfrc r1, r0\nadd oD0, r0, -r1\n"), std::string::npos) << t;
  // Subtraction has no instruction of its own here; it becomes an add with the second source
  // negated.
  EXPECT_NE(t.find("add oD1, c0, -c1\n"), std::string::npos) << t;
  EXPECT_NE(t.find("max r0, c0, c2\nmin oT0, r0, c1\n"), std::string::npos) << t;

  qmtest::Vs2Io io = {};
  // Only c0 to c2 are loaded, so the rounding constant in c3 has to come from the program itself.
  // The third component goes 0.25 + 0.5 = 0.75, less its fraction 0.75, which is 0.
  const float av[4] = {2.5f, -1.5f, 0.25f, 7.0f}, bv[4] = {1, 1, 1, 1}, cv[4] = {3, 3, 3, 3};
  std::memcpy(io.constants[0], av, 16);
  std::memcpy(io.constants[1], bv, 16);
  std::memcpy(io.constants[2], cv, 16);
  ASSERT_TRUE(run(&io));
  EXPECT_FLOAT_EQ(io.attr[0][0], 3.0f);   // 2.5 rounds to 3
  EXPECT_FLOAT_EQ(io.attr[0][1], -1.0f);  // -1.5 + 0.5 = -1
  EXPECT_FLOAT_EQ(io.attr[0][2], 0.0f);
  // 2.5 - 1 through the negated add.
  EXPECT_FLOAT_EQ(io.attr[1][0], 1.5f);
  // B (3) above C (1): the clamp gives C.
  EXPECT_FLOAT_EQ(io.tex[0][0], 1.0f);
}

TEST_F(ExtShader, UnusedVariantFreesItsRegisterAndFogWritesX) {
  // Three variants are generated but v + 1 is never named by an operation, so its used bit stays
  // clear and v + 2 moves down into input register v1.
  const uint32_t v = gen(GL_VECTOR_EXT, GL_VARIANT_EXT, 3);
  ASSERT_EQ(end({op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_VERTEX_EXT, v),
                 op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_FOG_EXT, v + 2)}),
            1u);
  EXPECT_EQ(text(),
            "vs_2_0\n"
            "dcl_position v0\n"
            "dcl_normal v1\n"
            "mov oPos, v0\n"
            "mov oFog.x, v1\n"
            "end");
  // 256 marks a symbol that was given no register.
  EXPECT_EQ(__glQ7ExcExtSymbolRegister(*record(v + 1)), 256u);
  // The mask goes by variant index, not by register: bits 0 and 2 give 5. The input map links the
  // two, sending attribute 2 to register 1 and attribute 1 to -1 for none.
  EXPECT_EQ(shader_->attributeMask, 0x5u);
  EXPECT_EQ(shader_->writer->inputMap[2], 1);
  EXPECT_EQ(shader_->writer->inputMap[1], -1);
}

// The translated programs read through the back end's token reader into IL
// that agrees with the test-support decoder.
TEST_F(ExtShader, TranslatedProgramsReadIntoIl) {
  const uint32_t inv = gen(GL_VECTOR_EXT, GL_INVARIANT_EXT, 3);
  const uint32_t v = gen(GL_VECTOR_EXT, GL_VARIANT_EXT, 2);
  const uint32_t a = inv, b = inv + 1, c = inv + 2;
  // The mix covers helper temporaries, a negated source, a three-source instruction, and both
  // constant and vertex inputs. Values are not checked here; a failed end must stop the test, as
  // there would be no program to read.
  ASSERT_EQ(end({op(GL_OP_ROUND_EXT, kOut | GL_OUTPUT_COLOR0_EXT, a),
                 op(GL_OP_SUB_EXT, kOut | GL_OUTPUT_COLOR1_EXT, a, b),
                 op(GL_OP_CLAMP_EXT, kOut | GL_OUTPUT_TEXTURE_COORD0_EXT, a, c, b),
                 op(GL_OP_MADD_EXT, kOut | GL_OUTPUT_TEXTURE_COORD1_EXT, v, a, v + 1),
                 op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_VERTEX_EXT, v)}),
            1u);
  readtest::expectReadAgrees(tokens(), "round, sub, clamp, madd and mov");
}

TEST_F(ExtShader, SwizzleTakesConstantsFromTheFixedConstant) {
  const uint32_t v = gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
  // 24 is below GL_OP_INDEX_EXT, so op() stores it as the row unchanged. The selectors are filled
  // in by the device call that follows, which must come before end() copies the record.
  GLExtOpRecord s = op(24, kOut | GL_OUTPUT_VERTEX_EXT, v);
  ASSERT_EQ(__glDeviceCall<kDevSwizzleEXT>(gc_, uint32_t(GL_Y_EXT), uint32_t(GL_NEGATIVE_X_EXT),
                                           uint32_t(GL_ONE_EXT), uint32_t(GL_NEGATIVE_ONE_EXT), &s),
            1u);
  ASSERT_EQ(end({s}), 1u);
  qmtest::Vs2Io io = {};
  // z and w of the input stay 0, so the 1 and -1 in the result can only come from the constant
  // selectors. With x = 5 and y = 6 the position is (6, -5, 1, -1).
  io.inputs[0][0] = 5;
  io.inputs[0][1] = 6;
  ASSERT_TRUE(run(&io));
  EXPECT_FLOAT_EQ(io.rast[0][0], 6);
  EXPECT_FLOAT_EQ(io.rast[0][1], -5);
  EXPECT_FLOAT_EQ(io.rast[0][2], 1);
  EXPECT_FLOAT_EQ(io.rast[0][3], -1);
  // An invalid selector marks the bound shader.
  GLExtOpRecord bad = {};
  // The call is given no shader, so the error lands on whichever one is bound; SetUp bound
  // shader_.
  EXPECT_EQ(__glDeviceCall<kDevSwizzleEXT>(gc_, uint32_t(GL_X_EXT), 0u, 0u, 0u, &bad), 0u);
  EXPECT_TRUE(shader_->flags & kGLExtShaderError);
}

TEST_F(ExtShader, OversizedDefinitionsAreRefused) {
  // 255 local constants: 1,530 declaration tokens do not fit in 1,280.
  const uint32_t lc = gen(GL_VECTOR_EXT, GL_LOCAL_CONSTANT_EXT, 255);
  ASSERT_NE(lc, 0u);
  std::vector<GLExtOpRecord> ops;
  for (uint32_t i = 0; i < 255; ++i) {
    // Row 28 gives a local constant its value, so the symbol goes in as the result and the numbers
    // travel in values.
    GLExtOpRecord d = op(28, lc + i, 0);
    d.values[0] = float(i);
    ops.push_back(d);
    ops.push_back(op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_VERTEX_EXT, lc + i));
  }
  EXPECT_EQ(end(ops), 0u);
  EXPECT_TRUE(shader_->flags & kGLExtShaderError);
  EXPECT_EQ(shader_->writer->shader, nullptr);
  // The tokens behind the buffer's end are untouched (ASan would report a write there).
}

TEST_F(ExtShader, TooManyInstructionsAreRefused) {
  const uint32_t v = gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
  // op() runs once and its record is copied 460 times. At three tokens a move that is 1,380
  // instruction tokens, with no constants involved, so the instruction side causes the refusal.
  std::vector<GLExtOpRecord> ops(460, op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_VERTEX_EXT, v));
  EXPECT_EQ(end(ops), 0u);
  EXPECT_TRUE(shader_->flags & kGLExtShaderError);
}

TEST_F(ExtShader, ConstantsBeyondTheFileAreRefused) {
  const uint32_t inv = gen(GL_VECTOR_EXT, GL_INVARIANT_EXT, 200);
  const uint32_t lc = gen(GL_VECTOR_EXT, GL_LOCAL_CONSTANT_EXT, 100);
  std::vector<GLExtOpRecord> ops;
  // use() sets the used bit without adding an operation. The program is a single move, yet it asks
  // for 300 constant registers where vs_2_0 guarantees 256, so size in tokens is not what refuses
  // it.
  for (uint32_t i = 0; i < 200; ++i) use({inv + i});
  for (uint32_t i = 0; i < 100; ++i) use({lc + i});
  ops.push_back(op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_VERTEX_EXT, inv));
  EXPECT_EQ(end(ops), 0u);
  EXPECT_TRUE(shader_->flags & kGLExtShaderError);
}

TEST_F(ExtShader, ValidateCompilesOwedDefinitionsAndReportsConstantChanges) {
  const uint32_t v = gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
  ASSERT_EQ(end({op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_VERTEX_EXT, v)}), 1u);
  // Straight after a successful end nothing is owed, so validation reports 0.
  EXPECT_EQ(__glDeviceCall<kDevValidateVertexShaderEXT>(gc_, shader_), 0u);
  FfExtShaderWriter* w = shader_->writer;
  // Stands for a constant that changed since the last validation. The change is reported once: the
  // next call returns 1 and catches up, and the one after returns 0.
  ++w->constantSerial;
  EXPECT_EQ(__glDeviceCall<kDevValidateVertexShaderEXT>(gc_, shader_), 1u);
  EXPECT_EQ(__glDeviceCall<kDevValidateVertexShaderEXT>(gc_, shader_), 0u);
  // Setting a local constant must also leave the seen serial level with the current one, or the
  // next validation would report a change.
  EXPECT_EQ(__glDeviceCall<kDevSetLocalConstantEXT>(gc_, shader_), 1u);
  EXPECT_EQ(w->seenConstantSerial, w->constantSerial);
}

TEST_F(ExtShader, DrawTimeUploadsInvariantsLocalsAndBoundState) {
  const uint32_t inv = gen(GL_VECTOR_EXT, GL_INVARIANT_EXT);
  const uint32_t lc = gen(GL_VECTOR_EXT, GL_LOCAL_CONSTANT_EXT);
  const uint32_t fog = __glDeviceCall<kDevBindParameterEXT>(gc_, uint32_t(GL_FOG_COLOR));
  const uint32_t r = gen(GL_VECTOR_EXT, GL_LOCAL_EXT);
  // All three sources have to be read by the program, since a symbol that is not used would get no
  // register and nothing would be uploaded for it.
  ASSERT_EQ(end({op(GL_OP_ADD_EXT, r, inv, lc), op(GL_OP_ADD_EXT, kOut | GL_OUTPUT_VERTEX_EXT, r, fog)}), 1u);
  // The fog colour goes outside 0 to 1 on purpose, so that clamping on the way to the constant
  // file would show.
  const float iv[4] = {1, 2, 3, 4}, lv[4] = {5, 6, 7, 8}, fc[4] = {2.0f, -1.0f, 0.5f, 1.0f};
  std::memcpy(def_->invariantValues[0], iv, 16);
  std::memcpy(shader_->localValues[0], lv, 16);
  std::memcpy(gc_->state.fog.color, fc, 16);
  __glQ7ExcValidateVertexShaderStateEXT(gc_, 0x1800);
  EXPECT_EQ(hwc_->shaderValidation.boundVertex, shader_->writer->shader);
  EXPECT_EQ(hwc_->ffFragment.key.coordLayout & 0xFFFFFF, 0x924924u);
  // Constants are not laid out in the order they were generated: the invariant is in c0, the bound
  // fog colour in c1 and the local constant in c2. The pointer is kept for the checks after the
  // later validations.
  const float(*slots)[4] = hwc_->vertexConstantFile.slots;
  EXPECT_EQ(std::memcmp(slots[0], iv, 16), 0);
  EXPECT_EQ(std::memcmp(slots[2], lv, 16), 0);
  EXPECT_EQ(std::memcmp(slots[1], fc, 16), 0);  // fog colour as stored, not clamped
  EXPECT_TRUE(hwc_->vertexStageDirty & kFfStageConstantsChanged);

  // Changed invariants only on 0x40.
  def_->invariantValues[0][0] = 9;
  __glQ7ExcValidateVertexShaderStateEXT(gc_, 0x40);
  EXPECT_FLOAT_EQ(slots[0][0], 1);
  def_->invariantChanged[0] = 1;
  __glQ7ExcValidateVertexShaderStateEXT(gc_, 0x40);
  EXPECT_FLOAT_EQ(slots[0][0], 9);
}

TEST_F(ExtShader, DeletionAndContextDestructionFreeEverything) {
  const uint32_t v = gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
  ASSERT_EQ(end({op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_VERTEX_EXT, v)}), 1u);
  // Puts the shader in use first, so that deletion has bindings to clear. Otherwise the null
  // checks below would prove little.
  __glQ7ExcValidateVertexShaderStateEXT(gc_, 0x1800);
  // TearDown deletes shader_ again, so the call also has to accept a shader whose writer is
  // already gone.
  ASSERT_EQ(__glDeviceCall<kDevDeleteVertexShaderEXT>(gc_, shader_), 1u);
  EXPECT_EQ(shader_->writer, nullptr);
  EXPECT_EQ(hwc_->shaderValidation.boundVertex, nullptr);
  EXPECT_EQ(hwc_->program.vertexInputMap, nullptr);
  // The default shader got its writer at creation; it goes with the context
  // (a leak shows under the sanitizers).
  EXPECT_NE(def_->defaultShader.writer, nullptr);
  def_->bound = &def_->defaultShader;
  ASSERT_EQ(__glDeviceCall<kDevBeginVertexShaderEXT>(gc_, &def_->defaultShader), 1u);
  // gen() still passes shader_, but variant records live in the shared definition state, so the id
  // also serves the default shader.
  const uint32_t d = gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
  def_->ops = nullptr;
  GLExtOpRecord m = op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_VERTEX_EXT, d);
  // end() always ends shader_, so the operation list is set by hand here. It points at a local
  // record and has to be cleared before the test returns, because the context outlives it.
  def_->ops = &m;
  def_->opCount = 1;
  EXPECT_EQ(__glDeviceCall<kDevEndVertexShaderEXT>(gc_, &def_->defaultShader), 1u);
  def_->ops = nullptr;
  def_->opCount = 0;
}

}  // namespace

namespace {

using exttest::ExtShader;
using exttest::kOut;

// The end of a definition on its own: a complete definition compiles and
// leaves a valid shader with its token program; an incomplete one (a
// failing operation, no writer) leaves the error bit and nothing compiled;
// a definition begun again before its end keeps only what the last begin
// started, and each end counts one more definition.
TEST_F(ExtShader, EndCompletesRefusesAndRedefines) {
  const uint32_t v = gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
  FfExtShaderWriter* w = shader_->writer;
  // Taken before the first end, so the later counts are relative and do not depend on what SetUp
  // did.
  const uint32_t serial = w->definitionSerial;
  ASSERT_EQ(end({op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_VERTEX_EXT, v)}), 1u);
  EXPECT_TRUE(shader_->flags & kGLExtShaderValid);
  EXPECT_FALSE(shader_->flags & kGLExtShaderError);
  EXPECT_NE(w->shader, nullptr);
  EXPECT_EQ(w->definitionSerial, serial + 1);
  EXPECT_EQ(shader_->attributeMask, 1u) << "variant 0 is attribute 0";
  std::vector<uint32_t> t = tokens();
  ASSERT_GE(t.size(), 2u);
  // The first token carries the shader type in its high half, 0xFFFE for a vertex shader, and the
  // version below, 2.0. The last token is the end marker.
  EXPECT_EQ(t.front(), 0xFFFE0200u) << "vs_2_0";
  EXPECT_EQ(t.back(), 0x0000FFFFu);

  // Begun again inside the definition: the first begin's cursor is reset,
  // and the end translates the ops it is given, once.
  ASSERT_EQ(__glDeviceCall<kDevBeginVertexShaderEXT>(gc_, shader_), 1u);
  ASSERT_EQ(__glDeviceCall<kDevBeginVertexShaderEXT>(gc_, shader_), 1u);
  // Begin empties the token buffer, so the earlier program cannot run on into the new one.
  EXPECT_EQ(w->tokens.declarationBytes + w->tokens.instructionBytes, 0u);
  // Variants outlive a begin: v from the first definition can still be named, and v2 takes the
  // next index. That gives attribute bits 0 and 1, the mask of 3 below.
  const uint32_t v2 = gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
  ASSERT_EQ(end({op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_VERTEX_EXT, v2),
                 op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_COLOR0_EXT, v)}),
            1u);
  // Two begins and one successful end add only one.
  EXPECT_EQ(w->definitionSerial, serial + 2);
  EXPECT_EQ(shader_->attributeMask, 3u);
  EXPECT_GT(tokens().size(), t.size());

  // A failing operation: the error bit, the valid bit gone, nothing kept.
  ASSERT_EQ(__glDeviceCall<kDevBeginVertexShaderEXT>(gc_, shader_), 1u);
  std::vector<GLExtOpRecord> tooMany(460, op(GL_OP_MOV_EXT, kOut | GL_OUTPUT_VERTEX_EXT, v));
  EXPECT_EQ(end(tooMany), 0u);
  EXPECT_TRUE(shader_->flags & kGLExtShaderError);
  EXPECT_FALSE(shader_->flags & kGLExtShaderValid);
  // The program from the previous good definition is dropped too, so a failed redefinition does
  // not fall back to it.
  EXPECT_EQ(w->shader, nullptr);
  EXPECT_EQ(w->tokens.declarationBytes + w->tokens.instructionBytes, 0u);
  // A refused end does not advance the serial; only successful ones count.
  EXPECT_EQ(w->definitionSerial, serial + 2);

  // A shader that never got a writer: refused, and no crash.
  GLVertexShaderEXT bare{};
  bare.name = 2;
  EXPECT_EQ(__glDeviceCall<kDevEndVertexShaderEXT>(gc_, &bare), 0u);
  EXPECT_TRUE(bare.flags & kGLExtShaderError);
  // A null shader has no flags to mark, so the return value is the only sign of refusal.
  EXPECT_EQ(__glDeviceCall<kDevEndVertexShaderEXT>(gc_, static_cast<GLVertexShaderEXT*>(nullptr)), 0u);
}

// A matrix invariant times a variant into the position compiles on the
// context's chip (one FMAC per row, each writing its own component).
TEST_F(ExtShader, MultiplyMatrixCompiles) {
  // One id stands for all four rows, and the operation names just that id.
  const uint32_t m = gen(GL_MATRIX_EXT, GL_INVARIANT_EXT);
  const uint32_t v = gen(GL_VECTOR_EXT, GL_VARIANT_EXT);
  ASSERT_NE(m, 0u);
  ASSERT_EQ(end({op(GL_OP_MULTIPLY_MATRIX_EXT, kOut | GL_OUTPUT_VERTEX_EXT, m, v)}), 1u) << text();
  EXPECT_TRUE(shader_->flags & kGLExtShaderValid);
  EXPECT_NE(shader_->writer->shader, nullptr);
  // The product stays a single m4x4 in the token program and is not written out as four dot
  // products.
  EXPECT_NE(text().find("m4x4"), std::string::npos) << text();
}

}  // namespace
