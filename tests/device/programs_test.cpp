// GLSL programs on the hardware side in a real context: linking builds a
// hardware shader per present stage from the compiler's executables, once
// per link serial, and leaves nothing behind when a stage cannot be built;
// the linked query, deletion, the allocations dropped when the program is
// used, and the source prefixes of two applications.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler_program.h"
#include "current_context.h"
#include "device/buffers.h"
#include "device/hw_program.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device_gen/device_slot_functions.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/uniform_storage.h"
#include "hwlayer/resource.h"
#include "hwlayer/stage_registers.h"
#include "interface/compiler.h"
#include "platform/appprofile.h"
#include "platform/cm.h"
#include "shader_tokens.h"
#include "shaderbackend/compiled_shader.h"

namespace {

// Links a GLProgramObject the test fills in itself, so stage flags, executables and link serial
// can be set freely, while the device functions and the context are the real ones. The hardware
// side hangs off program_.hwProgram and is the fixture's to release.
class Programs : public qmtest::CurrentContextTest {
 protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    if (HasFatalFailure()) return;
    savedApp_ = hwc_->head.device.appRecord;
  }
  void TearDown() override {
    if (hwc_) hwc_->head.device.appRecord = savedApp_;
    // The hardware program is released while its context still exists; the base class takes the
    // context down next. Both pointers are tested because a failed SetUp runs TearDown as well.
    if (gc_) __glQ7ExcDeleteProgram(gc_, &program_.hwProgram);
    EglTest::TearDown();
  }

  // The program with the stages given and the executables the stand-in
  // compiler hands out for it (null: the compiler has none for the stage).
  void setStages(bool v, bool g, bool f, bool vExe, bool gExe, bool fExe) {
    program_.hasStage[kGLStageVertex] = v;
    program_.hasStage[kGLStageGeometry] = g;
    program_.hasStage[kGLStageFragment] = f;
    compiler_.set(kExecutableStageVertex, vExe ? &tokens_[0] : nullptr);
    compiler_.set(kExecutableStageGeometry, gExe ? &tokens_[1] : nullptr);
    compiler_.set(kExecutableStageFragment, fExe ? &tokens_[2] : nullptr);
    program_.header.compilerObject = compiler_.get();
    // Serial 0 stands for a failed link, so an unset serial becomes 1; a serial chosen by the test
    // is kept.
    if (!program_.linkSerial) program_.linkSerial = 1;
  }
  // Returns 1 when this call built shaders and 0 both when it failed and when the current serial
  // was already built; linked() tells the two zeros apart.
  uint32_t link(uint32_t* flag = nullptr) {
    return __glDeviceCall<kDevLinkProgram>(gc_, &program_, nullptr, flag);
  }
  uint32_t linked() { return __glDeviceCall<kDevIsProgramLinked>(gc_, &program_); }

  HwAppRecord* savedApp_ = nullptr;
  std::vector<uint32_t> tokens_[3] = {qmtest::vertexProgram20(), qmtest::geometryProgram40(),
                                      qmtest::pixelProgram14()};
  qmtest::CompilerProgram compiler_;
  GLProgramObject program_ = {};
};

TEST_F(Programs, LinkBuildsTheShadersOfThePresentStagesOrNothing) {
  struct Case {
    const char* what;
    bool v, g, f, vExe, gExe, fExe;
    uint32_t result;
  };
  const Case cases[] = {
      {"vertex and fragment", true, false, true, true, false, true, 1},
      {"all three stages", true, true, true, true, true, true, 1},
      {"vertex only", true, false, false, true, false, false, 1},
      {"no vertex executable", true, false, true, false, false, true, 0},
      {"no geometry executable", true, true, true, true, false, true, 0},
      {"no fragment executable", true, true, true, true, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row uses serial 7. Without the deletion, the build of the row before would count as up
    // to date and link would return 0.
    __glQ7ExcDeleteProgram(gc_, &program_.hwProgram);
    program_.linkSerial = 7;
    setStages(c.v, c.g, c.f, c.vExe, c.gExe, c.fExe);
    uint32_t flag = 9;
    EXPECT_EQ(link(&flag), c.result);
    EXPECT_EQ(flag, c.result);
    EXPECT_EQ(linked(), c.result);
    const HwProgram* p = program_.hwProgram;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->built, c.result);
    EXPECT_EQ(p->linkSerial, c.result ? 7u : 0u);
    // Built: one shader per present stage, of its own program type; not
    // built: none survives.
    const bool present[3] = {c.v, c.g, c.f};
    const uint32_t types[3] = {kScProgramVertex, kScProgramGeometry, kScProgramPixel};
    for (int s = 0; s < 3; ++s) {
      HwShader* shader = __glQ7ExcProgramShader(p, s);
      // In the row without a geometry executable the vertex stage has its executable, yet its
      // shader must be null too: a link is all or nothing.
      ASSERT_EQ(shader != nullptr, c.result && present[s]) << s;
      if (shader) {
        // The upper half of the version word holds the program type.
        EXPECT_EQ(shader->compileState->versionWord >> 16, types[s]);
      }
    }
  }
}

TEST_F(Programs, ShadersAreBuiltOncePerLinkSerial) {
  setStages(true, false, true, true, false, true);
  program_.linkSerial = 3;
  ASSERT_EQ(link(), 1u);
  HwShader* vertex = program_.hwProgram->vertex;
  // The serial is copied because the relink may free this shader and the new one may get the same
  // address; comparing pointers would then prove nothing.
  const uint32_t serial = vertex->serial;
  // The same link again: nothing to do, the shaders stay.
  uint32_t flag = 9;
  EXPECT_EQ(link(&flag), 0u);
  EXPECT_EQ(flag, 0u);
  EXPECT_EQ(program_.hwProgram->vertex, vertex);
  EXPECT_EQ(linked(), 1u);
  // A new link rebuilds them.
  program_.linkSerial = 4;
  EXPECT_EQ(link(), 1u);
  ASSERT_NE(program_.hwProgram->vertex, nullptr);
  EXPECT_NE(program_.hwProgram->vertex->serial, serial);
  EXPECT_EQ(program_.hwProgram->linkSerial, 4u);
  // A failed relink (serial 0) leaves no shaders of the old link and the
  // program no longer linked.
  program_.linkSerial = 0;
  // setStages is not called again before this link, as it would turn serial 0 into 1.
  EXPECT_EQ(link(), 0u);
  EXPECT_EQ(linked(), 0u);
  EXPECT_EQ(program_.hwProgram->vertex, nullptr);
  EXPECT_EQ(program_.hwProgram->fragment, nullptr);
}

TEST_F(Programs, LinkedQueryAndDeletion) {
  EXPECT_EQ(__glDeviceCall<kDevProgramNop>(gc_), 1u);
  EXPECT_EQ(linked(), 0u);  // no record
  setStages(true, false, true, true, false, false);
  EXPECT_EQ(link(), 0u);
  EXPECT_EQ(linked(), 0u);  // a record, not built
  // The serial is still 1: a failed build is not remembered as done, so the same serial builds
  // now.
  setStages(true, false, true, true, false, true);
  EXPECT_EQ(link(), 1u);
  EXPECT_EQ(linked(), 1u);
  __glDeviceCall<kDevDeleteProgram>(gc_, &program_.hwProgram);
  EXPECT_EQ(program_.hwProgram, nullptr);
  EXPECT_EQ(linked(), 0u);
  __glDeviceCall<kDevDeleteProgram>(gc_, &program_.hwProgram);  // null: nothing
  __glDeviceCall<kDevDeleteProgram>(gc_, nullptr);
}

TEST_F(Programs, UseDropsTheProgramsAllocationsFromTheEngineTables) {
  setStages(true, false, true, true, false, true);
  ASSERT_EQ(link(), 1u);
  HwBuffer* uniform = __glDeviceCall<kDevCreateBindableUniform>(gc_, 64u);
  ASSERT_NE(uniform, nullptr);
  ASSERT_NE(__glQ7ExcBufferResource(uniform), nullptr);
  // The chain from a program to a buffer is built by hand: uniform slot, handle, storage, hardware
  // buffer.
  GLBufferObject storage{};
  storage.hw = uniform;
  storage.size = 64;
  GLUniformHandle handle{};
  handle.alias = 1;
  handle.storage = &storage;
  program_.uniformSlots[kGLStageFragment][14].handle = &handle;

  CommandManager* cm = hwc_->head.commandManager;
  CmPatchLookup* lookup = cm->engines[cm->activeEngine].patchLookup;
  ASSERT_TRUE(lookup && lookup->entries && lookup->entryCount >= 3);
  __SvcAllocation* code =
      program_.hwProgram->vertex->compileState->currentVariant->codeAllocation.allocation;
  __SvcAllocation* buffer = __glQ7ExcBufferResource(uniform)->allocations[0].allocation;
  // An address the program does not own, used as a foreign key in the table.
  __SvcAllocation* other = reinterpret_cast<__SvcAllocation*>(&storage);
  ASSERT_NE(buffer, nullptr);
  // Entries 0 and 2 belong to the program, through its uniform buffer and its vertex shader's
  // code; entry 1 must survive between them.
  lookup->entries[0] = {buffer, 16, 0};
  lookup->entries[1] = {other, 32, 0};
  lookup->entries[2] = {code, 48, 0};
  EXPECT_EQ(__glDeviceCall<kDevUseProgram>(gc_, &program_), 1u);
  EXPECT_EQ(lookup->entries[0].allocation, nullptr);
  EXPECT_EQ(lookup->entries[1].allocation, other);
  if (code) {
    EXPECT_EQ(lookup->entries[2].allocation, nullptr);
  }
  // The made-up allocation is taken out of the live table before other context code can meet it.
  lookup->entries[1] = {};
  EXPECT_EQ(__glDeviceCall<kDevUseProgram>(gc_, nullptr), 1u);
  // handle and storage are locals; the slot must not point at them when the test returns.
  program_.uniformSlots[kGLStageFragment][14].handle = nullptr;
  __glDeviceCall<kDevDeleteBindableUniform>(gc_, uniform);
}

TEST_F(Programs, SourcePrefixesByApplication) {
  const std::string longSource(54508, 'x');
  const std::string bitEncoding = "#version 150\r#extension GL_ARB_shader_bit_encoding: enable\r";
  struct Case {
    uint32_t app;
    std::string source;
    uint32_t length;
    std::string prefix;  // empty: the text is left alone
  };
  // Application 115 gets its prefix for the 54508-character source without a #version line, not
  // for the 13-character one; 122 gets its prefix when the text has no #version line. The fifth
  // row overwrites the first 12 characters, so the length stays 54508 and #version alone decides.
  const Case cases[] = {
      {115, longSource, 54508, bitEncoding},
      {115, "void main(){}", 13, ""},
      {122, "void main(){}", 13, "#version 150\r"},
      {122, "#version 120\nvoid main(){}", 26, ""},
      {115, "#version 130" + longSource.substr(12), 54508, ""},
      {0, "void main(){}", 13, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app);
    // Static, because the context keeps the pointer beyond one turn of the loop, until TearDown
    // restores the saved record.
    static HwAppRecord app{};
    app.applicationId = c.app;
    hwc_->head.device.appRecord = &app;
    // The text comes from the context's allocator, since the call may replace the buffer and the
    // test frees whichever one it gets back.
    char* text = static_cast<char*>(gc_->imports.malloc(nullptr, c.source.size() + 1));
    ASSERT_NE(text, nullptr);
    std::memcpy(text, c.source.c_str(), c.source.size() + 1);
    char* before = text;
    __glDeviceCall<kDevShaderSource>(gc_, &text, c.length);
    EXPECT_EQ(std::string(text), c.prefix + c.source);
    if (c.prefix.empty()) {
      EXPECT_EQ(text, before);
    }
    gc_->imports.free(nullptr, text);
  }
  char* none = nullptr;
  __glDeviceCall<kDevShaderSource>(gc_, &none, 0);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
