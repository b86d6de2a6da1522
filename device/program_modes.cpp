// Program selection before a draw: the mode of each stage from the program
// dirty word, the GLSL shaders and maps taken from the current program, the
// return to the fixed-function emulation, and the slot marks of the
// program's samplers.
#include <bit>

#include "device/builtin_uniforms.h"
#include "device/draw_steps.h"
#include "device/ffx_arb.h"
#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/hw_program.h"
#include "device/hwcontext.h"
#include "device/program_state.h"
#include "gl/context.h"

namespace {

// Bits of the program dirty word.
constexpr uint32_t kVertexProgramEnable = 0x1;
// Enable bits report a change of the stage's program. The stage functions read the state that is
// now active from gc->state.shading, not from these bits.
constexpr uint32_t kFragmentProgramEnable = 0x8;
constexpr uint32_t kProgramInUse = 0x10;
constexpr uint32_t kProgramInUse2 = 0x20;
constexpr uint32_t kVertexInputsARB = 0x40;
// The two mixed names give the target first and the mapper second: this bit runs the vertex input
// mapper on the program bound to the fragment target, and the next one runs the fragment input
// mapper on the program bound to the vertex target.
constexpr uint32_t kFragmentVertexInputsARB = 0x80;
constexpr uint32_t kVertexFragmentInputsARB = 0x100;
constexpr uint32_t kFragmentInputsARB = 0x200;
constexpr uint32_t kVertexShaderEXTEnable = 0x800;
constexpr uint32_t kFragmentShaderATIEnable = 0x2000;
constexpr uint32_t kGlslProgram = 0x8000;
// A Changed or a Kept bit makes its stage take the GLSL shader again. For the vertex and fragment
// stages the Changed bit also asks for the emulation refresh, which the Kept bit by itself does
// not.
constexpr uint32_t kVertexStageChanged = 0x10000;
constexpr uint32_t kFragmentStageChanged = 0x20000;
constexpr uint32_t kVertexStageKept = 0x40000;
constexpr uint32_t kFragmentStageKept = 0x80000;
constexpr uint32_t kSamplerBindings = 0x100000;
constexpr uint32_t kGeometryStageChanged = 0x1000000;
constexpr uint32_t kGeometryStageKept = 0x2000000;

// Words and bits of the pending dirty block this step marks.
constexpr int kProgramWord = 40;
constexpr int kLightIndexWord = 37;
constexpr int kLightingWord = 36;
constexpr int kRasterWord = 34;
constexpr uint32_t kSummaryRaster = 0x4;
constexpr uint32_t kSummaryLighting = 0x10;
constexpr uint32_t kSummaryLights = 0x20;
constexpr uint32_t kSummaryProgram = 0x100;
constexpr uint32_t kSummaryUnits = 0x200;
// Bits 1 to 10; bit 0 of a light's word is left as it is.
constexpr uint32_t kLightBits = 0x7FE;
constexpr uint64_t kUnitSamplerBits = 0x200080000000ull;  // sampler state of a unit
// One bit per texture unit. The unit count has to stay below 64, because shifting a 64-bit value
// by 64 is undefined.
constexpr uint64_t kAllUnits = (uint64_t(1) << kGLTextureUnits) - 1;
constexpr uint32_t kLastHardwareSlot = 47;

// Sampler maps of the program's stages in its sampler-to-slot table.
constexpr uint32_t kFragmentSamplers = 0, kVertexSamplers = 16, kGeometrySamplers = 32;

// The bound ARB program of a target and its hardware record (null when none).
GLProgramARB* boundProgramARB(GLContext* gc, uint32_t target) {
  // The stage functions pass 0 for the vertex program and 1 for the fragment program.
  return gc->programsARB.bound[target];
}
FfArbProgram* hwProgramARB(GLContext* gc, uint32_t target) {
  GLProgramARB* p = boundProgramARB(gc, target);
  return p ? p->hwProgram : nullptr;
}

// Accepts null, so that without a current GLSL program the stage functions fall through to their
// other modes.
bool hasStage(const GLProgramObject* p, int stage) { return p && p->hasStage[stage]; }
// The program's hardware shaders are its hardware record; a program none of
// whose stages was built for the hardware has none.
bool hasHardwareRecord(const GLProgramObject* p) {
  // p must not be null; callers test it through hasStage first. A record alone is not enough:
  // link() stores it in the program before building any shader, and a failed build leaves it there
  // with three null pointers.
  const HwProgram* hw = p->hwProgram;
  return hw && (hw->vertex || hw->geometry || hw->fragment);
}

void takeGlslVertexShader(HwContext* hwc, const GLProgramObject* p) {
  HwProgramState& s = hwc->program;
  const bool hw = hasHardwareRecord(p);
  s.glslVertex = hw ? __glQ7ExcProgramShader(p->hwProgram, kGLStageVertex) : nullptr;
  s.vertexInputMap = hw ? p->attributeSlots : nullptr;
  // Set even without a hardware record. This points into the program's own table, from entry 16,
  // so a slot changed there later is seen without taking the shader again.
  s.samplerMaps[kHwSamplerMapVertex] = &p->samplerSlots[kVertexSamplers];
}
void takeGlslGeometryShader(HwContext* hwc, const GLProgramObject* p) {
  HwProgramState& s = hwc->program;
  s.glslGeometry = hasHardwareRecord(p) ? __glQ7ExcProgramShader(p->hwProgram, kGLStageGeometry) : nullptr;
  s.samplerMaps[kHwSamplerMapGeometry] = &p->samplerSlots[kGeometrySamplers];
}
void takeGlslFragmentShader(HwContext* hwc, const GLProgramObject* p) {
  HwProgramState& s = hwc->program;
  const bool hw = hasHardwareRecord(p);
  s.glslFragment = hw ? __glQ7ExcProgramShader(p->hwProgram, kGLStageFragment) : nullptr;
  s.fragmentOutputMap = hw ? p->fragmentOutputs : nullptr;
  s.samplerMaps[kHwSamplerMapFragment] = &p->samplerSlots[kFragmentSamplers];
}

void vertexStage(GLContext* gc, HwContext* hwc, GLProgramObject* program, uint32_t w) {
  const GLShadingState& sh = gc->state.shading;
  uint32_t& mode = hwc->draw.vertexMode;
  if (hasStage(program, kGLStageVertex)) {
    // With neither bit set, the shader, maps and mode taken by an earlier call stay in force.
    if (w & (kVertexStageChanged | kVertexStageKept)) {
      takeGlslVertexShader(hwc, program);
      __glQ7ExcResetFragmentTexTargetsKey(gc, &hwc->ffFragment);
      mode = kStageModeGlsl;
    }
    return;
  }
  // The order of the tests is the precedence: a GLSL stage wins over an ARB program, that over an
  // EXT shader, and fixed function is what remains.
  if (sh.vertexProgramARBActive) {
    FfArbProgram* arb = hwProgramARB(gc, 0);
    if (w & (kVertexProgramEnable | kProgramInUse)) {
      __glQ7ExcBindVertexProgramARB(gc, hwc, arb);
      __glQ7ExcUpdateProgramStateConstants(gc, hwc, arb);
      const GLProgramARB* p = boundProgramARB(gc, 0);
      // The texture coordinate code word comes from the GL program, not the hardware record; with
      // nothing bound the key is set from 0.
      __glQ7ExcSetFragmentTexTargetsKey(gc, &hwc->ffFragment, p ? p->texCoordCodeWord : 0);
      mode = kStageModeArb;
    } else {
      // The program itself is unchanged here, so just the input mappings named by the dirty word
      // are redone and the mode is left alone.
      if (w & kVertexInputsARB) __glQ7ExcMapVertexProgramInputsARB(gc, hwc, arb);
      if (w & kVertexFragmentInputsARB) __glQ7ExcMapFragmentProgramInputsARB(gc, hwc, arb);
    }
  } else if (sh.vertexShaderEXTActive) {
    __glQ7ExcValidateVertexShaderStateEXT(gc, w);
    mode = kStageModeLegacy;
  } else {
    mode = kStageModeFixed;
  }
}

void geometryStage(GLContext* gc, HwContext* hwc, GLProgramObject* program, uint32_t w) {
  HwProgramState& s = hwc->program;
  if (!hasStage(program, kGLStageGeometry)) {
    s.geometryPresent = 0;
    // There is no fixed-function geometry stage to fall back to, so absence is recorded by
    // clearing both the flag and the shader.
    s.glslGeometry = nullptr;
    return;
  }
  if (w & (kGeometryStageChanged | kGeometryStageKept)) {
    takeGlslGeometryShader(hwc, program);
    // This runs after vertexStage, so the reset replaces a key that an ARB vertex program set in
    // the same call.
    __glQ7ExcResetFragmentTexTargetsKey(gc, &hwc->ffFragment);
  }
  s.geometryPresent = 1;
}

void fragmentStage(GLContext* gc, HwContext* hwc, GLProgramObject* program, uint32_t w) {
  const GLShadingState& sh = gc->state.shading;
  uint32_t& mode = hwc->draw.fragmentMode;
  if (hasStage(program, kGLStageFragment)) {
    if (w & (kFragmentStageChanged | kFragmentStageKept)) {
      takeGlslFragmentShader(hwc, program);
      // Fragment selection writes keys of the vertex emulation, just as vertex selection writes
      // keys of the fragment emulation: each side has to match what the other one consumes or
      // supplies.
      __glQ7ExcSetTexCoordOutputsFromProgram(gc, &hwc->ffVertex, program);
      __glQ7ExcSetProgramOutputKey(gc, &hwc->ffVertex, program);
      mode = kStageModeGlsl;
    }
    return;
  }
  if (sh.fragmentProgramARBActive) {
    FfArbProgram* arb = hwProgramARB(gc, 1);
    if (w & (kFragmentProgramEnable | kProgramInUse2)) {
      __glQ7ExcBindFragmentProgramARB(gc, hwc, arb);
      __glQ7ExcUpdateProgramStateConstants(gc, hwc, arb);
      const GLProgramARB* p = boundProgramARB(gc, 1);
      __glQ7ExcSetTexCoordOutputsFromProgramARB(gc, &hwc->ffVertex, p);
      __glQ7ExcSetProgramFogKey(gc, &hwc->ffVertex, p);
      mode = kStageModeArb;
    } else {
      if (w & kFragmentVertexInputsARB) __glQ7ExcMapVertexProgramInputsARB(gc, hwc, arb);
      if (w & kFragmentInputsARB) __glQ7ExcMapFragmentProgramInputsARB(gc, hwc, arb);
    }
  } else if (sh.fragmentShaderATIActive) {
    __glQ7ExcValidateFragmentShaderStateATI(gc, w);
    __glQ7ExcSetTexCoordOutputsFromUnits(gc, &hwc->ffVertex);
    mode = kStageModeLegacy;
  } else {
    mode = kStageModeFixed;
  }
}

}  // namespace

void __glQ7ExcValidateProgramModes(GLContext* gc, uint32_t w) {
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  if (!hwc) return;
  GLProgramObject* program = gc->state.shading.currentProgram;
  // Saved before fragmentStage overwrites it. If the mode goes from legacy to fixed with none of
  // the three fragment bits set, the comparison below still triggers the refresh.
  const uint32_t fragmentModeBefore = hwc->draw.fragmentMode;
  // The stages come first because the refreshes below branch on the modes they store.
  vertexStage(gc, hwc, program, w);
  geometryStage(gc, hwc, program, w);
  fragmentStage(gc, hwc, program, w);
  if (program) {
    if (w & kGlslProgram) __glQ7ExcRefreshGlslProgram(gc, hwc, program);
    if (w & kSamplerBindings) __glQ7ExcMarkProgramSamplerSlots(gc, hwc, program);
  }
  // For example, 0x10000 takes the GLSL vertex shader and refreshes the emulation, while 0x40000
  // takes the shader and skips this refresh.
  if (w & (kVertexProgramEnable | kVertexShaderEXTEnable | kVertexStageChanged))
    __glQ7ExcRefreshVertexEmulation(gc, hwc);
  // The ATI shader's validity also moves the fragment stage between the
  // shader and fixed function when only the binding changed: the emulation
  // follows the mode either way.
  if ((w & (kFragmentProgramEnable | kFragmentShaderATIEnable | kFragmentStageChanged)) ||
      hwc->draw.fragmentMode != fragmentModeBefore)
    __glQ7ExcRefreshFragmentEmulation(gc, hwc);
  if (w & (kFragmentStageChanged | kFragmentStageKept)) {
    // A new GLSL fragment stage: every unit's sampler state is validated again.
    GLDirtyState& d = gc->state.pendingDirty;
    // Three levels are marked together: the unit's own word, its bit in the unit mask and the
    // summary flag.
    for (uint64_t& unit : d.unitWords) unit |= kUnitSamplerBits;
    d.unitMask |= kAllUnits;
    d.words[kGLDirtySummaryWord] |= kSummaryUnits;
  }
}

void __glQ7ExcRefreshGlslProgram(GLContext* gc, HwContext* hwc, GLProgramObject* program) {
  // Programs that use no built-in uniforms skip the write; the uniform buffers are bound either
  // way, after the values are written.
  if (program->builtinPresence) __glQ7ExcWriteAllBuiltinUniforms(gc, program);
  __glQ7ExcBindProgramUniformBuffers(gc, hwc, program);
}

void __glQ7ExcMarkProgramSamplerSlots(GLContext* gc, HwContext* hwc, GLProgramObject* program) {
  EmitDirtyState& dirty = hwc->emit.dirty;
  // Clearing the lowest set bit each round visits the samplers in ascending order: 0b1010 gives 1,
  // then 3. That order is what lets the range check below end the loop instead of skipping one
  // bit.
  for (uint64_t m = gc->state.validation.changedSamplerSlots; m; m &= m - 1) {
    const uint32_t n = uint32_t(std::countr_zero(m));
    // The maps hold 48 samplers; a higher bit names no entry.
    if (n >= uint32_t(kGLSamplerSlots)) break;
    const uint32_t slot = program->samplerSlots[n];
    // A table value above 47 means no hardware slot to mark; the test also keeps the shift below
    // in range.
    if (slot > kLastHardwareSlot) continue;
    const uint64_t bit = uint64_t(1) << slot;
    dirty.unitResourceMask |= bit;
    dirty.unitValidateMask |= bit;
    // The sampler mask is indexed by sampler number, the dirty masks by slot. If sampler 18
    // (vertex sampler 2) maps to slot 5, bit 18 is tested here and 0x20 is set in the dirty masks.
    if (program->samplerMask >> n & 1) dirty.unitSamplerMask |= bit;
  }
}

void __glQ7ExcRefreshVertexEmulation(GLContext* gc, HwContext* hwc) {
  GLDirtyState& d = gc->state.pendingDirty;
  HwProgramState& s = hwc->program;
  if (hwc->draw.vertexMode != kStageModeFixed) {
    // The fixed-function updaters keep running into the private file.
    FfVertexState& vs = hwc->ffVertex;
    // The three pointers move as a set, so that values and their dirty marks land in the same
    // place and the shared constant file is not touched while a program runs.
    vs.constants = &vs.privateConstants;
    vs.constantDirty = vs.privateConstants.dirty;
    vs.groupDirty = &vs.privateGroupDirty;
    s.vertexConstants = s.programConstants[0];
    d.words[kProgramWord] |= 0x4;
    d.words[kGLDirtySummaryWord] |= kSummaryProgram;
  } else {
    // While a program was active the updates went to the private file, so the shared one may be
    // stale. Lights, lighting and the constants are therefore marked to be produced again.
    for (int light = 0; light < kGLMaxLightRecords; ++light) d.words[light] |= kLightBits;
    d.words[kGLDirtySummaryWord] |= kSummaryLights;
    d.words[kLightIndexWord] |= (1u << kGLMaxLightRecords) - 1;
    FfVertexState& vs = hwc->ffVertex;
    // The pointers are switched before __glQ7ExcInitFfVertexConstants receives the state, so that
    // what it writes through them reaches the shared file.
    vs.constants = &hwc->vertexConstantFile;
    vs.constantDirty = hwc->vertexConstantFile.dirty;
    vs.groupDirty = &hwc->vertexStageDirty;
    s.vertexConstants = reinterpret_cast<const uint32_t*>(hwc->vertexConstantFile.slots);
    s.vertexConstantsChanged = 1;
    __glQ7ExcInitFfVertexConstants(gc, &vs);
    vs.dirty = 1;
    d.words[kLightingWord] |= 0x10;
    d.words[kGLDirtySummaryWord] |= kSummaryLighting;
  }
  __glQ7ExcSetColorSumKey(gc, hwc);
}

void __glQ7ExcRefreshFragmentEmulation(GLContext* gc, HwContext* hwc) {
  HwProgramState& s = hwc->program;
  FfFragmentState& f = hwc->ffFragment;
  if (hwc->draw.fragmentMode != kStageModeFixed) {
    // The fixed-function constant writes keep running into the scratch file.
    f.constants = &f.scratch;
    f.constantMask = &f.scratch.dirty[0];
    s.fragmentConstants[0] = s.programConstants[0];
    s.fragmentConstants[1] = s.programConstants[1];
    // Returns before the output and sampler maps are cleared, since fragmentStage may just have
    // stored those of a GLSL program.
    return;
  }
  // Returning to fixed function replaces the output keys a fragment program had set with ones
  // worked out per texture unit.
  for (uint32_t unit = 0; unit < kFfUnits; ++unit)
    __glQ7ExcSetTexCoordOutputKey(gc, &hwc->ffVertex, unit);
  f.constants = &hwc->fragmentConstantFile;
  f.constantMask = &hwc->fragmentConstantFile.dirty[0];
  f.stagedMask = 0xFF;
  f.dirty = 1;
  // The fixed-function fragment constants: the environment colours of units
  // 0-3 and of units 4-7.
  s.fragmentConstants[0] =
      reinterpret_cast<const uint32_t*>(hwc->fragmentConstantFile.slots[kFfFragmentSlotEnvColor0]);
  s.fragmentConstants[1] = reinterpret_cast<const uint32_t*>(
      hwc->fragmentConstantFile.slots[kFfFragmentSlotEnvColor0 + kFfUnits / 2]);
  // Fog state dirty, so that the fog constants are recomputed.
  GLDirtyState& d = gc->state.pendingDirty;
  d.words[kRasterWord] |= 0x80;
  d.words[kGLDirtySummaryWord] |= kSummaryRaster;
  // These may still point into the tables of the GLSL program used before, which fixed function
  // must not follow.
  s.fragmentOutputMap = nullptr;
  s.samplerMaps[kHwSamplerMapFragment] = nullptr;
}
