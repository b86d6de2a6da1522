// Program selection: the stage modes from the program dirty word and the
// enabled program kinds, the GLSL shaders and maps taken from the current
// program, the return to the fixed-function emulation, the unit marks of a
// new fragment stage and the slot marks of the program's samplers.
#include "device/program_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "device/hw_program.h"
#include "device/draw_steps.h"
#include "device/ffx_keys.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/matrix.h"
#include "hwlayer/stage_registers.h"

namespace {

// Drives the program validation on two bare contexts made of zero bytes, with no running GL behind
// them. SetUp wires in by hand what the validation reads; a flag or mask a test leaves alone is
// therefore zero, and the expected dirty words can be given as exact values.
class ProgramModes : public ::testing::Test {
 protected:
  void SetUp() override {
    // calloc leaves the bytes zero and runs no constructor, which is why TearDown returns both
    // blocks with free.
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    ASSERT_TRUE(gc && hwc);
    __glDeviceSetHwContext(gc->deviceTable, hwc);
    // The matrix records the fixed-function constants read on the way back.
    gc->matrices.ops.invert = __glInvertMatrix;
    // Entry 0 serves the modelview stack and entry 1 + u texture stack u, so the array needs one
    // entry more than there are texture stacks.
    gc->matrices.modelviewStack.top = &matrices[0];
    for (int u = 0; u < kGLMatrixTextureStacks; ++u)
      gc->matrices.textureStacks[u].top = &matrices[1 + u];
    for (GLMatrix& m : matrices) __glMakeIdentity(&m.matrix);
    // Sampler i sits in slot i until a test overrides single entries, so a mark in slot n traces
    // back to sampler n.
    for (uint32_t i = 0; i < 48; ++i) program.samplerSlots[i] = i;
    program.attributeSlots = attributes;
    program.fragmentOutputs = outputs;
  }
  void TearDown() override {
    free(hwc);
    free(gc);
  }
  // Makes the fixture's program current with the given stages. With hardware false the HwProgram
  // record is still attached, but its three shader pointers are null; with hardware true a stage
  // the program lacks gets null as well, so pointers of an earlier call cannot remain.
  void useGlsl(bool vertex, bool geometry, bool fragment, bool hardware) {
    program.hasStage[kGLStageVertex] = vertex;
    program.hasStage[kGLStageGeometry] = geometry;
    program.hasStage[kGLStageFragment] = fragment;
    // The order must follow the kGLStage indices, because s also indexes hasStage and shaders, and
    // the tests look shaders up by those names.
    HwShader** stages[3] = {&hwProgram.vertex, &hwProgram.geometry, &hwProgram.fragment};
    for (int s = 0; s < 3; ++s)
      *stages[s] = hardware && program.hasStage[s] ? &shaders[s] : nullptr;
    program.hwProgram = &hwProgram;
    gc->state.shading.currentProgram = &program;
  }
  GLDirtyState& dirty() { return gc->state.pendingDirty; }

  GLContext* gc = nullptr;
  HwContext* hwc = nullptr;
  GLProgramObject program = {};
  HwShader shaders[3] = {};
  GLMatrix matrices[1 + kGLMatrixTextureStacks] = {};
  HwProgram hwProgram = {};
  uint32_t attributes[16] = {};
  uint32_t outputs[8] = {};
};

// Without GLSL stages: the enabled kind and the bits that ask for a rebind.
TEST_F(ProgramModes, LegacyAndArbModesFollowTheEnablesAndTheirBits) {
  struct Case {
    const char* what;
    uint8_t arbVertex, extVertex, arbFragment, atiFragment;
    uint32_t bits;
    uint32_t vertexBefore, fragmentBefore;
    uint32_t vertex, fragment;
  };
  // An enabled ARB program wins over the older kind, and it sets the mode when bit 0x1 or 0x10 is
  // given for the vertex stage, 0x8 or 0x20 for the fragment stage. Fixed function and the legacy
  // kinds are assigned even with bits 0: the second row goes from 3 to 0. With 0x40 | 0x100 an ARB
  // vertex stage keeps its earlier 1.
  const Case cases[] = {
      {"nothing enabled", 0, 0, 0, 0, 0x1, 2, 2, kStageModeFixed, kStageModeFixed},
      {"no bits: fixed function is still assigned", 0, 0, 0, 0, 0, 3, 3, 0, 0},
      {"EXT vertex shader", 0, 1, 0, 0, 0x800, 0, 0, kStageModeLegacy, 0},
      {"EXT vertex shader without bits", 0, 1, 0, 0, 0, 0, 0, kStageModeLegacy, 0},
      {"ARB vertex program bound", 1, 1, 0, 0, 0x1, 0, 0, kStageModeArb, 0},
      {"ARB vertex program in use", 1, 0, 0, 0, 0x10, 0, 0, kStageModeArb, 0},
      {"ARB vertex program without its bits keeps the mode", 1, 0, 0, 0, 0x40 | 0x100, 1, 0, 1, 0},
      {"ATI fragment shader", 0, 0, 0, 1, 0x2000, 0, 0, 0, kStageModeLegacy},
      {"ARB fragment program", 0, 0, 1, 1, 0x8, 0, 0, 0, kStageModeArb},
      {"ARB fragment program in use", 0, 0, 1, 0, 0x20, 0, 0, 0, kStageModeArb},
      {"ARB fragment program without its bits keeps the mode", 0, 0, 1, 0, 0x80 | 0x200, 0, 1, 0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLShadingState& s = gc->state.shading;
    s.vertexProgramARBActive = c.arbVertex;
    s.vertexShaderEXTActive = c.extVertex;
    s.fragmentProgramARBActive = c.arbFragment;
    s.fragmentShaderATIActive = c.atiFragment;
    hwc->draw.vertexMode = c.vertexBefore;
    hwc->draw.fragmentMode = c.fragmentBefore;
    // Set to 1 beforehand so that the 0 expected below has to come from the call, in the rows
    // without bits too.
    hwc->program.geometryPresent = 1;
    __glQ7ExcValidateProgramModes(gc, c.bits);
    EXPECT_EQ(hwc->draw.vertexMode, c.vertex);
    EXPECT_EQ(hwc->draw.fragmentMode, c.fragment);
    EXPECT_EQ(hwc->program.geometryPresent, 0);
  }
}

TEST_F(ProgramModes, GlslStagesTakeTheProgramsShadersAndMaps) {
  struct Case {
    const char* what;
    bool geometry, hardware;
  };
  for (const Case& c : {Case{"with a hardware record", true, true},
                        Case{"without one", true, false}, Case{"no geometry stage", false, true}}) {
    SCOPED_TRACE(c.what);
    // The filler makes stale fields non-null, so a null expected below has to be written by the
    // call.
    std::memset(&hwc->program, 0xA5, sizeof hwc->program);
    hwc->draw.vertexMode = hwc->draw.fragmentMode = 0;
    useGlsl(true, c.geometry, true, c.hardware);
    __glQ7ExcValidateProgramModes(gc, 0x10000 | 0x20000 | 0x1000000);
    const HwProgramState& p = hwc->program;
    EXPECT_EQ(hwc->draw.vertexMode, kStageModeGlsl);
    EXPECT_EQ(hwc->draw.fragmentMode, kStageModeGlsl);
    EXPECT_EQ(p.glslVertex, c.hardware ? &shaders[kGLStageVertex] : nullptr);
    EXPECT_EQ(p.glslFragment, c.hardware ? &shaders[kGLStageFragment] : nullptr);
    EXPECT_EQ(p.glslGeometry, c.hardware && c.geometry ? &shaders[kGLStageGeometry] : nullptr);
    // This flag follows the program's stage, not the shader: in the second case it is 1 while
    // glslGeometry is null.
    EXPECT_EQ(p.geometryPresent, c.geometry ? 1 : 0);
    EXPECT_EQ(p.vertexInputMap, c.hardware ? attributes : nullptr);
    EXPECT_EQ(p.fragmentOutputMap, c.hardware ? outputs : nullptr);
    // Sampler maps: fragment samplers 0-15, vertex 16-31, geometry 32-47.
    EXPECT_EQ(p.samplerMaps[kHwSamplerMapVertex], &program.samplerSlots[16]);
    EXPECT_EQ(p.samplerMaps[kHwSamplerMapFragment], &program.samplerSlots[0]);
    if (c.geometry) {
      EXPECT_EQ(p.samplerMaps[kHwSamplerMapGeometry], &program.samplerSlots[32]);
    }
  }

  // With no stage bits the GLSL shaders stay as they were taken.
  hwc->draw.vertexMode = hwc->draw.fragmentMode = 1;
  // The last case left a program with a vertex shader, so the pointer would come back non-null if
  // the call took the shaders again.
  hwc->program.glslVertex = nullptr;
  __glQ7ExcValidateProgramModes(gc, 0x4);
  EXPECT_EQ(hwc->draw.vertexMode, 1u);
  EXPECT_EQ(hwc->draw.fragmentMode, 1u);
  EXPECT_EQ(hwc->program.glslVertex, nullptr);
}

// A new GLSL fragment stage re-validates the sampler state of every unit;
// a new vertex stage does not.
TEST_F(ProgramModes, ANewFragmentStageMarksEveryUnit) {
  useGlsl(true, false, true, true);
  __glQ7ExcValidateProgramModes(gc, 0x10000);
  EXPECT_EQ(dirty().unitMask, 0u);
  for (uint32_t bits : {0x20000u, 0x80000u}) {
    std::memset(&dirty(), 0, sizeof(GLDirtyState));
    // A mark already in unit 3 must survive: its word becomes 0x200080000001, the others
    // 0x200080000000.
    dirty().unitWords[3] = 0x1;
    __glQ7ExcValidateProgramModes(gc, bits);
    // Units 0 to 47 fill the low 48 bits; the 64-bit one matters, as shifting a 32-bit value by 48
    // is undefined.
    EXPECT_EQ(dirty().unitMask, (uint64_t(1) << 48) - 1);
    for (int u = 0; u < 48; ++u)
      EXPECT_EQ(dirty().unitWords[u], 0x200080000000ull | (u == 3 ? 1 : 0)) << u;
    EXPECT_NE(dirty().words[kGLDirtySummaryWord] & 0x200, 0u);
  }
}

TEST_F(ProgramModes, LeavingProgramModeReturnsToTheEmulation) {
  // Vertex: fixed function marks the lights and lighting, program mode the
  // program word; fragment: fixed function resets its block and points the
  // stage constants at it.
  __glQ7ExcValidateProgramModes(gc, 0x1 | 0x8);
  const GLDirtyState& d = dirty();
  for (int light = 0; light < 8; ++light) EXPECT_EQ(d.words[light], 0x7FEu) << light;
  EXPECT_EQ(d.words[8], 0u);
  EXPECT_EQ(d.words[37], 0xFFu);
  EXPECT_EQ(d.words[36], 0x10u);
  EXPECT_EQ(d.words[34], 0x80u);
  // Compared for equality: the three bits add up to 0x34, and a summary bit beyond them would fail
  // the test.
  EXPECT_EQ(d.words[kGLDirtySummaryWord], 0x20u | 0x10u | 0x4u);
  EXPECT_EQ(d.words[40], 0u);
  const HwProgramState& p = hwc->program;
  EXPECT_EQ(p.vertexConstants, reinterpret_cast<const uint32_t*>(hwc->vertexConstantFile.slots));
  EXPECT_EQ(p.vertexConstantsChanged, 1);
  EXPECT_EQ(hwc->ffVertex.constants, &hwc->vertexConstantFile);
  EXPECT_EQ(hwc->ffVertex.dirty, 1);
  EXPECT_EQ(hwc->ffFragment.dirty, 1);
  EXPECT_EQ(hwc->ffFragment.stagedMask, 0xFFu);
  EXPECT_EQ(hwc->ffFragment.constants, &hwc->fragmentConstantFile);
  EXPECT_EQ(hwc->ffFragment.constantMask, &hwc->fragmentConstantFile.dirty[0]);
  // The two fragment constant pointers start at slots 1 and 5 of the same file, four slots apart.
  EXPECT_EQ(p.fragmentConstants[0],
            reinterpret_cast<const uint32_t*>(hwc->fragmentConstantFile.slots[1]));
  EXPECT_EQ(p.fragmentConstants[1],
            reinterpret_cast<const uint32_t*>(hwc->fragmentConstantFile.slots[5]));
  EXPECT_EQ(p.fragmentOutputMap, nullptr);
  EXPECT_EQ(p.samplerMaps[kHwSamplerMapFragment], nullptr);

  std::memset(&dirty(), 0, sizeof(GLDirtyState));
  // With both ARB programs enabled the same bits now take both stages out of fixed function, and
  // the words marked in the first half must stay clear.
  gc->state.shading.vertexProgramARBActive = 1;
  gc->state.shading.fragmentProgramARBActive = 1;
  __glQ7ExcValidateProgramModes(gc, 0x1 | 0x8);
  EXPECT_EQ(d.words[40], 0x4u);
  EXPECT_EQ(d.words[kGLDirtySummaryWord], 0x100u);
  EXPECT_EQ(d.words[0] | d.words[37] | d.words[36] | d.words[34], 0u);
  EXPECT_EQ(p.vertexConstants, p.programConstants[0]);
  EXPECT_EQ(p.fragmentConstants[0], p.programConstants[0]);
  EXPECT_EQ(p.fragmentConstants[1], p.programConstants[1]);
  // The emulation's fragment block is moved to its own scratch storage, away from the constant
  // file it used in fixed-function mode.
  EXPECT_EQ(hwc->ffFragment.constants, &hwc->ffFragment.scratch);
  EXPECT_EQ(hwc->ffFragment.constantMask, &hwc->ffFragment.scratch.dirty[0]);
}

// Sampler n is marked in the slot its map gives; slots 48 and up, and bits
// beyond the 48 mapped samplers, mark nothing.
TEST_F(ProgramModes, SamplerRefreshMarksTheMappedSlots) {
  useGlsl(true, false, true, true);
  // Sampler 0 goes to slot 5 and sampler 17 to slot 47, the last one. Slots 48 and 200 lie past
  // the end; a shift by 200 would also exceed the 64-bit masks.
  program.samplerSlots[0] = 5;
  program.samplerSlots[17] = 47;
  program.samplerSlots[20] = 48;
  program.samplerSlots[33] = 200;
  program.samplerMask = uint64_t(1) << 0 | uint64_t(1) << 20;
  const uint64_t refresh =
      uint64_t(1) << 0 | uint64_t(1) << 17 | uint64_t(1) << 20 | uint64_t(1) << 33 | uint64_t(1) << 50;
  gc->state.validation.changedSamplerSlots = refresh;
  __glQ7ExcValidateProgramModes(gc, 0x100000);
  const EmitDirtyState& e = hwc->emit.dirty;
  EXPECT_EQ(e.unitResourceMask, uint64_t(1) << 5 | uint64_t(1) << 47);
  EXPECT_EQ(e.unitValidateMask, uint64_t(1) << 5 | uint64_t(1) << 47);
  // This mask takes slots of samplers that are also in samplerMask: sampler 0 qualifies, 17 is not
  // in the mask, and 20 is but maps to slot 48.
  EXPECT_EQ(e.unitSamplerMask, uint64_t(1) << 5);
  // The call leaves the request mask as it found it, so the pending bits are still there for the
  // second call below.
  EXPECT_EQ(gc->state.validation.changedSamplerSlots, refresh);

  // Without a current program nothing is marked.
  hwc->emit.dirty = {};
  gc->state.shading.currentProgram = nullptr;
  __glQ7ExcValidateProgramModes(gc, 0x100000);
  EXPECT_EQ(hwc->emit.dirty.unitResourceMask, 0u);
}

TEST_F(ProgramModes, ContextCreationClearsTheProgramState) {
  std::memset(&hwc->program, 0xA5, sizeof hwc->program);
  hwc->draw.vertexMode = hwc->draw.fragmentMode = 3;
  __glQ7ExcInitProgramState(gc, hwc);
  const HwProgramState zero = {};
  // A byte compare covers the whole record, including fields that no line here names.
  EXPECT_EQ(std::memcmp(&hwc->program, &zero, sizeof zero), 0);
  EXPECT_EQ(hwc->draw.vertexMode, 0u);
  EXPECT_EQ(hwc->draw.fragmentMode, 0u);
}

}  // namespace
