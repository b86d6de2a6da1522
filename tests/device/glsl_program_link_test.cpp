// The compiler's program link feeding the hardware side: the token programs
// of a program that the compiler linked are built into hardware shaders, and
// after a relink, which frees the old token programs, the next hardware link
// builds from the new ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "current_context.h"
#include "device/hw_program.h"
#include "device_gen/device_slot_functions.h"
#include "gl/binding_tables.h"
#include "gl/context.h"
#include "gl/stage_codes.h"
#include "hwlayer/stage_registers.h"
#include "interface/compiler.h"
#include "interface/glsl_interface_impl.h"
#include "interface/thread_state.h"
#include "shaderbackend/compiled_shader.h"
#include "unit_blob_builder.h"

namespace {

constexpr uint8_t kV4SF = 17;
constexpr uint16_t kRtlMove = 20;

qmtest::BlobSymbol vec4(uint32_t storage, const char* name) {
  qmtest::BlobSymbol s;
  s.storage = storage;
  s.type.name = name;
  s.type.useState = kUseFully;
  return s;
}
rtl_operand_descriptor symbolOperand(int32_t index) {
  rtl_operand_descriptor o{};
  o.kind = kOperandMemory;
  o.mode = kV4SF;
  o.accessClass = kAccessMemorySymbol;
  o.sub[0].indexRegister = kNoIndexRegister;
  o.sub[0].symbolIndex = index;
  return o;
}
// A unit whose main moves symbol 1 into symbol 0.
rtl_unit_dump* moveUnit(uint32_t shaderKind, const qmtest::BlobSymbol& to,
                        const qmtest::BlobSymbol& from) {
  rtl_insn_dump_record move{};
  move.opcode = kRtlMove;
  move.mode = kV4SF;
  move.operandMask = 3;
  move.operands[0] = symbolOperand(0);
  move.operands[1] = symbolOperand(1);
  qmtest::UnitBlobBuilder b(shaderKind);
  b.symbol(to).symbol(from).function({"main", 0, 0, 0, 0, 0, {move}});
  const std::vector<uint8_t> bytes = b.build();
  auto* unit = static_cast<rtl_unit_dump*>(malloc(bytes.size()));  // the shader's to free
  if (unit) memcpy(unit, bytes.data(), bytes.size());
  return unit;
}

class GlslProgramLink : public qmtest::CurrentContextTest {
 protected:
  // The compiler's limits on this thread, as the GL side gives them; the
  // thread's own words come back at the end.
  void SetUp() override {
    CurrentContextTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ensure_compiler_thread_state());
    compiler_thread_state* s = current_compiler_thread_state();
    memcpy(saved_.words, s->configuration, sizeof saved_.words);
    OGL_CompilerConfig config{};
    config.words[kOglConfigMaxAttribs] = 16;
    config.words[kOglConfigFragOutputs] = 8;
    for (int k = 0; k < 3; ++k) config.words[kOglConfigUniformBlocks + k] = 12;
    ASSERT_EQ(OGL_Compiler_Initialize(&config), 1);
  }
  void TearDown() override {
    if (gc_) __glQ7ExcDeleteProgram(gc_, &program_.hwProgram);
    if (compilerProgram_) OGL_Compiler_ReleaseProgram(compilerProgram_);
    for (ShaderObject* sh : shaders_) OGL_Compiler_ReleaseShader(sh);
    OGL_Compiler_Initialize(&saved_);
    EglTest::TearDown();
  }
  // A compiler program of a vertex and a fragment shader compiled through
  // the entry (ES 2 when `es`), their units then replaced by ones that write
  // gl_Position and gl_FragColor.
  ProgramObject* compiledProgram(int32_t es) {
    ProgramObject* p = OGL_Compiler_CreateProgram();
    EXPECT_NE(p, nullptr);
    for (int32_t code : {kCreateShaderVertex, kCreateShaderFragment}) {
      ShaderObject* sh = OGL_Compiler_CreateShader(code);
      EXPECT_NE(sh, nullptr);
      if (!sh) continue;
      shaders_.push_back(sh);
      EXPECT_TRUE(OGL_Compiler_ShaderSource(sh, "void main() {}", 0));
      EXPECT_TRUE(OGL_Compiler_CompileShader(sh, 0, es));
      free(sh->unitDump);
      sh->unitDump = code == kCreateShaderVertex
                         ? moveUnit(kShaderKindVertex, vec4(kStorageOutput, "gl_Position"),
                                    vec4(kStorageVertexInput, "gl_Vertex"))
                         : moveUnit(kShaderKindFragment, vec4(kStorageOutput, "gl_FragColor"),
                                    vec4(kStorageUniform, "tint"));
      EXPECT_TRUE(OGL_Compiler_AttachShader(p, sh));
    }
    return p;
  }
  uint32_t hardwareLink(uint32_t serial) {
    program_.linkSerial = serial;
    return __glDeviceCall<kDevLinkProgram>(gc_, &program_, nullptr, nullptr);
  }

  ProgramObject* compilerProgram_ = nullptr;
  std::vector<ShaderObject*> shaders_;
  GLProgramObject program_ = {};
  OGL_CompilerConfig saved_{};
};

TEST_F(GlslProgramLink, LinkedTokenProgramsBuildAndRebuildAfterARelink) {
  for (int32_t es : {0, 1}) {
    SCOPED_TRACE(es ? "ES 2" : "desktop");
    __glQ7ExcDeleteProgram(gc_, &program_.hwProgram);
    if (compilerProgram_) OGL_Compiler_ReleaseProgram(compilerProgram_);
    compilerProgram_ = compiledProgram(es);
    ProgramBindingTables tables{};
    ASSERT_TRUE(OGL_Compiler_LinkProgram(compilerProgram_, 0, es, &tables));
    program_ = {};
    program_.header.compilerObject = compilerProgram_;
    program_.hasStage[kGLStageVertex] = 1;
    program_.hasStage[kGLStageFragment] = 1;
    ASSERT_EQ(hardwareLink(1), 1u);
    const HwShader* vertex = program_.hwProgram->vertex;
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(program_.hwProgram->fragment, nullptr);
    EXPECT_EQ(vertex->compileState->versionWord >> 16, uint32_t(kScProgramVertex));
    EXPECT_EQ(program_.hwProgram->fragment->compileState->versionWord >> 16,
              uint32_t(kScProgramPixel));

    // The compiler relinks (freeing the token programs the hardware shaders
    // were built from); the next hardware link reads only the new ones.
    ASSERT_TRUE(OGL_Compiler_LinkProgram(compilerProgram_, 0, es, &tables));
    ASSERT_EQ(hardwareLink(2), 1u);
    ASSERT_NE(program_.hwProgram->vertex, nullptr);
    EXPECT_EQ(program_.hwProgram->linkSerial, 2u);
  }
}

}  // namespace
